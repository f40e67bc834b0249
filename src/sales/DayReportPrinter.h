#pragma once

#include "sales/core/DayReport.h"
#include "store/OutputFiles.h"

#include <QDateTime>
#include <QRectF>
#include <QString>

class QPainter;
class QPrintPreviewDialog;
class QWidget;

namespace tw {

// Who made the report and when, printed beneath its title.
struct DayReportHeading
{
    QString operatorName;
    QDateTime madeAt;
};

// Paints the report on one A4 page: `page` is the printable area in the painter's device pixels.
// The PDF file and the print preview use this same painting.
void paintDayReport(QPainter& painter, const QRectF& page, const DayReport& report,
                    const DayReportHeading& heading);

// Writes the report as a one-page PDF file, whole or not at all (a device such as /dev/stdout is
// written directly). Returns an error text, empty on success.
QString writeDayReportPdf(const QString& file, const DayReport& report, const DayReportHeading& heading);

// Opens the print preview of the report over its parent (window-modal; it deletes itself when
// closed), from which it is printed or, through the print dialog, saved as a PDF file.
QPrintPreviewDialog* previewDayReport(QWidget* parent, const DayReport& report,
                                      const DayReportHeading& heading);

// The command `--report FROM [TO] --pdf FILE`: the report of the shop in `dataDir` (or on `server`)
// written to `pdfFile`. Reads only; a folder without the shop's tables is refused, never filled. A
// target that is a file of the shop or an existing file other than a PDF is refused (exit 2); wrong
// dates, a shop that cannot be read and a write that fails give exit 1, with the reason in Chinese.
OutputOutcome writeDayReportCommand(const QString& dataDir, const QString& server, const QString& fromText,
                                    const QString& toText, const QString& pdfFile);

} // namespace tw
