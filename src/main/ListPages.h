#pragma once

#include "platform/ListView.h"
#include "platform/core/AppContext.h"

#include <QWidget>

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
};

// " 会员列表", "查询中心", " 图书仓库".
ListPage* createMemberListPage(const ListPageHost& host, QWidget* parent);
ListPage* createRentalListPage(const ListPageHost& host, QWidget* parent);
ListPage* createBookListPage(const ListPageHost& host, QWidget* parent);

} // namespace tw
