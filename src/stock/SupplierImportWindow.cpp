/*
 * Imports a supplier's list (xlsx or csv) into the stock. The file's rows are kept in m_rows, and
 * its first row fills one combo per list field. Every change of file or column rebuilds a preview
 * that marks each row as a new book or added stock and lists its problems. updateButton allows the
 * import only when some row is ticked and no ticked row has a problem; excludeBad unticks the rows
 * with problems. import passes every row, blanking the unticked ones, then keeps the barcodes and
 * quantities of the ticked rows for the label button. m_filling silences the item and combo
 * signals while the window refills its own widgets.
 */
#include "stock/SupplierImportWindow.h"

#include "catalogue/BookLabelPrinting.h"

#include "platform/MessageBox.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace tw {

namespace {

// Column 0 holds the tick and column 1 the file's row number, in the order refreshPreview builds
// the cells.
const QStringList kColumns{QStringLiteral("导入"),     QStringLiteral("行"),     QStringLiteral("条形码"),
                           QStringLiteral("书名"),     QStringLiteral("数量"),   QStringLiteral("定价"),
                           QStringLiteral("进货价格"), QStringLiteral("类型"),   QStringLiteral("日租金"),
                           QStringLiteral("入库"),     QStringLiteral("问题")};

} // namespace

SupplierImportWindow::SupplierImportWindow(AppContext& ctx, QWidget* parent)
    : Window(ctx, QStringLiteral("SupplierImportWindow"), QStringLiteral("导入进货单"), parent),
      m_file(new QLabel(QStringLiteral("还没有选择进货单"), this)), m_view(new QTableView(this)),
      m_model(new QStandardItemModel(this)), m_exclude(new QPushButton(QStringLiteral("不导入有问题的行"), this)),
      m_import(new QPushButton(QStringLiteral("导入"), this))
{
    auto* fileButton = new QPushButton(QStringLiteral("选择进货单..."), this);
    fileButton->setObjectName(QStringLiteral("选择进货单"));
    m_file->setObjectName(QStringLiteral("进货单文件"));
    m_exclude->setObjectName(QStringLiteral("不导入有问题的行"));
    m_import->setObjectName(QStringLiteral("导入"));
    m_view->setObjectName(QStringLiteral("进货单预览"));
    m_view->setModel(m_model);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setDefaultSectionSize(22);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* columns = new QGridLayout;
    // Five fields to a grid row, each as a label and combo pair; for example, field 7 sits in grid
    // row 1, columns 4 and 5.
    for (int f = 0; f < listFieldCount; ++f) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("列") + listFieldName(ListField(f)));
        columns->addWidget(new QLabel(listFieldName(ListField(f)) + QStringLiteral(":"), this), f / 5, (f % 5) * 2);
        columns->addWidget(combo, f / 5, (f % 5) * 2 + 1);
        connect(combo, &QComboBox::currentIndexChanged, this, &SupplierImportWindow::columnChosen);
        m_columns << combo;
    }
    auto* top = new QHBoxLayout;
    top->addWidget(fileButton);
    top->addWidget(m_file, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_exclude);
    // The labels of the last import's copies, when the clerk wants them: no question after an import.
    m_labelsButton = new QPushButton(QStringLiteral("打印本次入库的标签"), this);
    m_labelsButton->setObjectName(QStringLiteral("打印本次入库的标签"));
    m_labelsButton->setEnabled(false);
    m_labelsButton->setAutoDefault(false);
    // Prints m_labels, which offerLabels sets after an import.
    connect(m_labelsButton, &QPushButton::clicked, this, [this] { offerBookLabels(this, this->ctx(), m_labels); });
    buttons->addWidget(m_labelsButton);
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(columns);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);
    resize(900, 520);

    connect(fileButton, &QPushButton::clicked, this, &SupplierImportWindow::chooseFile);
    connect(m_exclude, &QPushButton::clicked, this, &SupplierImportWindow::excludeBad);
    connect(m_import, &QPushButton::clicked, this, &SupplierImportWindow::import);
    // Only tick changes made by the clerk recount the button; changes made while refilling are
    // ignored.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* item) {
        if (!m_filling && item->column() == 0)
            updateButton();
    });
    // With an empty model the import button reads 0 rows and stays disabled.
    updateButton();
}

void SupplierImportWindow::chooseFile()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("选择进货单"), {},
                                                      QStringLiteral("进货单 (*.xlsx *.csv);;所有文件 (*)"));
    if (!path.isEmpty())
        openList(path);
}

void SupplierImportWindow::openList(const QString& path)
{
    QString error;
    QList<QStringList> rows;
    // A file that cannot be read, or one with no rows, leaves the previous list and preview as
    // they were.
    if (!readSupplierFile(path, &rows, &error)) {
        MessageBox::error(this, QStringLiteral("无法读取进货单 ") + QFileInfo(path).fileName() + QStringLiteral("：") + error);
        return;
    }
    if (rows.isEmpty()) {
        MessageBox::error(this, QStringLiteral("进货单是空的"));
        return;
    }
    m_rows = rows;
    m_file->setText(QFileInfo(path).fileName());
    // The header row is matched to fields. Adding 1 maps no match (-1) to the "none" entry at
    // index 0, and file column c to index c+1.
    const QList<int> matched = matchColumns(rows.first());
    // Without the flag, each setCurrentIndex would rebuild the preview once per combo; instead
    // there is one refresh at the end.
    m_filling = true;
    for (int f = 0; f < listFieldCount; ++f) {
        QComboBox* combo = m_columns.at(f);
        combo->clear();
        combo->addItem(QStringLiteral("（无）"), -1);
        for (int c = 0; c < rows.first().size(); ++c)
            combo->addItem(rows.first().at(c), c);
        combo->setCurrentIndex(matched.value(f, -1) + 1);
    }
    m_filling = false;
    refreshPreview();
}

QList<int> SupplierImportWindow::chosenColumns() const
{
    QList<int> columns;
    for (const QComboBox* combo : m_columns)
        columns << (combo->currentData().isValid() ? combo->currentData().toInt() : -1);
    return columns;
}

void SupplierImportWindow::columnChosen()
{
    if (!m_filling)
        refreshPreview();
}

void SupplierImportWindow::refreshPreview()
{
    safely(this, [this] {
        m_preview = previewImport(store(), m_rows, chosenColumns());
        // The flag keeps setCheckState on the new rows from reaching updateButton while the model
        // is half built.
        m_filling = true;
        m_model->clear();
        m_model->setHorizontalHeaderLabels(kColumns);
        for (const ImportRow& row : std::as_const(m_preview)) {
            QStringList problems;
            for (const RowProblem& p : row.problems)
                problems << listFieldName(p.field) + QStringLiteral("：") + p.reason;
            // A row for an existing book shows the stock it had before; for example, "加库存（原3）".
            const QString how = row.existing ? QStringLiteral("加库存（原%1）").arg(row.stockBefore)
                                             : QStringLiteral("新书");
            QList<QStandardItem*> cells{new QStandardItem};
            for (const QString& text : {QString::number(row.rowNumber), row.book.barcode, row.book.name,
                                        row.book.stock, row.book.salePrice, row.book.purchasePrice,
                                        row.book.type, row.book.dailyRent, how, problems.join(QStringLiteral("；"))})
                cells << new QStandardItem(text);
            cells.first()->setCheckable(true);
            cells.first()->setCheckState(Qt::Checked);
            // The file's row number is kept on the tick cell so import can blank that row in
            // m_rows.
            cells.first()->setData(row.rowNumber, Qt::UserRole);
            // Rows with problems are red but still ticked, so the import stays blocked until they
            // are unticked.
            if (!problems.isEmpty()) {
                for (QStandardItem* cell : cells)
                    cell->setForeground(Qt::red);
            }
            m_model->appendRow(cells);
        }
        m_filling = false;
        m_view->resizeColumnsToContents();
    });
    updateButton();
}

void SupplierImportWindow::updateButton()
{
    int ticked = 0;
    int bad = 0;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->item(r, 0)->checkState() != Qt::Checked)
            continue;
        ++ticked;
        // Model row r is read against preview entry r, which holds because refreshPreview appends
        // the rows in preview order.
        if (!m_preview.value(r).problems.isEmpty())
            ++bad;
    }
    m_exclude->setEnabled(bad > 0);
    if (bad > 0)
        m_import->setText(QStringLiteral("有 %1 行有问题，不能导入").arg(bad));
    else
        m_import->setText(QStringLiteral("导入 %1 行").arg(ticked));
    // For example, 10 ticked rows with 2 problems read "有 2 行有问题" and stay disabled; after
    // excludeBad they read "导入 8 行".
    m_import->setEnabled(bad == 0 && ticked > 0);
}

void SupplierImportWindow::excludeBad()
{
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (!m_preview.value(r).problems.isEmpty())
            m_model->item(r, 0)->setCheckState(Qt::Unchecked);
    }
    updateButton();
}

void SupplierImportWindow::import()
{
    // Rows left out are passed as blank rows, so that every row keeps its number.
    QList<QStringList> rows = m_rows;
    // Barcodes and quantities of the ticked rows are gathered in parallel, by position, for the
    // labels.
    QStringList barcodes;
    QList<qint64> copies;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const int number = m_model->item(r, 0)->data(Qt::UserRole).toInt();
        if (m_model->item(r, 0)->checkState() != Qt::Checked) {
            // Row numbers are 1-based indexes into m_rows.
            rows[number - 1] = QStringList();
        } else {
            barcodes << m_preview.value(r).book.barcode;
            copies << m_preview.value(r).quantity;
        }
    }
    ImportOutcome outcome;
    // When the import throws, safely returns false, and the preview and ticks stay as they were.
    if (!safely(this, [&] {
            outcome = importRows(store(), rows, chosenColumns(), {ctx().operatorName(), ctx().now()});
        }))
        return;
    // With any problem nothing was imported, so the preview is rebuilt from the store as it now
    // stands.
    if (!outcome.problems.isEmpty()) {
        MessageBox::error(this, QStringLiteral("没有导入任何图书：\n") + outcome.problems.join(QLatin1Char('\n')));
        refreshPreview();
        return;
    }
    MessageBox::information(
        this, QStringLiteral("导入完成：新入库 %1 种，加库存 %2 种").arg(outcome.added).arg(outcome.raised));
    // Clearing the rows empties the preview, which disables the import until another file is
    // chosen.
    m_rows.clear();
    refreshPreview();
    offerLabels(barcodes, copies);
}

void SupplierImportWindow::offerLabels(const QStringList& barcodes, const QList<qint64>& copies)
{
    // One label for each copy that came in, printed from the window's button when the clerk wants
    // them.
    QList<QPair<QString, int>> labels;
    // Barcodes and quantities pair up by position, up to the shorter list. Blank barcodes and
    // quantities of 0 or less are skipped, and one barcode gets at most 10000 labels; for example,
    // 25000 copies print 10000.
    for (qsizetype i = 0; i < barcodes.size() && i < copies.size(); ++i) {
        if (!barcodes.at(i).isEmpty() && copies.at(i) > 0)
            labels << qMakePair(barcodes.at(i), int(qMin<qint64>(copies.at(i), 10000)));
    }
    m_labels = labels;
    // The button shows the total of labels: titles of 3 and 5 copies read 8. With no labels it is
    // disabled and keeps its plain text.
    qint64 count = 0;
    for (const auto& label : labels)
        count += label.second;
    m_labelsButton->setEnabled(!labels.isEmpty());
    m_labelsButton->setText(labels.isEmpty() ? QStringLiteral("打印本次入库的标签")
                                             : QStringLiteral("打印本次入库的标签（%1张）").arg(count));
}

} // namespace tw
