#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class QFontMetricsF;
class QPagedPaintDevice;
class QPainter;

namespace tw {

// Barcodes come from libzint and are drawn from its vector output, so that they stay sharp in a PDF
// and on any printer.
enum class Symbology { Ean13, Code128, QrCode };

// Thirteen digits whose last one is the EAN check digit.
bool isValidEan13(const QString& code);
// A book's barcode is printed as EAN-13 when it is a valid one, otherwise as CODE128.
Symbology bookSymbology(const QString& barcode);
// Paints the symbol of `data` inside `rect`, quiet zones included; a 2D symbol keeps its square
// modules and is centred. False, painting nothing, when libzint refuses the data (reason in *error).
bool paintBarcode(QPainter& painter, const QRectF& rect, Symbology symbology, const QString& data,
                  bool humanReadable, QString* error = nullptr);

// A sheet of labels: the page, the label size, the grid and where its first label sits (mm).
struct SheetLayout
{
    QSizeF page;
    QSizeF label;
    int columns = 1;
    int rows = 1;
    QPointF origin; // top left of the first label
    QSizeF pitch;   // from one label to the next, across and down
    int slots() const { return columns * rows; }
};
enum class LabelSheet {
    A4Labels3x8,  // 70 x 37 mm, 24 a sheet
    A4Labels4x10, // 52.5 x 29.7 mm, 40 a sheet
    A4Cards2x5,   // CR80 cards, 85.6 x 54 mm, 10 a sheet
};
SheetLayout sheetLayout(LabelSheet sheet);
// The rectangle (mm) of a slot, counted from 0 across the rows.
QRectF slotRect(const SheetLayout& layout, int slot);
// The pages that `count` labels take when the first goes into slot `startSlot`.
int sheetPages(const SheetLayout& layout, int startSlot, int count);
// The CR80 card size (85.6 x 54 mm).
QSizeF cr80Size();

// The text as it fits into `width`: whole, or cut at the end and followed by "…".
QString fitText(const QFontMetricsF& metrics, const QString& text, qreal width);

struct BookLabel
{
    QString barcode;
    QString title;
    QString price;
    QString shopName;
};
struct MemberCardLabel
{
    QString id;
    QString name;
    QString cardType;
    QString expiry;
    QString shopName;
};
// Paint one label or card into `rect` (device pixels of the painter).
void paintBookLabel(QPainter& painter, const QRectF& rect, const BookLabel& label);
void paintMemberCard(QPainter& painter, const QRectF& rect, const MemberCardLabel& card);

// Labels to put on paper: how many, their size, and how each one is painted.
struct LabelRun
{
    int count = 0;
    QSizeF labelSize; // mm
    std::function<void(QPainter&, const QRectF&, int index)> paint;
};
LabelRun bookLabelRun(const QList<BookLabel>& labels);
LabelRun memberCardRun(const QList<MemberCardLabel>& cards);

// Paints the labels on a PDF writer or a printer: on sheets of `sheet` from slot `startSlot`, or
// (no sheet) one label per page of the label's size. Returns an error text, empty on success.
QString paintLabels(QPagedPaintDevice& device, const LabelRun& run, const std::optional<SheetLayout>& sheet,
                    int startSlot);
// The same made in memory as a PDF; empty with *error set when it failed.
QByteArray labelsPdf(const LabelRun& run, const std::optional<SheetLayout>& sheet, int startSlot,
                     const QString& title, QString* error);

} // namespace tw
