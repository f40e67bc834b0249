// Pictures of the income window on a generated demo shop: the journal page with its report button,
// the chart page, and the report's print preview. Not part of the test run; run it by hand to look
// at the layout (under Xvfb, or with QT_QPA_PLATFORM=offscreen):
//   tests/sales/income_shots [OUT_DIR]
// OUT_DIR defaults to /tmp/shots.
#include "generator/core/ShopGenerator.h"
#include "platform/WindowRegistry.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace tw;
using namespace tw::test;

namespace {

// Raises the window and waits 300 ms so it is painted before the grab. A null window, such as a
// preview that never opened, or a failed write is reported on stderr and the run goes on; success
// prints the path and size.
void save(QWidget* window, const QString& path)
{
    if (!window) {
        std::fprintf(stderr, "no window for %s\n", qPrintable(path));
        return;
    }
    window->raise();
    QTest::qWait(300);
    if (!window->grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s %dx%d\n", qPrintable(path), window->width(), window->height());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots");
    QDir().mkpath(out);
    // The generated shop lives in a temporary folder that is removed when dir goes out of scope at
    // the end of main.
    QTemporaryDir dir;
    const QDateTime now(QDate(2014, 10, 9), QTime(18, 0));
    const QString shop = dir.filePath(QStringLiteral("shop"));
    const QString error = generateShop(shop, QStringLiteral("boss"), ShopSize{}, now);
    // generateShop gives an empty string on success; any other text is printed and the run exits
    // with 1.
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    AppContext ctx(shop, std::make_shared<FixedClock>(now));
    ctx.currentOperator = QStringLiteral("登陆用户:老板");
    WindowRegistry registry(ctx);
    registerSalesWindows(registry);

    QWidget* window = openWindow(ctx, QStringLiteral("IncomeDetailsWindow"), false);
    window->show();
    // A window that is not exposed only draws a warning; the shots are still taken.
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "the window was not shown\n");
    save(window, out + QStringLiteral("/income-journal.png"));

    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("高级选择夹1"));
    pages->setCurrentIndex(1);
    save(window, out + QStringLiteral("/income-sales.png"));

    // Thirteen days before the fixed 2014-10-09 is 2014-09-26, set before the chart page is made
    // current.
    window->findChild<QDateEdit*>(QStringLiteral("日期框5"))->setDate(now.date().addDays(-13));
    pages->setCurrentIndex(2);
    save(window, out + QStringLiteral("/income-chart.png"));
    // Thirty days back is 2014-09-09; this and the next start are each followed by a click on 按钮8
    // before the shot.
    window->findChild<QDateEdit*>(QStringLiteral("日期框5"))->setDate(now.date().addDays(-30));
    window->findChild<QPushButton*>(QStringLiteral("按钮8"))->click();
    save(window, out + QStringLiteral("/income-chart-31days.png"));
    // Fifty-nine days back is 2014-08-11.
    window->findChild<QDateEdit*>(QStringLiteral("日期框5"))->setDate(now.date().addDays(-59));
    window->findChild<QPushButton*>(QStringLiteral("按钮8"))->click();
    save(window, out + QStringLiteral("/income-chart-months.png"));

    pages->setCurrentIndex(0);
    window->findChild<QDateEdit*>(QStringLiteral("日期框1"))->setDate(now.date().addDays(-6));
    window->findChild<QAbstractButton*>(QStringLiteral("按钮7"))->click();
    // The half-second wait gives the window opened by 按钮7 time to appear before it is looked up by
    // name; if it is still missing, save reports it.
    QTest::qWait(500);
    save(findWindow(QStringLiteral("DayReportPreviewWindow")),
         out + QStringLiteral("/day-report-preview.png"));
    closeAllWindows();
    return 0;
}
