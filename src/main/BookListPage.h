#pragma once

#include "main/ListPageSupport.h"
#include "platform/ListModel.h"

class QLabel;
class QLineEdit;

namespace tw {

// " 图书仓库": every book in stock with its prices, shelf and daily rent, and the stock totals.
class BookListPage : public ListPage
{
    Q_OBJECT
public:
    BookListPage(const ListPageHost& host, QWidget* parent);

    ListView* listView() const override { return m_list; }
    // LoadBookList: every book, the totals; reports low stock to the warnings window.
    void reload() override;

private:
    RowFormatter bookFormatter();
    void search();
    void reserveSelected();
    void editSelected();
    void printLabels();

    ListPageHost m_host;
    AppContext& m_ctx;
    ListView* m_list;   // 超级列表框1
    QLabel* m_totals;   // 标签5
    QLineEdit* m_find;  // 图书查找
};

} // namespace tw
