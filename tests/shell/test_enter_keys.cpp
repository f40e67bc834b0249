// Every Enter handler and the main window's hotkeys, driven as the keyboard drives them: the key goes
// to the active window, which hands it to the control that has the focus.

#include "main/MainWindow.h"
#include "platform/ListModel.h"
#include "platform/ListView.h"
#include "reliability/ReliabilityShop.h"
#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

using namespace tw;
using namespace tw::test;

namespace {

// One Enter handler: the window that holds it, the box and what is typed there, and what the
// handler must have done after one Enter.
struct EnterCase
{
    const char* name;
    std::function<QWidget*(Shop&)> open;
    QString box;
    QString text;
    std::function<void(Shop&, QWidget* window, BoxWatcher&)> check;
};

// Returns the box's text, or a placeholder that names the missing box, so a failed QCOMPARE shows
// which box was absent instead of crashing on a null pointer.
QString boxText(QWidget* window, const QString& name)
{
    auto* edit = child<QLineEdit>(window, name);
    return edit ? edit->text() : QStringLiteral("<no box %1>").arg(name);
}

// Returns the list model's row count, or -1 when the list is missing; every expected count in the
// cases is 1, so a missing list always fails the comparison.
int rows(QWidget* window, const QString& list)
{
    auto* view = child<ListView>(window, list);
    return view ? view->listModel()->count() : -1;
}

// Captures the window name by value, because the returned opener runs later, once per test row.
std::function<QWidget*(Shop&)> opens(const QString& windowName)
{
    return [windowName](Shop& shop) { return openWindow(shop.ctx(), windowName, false); };
}

// A main window on the given tab; it is deleted when it closes.
std::function<QWidget*(Shop&)> mainWindowOn(int tab, int rentalMode = -1)
{
    // rentalMode -1 leaves the combo box as it is; only the query center case passes a mode (1).
    return [tab, rentalMode](Shop& shop) -> QWidget* {
        auto* w = new MainWindow(shop.ctx());
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        // The tab widget is looked up and used at once, so every main window opened here must have
        // a 高级选择夹1.
        child<QTabWidget>(w, QStringLiteral("高级选择夹1"))->setCurrentIndex(tab);
        if (rentalMode >= 0)
            child<QComboBox>(w, QStringLiteral("组合框1"))->setCurrentIndex(rentalMode);
        return w;
    };
}

// Answers every message box as a keyboard user does: the focus on the chosen button (Yes or No; Ok
// in a box that has only Ok), then Enter. Records each box's text.
class EnterAnswers : public QObject
{
public:
    // Polling starts on construction, every 10 ms, and stops when the object is destroyed with its
    // timer; the tests scope each instance to the block whose boxes it should answer.
    EnterAnswers(QMessageBox::StandardButton choice, EnterKey key) : m_choice(choice), m_key(key)
    {
        connect(&m_timer, &QTimer::timeout, this, &EnterAnswers::poll);
        m_timer.start(10);
    }
    // One entry per box answered, in the order the boxes were found.
    QStringList texts;

private:
    void poll()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // The property marks a box as handled: the Enter is only queued, so the box is still
            // visible on the next 10 ms tick, and without the mark it would be recorded and
            // pressed again.
            if (!box || !box->isVisible() || box->property("twAnsweredByEnter").toBool())
                continue;
            box->setProperty("twAnsweredByEnter", true);
            texts << box->text();
            // A box without the chosen button falls back to Ok; if it has neither, the guard holds
            // null and nothing is pressed, though the text is still recorded.
            QAbstractButton* button = box->button(m_choice);
            if (!button)
                button = box->button(QMessageBox::Ok);
            // The button can be deleted, with its box, before the queued call runs; the QPointer
            // then reads null and the press is skipped.
            QPointer<QAbstractButton> guard(button);
            // Copied so the lambda captures plain values rather than this.
            const EnterKey key = m_key;
            // Zero-delay call with this as context: the Enter is sent from the event loop, not
            // from inside the loop over top-level widgets, and it is dropped if this EnterAnswers
            // is destroyed first.
            QTimer::singleShot(0, this, [guard, key] {
                if (guard)
                    pressEnter(guard, key);
            });
        }
    }
    QTimer m_timer;
    QMessageBox::StandardButton m_choice;
    EnterKey m_key;
};

const QList<EnterCase>& enterCases()
{
    // Built once on first call and shared by the data function and the test, which refer to a case
    // by its index.
    static const QList<EnterCase> cases = {
        {"login", opens(QStringLiteral("LoginWindow")), QStringLiteral("编辑框1"), QStringLiteral("boss"),
         [](Shop& shop, QWidget*, BoxWatcher& boxes) {
             // A good password sets the operator and shows no box; the window's closing is awaited
             // with QTRY because it may not happen at once.
             QCOMPARE(shop.ctx().currentOperator, QStringLiteral("登陆用户:老板"));
             QCOMPARE(boxes.texts(), QStringList());
             QTRY_VERIFY(!findWindow(QStringLiteral("LoginWindow")));
         }},
        {"login, wrong password", opens(QStringLiteral("LoginWindow")), QStringLiteral("编辑框1"),
         QStringLiteral("nope"),
         [](Shop& shop, QWidget*, BoxWatcher& boxes) {
             // The test clears the operator before login cases, so a refusal must leave it empty
             // and show exactly one box.
             QCOMPARE(shop.ctx().currentOperator, QString());
             QCOMPARE(boxes.texts(), QStringList{QStringLiteral("密码错误！")});
         }},
        {"boss password check", opens(QStringLiteral("PasswordCheckWindow")), QStringLiteral("老板密码"),
         QStringLiteral("nope"),
         [](Shop&, QWidget*, BoxWatcher& boxes) {
             // Only the refusal box is checked; this case passes no window or shop state to
             // inspect.
             QCOMPARE(boxes.texts(), QStringList{QStringLiteral("老板密码错误，无法修改")});
         }},
        {"rent: member lookup", opens(QStringLiteral("RentBooksWindow")), QStringLiteral("会员查找"),
         QStringLiteral("220"),
         [](Shop&, QWidget* w, BoxWatcher&) {
             // Member 220 in the small shop is 李四, so the lookup fills 姓名.
             QCOMPARE(boxText(w, QStringLiteral("姓名")), QStringLiteral("李四"));
         }},
        {"rent: book search", opens(QStringLiteral("RentBooksWindow")), QStringLiteral("图书查找"),
         QStringLiteral("9787000000002"),
         [](Shop&, QWidget* w, BoxWatcher&) { QCOMPARE(rows(w, QStringLiteral("超级列表框1")), 1); }},
        {"return: member lookup", opens(QStringLiteral("ReturnBooksWindow")), QStringLiteral("会员查找"),
         QStringLiteral("110"),
         [](Shop&, QWidget* w, BoxWatcher&) {
             // Looking up 110 fills the name and also lists one row in 超级列表框1.
             QCOMPARE(boxText(w, QStringLiteral("姓名")), QStringLiteral("张三"));
             QCOMPARE(rows(w, QStringLiteral("超级列表框1")), 1);
         }},
        {"damage compensation", opens(QStringLiteral("DamageCompensationWindow")), QStringLiteral("编辑框1"),
         QStringLiteral("12.5"),
         [](Shop& shop, QWidget*, BoxWatcher& boxes) {
             // The amount is kept as the text typed, 12.5, and the window closes without a box.
             QCOMPARE(shop.ctx().damageAmount, QStringLiteral("12.5"));
             QCOMPARE(boxes.texts(), QStringList());
             QTRY_VERIFY(!findWindow(QStringLiteral("DamageCompensationWindow")));
         }},
        {"top-up: member lookup", opens(QStringLiteral("TopUpWindow")), QStringLiteral("会员查找"),
         QStringLiteral("110"),
         [](Shop&, QWidget* w, BoxWatcher&) {
             QCOMPARE(boxText(w, QStringLiteral("姓名")), QStringLiteral("张三"));
             // Member 110 holds 100, shown with the currency sign; the amount case below builds on
             // that balance.
             QCOMPARE(boxText(w, QStringLiteral("卡金额")), QStringLiteral("￥100"));
         }},
        {"top-up: amount",
         [](Shop& shop) {
             // The member is looked up first in the same window, so the amount typed next is
             // booked to 110.
             QWidget* w = openWindow(shop.ctx(), QStringLiteral("TopUpWindow"), false);
             typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("110"), true);
             return w;
         },
         QStringLiteral("充值金额"), QStringLiteral("25"),
         [](Shop& shop, QWidget*, BoxWatcher& boxes) {
             // One Enter books the money once.
             QCOMPARE(shop.records(QStringLiteral("people")).at(0).at(6), QStringLiteral("125"));
             // Balance 100 plus 25 gives 125, both in column 6 of the first people record and in
             // the single confirmation box.
             QCOMPARE(boxes.texts(), QStringList{QStringLiteral("张三充值了￥25，卡内余额￥125")});
         }},
        {"sales: member lookup", opens(QStringLiteral("InStoreSalesWindow")), QStringLiteral("会员查找"),
         QStringLiteral("220"),
         [](Shop&, QWidget* w, BoxWatcher&) {
             QCOMPARE(boxText(w, QStringLiteral("姓名")), QStringLiteral("李四"));
         }},
        {"sales: goods search", opens(QStringLiteral("InStoreSalesWindow")), QStringLiteral("图书查找"),
         QStringLiteral("9787000000002"),
         [](Shop&, QWidget* w, BoxWatcher&) { QCOMPARE(rows(w, QStringLiteral("超级列表框1")), 1); }},
        {"purchase quantity", opens(QStringLiteral("PurchaseQuantityWindow")), QStringLiteral("组合框1"),
         QStringLiteral("3"),
         [](Shop& shop, QWidget*, BoxWatcher& boxes) {
             // The box here is a combo box; its typed text 3 is stored as a string.
             QCOMPARE(shop.ctx().purchaseQuantity, QStringLiteral("3"));
             QCOMPARE(boxes.texts(), QStringList());
             QTRY_VERIFY(!findWindow(QStringLiteral("PurchaseQuantityWindow")));
         }},
        {"purchase quantity refused", opens(QStringLiteral("PurchaseQuantityWindow")),
         QStringLiteral("组合框1"), QStringLiteral("0"),
         [](Shop&, QWidget*, BoxWatcher& boxes) {
             // 0 is not greater than 0, so one refusal box is shown and the window stays open.
             QCOMPARE(boxes.texts(), QStringList{QStringLiteral("数量必须是大于0的整数")});
             QVERIFY(findWindow(QStringLiteral("PurchaseQuantityWindow")));
         }},
        {"member list search", mainWindowOn(0), QStringLiteral("会员查找"), QStringLiteral("李"),
         [](Shop&, QWidget* w, BoxWatcher&) { QCOMPARE(rows(w, QStringLiteral("超级列表框2")), 1); }},
        {"query center search", mainWindowOn(1, 1), QStringLiteral("查询中心"), QStringLiteral("张三"),
         [](Shop&, QWidget* w, BoxWatcher&) { QCOMPARE(rows(w, QStringLiteral("超级列表框3")), 1); }},
        {"book warehouse search", mainWindowOn(2), QStringLiteral("图书查找"), QStringLiteral("西游"),
         [](Shop&, QWidget* w, BoxWatcher& boxes) {
             // Searching 西游 lists one book and reports the count in a box.
             QCOMPARE(rows(w, QStringLiteral("超级列表框1")), 1);
             QCOMPARE(boxes.texts(), QStringList{QStringLiteral("共查找到1条记录！")});
         }},
    };
    // 16 cases.
    return cases;
}

} // namespace

// Each test function gets a fresh shop from init; cleanup closes every window before the shop is
// reset, so no window is left open once its shop's context is gone.
class TestEnterKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<Shop> m_shop;

private Q_SLOTS:
    void init()
    {
        m_shop = std::make_unique<Shop>();
        fillSmallShop(*m_shop);
        registerOperatorWindows(m_shop->registry());
        registerMemberWindows(m_shop->registry());
        registerDeskWindows(m_shop->registry());
        registerSalesWindows(m_shop->registry());
        registerCatalogueWindows(m_shop->registry());
        // Everything opens with 老板 logged in; the login cases clear the operator again themselves.
        m_shop->loginAs(QStringLiteral("老板"));
    }
    void cleanup()
    {
        // Windows first, then the shop they were opened on.
        closeAllWindows();
        m_shop.reset();
    }

    // The box gets the focus as a click would give it, the text is typed, and one Enter, main or
    // keypad, reaches the window: the handler runs once.
    void enterRunsTheHandler_data()
    {
        // Index into enterCases.
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("keypad");
        // Two rows per case, so the 16 cases give 32 rows.
        for (int i = 0; i < enterCases().size(); ++i) {
            QTest::addRow("%s, Return", enterCases().at(i).name) << i << false;
            QTest::addRow("%s, keypad Enter", enterCases().at(i).name) << i << true;
        }
    }
    void enterRunsTheHandler()
    {
        QFETCH(int, which);
        QFETCH(bool, keypad);
        const EnterCase& c = enterCases().at(which);
        // Both login cases share the login prefix.
        if (QByteArray(c.name).startsWith("login"))
            m_shop->ctx().currentOperator.clear();
        QWidget* window = c.open(*m_shop);
        QVERIFY(window);
        // Created after the window opens and before typing, so the check sees only boxes shown by
        // the typing and the Enter.
        BoxWatcher boxes;
        // Looked up as QWidget because one case's box is a combo box.
        QWidget* box = child<QWidget>(window, c.box);
        QVERIFY2(box, qPrintable(c.box));
        typeText(box, c.text);
        // Typing alone must not run the handler.
        QCOMPARE(boxes.texts(), QStringList());
        pressEnter(box, keypad ? EnterKey::Keypad : EnterKey::Main);
        c.check(*m_shop, window, boxes);
    }

    // Enter on a focused button presses it once, as Space does, wherever the button is: a save
    // button whose refusal box is then answered by Enter too, a cancel button, and a delete whose
    // question is answered Yes or No by Enter on that button. One press, one answer: a second run
    // of the handler would show a second box.
    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<bool>("keypad");
        QTest::newRow("Return") << false;
        QTest::newRow("keypad Enter") << true;
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(bool, keypad);
        const EnterKey key = keypad ? EnterKey::Keypad : EnterKey::Main;

        // 会员办卡: 保存 with nothing typed is refused in a box.
        QWidget* card = openWindow(m_shop->ctx(), QStringLiteral("MemberCardWindow"), false);
        QVERIFY(card);
        // Counted before the save so the refusal can be shown to have added no member.
        const int members = int(m_shop->records(QStringLiteral("people")).size());
        {
            // The block limits this answerer to the save's box; it is gone before the check box
            // part begins.
            EnterAnswers answers(QMessageBox::Ok, key);
            pressEnter(child<QPushButton>(card, QStringLiteral("按钮1")), key);
            QTRY_COMPARE(answers.texts.size(), 1);
            // The box must be gone and no other modal left open.
            QTRY_VERIFY(!QApplication::activeModalWidget());
            // A second run of the handler within this wait would show a second box and raise the
            // count to 2.
            QTest::qWait(100);
            QCOMPARE(answers.texts.size(), 1);
        }
        QCOMPARE(m_shop->records(QStringLiteral("people")).size(), members);
        // Enter never changes a choice: the check box keeps its state, and nothing else happens.
        auto* dailyRent = child<QCheckBox>(card, QStringLiteral("选择框2"));
        QVERIFY(dailyRent);
        // Whatever the starting state, Enter must leave it unchanged.
        const bool ticked = dailyRent->isChecked();
        {
            BoxWatcher boxes;
            pressEnter(dailyRent, key);
            // Nothing is awaited here, so a short wait gives any queued reaction time to show.
            QTest::qWait(50);
            QCOMPARE(dailyRent->isChecked(), ticked);
            QCOMPARE(boxes.texts(), QStringList());
        }
        // Closed so the next window opens without this one.
        card->close();

        // 取消 closes its window.
        QPointer<QWidget> rentSetting = openWindow(m_shop->ctx(), QStringLiteral("NewRentSettingWindow"), false);
        QVERIFY(rentSetting);
        pressEnter(child<QPushButton>(rentSetting, QStringLiteral("按钮2")), key);
        // Deleted or merely hidden both count as closed.
        QTRY_VERIFY(!rentSetting || !rentSetting->isVisible());
    }

    void enterAnswersAQuestionOnce_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void enterAnswersAQuestionOnce()
    {
        QFETCH(bool, yes);
        // Beside the small shop's 小说.
        m_shop->append(QStringLiteral("zujin"), {QStringLiteral("漫画"), QStringLiteral("0.5"), QString()});
        QWidget* rents = openWindow(m_shop->ctx(), QStringLiteral("RentSettingsWindow"), false);
        QVERIFY(rents);
        auto* list = child<ListView>(rents, QStringLiteral("超级列表框1"));
        QVERIFY(list);
        int row = -1;
        // Scans column 0 for 漫画; if it appeared twice, the last row would be chosen.
        for (int r = 0; r < list->listModel()->count(); ++r) {
            if (list->listModel()->cell(r, 0) == QStringLiteral("漫画"))
                row = r;
        }
        QVERIFY(row >= 0);
        // The delete button acts on the current row, so it is selected first.
        list->setCurrentIndex(list->model()->index(row, 0));

        EnterAnswers answers(yes ? QMessageBox::Yes : QMessageBox::No, EnterKey::Main);
        pressEnter(child<QPushButton>(rents, QStringLiteral("按钮3")));
        // Exactly one question, whatever the answer.
        QTRY_COMPARE(answers.texts, QStringList{QStringLiteral("真的要删除吗？")});
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Gives a second handler run time to show a second question.
        QTest::qWait(100);
        QCOMPARE(answers.texts.size(), 1);
        // The first field of each zujin record is the type name; Yes removes 漫画, No keeps both in
        // their original order.
        const QList<QStringList> left = m_shop->records(QStringLiteral("zujin"));
        QStringList types;
        for (const QStringList& record : left)
            types << record.first();
        const QStringList expected = yes ? QStringList{QStringLiteral("小说")}
                                         : QStringList{QStringLiteral("小说"), QStringLiteral("漫画")};
        QCOMPARE(types, expected);
    }

    // F1 to F7 belong to the main window whichever of its controls has the focus, even one that
    // has a use of its own for the key (F4 opens a combo's list, F2 edits a list's cell).
    void hotkeysReachTheMainWindow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("control");
        // Stored as int because the key goes through the data table; it is cast back to Qt::Key
        // when pressed.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("opened");
        QTest::newRow("F3 in the member search") << 0 << "会员查找" << int(Qt::Key_F3) << "RentBooksWindow";
        QTest::newRow("F4 in the member list")
            << 0 << "超级列表框2" << int(Qt::Key_F4) << "ReturnBooksWindow";
        QTest::newRow("F4 in the query mode list")
            << 1 << "组合框1" << int(Qt::Key_F4) << "ReturnBooksWindow";
        QTest::newRow("F5 in the query search") << 1 << "查询中心" << int(Qt::Key_F5) << "InStoreSalesWindow";
        QTest::newRow("F6 in the book search") << 2 << "图书查找" << int(Qt::Key_F6) << "TopUpWindow";
        QTest::newRow("F2 in the book list") << 2 << "超级列表框1" << int(Qt::Key_F2) << "MemberCardWindow";
    }
    void hotkeysReachTheMainWindow()
    {
        QFETCH(int, tab);
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, opened);
        // The opener is called at once on this shop; the window it returns deletes itself when
        // closed.
        QWidget* main = mainWindowOn(tab)(*m_shop);
        QWidget* target = child<QWidget>(main, control);
        QVERIFY(target);
        BoxWatcher boxes;
        bool seen = false;
        // F1 and F2 open their windows modally: close it once seen.
        boxes.onWindow(opened, [&seen](QWidget* w) {
            seen = true;
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isModal())
                w->close();
        });
        // The key goes to the focused control, not to the main window, to show it still reaches
        // the main window's hotkey.
        pressKey(target, Qt::Key(key));
        // Waited with QTRY because the window may open after the key press returns.
        QTRY_VERIFY(seen);
        // A hotkey that opens its window shows no box.
        QCOMPARE(boxes.texts(), QStringList());
        // F4 would otherwise open the combo's list; it must stay closed.
        if (auto* combo = qobject_cast<QComboBox*>(target))
            QVERIFY(!combo->view()->isVisible());
    }
};

QTEST_MAIN(TestEnterKeys)
#include "test_enter_keys.moc"
