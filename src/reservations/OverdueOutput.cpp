/*
 * Renders the overdue rentals to a PDF or a workbook, taking titles and cells from overdueTitles
 * and overdueCells. writeOverduePdf paints landscape A4 pages into a memory buffer, passes the
 * bytes through withIdeographText, and only then writes the file in one piece.
 * writeOverdueWorkbook copies the cells once and streams them to writeListWorkbook.
 * writeOverdueCommand is the command-line path: it checks the target and reads the borrow and
 * people tables through readShopForCommand. It then writes the PDF when a PDF file is named,
 * otherwise the workbook.
 */
#include "reservations/OverdueOutput.h"

#include "maintenance/core/ShopTransfer.h"
#include "config/AppContext.h"
#include "platform/PdfText.h"
#include "platform/core/Conversions.h"
#include "platform/core/XlsxWriter.h"
#include "store/StoreError.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace tw {

namespace {

// Relative widths of the columns on the page.
constexpr double kColumnShare[] = {1.0, 1.5, 2.2, 1.7, 1.2, 0.9, 1.0, 1.8};

} // namespace

QString writeOverduePdf(const QString& file, const QList<OverdueRental>& rows, const QDateTime& made)
{
    const QString shown = QDir::toNativeSeparators(file);
    // pdf collects the whole document; the inner scope ends the painter's writer and the buffer
    // before the bytes are used below.
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(QStringLiteral("逾期催还"));
        writer.setCreator(QStringLiteral("tarnwick"));
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                         QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
        QPainter p;
        if (!p.begin(&writer))
            return QStringLiteral("无法生成逾期催还表：") + shown;
        // Device units per millimetre: at 300 dots per inch this is about 11.8.
        const double mm = writer.logicalDpiY() / 25.4;
        const double width = writer.width();
        const double height = writer.height();
        // Each row is 7 mm high, and the column titles sit 12 mm down, under the page heading.
        const double line = 7 * mm;
        double shares = 0;
        for (double s : kColumnShare)
            shares += s;
        const QStringList titles = overdueTitles();
        QFont font = p.font();
        font.setPointSizeF(9);
        QFont bold = font;
        bold.setBold(true);
        QFont big = font;
        big.setPointSizeF(15);
        big.setBold(true);

        auto drawRow = [&](double y, const QStringList& cells, bool heading) {
            p.setFont(heading ? bold : font);
            double x = 0;
            for (int c = 0; c < cells.size(); ++c) {
                // Each column gets its share of the page width: column 2, with 2.2 of the 11.3
                // total, takes about 19%.
                const double w = width * kColumnShare[c] / shares;
                // The two number columns are right-aligned, matching the number columns of the
                // workbook.
                const Qt::Alignment align =
                    (c == 5 || c == 6) ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter);
                // Text is inset 1 mm on each side and cut with an ellipsis when wider, so a long
                // title never runs into the next cell.
                p.drawText(QRectF(x + mm, y, w - 2 * mm, line), align,
                           p.fontMetrics().elidedText(cells.at(c), Qt::ElideRight, int(w - 2 * mm)));
                x += w;
            }
            p.drawLine(QPointF(0, y + line), QPointF(width, y + line));
        };
        int page = 1;
        // Draws the title, the row count, the making time and the page number, then the column
        // titles; returns where the first data row starts, 12 mm plus one line.
        auto heading = [&]() {
            p.setFont(big);
            p.drawText(QRectF(0, 0, width, 10 * mm), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("逾期催还"));
            p.setFont(font);
            p.drawText(QRectF(0, 0, width, 10 * mm), Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("共 %1 本  %2 %3  第 %4 页")
                           .arg(rows.size())
                           .arg(dayStamp(made.date()), clockStamp(made.time()))
                           .arg(page));
            drawRow(12 * mm, titles, true);
            return 12 * mm + line;
        };
        double y = heading();
        for (const OverdueRental& r : rows) {
            // A row that would cross the bottom margin starts a new page with the heading
            // repeated; page counts up before heading draws it.
            if (y + line > height) {
                if (!writer.newPage()) {
                    // The painter is ended before the early return so the writer is not left
                    // mid-page.
                    p.end();
                    return QStringLiteral("无法生成逾期催还表：") + shown;
                }
                ++page;
                y = heading();
            }
            drawRow(y, overdueCells(r), false);
            y += line;
        }
        // An empty list still makes a one-page document with a note under the titles.
        if (rows.isEmpty()) {
            p.setFont(font);
            p.drawText(QRectF(0, y, width, line), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("没有逾期未还的图书"));
        }
        if (!p.end())
            return QStringLiteral("无法生成逾期催还表：") + shown;
    }
    // A painter that ended normally but produced no bytes is also a failure.
    if (pdf.isEmpty())
        return QStringLiteral("无法生成逾期催还表：") + shown;
    pdf = withIdeographText(pdf);
    // Only here is the target touched, with the whole document at once; any failure above leaves
    // it as it was.
    if (const QString reason = writeWholeFile(file, pdf); !reason.isEmpty())
        return writeFailureText(file, reason);
    return {};
}

QString writeOverdueWorkbook(const QString& file, const QList<OverdueRental>& rows)
{
    QList<SheetColumn> columns;
    const QStringList titles = overdueTitles();
    for (int c = 0; c < titles.size(); ++c)
        columns.append(SheetColumn{titles.at(c), c == 5 || c == 6, c == 6 ? QStringLiteral("￥") : QString()});
    QList<QStringList> cells;
    cells.reserve(rows.size());
    for (const OverdueRental& r : rows)
        cells.append(overdueCells(r));
    // The lambda holds cells by reference and is only called within writeListWorkbook, while cells
    // is alive.
    return writeListWorkbook(file, columns, int(cells.size()),
                             [&cells](int row, int column) { return cells.at(row).at(column); });
}

OutputOutcome writeOverdueCommand(const QString& dataDir, const QString& server, const QString& pdfFile,
                                  const QString& xlsxFile)
{
    // When both files are named, the PDF is written and the workbook name is ignored.
    const bool pdf = !pdfFile.isEmpty();
    const OutputTarget target =
        checkOutputTarget(dataDir, pdf ? pdfFile : xlsxFile, pdf ? OutputKind::Pdf : OutputKind::Workbook);
    if (!target.refusal.isEmpty())
        return OutputOutcome::refused(target.refusal);
    QList<OverdueRental> rows;
    QDateTime now;
    // The shop is read inside the callback; rows and now are copied out so the file is written
    // after the read is over.
    if (const QString error = readShopForCommand(
            dataDir, server, {QStringLiteral("borrow.bbr"), QStringLiteral("people.bbr")},
            [&](AppContext& ctx) {
                rows = overdueRentals(ctx.store(), ctx.settings().overdueDaysAlarm(), ctx.today());
                now = ctx.now();
            });
        !error.isEmpty())
        return OutputOutcome::failed(error);
    const QString error =
        pdf ? writeOverduePdf(target.path, rows, now) : writeOverdueWorkbook(target.path, rows);
    // A default OutputOutcome stands for success.
    return error.isEmpty() ? OutputOutcome{} : OutputOutcome::failed(error);
}

} // namespace tw
