#pragma once

#include "config/AppContext.h"
#include "platform/ListView.h"

#include <QList>
#include <QRect>
#include <QWidget>
#include <utility>

class QLabel;
class QProgressBar;

namespace tw {

// What the main window hands to its three list pages: the context, itself (the owner of the
// warnings window), and the progress bar and loading label shown while a list loads.
struct ListPageHost
{
    AppContext* ctx = nullptr;
    QWidget* mainWindow = nullptr;
    QProgressBar* progress = nullptr; // 进度条1
    QLabel* loading = nullptr;        // 透明标签1
};

// One page of the main window's tab control with its list view.
class ListPage : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual ListView* listView() const = 0;
    // The full reload that the timer runs one second after each login.
    virtual void reload() = 0;
    // The same load when another counter changed the list's table: quietly, without the warnings
    // and boxes of a load the operator asked for.
    void refresh();

protected:
    bool refreshing() const { return m_refreshing; }

    // Puts a control of the search row above the list at its design place. A control whose text
    // needs more room than the design gives it (a larger font) grows, the controls after it move
    // right, and the list moves down below the row.
    void addToSearchRow(QWidget* control, const QRect& design);
    void placeSearchRow();
    // The list fills the page below the search row.
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeList();

    QList<std::pair<QWidget*, QRect>> m_searchRow;
    int m_listTop = 56;
    bool m_refreshing = false;
};

// " 会员列表", "查询中心", " 图书仓库".
ListPage* createMemberListPage(const ListPageHost& host, QWidget* parent);
ListPage* createRentalListPage(const ListPageHost& host, QWidget* parent);
ListPage* createBookListPage(const ListPageHost& host, QWidget* parent);

} // namespace tw
