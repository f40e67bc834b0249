/*
 * Draws the page's two income charts: an upper one over the chosen range, one bar per day, month
 * or year, and a lower one with one pair of bars per month. drawRange stacks the five card-income
 * kinds in each bar and runs a line of sales received across them, while drawMonths sets card
 * income beside sales in each month. Each draw builds a new chart with new axes and swaps it into
 * its view, so drawing again replaces the chart. Both draw methods read figures.at(i) for each
 * bar, so figures must hold one entry per bar, in the same order.
 */
#include "sales/IncomeChartPage.h"
#include "sales/IncomeChartSpans.h"

#include "platform/Platform.h"
#include "platform/Window.h"
#include "platform/core/Conversions.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

namespace tw {

namespace {

// A day is its number, and "12-1" where the chart starts or a month begins: short enough to stand
// upright under 31 bars.
QString barLabel(const DateSpan& span, Unit unit, bool yearsDiffer, bool first)
{
    // Example for days: the chart's first bar and any bar on a month's first day read "month-day",
    // and every other bar shows only its day number.
    switch (unit) {
    case Unit::Day:
        if (first || span.from.day() == 1)
            return QStringLiteral("%1-%2").arg(span.from.month()).arg(span.from.day());
        return QString::number(span.from.day());
    case Unit::Month:
        return yearsDiffer ? QStringLiteral("%1-%2").arg(span.from.year()).arg(span.from.month())
                           : QStringLiteral("%1月").arg(span.from.month());
    case Unit::Year:
        return QStringLiteral("%1年").arg(span.from.year());
    }
    // Reached only for a Unit value outside the three cases, which gets an empty label.
    return {};
}


QChart* newChart(const QString& title)
{
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // The page is small: no rounded card with wide margins around each chart.
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(2, 2, 2, 2));
    return chart;
}

// A value axis from the lowest to the highest figure drawn, zero included.
void addAxes(QChart* chart, const QStringList& categories, double low, double high,
             const QList<QAbstractSeries*>& series)
{
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    // Past 16 categories the labels turn upright so that up to 31 day bars do not overlap.
    if (categories.size() > 16)
        x->setLabelsAngle(-90);
    auto* y = new QValueAxis;
    // The axis always includes zero, and the top falls back to 1 when nothing is positive, so an
    // empty chart still gets a usable range. Example: low -50 and high 0 give the range -50 to 1
    // before applyNiceNumbers rounds it.
    y->setRange(std::min(0.0, low), high > 0 ? high : 1.0);
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // A series can attach an axis only once both belong to the chart, so callers add their series
    // before calling here.
    for (QAbstractSeries* s : series) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
}

void replaceChart(QChartView* view, QChart* chart)
{
    // The view gives up the previous chart without deleting it, so it is deleted here after the
    // swap, or every redraw would leak one chart.
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

} // namespace

IncomeChartPage::IncomeChartPage(AppContext& ctx, QWidget* parent) : QWidget(parent), m_ctx(ctx)
{
    QVBoxLayout* layout = makePageLayout();
    // Both views start with empty, untitled charts until the first draw.
    auto* rangeView = new QChartView(newChart(QString()), this);
    rangeView->setRenderHint(QPainter::Antialiasing);
    m_rangeView = rangeView;
    m_rangeView->setObjectName(QStringLiteral("图表1"));
    auto* monthView = new QChartView(newChart(QString()), this);
    monthView->setRenderHint(QPainter::Antialiasing);
    m_monthView = monthView;
    m_monthView->setObjectName(QStringLiteral("图表2"));
    // The range chart gets three parts of the height and the month chart two.
    layout->addWidget(m_rangeView, 3);
    layout->addWidget(m_monthView, 2);
}

void IncomeChartPage::drawRange(const QList<DateSpan>& bars, const QList<IncomeFigures>& figures)
{
    Unit unit = Unit::Day;
    QString title = QStringLiteral("每日收入");
    // With no bars the chart keeps the day unit and the plain title and draws no bars on a 0 to 1
    // axis.
    if (!bars.isEmpty()) {
        const DateSpan range{bars.constFirst().from, bars.constLast().to};
        // The bar unit comes from the whole span, from the first bar's start to the last bar's
        // end.
        unit = unitOf(range);
        title = spanText(range) + (unit == Unit::Day     ? QStringLiteral(" 每日收入")
                                   : unit == Unit::Month ? QStringLiteral(" 每月收入")
                                                         : QStringLiteral(" 每年收入"));
    }
    QChart* chart = newChart(title);
    const QStringList kinds{kindCardIssue(), kindRenewal(), kindDailyRent(), kindTopUp(), kindDamage()};
    auto* stack = new QStackedBarSeries;
    QList<QBarSet*> sets;
    for (const QString& kind : kinds) {
        sets << new QBarSet(kind);
        stack->append(sets.constLast());
    }
    auto* sales = new QLineSeries;
    sales->setName(QStringLiteral("销售额"));
    sales->setPointsVisible(true);
    QStringList labels;
    // When the range crosses a year boundary, month labels carry the year.
    const bool yearsDiffer = !bars.isEmpty() && bars.constFirst().from.year() != bars.constLast().to.year();
    double low = 0;
    double high = 0;
    for (int i = 0; i < bars.size(); ++i) {
        const JournalTotals& t = figures.at(i).income;
        const double byKind[] = {t.cardIssue, t.renewal, t.dailyRent, t.topUp, t.damage};
        double up = 0;
        double down = 0;
        // Positive parts stack upward and negative ones downward, so up and down give the stack's
        // top and bottom. Example: 300, 0, 50, -20, 0 give up 350 and down -20.
        for (int k = 0; k < 5; ++k) {
            sets.at(k)->append(byKind[k]);
            (byKind[k] >= 0 ? up : down) += byKind[k];
        }
        const double sold = figures.at(i).salesReceived;
        sales->append(i, sold);
        // The sales point must fit on the axis too, not only the stacked bars.
        high = std::max({high, up, sold});
        low = std::min({low, down, sold});
        labels << barLabel(bars.at(i), unit, yearsDiffer, i == 0);
    }
    chart->addSeries(stack);
    chart->addSeries(sales);
    addAxes(chart, labels, low, high, {stack, sales});
    replaceChart(static_cast<QChartView*>(m_rangeView), chart);
}

void IncomeChartPage::drawMonths(const QList<DateSpan>& months, const QList<IncomeFigures>& figures)
{
    QString title = QStringLiteral("近十二个月");
    // With no months the generic title stays.
    if (!months.isEmpty())
        title = QStringLiteral("%1年%2月 至 %3年%4月 每月收入与销售")
                    .arg(months.constFirst().from.year())
                    .arg(months.constFirst().from.month())
                    .arg(months.constLast().from.year())
                    .arg(months.constLast().from.month());
    QChart* chart = newChart(title);
    auto* series = new QBarSeries;
    auto* income = new QBarSet(QStringLiteral("卡收入"));
    auto* sales = new QBarSet(QStringLiteral("销售额"));
    series->append(income);
    series->append(sales);
    QStringList labels;
    double low = 0;
    double high = 0;
    for (int i = 0; i < months.size(); ++i) {
        const IncomeFigures& f = figures.at(i);
        income->append(f.income.total);
        sales->append(f.salesReceived);
        high = std::max({high, f.income.total, f.salesReceived});
        low = std::min({low, f.income.total, f.salesReceived});
        labels << QStringLiteral("%1月").arg(months.at(i).from.month());
    }
    chart->addSeries(series);
    addAxes(chart, labels, low, high, {series});
    // Two entries: beside the bars, so that the lower, smaller chart keeps its height for them.
    chart->legend()->setAlignment(Qt::AlignRight);
    replaceChart(static_cast<QChartView*>(m_monthView), chart);
}

} // namespace tw
