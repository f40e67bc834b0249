/*
 * Shows the overdue rentals in a list that reload fills from overdueRentals, using the shop's
 * overdue alarm days and today's date. The called button marks the member of the current row
 * through markCalled and then reloads. The print button reads the rentals afresh and hands them to
 * writeOverduePdf once checkOutputTarget accepts the chosen file. The export button writes out
 * what the list shows. Columns 5 and 6 are number columns, the second with a ￥ prefix, the same
 * two columns writeOverdueWorkbook writes as numbers.
 */
#include "reservations/OverdueCallsWindow.h"

#include "platform/ExportList.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"
#include "reservations/OverdueOutput.h"
#include "desk/core/OverdueCalls.h"
#include "store/OutputFiles.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

OverdueCallsWindow::OverdueCallsWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("OverdueCallsWindow"), QStringLiteral("逾期催还"), parent),
      m_list(new ListView(QStringLiteral("超级列表框1"), overdueTitles(), this))
{
    // Eight widths, the same count as the column shares the PDF uses.
    m_list->setColumnWidths({80, 110, 160, 120, 90, 70, 80, 150});
    m_list->listModel()->setNumberColumn(5);
    m_list->listModel()->setNumberColumn(6, QStringLiteral("￥"));
    auto* called = new QPushButton(QStringLiteral("已电话通知"), this);
    called->setObjectName(QStringLiteral("按钮1"));
    auto* print = new QPushButton(QStringLiteral("打印"), this);
    print->setObjectName(QStringLiteral("按钮2"));
    auto* exportButton = new QPushButton(QStringLiteral("导出为Excel"), this);
    exportButton->setObjectName(QStringLiteral("按钮3"));
    auto* refresh = new QPushButton(QStringLiteral("刷新"), this);
    refresh->setObjectName(QStringLiteral("按钮4"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(called);
    buttons->addStretch(1);
    for (QPushButton* b : {refresh, print, exportButton})
        buttons->addWidget(b);
    // Without auto-default, a focused button does not become the one that Enter presses.
    for (QPushButton* b : {called, refresh, print, exportButton})
        b->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(920, 460);

    connect(called, &QPushButton::clicked, this, [this] { markSelectedCalled(); });
    connect(print, &QPushButton::clicked, this, [this] { printToPdf(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { ExportListToExcel(this, m_list); });
    connect(refresh, &QPushButton::clicked, this, [this] { reload(); });
    reload();
}

void OverdueCallsWindow::reload()
{
    // The row that was chosen stays chosen (by its place, as the member's mark does not move it).
    const int chosen = std::max(0, m_list->selectedRow());
    QList<OverdueRental> rows;
    // When safely returns false the list keeps its old rows.
    if (!safely(this, [&] { rows = overdueRentals(store(), ctx().settings().overdueDaysAlarm(), ctx().today()); }))
        return;
    QList<ListRow> listed;
    listed.reserve(rows.size());
    for (const OverdueRental& r : rows)
        listed.append(ListRow{overdueCells(r), -1, false});
    m_list->listModel()->setRows(listed);
    // The row the list shows as current is the one selected: "已电话通知" acts on what is seen.
    if (listed.isEmpty())
        return;
    // The old place is clamped to the new last row: with row 7 chosen before and 5 rows now, row 4
    // becomes current.
    m_list->selectionModel()->setCurrentIndex(m_list->listModel()->index(std::min(chosen, int(listed.size()) - 1), 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void OverdueCallsWindow::markSelectedCalled()
{
    const int row = m_list->selectedRow();
    if (row < 0) {
        MessageBox::error(this, QStringLiteral("请先选择已通知的会员"));
        return;
    }
    // The member is read from column 0 of the shown row, so the mark goes to the member the user
    // sees.
    const QString member = m_list->listModel()->cell(row, 0);
    if (!safely(this, [&] { markCalled(store(), member, ctx().now(), ctx().operatorName()); }))
        return;
    // Reloading keeps the same place selected, which now shows the next row if the marked one left
    // the list.
    reload();
}

void OverdueCallsWindow::printToPdf()
{
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("打印到 PDF"), QDir(exportFolder()).filePath(QStringLiteral("逾期催还.pdf")),
        QStringLiteral("PDF (*.pdf)"));
    // An empty name means the save dialog was cancelled.
    if (file.isEmpty())
        return;
    // The file is later written to target.path, the path checkOutputTarget returns, not to the
    // name typed in the dialog.
    const OutputTarget target = checkOutputTarget(ctx().dataDir(), file, OutputKind::Pdf);
    if (!target.refusal.isEmpty()) {
        MessageBox::error(this, target.refusal);
        return;
    }
    // Rows are read again rather than taken from the list, so the PDF shows the store as it is at
    // print time.
    QList<OverdueRental> rows;
    if (!safely(this, [&] { rows = overdueRentals(store(), ctx().settings().overdueDaysAlarm(), ctx().today()); }))
        return;
    if (const QString error = writeOverduePdf(target.path, rows, ctx().now()); !error.isEmpty()) {
        MessageBox::error(this, error);
        return;
    }
    MessageBox::information(this, QStringLiteral("逾期催还表已写入 ") + QDir::toNativeSeparators(target.path));
}

} // namespace tw
