/*
 * Lets the user send a prepared LabelRun to a PDF file, to a printer as whole sheets, or to a
 * printer one label a page. The constructor builds the form and wires it: the layout box sets the
 * start spinner's range, the output box enables the file and start fields, and the print button
 * reads the choices back. print derives the label size and the optional sheet from the two boxes
 * and hands them to printToPdf or printToPrinter, which call labelsPdf or paintLabels. The window
 * closes only when one of these reports success; otherwise it stays open with the user's choices.
 */
#include "platform/LabelPrintWindow.h"

#include "platform/MessageBox.h"
#include "store/OutputFiles.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>

namespace tw {

namespace {

// Member cards offer only the card sheet; book labels offer the two label sheets, the 3×8 one
// first and so selected at the start.
QList<LabelSheet> sheetsOf(LabelPrintWindow::Kind kind)
{
    if (kind == LabelPrintWindow::Kind::MemberCards)
        return {LabelSheet::A4Cards2x5};
    return {LabelSheet::A4Labels3x8, LabelSheet::A4Labels4x10};
}

// A value outside the three sheets gets an empty caption.
QString sheetCaption(LabelSheet sheet)
{
    switch (sheet) {
    case LabelSheet::A4Labels3x8:
        return QStringLiteral("A4 每页 3×8 张（70×37 毫米）");
    case LabelSheet::A4Labels4x10:
        return QStringLiteral("A4 每页 4×10 张（52.5×29.7 毫米）");
    case LabelSheet::A4Cards2x5:
        return QStringLiteral("A4 每页 2×5 张（85.6×54 毫米）");
    }
    return {};
}

} // namespace

// These captions are both the items of the output box and what chosenSheet, outputChosen and print
// compare the current text against, so each is written only here.
QString LabelPrintWindow::pdfOutput()
{
    return QStringLiteral("PDF 文件");
}

QString LabelPrintWindow::sheetOutput()
{
    return QStringLiteral("打印机（整张纸）");
}

QString LabelPrintWindow::oneEachOutput()
{
    return QStringLiteral("标签打印机（每页一张）");
}

// The title and the count line follow the kind; the count is the run's, fixed for the window's
// life.
LabelPrintWindow::LabelPrintWindow(AppContext& ctx, Kind kind, const LabelRun& run, QWidget* parent)
    : Window(ctx, QStringLiteral("LabelPrintWindow"),
             kind == Kind::Books ? QStringLiteral("打印标签") : QStringLiteral("打印会员卡"), parent),
      m_kind(kind), m_run(run)
{
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(kind == Kind::Books ? QStringLiteral("共 %1 张标签").arg(run.count)
                                                : QStringLiteral("共 %1 张会员卡").arg(run.count)));
    m_layout = new QComboBox(this);
    m_layout->setObjectName(QStringLiteral("版式"));
    // Each item carries its LabelSheet as an int, which chosenSheet reads back.
    for (LabelSheet sheet : sheetsOf(kind))
        m_layout->addItem(sheetCaption(sheet), int(sheet));
    form->addRow(QStringLiteral("版式:"), m_layout);

    m_output = new QComboBox(this);
    m_output->setObjectName(QStringLiteral("输出"));
    m_output->addItems({pdfOutput(), sheetOutput(), oneEachOutput()});
    form->addRow(QStringLiteral("输出:"), m_output);

    m_start = new QSpinBox(this);
    m_start->setObjectName(QStringLiteral("起始位置"));
    m_start->setToolTip(QStringLiteral("第一张标签放在第一页的第几格（从左到右、从上到下数），用完半张的纸"));
    form->addRow(QStringLiteral("从第几格开始:"), m_start);

    auto* fileRow = new QHBoxLayout;
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("PDF文件"));
    auto* browseButton = new QPushButton(QStringLiteral("浏览…"), this);
    browseButton->setObjectName(QStringLiteral("浏览"));
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browseButton);
    form->addRow(QStringLiteral("PDF 文件:"), fileRow);

    auto* buttons = new QHBoxLayout;
    auto* printButton = new QPushButton(QStringLiteral("打印"), this);
    printButton->setObjectName(QStringLiteral("打印"));
    auto* cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("取消"));
    buttons->addStretch(1);
    buttons->addWidget(printButton);
    buttons->addWidget(cancelButton);
    form->addRow(buttons);

    // The start spinner runs from 1 to the sheet's slots: 1 to 24 for 3×8, 1 to 40 for 4×10, 1 to
    // 10 for cards, and 1 to 1 when there is no sheet.
    const auto startRange = [this] {
        const std::optional<SheetLayout> sheet = chosenSheet(true);
        m_start->setRange(1, sheet ? sheet->slots() : 1);
    };
    connect(m_layout, &QComboBox::currentIndexChanged, this, startRange);
    connect(m_output, &QComboBox::currentIndexChanged, this, &LabelPrintWindow::outputChosen);
    connect(browseButton, &QPushButton::clicked, this, &LabelPrintWindow::browse);
    connect(printButton, &QPushButton::clicked, this, &LabelPrintWindow::print);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
    // Both are called once here because the signals fire only on a later change of index.
    startRange();
    outputChosen();
}

// Returns the layout of the chosen sheet. With forPaper it returns nothing for the
// one-label-a-page output, so that painting uses pages of the label's size; without forPaper it
// always returns the layout.
std::optional<SheetLayout> LabelPrintWindow::chosenSheet(bool forPaper) const
{
    const SheetLayout layout = sheetLayout(LabelSheet(m_layout->currentData().toInt()));
    if (forPaper && m_output->currentText() == oneEachOutput())
        return std::nullopt;
    return layout;
}

void LabelPrintWindow::outputChosen()
{
    // The file is needed only for PDF output, and the start place only when labels go on sheets.
    const bool pdf = m_output->currentText() == pdfOutput();
    m_file->setEnabled(pdf);
    m_start->setEnabled(m_output->currentText() != oneEachOutput());
}

void LabelPrintWindow::browse()
{
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("保存为 PDF 文件"), m_file->text(),
                                                      QStringLiteral("PDF 文件 (*.pdf)"));
    if (!file.isEmpty())
        m_file->setText(QDir::toNativeSeparators(file));
}

void LabelPrintWindow::print()
{
    LabelRun run = m_run;
    // One label a page takes the size of the chosen labels.
    run.labelSize = chosenSheet(false)->label;
    // Example: 4×10 chosen with the label printer gives run.labelSize 52.5×29.7 mm and no sheet,
    // so each label gets its own page of that size.
    const std::optional<SheetLayout> sheet = chosenSheet(true);
    // On failure or cancel the window stays open with the choices kept.
    const bool done = m_output->currentText() == pdfOutput() ? printToPdf(run, sheet) : printToPrinter(run, sheet);
    if (done)
        close();
}

bool LabelPrintWindow::printToPdf(const LabelRun& run, const std::optional<SheetLayout>& sheet)
{
    const QString file = m_file->text().trimmed();
    if (file.isEmpty()) {
        MessageBox::error(this, QStringLiteral("请选择 PDF 文件"));
        m_file->setFocus();
        return false;
    }
    // The check gets forward slashes, while the messages show the name as the user typed it.
    const OutputTarget target = checkOutputTarget(ctx().dataDir(), QDir::fromNativeSeparators(file), OutputKind::Pdf);
    if (!target.refusal.isEmpty()) {
        MessageBox::error(this, target.refusal);
        m_file->setFocus();
        return false;
    }
    QString error;
    // The spinner counts from 1 and slots from 0: start 5 on 3×8 passes slot 4, the second label
    // of the second row.
    const QByteArray pdf = labelsPdf(run, sheet, m_start->value() - 1, windowTitle(), &error);
    if (pdf.isEmpty()) {
        MessageBox::error(this, error);
        return false;
    }
    // The PDF is built in memory first, so no file is written when painting fails.
    if (const QString reason = writeWholeFile(target.path, pdf); !reason.isEmpty()) {
        MessageBox::error(this, writeFailureText(file, reason));
        return false;
    }
    MessageBox::information(this, QStringLiteral("已写入 %1").arg(file));
    return true;
}

bool LabelPrintWindow::printToPrinter(const LabelRun& run, const std::optional<SheetLayout>& sheet)
{
    // A full page, with the zero margins that paintLabels sets, lets the sheet's grid measure from
    // the paper's corner.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(windowTitle());
    printer.setFullPage(true);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(windowTitle());
    // Cancelling the dialog returns false without any message.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (const QString error = paintLabels(printer, run, sheet, m_start->value() - 1); !error.isEmpty()) {
        MessageBox::error(this, error);
        return false;
    }
    return true;
}

LabelPrintWindow* openLabelPrintWindow(AppContext& ctx, LabelPrintWindow::Kind kind, const LabelRun& run,
                                       QWidget* parent)
{
    auto* window = new LabelPrintWindow(ctx, kind, run, parent);
    window->show();
    return window;
}

} // namespace tw
