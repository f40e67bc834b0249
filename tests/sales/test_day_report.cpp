// The end-of-day report and the income chart: their figures against what the income window shows
// for the same dates, the PDF that `tarnwick --report` writes, and the chart page's series.
#include "SalesFixture.h"

#include "generator/core/ShopGenerator.h"
#include "main/core/CommandLine.h"
#include "maintenance/core/ShopTransfer.h"
#include "platform/ListView.h"
#include "platform/core/Conversions.h"
#include "sales/core/DayReport.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QMap>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedBarSeries>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace tw;
using namespace tw::test;

namespace {

const QString incomeWindow = QStringLiteral("IncomeDetailsWindow");
const QDateTime shopNow(QDate(2014, 10, 9), QTime(18, 0));

using Run = tw::test::ProgramRun;

Run runProgram(const QStringList& args)
{
    return tw::test::runProgram(QStringLiteral(TARNWICK_BINARY), args);
}

// The text of a PDF as pdftotext reads it. Qt's PDF writer names some ideographs by their
// compatibility twins (⽇ for 日), so both sides are compared in compatibility form.
QString pdfText(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}
QString compat(const QString& text)
{
    return text.normalized(QString::NormalizationForm_KC);
}
QString withoutBlanks(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

QStringList journal(const QString& kind, const QString& amount, const QString& date)
{
    return {kind, QStringLiteral("张三"), QStringLiteral("男"), amount, QStringLiteral("13900000000"), date};
}
QStringList sale(const QString& quantity, const QString& received, const QString& date)
{
    return {QStringLiteral("C-1"),
            QStringLiteral("书签"),
            quantity,
            QStringLiteral("￥2"),
            received,
            QStringLiteral("非会员无折扣"),
            received,
            date,
            QString()};
}
// A rental as renting writes it, completed by a return when `returned` holds its time.
QStringList rental(const QString& rentalDay, const QString& returned = QString())
{
    return {QStringLiteral("三国演义"),
            QStringLiteral("978"),
            QStringLiteral("SGYY"),
            QStringLiteral("4"),
            QStringLiteral("30"),
            QStringLiteral("金卡"),
            QStringLiteral("张三"),
            rentalDay,
            QStringLiteral("￥0.5"),
            QStringLiteral("1"),
            QStringLiteral("9:0"),
            returned.isEmpty() ? QStringLiteral("待归还") : returned,
            QStringLiteral("0"),
            QStringLiteral("0"),
            returned.isEmpty() ? QStringLiteral("未还") : QStringLiteral("已还")};
}

// A generated shop whose history ends at shopNow, opened as the program opens it.
class GeneratedShop
{
public:
    GeneratedShop()
    {
        // Builds the shop's files under dir() with its history ending at shopNow. On failure the
        // message is kept and the constructor stops, so no context or registry exists;
        // initTestCase checks error() before any test calls ctx() or report().
        m_error = generateShop(dir(), QStringLiteral("boss"), ShopSize{}, shopNow);
        if (!m_error.isEmpty())
            return;
        // The fixed clock makes the program's idea of today 2014-10-09, so "today" captions and
        // the report's default dates agree with the generated history.
        m_clock = std::make_shared<FixedClock>(shopNow);
        m_ctx = std::make_unique<AppContext>(dir(), m_clock);
        m_ctx->currentOperator = QStringLiteral("登陆用户:老板");
        m_registry = std::make_unique<WindowRegistry>(*m_ctx);
        registerSalesWindows(*m_registry);
    }
    // Windows are closed while the registry and context they were opened with still exist. The
    // context is released before the temporary folder member is destroyed, and so before the
    // folder is deleted.
    ~GeneratedShop()
    {
        closeAllWindows();
        m_registry.reset();
        m_ctx.reset();
    }
    QString error() const { return m_error; }
    QString dir() const { return m_dir.path() + QStringLiteral("/shop"); }
    AppContext& ctx() { return *m_ctx; }
    // Every figure a test expects comes from here, computed over the same store and overdue
    // threshold the income window uses.
    DayReport report(const QDate& from, const QDate& to)
    {
        return makeDayReport(m_ctx->store(), {from, to}, m_ctx->settings().overdueDaysAlarm());
    }

private:
    // Declared first so it is destroyed last, after the context has let go of the shop's files.
    QTemporaryDir m_dir;
    QString m_error;
    std::shared_ptr<FixedClock> m_clock;
    std::unique_ptr<AppContext> m_ctx;
    std::unique_ptr<WindowRegistry> m_registry;
};

// These helpers go through child<>, so a renamed widget makes a test fail rather than be skipped.
ListModel* list(QWidget* window, const QString& name)
{
    return child<ListView>(window, name)->listModel();
}
QString label(QWidget* window, const QString& name)
{
    return child<QLabel>(window, name)->text();
}
void setDates(QWidget* window, const QString& fromBox, const QString& toBox, const QDate& from,
              const QDate& to)
{
    child<QDateEdit>(window, fromBox)->setDate(from);
    child<QDateEdit>(window, toBox)->setDate(to);
}
void click(QWidget* window, const QString& name)
{
    child<QPushButton>(window, name)->click();
}

// What a journal list shows, added up by kind from its oldest row (the bottom) up, as the records
// were added.
struct ListedJournal
{
    QHash<QString, double> sums;
    QHash<QString, int> counts;
};
// Adds the rows bottom-up, so the floating-point sums accumulate in the same order as the records
// were written. Column 0 holds the kind and column 3 the amount text, as in the rows that
// journal() builds. A kind missing from the list reads back as 0 from value().
ListedJournal listedJournal(ListModel* m)
{
    ListedJournal out;
    for (int r = m->count() - 1; r >= 0; --r) {
        const QString kind = m->cell(r, 0);
        out.sums[kind] += moneyToNumber(m->cell(r, 3));
        ++out.counts[kind];
    }
    return out;
}

// Returns the first series of the requested Qt Charts type in the named view, or null if no view
// or no such series exists. QStackedBarSeries and QBarSeries are sibling classes, so asking for
// one never returns the other.
template <typename Series> Series* seriesOf(QWidget* window, const QString& view)
{
    auto* v = child<QChartView>(window, view);
    if (!v)
        return nullptr;
    for (QAbstractSeries* s : v->chart()->series()) {
        if (auto* found = qobject_cast<Series*>(s))
            return found;
    }
    return nullptr;
}

} // namespace

class TestDayReport : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<GeneratedShop> m_generated;

    // The window is shown so its layout and tab pages behave as they would for a user; a null
    // result is checked by each caller.
    QWidget* openIncome(AppContext& ctx)
    {
        QWidget* window = openWindow(ctx, incomeWindow, false);
        if (window)
            window->show();
        return window;
    }

private Q_SLOTS:
    // One generated shop serves every test; tests that change files work on copies of its folder,
    // so its data stays as generated.
    void initTestCase()
    {
        m_generated = std::make_unique<GeneratedShop>();
        QVERIFY2(m_generated->error().isEmpty(), qPrintable(m_generated->error()));
    }
    void cleanupTestCase() { m_generated.reset(); }
    // Each test opens its own income window; closing them all after each test keeps findWindow and
    // BoxWatcher from seeing a previous test's windows.
    void cleanup() { closeAllWindows(); }

    // The report's income and sales are the income window's range queries for the same dates, and
    // its card totals the window's status bar.
    void matchesIncomeWindow_data()
    {
        // Offsets are in days from shopNow's date: for example "a week" runs from 2014-10-02 to
        // 2014-10-08. Both dates of "before the shop" fall in 2013. "start after end" gives
        // 2014-10-09 to 2014-10-04, and the report must agree with whatever the window shows for
        // it.
        QTest::addColumn<int>("fromDay");
        QTest::addColumn<int>("toDay");
        QTest::newRow("today") << 0 << 0;
        QTest::newRow("one past day") << -3 << -3;
        QTest::newRow("a week") << -7 << -1;
        QTest::newRow("the whole history") << -70 << 0;
        QTest::newRow("before the shop") << -400 << -300;
        QTest::newRow("start after end") << 0 << -5;
    }
    void matchesIncomeWindow()
    {
        QFETCH(int, fromDay);
        QFETCH(int, toDay);
        const QDate from = shopNow.date().addDays(fromDay);
        const QDate to = shopNow.date().addDays(toDay);
        const DayReport report = m_generated->report(from, to);
        const IncomeFigures& f = report.figures;

        QWidget* w = openIncome(m_generated->ctx());
        QVERIFY(w);
        // The first label of the status bar carries the card balance total and the deposits, built
        // from the same numberToText formatting the report's figures use.
        const QList<QLabel*> panels =
            child<QStatusBar>(w, QStringLiteral("状态条1"))->findChildren<QLabel*>();
        QVERIFY(!panels.isEmpty());
        QCOMPARE(panels.first()->text(), QStringLiteral("目前会员卡总金额:￥") +
                                             numberToText(report.cardBalances) + QStringLiteral("  押金:￥") +
                                             numberToText(report.deposits));

        // The journal page filters only after its query button is clicked; setting the date boxes
        // alone changes nothing.
        setDates(w, QStringLiteral("日期框1"), QStringLiteral("日期框2"), from, to);
        click(w, QStringLiteral("按钮1"));
        QCOMPARE(label(w, QStringLiteral("标签1")), journalRangeCaption(from, to, f.income.total));
        ListModel* journalRows = list(w, QStringLiteral("超级列表框1"));
        // The row count is compared before the sums, so a missing or extra record fails here
        // instead of showing up as a wrong total.
        QCOMPARE(journalRows->count(), f.entries);
        const ListedJournal listed = listedJournal(journalRows);
        const JournalTotals& t = f.income;
        // One row per kind that the report totals separately. Any other kind, such as the "其他"
        // rows in editedRecords, is counted in the entries and the total but not in any of these
        // sums.
        const struct
        {
            QString kind;
            double sum;
            int count;
        } kinds[] = {{kindCardIssue(), t.cardIssue, f.cardIssues},
                     {kindRenewal(), t.renewal, f.renewals},
                     {kindDailyRent(), t.dailyRent, f.dailyRents},
                     {kindTopUp(), t.topUp, f.topUps},
                     {kindDamage(), t.damage, f.damages}};
        for (const auto& k : kinds) {
            // Compared as formatted text, so the check fails only when the two sums print
            // differently.
            QCOMPARE(numberToText(listed.sums.value(k.kind)), numberToText(k.sum));
            QCOMPARE(listed.counts.value(k.kind), k.count);
        }

        // Page 1 is the sales page. It has its own pair of date boxes and its own query button.
        QTabWidget* pages = child<QTabWidget>(w, QStringLiteral("高级选择夹1"));
        pages->setCurrentIndex(1);
        setDates(w, QStringLiteral("日期框3"), QStringLiteral("日期框4"), from, to);
        click(w, QStringLiteral("按钮4"));
        QCOMPARE(label(w, QStringLiteral("标签8")), salesRangeCaption(from, to, f.salesReceived));
        ListModel* salesRows = list(w, QStringLiteral("超级列表框2"));
        QCOMPARE(salesRows->count(), f.sales);
        double quantity = 0;
        // Quantities are summed from column 2, the position of the quantity in sale(), again from
        // the oldest row up.
        for (int r = salesRows->count() - 1; r >= 0; --r)
            quantity += textToNumber(salesRows->cell(r, 2));
        QCOMPARE(numberToText(quantity), numberToText(f.itemsSold));

        // Only the "today" row reaches this branch. The generated history must have entries on
        // shopNow's date, or the caption check would prove nothing.
        if (from == shopNow.date() && to == from) {
            // Today's page shows the same sums by kind.
            pages->setCurrentIndex(0);
            QCOMPARE(label(w, QStringLiteral("标签1")), todayJournalCaption(t));
            QVERIFY(f.entries > 0);
        }
    }

    // Dates as other writers leave them, amounts that are no numbers, and rentals out, back, back
    // later and rented later: the report counts what the window counts, and the rentals as
    // expected at the end of the last day.
    void editedRecords_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("total");
        QTest::addColumn<int>("rentalsMade");
        QTest::addColumn<int>("returned");
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("overdue");
        const QDate day(2014, 10, 9);
        // Worked for "one day" (2014-10-09), with the journal rows appended below. Counted: card
        // issue 100, top-up "abc" (counted, worth 0), daily rent 12.5, "其他" 20, damage 0. That
        // gives 5 entries and a total of 132.5. "2014-10-" and "2014-10-9x" count on no day. "nine
        // days" adds the renewal of 2014-10-3: 6 entries, 152.5.
        QTest::newRow("one day") << day << day << 5 << "132.5" << 2 << 1 << 5 << 2;
        // Rentals for 2014-10-01..09: made on 10-1, 10-7, 10-9, 10-2 and 10-09 (5). Only the 15:30
        // return falls in the range (1). Still out at the end of 10-9: 10-1, 10-7, 10-2 (returned
        // 10-10), 10-09 and the unparsable day (5). Out longer than 5 days: 10-1 and 10-2 (2).
        QTest::newRow("nine days") << QDate(2014, 10, 1) << day << 6 << "152.5" << 5 << 1 << 5 << 2;
        // On 2014-10-10 there are no journal entries. One rental is made, and the 10-2 rental
        // comes back (1 returned). Out at day end: 10-1, 10-7, 10-10, 10-09 and the unknown day
        // (5). Only 10-1 is over five days (1).
        QTest::newRow("the next day") << day.addDays(1) << day.addDays(1) << 0 << "0" << 1 << 1 << 5 << 1;
    }
    void editedRecords()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, entries);
        QFETCH(QString, total);
        QFETCH(int, rentalsMade);
        QFETCH(int, returned);
        QFETCH(int, open);
        QFETCH(int, overdue);

        // A fresh shop per row, so the appended records are the only data and the expected counts
        // can be worked out by hand.
        Shop shop(shopNow);
        registerSalesWindows(shop.registry());
        // Sets the shop's overdue alarm to 5 so the window's context uses the same threshold as
        // the 5 passed to makeDayReport below.
        QVERIFY(shop.ctx().settings().write(Settings::overdueDaysAlarmKey(), Settings::overdueDaysAlarmKey(),
                                            QStringLiteral("5")));
        // Journal rows, each with the kind first, the amount fourth and the date last. Dates in
        // other formats, a date with a time, a leading blank, and amounts with a unit or no number
        // test the report's parsing. Incomplete or trailing-garbage dates must match no day.
        for (const QStringList& r :
             {journal(kindCardIssue(), QStringLiteral("100"), QStringLiteral("2014-10-09")),
              journal(kindTopUp(), QStringLiteral("abc"), QStringLiteral("2014年10月9日")),
              journal(kindDailyRent(), QStringLiteral("12.5元"), QStringLiteral("2014-10-9")),
              journal(QStringLiteral("其他"), QStringLiteral("20"), QStringLiteral("2014-10-9 9:05")),
              journal(kindDamage(), QStringLiteral("0"), QStringLiteral(" 2014-10-9")),
              journal(kindRenewal(), QStringLiteral("20"), QStringLiteral("2014-10-3")),
              journal(kindRenewal(), QStringLiteral("7"), QStringLiteral("2014-10-")),
              journal(kindRenewal(), QStringLiteral("9"), QStringLiteral("2014-10-9x"))})
            shop.append(QStringLiteral("kalirun"), r);
        // Two sales on 2014-10-9 written in different date forms, one with a currency sign in the
        // amount, and one sale a week earlier that only the nine-day range sees.
        for (const QStringList& r :
             {sale(QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("2014-10-09")),
              sale(QStringLiteral("1"), QStringLiteral("￥5"), QStringLiteral("2014-10-9")),
              sale(QStringLiteral("3"), QStringLiteral("6.5"), QStringLiteral("2014-10-2"))})
            shop.append(QStringLiteral("sell"), r);
        // Five days out on the last day of "one day" are allowed; six are too many.
        for (const QStringList& r : {rental(QStringLiteral("2014-10-1")), // out, overdue
                                     rental(QStringLiteral("2014-10-7")), // out
                                     rental(QStringLiteral("2014-10-9"), QStringLiteral("2014-10-9 15:30")),
                                     rental(QStringLiteral("2014-10-2"), QStringLiteral("2014-10-10 9:0")),
                                     rental(QStringLiteral("2014-10-10")), // rented later
                                     rental(QStringLiteral("2014-10-09")), // out
                                     rental(QStringLiteral("不是日期")),   // out, day unknown
                                     rental(QStringLiteral("2014-9-1"), QStringLiteral("2014-9-5 10:0"))})
            shop.append(QStringLiteral("borrow"), r);

        // Called directly with the threshold 5 rather than through GeneratedShop, since this shop
        // was not generated.
        const DayReport report = makeDayReport(shop.store(), {from, to}, 5);
        QCOMPARE(report.figures.entries, entries);
        QCOMPARE(numberToText(report.figures.income.total), total);
        QCOMPARE(report.rentalsMade, rentalsMade);
        QCOMPARE(report.booksReturned, returned);
        QCOMPARE(report.openRentals, open);
        QCOMPARE(report.overdueRentals, overdue);

        // The window must reach the same entry count and captions from the same edited records, so
        // the report and the window cannot parse dates or amounts differently without a failure.
        QWidget* w = openIncome(shop.ctx());
        QVERIFY(w);
        setDates(w, QStringLiteral("日期框1"), QStringLiteral("日期框2"), from, to);
        click(w, QStringLiteral("按钮1"));
        QCOMPARE(label(w, QStringLiteral("标签1")),
                 journalRangeCaption(from, to, report.figures.income.total));
        QCOMPARE(list(w, QStringLiteral("超级列表框1"))->count(), entries);
        child<QTabWidget>(w, QStringLiteral("高级选择夹1"))->setCurrentIndex(1);
        setDates(w, QStringLiteral("日期框3"), QStringLiteral("日期框4"), from, to);
        click(w, QStringLiteral("按钮4"));
        QCOMPARE(label(w, QStringLiteral("标签8")),
                 salesRangeCaption(from, to, report.figures.salesReceived));
        QCOMPARE(list(w, QStringLiteral("超级列表框2"))->count(), report.figures.sales);
    }

    // The PDF written by the command line holds the headings and the report's figures.
    void pdfFromCommandLine_data()
    {
        QTest::addColumn<int>("fromDay");
        // "one day" runs 2014-10-07 alone, with only the first date on the command line. "a range"
        // runs 2014-09-09 to 2014-10-09 with both dates given.
        QTest::addColumn<int>("toDay"); // 1: no last day given
        QTest::newRow("one day") << -2 << 1;
        QTest::newRow("a range") << -30 << 0;
    }
    void pdfFromCommandLine()
    {
        QFETCH(int, fromDay);
        QFETCH(int, toDay);
        const QDate from = shopNow.date().addDays(fromDay);
        // Any positive toDay means "one date only": the expected span collapses to from..from, and
        // no second date is passed below.
        const QDate to = toDay > 0 ? from : shopNow.date().addDays(toDay);
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("日结.pdf"));
        QStringList args{QStringLiteral("--report"), from.toString(Qt::ISODate)};
        if (toDay <= 0)
            args << to.toString(Qt::ISODate);
        args << QStringLiteral("--pdf") << pdf << QStringLiteral("--data") << m_generated->dir();
        const Run run = runProgram(args);
        // A non-zero exit fails with the program's error output as the message.
        QVERIFY2(run.code == 0, qPrintable(run.err));

        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first five bytes must be the PDF signature before the text is extracted, so a file
        // that is not a PDF fails here and not as missing text.
        QVERIFY(file.read(5) == "%PDF-");
        // Blanks are where pdftotext guesses them: the text is compared without any.
        const QString text = withoutBlanks(pdfText(pdf));
        const DayReport report = m_generated->report(from, to);
        // The figures are recomputed from the same generated shop. The check that entries exist
        // keeps the row comparison from passing on an empty report.
        QVERIFY(report.figures.entries > 0);
        // Fixed headings, the span as spanText formats it, the operator named for command-line
        // runs, and the label of the creation time, whose value is not compared.
        QStringList expected{QStringLiteral("日结报表"), QStringLiteral("日期：") + spanText(report.span),
                             QStringLiteral("操作员：命令行"), QStringLiteral("制表时间：")};
        // Each row whole, its figures in their places.
        for (const ReportSection& section : dayReportSections(report)) {
            // Column headings and row cells are joined with nothing between them, matching the
            // blank-free PDF text, so each row must appear whole and in column order.
            expected << section.title << section.columns.join(QString());
            for (const QStringList& row : section.rows)
                expected << row.join(QString());
        }
        for (const QString& e : expected)
            QVERIFY2(text.contains(withoutBlanks(compat(e))), qPrintable(QStringLiteral("missing: ") + e));
    }

    // A shop on a database server gives the same report as its folder did.
    void pdfFromServerShop()
    {
        // Skips the test when no test server is configured.
        TW_REQUIRE_TEST_SERVER();
        TestDatabase db;
        QVERIFY2(!db.conninfo().isEmpty(), qPrintable(db.error()));
        // Copies the generated shop's tables into the server database; an empty return means the
        // import succeeded.
        const QString imported = importShopFolder(m_generated->dir(), db.conninfo());
        QVERIFY2(imported.isEmpty(), qPrintable(imported));
        QTemporaryDir counter;
        const QString pdf = counter.filePath(QStringLiteral("r.pdf"));
        const QDate from = shopNow.date().addDays(-10);
        const QDate to = shopNow.date();
        const Run run =
            runProgram({QStringLiteral("--report"), from.toString(Qt::ISODate), to.toString(Qt::ISODate),
                        QStringLiteral("--pdf"), pdf, QStringLiteral("--server"), db.conninfo(),
                        QStringLiteral("--data"), counter.filePath(QStringLiteral("counter"))});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QString text = withoutBlanks(pdfText(pdf));
        // Only the rows are compared here; the headings were checked in pdfFromCommandLine.
        for (const ReportSection& section : dayReportSections(m_generated->report(from, to))) {
            for (const QStringList& row : section.rows)
                QVERIFY2(text.contains(withoutBlanks(compat(row.join(QString())))),
                         qPrintable(row.join(u' ')));
        }
    }

    // Wrong dates, no shop, an unwritable file: exit 1 with a message, no file written, the folder
    // left as it was.
    void commandLineRefusals_data()
    {
        QTest::addColumn<QStringList>("dates");
        QTest::addColumn<QString>("shop"); // "generated", "missing", "empty", "damaged"
        QTest::addColumn<bool>("fileInMissingFolder");
        QTest::addColumn<QString>("message");
        // A valid range, used by the rows whose failure comes from the shop or the target file
        // rather than from the dates.
        const QStringList good{QStringLiteral("2014-10-01"), QStringLiteral("2014-10-09")};
        // 2014-02-30 is a well-formed date that does not exist, so format checks alone would not
        // reject it.
        QTest::newRow("no such day") << QStringList{QStringLiteral("2014-02-30")} << "generated" << false
                                     << "日期不正确：2014-02-30";
        QTest::newRow("no date") << QStringList{QStringLiteral("昨天")} << "generated" << false
                                 << "日期不正确：昨天";
        QTest::newRow("bad last day")
            << QStringList{QStringLiteral("2014-10-01"), QStringLiteral("2014-13-01")} << "generated" << false
            << "日期不正确：2014-13-01";
        QTest::newRow("start after end")
            << QStringList{QStringLiteral("2014-10-09"), QStringLiteral("2014-10-01")} << "generated" << false
            << "晚于结束日期";
        QTest::newRow("missing folder") << good << "missing" << false << "无法读取店的数据";
        QTest::newRow("folder without a shop") << good << "empty" << false << "无法读取店的数据";
        QTest::newRow("damaged journal") << good << "damaged" << false << "无法读取店的数据";
        QTest::newRow("unwritable file") << good << "generated" << true << "无法写入文件";
    }
    void commandLineRefusals()
    {
        QFETCH(QStringList, dates);
        QFETCH(QString, shop);
        QFETCH(bool, fileInMissingFolder);
        QFETCH(QString, message);
        QTemporaryDir work;
        QString dir = m_generated->dir();
        if (shop == QStringLiteral("missing")) {
            // The missing folder is never created; the end of the test checks that the program did
            // not create it either.
            dir = work.filePath(QStringLiteral("nowhere"));
        } else if (shop == QStringLiteral("empty")) {
            dir = work.filePath(QStringLiteral("empty"));
            QVERIFY(QDir().mkpath(dir));
        } else if (shop == QStringLiteral("damaged")) {
            dir = work.filePath(QStringLiteral("damaged"));
            QVERIFY(QDir().mkpath(dir));
            // the whole shop, so that the one damaged table is what the report meets
            const QDir generated(m_generated->dir());
            for (const QString& file : generated.entryList({QStringLiteral("*.bbr")}, QDir::Files))
                QVERIFY(QFile::copy(generated.filePath(file), dir + QLatin1Char('/') + file));
            QFile journal(dir + QStringLiteral("/kalirun.bbr"));
            QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Replaces the journal table with bytes that are no table, keeping its name.
            journal.write("this is no table");
        }
        // The program's own record of the tables it closed cleanly may be written; nothing else.
        const auto listing = [&dir] {
            QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
            files.removeAll(QStringLiteral(".tarnwick-clean"));
            return files;
        };
        const QStringList before = listing();
        // Pointing the PDF into folders that do not exist makes the write fail even though the
        // dates and shop are good.
        const QString pdf = fileInMissingFolder ? work.filePath(QStringLiteral("no/such/folder/r.pdf"))
                                                : work.filePath(QStringLiteral("r.pdf"));
        const Run run =
            runProgram(QStringList{QStringLiteral("--report")} << dates << QStringLiteral("--pdf") << pdf
                                                               << QStringLiteral("--data") << dir);
        // Every refusal in this table exits with 1. Refusals of the target itself exit with 2,
        // which reportTargets covers.
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        // No PDF may be left behind, not even a partial one.
        QVERIFY(!QFile::exists(pdf));
        QCOMPARE(listing(), before);
        if (shop == QStringLiteral("missing"))
            QVERIFY(!QFile::exists(dir));
    }

    // A target that is a file of the shop, however named, or an existing file of another kind is
    // refused with exit 2 and left as it was; an existing PDF is replaced by the report, and a new
    // one is readable by its owner only.
    void reportTargets_data()
    {
        // Paths are relative to the temporary work folder; the shop copy lives in its "店"
        // subfolder.
        QTest::addColumn<QString>("target"); // beside the copy of the shop in "店"
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("a table") << "店/people.bbr" << 2 << "店的数据文件";
        QTest::newRow("set.ini") << "店/set.ini" << 2 << "店的数据文件";
        QTest::newRow("the lock") << "店/.tarnwick.lock" << 2 << "店的数据文件";
        QTest::newRow("an automatic copy") << "店/自动备份/2014-10-08/kalirun.bbr" << 2 << "店的数据文件";
        // link.pdf is a symbolic link to the shop's system.bbr, so only a check on where the path
        // resolves to can tell it is a shop file.
        QTest::newRow("a link to a table") << "link.pdf" << 2 << "店的数据文件";
        // Resolves to 店/system.bbr once ".." and "." are removed.
        QTest::newRow("a path with ..") << "out/../店/./system.bbr" << 2 << "店的数据文件";
        QTest::newRow("a file of another kind") << "notes.txt" << 2 << "不是 PDF 文件";
        QTest::newRow("a folder") << "out" << 2 << "是一个文件夹";
        // old.pdf begins with the PDF signature, so it may be overwritten; notes.txt does not and
        // is refused.
        QTest::newRow("an existing PDF") << "old.pdf" << 0 << "";
        QTest::newRow("a new file") << "out/日结.pdf" << 0 << "";
        // A new name inside the data folder is allowed; only existing files of the shop are
        // refused.
        QTest::newRow("a new file in the data folder") << "店/日结.pdf" << 0 << "";
    }
    void reportTargets()
    {
        QFETCH(QString, target);
        QFETCH(int, code);
        QFETCH(QString, says);
        QTemporaryDir work;
        const QString shop = work.filePath(QStringLiteral("店"));
        QVERIFY(QDir().mkpath(shop + QStringLiteral("/自动备份/2014-10-08")));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("out"))));
        const QDir generated(m_generated->dir());
        // The copy includes hidden files, so the shop copy has everything the generated folder
        // has.
        for (const QString& name : generated.entryList(QDir::Files | QDir::Hidden))
            QVERIFY(QFile::copy(generated.filePath(name), shop + QLatin1Char('/') + name));
        // A table under the automatic-copy folder, so the target checks must cover subfolders of
        // the shop too.
        QVERIFY(QFile::copy(generated.filePath(QStringLiteral("kalirun.bbr")),
                            shop + QStringLiteral("/自动备份/2014-10-08/kalirun.bbr")));
        QFile lock(shop + QStringLiteral("/.tarnwick.lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("4242\ntarnwick\nelsewhere\n");
        lock.close();
        QFile notes(work.filePath(QStringLiteral("notes.txt")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("the shop's notes\n");
        notes.close();
        QFile old(work.filePath(QStringLiteral("old.pdf")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("%PDF-1.4\n% yesterday's report\n");
        old.close();
        // Created after the shop copy so the link target exists.
        QVERIFY(QFile::link(shop + QStringLiteral("/system.bbr"), work.filePath(QStringLiteral("link.pdf"))));

        // Maps each regular file under the work folder, hidden ones included and subfolders
        // searched, to its bytes. Symbolic links are skipped, so link.pdf does not appear; the
        // system.bbr it points to is compared through its own path.
        auto snapshot = [&] {
            QMap<QString, QByteArray> files;
            QDirIterator it(work.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile f(path);
                if (f.open(QIODevice::ReadOnly))
                    files.insert(path, f.readAll());
            }
            return files;
        };
        const QMap<QString, QByteArray> before = snapshot();
        const QString pdf = work.filePath(target);
        const Run run = runProgram({QStringLiteral("--report"), QStringLiteral("2014-10-01"),
                                    QStringLiteral("2014-10-09"), QStringLiteral("--pdf"), pdf,
                                    QStringLiteral("--data"), shop});
        QVERIFY2(run.code == code, qPrintable(run.err));
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QMap<QString, QByteArray> after = snapshot();
        // A refused target must leave every file byte-for-byte as it was, the target included.
        if (code == 2) {
            QCOMPARE(after, before);
            return;
        }
        // The canonical path matches the snapshot's key for the written file even when the target
        // was given with ".." or ".".
        const QString written = QFileInfo(pdf).canonicalFilePath();
        QVERIFY(after.value(written).startsWith("%PDF-"));
        QVERIFY(withoutBlanks(pdfText(written)).contains(withoutBlanks(compat(QStringLiteral("日结报表")))));
        // ReadUser and WriteUser are masked out because they mirror the owner bits for the current
        // user. What remains must be owner read and write only: no group, other or execute bits.
        QCOMPARE(QFileInfo(written).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        // Nothing was left beside the report (the shop itself may note its clean close).
        QStringList names = before.keys();
        if (!names.contains(written))
            names << written;
        // Sorted like QMap's keys, so the comparison demands exactly the earlier files plus the
        // report.
        names.sort();
        QCOMPARE(after.keys(), names);
    }

    // A write that fails is told with its reason in Chinese and exit 1: a full device, a folder
    // the program may not write to (also when the tests run as root).
    void reportWriteFailures()
    {
        // --pdf comes last without its value, so each run below appends its own target.
        const QStringList report{QStringLiteral("--report"), QStringLiteral("2014-10-09"),
                                 QStringLiteral("--data"), m_generated->dir(), QStringLiteral("--pdf")};
        // Writes to /dev/full fail with "no space left on device", which the program must report
        // as a full disk.
        const Run full = runProgram(report + QStringList{QStringLiteral("/dev/full")});
        QCOMPARE(full.code, 1);
        QVERIFY2(full.err.contains(QStringLiteral("无法写入文件 /dev/full：磁盘已满")), qPrintable(full.err));

        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("只读"));
        QVERIFY(QDir().mkdir(folder));
        // The folder is read and enter only, so creating r.pdf inside it fails with a permission
        // error.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // Gives the folder write permission back at scope exit so QTemporaryDir can delete it,
        // even if a check fails first.
        const auto restore = qScopeGuard(
            [&] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        // Root writes anywhere: the program runs without the capability that lets it.
        QString program = QStringLiteral(TARNWICK_BINARY);
        QStringList args = report + QStringList{folder + QStringLiteral("/r.pdf")};
        // Under root the program is started through setpriv. setpriv drops the override
        // capabilities from the bounding set before the program runs, so the folder's permissions
        // apply as they would for a normal user.
        if (::geteuid() == 0) {
            args.prepend(program);
            args.prepend(QStringLiteral("--"));
            args.prepend(QStringLiteral("--bounding-set=-dac_override,-dac_read_search"));
            program = QStringLiteral("setpriv");
        }
        const Run readOnly = tw::test::runProgram(program, args);
        QCOMPARE(readOnly.code, 1);
        QVERIFY2(readOnly.err.contains(QStringLiteral("没有写入权限")), qPrintable(readOnly.err));
        // The failed write must leave no file, partial or temporary, in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void commandLineParsing_data()
    {
        QTest::addColumn<QStringList>("args");
        // Holds CommandLine::Action as an int so it can be a test column; from, to and pdf are
        // checked only for rows that do not expect Error.
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("pdf");
        using A = CommandLine::Action;
        QTest::newRow("one day") << QStringList{"--report", "2014-10-9", "--pdf", "r.pdf", "--data", "d"}
                                 << int(A::Report) << "2014-10-9"
                                 << ""
                                 << "r.pdf";
        // Options may come in any order, and "--pdf=value" is accepted as well as a separate
        // value.
        QTest::newRow("two days") << QStringList{"--data",    "d",         "--report",
                                                 "2014-10-1", "2014-10-9", "--pdf=r.pdf"}
                                  << int(A::Report) << "2014-10-1"
                                  << "2014-10-9"
                                  << "r.pdf";
        QTest::newRow("equals form") << QStringList{"--report=2014-10-1", "--pdf", "r.pdf"} << int(A::Report)
                                     << "2014-10-1"
                                     << ""
                                     << "r.pdf";
        // --server may take the place of --data for a report.
        QTest::newRow("a server shop")
            << QStringList{"--report", "2014-10-1", "--pdf", "r.pdf", "--server", "x"} << int(A::Report)
            << "2014-10-1"
            << ""
            << "r.pdf";
        // A report without --pdf and a --pdf without a report are both errors, as are reports
        // combined with --init or --export and more than two dates.
        QTest::newRow("no file") << QStringList{"--report", "2014-10-1"} << int(A::Error) << ""
                                 << ""
                                 << "";
        QTest::newRow("a file alone") << QStringList{"--pdf", "r.pdf"} << int(A::Error) << ""
                                      << ""
                                      << "";
        QTest::newRow("with init") << QStringList{"--report", "2014-10-1", "--pdf", "r.pdf", "--init"}
                                   << int(A::Error) << ""
                                   << ""
                                   << "";
        QTest::newRow("with export") << QStringList{"--report", "2014-10-1", "--pdf",
                                                    "r.pdf",    "--export",  "x"}
                                     << int(A::Error) << ""
                                     << ""
                                     << "";
        QTest::newRow("three days") << QStringList{"--report",  "2014-10-1", "2014-10-2",
                                                   "2014-10-3", "--pdf",     "r"}
                                    << int(A::Error) << ""
                                    << ""
                                    << "";
    }
    void commandLineParsing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, pdf);
        const CommandLine cl = parseCommandLine(args);
        QCOMPARE(int(cl.action), action);
        // Every error must come with a message; no other field is checked for errors.
        if (cl.action == CommandLine::Action::Error) {
            QVERIFY(!cl.error.isEmpty());
            return;
        }
        QCOMPARE(cl.reportFrom, from);
        QCOMPARE(cl.reportTo, to);
        QCOMPARE(cl.reportPdf, pdf);
    }

    // The chart page draws each day's income by kind and the sales from the report's own figures,
    // and the twelve months likewise; the other pages behave as before around it.
    void chartMatchesReport_data()
    {
        QTest::addColumn<int>("fromDay");
        QTest::addColumn<int>("toDay");
        QTest::addColumn<int>("bars");
        // "a week" is 2014-10-03..09, seven daily bars. "a month" is 2014-09-09..10-09, 31 bars.
        // 45 days (2014-08-26..10-09) are drawn as three monthly bars instead.
        QTest::newRow("a week, by day") << -6 << 0 << 7;
        QTest::newRow("a month, by day") << -30 << 0 << 31;
        QTest::newRow("45 days, by month") << -44 << 0 << 3; // 26 August to 9 October
    }
    void chartMatchesReport()
    {
        QFETCH(int, fromDay);
        QFETCH(int, toDay);
        QFETCH(int, bars);
        const QDate from = shopNow.date().addDays(fromDay);
        const QDate to = shopNow.date().addDays(toDay);
        QWidget* w = openIncome(m_generated->ctx());
        QVERIFY(w);
        // The chart page's date boxes are set before its tab is chosen, so the series read below
        // are for these dates.
        setDates(w, QStringLiteral("日期框5"), QStringLiteral("日期框6"), from, to);
        QTabWidget* pages = child<QTabWidget>(w, QStringLiteral("高级选择夹1"));
        QCOMPARE(pages->count(), 3);
        QCOMPARE(pages->tabText(2), QStringLiteral("收入图表"));
        pages->setCurrentIndex(2);

        auto* stack = seriesOf<QStackedBarSeries>(w, QStringLiteral("图表1"));
        auto* sales = seriesOf<QLineSeries>(w, QStringLiteral("图表1"));
        QVERIFY(stack && sales);
        const QList<QBarSet*> sets = stack->barSets();
        QCOMPARE(sets.size(), 5);
        const QStringList kinds{kindCardIssue(), kindRenewal(), kindDailyRent(), kindTopUp(), kindDamage()};
        // When the bar count equals the days in the range the chart is by day. Otherwise the
        // months are written out for the 45-day row: 26 to 31 August, all of September, and 1 to 9
        // October.
        const QList<DateSpan> spans = bars == to.toJulianDay() - from.toJulianDay() + 1
                                          ? daysOf({from, to})
                                          : QList<DateSpan>{{from, QDate(2014, 8, 31)},
                                                            {QDate(2014, 9, 1), QDate(2014, 9, 30)},
                                                            {QDate(2014, 10, 1), to}};
        QCOMPARE(spans.size(), bars);
        double drawnIncome = 0;
        for (int i = 0; i < bars; ++i) {
            const DayReport day = m_generated->report(spans.at(i).from, spans.at(i).to);
            const JournalTotals& t = day.figures.income;
            const double byKind[] = {t.cardIssue, t.renewal, t.dailyRent, t.topUp, t.damage};
            // The five stacked sets must be labelled in this fixed kind order, and bar i of set k
            // must equal that kind's income for span i.
            for (int k = 0; k < 5; ++k) {
                QCOMPARE(sets.at(k)->label(), kinds.at(k));
                QCOMPARE(sets.at(k)->at(i), byKind[k]);
                drawnIncome += byKind[k];
            }
            QCOMPARE(sales->at(i).y(), day.figures.salesReceived);
        }
        // At least one drawn value must be non-zero, so a chart of all zeros cannot pass against
        // empty spans.
        QVERIFY(drawnIncome > 0);
        const DayReport whole = m_generated->report(from, to);
        // The chart page's caption is the journal range caption followed by the sales total of the
        // whole range.
        QCOMPARE(label(w, QStringLiteral("标签9")),
                 journalRangeCaption(from, to, whole.figures.income.total) + QStringLiteral("  销售额为￥") +
                     numberToText(whole.figures.salesReceived));

        auto* months = seriesOf<QBarSeries>(w, QStringLiteral("图表2"));
        QVERIFY(months);
        QCOMPARE(months->barSets().size(), 2);
        // The twelve months end with the month containing `to`, so the last span starts
        // 2014-10-01; set 0 holds the income and set 1 the sales of each month.
        const QList<DateSpan> twelve = twelveMonthsTo(to);
        QCOMPARE(twelve.constLast().from, QDate(2014, 10, 1));
        for (int i = 0; i < 12; ++i) {
            const DayReport month = m_generated->report(twelve.at(i).from, twelve.at(i).to);
            QCOMPARE(months->barSets().at(0)->at(i), month.figures.income.total);
            QCOMPARE(months->barSets().at(1)->at(i), month.figures.salesReceived);
        }

        // Back to the other pages: each shows today's entries as it always did.
        pages->setCurrentIndex(0);
        const DayReport today = m_generated->report(shopNow.date(), shopNow.date());
        QCOMPARE(label(w, QStringLiteral("标签1")), todayJournalCaption(today.figures.income));
        // Passes through the chart page again before the sales page, so the sales page must still
        // show today's sales after the chart was drawn.
        pages->setCurrentIndex(2);
        pages->setCurrentIndex(1);
        QCOMPARE(label(w, QStringLiteral("标签8")), todaySalesCaption(today.figures.salesReceived));
    }

    // The button beside the tabs opens the print preview, one page, of the dates of the page shown;
    // an upside-down range is refused.
    void previewFromButton_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("fromBox");
        QTest::addColumn<QString>("toBox");
        // Each page has its own pair of date boxes; the preview must take the dates of the page
        // that is shown.
        QTest::newRow("journal page") << 0 << "日期框1"
                                      << "日期框2";
        QTest::newRow("sales page") << 1 << "日期框3"
                                    << "日期框4";
        QTest::newRow("chart page") << 2 << "日期框5"
                                    << "日期框6";
    }
    void previewFromButton()
    {
        QFETCH(int, page);
        QFETCH(QString, fromBox);
        QFETCH(QString, toBox);
        // Collects every message box shown while it exists, so the test can count them.
        BoxWatcher watcher;
        QWidget* w = openIncome(m_generated->ctx());
        QVERIFY(w);
        auto* button = child<QAbstractButton>(w, QStringLiteral("按钮7"));
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("日结报表"));
        child<QTabWidget>(w, QStringLiteral("高级选择夹1"))->setCurrentIndex(page);

        const QDate day = shopNow.date();
        // A range that ends the day before it starts must raise one critical box and open no
        // preview.
        setDates(w, fromBox, toBox, day, day.addDays(-1));
        button->click();
        QCOMPARE(watcher.texts(), QStringList{QStringLiteral("开始日期不能晚于结束日期！")});
        QCOMPARE(watcher.boxes.first().icon, QMessageBox::Critical);
        QVERIFY(!findWindow(QStringLiteral("DayReportPreviewWindow")));

        // The valid range shifts with the page index so each row's preview has different dates:
        // page 1, for example, gives 2014-10-02..2014-10-08.
        setDates(w, fromBox, toBox, day.addDays(-6 - page), day.addDays(-page));
        button->click();
        QTRY_VERIFY(findWindow(QStringLiteral("DayReportPreviewWindow")));
        auto* preview =
            qobject_cast<QPrintPreviewDialog*>(findWindow(QStringLiteral("DayReportPreviewWindow")));
        QVERIFY(preview);
        QCOMPARE(preview->windowTitle(), QStringLiteral("日结报表"));
        QCOMPARE(preview->printer()->docName(),
                 QStringLiteral("日结报表 ") + spanText({day.addDays(-6 - page), day.addDays(-page)}));
        auto* pagesShown = preview->findChild<QPrintPreviewWidget*>();
        QVERIFY(pagesShown);
        // The preview lays out its pages after it opens, so the count is polled until it becomes
        // 1.
        QTRY_COMPARE(pagesShown->pageCount(), 1);
        preview->close();
        QTRY_VERIFY(!findWindow(QStringLiteral("DayReportPreviewWindow")));
        // The valid click raised no further box: only the box from the reversed range was seen.
        QCOMPARE(watcher.boxes.size(), 1);
    }

    // The button sits beside the tabs: it covers none of them, and the window keeps its size.
    void buttonBesideTheTabs()
    {
        QWidget* w = openIncome(m_generated->ctx());
        QVERIFY(w);
        // Sizes and positions are read only once the window is exposed and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->size(), QSize(860, 560));
        auto* pages = child<QTabWidget>(w, QStringLiteral("高级选择夹1"));
        auto* button = child<QAbstractButton>(w, QStringLiteral("按钮7"));
        QVERIFY(button->isVisible());
        // The button is no narrower than its size hint, so its text is not cut.
        QVERIFY(button->width() >= button->sizeHint().width());
        const QRect buttonRect(button->mapTo(pages, QPoint(0, 0)), button->size());
        // Within the tab widget's width, in the row of the tabs (the style may set it a pixel higher).
        QVERIFY(buttonRect.left() >= 0 && buttonRect.right() <= pages->rect().right());
        QTabBar* tabs = pages->tabBar();
        // The button must overlap no tab's rectangle, each mapped into the tab widget's
        // coordinates.
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY(!buttonRect.intersects(
                QRect(tabs->mapTo(pages, tabs->tabRect(i).topLeft()), tabs->tabRect(i).size())));
        // Nor may it cover the first page's area below the tabs.
        QVERIFY(!buttonRect.intersects(
            QRect(pages->widget(0)->mapTo(pages, QPoint(0, 0)), pages->widget(0)->size())));
    }
};

QTEST_MAIN(TestDayReport)
#include "test_day_report.moc"
