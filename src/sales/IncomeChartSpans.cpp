/*
 * Decides which date spans the income chart page draws and builds the page parts shared by the
 * builds with and without charts. Up to maxDaysDrawn days get one bar per day; longer ranges get
 * calendar months or years, with the end pieces clipped to the range. draw fetches the figures for
 * every bar, the twelve months and the whole range in one call, then hands each chart its own
 * slice.
 */
#include "sales/IncomeChartPage.h"
#include "sales/IncomeChartSpans.h"

#include "config/AppContext.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "platform/core/Conversions.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace tw {

Unit unitOf(const DateSpan& range)
{
    // Both ends count. 2024-01-01 to 2024-01-31 is 31 days and stays daily; 2024-01-01 to
    // 2024-02-01 is 32 and goes on to months.
    const qint64 days = range.from.daysTo(range.to) + 1;
    if (days <= IncomeChartPage::maxDaysDrawn)
        return Unit::Day;
    // This counts the calendar months touched, not the months elapsed. 2022-01-15 to 2024-12-10
    // gives 2*12+12-1+1 = 36, still months; ending in 2025-01 gives 37 and years.
    const int months = (range.to.year() - range.from.year()) * 12 + range.to.month() - range.from.month() + 1;
    return months <= 36 ? Unit::Month : Unit::Year;
}

namespace {

// The spans of the calendar months (or years) that the range touches, the first and the last cut to
// the range.
QList<DateSpan> cutInto(const DateSpan& range, Unit unit)
{
    QList<DateSpan> spans;
    QDate start =
        unit == Unit::Year ? QDate(range.from.year(), 1, 1) : QDate(range.from.year(), range.from.month(), 1);
    while (start <= range.to) {
        const QDate next = unit == Unit::Year ? start.addYears(1) : start.addMonths(1);
        // Only the end pieces are clipped. 2024-01-15 to 2024-03-10 by month gives 01-15..01-31,
        // 02-01..02-29 and 03-01..03-10.
        spans.append({std::max(start, range.from), std::min(next.addDays(-1), range.to)});
        start = next;
    }
    return spans;
}

} // namespace

QVBoxLayout* IncomeChartPage::makePageLayout()
{
    const QDate today = m_ctx.today();
    // The page opens on the current month so far.
    m_from = makeDateBox(QStringLiteral("日期框5"), QDate(today.year(), today.month(), 1), this);
    m_to = makeDateBox(QStringLiteral("日期框6"), today, this);
    auto* query = new QPushButton(QStringLiteral("查询"), this);
    query->setObjectName(QStringLiteral("按钮8"));
    query->setAutoDefault(false);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("标签9"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("开始日期:"), this));
    bar->addWidget(m_from);
    bar->addWidget(new QLabel(QStringLiteral("结束日期:"), this));
    bar->addWidget(m_to);
    bar->addWidget(query);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_note);
    connect(query, &QPushButton::clicked, this, [this] { draw(); });
    return layout;
}

QList<DateSpan> IncomeChartPage::barsOf(const DateSpan& range)
{
    // An invalid or reversed range has no bars. draw still runs and reports a reversed range in
    // the note.
    if (!range.from.isValid() || !range.to.isValid() || range.from > range.to)
        return {};
    const Unit unit = unitOf(range);
    return unit == Unit::Day ? daysOf(range) : cutInto(range, unit);
}

DateSpan IncomeChartPage::range() const
{
    return {m_from->date(), m_to->date()};
}

void IncomeChartPage::draw()
{
    const DateSpan range = this->range();
    const QList<DateSpan> bars = barsOf(range);
    const QList<DateSpan> months = twelveMonthsTo(range.to);
    // One pass over the journal and one over the sales for every bar, every month and the range.
    QList<IncomeFigures> figures;
    // The range goes last so constLast is its total, after the bars and then the months that the
    // two mid calls slice. On failure nothing is redrawn.
    if (!safely(this,
                [&] { figures = incomeOfSpans(m_ctx.store(), bars + months + QList<DateSpan>{range}); }))
        return;
    const IncomeFigures& total = figures.constLast();
    if (range.from > range.to)
        m_note->setText(QStringLiteral("开始日期晚于结束日期"));
    else
        m_note->setText(journalRangeCaption(range.from, range.to, total.income.total) +
                        QStringLiteral("  销售额为￥") + numberToText(total.salesReceived));
    drawRange(bars, figures.mid(0, bars.size()));
    drawMonths(months, figures.mid(bars.size(), months.size()));
}

} // namespace tw
