/*
 * Drives the rental plan window and the rent settings window through their widgets and checks what
 * they store. Before each test, `init` builds a fresh `Shop`, registers the catalogue windows and
 * logs in. `cleanup` tears all of that down again, so no records or windows carry over between
 * tests. A test seeds rows into a table with `append`, opens a window and clicks its buttons by
 * object name. It registers a `BoxWatcher` callback that works the edit window once it appears. It
 * then compares the message box texts and icons the watcher captured, the rows read back with
 * `records`, and the list's shown rows.
 */
#include "CatalogueTest.h"

#include "platform/ListView.h"
#include "platform/WindowRegistry.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>

using namespace tw;
using namespace tw::test;

namespace {
// Builds an eight-field card type record in the order the plan window stores it: name, prepaid,
// deposit, days, max books, lent book total, discount, then the daily-rent flag. The fixed numbers
// are why list rows show "￥100", "￥20" and "30天". `flag` defaults to "1", the value the list marks
// with a tick.
QStringList plan(const QString& name, const QString& flag = QStringLiteral("1"))
{
    return {name,
            QStringLiteral("100"),
            QStringLiteral("20"),
            QStringLiteral("30"),
            QStringLiteral("3"),
            QStringLiteral("150"),
            QStringLiteral("0.9"),
            flag};
}
// Object names of the seven line edits of the new-plan window. They are in the same order as the
// first seven fields of `plan()`, so box i matches record field i. `fill`, the range rows and the
// `focus` checks all rely on that alignment.
const QStringList kPlanBoxes{QStringLiteral("卡名称"),     QStringLiteral("预存金额"),
                             QStringLiteral("押金"),       QStringLiteral("可租借天数"),
                             QStringLiteral("可租借本数"), QStringLiteral("外借图书"),
                             QStringLiteral("折扣")};
} // namespace

class TestPrices : public QObject
{
    Q_OBJECT

private:
    // Rebuilt in `init` and dropped in `cleanup`, so each test starts from empty tables.
    std::unique_ptr<Shop> m_shop;

    Shop& shop() { return *m_shop; }
    // Opens a window by class name on the shop's context.
    QWidget* open(const QString& className) { return openWindow(shop().ctx(), className, false); }
    // The plan and rent windows both name their list "超级列表框1", so this helper serves both.
    ListView* list(QWidget* w) { return child<ListView>(w, QStringLiteral("超级列表框1")); }
    // Types `values[i]` into the box named `names[i]`. `QStringList::value` returns an empty
    // string past the end, so a shorter `values` list types empty text into the remaining boxes.
    static void fill(QWidget* w, const QStringList& names, const QStringList& values)
    {
        for (int i = 0; i < names.size(); ++i)
            typeText(child<QLineEdit>(w, names[i]), values.value(i));
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so each row sees an empty shop logged in
    // as "老板".
    void init()
    {
        m_shop = std::make_unique<Shop>();
        registerCatalogueWindows(shop().registry());
        shop().loginAs(QStringLiteral("老板"));
    }
    // Hides any balloon left by `newPlanBalloons` before the next test. It also closes the windows
    // before the shop they were opened on is released.
    void cleanup()
    {
        QToolTip::hideText();
        closeAllWindows();
        m_shop.reset();
    }

    // ---- card types ----

    void planListShowsEveryCardType()
    {
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("月卡"), QStringLiteral("1")));
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("普通卡"), QStringLiteral("0")));
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("VIP卡"), QString()));
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("旧卡"), QStringLiteral("是")));
        QWidget* w = open(QStringLiteral("RentalPlansWindow"));
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("租借方案"));
        QCOMPARE(child<QTabWidget>(w, QStringLiteral("高级选择夹1"))->tabText(0), QStringLiteral("租借方案"));
        // Checks the model's consistency for as long as `tester` lives, which covers the row reads
        // below.
        QAbstractItemModelTester tester(list(w)->model());
        QCOMPARE(list(w)->listModel()->titles(),
                 (QStringList{QStringLiteral("卡 名 称"), QStringLiteral("卡内金额"), QStringLiteral("押金"),
                              QStringLiteral("可租借天数"), QStringLiteral("是否按日租金计费")}));
        const auto row = [](const char* name, const QString& mark) {
            return QStringList{QString::fromUtf8(name), QStringLiteral("￥100"), QStringLiteral("￥20"),
                               QStringLiteral("30天"), mark};
        };
        // Rows come out in reverse order of appending: "旧卡", added last, is first and "月卡" is
        // last.
        QCOMPARE(listRows(list(w)), (QList<QStringList>{row("旧卡", QString()), row("VIP卡", QString()),
                                                        row("普通卡", QStringLiteral("╳ ")),
                                                        row("月卡", QStringLiteral("√ "))}));
    }

    void newPlanChecksEmptyBoxesInOrder_data()
    {
        // `filled` is the index of the single box left empty, not a count. Row "up to deposit" (3)
        // empties the days box while the boxes both before and after it hold text.
        QTest::addColumn<int>("filled");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << 0 << QStringLiteral("请输入卡名称！");
        QTest::newRow("name only") << 1 << QStringLiteral("请输入预存金额");
        QTest::newRow("up to prepaid") << 2 << QStringLiteral("请输入押金");
        QTest::newRow("up to deposit") << 3 << QStringLiteral("请输入可租借天数");
        QTest::newRow("up to days") << 4 << QStringLiteral("请输入最多可租借本数");
        // No row empties the discount box. The loop at 112 never touches it, so it keeps the text
        // the window opened with.
        QTest::newRow("up to max books") << 5 << QStringLiteral("请输入最多可外借图书总价");
    }
    void newPlanChecksEmptyBoxesInOrder()
    {
        QFETCH(int, filled);
        QFETCH(QString, message);
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        BoxWatcher watcher;
        bool stayedOpen = false;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            // The guard turns null if the window is deleted during a click, so later accesses go
            // through it.
            QPointer<QWidget> guard(w);
            // Every later box is filled, so only the order decides which message comes.
            const QStringList values{QStringLiteral("月卡"), QStringLiteral("100"), QStringLiteral("20"),
                                     QStringLiteral("30"),   QStringLiteral("3"),   QStringLiteral("150")};
            // Only the first six boxes are typed. `i == filled` blanks exactly one of them.
            for (int i = 0; i < 6; ++i)
                typeText(child<QLineEdit>(w, kPlanBoxes[i]), i == filled ? QString() : values[i]);
            // "按钮3" is the save button. "按钮4" acts as cancel, as
            // `doubleClickOpensTheEditAndCancelWritesNothing` shows by writing nothing.
            click(w, QStringLiteral("按钮3"));
            // Read right after the refusal, before cancel, to prove that the refused save did not
            // close the window.
            stayedOpen = guard && guard->isVisible();
            if (guard)
                click(w, QStringLiteral("按钮4"));
            closeIfOpen(guard);
        });
        click(plans, QStringLiteral("按钮6"));
        QCOMPARE(shop().ctx().rentalPlanMode, QStringLiteral("新增"));
        // Exactly one box: the check stops at the first empty box in order.
        QCOMPARE(watcher.texts(), QStringList{message});
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(stayedOpen);
        // A refused save writes no record.
        QVERIFY(shop().records(QStringLiteral("kaleixing")).isEmpty());
    }

    // A money, count, day or discount box whose text is not a number of its range is refused by
    // name before anything is written; the box keeps the focus with its text selected.
    void newPlanRefusesWhatIsNoNumberOfItsRange_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Adds one row per refused text, named like "押金 'x'", all expecting the same message for
        // that box.
        const auto rows = [](int box, const QStringList& typed, const QString& message) {
            for (const QString& text : typed)
                QTest::addRow("%s '%s'", qPrintable(kPlanBoxes.at(box)), qPrintable(text))
                    << box << text << message;
        };
        rows(1, notANumber(), QStringLiteral("预存金额必须是不小于0的数字"));
        rows(2, notANumber(), QStringLiteral("押金必须是不小于0的数字"));
        // Days must be a whole number above zero, so "0" is added to the refused texts. Max books
        // (row 4) does not add it, so "0" books passes.
        rows(3, notAWholeCount() << QStringLiteral("0"), QStringLiteral("可租借天数必须是大于0的整数"));
        rows(4, notAWholeCount(), QStringLiteral("最多可租借本数必须是不小于0的整数"));
        rows(5, notANumber(), QStringLiteral("最多可外借图书总价必须是不小于0的数字"));
        // The discount must lie in (0, 1]: "1.2" is above it and "0" at its open end.
        rows(6, notANumber() << QStringLiteral("1.2") << QStringLiteral("0"),
             QStringLiteral("折扣必须是大于0且不大于1的数字"));
    }
    void newPlanRefusesWhatIsNoNumberOfItsRange()
    {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        BoxWatcher watcher;
        QStringList focus;
        bool stayedOpen = false;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            // Every other field stays valid, so the one replaced at `box` is the only thing the
            // check can refuse.
            QStringList values{QStringLiteral("新卡"), QStringLiteral("300"), QStringLiteral("50"),
                               QStringLiteral("90"),   QStringLiteral("5"),   QStringLiteral("200"),
                               QStringLiteral("0.9")};
            values[box] = typed;
            fill(w, kPlanBoxes, values);
            click(w, QStringLiteral("按钮3"));
            focus = focusedBox(guard);
            stayedOpen = guard && guard->isVisible();
            closeIfOpen(guard);
        });
        click(plans, QStringLiteral("按钮6"));
        QCOMPARE(watcher.texts(), QStringList{message});
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(focus, (QStringList{kPlanBoxes.at(box), typed}));
        QVERIFY(stayedOpen);
        // Nothing written, although the other six boxes passed.
        QCOMPARE(shop().records(QStringLiteral("kaleixing")).size(), 0);
    }

    // The edges of each range are taken as typed; Enter in the discount, the last box, saves.
    void newPlanTakesTheEdgesOfEachRange()
    {
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        BoxWatcher watcher;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            fill(w, kPlanBoxes.mid(0, 6),
                 {QStringLiteral("体验卡"), QStringLiteral("0"), QStringLiteral("0.00"), QStringLiteral("1"),
                  QStringLiteral("0"), QStringLiteral("0")});
            // The `true` argument presses Enter in the last box, which saves without clicking
            // "按钮3".
            typeText(child<QLineEdit>(w, QStringLiteral("折扣")), QStringLiteral("0.05"), true);
            closeIfOpen(guard);
        });
        click(plans, QStringLiteral("按钮6"));
        // The checkbox was not ticked, so the stored flag is "0".
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("体验卡添加成功！")});
        QCOMPARE(shop().records(QStringLiteral("kaleixing")),
                 (QList<QStringList>{{QStringLiteral("体验卡"), QStringLiteral("0"), QStringLiteral("0.00"),
                                      QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                                      QStringLiteral("0.05"), QStringLiteral("0")}}));
    }

    // Older files may hold texts that are no numbers; an edit that leaves such a box alone saves it
    // back as stored, while what is typed over it is checked.
    void editPlanChecksOnlyWhatIsTyped()
    {
        // Days "三十" is no number, and discount "0" lies outside (0, 1]. The edit leaves both boxes
        // alone, so both must survive the save unchanged.
        QStringList old = plan(QStringLiteral("旧卡"));
        old[3] = QStringLiteral("三十");
        old[6] = QStringLiteral("0");
        shop().append(QStringLiteral("kaleixing"), old);
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        // Selects the only row so that "按钮8" has a record to edit.
        clickRow(list(plans), 0);
        BoxWatcher watcher;
        QStringList focus;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            // "2.5" is not a whole count, so the first save is refused and keeps focus on this
            // box. The second save with "4" passes.
            typeText(child<QLineEdit>(w, QStringLiteral("可租借本数")), QStringLiteral("2.5"));
            click(w, QStringLiteral("按钮3"));
            focus = focusedBox(guard);
            typeText(child<QLineEdit>(w, QStringLiteral("可租借本数")), QStringLiteral("4"));
            click(w, QStringLiteral("按钮3"));
            closeIfOpen(guard);
        });
        click(plans, QStringLiteral("按钮8"));
        QCOMPARE(watcher.texts(), (QStringList{QStringLiteral("最多可租借本数必须是不小于0的整数"),
                                               QStringLiteral("旧卡修改成功！")}));
        QCOMPARE(focus, (QStringList{QStringLiteral("可租借本数"), QStringLiteral("2.5")}));
        // The only changed field is max books (index 4). The untyped "三十" and "0" are written back
        // as they were.
        old[4] = QStringLiteral("4");
        QCOMPARE(shop().records(QStringLiteral("kaleixing")), QList<QStringList>{old});
    }

    void addPlans_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<bool>("daily");
        QTest::addColumn<QString>("message");
        // An empty `stored` list marks a row whose save is refused.
        QTest::addColumn<QStringList>("stored"); // empty: nothing stored
        QTest::newRow("new name, empty discount")
            << QStringLiteral("季卡") << QString() << true << QStringLiteral("季卡添加成功！")
            << QStringList{QStringLiteral("季卡"), QStringLiteral("300"), QStringLiteral("50"),
                           QStringLiteral("90"),   QStringLiteral("5"),   QStringLiteral("200"),
                           QStringLiteral("1"),    QStringLiteral("1")};
        // With the box unticked, the flag is stored as "0" and the typed discount "0.8" is kept.
        QTest::newRow("discount typed, not by daily rent")
            << QStringLiteral("季卡") << QStringLiteral("0.8") << false << QStringLiteral("季卡添加成功！")
            << QStringList{QStringLiteral("季卡"), QStringLiteral("300"), QStringLiteral("50"),
                           QStringLiteral("90"),   QStringLiteral("5"),   QStringLiteral("200"),
                           QStringLiteral("0.8"),  QStringLiteral("0")};
        QTest::newRow("existing name") << QStringLiteral("月卡") << QString() << true
                                       << QStringLiteral("对不起,该卡名称已经存在！") << QStringList();
        // The name is compared as typed with no trimming, so "月卡 " counts as a new name and is
        // stored with its trailing blank.
        QTest::newRow("existing name with a trailing blank")
            << QStringLiteral("月卡 ") << QString() << false << QStringLiteral("月卡 添加成功！")
            << QStringList{QStringLiteral("月卡 "), QStringLiteral("300"), QStringLiteral("50"),
                           QStringLiteral("90"),    QStringLiteral("5"),   QStringLiteral("200"),
                           QStringLiteral("1"),     QStringLiteral("0")};
    }
    void addPlans()
    {
        QFETCH(QString, name);
        QFETCH(QString, discount);
        QFETCH(bool, daily);
        QFETCH(QString, message);
        QFETCH(QStringList, stored);
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("月卡")));
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        BoxWatcher watcher;
        QString discountShown;
        QString initialDiscount;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            initialDiscount = child<QLineEdit>(w, QStringLiteral("折扣"))->text();
            fill(w, kPlanBoxes,
                 {name, QStringLiteral("300"), QStringLiteral("50"), QStringLiteral("90"),
                  QStringLiteral("5"), QStringLiteral("200"), discount});
            // Ticking "选择框1" is what stores the last field as "1".
            if (daily)
                clickCheckBox(child<QCheckBox>(w, QStringLiteral("选择框1")));
            QTimer::singleShot(0, w, [&, guard] {
                if (guard)
                    discountShown = child<QLineEdit>(guard, QStringLiteral("折扣"))->text();
            });
            click(w, QStringLiteral("按钮3"));
            closeIfOpen(guard);
        });
        click(plans, QStringLiteral("按钮6"));
        QCOMPARE(initialDiscount, QStringLiteral("1"));
        QCOMPARE(watcher.texts(), QStringList{message});
        const QList<QStringList> records = shop().records(QStringLiteral("kaleixing"));
        // Whatever the outcome, the seeded record stays first and equal to what was appended.
        QCOMPARE(records.first(), plan(QStringLiteral("月卡")));
        if (stored.isEmpty()) {
            QCOMPARE(records.size(), 1);
            QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
            return;
        }
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Information);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records.last(), stored);
        // While the success box was up, the empty discount box showed the "1" that was stored.
        QCOMPARE(discountShown, stored.at(6));
        QCOMPARE(listRows(list(plans)).first().first(), name);
    }

    void editPlanLoadsAndChangesThePositionedRecord_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("ticked");
        // Only "1" ticks the checkbox. "0" and the stray "是" both leave it unticked.
        QTest::newRow("charged by daily rent") << QStringLiteral("1") << true;
        QTest::newRow("not charged") << QStringLiteral("0") << false;
        QTest::newRow("neither 1 nor 0") << QStringLiteral("是") << false;
    }
    void editPlanLoadsAndChangesThePositionedRecord()
    {
        QFETCH(QString, flag);
        QFETCH(bool, ticked);
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("月卡")));
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("季卡"), flag));
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("年卡")));
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        // Finds the row by its name rather than by index, since the list's order differs from the
        // append order.
        clickRow(list(plans), rowWithFirstCell(list(plans), QStringLiteral("季卡")));
        BoxWatcher watcher;
        QStringList shown;
        // Starts opposite to the expected value, so the comparison at 332 fails unless the
        // callback really read the checkbox.
        bool tickedShown = !ticked;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            for (const QString& name : kPlanBoxes)
                shown << child<QLineEdit>(w, name)->text();
            tickedShown = child<QCheckBox>(w, QStringLiteral("选择框1"))->isChecked();
            // Renamed to another card type's name: no uniqueness check on an edit.
            fill(w, kPlanBoxes,
                 {QStringLiteral("月卡"), QStringLiteral("120"), QStringLiteral("25"), QStringLiteral("60"),
                  QStringLiteral("4"), QStringLiteral("180"), QString()});
            click(w, QStringLiteral("按钮3"));
            closeIfOpen(guard);
        });
        click(plans, QStringLiteral("按钮8"));
        QCOMPARE(shop().ctx().rentalPlanMode, QStringLiteral("修改"));
        // The window shows the selected record's first seven fields as stored.
        QCOMPARE(shown, plan(QStringLiteral("季卡")).mid(0, 7));
        QCOMPARE(tickedShown, ticked);
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("月卡修改成功！")});
        // The changed record stays in the middle position, between "月卡" and "年卡". Its flag is
        // taken from the checkbox the window loaded, since the test never clicks it.
        QCOMPARE(
            shop().records(QStringLiteral("kaleixing")),
            (QList<QStringList>{plan(QStringLiteral("月卡")),
                                {QStringLiteral("月卡"), QStringLiteral("120"), QStringLiteral("25"),
                                 QStringLiteral("60"), QStringLiteral("4"), QStringLiteral("180"),
                                 QStringLiteral("1"), ticked ? QStringLiteral("1") : QStringLiteral("0")},
                                plan(QStringLiteral("年卡"))}));
        // Newest first puts the edited record at row 1 (年卡, edited, 月卡), and it now shows the new
        // prepaid amount.
        QCOMPARE(listRows(list(plans)).at(1).at(1), QStringLiteral("￥120"));
    }

    void doubleClickOpensTheEditAndCancelWritesNothing()
    {
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("月卡")));
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        BoxWatcher watcher;
        QString title;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            // A double click loads the record into the same edit window as "按钮8", so the name box
            // holds "月卡".
            title = child<QLineEdit>(w, QStringLiteral("卡名称"))->text();
            typeText(child<QLineEdit>(w, QStringLiteral("预存金额")), QStringLiteral("999"));
            click(w, QStringLiteral("按钮4"));
            closeIfOpen(guard);
        });
        auto* view = list(plans);
        doubleClickAt(view, view->visualRect(view->model()->index(0, 0)).center());
        QCOMPARE(title, QStringLiteral("月卡"));
        QVERIFY(watcher.boxes.isEmpty());
        QCOMPARE(shop().records(QStringLiteral("kaleixing")),
                 QList<QStringList>{plan(QStringLiteral("月卡"))});
    }

    void planButtonsWithoutASelection_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("boxes");
        // Without a selected row, "按钮8" and "按钮9" each give one message. A double click on the
        // plan list that hits no row gives no message at all.
        QTest::newRow("修改") << QStringLiteral("按钮8")
                              << QStringList{QStringLiteral("你还没有选择要修改的记录")};
        QTest::newRow("删除") << QStringLiteral("按钮9")
                              << QStringList{QStringLiteral("你还没有选择要删除的记录")};
        QTest::newRow("double click") << QString() << QStringList();
    }
    void planButtonsWithoutASelection()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, boxes);
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("月卡")));
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        BoxWatcher watcher;
        bool opened = false;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            opened = true;
            w->close();
        });
        if (action.isEmpty())
            doubleClickAt(list(plans), QPoint(5, list(plans)->viewport()->height() - 5));
        else
            click(plans, action);
        QCOMPARE(watcher.texts(), boxes);
        // In no row does a window open, and the single record stays.
        QVERIFY(!opened);
        QCOMPARE(shop().records(QStringLiteral("kaleixing")).size(), 1);
    }

    void editOfAVanishedCardTypeOpensNothing()
    {
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("月卡")));
        shop().append(QStringLiteral("kaleixing"), plan(QStringLiteral("季卡")));
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        // Removes "季卡" straight from the store while the window is open, so the list still shows a
        // row for it.
        RecordStore& s = shop().store();
        s.selectTable(QStringLiteral("kaleixing"));
        s.openTable(QStringLiteral("kaleixing.bbr"));
        s.goFirst();
        QVERIFY(s.findNext(1, QStringLiteral("季卡")));
        // The record is deleted and then purged, so it is physically gone before the edit is
        // tried.
        s.deleteRecord();
        s.purgeDeleted();
        BoxWatcher watcher;
        bool opened = false;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            opened = true;
            w->close();
        });
        // Selects the stale row that the list still shows for the purged record.
        clickRow(list(plans), rowWithFirstCell(list(plans), QStringLiteral("季卡")));
        click(plans, QStringLiteral("按钮8"));
        // Editing a record that no longer exists opens nothing and shows no message box.
        QVERIFY(watcher.boxes.isEmpty());
        QVERIFY(!opened);
        QCOMPARE(shop().records(QStringLiteral("kaleixing")),
                 QList<QStringList>{plan(QStringLiteral("月卡"))});
    }

    void deletePlan_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("yes") << true << QStringList{QStringLiteral("月卡"), QStringLiteral("年卡")};
        QTest::newRow("no") << false
                            << QStringList{QStringLiteral("月卡"), QStringLiteral("季卡"),
                                           QStringLiteral("年卡")};
    }
    void deletePlan()
    {
        QFETCH(bool, yes);
        QFETCH(QStringList, left);
        const QStringList member{QStringLiteral("借书中"), QStringLiteral("张三"), QStringLiteral("男"),
                                 QStringLiteral("110"),    QStringLiteral("139"),  QStringLiteral("季卡")};
        shop().append(QStringLiteral("people"), member);
        for (const char* name : {"月卡", "季卡", "年卡"})
            shop().append(QStringLiteral("kaleixing"), plan(QString::fromUtf8(name)));
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        BoxWatcher watcher;
        // In the "yes" row nothing is queued, and the watcher's default answer lets the deletion
        // go ahead. Queuing `No` keeps all three plans.
        if (!yes)
            watcher.queueAnswers({QMessageBox::No});
        clickRow(list(plans), rowWithFirstCell(list(plans), QStringLiteral("季卡")));
        click(plans, QStringLiteral("按钮9"));
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("真的要删除吗？")});
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("警告"));
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Question);
        QStringList names;
        for (const QStringList& r : shop().records(QStringLiteral("kaleixing")))
            names << r.first();
        QCOMPARE(names, left);
        // The list is refreshed to the same count as the stored records.
        QCOMPARE(list(plans)->listModel()->count(), left.size());
        QCOMPARE(shop().records(QStringLiteral("people")).first().mid(0, 6), member);
    }

    void newPlanBalloons()
    {
        QWidget* plans = open(QStringLiteral("RentalPlansWindow"));
        BoxWatcher watcher;
        QStringList tips;
        watcher.onWindow(QStringLiteral("NewRentalPlanWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            auto* box = child<QCheckBox>(w, QStringLiteral("选择框1"));
            // Hides the balloon, then waits up to 3000 ms for the tooltip text to empty. It
            // returns whether it did, which is recorded as "1" or "0".
            const auto tipGone = [] {
                QToolTip::hideText();
                return QTest::qWaitFor([] { return QToolTip::text().isEmpty(); }, 3000);
            };
            // Clears any balloon from opening the window, so the first text recorded comes from
            // ticking.
            tipGone();
            clickCheckBox(box);
            tips << QToolTip::text();
            tips << QString::number(tipGone());
            // The 50 ms wait gives a balloon time to show. The expected empty text and "0" prove
            // that unticking shows none and left the box unchecked.
            clickCheckBox(box); // unticking shows nothing
            QTest::qWait(50);
            tips << QToolTip::text() << QString::number(box->isChecked());
            // A mouse press in the discount box shows its own balloon explaining the discount
            // format.
            QTest::mousePress(child<QLineEdit>(w, QStringLiteral("折扣")), Qt::LeftButton);
            tips << QToolTip::text();
            closeIfOpen(guard);
        });
        click(plans, QStringLiteral("按钮6"));
        QCOMPARE(tips,
                 (QStringList{
                     QStringLiteral(
                         "租金按天算，例如该卡日租金为￥5元/天，租借3天则为￥15元计算，将在会员帐户里扣除"),
                     QStringLiteral("1"), QString(), QStringLiteral("0"),
                     QStringLiteral("销售商品时的折扣，例如打八折可填写为0.8，不打折则填写为1")}));
    }

    // The member card window opens the list while it runs modally; the list must stay usable.
    void plansOpenedFromAModalWindowAreNotBlocked()
    {
        QDialog opener;
        opener.setObjectName(QStringLiteral("MemberCardWindow"));
        QPointer<QWidget> plans;
        // Queued into the event loop that `exec()` starts, so the plans window opens while
        // `opener` runs modally.
        QTimer::singleShot(0, &opener, [&] {
            plans = openWindow(shop().ctx(), QStringLiteral("RentalPlansWindow"), false, &opener);
            // A second queued call closes `opener`, which ends `exec()`. Without it the test would
            // block.
            QTimer::singleShot(0, &opener, [&] { opener.close(); });
        });
        opener.exec();
        QVERIFY(plans);
        // The plans window is a child of the modal window, which the comment above the test ties
        // to the list staying usable.
        QCOMPARE(plans->parentWidget(), &opener);
    }

    // ---- daily rents ----

    void rentListAndAdd()
    {
        // The book types that fill the "类型" combo of the new-rent window.
        for (const char* type : {"漫画", "小说"})
            shop().append(QStringLiteral("leixing"), {QString::fromUtf8(type)});
        // Rent records hold three fields: type, daily rent and note.
        shop().append(QStringLiteral("zujin"),
                      {QStringLiteral("漫画"), QStringLiteral("0.5"), QStringLiteral("热门")});
        QWidget* rents = open(QStringLiteral("RentSettingsWindow"));
        QVERIFY(rents);
        QCOMPARE(rents->windowTitle(), QStringLiteral("租金设置"));
        QCOMPARE(child<QTabWidget>(rents, QStringLiteral("高级选择夹1"))->tabText(0),
                 QStringLiteral("图书租金"));
        QAbstractItemModelTester tester(list(rents)->model());
        QCOMPARE(list(rents)->listModel()->titles(),
                 (QStringList{QStringLiteral("       图书类型"), QStringLiteral("日租金"),
                              QStringLiteral("备 注")}));
        QCOMPARE(listRows(list(rents)), (QList<QStringList>{{QStringLiteral("漫画"), QStringLiteral("￥0.5"),
                                                             QStringLiteral("热门")}}));

        BoxWatcher watcher;
        QStringList shownTypes;
        watcher.onWindow(QStringLiteral("NewRentSettingWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            auto* type = child<QComboBox>(w, QStringLiteral("类型"));
            // Both book types are listed, and the combo starts on the first one, "漫画".
            shownTypes = comboItems(type) << type->currentText();
            click(w, QStringLiteral("按钮1")); // empty rent
            typeText(child<QLineEdit>(w, QStringLiteral("租金")), QStringLiteral("0.4"));
            click(w, QStringLiteral("按钮1")); // 漫画 has a rent already
            pick(type, QStringLiteral("小说"));
            typeText(child<QLineEdit>(w, QStringLiteral("备注")), QStringLiteral("新到"));
            click(w, QStringLiteral("按钮1"));
            closeIfOpen(guard);
        });
        click(rents, QStringLiteral("按钮1"));
        QCOMPARE(shop().ctx().rentSettingMode, QStringLiteral("新增"));
        QCOMPARE(shownTypes,
                 (QStringList{QStringLiteral("漫画"), QStringLiteral("小说"), QStringLiteral("漫画")}));
        QCOMPARE(watcher.texts(),
                 (QStringList{QStringLiteral("租金不能为空！"), QStringLiteral("对不起,已有类型！"),
                              QStringLiteral("租金增加成功！")}));
        QCOMPARE(watcher.boxes[1].icon, QMessageBox::Critical);
        QCOMPARE(
            shop().records(QStringLiteral("zujin")),
            (QList<QStringList>{{QStringLiteral("漫画"), QStringLiteral("0.5"), QStringLiteral("热门")},
                                {QStringLiteral("小说"), QStringLiteral("0.4"), QStringLiteral("新到")}}));
        // The new rent is listed first, with the rent shown as "￥0.4".
        QCOMPARE(listRows(list(rents)).first(),
                 (QStringList{QStringLiteral("小说"), QStringLiteral("￥0.4"), QStringLiteral("新到")}));
    }

    void rentRefusesWhatIsNoNumber_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("typed");
        // Every refused text is tried both when adding through "按钮1" and when editing row 0
        // through "按钮2".
        for (bool editing : {false, true})
            for (const QString& typed : notANumber())
                QTest::addRow("%s '%s'", editing ? "edit" : "add", qPrintable(typed)) << editing << typed;
    }
    void rentRefusesWhatIsNoNumber()
    {
        QFETCH(bool, editing);
        QFETCH(QString, typed);
        // The only book type, "小说", has no rent yet, so adding meets no duplicate check and only
        // the number check can refuse.
        shop().append(QStringLiteral("leixing"), {QStringLiteral("小说")});
        shop().append(QStringLiteral("zujin"), {QStringLiteral("漫画"), QStringLiteral("0.5"), QString()});
        const QList<QStringList> before = shop().records(QStringLiteral("zujin"));
        QWidget* rents = open(QStringLiteral("RentSettingsWindow"));
        if (editing)
            clickRow(list(rents), 0);
        BoxWatcher watcher;
        QStringList focus;
        bool stayedOpen = false;
        watcher.onWindow(QStringLiteral("NewRentSettingWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            typeText(child<QLineEdit>(w, QStringLiteral("租金")), typed);
            // Enter in the note box saves, so the rent check runs without a button click.
            typeText(child<QLineEdit>(w, QStringLiteral("备注")), QStringLiteral("新"), true);
            focus = focusedBox(guard);
            stayedOpen = guard && guard->isVisible();
            closeIfOpen(guard);
        });
        click(rents, editing ? QStringLiteral("按钮2") : QStringLiteral("按钮1"));
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("日租金必须是不小于0的数字")});
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(focus, (QStringList{QStringLiteral("租金"), typed}));
        QVERIFY(stayedOpen);
        // Both the add and the edit leave the stored rents exactly as before.
        QCOMPARE(shop().records(QStringLiteral("zujin")), before);
    }

    // A stored rent that is no number stays as it was when the edit does not touch it; Enter in the
    // note, the last box, saves.
    void editRentKeepsAStoredTextThatWasNotTyped()
    {
        shop().append(QStringLiteral("zujin"), {QStringLiteral("漫画"), QStringLiteral("五毛"), QString()});
        QWidget* rents = open(QStringLiteral("RentSettingsWindow"));
        clickRow(list(rents), 0);
        BoxWatcher watcher;
        watcher.onWindow(QStringLiteral("NewRentSettingWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            typeText(child<QLineEdit>(w, QStringLiteral("备注")), QStringLiteral("旧价"), true);
            closeIfOpen(guard);
        });
        click(rents, QStringLiteral("按钮2"));
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("租金修改成功！")});
        QCOMPARE(
            shop().records(QStringLiteral("zujin")),
            (QList<QStringList>{{QStringLiteral("漫画"), QStringLiteral("五毛"), QStringLiteral("旧价")}}));
    }

    // With no book types, the combo offers nothing, so the type is stored empty.
    void addingWithNoBookTypesStoresAnEmptyTypeOnce()
    {
        QWidget* rents = open(QStringLiteral("RentSettingsWindow"));
        BoxWatcher watcher;
        watcher.onWindow(QStringLiteral("NewRentSettingWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            typeText(child<QLineEdit>(w, QStringLiteral("租金")), QStringLiteral("1"));
            click(w, QStringLiteral("按钮1"));
            closeIfOpen(guard);
        });
        click(rents, QStringLiteral("按钮1"));
        // A second add again has an empty type, which now duplicates the first record and is
        // refused.
        click(rents, QStringLiteral("按钮1"));
        QCOMPARE(watcher.texts(),
                 (QStringList{QStringLiteral("租金增加成功！"), QStringLiteral("对不起,已有类型！")}));
        // Exactly one record is stored, with empty type and note.
        QCOMPARE(shop().records(QStringLiteral("zujin")),
                 (QList<QStringList>{{QString(), QStringLiteral("1"), QString()}}));
    }

    void editRent_data()
    {
        QTest::addColumn<QString>("how"); // what the operator does with the type box
        QTest::addColumn<QString>("storedType");
        // Leaving the type alone keeps "小说". Opening and closing the list once stores "漫画", the
        // first book type. Typing "漫画" is stored even though another record already has that type.
        QTest::newRow("type left alone") << QString() << QStringLiteral("小说");
        QTest::newRow("list dropped down once") << QStringLiteral("drop") << QStringLiteral("漫画");
        QTest::newRow("dropped and picked") << QStringLiteral("pick") << QStringLiteral("杂志");
        QTest::newRow("typed: another record's type") << QStringLiteral("type") << QStringLiteral("漫画");
    }
    void editRent()
    {
        QFETCH(QString, how);
        QFETCH(QString, storedType);
        for (const char* type : {"漫画", "小说", "杂志"})
            shop().append(QStringLiteral("leixing"), {QString::fromUtf8(type)});
        shop().append(QStringLiteral("zujin"), {QStringLiteral("漫画"), QStringLiteral("0.5"), QString()});
        shop().append(QStringLiteral("zujin"),
                      {QStringLiteral("小说"), QStringLiteral("0.3"), QStringLiteral("旧")});
        QWidget* rents = open(QStringLiteral("RentSettingsWindow"));
        // The second rent record, "小说", is selected.
        clickRow(list(rents), rowWithFirstCell(list(rents), QStringLiteral("小说")));
        BoxWatcher watcher;
        QStringList shown;
        watcher.onWindow(QStringLiteral("NewRentSettingWindow"), [&](QWidget* w) {
            QPointer<QWidget> guard(w);
            auto* type = child<QComboBox>(w, QStringLiteral("类型"));
            shown << type->currentText() << QString::number(type->isEditable())
                  << QString::number(type->count()) << child<QLineEdit>(w, QStringLiteral("租金"))->text()
                  << child<QLineEdit>(w, QStringLiteral("备注"))->text();
            if (how == QStringLiteral("drop")) {
                type->showPopup();
                type->hidePopup();
            } else if (how == QStringLiteral("pick")) {
                pick(type, QStringLiteral("杂志"));
            } else if (how == QStringLiteral("type")) {
                typeText(type, QStringLiteral("漫画"));
            }
            typeText(child<QLineEdit>(w, QStringLiteral("租金")), QStringLiteral("0.35"));
            click(w, QStringLiteral("按钮1"));
            closeIfOpen(guard);
        });
        click(rents, QStringLiteral("按钮2"));
        QCOMPARE(shop().ctx().rentSettingMode, QStringLiteral("修改"));
        // On edit, the combo shows the stored type, is editable ("1") and holds no items ("0").
        // The rent and note boxes show the stored values.
        QCOMPARE(shown, (QStringList{QStringLiteral("小说"), QStringLiteral("1"), QStringLiteral("0"),
                                     QStringLiteral("0.3"), QStringLiteral("旧")}));
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("租金修改成功！")});
        // The edited record keeps its position and its note "旧". Only the type (per row) and the
        // rent change.
        QCOMPARE(shop().records(QStringLiteral("zujin")),
                 (QList<QStringList>{{QStringLiteral("漫画"), QStringLiteral("0.5"), QString()},
                                     {storedType, QStringLiteral("0.35"), QStringLiteral("旧")}}));
        // The edited record is listed first with its new rent.
        QCOMPARE(listRows(list(rents)).first().at(1), QStringLiteral("￥0.35"));
    }

    void rentButtonsWithoutASelection_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("修改") << QStringLiteral("按钮2") << QStringLiteral("还没选择要修改的记录");
        // Unlike the plan list, a double click that hits no row here gives the same message as
        // "按钮2".
        QTest::newRow("double click") << QString() << QStringLiteral("还没选择要修改的记录");
        QTest::newRow("删除") << QStringLiteral("按钮3") << QStringLiteral("还没选择要删除的记录");
    }
    void rentButtonsWithoutASelection()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        shop().append(QStringLiteral("zujin"), {QStringLiteral("漫画"), QStringLiteral("0.5"), QString()});
        QWidget* rents = open(QStringLiteral("RentSettingsWindow"));
        BoxWatcher watcher;
        if (action.isEmpty())
            doubleClickAt(list(rents), QPoint(5, list(rents)->viewport()->height() - 5));
        else
            click(rents, action);
        QCOMPARE(watcher.texts(), QStringList{message});
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        // No edit window is left open after a refused action.
        QVERIFY(!findWindow(QStringLiteral("NewRentSettingWindow")));
        QCOMPARE(shop().records(QStringLiteral("zujin")).size(), 1);
    }

    void deleteRent_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("left");
        QTest::newRow("yes") << true << 1;
        QTest::newRow("no") << false << 2;
    }
    // In both rows the remaining last record is "小说", since "漫画" is the one selected and either
    // deleted or kept.
    void deleteRent()
    {
        QFETCH(bool, yes);
        QFETCH(int, left);
        shop().append(QStringLiteral("zujin"), {QStringLiteral("漫画"), QStringLiteral("0.5"), QString()});
        shop().append(QStringLiteral("zujin"), {QStringLiteral("小说"), QStringLiteral("0.3"), QString()});
        QWidget* rents = open(QStringLiteral("RentSettingsWindow"));
        BoxWatcher watcher;
        if (!yes)
            watcher.queueAnswers({QMessageBox::No});
        clickRow(list(rents), rowWithFirstCell(list(rents), QStringLiteral("漫画")));
        click(rents, QStringLiteral("按钮3"));
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("真的要删除吗？")});
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("警告"));
        QCOMPARE(shop().records(QStringLiteral("zujin")).size(), left);
        QCOMPARE(shop().records(QStringLiteral("zujin")).last().first(), QStringLiteral("小说"));
        QCOMPARE(list(rents)->listModel()->count(), left);
    }
};

// `QTEST_MAIN` supplies `main`, creating the application and running every private slot as a test.
// The `moc` include is needed because `Q_OBJECT` is declared in this .cpp file.
QTEST_MAIN(TestPrices)
#include "test_prices.moc"
