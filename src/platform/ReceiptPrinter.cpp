#include "platform/ReceiptPrinter.h"

#include "platform/MessageBox.h"
#include "platform/PdfText.h"
#include "platform/ReceiptDevice.h"
#include "platform/core/EscPos.h"
#include "store/OutputFiles.h"
#include "store/PrivateFiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

namespace tw {

namespace {

// A receipt printer's font is 1.5 mm a column (12 dots at 8 dots a millimetre), so 32 columns
// take 48 mm of a 58 mm roll and 48 columns 72 mm of an 80 mm one.
constexpr double kColumnMm = 1.5;
constexpr double kLineMm = 4.0;
constexpr double kTopMm = 4.0;
constexpr double kBottomMm = 10.0; // room to tear the receipt off

QPageLayout pageFor(ReceiptPaper paper, qsizetype lineCount)
{
    const double width = receiptPaperWidthMm(paper);
    // A page is never wider than long, so that no printer driver turns it on its side.
    const double height = qMax(width + 1, kTopMm + double(lineCount) * kLineMm + kBottomMm);
    const QPageSize size(QSizeF(width, height), QPageSize::Millimeter, QStringLiteral("小票"),
                         QPageSize::ExactMatch);
    return QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

QFont receiptFont()
{
    // Its Latin letters are exactly half as wide as its Chinese characters, as on the printer.
    const QString family = QStringLiteral("Noto Sans Mono CJK SC");
    QFont font = QFontDatabase::families().contains(family)
                     ? QFont(family)
                     : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Draws the receipt's lines on a page already begun, `dotsPerMm` device pixels to the millimetre.
void paintLines(QPainter& painter, const QStringList& lines, ReceiptPaper paper, double dotsPerMm)
{
    const int columns = receiptColumns(paper);
    const double column = kColumnMm * dotsPerMm;
    const double line = kLineMm * dotsPerMm;
    const double left = (receiptPaperWidthMm(paper) - columns * kColumnMm) / 2 * dotsPerMm;
    QFont font = receiptFont();
    font.setPixelSize(qMax(1, qRound(column * 2)));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const double ascent = painter.fontMetrics().ascent();

    // Each run of characters starts at its own column, so that amounts stay flush right whatever
    // the font's exact widths.
    double y = kTopMm * dotsPerMm + ascent;
    for (const QString& text : lines) {
        int col = 0;
        QString run;
        int runStart = 0;
        auto flush = [&] {
            if (!run.isEmpty())
                painter.drawText(QPointF(left + runStart * column, y), run);
            run.clear();
        };
        for (uint code : text.toUcs4()) {
            const auto c = char32_t(code);
            const QString ch = QString::fromUcs4(&c, 1);
            if (ch == QStringLiteral(" ")) {
                flush();
            } else {
                if (run.isEmpty())
                    runStart = col;
                run += ch;
            }
            col += receiptTextColumns(ch);
        }
        flush();
        y += line;
    }
}

bool paint(QPrinter& printer, const Receipt& receipt, ReceiptPaper paper, QString* error)
{
    const QStringList lines = receiptLines(receipt, receiptColumns(paper));
    printer.setFullPage(true);
    printer.setDocName(receipt.title);
    if (!printer.setPageLayout(pageFor(paper, lines.size()))) {
        if (error)
            *error = QStringLiteral("打印机不支持") + receiptPaperText(paper) + QStringLiteral("毫米纸宽");
        return false;
    }
    QPainter painter;
    if (!painter.begin(&printer)) {
        if (error)
            *error = QStringLiteral("无法开始打印");
        return false;
    }
    paintLines(painter, lines, paper, printer.resolution() / 25.4);
    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        if (error)
            *error = QStringLiteral("打印机出错");
        return false;
    }
    return true;
}

// The receipt as a PDF file's bytes, made in memory; empty when it could not be made.
QByteArray pdfBytes(const Receipt& receipt, ReceiptPaper paper)
{
    const QStringList lines = receiptLines(receipt, receiptColumns(paper));
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(receipt.title);
    writer.setCreator(QStringLiteral("tarnwick"));
    writer.setResolution(1200);
    if (!writer.setPageLayout(pageFor(paper, lines.size())))
        return {};
    QPainter painter;
    if (!painter.begin(&writer))
        return {};
    paintLines(painter, lines, paper, writer.resolution() / 25.4);
    if (!painter.end())
        return {};
    return withIdeographText(pdf);
}

} // namespace

namespace ReceiptPrinter {

namespace {
std::function<QPrinterInfo()>& printerLookup()
{
    static std::function<QPrinterInfo()> lookup;
    return lookup;
}
} // namespace

void setDefaultPrinterLookup(std::function<QPrinterInfo()> lookup)
{
    printerLookup() = std::move(lookup);
}

bool print(const Receipt& receipt, ReceiptPaper paper, QString* error)
{
    const QPrinterInfo info = printerLookup() ? printerLookup()() : QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        if (error)
            *error = QStringLiteral("没有默认打印机");
        return false;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    if (!printer.isValid()) {
        if (error)
            *error = QStringLiteral("打印机") + info.printerName() + QStringLiteral("不可用");
        return false;
    }
    return paint(printer, receipt, paper, error);
}

bool savePdf(const Receipt& receipt, ReceiptPaper paper, const QString& file, const QString& dataDir,
             QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString folder = QFileInfo(file).absolutePath();
    if (const QString refusal = checkOutputFolder(dataDir, folder, true); !refusal.isEmpty())
        return fail(refusal);
    const OutputTarget target = checkOutputTarget(dataDir, file, OutputKind::Pdf);
    if (!target.refusal.isEmpty())
        return fail(target.refusal);
    if (const QString made = createPrivateFolders(folder); !made.isEmpty())
        return fail(writeFailureText(file, made));
    const QByteArray pdf = pdfBytes(receipt, paper);
    if (pdf.isEmpty())
        return fail(QStringLiteral("无法生成小票"));
    // QPdfWriter says nothing of a write that failed: the bytes go out here, every write checked.
    if (const QString reason = writeWholeFile(target.path, pdf); !reason.isEmpty())
        return fail(writeFailureText(file, reason));
    return true;
}

QString pdfFileFor(const Receipt& receipt, const QString& folder)
{
    const QDir dir(folder);
    const QString stem = QStringLiteral("小票-") + receipt.time.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem + QStringLiteral(".pdf");
    for (int n = 2; dir.exists(name); ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".pdf");
    return dir.filePath(name);
}

bool printEscPos(const Receipt& receipt, const ReceiptOptions& options, QString* error)
{
    const QString problem = ReceiptDevice::send(
        options.printer, escPosReceipt(receipt, receiptColumns(options.paper), options.memberBarcode), true);
    if (!problem.isEmpty() && error)
        *error = problem;
    return problem.isEmpty();
}

} // namespace ReceiptPrinter

namespace {

std::optional<Receipt>& lastReceipt()
{
    static std::optional<Receipt> last;
    return last;
}

// Puts the receipt on paper the way the shop chose; false with the reason when it did not.
bool printAsChosen(const Receipt& receipt, const ReceiptOptions& options, QString* error)
{
    switch (receiptMethodOf(options)) {
    case ReceiptMethod::EscPos:
        return ReceiptPrinter::printEscPos(receipt, options, error);
    case ReceiptMethod::Pdf:
        return ReceiptPrinter::savePdf(receipt, options.paper,
                                       ReceiptPrinter::pdfFileFor(receipt, options.pdfFolder), options.dataDir,
                                       error);
    case ReceiptMethod::System:
        break;
    }
    return ReceiptPrinter::print(receipt, options.paper, error);
}

bool printOrSay(QWidget* parent, const Receipt& receipt, const ReceiptOptions& options)
{
    QString error;
    if (printAsChosen(receipt, options, &error))
        return true;
    MessageBox::error(parent, QStringLiteral("小票打印失败：") + error);
    return false;
}

} // namespace

void offerReceipt(QWidget* parent, const ReceiptOptions& options, const Receipt& receipt)
{
    lastReceipt() = receipt;
    if (options.when == ReceiptWhen::Never)
        return;
    if (options.when == ReceiptWhen::Ask && !MessageBox::question(parent, QStringLiteral("是否打印小票？")))
        return;
    printOrSay(parent, receipt, options);
}

bool reprintLastReceipt(QWidget* parent, const ReceiptOptions& options)
{
    if (!lastReceipt()) {
        MessageBox::information(parent, QStringLiteral("本次还没有可重印的小票"));
        return false;
    }
    return printOrSay(parent, *lastReceipt(), options);
}

bool hasLastReceipt()
{
    return lastReceipt().has_value();
}

void forgetLastReceipt()
{
    lastReceipt().reset();
}

QList<std::pair<QString, QString>> receiptOptionLines(const ReceiptOptions& options)
{
    QList<std::pair<QString, QString>> lines = {
        {QStringLiteral("纸宽:"), receiptPaperText(options.paper) + QStringLiteral("毫米")},
        {QStringLiteral("每行:"), QString::number(receiptColumns(options.paper)) + QStringLiteral("列")},
        {QStringLiteral("打印小票:"), receiptWhenText(options.when)},
        {QStringLiteral("打印方式:"), receiptMethodText(receiptMethodOf(options))},
    };
    if (receiptMethodOf(options) == ReceiptMethod::Pdf)
        lines.append({QStringLiteral("保存目录:"), options.pdfFolder});
    if (options.method == ReceiptMethod::EscPos || options.cashDrawer)
        lines.append({QStringLiteral("打印机:"), options.printer});
    lines.append({QStringLiteral("钱箱:"), cashDrawerText(options.cashDrawer)});
    if (options.method == ReceiptMethod::EscPos)
        lines.append({QStringLiteral("会员条码:"), options.memberBarcode ? QStringLiteral("打印")
                                                                           : QStringLiteral("不打印")});
    return lines;
}

bool printTestPage(QWidget* parent, const ReceiptOptions& options)
{
    const int columns = receiptColumns(options.paper);
    QString error;
    bool printed = false;
    if (receiptMethodOf(options) == ReceiptMethod::EscPos) {
        error = ReceiptDevice::send(options.printer,
                                    escPosTestPage(options.shopName, receiptOptionLines(options), columns), true);
        printed = error.isEmpty();
    } else {
        // The same page as a receipt for the system's printer or a PDF file.
        Receipt page;
        page.shopName = options.shopName;
        page.title = QStringLiteral("小票打印测试页");
        page.time = QDateTime::currentDateTime();
        for (const auto& [label, value] : receiptOptionLines(options))
            page.rows.append({ReceiptRow::Kind::Pair, label, value, 0});
        QString tens;
        QString units;
        for (int i = 1; i <= columns; ++i) {
            tens += i % 10 == 0 ? QChar(u'0' + (i / 10) % 10) : QLatin1Char(' ');
            units += QChar(u'0' + i % 10);
        }
        page.rows.append({ReceiptRow::Kind::Rule, {}, {}, 0});
        page.rows.append({ReceiptRow::Kind::Text, tens, {}, 0});
        page.rows.append({ReceiptRow::Kind::Text, units, {}, 0});
        printed = printAsChosen(page, options, &error);
    }
    if (!printed)
        MessageBox::error(parent, QStringLiteral("小票打印失败：") + error);
    return printed;
}

bool openCashDrawer(QWidget* parent, const ReceiptOptions& options)
{
    if (!options.cashDrawer)
        return false;
    // The drawer opens whatever the state of the paper.
    const QString problem = ReceiptDevice::send(options.printer, escPosDrawerKick(), false);
    if (!problem.isEmpty()) {
        MessageBox::error(parent, QStringLiteral("钱箱打开失败：") + problem);
        return false;
    }
    return true;
}

} // namespace tw
