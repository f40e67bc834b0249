/*
 * Shows the audit log as a filterable list: two date boxes set the range, "查询" reloads the list,
 * and "导出为Excel" exports whatever the list holds. query() is the only path that fills the list,
 * and the constructor calls it once so the window opens already showing the last 30 days. Each
 * load replaces the previous rows and sets the count label from the entries read.
 */
#include "operators/AuditLogWindow.h"

#include "operators/core/AuditLog.h"
#include "platform/ExportList.h"
#include "platform/ListView.h"
#include "platform/MessageBox.h"
#include "platform/Platform.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

AuditLogWindow::AuditLogWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("AuditLogWindow"), QStringLiteral("操作日志"), parent)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("开始日期:"), this));
    // The default range starts 30 days back and ends today (m_to), with both ends included by
    // auditEntries.
    m_from = makeDateBox(QStringLiteral("日期框1"), ctx.today().addDays(-30), this);
    row->addWidget(m_from);
    row->addWidget(new QLabel(QStringLiteral("结束日期:"), this));
    m_to = makeDateBox(QStringLiteral("日期框2"), ctx.today(), this);
    row->addWidget(m_to);
    auto* queryButton = new QPushButton(QStringLiteral("查询"), this);
    queryButton->setObjectName(QStringLiteral("按钮1"));
    row->addWidget(queryButton);
    auto* exportButton = new QPushButton(QStringLiteral("导出为Excel"), this);
    exportButton->setObjectName(QStringLiteral("按钮2"));
    row->addWidget(exportButton);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("标签1"));
    row->addWidget(m_count);
    row->addStretch(1);

    m_list = new ListView(QStringLiteral("超级列表框1"),
                          {QStringLiteral("时间"), QStringLiteral("操作员"), QStringLiteral("操作"),
                           QStringLiteral("对象"), QStringLiteral("原来的内容")},
                          this);
    // One width per column, in the order of the five headers above.
    m_list->setColumnWidths({150, 80, 170, 220, 420});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(m_list, 1);
    resize(1080, 560);

    connect(queryButton, &QPushButton::clicked, this, [this] { query(); });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        // Exporting an empty list is refused with a message instead of producing an empty file.
        if (m_list->listModel()->count() == 0) {
            MessageBox::error(this, QStringLiteral("列表无任何数据！"));
            return;
        }
        ExportListToExcel(this, m_list);
    });
    query();
}

void AuditLogWindow::query()
{
    // The list is emptied before the read, so the old rows are gone even when the read fails.
    m_list->listModel()->clear();
    safely(this, [&] {
        const QList<AuditEntry> entries = auditEntries(store(), m_from->date(), m_to->date());
        QList<ListRow> rows;
        rows.reserve(entries.size());
        for (const AuditEntry& e : entries) {
            QString before = e.before;
            // A bulk deletion stores one record per line in `before`; joining them this way keeps
            // each log entry on a single row.
            before.replace(QLatin1Char('\n'), QStringLiteral(" ／ "));
            rows.append(ListRow{{e.time, e.operatorName, e.what, e.subject, before}});
        }
        // The newest on top, as every list of the program shows them.
        m_list->listModel()->insertBatchAtTop(rows);
        // The count is the number of entries in the range, e.g. 12 matching entries give "共12条".
        m_count->setText(QStringLiteral("共%1条").arg(entries.size()));
    });
}

} // namespace tw
