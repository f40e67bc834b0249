/*
 * Runs the shift feature through its real windows on a Shop fixture with a fixed clock. Each test
 * sets the float setting, begins shifts or records walk-in sales straight through the core
 * functions, then opens windows by registry name or through MainWindow. A BoxWatcher answers them
 * with callbacks that fire when a named window appears. Results are read back from shift table
 * rows, the message boxes the watcher caught, the status bar label, and PDFs turned to text by
 * pdftotext. init builds a new shop and cleanup drops it, so no test sees another's records.
 */
#include "config/ReceiptSettings.h"
#include "config/ShopOptions.h"
#include "main/MainWindow.h"
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"
#include "sales/DayReportPrinter.h"
#include "sales/core/Sale.h"
#include "shifts/ShiftWindows.h"
#include "store/UseTable.h"
#include "support/EngineShop.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>

using namespace tw;
using namespace tw::test;

namespace {

// kClerk is logged in by init and owns most shifts; kNext is the second operator whose login or
// count takes the drawer over.
const QString kClerk = QStringLiteral("小王");
const QString kNext = QStringLiteral("小李");

// The text of a PDF as pdftotext reads it, without blanks, in compatibility form (Qt's PDF writer
// names some ideographs by their compatibility twins).
QString pdfText(const QString& file)
{
    // -layout keeps a table row's cells on one line and "-" sends the text to standard output. If
    // the tool cannot start or runs past 30 seconds, the empty text makes each later contains
    // check fail, and the message names the missing part.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return {};
    // NFKC folds the compatibility ideographs back to their usual forms. Dropping every whitespace
    // character makes column spacing irrelevant, so a report row reads as one run-together string.
    return QString::fromUtf8(p.readAllStandardOutput())
        .normalized(QString::NormalizationForm_KC)
        .remove(QRegularExpression(QStringLiteral("\\s")));
}
// Puts expected text in the same folded, blank-free form as pdfText, so a part with spaces or a
// compatibility twin can still be found with contains.
QString compat(const QString& text)
{
    return text.normalized(QString::NormalizationForm_KC).remove(QRegularExpression(QStringLiteral("\\s")));
}

// Gives one string per list row with its cells joined by '|', so a whole list compares as a
// QStringList. Empty cells leave bars side by side, as in an open shift's row.
QStringList cells(ListView* list)
{
    QStringList out;
    for (int r = 0; r < list->listModel()->count(); ++r)
        out << list->listModel()->row(r).cells.join(QLatin1Char('|'));
    return out;
}

} // namespace

// The setting that counts a float at each shift, the float at login, the cash-up window, the next operator's login, the boss's list, the printed
// cash-up and the report's section, through the real windows.
class TestShiftsWindows : public QObject
{
    Q_OBJECT

private:
    // Recreated in each init, so every test starts from an empty shop directory and a clock reset
    // to the start time.
    std::unique_ptr<Shop> m_shop;
    Shop& shop() { return *m_shop; }
    // The counter is derived from the shop's folder, so column 1 of shift rows is compared against
    // this value rather than a literal.
    QString counter() { return counterName(shop().dir()); }

    // Calls the core beginShift at the clock's current time, without any window. A refusal only
    // logs a warning, and the test goes on with whatever shift the ShiftStart carries.
    Shift begin(const QString& op, double amount)
    {
        const ShiftStart s = beginShift(shop().store(), counter(), amount, {op, shop().clock().now()});
        if (!s.refusal.isEmpty())
            qWarning("shift not begun: %s", qPrintable(s.refusal));
        return s.shift;
    }
    // Records a cash sale of bottles at 2.5 each, not a member's, dated today. A quantity of 4
    // adds 10 to walk-in sales and 2 adds 5, the amounts the tests expect.
    void sellWalkIn(qint64 quantity)
    {
        const SaleLine line{QStringLiteral("G1"), QStringLiteral("矿泉水"), QStringLiteral("￥2.5"), quantity};
        recordSale(shop().store(), line, figureSale(line, false, {}), false, {}, {}, shop().clock().today());
    }
    // The columns read below are: 0 operator, 1 counter, 2 start, 3 end (empty while open), 4
    // float, 5 to 9 the cash kinds, 10 expected, 11 counted, 12 difference, 13 kind, 14 ended by.
    QList<QStringList> shifts() { return shop().records(QStringLiteral("shift")); }
    // Turns on or off the setting that makes logins ask for a float. A failed write fails the
    // test, but QVERIFY returns only from this helper.
    void countFloats(bool on) { QVERIFY(writeShiftCashUp(shop().ctx().settings(), on)); }
    // The tests expect this status bar label to be empty when no float is owed, and to carry a set
    // text when floats are counted and no shift is open.
    static QString shiftPanel(MainWindow& main)
    {
        return child<QStatusBar>(&main, QStringLiteral("状态条1"))->findChild<QLabel*>(QStringLiteral("班次"))->text();
    }
    // When a login window appears, this picks the operator in the combo and types the password
    // into the password box.
    static void logInWhenAsked(BoxWatcher& watcher, const QString& name, const QString& password)
    {
        watcher.onWindow(QStringLiteral("LoginWindow"), [name, password](QWidget* w) {
            auto* combo = child<QComboBox>(w, QStringLiteral("组合框1"));
            combo->setCurrentIndex(combo->findText(name));
            // setCurrentIndex does not emit activated, so the signal a user's pick would send is
            // emitted by hand for the login window to react to.
            Q_EMIT combo->activated(combo->currentIndex());
            typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), password, true);
        });
    }
    static void click(QWidget* w, const QString& button)
    {
        QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
    }

private Q_SLOTS:
    // Windows are registered before any test opens one by name, and both operators exist before
    // loginAs. The goods row G1 at 2.5 is what sellWalkIn sells. Any shift begun before the clock
    // advances is stamped 08:00:00.
    void init()
    {
        m_shop = std::make_unique<Shop>(QDateTime(QDate(2014, 10, 9), QTime(8, 0)));
        registerOperatorWindows(shop().registry());
        registerShiftWindows(shop().registry());
        shop().addOperator(kClerk, QStringLiteral("1"), {});
        shop().addOperator(kNext, QStringLiteral("2"), {});
        shop().loginAs(kClerk);
        shop().append(QStringLiteral("fwjg"),
                      {QStringLiteral("G1"), QStringLiteral("矿泉水"), QStringLiteral("2.5"), QStringLiteral("50")});
    }
    // Windows are closed before the shop they use is released.
    void cleanup()
    {
        closeAllWindows();
        m_shop.reset();
    }

    // A float that is no amount is refused naming the box, and nothing is written; then one is taken.
    void floatIsCheckedWhereTyped()
    {
        countFloats(true);
        BoxWatcher watcher;
        QStringList refusals;
        int recordsWhileRefused = -1;
        // Each bad value must raise exactly one more box before the next one is typed, which is
        // why the expected box count tracks refusals.size() + 1.
        watcher.onWindow(QStringLiteral("ShiftStartWindow"), [&](QWidget* w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("开班"));
            auto* box = child<QLineEdit>(w, QStringLiteral("备用金"));
            // An empty box, a non-number and a negative number all get the same refusal.
            for (const QString& bad : {QString(), QStringLiteral("abc"), QStringLiteral("-5")}) {
                typeText(box, bad, true);
                QTRY_COMPARE(watcher.boxes.size(), int(refusals.size()) + 1);
                refusals << watcher.lastText();
            }
            // Taken after all three refusals, so 0 here proves that no refused float wrote a shift
            // row.
            recordsWhileRefused = int(shifts().size());
            typeText(box, QStringLiteral("150.5"), true);
        });
        openWindow(shop().ctx(), QStringLiteral("ShiftLoginCheck"), true);
        QCOMPARE(refusals, QStringList(3, QStringLiteral("备用金必须是不小于0的数字")));
        QCOMPARE(watcher.boxes.at(0).icon, QMessageBox::Critical);
        QCOMPARE(recordsWhileRefused, 0);
        QCOMPARE(shifts().size(), 1);
        // The new row has the clock's time as its start, an empty end because it is open, and the
        // float as typed.
        QCOMPARE(shifts()[0].mid(0, 5),
                 (QStringList{kClerk, counter(), "2014-10-09 08:00:00", QString(), "150.5"}));

        // The same operator logging in again goes on with the open shift: nothing is asked.
        watcher.clear();
        // With kClerk's shift still open, the check asks nothing and openWindow returns null.
        QVERIFY(!openWindow(shop().ctx(), QStringLiteral("ShiftLoginCheck"), true));
        QVERIFY(watcher.boxes.isEmpty());
        QCOMPARE(shifts().size(), 1);
    }

    // The counted cash is checked; the cash-up shows the kinds, records the shortage and prints the
    // cash-up into the shop's receipt folder.
    void cashUpRecordsAndPrints()
    {
        // Setting Always and a PDF folder makes the cash-up print a PDF receipt into the shop's
        // own folder, where the test counts and reads it.
        const QString folder = QDir(shop().dir()).filePath(QStringLiteral("小票"));
        ReceiptOptions options;
        options.shopName = QStringLiteral("书香书屋");
        options.when = ReceiptWhen::Always;
        options.pdfFolder = folder;
        QVERIFY(writeReceiptOptions(shop().ctx().settings(), options));

        // The shift begins at 08:00, the sale is at 08:10, and the cash-up comes at 09:00 (600 +
        // 3000 seconds), the end time checked in the row.
        begin(kClerk, 100);
        shop().clock().advanceSeconds(600);
        sellWalkIn(4);
        shop().clock().advanceSeconds(3000);

        BoxWatcher watcher;
        QStringList shown;
        QStringList refusals;
        watcher.onWindow(QStringLiteral("CashUpWindow"), [&](QWidget* w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("交班"));
            shown = cells(child<ListView>(w, QStringLiteral("超级列表框1")));
            // The overlap label is absent because no other counter has a shift in these hours.
            QVERIFY(!w->findChild<QLabel*>(QStringLiteral("标签3")));
            auto* box = child<QLineEdit>(w, QStringLiteral("实点现金"));
            // Each bad value is typed and then submitted with the button; each must add one
            // refusal box.
            for (const QString& bad : {QStringLiteral("abc"), QString()}) {
                typeText(box, bad);
                click(w, QStringLiteral("按钮1"));
                QTRY_COMPARE(watcher.boxes.size(), int(refusals.size()) + 1);
                refusals << watcher.lastText();
            }
            // While the count is refused, the shift's end column stays empty.
            QVERIFY(shifts()[0].value(3).isEmpty());
            typeText(box, QStringLiteral("108"), true);
        });
        openWindow(shop().ctx(), QStringLiteral("CashUpWindow"), true);
        // The list shows the float, then each cash kind, then the expected cash: 100 + 10 = 110.
        QCOMPARE(shown, (QStringList{"备用金|￥100", "散客销售|￥10", "会员充值|￥0", "会员办卡|￥0",
                                     "退还押金|￥0", "撤销|￥0", "应有现金|￥110"}));
        QCOMPARE(refusals, QStringList(2, QStringLiteral("实点现金必须是不小于0的数字")));
        // Box 2 follows the two refusals. Counting 108 against 110 expected gives a difference of
        // -2, reported as short by 2.
        QCOMPARE(watcher.boxes.value(2).text, QStringLiteral("交班完成。应有现金￥110，实点现金￥108，短款￥2"));
        const QStringList row = shifts().value(0);
        QCOMPARE(row.mid(3, 12), (QStringList{"2014-10-09 09:00:00", "100", "10", "0", "0", "0", "0", "110", "108",
                                               "-2", "短款", kClerk}));

        // The single cash-up wrote exactly one PDF.
        const QStringList pdfs = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
        QCOMPARE(pdfs.size(), 1);
        const QString text = pdfText(QDir(folder).filePath(pdfs[0]));
        // The parts are written without spaces because pdfText strips all whitespace; compat folds
        // them in the same way.
        for (const QString& part : {QStringLiteral("书香书屋"), QStringLiteral("交班单"), QStringLiteral("备用金￥100"),
                                    QStringLiteral("散客销售￥10"), QStringLiteral("应有现金￥110"),
                                    QStringLiteral("实点现金￥108"), QStringLiteral("短款￥2")})
            QVERIFY2(text.contains(compat(part)), qPrintable(part + QStringLiteral(" not in ") + text));
    }

    // Another counter of a server shop with a shift open in the same hours: the cash-up says that
    // its takings are among the expected cash. Table files are one counter: a shift there under
    // another counter's name is this counter's own from before its folder was renamed, and nothing
    // is said.
    void cashUpNamesOverlappingCounters_data()
    {
        // The same check runs on table files and on a server.
        QTest::addColumn<bool>("onServer");
        QTest::newRow("files") << false;
        QTest::newRow("server") << true;
    }
    void cashUpNamesOverlappingCounters()
    {
        QFETCH(bool, onServer);
        // Uses an EngineShop, whose reset chooses table files or a server, instead of the Shop
        // fixture. An error text from reset ends the row.
        EngineShop engineShop;
        const QString error = engineShop.reset(onServer);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QDateTime now(QDate(2014, 10, 9), QTime(9, 0));
        {
            // The context works on that shop's folder and connection, with the clock fixed at
            // 09:00.
            AppContext ctx(engineShop.dir(), std::make_shared<FixedClock>(now), engineShop.conninfo());
            ctx.currentOperator = operatorPrefix() + kClerk;
            // kNext opens a shift on counter-2 an hour earlier and leaves it open, so it overlaps
            // the shift this counter begins at 09:00.
            QVERIFY(beginShift(ctx.store(), QStringLiteral("counter-2"), 50, {kNext, now.addSecs(-3600)})
                        .refusal.isEmpty());
            const ShiftStart mine = beginShift(ctx.store(), counterName(ctx.dataDir()), 100, {kClerk, now});
            QVERIFY(mine.refusal.isEmpty());

            // The window is built straight from the shift. The label exists only on a server and
            // names the other counter's operator.
            CashUpWindow window(ctx, mine.shift);
            auto* label = window.findChild<QLabel*>(QStringLiteral("标签3"));
            if (onServer) {
                QVERIFY(label);
                QCOMPARE(label->text(),
                         QStringLiteral("同一时段其他收银台也在开班（小李），应有现金含有它们的收入，请一起点钞核对"));
            } else {
                QVERIFY(!label);
            }
            // Tables are closed while the context is still alive, and the context leaves its block
            // before engineShop.close runs.
            ctx.store().closeAllTables();
        }
        engineShop.close();
    }

    // The next operator logging in ends the open shift of the one before (counting it), then counts
    // the float of the new shift.
    void nextLoginEndsTheOpenShift()
    {
        // kClerk begins at 08:00 with a float of 100 and sells 2 bottles (5). The clock moves to
        // 10:00, so the cash-up expects 105 and a count of 106 is over by 1.
        countFloats(true);
        begin(kClerk, 100);
        sellWalkIn(2);
        shop().clock().advanceSeconds(7200);
        shop().loginAs(kNext);

        BoxWatcher watcher;
        watcher.onWindow(QStringLiteral("CashUpWindow"), [](QWidget* w) {
            typeText(child<QLineEdit>(w, QStringLiteral("实点现金")), QStringLiteral("106"), true);
        });
        watcher.onWindow(QStringLiteral("ShiftStartWindow"), [](QWidget* w) {
            typeText(child<QLineEdit>(w, QStringLiteral("备用金")), QStringLiteral("80"), true);
        });
        openWindow(shop().ctx(), QStringLiteral("ShiftLoginCheck"), true);
        // The first box offers to cash up the previous operator's shift; answering Yes leads to
        // the cash-up window.
        QCOMPARE(watcher.boxes.value(0).text, QStringLiteral("小王的班次还没有交班，现在点清钱箱为小王交班吗？"));
        QCOMPARE(watcher.boxes.value(0).answer, QStringLiteral("Yes"));
        QCOMPARE(watcher.boxes.value(1).text, QStringLiteral("交班完成。应有现金￥105，实点现金￥106，长款￥1"));
        const QList<QStringList> rows = shifts();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(0), kClerk);
        // Row 0 ends as over, with kNext named in column 14 as the one who ended it.
        QCOMPARE(rows[0].value(13), QStringLiteral("长款"));
        QCOMPARE(rows[0].value(14), kNext);
        // The new shift is kNext's, begun at the cash-up time of 10:00 with the float of 80 typed
        // in.
        QCOMPARE(rows[1].mid(0, 5), (QStringList{kNext, counter(), "2014-10-09 10:00:00", QString(), "80"}));
    }

    // The cash-up at a change of operator is offered, never forced: No puts it off, and so does
    // 取消 in the cash-up window. Either leaves the other's shift open and begins none.
    void nextLoginMayLeaveTheShiftOpen_data()
    {
        // false answers No to the offer. true answers Yes and then cancels the cash-up window with
        // its button 按钮2.
        QTest::addColumn<bool>("answerYes");
        QTest::newRow("No to the question") << false;
        QTest::newRow("取消 in the cash-up") << true;
    }
    void nextLoginMayLeaveTheShiftOpen()
    {
        QFETCH(bool, answerYes);
        countFloats(true);
        begin(kClerk, 100);
        shop().loginAs(kNext);
        BoxWatcher watcher;
        watcher.queueAnswers({answerYes ? QMessageBox::Yes : QMessageBox::No});
        bool cashUpShown = false;
        bool floatAsked = false;
        watcher.onWindow(QStringLiteral("CashUpWindow"), [&](QWidget* w) {
            cashUpShown = true;
            click(w, QStringLiteral("按钮2"));
        });
        watcher.onWindow(QStringLiteral("ShiftStartWindow"), [&](QWidget*) { floatAsked = true; });
        // Either way, openWindow returns null and no float window appears.
        QVERIFY(!openWindow(shop().ctx(), QStringLiteral("ShiftLoginCheck"), true));
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("小王的班次还没有交班，现在点清钱箱为小王交班吗？")});
        QCOMPARE(cashUpShown, answerYes);
        QVERIFY(!floatAsked);
        QCOMPARE(shifts().size(), 1);
        // kClerk's shift is still the only row, and its end is still empty.
        QVERIFY(shifts()[0].value(3).isEmpty());
    }

    // A shop that does not count floats (the setting as a new shop has it): a login goes straight to
    // the lists, with no float window and no box, even with another operator's shift left open.
    void loginWithoutFloatsGoesStraightToTheLists()
    {
        // A new shop has the float setting off.
        QCOMPARE(shiftCashUpOn(shop().ctx().settings()), false);
        begin(kNext, 50);
        // Clearing the current operator makes startUp ask for a login.
        shop().ctx().currentOperator.clear();
        BoxWatcher watcher;
        QStringList windows;
        // Any float or cash-up window is recorded and closed, so an unexpected window fails the
        // test without blocking it.
        for (const char* name : {"ShiftStartWindow", "CashUpWindow"})
            watcher.onWindow(QString::fromUtf8(name), [&windows](QWidget* w) {
                windows << w->objectName();
                w->close();
            });
        logInWhenAsked(watcher, kClerk, QStringLiteral("1"));
        MainWindow main(shop().ctx());
        main.setProgramEnd([](int) {});
        QSignalSpy loaded(&main, &MainWindow::listsLoaded);
        main.show();
        QVERIFY(main.startUp());
        QCOMPARE(shop().ctx().operatorName(), kClerk);
        // The lists load within 5 seconds although kNext's shift is still open.
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        QVERIFY(windows.isEmpty());
        QVERIFY(watcher.boxes.isEmpty());
        QCOMPARE(shiftPanel(main), QString());
        // kNext's open shift is the only row, left as it was.
        QCOMPARE(shifts().size(), 1);
    }

    // A shop that counts floats asks at the first login of a shift; Esc puts it off, the status bar
    // says "未开班", the lists load all the same. "交班" then offers to begin the shift.
    void floatAtLoginCanBePutOff()
    {
        countFloats(true);
        shop().ctx().currentOperator.clear();
        BoxWatcher watcher;
        int asked = 0;
        watcher.onWindow(QStringLiteral("ShiftStartWindow"), [&](QWidget* w) {
            // The first float window is put off with Escape from its focused widget. The second,
            // reached later through Ctrl+J, takes a float of 100.
            if (++asked == 1) {
                QVERIFY(w->focusWidget());
                pressKey(w->focusWidget(), Qt::Key_Escape);
            } else {
                typeText(child<QLineEdit>(w, QStringLiteral("备用金")), QStringLiteral("100"), true);
            }
        });
        logInWhenAsked(watcher, kClerk, QStringLiteral("1"));
        MainWindow main(shop().ctx());
        main.setProgramEnd([](int) {});
        QSignalSpy loaded(&main, &MainWindow::listsLoaded);
        main.show();
        QVERIFY(main.startUp());
        // startUp asked for a float once, and putting it off wrote no row.
        QCOMPARE(asked, 1);
        QVERIFY(shifts().isEmpty());
        QCOMPARE(shiftPanel(main), QStringLiteral("未开班"));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
        QVERIFY(watcher.boxes.isEmpty());

        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        // Ctrl+J offers to begin a shift. Accepting opens the float window a second time, and the
        // row starts at 08:00 because the clock has not moved.
        pressKey(&main, Qt::Key_J, Qt::ControlModifier);
        QTRY_COMPARE(shifts().size(), 1);
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("本机没有未交班的班次，现在开班吗？")});
        QCOMPARE(asked, 2);
        QCOMPARE(shifts()[0].mid(0, 5), (QStringList{kClerk, counter(), "2014-10-09 08:00:00", QString(), "100"}));
        QCOMPARE(shiftPanel(main), QString());
    }

    // Without floats, "交班" counts the drawer since the last cash-up on this counter, float 0, and
    // work goes on (no login follows). The first count of a counter starts it; any operator counts.
    void cashUpWithoutFloatsCountsSinceTheLastOne()
    {
        BoxWatcher watcher;
        QStringList shown;
        QString who;
        // The callback reads this variable by reference, so changing it before a later Ctrl+J
        // changes what that count types.
        QString counted = QStringLiteral("10");
        watcher.onWindow(QStringLiteral("CashUpWindow"), [&](QWidget* w) {
            shown = cells(child<ListView>(w, QStringLiteral("超级列表框1")));
            who = child<QLabel>(w, QStringLiteral("标签1"))->text();
            typeText(child<QLineEdit>(w, QStringLiteral("实点现金")), counted, true);
        });
        bool loginAsked = false;
        watcher.onWindow(QStringLiteral("LoginWindow"), [&](QWidget* w) {
            loginAsked = true;
            w->close();
        });
        MainWindow main(shop().ctx());
        main.setProgramEnd([](int) {});
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        // The counter's first count: from now on.
        pressKey(&main, Qt::Key_J, Qt::ControlModifier);
        QTRY_COMPARE(shifts().size(), 1);
        QCOMPARE(watcher.texts(),
                 QStringList{QStringLiteral("本机还没有交过班：从现在起计算钱箱里的现金，下次“交班”时点清")});
        QCOMPARE(shifts()[0].mid(0, 5), (QStringList{kClerk, counter(), "2014-10-09 08:00:00", QString(), "0"}));

        // Another operator counts it: 10 taken, 10 counted.
        shop().clock().advanceSeconds(3600);
        sellWalkIn(4);
        shop().loginAs(kNext);
        pressKey(&main, Qt::Key_J, Qt::ControlModifier);
        QTRY_COMPARE(shifts()[0].value(13), QStringLiteral("相符"));
        QCOMPARE(shifts()[0].value(14), kNext);
        QCOMPARE(shown.value(0), QStringLiteral("备用金|￥0"));
        QCOMPARE(shown.value(1), QStringLiteral("散客销售|￥10"));

        // The next count starts where that one ended; the sale before it is not counted again.
        shop().clock().advanceSeconds(1800);
        sellWalkIn(2);
        shop().clock().advanceSeconds(1800);
        counted = QStringLiteral("4");
        pressKey(&main, Qt::Key_J, Qt::ControlModifier);
        QTRY_COMPARE(shifts().size(), 2);
        QCOMPARE(who, QStringLiteral("操作员：小李    上次交班：2014-10-09 09:00:00"));
        QCOMPARE(shown, (QStringList{"备用金|￥0", "散客销售|￥5", "会员充值|￥0", "会员办卡|￥0", "退还押金|￥0",
                                     "撤销|￥0", "应有现金|￥5"}));
        QCOMPARE(shifts()[1].mid(0, 15),
                 (QStringList{kNext, counter(), "2014-10-09 09:00:00", "2014-10-09 10:00:00", "0", "5", "0", "0",
                              "0", "0", "5", "4", "-1", "短款", kNext}));
        QCOMPARE(watcher.boxes.last().text, QStringLiteral("交班完成。应有现金￥5，实点现金￥4，短款￥1"));
        // No login window follows a count without floats, and kNext stays the operator.
        QVERIFY(!loginAsked);
        QCOMPARE(shop().ctx().operatorName(), kNext);
        QCOMPARE(shiftPanel(main), QString());

        // A count read before another one was recorded is refused whole.
        const std::optional<Shift> stale = countSinceLastCashUp(shop().store(), counter(), kNext);
        QVERIFY(stale);
        QVERIFY(endCountSinceLastCashUp(shop().store(), *stale, 0, {kNext, shop().clock().now()}).refusal.isEmpty());
        const ShiftEnd again = endCountSinceLastCashUp(shop().store(), *stale, 0, {kNext, shop().clock().now()});
        QCOMPARE(again.refusal, QStringLiteral("刚才已经有人交班，请重新点钞交班"));
        QCOMPARE(shifts().size(), 3);
    }

    // The setting opens from "报警设置" under its right, and is kept in set.ini.
    void settingIsOpenedUnderTheAlarmRight_data()
    {
        QTest::addColumn<QStringList>("rights");
        QTest::addColumn<bool>("opens");
        QTest::newRow("with the right") << QStringList{QStringLiteral("报警设置")} << true;
        QTest::newRow("without it") << QStringList{QStringLiteral("收入明细")} << false;
    }
    void settingIsOpenedUnderTheAlarmRight()
    {
        QFETCH(QStringList, rights);
        QFETCH(bool, opens);
        // The main windows are registered so that AlarmSettingsWindow can be opened by name.
        registerMainWindows(shop().registry());
        shop().addOperator(QStringLiteral("店员"), QStringLiteral("pw"), rights);
        shop().loginAs(QStringLiteral("店员"));
        QWidget* alarms = openWindow(shop().ctx(), QStringLiteral("AlarmSettingsWindow"), false);
        QVERIFY(alarms);
        auto* button = child<QPushButton>(alarms, QStringLiteral("按钮4"));
        QCOMPARE(button->text(), QStringLiteral("交班设置"));
        // No direct child of the alarm window may overlap the new button; the failure message
        // names the overlapping widget.
        for (QWidget* other : alarms->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != button)
                QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
        }
        BoxWatcher watcher;
        bool wasOff = false;
        // The callback ticks the checkbox, which must start unticked, and saves with 按钮1.
        watcher.onWindow(QStringLiteral("ShiftSettingsWindow"), [&](QWidget* w) {
            QCOMPARE(w->windowTitle(), QStringLiteral("交班设置"));
            auto* box = child<QCheckBox>(w, QStringLiteral("选择框1"));
            wasOff = !box->isChecked();
            box->click();
            click(w, QStringLiteral("按钮1"));
        });
        click(alarms, QStringLiteral("按钮4"));
        if (opens) {
            QVERIFY(wasOff);
            QCOMPARE(watcher.texts(), QStringList{QStringLiteral("交班设置已成功保存")});
            // The setting is kept in group 交班 under key 开班点款 with the value 开启, and shiftCashUpOn
            // reads it back as on.
            QCOMPARE(shop().ctx().settings().read(QStringLiteral("交班"), QStringLiteral("开班点款")),
                     QStringLiteral("开启"));
            QVERIFY(shiftCashUpOn(shop().ctx().settings()));
        } else {
            // The refusal box may arrive after the click returns, so the check retries until it
            // does.
            QTRY_COMPARE(watcher.texts(), QStringList{QStringLiteral("对不起，你没有操作权限，请联系老板！")});
            QVERIFY(!findWindow(QStringLiteral("ShiftSettingsWindow")));
            QVERIFY(!shiftCashUpOn(shop().ctx().settings()));
        }
    }

    // Ctrl+J in the main window ends the operator's shift; the login that follows is the next
    // operator's, who counts in a float.
    void mainWindowKeyEndsShiftAndHandsOver()
    {
        // kClerk begins with a float of 100 and sells nothing, so counting 100 an hour later
        // matches.
        countFloats(true);
        begin(kClerk, 100);
        shop().clock().advanceSeconds(3600);
        BoxWatcher watcher;
        watcher.onWindow(QStringLiteral("CashUpWindow"), [](QWidget* w) {
            typeText(child<QLineEdit>(w, QStringLiteral("实点现金")), QStringLiteral("100"), true);
        });
        watcher.onWindow(QStringLiteral("LoginWindow"), [](QWidget* w) {
            // The next operator's name is typed into the login combo, then the password 2 is
            // entered.
            typeText(child<QComboBox>(w, QStringLiteral("组合框1")), kNext);
            typeText(child<QLineEdit>(w, QStringLiteral("编辑框1")), QStringLiteral("2"), true);
        });
        watcher.onWindow(QStringLiteral("ShiftStartWindow"), [](QWidget* w) {
            typeText(child<QLineEdit>(w, QStringLiteral("备用金")), QStringLiteral("100"), true);
        });
        MainWindow main(shop().ctx());
        main.setProgramEnd([](int) {});
        main.show();
        pressKey(&main, Qt::Key_J, Qt::ControlModifier);
        // The cash-up, the login and the new float all follow from one Ctrl+J, so the test waits
        // until the second row appears.
        QTRY_COMPARE(shifts().size(), 2);
        QCOMPARE(shifts()[0].value(13), QStringLiteral("相符"));
        QCOMPARE(shifts()[1].value(0), kNext);
        QCOMPARE(shop().ctx().operatorName(), kNext);
    }

    // The list is the boss's; the boss sees every shift, newest first, and ends an open one from it.
    void listIsTheBossesAndEndsShifts()
    {
        {
            BoxWatcher watcher;
            // The logged-in operator is not the boss, so the list is refused and no window stays
            // open.
            QVERIFY(!openWindow(shop().ctx(), QStringLiteral("ShiftListWindow"), false));
            QCOMPARE(watcher.texts(), QStringList{QStringLiteral("只有老板可以查看交班记录")});
            QVERIFY(!findWindow(QStringLiteral("ShiftListWindow")));
        }
        const Shift first = begin(kClerk, 100);
        shop().clock().advanceSeconds(3600);
        // kClerk's shift ends at 09:00 with 95 counted against 100, which is short by 5. kNext
        // then begins at 09:00.
        endShift(shop().store(), first.key, 95, {kClerk, shop().clock().now()});
        begin(kNext, 50);
        shop().clock().advanceSeconds(600);

        shop().loginAs(QStringLiteral("老板"));
        BoxWatcher watcher;
        QWidget* w = openWindow(shop().ctx(), QStringLiteral("ShiftListWindow"), false);
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("交班记录"));
        auto* list = child<ListView>(w, QStringLiteral("超级列表框1"));
        // Newest first: kNext's open row shows the open text and empty cells. Amounts carry the
        // currency sign, and the difference is shown as its kind plus the amount.
        QCOMPARE(cells(list), (QStringList{
                                  "小李|2014-10-09 09:00:00|未交班|￥50|||||||||",
                                  "小王|2014-10-09 08:00:00|2014-10-09 09:00:00|￥100|￥0|￥0|￥0|￥0|￥0|￥100|￥95|短款￥5|小王",
                              }));
        watcher.onWindow(QStringLiteral("CashUpWindow"), [](QWidget* cashUp) {
            typeText(child<QLineEdit>(cashUp, QStringLiteral("实点现金")), QStringLiteral("50"), true);
        });
        // Selecting row 0 and pressing 按钮3 cashes up kNext's shift. Counting 50 against a float of
        // 50 matches, and the boss is recorded as the one who ended it.
        list->setCurrentIndex(list->model()->index(0, 0));
        click(w, QStringLiteral("按钮3"));
        QTRY_VERIFY(cells(list).value(0).contains(QStringLiteral("相符|老板")));
        // Table row 1 is kNext's, because the table keeps insertion order while the list shows the
        // newest first.
        QCOMPARE(shifts()[1].value(14), QStringLiteral("老板"));
    }

    // The report of a day lists its shifts; a shop whose folder lacks the table is reported without
    // it, and the report does not make the table.
    void reportShowsShifts()
    {
        // A sale of 2 (5) on a float of 100 gives 105 expected; counting 103 is short by 2, as the
        // report row checks.
        const Shift s = begin(kClerk, 100);
        sellWalkIn(2);
        shop().clock().advanceSeconds(3600);
        endShift(shop().store(), s.key, 103, {kClerk, shop().clock().now()});
        const QString pdf = QDir(shop().dir()).filePath(QStringLiteral("report.pdf"));
        OutputOutcome out = writeDayReportCommand(shop().dir(), {}, QStringLiteral("2014-10-09"), {}, pdf);
        QVERIFY2(out.exitCode == 0, qPrintable(out.message));
        const QString text = pdfText(pdf);
        for (const QString& part : {QStringLiteral("会员卡收入"), QStringLiteral("交班"),
                                    QStringLiteral("操作员开班—交班备用金应有现金实点现金差额"),
                                    QStringLiteral("小王10-908:00—10-909:00￥100￥105￥103短款￥2")})
            QVERIFY2(text.contains(compat(part)), qPrintable(part + QStringLiteral(" not in ") + text));

        // Tables are closed before shift.bbr is deleted from the shop folder, the file the shift
        // table is kept in.
        shop().store().closeAllTables();
        QVERIFY(QFile::remove(QDir(shop().dir()).filePath(QStringLiteral("shift.bbr"))));
        out = writeDayReportCommand(shop().dir(), {}, QStringLiteral("2014-10-09"), {}, pdf);
        QVERIFY2(out.exitCode == 0, qPrintable(out.message));
        // Without the table, the report has no shift section, so none of its column headers
        // appear.
        QVERIFY(!pdfText(pdf).contains(compat(QStringLiteral("实点现金"))));
        QVERIFY(!QFile::exists(QDir(shop().dir()).filePath(QStringLiteral("shift.bbr"))));
    }
};

// QTEST_MAIN is used because these tests create widgets.
QTEST_MAIN(TestShiftsWindows)
#include "test_shifts_windows.moc"
