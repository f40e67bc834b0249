/*
 * Checks the income details window: the journal list of income kinds on the first tab and the
 * sales list on the second, each first showing the shop's today and then any date range chosen
 * with a pair of date boxes. Every test gets a fresh Shop from init(), appends records to the
 * kalirun, sell or people tables through journal(), sale() or the fixture's builders, and only
 * then opens the window. Controls are reached by object name through child<>(), and message boxes
 * are caught by BoxWatcher. Both list models stay under QAbstractItemModelTester until cleanup(),
 * and export paths land in m_opened through a stub desktop opener.
 */
#include "SalesFixture.h"

#include "platform/ListView.h"
#include "platform/Platform.h"
#include "platform/WindowRegistry.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {
// Registered name of the window under test, passed to openWindow().
const QString incomeWindow = QStringLiteral("IncomeDetailsWindow");
// Text of 标签1 for a day without any income, every kind at ￥0; reused after a deletion empties
// today's journal.
const QString emptyDay = QStringLiteral(
    "当天总收入为￥0  其中会员办卡￥0  会员续费￥0   日租金收入￥0   会员充值收入￥0   损坏赔偿金￥0");

// Builds a kalirun record in the order the window reads it: kind, name, sex, amount, phone and
// date. The phone is "139" followed by the name's length, so it differs only between names of
// different lengths; no test here compares it. The date at index 5 comes back in the journal
// list's column 5.
QStringList journal(const QString& kind, const QString& name, const QString& sex, const QString& amount,
                    const QString& date)
{
    return {kind, name, sex, amount, QStringLiteral("139") + QString::number(name.size()), date};
}
// Builds a sell record: code "C-" plus the name, name, quantity 1, unit price behind a ￥, amount,
// discount, received amount and date.
QStringList sale(const QString& name, const QString& amount, const QString& discount, const QString& received,
                 const QString& date, const QString& buyer = QString())
{
    QStringList r{QStringLiteral("C-") + name,
                  name,
                  QStringLiteral("1"),
                  QStringLiteral("￥") + amount,
                  amount,
                  discount,
                  received,
                  date};
    // A buyer is appended only when given, so a walk-in record has eight fields; the sales list
    // still shows a ninth, empty buyer cell for it.
    if (!buyer.isEmpty())
        r << buyer;
    return r;
}
} // namespace

// Test class run by QTEST_MAIN: each private slot is one test, wrapped by init() and cleanup().
class TestIncomeDetails : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Shop> m_shop;
    // Guarded pointer: it reads as null once the window is deleted, so a closed window shows up as
    // null instead of dangling.
    QPointer<QWidget> m_window;
    // One tester per list model, kept for the whole test so every change the window makes to
    // either model is checked while it happens.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;
    QStringList m_opened; // files handed to the spreadsheet program

    // Opens the window with the shop's context and attaches a tester to both list models; tests
    // append their records before calling it.
    void openIncome()
    {
        m_window = openWindow(m_shop->ctx(), incomeWindow, false);
        QVERIFY(m_window);
        for (ListModel* m : {journalList(), salesList()})
            m_testers.push_back(std::make_unique<QAbstractItemModelTester>(
                m, QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
    ListModel* journalList() { return child<ListView>(m_window, QStringLiteral("超级列表框1"))->listModel(); }
    ListModel* salesList() { return child<ListView>(m_window, QStringLiteral("超级列表框2"))->listModel(); }
    QString label(const QString& name) { return child<QLabel>(m_window, name)->text(); }
    // Reads the list's zero-based column c from every row, top row first.
    QStringList column(ListModel* m, int c)
    {
        QStringList out;
        for (int r = 0; r < m->count(); ++r)
            out << m->cell(r, c);
        return out;
    }
    void setRange(const QString& fromBox, const QString& toBox, const QDate& from, const QDate& to)
    {
        child<QDateEdit>(m_window, fromBox)->setDate(from);
        child<QDateEdit>(m_window, toBox)->setDate(to);
    }
    void click(const QString& name) { child<QPushButton>(m_window, name)->click(); }
    // QComboBox::setCurrentIndex() emits currentIndexChanged but not activated, which Qt emits
    // only for a user's choice; activated is emitted by hand so a handler on it runs as if the
    // clerk had picked the kind. Index 0 lists every kind, 1 to 4 the single kinds checked in
    // todaysJournal().
    void chooseKind(int item)
    {
        auto* combo = child<QComboBox>(m_window, QStringLiteral("组合框1"));
        combo->setCurrentIndex(item);
        Q_EMIT combo->activated(item);
    }
    // Index 1 is the sales tab; selecting it shows that page's today view, as the end of sales()
    // checks.
    void showSalesPage() { child<QTabWidget>(m_window, QStringLiteral("高级选择夹1"))->setCurrentIndex(1); }

private Q_SLOTS:
    // A new Shop per test keeps records from leaking between tests. The stub opener stores each
    // path and reports success, so an export never starts a real spreadsheet program.
    void init()
    {
        m_shop = std::make_unique<Shop>();
        registerSalesWindows(m_shop->registry());
        m_opened.clear();
        setDesktopOpener([this](const QString& path) {
            m_opened << path;
            return true;
        });
    }
    // Testers go first, while the models they watch still exist; then the windows close, and only
    // then is the shop they used destroyed.
    void cleanup()
    {
        m_testers.clear();
        closeAllWindows();
        m_shop.reset();
    }

    // Two members add up on the status bar, while a journal entry from the day before today leaves
    // today's list and totals empty.
    void emptyDayAndCardTotals()
    {
        m_shop->append(QStringLiteral("people"),
                       memberRecord(QStringLiteral("张三"), QStringLiteral("1"), QStringLiteral("100"),
                                    QStringLiteral("1"), QStringLiteral("男"), QString(),
                                    QStringLiteral("50")));
        m_shop->append(QStringLiteral("people"),
                       memberRecord(QStringLiteral("李四"), QStringLiteral("2"), QStringLiteral("20.5"),
                                    QStringLiteral("1"), QStringLiteral("女"), QString(),
                                    QStringLiteral("abc")));
        m_shop->append(QStringLiteral("kalirun"),
                       journal(QStringLiteral("会员充值收入"), QStringLiteral("张三"), QStringLiteral("男"),
                               QStringLiteral("100"), QStringLiteral("2014-10-8")));
        openIncome();
        QCOMPARE(m_window->windowTitle(), QStringLiteral("收入明细"));
        const QList<QLabel*> panels = child<QStatusBar>(m_window, QStringLiteral("状态条1"))
                                          ->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(panels.size(), 2);
        // Card totals 100 + 20.5 = 120.5; the deposits "50" and "abc" give 50, so text that is not
        // a number adds nothing.
        QCOMPARE(panels[0]->text(), QStringLiteral("目前会员卡总金额:￥120.5  押金:￥50"));
        QCOMPARE(panels[1]->text(), QStringLiteral("截止:2014年10月9日"));
        QCOMPARE(journalList()->count(), 0);
        QCOMPARE(label(QStringLiteral("标签1")), emptyDay);
    }

    void todaysJournal()
    {
        // Eight entries: six dated today as the window spells it, one the day before, and one for
        // today written with a zero-padded day, which the today view does not match.
        const QString today = QStringLiteral("2014-10-9");
        m_shop->append(QStringLiteral("kalirun"), journal("会员办卡", "张三", "男", "500", today));
        m_shop->append(QStringLiteral("kalirun"), journal("会员充值收入", "张三", "男", "100", "2014-10-8"));
        m_shop->append(QStringLiteral("kalirun"), journal("日租金收入", "李四", "女", "1.5", today));
        m_shop->append(QStringLiteral("kalirun"), journal("会员续费", "王五", "", "30", today));
        m_shop->append(QStringLiteral("kalirun"), journal("损坏赔偿金", "李四", "女", "x", today));
        m_shop->append(QStringLiteral("kalirun"), journal("会员充值收入", "李四", "女", "200", today));
        m_shop->append(QStringLiteral("kalirun"), journal("会员充值收入", "李四", "女", "50.5", today));
        m_shop->append(QStringLiteral("kalirun"), journal("损坏赔偿金", "张三", "男", "8", "2014-10-09"));
        openIncome();
        ListModel* list = journalList();
        // Only today's six entries, newest first, which is the reverse of the order they were
        // appended.
        QCOMPARE(column(list, 0), (QStringList{"会员充值收入", "会员充值收入", "损坏赔偿金", "会员续费",
                                               "日租金收入", "会员办卡"}));
        // Amounts are shown as stored behind a ￥, the non-numeric "x" included.
        QCOMPARE(column(list, 3), (QStringList{"￥50.5", "￥200", "￥x", "￥30", "￥1.5", "￥500"}));
        QCOMPARE(list->cell(5, 5), today);
        // one picture for each sex, none for a missing sex
        const QVariant male = list->data(list->index(5, 0), Qt::DecorationRole);
        // Row 5 is the male member's card entry and row 4 the female member's rent; row 3 has an
        // empty sex.
        const QVariant female = list->data(list->index(4, 0), Qt::DecorationRole);
        QVERIFY(male.canConvert<QIcon>() && !male.value<QIcon>().isNull());
        QVERIFY(female.canConvert<QIcon>() && !female.value<QIcon>().isNull());
        QVERIFY(male.value<QIcon>().cacheKey() != female.value<QIcon>().cacheKey());
        QVERIFY(!list->data(list->index(3, 0), Qt::DecorationRole).isValid());
        // Total 500 + 30 + 1.5 + (200 + 50.5) = 782; damages show ￥0 because "x" adds nothing and
        // the padded entry of 8 is not among today's.
        QCOMPARE(label(QStringLiteral("标签1")),
                 QStringLiteral("当天总收入为￥782  其中会员办卡￥500  会员续费￥30   日租金收入￥1.5   "
                                "会员充值收入￥250.5   损坏赔偿金￥0"));

        // the kinds of today's income: N counts entries, S sums them
        chooseKind(4);
        // Kind 4 keeps the two recharges: 2 people, 200 + 50.5 = 250.5.
        QCOMPARE(list->count(), 2);
        QCOMPARE(label(QStringLiteral("标签1")), QStringLiteral("今日充值人数2人  充值金额￥250.5"));
        chooseKind(1);
        QCOMPARE(column(list, 1), (QStringList{"李四"}));
        QCOMPARE(label(QStringLiteral("标签1")), QStringLiteral("当日日租金收入￥1.5"));
        chooseKind(2);
        QCOMPARE(label(QStringLiteral("标签1")), QStringLiteral("今日办卡1张  办卡金额￥500"));
        chooseKind(3);
        QCOMPARE(label(QStringLiteral("标签1")), QStringLiteral("今日续费人数1人  续费金额￥30"));
        chooseKind(0);
        // Kind 0 brings back all six of today's entries.
        QCOMPARE(list->count(), 6);

        // 2014-10-09 is in the range of that day but never one of today's entries
        setRange(QStringLiteral("日期框1"), QStringLiteral("日期框2"), QDate(2014, 10, 9),
                 QDate(2014, 10, 9));
        // 按钮1 runs the range query, which matches the padded spelling too: seven rows with it on
        // top as the last appended, and 782 + 8 = 790.
        click(QStringLiteral("按钮1"));
        QCOMPARE(list->count(), 7);
        QCOMPARE(list->cell(0, 5), QStringLiteral("2014-10-09"));
        QCOMPARE(label(QStringLiteral("标签1")),
                 QStringLiteral("2014年10月9日 至 2014年10月9日  总收入为￥790"));
        setRange(QStringLiteral("日期框1"), QStringLiteral("日期框2"), QDate(2014, 10, 8),
                 QDate(2014, 10, 8));
        click(QStringLiteral("按钮1"));
        // A range of the previous day alone finds its single recharge of 100.
        QCOMPARE(column(list, 3), (QStringList{"￥100"}));
        // start after end: nothing
        setRange(QStringLiteral("日期框1"), QStringLiteral("日期框2"), QDate(2014, 10, 9),
                 QDate(2014, 10, 8));
        // The label still quotes both dates in the order they were given, with a total of ￥0.
        click(QStringLiteral("按钮1"));
        QCOMPARE(list->count(), 0);
        QCOMPARE(label(QStringLiteral("标签1")),
                 QStringLiteral("2014年10月9日 至 2014年10月8日  总收入为￥0"));
    }

    // Four sales over three days; the sales tab first shows only today's two.
    void sales()
    {
        m_shop->append(QStringLiteral("sell"), sale("笔", "10", "非会员无折扣", "10", "2014-10-8"));
        m_shop->append(QStringLiteral("sell"), sale("红楼梦", "75", "0.8", "60", "2014-10-9", "张三"));
        m_shop->append(QStringLiteral("sell"), sale("本子", "5", "非会员无折扣", "5", "2014-10-9"));
        m_shop->append(QStringLiteral("sell"), sale("书签", "2", "非会员无折扣", "2", "2014-10-10"));
        openIncome();
        showSalesPage();
        ListModel* list = salesList();
        QCOMPARE(list->count(), 2);
        // Newest first; the price, amount and received columns gain a ￥, and a walk-in sale shows
        // an empty buyer cell.
        QCOMPARE(list->row(0).cells,
                 (QStringList{"C-本子", "本子", "1", "￥5", "￥5", "非会员无折扣", "￥5", "2014-10-9", ""}));
        QCOMPARE(list->row(1).cells, (QStringList{"C-红楼梦", "红楼梦", "1", "￥75", "￥75", "0.8", "￥60",
                                                  "2014-10-9", "张三"}));
        // the received amounts, not the amounts before the discount
        QCOMPARE(label(QStringLiteral("标签8")), QStringLiteral("当天销售额为￥65"));

        setRange(QStringLiteral("日期框3"), QStringLiteral("日期框4"), QDate(2014, 10, 8),
                 QDate(2014, 10, 9));
        // 按钮4 queries the sales range: three rows, newest first, received 10 + 5 + 60 = 75; in
        // this view the date and buyer cells stay empty.
        click(QStringLiteral("按钮4"));
        QCOMPARE(column(list, 1), (QStringList{"本子", "红楼梦", "笔"}));
        QCOMPARE(list->row(1).cells,
                 (QStringList{"C-红楼梦", "红楼梦", "1", "￥75", "￥75", "0.8", "￥60", "", ""}));
        QCOMPARE(label(QStringLiteral("标签8")),
                 QStringLiteral("2014年10月8日 至 2014年10月9日  销售额为￥75"));

        // selecting a page shows its today's view again
        child<QTabWidget>(m_window, QStringLiteral("高级选择夹1"))->setCurrentIndex(0);
        showSalesPage();
        // Back on the sales tab only today's two rows show, though the last view was a three-row
        // range.
        QCOMPARE(list->count(), 2);
    }

    void deleteRange_data()
    {
        // Each row runs the test on one tab: the journal, or the sales page with its own date
        // boxes and buttons.
        QTest::addColumn<bool>("salesPage");
        QTest::newRow("journal") << false;
        QTest::newRow("sales") << true;
    }
    void deleteRange()
    {
        QFETCH(bool, salesPage);
        // The same test drives either tab; only the table, the date field position and the control
        // names differ.
        const QString alias = salesPage ? QStringLiteral("sell") : QStringLiteral("kalirun");
        // One more than the date's index in the lists that sale() and journal() build.
        const int dateField = salesPage ? 8 : 6;
        // The second day appears twice, with and without a zero-padded day; both spellings must
        // fall inside the deleted range, so only the first record stays.
        const QStringList dates{"2014-10-6", "2014-10-7", "2014-10-07",
                                "2014-10-8", "2014-10-9", "2014-10-9"};
        for (int i = 0; i < dates.size(); ++i) {
            if (salesPage)
                m_shop->append(alias, sale(QString::number(i), "1", "1", "1", dates[i]));
            else
                m_shop->append(alias, journal("会员充值收入", QString::number(i), "男", "1", dates[i]));
        }
        openIncome();
        if (salesPage)
            showSalesPage();
        const QString fromBox = salesPage ? QStringLiteral("日期框3") : QStringLiteral("日期框1");
        const QString toBox = salesPage ? QStringLiteral("日期框4") : QStringLiteral("日期框2");
        const QString deleteButton = salesPage ? QStringLiteral("按钮6") : QStringLiteral("按钮3");
        setRange(fromBox, toBox, QDate(2014, 10, 7), QDate(2014, 10, 9));

        BoxWatcher watcher;
        // No to the first box: it is shown, but all six records stay.
        watcher.queueAnswers({QMessageBox::No});
        click(deleteButton);
        QCOMPARE(watcher.boxes.size(), 1);
        QCOMPARE(watcher.boxes[0].text, QStringLiteral("真的要删除2014年10月7日 至 2014年10月9日的数据吗？"));
        QCOMPARE(watcher.boxes[0].title, QStringLiteral("警告"));
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Question);
        QCOMPARE(m_shop->records(alias).size(), 6);

        // No answer is queued now; the test expects this box to be accepted and the range deleted.
        click(deleteButton);
        QCOMPARE(watcher.boxes.size(), 2);
        // Qualified so the fixture's column() on raw records is called; unqualified, this class's
        // column(ListModel*, int) would hide it.
        QCOMPARE(tw::test::column(m_shop->records(alias), dateField), (QStringList{"2014-10-6"}));
        // today's view is shown again, now empty
        QCOMPARE((salesPage ? salesList() : journalList())->count(), 0);
        if (salesPage)
            QCOMPARE(label(QStringLiteral("标签8")), QStringLiteral("当天销售额为￥0"));
        else
            QCOMPARE(label(QStringLiteral("标签1")), emptyDay);
    }

    void exports_data()
    {
        QTest::addColumn<bool>("salesPage");
        QTest::newRow("journal") << false;
        QTest::newRow("sales") << true;
    }
    void exports()
    {
        QFETCH(bool, salesPage);
        openIncome();
        if (salesPage)
            showSalesPage();
        const QString exportButton = salesPage ? QStringLiteral("按钮5") : QStringLiteral("按钮2");
        BoxWatcher watcher;
        // With an empty list the export is refused by a critical box and nothing is handed to the
        // opener.
        click(exportButton);
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("列表无任何数据！")});
        QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(m_opened.isEmpty());

        if (salesPage)
            m_shop->append(QStringLiteral("sell"), sale("笔", "10", "非会员无折扣", "10", "2014-10-9"));
        else
            m_shop->append(QStringLiteral("kalirun"), journal("会员办卡", "张三", "男", "500", "2014-10-9"));
        // The view is reloaded, by a tab switch for sales or kind 0 for the journal, so the record
        // appended after opening is listed before exporting.
        if (salesPage) {
            child<QTabWidget>(m_window, QStringLiteral("高级选择夹1"))->setCurrentIndex(0);
            showSalesPage();
        } else {
            chooseKind(0);
        }
        click(exportButton);
        // The watcher still holds only the first box: the export succeeds without a message and
        // hands one .xlsx path to the stub opener.
        QCOMPARE(watcher.boxes.size(), 1);
        QCOMPARE(m_opened.size(), 1);
        QVERIFY(m_opened[0].endsWith(QStringLiteral(".xlsx")));
    }
};

QTEST_MAIN(TestIncomeDetails)
#include "test_income_details.moc"
