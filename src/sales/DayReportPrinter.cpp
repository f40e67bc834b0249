/*
 * Lays out the day report on one A4 portrait page with a QPainter and sends that one painting to
 * three places: a PDF built in memory and then written out whole, the print preview window, and
 * the command-line report. paintDayReport draws the title, the span, the operator and the time of
 * making, and a rule. It then draws each section from dayReportSections as a ruled table through
 * paintSection, cutting the shift table so the signature line still fits. Every length is given in
 * millimetres and turned into device pixels from the painter's vertical DPI, so the same code
 * serves the 300 dpi PDF writer and any printer.
 */
#include "sales/DayReportPrinter.h"

#include "config/AppContext.h"
#include "maintenance/core/ShopTransfer.h"
#include "platform/PdfText.h"
#include "platform/core/Conversions.h"
#include "store/StoreError.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>

namespace tw {

namespace {

// A list of CJK sans families in order of preference, so Chinese text finds a face on whichever of
// them is installed; the style hint is the fallback when none is.
QFont reportFont(double points, bool bold = false)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                      QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// Left, top, right, bottom; every page layout here gets them through setUpPage.
const QMarginsF pageMargins(18, 15, 18, 15); // millimetres

// The long date followed by hours and minutes in 24-hour form.
QString madeAtText(const QDateTime& at)
{
    return longDateText(at.date()) + QStringLiteral(" ") + at.time().toString(QStringLiteral("HH:mm"));
}

// One section: its title, then a table of ruled cells. The first column is the item's name; the
// figures stand right-aligned in the others. Returns the height used.
double paintSection(QPainter& p, const ReportSection& section, const QRectF& area, double mm,
                    bool lastRowBold)
{
    double y = area.top();
    p.setFont(reportFont(12, true));
    p.drawText(QRectF(area.left(), y, area.width(), 8 * mm), Qt::AlignLeft | Qt::AlignVCenter, section.title);
    y += 8 * mm;

    // The name column takes 40% of the width and the others share the rest equally: a 1000 px area
    // with 3 columns gives 400, 300 and 300, the third starting at left + 700. A section of one
    // column gets the whole width.
    const int columns = int(section.columns.size());
    const double firstWidth = area.width() * 0.4;
    const double otherWidth = columns > 1 ? (area.width() - firstWidth) / (columns - 1) : 0;
    auto cellRect = [&](int column, double top, double height) {
        const double left = column == 0 ? area.left() : area.left() + firstWidth + (column - 1) * otherWidth;
        return QRectF(left, top, column == 0 ? (columns > 1 ? firstWidth : area.width()) : otherWidth,
                      height);
    };
    const double rowHeight = 7.5 * mm;
    const double pad = 2.5 * mm;
    const QPen grid(QColor(90, 90, 90), 0.25 * mm);

    // Head row.
    p.setFont(reportFont(10.5, true));
    for (int c = 0; c < columns; ++c) {
        const QRectF cell = cellRect(c, y, rowHeight);
        p.fillRect(cell, QColor(232, 236, 242));
        p.setPen(grid);
        p.drawRect(cell);
        p.setPen(Qt::black);
        p.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignCenter, section.columns.at(c));
    }
    y += rowHeight;

    // A row shorter than the head gets empty cells from value(). Only the last row can be bold,
    // and paintDayReport asks for that in the first section alone.
    for (int r = 0; r < section.rows.size(); ++r) {
        const QStringList& row = section.rows.at(r);
        p.setFont(reportFont(10.5, lastRowBold && r == section.rows.size() - 1));
        for (int c = 0; c < columns; ++c) {
            const QRectF cell = cellRect(c, y, rowHeight);
            p.setPen(grid);
            p.drawRect(cell);
            p.setPen(Qt::black);
            const Qt::Alignment align = Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignRight);
            p.drawText(cell.adjusted(pad, 0, -pad, 0), align, row.value(c));
        }
        y += rowHeight;
    }
    // The height is counted from the top of the section title, so the caller adds it to its own y.
    return y - area.top();
}

void setUpPage(QPagedPaintDevice& device)
{
    device.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, pageMargins, QPageLayout::Millimeter));
}

} // namespace

void paintDayReport(QPainter& p, const QRectF& page, const DayReport& report, const DayReportHeading& heading)
{
    // Device pixels per millimetre: at the PDF writer's 300 dpi this is about 11.8.
    const double mm = p.device()->logicalDpiY() / 25.4;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::black);

    double y = page.top();
    p.setFont(reportFont(20, true));
    p.drawText(QRectF(page.left(), y, page.width(), 12 * mm), Qt::AlignCenter, QStringLiteral("日结报表"));
    // 12 mm of title plus 3 mm of space.
    y += 15 * mm;

    const double line = 6.5 * mm;
    p.setFont(reportFont(10.5));
    p.drawText(QRectF(page.left(), y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("日期：") + spanText(report.span));
    y += line;
    const QString name = heading.operatorName.isEmpty() ? QStringLiteral("—") : heading.operatorName;
    p.drawText(QRectF(page.left(), y, page.width() / 2, line), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("操作员：") + name);
    // Both texts share the line: the operator in the left half, the making time right-aligned
    // across the whole width.
    p.drawText(QRectF(page.left(), y, page.width(), line), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("制表时间：") + madeAtText(heading.madeAt));
    y += line + 2 * mm;
    p.setPen(QPen(Qt::black, 0.5 * mm));
    p.drawLine(QPointF(page.left(), y), QPointF(page.right(), y));
    p.setPen(Qt::black);
    y += 4 * mm;

    QList<ReportSection> sections = dayReportSections(report);
    for (int i = 0; i < sections.size(); ++i) {
        ReportSection& section = sections[i];
        // The report is one page: the shifts get the rows left above the signatures, the last of
        // them saying how many more there were.
        if (section.title == shiftSectionTitle()) {
            // The room for shift rows is what is left below y, less the section title (8 mm), the
            // head row (7.5 mm) and 22 mm kept for the gap and the signature line after it,
            // divided by the 7.5 mm row height.
            const double room = page.bottom() - y - 8 * mm - 7.5 * mm - 22 * mm;
            const qsizetype fits = qMax<qsizetype>(1, qsizetype(room / (7.5 * mm)));
            // With room for 5 rows and 8 shifts, 4 rows stay and a fifth says 4 more were not
            // listed (8 − (5 − 1)). At least one row is always kept, so with no room at all only
            // the note remains, counting every shift.
            if (section.rows.size() > fits) {
                const qsizetype left = section.rows.size() - (fits - 1);
                section.rows.resize(fits - 1);
                section.rows.append({QStringLiteral("另有%1个班次未列出，见交班记录").arg(left)});
            }
        }
        const QRectF area(page.left(), y, page.width(), page.bottom() - y);
        // Sections are 6 mm apart; only the first section's last row is bold.
        y += paintSection(p, section, area, mm, i == 0) + 6 * mm;
    }

    // The signature line comes 8 mm below the last section: the cashier's on the left, the
    // manager's right-aligned in the right half.
    y += 8 * mm;
    p.setFont(reportFont(10.5));
    p.drawText(QRectF(page.left(), y, page.width() / 2, line), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("收银员签字：________________"));
    p.drawText(QRectF(page.left() + page.width() / 2, y, page.width() / 2, line),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("店长签字：________________"));
    // Restores the state saved on entry, so the hints, fonts and pens set here do not reach the
    // caller.
    p.restore();
}

QString writeDayReportPdf(const QString& file, const DayReport& report, const DayReportHeading& heading)
{
    // The path in the platform's separators, used only in the error texts.
    const QString shown = QDir::toNativeSeparators(file);
    // The page is made in memory first, so that a file is either the whole report or left as it was.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("日结报表 ") + spanText(report.span));
        writer.setCreator(QStringLiteral("tarnwick"));
        // 300 dpi: the pixel sizes from writer.width() and height(), and the mm scale in
        // paintDayReport, follow from it.
        writer.setResolution(300);
        setUpPage(writer);
        QPainter painter;
        // A failing begin or end returns before anything reaches the file.
        if (!painter.begin(&writer))
            return QStringLiteral("无法生成报表：") + shown;
        paintDayReport(painter, QRectF(0, 0, writer.width(), writer.height()), report, heading);
        if (!painter.end())
            return QStringLiteral("无法生成报表：") + shown;
    }
    // By here the block has destroyed painter, writer and buffer, so pdf holds all that was
    // produced; an empty result counts as a failure.
    if (pdf.isEmpty())
        return QStringLiteral("无法生成报表：") + shown;
    // The finished bytes pass through withIdeographText before they are written.
    pdf = withIdeographText(pdf);
    // QPdfWriter says nothing of a write that failed: the bytes go out here, every write checked.
    if (const QString reason = writeWholeFile(file, pdf); !reason.isEmpty())
        return writeFailureText(file, reason);
    // An empty text tells the caller the file was written.
    return {};
}

QPrintPreviewDialog* previewDayReport(QWidget* parent, const DayReport& report,
                                      const DayReportHeading& heading)
{
    // A window of its own that is deleted when closed, so the returned pointer is good only until
    // then.
    auto* dialog = new QPrintPreviewDialog(parent, Qt::Window);
    dialog->setObjectName(QStringLiteral("DayReportPreviewWindow"));
    dialog->setWindowTitle(QStringLiteral("日结报表"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPrinter* printer = dialog->printer();
    printer->setDocName(QStringLiteral("日结报表 ") + spanText(report.span));
    // The printer gets the same A4 layout as the PDF, so the preview matches the file.
    setUpPage(*printer);
    QObject::connect(
        dialog, &QPrintPreviewDialog::paintRequested, dialog, [report, heading](QPrinter* target) {
            QPainter painter(target);
            paintDayReport(painter, QRectF(0, 0, target->width(), target->height()), report, heading);
        });
    // The page whole where the screen allows, never taller than the screen, title bar included:
    // a window centred on its parent would put a tall preview's title bar above the screen.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // On a 1366×728 available area, for example, the window is 760×668. The 60 px taken from
        // the height leave room for the title bar, and the window sits at the top of the area,
        // centred across.
        dialog->resize(QSize(760, 900).boundedTo(area.size() - QSize(0, 60)));
        dialog->move(area.left() + (area.width() - dialog->width()) / 2, area.top());
    } else {
        dialog->resize(760, 900);
    }
    dialog->open();
    return dialog;
}

OutputOutcome writeDayReportCommand(const QString& dataDir, const QString& server, const QString& fromText,
                                    const QString& toText, const QString& pdfFile)
{
    DateSpan span;
    if (!parseReportDate(fromText, &span.from))
        return OutputOutcome::failed(
            QStringLiteral("日期不正确：%1（应写作 年-月-日，如 2014-10-09）").arg(fromText));
    // With no end date the report covers the one day.
    const QString last = toText.isEmpty() ? fromText : toText;
    if (!parseReportDate(last, &span.to))
        return OutputOutcome::failed(
            QStringLiteral("日期不正确：%1（应写作 年-月-日，如 2014-10-09）").arg(last));
    // Refused before any file or the shop is touched.
    if (span.from > span.to)
        return OutputOutcome::failed(QStringLiteral("开始日期 %1 晚于结束日期 %2")
                                         .arg(longDateText(span.from), longDateText(span.to)));
    // The target is checked before the shop is read: a file of the shop is never taken for one.
    const OutputTarget target = checkOutputTarget(dataDir, pdfFile, OutputKind::Pdf);
    if (!target.refusal.isEmpty())
        return OutputOutcome::refused(target.refusal);

    // Only the tables the report reads, each as a .bbr file name, are handed to
    // readShopForCommand.
    QStringList files;
    for (const QString& alias : dayReportTables())
        files << alias + QStringLiteral(".bbr");
    DayReport report;
    QDateTime now;
    if (const QString error = readShopForCommand(dataDir, server, files,
                                                 [&](AppContext& ctx) {
                                                     report =
                                                         makeDayReport(ctx.store(), span,
                                                                       ctx.settings().overdueDaysAlarm());
                                                     // The making time is the context's clock while the
                                                     // shop is read, not the moment the PDF is written.
                                                     now = ctx.now();
                                                 });
        !error.isEmpty())
        return OutputOutcome::failed(error);
    // The heading names 命令行 as the operator of a command-line report.
    const QString error = writeDayReportPdf(target.path, report, {QStringLiteral("命令行"), now});
    return error.isEmpty() ? OutputOutcome{} : OutputOutcome::failed(error);
}

} // namespace tw
