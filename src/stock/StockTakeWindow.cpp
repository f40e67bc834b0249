/*
 * Runs a stock take in a window: on opening it resumes the unfinished count or starts one, keeps
 * its key in m_count, and records each barcode scanned or read from a batch scanner's file against
 * that count. After every change the table is rebuilt from all the stored scans. Until the result
 * button is pressed, only the titles scanned are shown. After that, every title is shown, rows
 * with a difference can be ticked, and the adjust button and the zero-uncounted box can enable.
 * adjust writes the ticked counts (and can zero the uncounted titles) and closes the window; drop
 * discards the count and closes it.
 */
#include "stock/StockTakeWindow.h"

#include "platform/ExportList.h"
#include "platform/MessageBox.h"
#include "platform/PdfText.h"
#include "platform/ScanLine.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

namespace tw {

namespace {

// Each button's object name is its own label, as the other widgets here get fixed object names.
QPushButton* button(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(text);
    return b;
}

} // namespace

StockTakeWindow::StockTakeWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("StockTakeWindow"), QStringLiteral("盘点"), parent),
      m_scan(new QLineEdit(this)), m_scanLine(new ScanLine(this)), m_view(new QTableView(this)),
      m_model(new QStandardItemModel(this)), m_unknown(new QListWidget(this)),
      m_adjust(button(QStringLiteral("调整库存"), this)),
      m_zeroUncounted(new QCheckBox(QStringLiteral("整店都已盘点：未盘点的图书库存设为0"), this))
{
    m_zeroUncounted->setObjectName(QStringLiteral("未盘点设为0"));
    m_zeroUncounted->setToolTip(QStringLiteral("只在整个店的书都盘点过时勾选；不勾选时，未盘点的图书库存不变"));
    // Stays disabled until showResult, with every title listed, finds titles not counted at all.
    m_zeroUncounted->setEnabled(false);
    m_scan->setObjectName(QStringLiteral("盘点条形码"));
    m_scan->setPlaceholderText(QStringLiteral("扫描书上的条形码"));
    m_view->setObjectName(QStringLiteral("盘点列表"));
    m_view->setModel(m_model);
    m_view->verticalHeader()->setDefaultSectionSize(22);
    m_view->verticalHeader()->hide();
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_unknown->setObjectName(QStringLiteral("未知条形码"));
    m_unknown->setMaximumWidth(200);

    auto* loadButton = button(QStringLiteral("载入盘点机文件"), this);
    auto* resultButton = button(QStringLiteral("盘点结果"), this);
    auto* exportButton = button(QStringLiteral("导出为Excel"), this);
    auto* printButton = button(QStringLiteral("打印"), this);
    auto* dropButton = button(QStringLiteral("放弃盘点"), this);
    m_adjust->setEnabled(false);

    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(new QLabel(QStringLiteral("条形码:"), this));
    scanRow->addWidget(m_scan, 1);
    scanRow->addWidget(loadButton);
    auto* lists = new QHBoxLayout;
    lists->addWidget(m_view, 1);
    auto* unknownColumn = new QVBoxLayout;
    unknownColumn->addWidget(new QLabel(QStringLiteral("未知条形码:"), this));
    unknownColumn->addWidget(m_unknown);
    lists->addLayout(unknownColumn);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(resultButton);
    buttons->addWidget(m_adjust);
    buttons->addWidget(m_zeroUncounted);
    buttons->addWidget(exportButton);
    buttons->addWidget(printButton);
    buttons->addStretch(1);
    buttons->addWidget(dropButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(scanRow);
    layout->addWidget(m_scanLine);
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);
    resize(820, 520);

    connect(m_scan, &QLineEdit::returnPressed, this, &StockTakeWindow::scanned);
    connect(loadButton, &QPushButton::clicked, this, &StockTakeWindow::loadFile);
    // The result button switches the table from the titles scanned to every title; nothing here
    // sets m_allTitles back to false.
    connect(resultButton, &QPushButton::clicked, this, [this] {
        m_allTitles = true;
        showResult();
    });
    connect(m_adjust, &QPushButton::clicked, this, &StockTakeWindow::adjust);
    connect(exportButton, &QPushButton::clicked, this, &StockTakeWindow::exportList);
    connect(printButton, &QPushButton::clicked, this, &StockTakeWindow::printList);
    connect(dropButton, &QPushButton::clicked, this, &StockTakeWindow::drop);
    // Queued, so that starting or resuming, with its possible question box, runs from the event
    // loop after the constructor has returned rather than inside it.
    QMetaObject::invokeMethod(this, &StockTakeWindow::startOrResume, Qt::QueuedConnection);
}

AuditStamp StockTakeWindow::stamp()
{
    return {ctx().operatorName(), ctx().now()};
}

void StockTakeWindow::startOrResume()
{
    // A nonzero key from openStockTake is an unfinished count. Answering no drops it, and the zero
    // that follows starts a new one, so the window always works on one count. If this throws
    // inside safely, m_count can stay 0, and scanned then ignores every code.
    safely(this, [this] {
        m_count = openStockTake(store());
        if (m_count != 0 &&
            !MessageBox::question(this, QStringLiteral("上次的盘点还没有结束，继续这次盘点吗？\n选“否”放弃它，重新开始。"))) {
            dropStockTake(store(), m_count);
            m_count = 0;
        }
        if (m_count == 0)
            m_count = startStockTake(store(), stamp());
        showResult();
    });
    m_scan->setFocus();
}

void StockTakeWindow::scanned()
{
    // The field is cleared before anything is recorded, so the next scan starts empty even when
    // recording fails. Blank input, or no count to record into, does nothing.
    const QString code = m_scan->text().trimmed();
    m_scan->clear();
    if (code.isEmpty() || m_count == 0)
        return;
    safely(this, [&] {
        // A hand scan always counts one copy.
        const ScanOutcome out = recordScan(store(), m_count, code, 1, stamp());
        if (out.known)
            m_scanLine->done(QStringLiteral("《") + out.title + QStringLiteral("》 +1"));
        else
            m_scanLine->notFound(QStringLiteral("没有这个条形码：") + code);
        showResult();
    });
}

void StockTakeWindow::loadFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("载入盘点机文件"), {},
                                                      QStringLiteral("盘点机文件 (*.txt *.csv);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    const ScannerFile scans = readScannerFile(path);
    // Any problem refuses the whole file before a single scan of it is recorded.
    if (!scans.problems.isEmpty()) {
        MessageBox::error(this, QStringLiteral("盘点机文件有错，没有载入：\n") + scans.problems.join(QLatin1Char('\n')));
        return;
    }
    safely(this, [&] {
        // Each line of the file records its own number of copies.
        for (const CountedScan& scan : scans.scans)
            recordScan(store(), m_count, scan.barcode, scan.copies, stamp());
        showResult();
    });
}

void StockTakeWindow::showResult()
{
    safely(this, [this] {
        // The result is recomputed from every stored scan on each call. Clearing the model and
        // rebuilding it also resets any ticks made earlier.
        m_result = stockTakeResult(store(), storedScans(store(), m_count));
        m_model->clear();
        m_model->setHorizontalHeaderLabels({QStringLiteral("条形码"), QStringLiteral("书名"),
                                            QStringLiteral("账面库存"), QStringLiteral("盘点数"),
                                            QStringLiteral("借出"), QStringLiteral("差异")});
        for (const StockTakeRow& row : std::as_const(m_result.titles)) {
            // During the running count, titles with nothing counted are hidden, so the table lists
            // only what has been scanned.
            if (!m_allTitles && row.counted == 0)
                continue;
            QList<QStandardItem*> cells;
            for (const QString& text :
                 {row.barcode, row.title, QString::number(row.onRecord), QString::number(row.counted),
                  QString::number(row.out), differenceText(row.difference)})
                cells << new QStandardItem(text);
            // The book's key rides on the first cell; adjust reads it back from there.
            cells.first()->setData(row.bookKey, Qt::UserRole);
            // A title not counted at all goes to 0 only by the whole-shop box, never by a tick.
            if (m_allTitles && row.difference != 0 && row.counted > 0) {
                // Ticked by default. For example, a title counted at 3 whose difference is not 0
                // can be adjusted as soon as the result is shown.
                cells.first()->setCheckable(true);
                cells.first()->setCheckState(Qt::Checked);
            }
            m_model->appendRow(cells);
        }
        m_view->setColumnWidth(0, 130);
        m_view->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        for (int c = 2; c < m_model->columnCount(); ++c)
            m_view->setColumnWidth(c, 70);
        m_unknown->clear();
        for (const UnknownBarcode& u : std::as_const(m_result.unknown))
            m_unknown->addItem(u.barcode + QStringLiteral(" ×") + QString::number(u.copies));
        // Both controls need the full result: adjust needs a differing title, and the box needs an
        // uncounted one.
        m_adjust->setEnabled(m_allTitles && !m_result.differing().isEmpty());
        m_zeroUncounted->setEnabled(m_allTitles && !m_result.uncounted().isEmpty());
    });
}

void StockTakeWindow::adjust()
{
    // The books to adjust are the keys of the ticked first cells. Only rows with a difference and
    // a count above 0 have a checkbox.
    QSet<qint64> chosen;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QStandardItem* first = m_model->item(r, 0);
        if (first->isCheckable() && first->checkState() == Qt::Checked)
            chosen.insert(first->data(Qt::UserRole).toLongLong());
    }
    const qsizetype uncounted = m_result.uncounted().size();
    // The box counts only while it is enabled. A tick left on it after it became disabled does not
    // zero anything.
    const bool zero = m_zeroUncounted->isEnabled() && m_zeroUncounted->isChecked() && uncounted > 0;
    // With no ticks and no zeroing there is nothing to write, so only a warning is shown.
    if (chosen.isEmpty() && !zero) {
        MessageBox::warning(this, QStringLiteral("请勾选要调整库存的图书"));
        return;
    }
    // The question names both numbers. For example, 4 ticked titles and 12 uncounted ones with the
    // box ticked ask to set the 4 to their count and the 12 to 0.
    QString question;
    if (zero)
        question = QStringLiteral("把勾选的 %1 种图书的库存改为盘点数，并把未盘点的 %2 种图书的库存设为0，结束这次盘点吗？")
                       .arg(chosen.size())
                       .arg(uncounted);
    else if (uncounted > 0)
        question = QStringLiteral("把勾选的 %1 种图书的库存改为盘点数，并结束这次盘点吗？\n未盘点的 %2 种图书的库存不变。")
                       .arg(chosen.size())
                       .arg(uncounted);
    else
        question = QStringLiteral("把勾选的 %1 种图书的库存改为盘点数，并结束这次盘点吗？").arg(chosen.size());
    if (!MessageBox::question(this, question))
        return;
    safely(this, [&] {
        // The change works from the stored scans, not the table, together with the chosen keys,
        // the count's key and the uncounted mode.
        const QList<StockTakeRow> changed = applyStockTake(store(), storedScans(store(), m_count), chosen, stamp(),
                                                           m_count, zero ? Uncounted::SetToZero : Uncounted::Keep);
        // Ticked rows always have a count above 0, so the changed rows counted at 0 are the zeroed
        // ones. For example, 6 changed with 2 at 0 reports 4 adjusted and 2 set to 0.
        qsizetype zeroed = 0;
        for (const StockTakeRow& row : changed)
            zeroed += row.counted == 0 ? 1 : 0;
        QString done = QStringLiteral("已调整 %1 种图书的库存").arg(changed.size() - zeroed);
        if (zero)
            done += QStringLiteral("，未盘点的 %1 种图书库存设为0").arg(zeroed);
        MessageBox::information(this, done);
        // The window closes only when the change did not throw inside safely.
        close();
    });
}

void StockTakeWindow::exportList()
{
    // Exports the view as it stands, so before the result button it holds only the titles scanned.
    ExportListToExcel(this, m_view);
}

void StockTakeWindow::printList()
{
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("打印盘点结果"),
                                                      QStringLiteral("盘点结果.pdf"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // The printout is built from the model, so it shows the same rows as the table. Header and
    // cell text are escaped for the HTML.
    QString html = QStringLiteral("<h3>盘点结果</h3><table border=1 cellspacing=0 cellpadding=3><tr>");
    for (int c = 0; c < m_model->columnCount(); ++c)
        html += QStringLiteral("<th>") + m_model->horizontalHeaderItem(c)->text().toHtmlEscaped() + QStringLiteral("</th>");
    html += QStringLiteral("</tr>");
    for (int r = 0; r < m_model->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < m_model->columnCount(); ++c)
            html += QStringLiteral("<td>") + m_model->item(r, c)->text().toHtmlEscaped() + QStringLiteral("</td>");
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    // Unknown barcodes follow the table as lines of their own, with their copies.
    for (const UnknownBarcode& u : std::as_const(m_result.unknown))
        html += QStringLiteral("<p>未知条形码 ") + u.barcode.toHtmlEscaped() + QStringLiteral(" ×") +
                QString::number(u.copies) + QStringLiteral("</p>");
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    QTextDocument doc;
    doc.setHtml(html);
    // Sizing the document to the writer's page in device units lets the table lay out across the
    // A4 page inside the margins.
    doc.setPageSize(QSizeF(pdf.width(), pdf.height()));
    doc.print(&pdf);
    // The written file goes through fixPdfFileText first. A missing file afterwards is the only
    // failure checked here.
    fixPdfFileText(path);
    if (!QFile::exists(path))
        MessageBox::error(this, QStringLiteral("无法写入 ") + path);
}

void StockTakeWindow::drop()
{
    // Dropping leaves the stock as it is and only discards the count.
    if (!MessageBox::question(this, QStringLiteral("放弃这次盘点吗？库存不会改变。")))
        return;
    safely(this, [this] {
        // The key is cleared once the count is dropped, so later scans in this window are ignored.
        dropStockTake(store(), m_count);
        m_count = 0;
        close();
    });
}

} // namespace tw
