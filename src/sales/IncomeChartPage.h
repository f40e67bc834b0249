#pragma once

#include "sales/core/DayReport.h"

#include <QWidget>

class QDateEdit;
class QLabel;
class QVBoxLayout;

namespace tw {

class AppContext;

// The income window's chart page: the card income of a range of days stacked by kind, with the
// sales beside it, and the income and sales of the twelve months that end with the range. Drawn
// from the same figures as the report; a range longer than a month is drawn month by month.
class IncomeChartPage : public QWidget
{
    Q_OBJECT
public:
    IncomeChartPage(AppContext& ctx, QWidget* parent = nullptr);

    // Reads the figures of the chosen range afresh and draws both charts.
    void draw();
    // The range in the page's date boxes.
    DateSpan range() const;

    // Ranges of more days than this are drawn by month (more than three years: by year).
    static constexpr int maxDaysDrawn = 31;

    // The spans the range chart draws: each day, or for a longer range each month (its first and
    // last one cut to the range).
    static QList<DateSpan> barsOf(const DateSpan& range);

private:
    // The page's layout with the date boxes, 查询 and the note above the charts, the same with
    // charts or without; the charts go below.
    QVBoxLayout* makePageLayout();
    void drawRange(const QList<DateSpan>& bars, const QList<IncomeFigures>& figures);
    void drawMonths(const QList<DateSpan>& months, const QList<IncomeFigures>& figures);

    AppContext& m_ctx;
    QDateEdit* m_from;
    QDateEdit* m_to;
    QLabel* m_note;
    QWidget* m_rangeView; // a chart view, or where charts are not built a text of the figures
    QWidget* m_monthView;
};

} // namespace tw
