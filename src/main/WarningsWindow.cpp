/*
 * Implements the warnings window: a three-column list (name, explanation, remark) with an Excel
 * export button, sized so its columns fit beside a vertical scroll bar. instance returns a direct
 * child of the main window that is not closing, or creates and shows one. report uses instance to
 * put a batch of warning rows at the top, appends the call day to overdue rows of members with a
 * call mark, and brings the window forward. A double-click looks the name up and opens the member
 * card or book stock-in window when the operator holds the matching right.
 */
#include "main/WarningsWindow.h"

#include "main/ListPageSupport.h"
#include "main/core/ListRules.h"
#include "operators/CheckRight.h"
#include "platform/Boxes.h"
#include "platform/ExportList.h"
#include "platform/WindowRegistry.h"
#include "desk/core/OverdueCalls.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QStyle>

namespace tw {

WarningsWindow::WarningsWindow(AppContext& ctx, QWidget* mainWindow)
    : Window(ctx, QStringLiteral("WarningsWindow"), QStringLiteral("警告提醒"), mainWindow),
      m_list(new ListView(QStringLiteral("超级列表框1"),
                          {QStringLiteral("   名 称"), QStringLiteral("说 明"), QStringLiteral("备 注")}, this))
{
    m_list->setColumnWidths({120, 180, 180});
    m_list->listModel()->setIcons(listIcons());
    QStringList explanations;
    // Column 1 is fitted to both explanation forms it shows: 证件号: with sample ID numbers and 条形码:
    // with sample barcodes.
    for (const QString& id : idNumberSamples())
        explanations << QStringLiteral("证件号:") + id;
    for (const QString& barcode : barcodeSamples())
        explanations << QStringLiteral("条形码:") + barcode;
    m_list->fitColumnToTexts(1, explanations);
    connect(m_list, &ListView::rowDoubleClicked, this, [this] { openMemberOrBook(); });

    // The list is wide enough for its columns beside a vertical scroll bar; a font that needs more
    // room widens the window.
    int columns = 0;
    for (int c = 0; c < m_list->listModel()->columnCount(); ++c)
        columns += m_list->columnWidth(c);
    // The list is never narrower than 523. For example, widths 120+180+180 = 480 plus two frames
    // and the scroll bar extent become 523 whenever that sum is smaller.
    const int listWidth =
        qMax(523, columns + 2 * m_list->frameWidth() +
                      m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list));
    // resize must come before the button is placed, because the button's x is taken from width()
    // and is centred on the window that follows the list's width.
    resize(listWidth + 15, 416);
    m_list->setGeometry(4, 6, listWidth, 336);

    auto* exportButton = new QPushButton(QStringLiteral("导出为Excel"), this);
    exportButton->setObjectName(QStringLiteral("按钮1"));
    exportButton->setGeometry(width() / 2 - 46, 351, 96, 32);
    exportButton->setAutoDefault(false);
    connect(exportButton, &QPushButton::clicked, this, [this] { ExportListToExcel(this, m_list); });
}

WarningsWindow* WarningsWindow::instance(AppContext& ctx, QWidget* mainWindow)
{
    // Without a main window there is nothing to search, so each call makes and shows a new window.
    const QList<WarningsWindow*> existing =
        mainWindow ? mainWindow->findChildren<WarningsWindow*>(QString(), Qt::FindDirectChildrenOnly)
                   : QList<WarningsWindow*>();
    for (WarningsWindow* w : existing) {
        // A window whose closeEvent has run is passed over, so a report arriving then gets a new
        // window instead of one that is going away.
        if (!w->m_closing)
            return w;
    }
    auto* window = new WarningsWindow(ctx, mainWindow);
    window->show();
    return window;
}

void WarningsWindow::report(AppContext& ctx, QWidget* mainWindow, const QList<QStringList>& rowsInFoundOrder)
{
    if (rowsInFoundOrder.isEmpty())
        return;
    WarningsWindow* window = instance(ctx, mainWindow);
    // An overdue member the shop has called carries the day of the call in the remark.
    QHash<QString, QString> called;
    // If reading the call marks fails, called stays empty and the rows are still reported without
    // the call day.
    safely(window, [&] { called = callMarks(ctx.store()); });
    const QString overdueMark = QStringLiteral("证件号:");
    QList<ListRow> rows;
    rows.reserve(rowsInFoundOrder.size());
    // cells is taken by value so the remark can be extended without changing the caller's rows.
    for (QStringList cells : rowsInFoundOrder) {
        // Only three-cell overdue rows, marked by the 证件号: prefix, are matched by the member name
        // in column 0. Low-balance and low-stock rows pass unchanged.
        if (cells.size() == 3 && cells.at(1).startsWith(overdueMark) && called.contains(cells.at(0)))
            cells[2] += QStringLiteral("，") + calledText(called.value(cells.at(0)));
        rows.append(ListRow{cells, WarningIcon, false});
    }
    window->m_list->listModel()->insertBatchAtTop(rows);
    if (!window->isVisible())
        window->show();
    // The clerk who pressed 刷新数据 is to see them: in front of the main window, and active.
    window->raise();
    window->activateWindow();
}

void WarningsWindow::closeEvent(QCloseEvent* event)
{
    // Set before the base close runs, so instance skips this window while it is being closed.
    m_closing = true;
    Window::closeEvent(event);
}

void WarningsWindow::openMemberOrBook()
{
    // With no selected row nothing opens.
    const int row = m_list->selectedRow();
    if (row < 0)
        return;
    const QString name = m_list->listModel()->cell(row, 0);

    bool member = false;
    // The name in column 0 is looked up in field 2 of `people` and then of `book`. A name found in
    // both opens both windows, each only if its own right is granted, and a failed lookup stops at
    // once.
    if (!safely(this, [&] { member = useTable(ctx(), QStringLiteral("people")).findNext(2, name); }))
        return;
    if (member && CheckRight(this, ctx(), QStringLiteral("修改会员"))) {
        // CheckRight read `system`; the member's record is still positioned for the card window.
        ctx().memberCardMode = modeEdit();
        // useTable is called again before opening the card window because CheckRight switched to
        // `system`.
        if (!safely(this, [&] { useTable(ctx(), QStringLiteral("people"), false); }))
            return;
        ctx().openWindow(QStringLiteral("MemberCardWindow"), true, this);
    }

    bool book = false;
    if (!safely(this, [&] { book = useTable(ctx(), QStringLiteral("book")).findNext(2, name); }))
        return;
    if (book && CheckRight(this, ctx(), QStringLiteral("修改图书"))) {
        ctx().bookStockInMode = modeEdit();
        if (!safely(this, [&] { useTable(ctx(), QStringLiteral("book"), false); }))
            return;
        ctx().openWindow(QStringLiteral("BookStockInWindow"), true, this);
    }
}

} // namespace tw
