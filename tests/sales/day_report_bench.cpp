// Times the end-of-day report and the chart page against the income window's own range query, on
// a shop of any size. Not part of the test run; run it by hand:
//   QT_QPA_PLATFORM=offscreen tests/sales/day_report_bench SHOP_DIR FROM TO [ROUNDS]
// Each figure is the median of ROUNDS (default 3) warm runs, in milliseconds.
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"
#include "sales/core/DayReport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tw;
using namespace tw::test;

namespace {

// Runs run rounds times and returns the middle time after sorting; with an even count the upper
// middle is taken, so rounds 4 gives the third fastest. rounds must be at least 1, or at() reads
// an empty list.
double medianMs(int rounds, const std::function<void()>& run)
{
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        // Nanoseconds over 1e6 keep fractions of a millisecond in the figure.
        times << double(t.nsecsElapsed()) / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Fewer than three arguments after the program name prints the usage and exits with 2.
    if (argc < 4) {
        std::fprintf(stderr, "usage: day_report_bench SHOP_DIR FROM TO [ROUNDS]\n");
        return 2;
    }
    const QString shop = QString::fromLocal8Bit(argv[1]);
    const QDate from = QDate::fromString(QString::fromLatin1(argv[2]), Qt::ISODate);
    const QDate to = QDate::fromString(QString::fromLatin1(argv[3]), Qt::ISODate);
    // A ROUNDS that atoi reads as zero, negative or not a number is raised to 1, which also keeps
    // medianMs from an empty list.
    const int rounds = argc > 4 ? std::max(1, atoi(argv[4])) : 3;
    // The clock is fixed at 18:00 on TO, so the shop's today is the last day of the range.
    AppContext ctx(shop, std::make_shared<FixedClock>(QDateTime(to, QTime(18, 0))));
    ctx.currentOperator = QStringLiteral("登陆用户:老板");
    WindowRegistry registry(ctx);
    registerSalesWindows(registry);

    QWidget* window = openWindow(ctx, QStringLiteral("IncomeDetailsWindow"), false);
    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
    // Odd-numbered date boxes get FROM and even-numbered ones TO, so all three query pages cover
    // the same range.
    window->findChild<QDateEdit*>(QStringLiteral("日期框1"))->setDate(from);
    window->findChild<QDateEdit*>(QStringLiteral("日期框2"))->setDate(to);
    window->findChild<QDateEdit*>(QStringLiteral("日期框3"))->setDate(from);
    window->findChild<QDateEdit*>(QStringLiteral("日期框4"))->setDate(to);
    window->findChild<QDateEdit*>(QStringLiteral("日期框5"))->setDate(from);
    window->findChild<QDateEdit*>(QStringLiteral("日期框6"))->setDate(to);
    auto* journalQuery = window->findChild<QPushButton*>(QStringLiteral("按钮1"));
    auto* salesQuery = window->findChild<QPushButton*>(QStringLiteral("按钮4"));
    auto* chartQuery = window->findChild<QPushButton*>(QStringLiteral("按钮8"));

    // One untimed round of everything first, so that every figure is read from a warm cache.
    DayReport report = makeDayReport(ctx.store(), {from, to}, ctx.settings().overdueDaysAlarm());
    // The journal query runs once untimed here, so the timed rounds below start warm.
    journalQuery->click();

    const double journal = medianMs(rounds, [&] { journalQuery->click(); });
    // Caption and row count are read after the timed clicks, so they show the result of the last
    // journal query.
    const QString journalCaption = window->findChild<QLabel*>(QStringLiteral("标签1"))->text();
    const int journalRows = window->findChild<ListView*>(QStringLiteral("超级列表框1"))->listModel()->count();
    pages->setCurrentIndex(1);
    const double sales = medianMs(rounds, [&] { salesQuery->click(); });
    // report is rebuilt each round, so the counts and total printed below come from the last timed
    // build.
    const double dayReport = medianMs(rounds, [&] {
        report = makeDayReport(ctx.store(), {from, to}, ctx.settings().overdueDaysAlarm());
    });
    // The range goes in as a single span; the result is discarded and only the time is kept.
    const double income = medianMs(rounds, [&] { incomeOfSpans(ctx.store(), {{from, to}}); });
    pages->setCurrentIndex(2);
    const double chart = medianMs(rounds, [&] { chartQuery->click(); });

    std::printf("range %s .. %s: %d journal entries, %d sales\n", qPrintable(from.toString(Qt::ISODate)),
                qPrintable(to.toString(Qt::ISODate)), report.figures.entries, report.figures.sales);
    std::printf("window caption: %s (%d rows); report total %.2f\n", qPrintable(journalCaption), journalRows,
                report.figures.income.total);
    std::printf("income window, journal range query (按钮1): %9.1f ms\n", journal);
    std::printf("income window, sales range query (按钮4):   %9.1f ms\n", sales);
    // Each ratio divides by the journal query's median, so 2.00x means twice that query's time.
    std::printf("day report (four tables):                 %9.1f ms  (%.2fx the journal query)\n", dayReport,
                dayReport / journal);
    std::printf("  of it income and sales only:            %9.1f ms\n", income);
    std::printf("chart page (按钮8, days + twelve months):   %9.1f ms  (%.2fx the journal query)\n", chart,
                chart / journal);
    // The windows are closed while the application object still exists.
    closeAllWindows();
    return 0;
}
