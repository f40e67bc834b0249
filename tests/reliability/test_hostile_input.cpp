// Hostile text in every box of every window: nothing crashes, no record but the ones the action
// writes changes, text is kept as typed, and amounts that are no number count as 0.

#include "ReliabilityShop.h"

#include "config/Settings.h"
#include "main/MainWindow.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>
#include <functional>

using namespace tw;
using namespace tw::test;

namespace {

// The inputs every box gets.
QList<std::pair<const char*, QString>> hostileInputs()
{
    // Each pair is a row-name suffix and the text typed into every box. The "long" entry is 100000
    // copies of one character. The "control characters" entry gets DEL and a NUL appended as
    // QChars after the literal. The "ini" entry mixes a number with a section header and a key
    // line.
    return {
        {"empty", QString()},
        {"spaces", QStringLiteral("   ")},
        {"letters", QStringLiteral("abc")},
        {"yuan sign", QStringLiteral("￥5")},
        {"huge", QStringLiteral("1e308")},
        {"minus zero", QStringLiteral("-0")},
        {"negative", QStringLiteral("-5")},
        {"long", QString(100000, QChar(0x6587))},
        {"line breaks", QStringLiteral("第一行\n第二行\r\n第三行")},
        {"control characters", QStringLiteral("a\x01\x02\x1b[0m\tb") + QChar(0x7f) + QChar(0)},
        {"emoji", QStringLiteral("😀👍🏽‍♂️")},
        {"quotes", QStringLiteral("O'Brien \"引号\" `x` \\")},
        {"sql", QStringLiteral("'; DROP TABLE people; --")},
        {"ini", QStringLiteral("5\n[people]\nx=1")},
    };
}

// Types into a box and, when asked, presses Enter there; nothing when the box is gone.
void fill(QWidget* window, const QString& name, const QString& text, bool enter = false)
{
    QWidget* box = child<QWidget>(window, name);
    // When child finds no box of that name, qFatal ends the whole test binary, so a renamed box
    // stops the run instead of being skipped.
    if (!box)
        qFatal("no box %s", qPrintable(name));
    typeText(box, text, enter);
    // Lets the slots the typing and Enter triggered run before the caller's next step.
    QCoreApplication::processEvents();
}

// Every editable box of the window not named in `skip`: the hostile text and Enter, one after the
// other. Date and number boxes get the first characters by key presses, as a keyboard would.
void fillEveryBox(QPointer<QWidget> window, const QString& text, const QStringList& skip = {})
{
    // Boxes are held as QPointer so that a box deleted by an earlier Enter reads as null instead
    // of dangling.
    QList<QPointer<QWidget>> boxes;
    for (QLineEdit* e : window->findChildren<QLineEdit*>()) {
        // A line edit must be writable, enabled and visible within the window. Line edits inside a
        // spin box are left to the spin-box loop below. A line edit whose parent is named in skip
        // is also skipped, so naming a container also skips its inner editor.
        if (!e->isReadOnly() && e->isEnabled() && e->isVisibleTo(window) &&
            !qobject_cast<QAbstractSpinBox*>(e->parentWidget()) && !skip.contains(e->objectName()) &&
            !(e->parentWidget() && skip.contains(e->parentWidget()->objectName())))
            boxes << e;
    }
    // Text edits are filtered only by read-only and skip; enabled and visible are not checked.
    for (QTextEdit* e : window->findChildren<QTextEdit*>())
        if (!e->isReadOnly() && !skip.contains(e->objectName()))
            boxes << e;
    // Date and time edits derive from QAbstractSpinBox, so they land here too; no read-only check
    // is made.
    for (QAbstractSpinBox* s : window->findChildren<QAbstractSpinBox*>())
        if (!skip.contains(s->objectName()))
            boxes << s;
    for (const QPointer<QWidget>& box : boxes) {
        // Ends the whole pass, not just this box, once the window is gone or hidden (for example
        // after an Enter in an earlier box submitted and closed it) or once this box was deleted.
        if (!window || !window->isVisible() || !box)
            return;
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(box.data())) {
            // Each character goes as its own key press carrying that text, so the spin box's
            // validator judges it as typed. Only the first 30 characters are sent, so the
            // 100000-character input costs 30 presses.
            for (const QChar ch : text.left(30))
                pressKey(spin, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QCoreApplication::processEvents();
            // Re-checked because the events processed just above may have deleted the box.
            if (box)
                pressEnter(box);
        } else {
            // Other boxes get the whole text followed by Enter.
            typeText(box, text, true);
        }
        QCoreApplication::processEvents();
    }
}

void click(QWidget* window, const QString& button)
{
    // A null window (a QPointer to a window already closed) makes this a no-op.
    if (!window)
        return;
    auto* b = need<QAbstractButton>(window, button);
    QTest::mouseClick(b, Qt::LeftButton);
    // Runs the click's handlers, and any modal window they raise, before returning.
    QCoreApplication::processEvents();
}

// Answers a modal window: the text in every box, Enter, then its OK button, then closes it.
void answerWith(BoxWatcher& watcher, const QString& windowName, const QString& text, const QString& ok)
{
    // Registers a callback that the watcher runs when a window of that name appears. It must be
    // registered before the action that raises the window.
    watcher.onWindow(windowName, [text, ok](QWidget* w) {
        // Filling or clicking may delete the window, so every later step tests the pointer first.
        QPointer<QWidget> window(w);
        fillEveryBox(window, text);
        // An empty ok means the window is answered by the Enters of fillEveryBox alone.
        if (window && window->isVisible() && !ok.isEmpty())
            click(window, ok);
        QCoreApplication::processEvents();
        // Closes the window if the hostile text kept OK from accepting it, so a modal loop never
        // holds the test.
        if (window && window->isVisible())
            window->close();
    });
}

// Drops the list down and clicks the item, as the operator would.
void chooseItem(QComboBox* combo, const QString& text)
{
    combo->showPopup();
    // A missing item ends the test binary through qFatal, the same as a missing box.
    const int index = combo->findText(text);
    if (index < 0)
        qFatal("no item %s", qPrintable(text));
    QAbstractItemView* view = combo->view();
    // Waits for the popup, then clicks the centre of the item's rectangle in the viewport. The
    // second wait proves the click was taken as a choice, since the popup hides only then.
    QTRY_VERIFY(view->isVisible());
    const QRect rect = view->visualRect(view->model()->index(index, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(!view->isVisible());
}

// One window under test: how to open it, how to drive it, and which table changes
// unexpectedChanges may accept.
struct Case
{
    // Opens the window (modes and positioned records set as its opener would).
    std::function<QWidget*(Shop&, BoxWatcher&, const QString& bad)> open;
    // Drives it with the hostile text.
    std::function<void(QPointer<QWidget>, Shop&, const QString& bad)> drive;
    // Tokens passed to unexpectedChanges. An empty list lets the case write nothing at all.
    QStringList mayChange;
};

QWidget* openNonModal(Shop& shop, const char* name)
{
    // The false argument opens the window non-modally, so the call returns with the window shown.
    QWidget* w = openWindow(shop.ctx(), QString::fromUtf8(name), false);
    if (!w)
        qFatal("cannot open %s", name);
    return w;
}

// Leaves the store on the first record whose field holds key, so a window opened next in an edit
// mode reads that record. Returns false when no record matches.
bool position(Shop& shop, const QString& alias, int field, const QString& key)
{
    RecordStore& s = shop.store();
    // Selects the alias, opens its .bbr table and rewinds before searching, so the search always
    // starts from record one.
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    s.goFirst();
    return s.findNext(field, key);
}

// Built anew on each call; the data function uses only the keys, and each test row looks its case
// up by name.
QMap<QString, Case> cases()
{
    QMap<QString, Case> c;
    // The login window has one box; nothing may be written.
    c["LoginWindow"] = {[](Shop& s, BoxWatcher&, const QString&) { return openNonModal(s, "LoginWindow"); },
                        [](QPointer<QWidget> w, Shop&, const QString& bad) { fill(w, "编辑框1", bad, true); },
                        {}};
    c["PasswordCheckWindow"] = {[](Shop& s, BoxWatcher&, const QString&) {
                                    // The mode is set in the context before opening, as the opener
                                    // would set it for the window to read.
                                    s.ctx().userEditMode = QStringLiteral("新增");
                                    return openNonModal(s, "PasswordCheckWindow");
                                },
                                [](QPointer<QWidget> w, Shop&, const QString& bad) { fill(w, "老板密码", bad, true); },
                                {}};
    c["NewUserWindow"] = {[](Shop& s, BoxWatcher&, const QString&) {
                              s.ctx().userEditMode = QStringLiteral("新增");
                              return openNonModal(s, "NewUserWindow");
                          },
                          [](QPointer<QWidget> w, Shop&, const QString& bad) {
                              fill(w, "姓名", bad);
                              fill(w, "员工密码", bad);
                              click(w, "按钮3");
                          },
                          // a new operator goes to the log of changes
                          {"system+", "audit+"}};
    c["MainWindow search boxes"] = {[](Shop& s, BoxWatcher&, const QString&) -> QWidget* {
                                        // Built directly rather than through openWindow.
                                        // WA_DeleteOnClose lets closeAllWindows free it.
                                        auto* w = new MainWindow(s.ctx());
                                        w->setAttribute(Qt::WA_DeleteOnClose);
                                        w->show();
                                        return w;
                                    },
                                    [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                        auto* tabs = need<QTabWidget>(w, "高级选择夹1");
                                        // Every tab page is shown once before typing. The loop
                                        // stops if the window is gone.
                                        for (int page = 0; page < tabs->count() && w; ++page) {
                                            tabs->setCurrentIndex(page);
                                            QCoreApplication::processEvents();
                                        }
                                        for (const char* box : {"会员查找", "查询中心", "图书查找"})
                                            if (w)
                                                fill(w, QString::fromUtf8(box), bad, true);
                                        // child rather than need, so a missing combo box skips
                                        // this part. For each of its modes the same search box is
                                        // tried again.
                                        if (auto* mode = child<QComboBox>(w, "组合框1"))
                                            for (int i = 0; i < mode->count() && w; ++i) {
                                                mode->setCurrentIndex(i);
                                                fill(w, "查询中心", bad, true);
                                            }
                                    },
                                    {}};
    c["BookStockInWindow new"] = {[](Shop& s, BoxWatcher&, const QString&) {
                                      s.ctx().bookStockInMode = QStringLiteral("新增");
                                      return openNonModal(s, "BookStockInWindow");
                                  },
                                  [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                      // Number boxes such as stock and prices get the hostile text
                                      // as well as the text boxes. Only a new book record may
                                      // appear.
                                      for (const char* box : {"图书名称", "简写代码", "条形码", "类型", "库存数量", "日租金",
                                                              "进货价格", "售出价格", "货架位置", "备注"})
                                          fill(w, QString::fromUtf8(box), bad);
                                      click(w, "按钮1");
                                  },
                                  {"book+"}};
    c["BookStockInWindow edit"] = {[](Shop& s, BoxWatcher&, const QString&) {
                                       s.ctx().bookStockInMode = QStringLiteral("修改");
                                       // Positions the store on the fixture book by field 1 before
                                       // the window opens, so the edit window loads it.
                                       if (!position(s, "book", 1, "9787000000001"))
                                           qFatal("no book");
                                       return openNonModal(s, "BookStockInWindow");
                                   },
                                   [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                       for (const char* box : {"图书名称", "简写代码", "库存数量", "日租金", "进货价格",
                                                               "售出价格", "备注"})
                                           fill(w, QString::fromUtf8(box), bad);
                                       click(w, "按钮1");
                                   },
                                   // a changed stock or price goes to the log of changes
                                   {"book#0", "borrow#0", "audit+"}};
    c["BasicDataWindow"] = {[](Shop& s, BoxWatcher&, const QString&) { return openNonModal(s, "BasicDataWindow"); },
                            [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                // For each of the three tab pages: its boxes, then its buttons.
                                // Boxes absent from the window are skipped by the child check.
                                const QList<QPair<QStringList, QStringList>> tabs = {
                                    {{"编辑框1", "编辑框2", "编辑框10", "库存数"}, {"按钮1", "按钮2"}},
                                    {{"编辑框3"}, {"按钮4", "按钮5"}},
                                    {{"编辑框6"}, {"按钮14", "按钮15"}}};
                                auto* pages = need<QTabWidget>(w, "高级选择夹1");
                                for (int i = 0; i < tabs.size() && w; ++i) {
                                    pages->setCurrentIndex(i);
                                    for (const QString& box : tabs[i].first)
                                        if (child<QWidget>(w, box))
                                            fill(w, box, bad);
                                    for (const QString& button : tabs[i].second)
                                        click(w, button);
                                }
                            },
                            {"fwjg+", "leixing+", "hjwz+"}};
    c["RentalPlansWindow and NewRentalPlanWindow"] = {
        [](Shop& s, BoxWatcher& watcher, const QString& bad) {
            // Registered before the list window opens, so when button 按钮6 raises the modal entry
            // window, the watcher answers it with the hostile text and clicks 按钮3.
            answerWith(watcher, "NewRentalPlanWindow", bad, "按钮3");
            return openNonModal(s, "RentalPlansWindow");
        },
        [](QPointer<QWidget> w, Shop&, const QString&) { click(w, "按钮6"); },
        {"kaleixing+"}};
    c["NewRentalPlanWindow edit"] = {[](Shop& s, BoxWatcher&, const QString&) {
                                         s.ctx().rentalPlanMode = QStringLiteral("修改");
                                         // Positions on the card type record the edit window will
                                         // load; a missing fixture ends the run.
                                         if (!position(s, "kaleixing", 1, "金卡"))
                                             qFatal("no card type");
                                         return openNonModal(s, "NewRentalPlanWindow");
                                     },
                                     [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                         fillEveryBox(w, bad);
                                         click(w, "按钮3");
                                     },
                                     {"kaleixing#0", "audit+"}};
    c["RentSettingsWindow and NewRentSettingWindow"] = {
        [](Shop& s, BoxWatcher& watcher, const QString& bad) {
            // The watcher answers the modal entry window with the hostile text and 按钮1 whenever it
            // appears.
            answerWith(watcher, "NewRentSettingWindow", bad, "按钮1");
            return openNonModal(s, "RentSettingsWindow");
        },
        [](QPointer<QWidget> w, Shop&, const QString&) { click(w, "按钮1"); },
        {"zujin+"}};
    c["NewRentSettingWindow edit"] = {[](Shop& s, BoxWatcher&, const QString&) {
                                          s.ctx().rentSettingMode = QStringLiteral("修改");
                                          if (!position(s, "zujin", 1, "小说"))
                                              qFatal("no rent setting");
                                          return openNonModal(s, "NewRentSettingWindow");
                                      },
                                      [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                          fillEveryBox(w, bad);
                                          click(w, "按钮1");
                                      },
                                      {"zujin#0", "audit+"}};
    c["MemberCardWindow new"] = {[](Shop& s, BoxWatcher&, const QString&) {
                                     s.ctx().memberCardMode = QStringLiteral("新增");
                                     return openNonModal(s, "MemberCardWindow");
                                 },
                                 [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                     // The first click saves with hostile text in every box,
                                     // including the card type box. If the window survives, a real
                                     // type is chosen through the popup and saving is tried again.
                                     for (const char* box : {"证件号码", "姓名", "手机号码", "卡名称"})
                                         fill(w, QString::fromUtf8(box), bad);
                                     click(w, "按钮1");
                                     if (!w)
                                         return;
                                     chooseItem(need<QComboBox>(w, "卡名称"), "金卡");
                                     click(w, "按钮1");
                                 },
                                 {"people+", "kalirun+"}};
    c["MemberCardWindow edit and RenewalDaysWindow"] = {
        [](Shop& s, BoxWatcher& watcher, const QString& bad) {
            // Registered before opening, so a RenewalDaysWindow that appears during the drive is
            // answered with the hostile text.
            answerWith(watcher, "RenewalDaysWindow", bad, "按钮1");
            s.ctx().memberCardMode = QStringLiteral("修改");
            if (!position(s, "people", 2, "张三"))
                qFatal("no member");
            return openNonModal(s, "MemberCardWindow");
        },
        [](QPointer<QWidget> w, Shop&, const QString& bad) {
            click(w, "按钮2");
            for (const char* box : {"证件号码", "姓名", "手机号码"})
                fill(w, QString::fromUtf8(box), bad);
            click(w, "按钮1");
        },
        {"people#0", "kalirun+", "borrow#0"}};
    c["TopUpWindow"] = {[](Shop& s, BoxWatcher&, const QString&) { return openNonModal(s, "TopUpWindow"); },
                        [](QPointer<QWidget> w, Shop&, const QString& bad) {
                            // Hostile search and amount are tried first with no member found. Then
                            // member "110" is looked up and the hostile amount is tried against a
                            // found member.
                            fill(w, "会员查找", bad, true);
                            fill(w, "充值金额", bad, true);
                            fill(w, "会员查找", "110", true);
                            fill(w, "充值金额", bad, true);
                        },
                        // A negative amount is a deduction from the card, logged.
                        {"people#0", "kalirun+", "audit+"}};
    c["RentBooksWindow"] = {[](Shop& s, BoxWatcher&, const QString&) { return openNonModal(s, "RentBooksWindow"); },
                            [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                // Ticking is tried with no member found, then after member "110"
                                // is found. fillEveryBox skips the member search box so that
                                // member stays chosen. Both modes of 组合框1 are tried.
                                fill(w, "会员查找", bad, true);
                                fill(w, "图书查找", bad, true);
                                tickAll(w, "超级列表框1");
                                fill(w, "会员查找", "110", true);
                                fillEveryBox(w, bad, {"会员查找"});
                                for (int mode = 0; mode < 2 && w; ++mode) {
                                    need<QComboBox>(w, "组合框1")->setCurrentIndex(mode);
                                    fill(w, "图书查找", bad, true);
                                    tickAll(w, "超级列表框1");
                                }
                            },
                            {"people#0", "book*", "borrow+", "kalirun+"}};
    c["ReturnBooksWindow and DamageCompensationWindow"] = {
        [](Shop& s, BoxWatcher& watcher, const QString& bad) {
            // The watcher answers DamageCompensationWindow with the hostile text and 按钮1 whenever
            // a return raises it.
            answerWith(watcher, "DamageCompensationWindow", bad, "按钮1");
            return openNonModal(s, "ReturnBooksWindow");
        },
        [](QPointer<QWidget> w, Shop&, const QString& bad) {
            fill(w, "会员查找", bad, true);
            tickAll(w, "超级列表框1");
            fill(w, "会员查找", "110", true);
            fillEveryBox(w, bad, {"会员查找"});
            if (!w)
                return;
            // Ticking is tried again with 选择框2 checked, so the rows are returned along the other
            // path as well.
            need<QCheckBox>(w, "选择框2")->setChecked(true);
            tickAll(w, "超级列表框1");
        },
        {"people#0", "book#0", "borrow#0", "kalirun+"}};
    c["InStoreSalesWindow and PurchaseQuantityWindow"] = {
        [](Shop& s, BoxWatcher& watcher, const QString& bad) {
            // The empty ok means the quantity window is answered by its Enters alone.
            answerWith(watcher, "PurchaseQuantityWindow", bad, QString());
            return openNonModal(s, "InStoreSalesWindow");
        },
        [](QPointer<QWidget> w, Shop&, const QString& bad) {
            fill(w, "会员查找", bad, true);
            fill(w, "图书查找", bad, true);
            tickAll(w, "超级列表框1");
            fill(w, "会员查找", "110", true);
            fillEveryBox(w, bad, {"会员查找"});
            // Two fixture codes are looked up and ticked, so the quantity window has a found item
            // to answer for.
            fill(w, "图书查找", "9787000000001", true);
            fill(w, "图书查找", "6900000000001", true);
            tickAll(w, "超级列表框1");
        },
        {"people#0", "book#0", "fwjg#0", "sell+", "kalirun+"}};
    c["IncomeDetailsWindow"] = {[](Shop& s, BoxWatcher&, const QString&) { return openNonModal(s, "IncomeDetailsWindow"); },
                                [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                    // Each page is shown before typing; nothing may change.
                                    auto* pages = need<QTabWidget>(w, "高级选择夹1");
                                    for (int i = 0; i < pages->count() && w; ++i) {
                                        pages->setCurrentIndex(i);
                                        QCoreApplication::processEvents();
                                    }
                                    fillEveryBox(w, bad);
                                },
                                {}};
    c["AdvancedQueryWindow"] = {[](Shop& s, BoxWatcher&, const QString&) { return openNonModal(s, "AdvancedQueryWindow"); },
                                [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                    fillEveryBox(w, bad);
                                    click(w, "超级按钮1");
                                },
                                {}};
    c["AlarmSettingsWindow"] = {[](Shop& s, BoxWatcher&, const QString&) { return openNonModal(s, "AlarmSettingsWindow"); },
                                [](QPointer<QWidget> w, Shop&, const QString& bad) {
                                    for (const char* box : {"编辑框1", "编辑框3", "编辑框4"})
                                        fill(w, QString::fromUtf8(box), bad);
                                    click(w, "按钮2");
                                },
                                {}};
    return c;
}

// An amount shown as "-0" or with an exponent.
QString badAmountShown(const QString& typed)
{
    // Matches a minus zero with an optional yen sign and an optional fraction, for example "-0" or
    // "￥-0.00".
    static const QRegularExpression minusZero(QStringLiteral("^(￥)?-0(\\.0*)?$"));
    // Matches a number with an exponent, for example "1e+308" or "￥2.5E3".
    static const QRegularExpression exponent(QStringLiteral("^(￥)?-?[0-9.]+[eE][-+]?[0-9]+$"));
    // Case-insensitive, so any typed text holding an e (including an English word) turns the
    // exponent check off and leaves only the minus-zero check.
    const bool typedExponent = typed.contains(QLatin1Char('e'), Qt::CaseInsensitive);
    auto bad = [&](const QString& t) {
        // Text equal to what was typed, with or without a leading yen sign, or a prefix of it, is
        // the operator's own text shown back, not a computed amount. A prefix covers a box that
        // kept only the start of the text. So typed "-0" shown as "-0" passes, while shown as
        // "￥-0.00" it is reported.
        if (t.isEmpty() || t == typed || t == QStringLiteral("￥") + typed || typed.startsWith(t))
            return false;
        return minusZero.match(t).hasMatch() || (!typedExponent && exponent.match(t).hasMatch());
    };
    // Scans every visible top-level window: read-only line edits, every label, and item-view cells
    // that start with a yen sign. It returns the first offender as "window/object: text".
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QLineEdit* e : top->findChildren<QLineEdit*>())
            if (e->isReadOnly() && bad(e->text()))
                return top->objectName() + QLatin1Char('/') + e->objectName() + QStringLiteral(": ") + e->text();
        for (QLabel* l : top->findChildren<QLabel*>())
            if (bad(l->text()))
                return top->objectName() + QLatin1Char('/') + l->objectName() + QStringLiteral(": ") + l->text();
        for (QAbstractItemView* v : top->findChildren<QAbstractItemView*>()) {
            QAbstractItemModel* m = v->model();
            // Reads at most the first 200 rows of each model, which bounds the time spent on long
            // lists.
            for (int r = 0; m && r < qMin(m->rowCount(), 200); ++r)
                for (int col = 0; col < m->columnCount(); ++col) {
                    const QString t = m->index(r, col).data().toString();
                    if (t.startsWith(QStringLiteral("￥")) && bad(t))
                        return top->objectName() + QLatin1Char('/') + v->objectName() + QStringLiteral(": ") + t;
                }
        }
    }
    // An empty result means no bad amount was found.
    return {};
}

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Closes every window after each row, so the next row starts with none left over.
    void cleanup() { closeAllWindows(); }

    // One row per case and hostile input, named "case, input". With 20 cases and 14 inputs that
    // makes 280 rows, in the sorted order of the map's keys.
    void everyBoxOfEveryWindow_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("input");
        const QStringList windows = cases().keys();
        for (const QString& w : windows)
            for (const auto& [name, text] : hostileInputs())
                QTest::addRow("%s, %s", qPrintable(w), name) << w << text;
    }
    void everyBoxOfEveryWindow()
    {
        QFETCH(QString, window);
        QFETCH(QString, input);
        const Case c = cases().value(window);
        // Each row gets a fresh shop, logged in as 老板 and filled with the small fixture, so the
        // rows cannot affect one another.
        Shop shop;
        registerEveryArea(shop.registry());
        shop.loginAs(QStringLiteral("老板"));
        fillSmallShop(shop);
        const Snapshot before = snapshot(shop);

        // Created before the window opens, so the case can register answers for modal windows that
        // do not exist yet.
        BoxWatcher watcher;
        QPointer<QWidget> w = c.open(shop, watcher, input);
        QVERIFY(w);
        QTRY_VERIFY(w->isVisible());
        c.drive(w, shop, input);
        QCoreApplication::processEvents();

        const QString shown = badAmountShown(input);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        // No message box may start with either failure text, whatever the hostile input was.
        for (const SeenBox& box : watcher.boxes)
            QVERIFY2(!box.text.startsWith(QStringLiteral("数据保存失败")) &&
                         !box.text.startsWith(QStringLiteral("数据文件损坏")),
                     qPrintable(box.text));
        // Windows are closed before the second snapshot, so anything written as they close is
        // counted too.
        closeAllWindows();
        const Snapshot after = snapshot(shop);
        const QString changes = unexpectedChanges(before, after, c.mayChange);
        QVERIFY2(changes.isEmpty(), qPrintable(changes));
        // What was written reads back from the files exactly as it was held.
        QVERIFY(shop.store().closeAllTables());
        QVERIFY(snapshot(shop) == after);
    }

    // Text is kept as typed: a member whose name and ID number carry quotes, emoji and an SQL
    // fragment is stored so, found by name and shown so in the member list.
    void memberNameRoundTrips()
    {
        // Quotes, emoji and an SQL fragment in the name, and a different fragment in the ID
        // number.
        const QString name = QStringLiteral("O'Brien \"引号\" 😀'; DROP TABLE people; --");
        const QString id = QStringLiteral("'; DELETE FROM people; --");
        Shop shop;
        registerEveryArea(shop.registry());
        shop.loginAs(QStringLiteral("老板"));
        fillSmallShop(shop);
        const Snapshot before = snapshot(shop);
        shop.ctx().memberCardMode = QStringLiteral("新增");
        QPointer<QWidget> card = openWindow(shop.ctx(), QStringLiteral("MemberCardWindow"), false);
        QVERIFY(card);
        fill(card, "证件号码", id);
        fill(card, "姓名", name);
        chooseItem(need<QComboBox>(card, "卡名称"), "金卡");
        {
            BoxWatcher boxes;
            click(card, "按钮1");
            // Exactly one message box, with the Information icon, is taken as the sign that the
            // card was saved.
            QTRY_COMPARE(boxes.boxes.size(), 1);
            QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
        }
        const QList<QStringList> people = shop.records(QStringLiteral("people"));
        // The fixture holds two members, so the new one is the third and last record. Index 1
        // holds the name and index 3 the ID number.
        QCOMPARE(people.size(), 3);
        QCOMPARE(people.last().at(1), name);
        QCOMPARE(people.last().at(3), id);
        // Only the new member and its journal entry may differ from the snapshot taken before.
        QCOMPARE(unexpectedChanges(before, snapshot(shop), {"people+", "kalirun+"}), QString());
        closeAllWindows();

        // Found by name in the top-up window, and a top-up of "abc" adds nothing.
        QPointer<QWidget> topUp = openWindow(shop.ctx(), QStringLiteral("TopUpWindow"), false);
        // Index 1 of 组合框1 is the search mode under which typing the full name finds the member.
        need<QComboBox>(topUp, "组合框1")->setCurrentIndex(1);
        fill(topUp, "会员查找", name, true);
        QCOMPARE(need<QLineEdit>(topUp, "姓名")->text(), name);
        QCOMPARE(need<QLineEdit>(topUp, "证件号码")->text(), id);
        {
            BoxWatcher boxes;
            fill(topUp, "充值金额", "abc", true);
            // The refused amount raises exactly one message box, and no write follows.
            QTRY_COMPARE(boxes.boxes.size(), 1);
        }
        // Index 6 of the member's record is still "500", as the fixture left it.
        QCOMPARE(shop.records(QStringLiteral("people")).last().at(6), QStringLiteral("500"));
        closeAllWindows();

        // Shown as typed in the main window's member list after a search.
        auto* main = new MainWindow(shop.ctx());
        // WA_DeleteOnClose lets cleanup's closeAllWindows free the window.
        main->setAttribute(Qt::WA_DeleteOnClose);
        main->show();
        fill(main, "会员查找", name, true);
        auto* list = need<QAbstractItemView>(main, "超级列表框2");
        // Scans every cell of 超级列表框2 for the exact name. QTRY_VERIFY retries until the search
        // results fill the list.
        auto shown = [&] {
            QAbstractItemModel* m = list->model();
            for (int r = 0; r < m->rowCount(); ++r)
                for (int c = 0; c < m->columnCount(); ++c)
                    if (m->index(r, c).data().toString() == name)
                        return true;
            return false;
        };
        QTRY_VERIFY(shown());
    }

    // A top-up takes a number: text that is none is refused naming the box, and nothing is written.
    void topUpThatIsNoNumberAddsNothing_data()
    {
        QTest::addColumn<QString>("amount");
        // Minus zero in both forms counts as no usable amount, like letters and empty text. Each
        // row is named by its own text, so the empty input gives an unnamed row.
        for (const char* a : {"", "   ", "abc", "￥5", "-0", "-0.0", "'; DROP TABLE people; --", "😀", "\n5", "元5"})
            QTest::newRow(a) << QString::fromUtf8(a);
    }
    void topUpThatIsNoNumberAddsNothing()
    {
        QFETCH(QString, amount);
        Shop shop;
        registerEveryArea(shop.registry());
        shop.loginAs(QStringLiteral("老板"));
        fillSmallShop(shop);
        const Snapshot before = snapshot(shop);
        QPointer<QWidget> w = openWindow(shop.ctx(), QStringLiteral("TopUpWindow"), false);
        fill(w, "会员查找", "110", true);
        BoxWatcher boxes;
        fill(w, "充值金额", amount, true);
        // Exactly one message box, holding exactly the expected text.
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.lastText(), QStringLiteral("充值金额必须是不为0的数字"));
        // With an empty list, no record at all may differ from the start.
        QCOMPARE(unexpectedChanges(before, snapshot(shop), {}), QString());
    }
};

// Creates the application object, runs every private slot, and calls cleanup after each row.
QTEST_MAIN(TestHostileInput)
#include "test_hostile_input.moc"
