#include "platform/ReceiptPrinter.h"

#include "platform/MessageBox.h"
#include "platform/PdfText.h"
#include "platform/ReceiptDevice.h"
#include "platform/StatusLines.h"
#include "platform/core/EscPos.h"
#include "store/OutputFiles.h"
#include "store/PrivateFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>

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

// The receipt printer's trouble: which printer is down (it failed, and has not answered a probe
// since), why, and what of the present action did not go out, to be told in one box after the
// action's own.
struct PrinterTrouble
{
    QString downPrinter;
    ReceiptDevice::Outcome downBecause;
    QTimer* probeTimer = nullptr;
    bool probing = false;

    bool drawerMissed = false;
    bool receiptMissed = false;
    ReceiptDevice::Outcome missedBecause;
    QPointer<QWidget> parent;
    int receiptsUnderWay = 0; // offerReceipt tells the trouble itself when it ends
};

PrinterTrouble& trouble()
{
    static PrinterTrouble t;
    return t;
}

QObject* probeContext()
{
    static QObject* context = new QObject(QCoreApplication::instance());
    return context;
}

void setPrinterLine(const QString& text)
{
    StatusLines::instance().set(StatusLines::printerLine(), text);
}

void stopProbing()
{
    PrinterTrouble& t = trouble();
    t.downPrinter.clear();
    if (t.probeTimer)
        t.probeTimer->stop();
}

// Now and then, without waiting for it, asks the printer that is down whether it answers again;
// once it does, the next action sends to it again.
void startProbing()
{
    PrinterTrouble& t = trouble();
    if (!t.probeTimer) {
        t.probeTimer = new QTimer(probeContext());
        t.probeTimer->setObjectName(QStringLiteral("打印机探测"));
        QObject::connect(t.probeTimer, &QTimer::timeout, probeContext(), [] {
            PrinterTrouble& now = trouble();
            if (now.downPrinter.isEmpty() || now.probing)
                return;
            now.probing = true;
            const QString printer = now.downPrinter;
            ReceiptDevice::probe(printer, probeContext(), [printer](bool answers) {
                PrinterTrouble& after = trouble();
                after.probing = false;
                if (answers && after.downPrinter == printer)
                    stopProbing();
            });
        });
    }
    // Left to run on when it runs at that pace already: a probe is due however often the counter
    // asks in between.
    const int interval = ReceiptDevice::currentTimeouts().probeMs;
    if (!t.probeTimer->isActive() || t.probeTimer->interval() != interval)
        t.probeTimer->start(interval);
}

// Sends to the ESC/POS printer, with a busy cursor while the counter waits for it. A printer marked
// down is not waited for again (unless `evenWhenDown`, for what the user asked for by hand): the
// outcome is its last failure.
ReceiptDevice::Outcome sendToPrinter(const ReceiptOptions& options, const QByteArray& bytes, bool checkPaper,
                                     bool evenWhenDown)
{
    PrinterTrouble& t = trouble();
    if (!evenWhenDown && !t.downPrinter.isEmpty() && t.downPrinter == options.printer) {
        startProbing();
        return t.downBecause;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ReceiptDevice::Outcome outcome = ReceiptDevice::sendJob(options.printer, bytes, checkPaper);
    QApplication::restoreOverrideCursor();
    if (outcome.ok()) {
        if (t.downPrinter == options.printer)
            stopProbing();
        return outcome;
    }
    t.downPrinter = options.printer;
    t.downBecause = outcome;
    setPrinterLine((outcome.noResponse ? QStringLiteral("小票打印机没有响应：") : QStringLiteral("小票打印机出错："))
                   + outcome.problem + QStringLiteral("。恢复之前，小票不打印，钱箱不打开。"));
    startProbing();
    return outcome;
}

QString troubleText(bool drawerMissed, bool receiptMissed, const ReceiptDevice::Outcome& because)
{
    QString text = because.noResponse ? QStringLiteral("小票打印机没有响应，") : QStringLiteral("小票打印机出错，");
    if (drawerMissed && receiptMissed)
        text += QStringLiteral("小票和钱箱都没有打开");
    else if (drawerMissed)
        text += QStringLiteral("钱箱没有打开");
    else
        text += QStringLiteral("小票没有打印");
    return text + QStringLiteral("\n") + because.problem;
}

// Shows the trouble of the action, if any, in one box.
void tellTrouble()
{
    PrinterTrouble& t = trouble();
    if (!t.drawerMissed && !t.receiptMissed)
        return;
    const QString text = troubleText(t.drawerMissed, t.receiptMissed, t.missedBecause);
    QWidget* parent = t.parent;
    t.drawerMissed = false;
    t.receiptMissed = false;
    t.parent = nullptr;
    MessageBox::error(parent, text);
}

// Tells the trouble once the action's own boxes are closed, unless a receipt that follows tells it
// with its own.
void tellTroubleLater()
{
    QTimer::singleShot(50, probeContext(), [] {
        const PrinterTrouble& t = trouble();
        if (!t.drawerMissed && !t.receiptMissed)
            return;
        if (t.receiptsUnderWay > 0 || qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            return tellTroubleLater();
        tellTrouble();
    });
}

void noteMissed(QWidget* parent, bool drawer, const ReceiptDevice::Outcome& because)
{
    PrinterTrouble& t = trouble();
    (drawer ? t.drawerMissed : t.receiptMissed) = true;
    t.missedBecause = because;
    if (!t.parent)
        t.parent = parent;
}

// Puts the receipt on paper the way the shop chose; false with the reason when it did not.
ReceiptDevice::Outcome printAsChosen(const Receipt& receipt, const ReceiptOptions& options, bool evenWhenDown)
{
    QString error;
    switch (receiptMethodOf(options)) {
    case ReceiptMethod::EscPos:
        return sendToPrinter(options,
                             escPosReceipt(receipt, receiptColumns(options.paper), options.memberBarcode), true,
                             evenWhenDown);
    case ReceiptMethod::Pdf:
        ReceiptPrinter::savePdf(receipt, options.paper, ReceiptPrinter::pdfFileFor(receipt, options.pdfFolder),
                                options.dataDir, &error);
        return {error, false};
    case ReceiptMethod::System:
        break;
    }
    ReceiptPrinter::print(receipt, options.paper, &error);
    return {error, false};
}

// Prints, and says what went wrong: for a receipt printer in the one box of the action's printer
// trouble, otherwise in "小票打印失败：…". The red line stays until a print succeeds.
bool printOrSay(QWidget* parent, const Receipt& receipt, const ReceiptOptions& options, bool evenWhenDown)
{
    const ReceiptDevice::Outcome outcome = printAsChosen(receipt, options, evenWhenDown);
    if (outcome.ok()) {
        setPrinterLine({});
        return true;
    }
    if (receiptMethodOf(options) == ReceiptMethod::EscPos) {
        noteMissed(parent, false, outcome);
    } else {
        setPrinterLine(QStringLiteral("小票打印失败：") + outcome.problem);
        MessageBox::error(parent, QStringLiteral("小票打印失败：") + outcome.problem);
    }
    return false;
}

// While a receipt is being offered, the trouble of its action waits for it.
struct ReceiptUnderWay
{
    ReceiptUnderWay() { ++trouble().receiptsUnderWay; }
    ~ReceiptUnderWay() { --trouble().receiptsUnderWay; }
};

} // namespace

void offerReceipt(QWidget* parent, const ReceiptOptions& options, const Receipt& receipt)
{
    lastReceipt() = receipt;
    {
        const ReceiptUnderWay underWay;
        if (options.when == ReceiptWhen::Always ||
            (options.when == ReceiptWhen::Ask && MessageBox::question(parent, QStringLiteral("是否打印小票？"))))
            printOrSay(parent, receipt, options, false);
    }
    tellTrouble();
}

bool reprintLastReceipt(QWidget* parent, const ReceiptOptions& options, const QDateTime& now)
{
    if (!lastReceipt()) {
        MessageBox::information(parent, QStringLiteral("本次还没有可重印的小票"));
        return false;
    }
    Receipt copy = *lastReceipt();
    copy.reprintedAt = now;
    const bool printed = printOrSay(parent, copy, options, true);
    tellTrouble();
    return printed;
}

bool hasLastReceipt()
{
    return lastReceipt().has_value();
}

void forgetLastReceipt()
{
    lastReceipt().reset();
}

void forgetPrinterTrouble()
{
    PrinterTrouble& t = trouble();
    stopProbing();
    t.drawerMissed = false;
    t.receiptMissed = false;
    t.parent = nullptr;
    setPrinterLine({});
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
    ReceiptDevice::Outcome outcome;
    if (receiptMethodOf(options) == ReceiptMethod::EscPos) {
        outcome = sendToPrinter(options, escPosTestPage(options.shopName, receiptOptionLines(options), columns),
                                true, true);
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
        outcome = printAsChosen(page, options, true);
    }
    if (!outcome.ok()) {
        MessageBox::error(parent, QStringLiteral("小票打印失败：") + outcome.problem);
        return false;
    }
    setPrinterLine({});
    return true;
}

namespace {

bool kickDrawer(QWidget* parent, const ReceiptOptions& options, bool byHand)
{
    if (!options.cashDrawer)
        return false;
    // The drawer opens whatever the state of the paper.
    const ReceiptDevice::Outcome outcome = sendToPrinter(options, escPosDrawerKick(), false, byHand);
    if (outcome.ok())
        return true;
    noteMissed(parent, true, outcome);
    if (byHand)
        tellTrouble();
    else
        tellTroubleLater();
    return false;
}

} // namespace

bool openCashDrawer(QWidget* parent, const ReceiptOptions& options)
{
    return kickDrawer(parent, options, false);
}

bool openCashDrawerNow(QWidget* parent, const ReceiptOptions& options)
{
    return kickDrawer(parent, options, true);
}

} // namespace tw
