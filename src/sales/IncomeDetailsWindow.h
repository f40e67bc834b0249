#pragma once

#include "platform/Window.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QStatusBar;
class QTabWidget;

namespace tw {

class IncomeChartPage;
class ListView;

// "收入明细": the card income journal and the sales records, today's and of a date range, with
// their totals, exports and the deletion of a range.
class IncomeDetailsWindow : public Window
{
    Q_OBJECT
public:
    explicit IncomeDetailsWindow(AppContext& ctx, QWidget* parent = nullptr);

private:
    void showCardTotals();
    void showTodaysJournal();
    void showTodaysKind(int item);
    void queryJournalRange();
    void deleteJournalRange();
    void showTodaysSales();
    void querySalesRange();
    void deleteSalesRange();
    void exportList(ListView* list);
    // The end-of-day report of the shown page's dates, in a print preview.
    void showDayReport();

    QStatusBar* m_statusBar;
    QLabel* m_panel0;
    QLabel* m_panel1;
    QTabWidget* m_pages;
    QDateEdit* m_journalFrom;
    QDateEdit* m_journalTo;
    QComboBox* m_kind;
    QLabel* m_journalTotals;
    ListView* m_journal;
    QDateEdit* m_salesFrom;
    QDateEdit* m_salesTo;
    QLabel* m_salesTotals;
    ListView* m_sales;
    IncomeChartPage* m_chart;
};

} // namespace tw
