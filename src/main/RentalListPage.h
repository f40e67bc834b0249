#pragma once

#include "main/ListPageSupport.h"

#include <QPointer>

class QComboBox;
class QLineEdit;

namespace tw {

class AdvancedQueryWindow;

// "查询中心": the rental records of `borrow`: all of them, by key, today's, or of a date range.
class RentalListPage : public ListPage
{
    Q_OBJECT
public:
    // More rentals than this and the full reload offers the clean-up instead of loading.
    static constexpr int loadLimit = 500;

    RentalListPage(const ListPageHost& host, QWidget* parent);

    ListView* listView() const override { return m_list; }
    // LoadRentalList: every rental up to the limit; reports overdue rentals to the warnings window.
    void reload() override;
    // The rentals rented within from..to, both days included.
    void listRange(const QDate& from, const QDate& to);
    // Clears the list (the clean-up leaves it empty until the next listing).
    void clearList();
    // Opens the advanced query window, or brings the open one to the front.
    AdvancedQueryWindow* openAdvancedQuery();

private:
    void search();
    void listToday();

    ListPageHost m_host;
    AppContext& m_ctx;
    ListView* m_list;     // 超级列表框3
    QComboBox* m_mode;    // 组合框1
    QLineEdit* m_find;    // 查询中心
    QPointer<AdvancedQueryWindow> m_advanced;
};

} // namespace tw
