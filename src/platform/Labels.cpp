#include "platform/Labels.h"

#include "platform/PdfText.h"

#include <zint.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPolygonF>
#include <QtMath>

#include <memory>

namespace tw {

namespace {

constexpr qreal mmPerInch = 25.4;

struct SymbolDeleter
{
    void operator()(zint_symbol* symbol) const { ZBarcode_Delete(symbol); }
};

int zintSymbology(Symbology symbology)
{
    switch (symbology) {
    case Symbology::Ean13:
        return BARCODE_EANX;
    case Symbology::Code128:
        return BARCODE_CODE128;
    case Symbology::QrCode:
        return BARCODE_QRCODE;
    }
    return BARCODE_CODE128;
}

QColor zintColour(int colour)
{
    return colour == 8 ? Qt::white : Qt::black;
}

// A font of `pixels` device pixels, bold or not, from the painter's family (fontconfig finds the
// Chinese glyphs).
QFont sizedFont(const QPainter& painter, qreal pixels, bool bold)
{
    QFont font = painter.font();
    font.setPixelSize(qMax(1, qRound(pixels)));
    font.setBold(bold);
    return font;
}

// One line of text in `box`, cut to its width.
void drawLine(QPainter& painter, const QRectF& box, const QString& text, qreal pixels, bool bold,
              Qt::Alignment align)
{
    painter.setFont(sizedFont(painter, pixels, bold));
    const QFontMetricsF metrics(painter.font(), painter.device());
    painter.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, fitText(metrics, text, box.width()));
}

qreal textWidth(const QPainter& painter, const QString& text, qreal pixels, bool bold)
{
    return QFontMetricsF(sizedFont(painter, pixels, bold), painter.device()).horizontalAdvance(text);
}

// Said in place of a symbol libzint would not make, so that a bad code never looks like a label.
void drawRefusal(QPainter& painter, const QRectF& rect, const QString& data)
{
    painter.save();
    painter.setPen(QPen(Qt::black, rect.height() / 60));
    painter.drawRect(rect);
    drawLine(painter, rect, QStringLiteral("无法生成条码：") + data, rect.height() / 6, false, Qt::AlignHCenter);
    painter.restore();
}

} // namespace

bool isValidEan13(const QString& code)
{
    if (code.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 13; ++i) {
        const QChar c = code.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        if (i < 12)
            sum += (c.unicode() - '0') * (i % 2 ? 3 : 1);
    }
    return (10 - sum % 10) % 10 == code.at(12).unicode() - '0';
}

Symbology bookSymbology(const QString& barcode)
{
    return isValidEan13(barcode) ? Symbology::Ean13 : Symbology::Code128;
}

namespace {

using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

// The symbol as libzint makes it with bars `height` X-dimensions high (0: its default); empty, with
// the reason in *error, when it refuses the data.
Symbol makeSymbol(Symbology symbology, const QByteArray& bytes, bool zintText, float height, QString* error)
{
    Symbol symbol(ZBarcode_Create());
    if (!symbol) {
        *error = QStringLiteral("内存不足");
        return {};
    }
    symbol->symbology = zintSymbology(symbology);
    symbol->input_mode = UNICODE_MODE;
    symbol->output_options |= BARCODE_QUIET_ZONES;
    symbol->show_hrt = zintText ? 1 : 0;
    if (height > 0)
        symbol->height = height;
    if (symbology == Symbology::QrCode)
        symbol->option_1 = 2; // error correction M
    const int result = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), 0);
    if (result >= ZINT_ERROR || !symbol->vector || symbol->vector->width <= 0 || symbol->vector->height <= 0) {
        *error = QString::fromUtf8(symbol->errtxt);
        return {};
    }
    return symbol;
}

} // namespace

bool paintBarcode(QPainter& painter, const QRectF& rect, Symbology symbology, const QString& data,
                  bool humanReadable, QString* error)
{
    QString problem;
    if (data.isEmpty())
        problem = QStringLiteral("条码为空");
    const QByteArray bytes = data.toUtf8();
    // EAN-13 places its digits beneath the bars itself; CODE128's line is drawn here, at a size that
    // can be read, whatever the length of the code.
    const bool zintText = humanReadable && symbology == Symbology::Ean13;
    const bool ownText = humanReadable && symbology == Symbology::Code128;
    QRectF area = rect;
    QRectF textBox;
    if (ownText) {
        const qreal textHeight = qMin(rect.height() * 0.22, rect.width() * 0.075);
        area.setBottom(rect.bottom() - textHeight);
        textBox = QRectF(rect.left(), area.bottom(), rect.width(), textHeight);
    }
    Symbol symbol;
    if (problem.isEmpty())
        symbol = makeSymbol(symbology, bytes, zintText, 0, &problem);
    if (symbol && symbology != Symbology::QrCode) {
        // Bars as high as the area leaves room for: the symbol then fills it at one scale, and its
        // digits keep their shape. The height in the vector grows linearly with the bars' height.
        const float h0 = symbol->height;
        const float v0 = symbol->vector->height;
        Symbol taller = makeSymbol(symbology, bytes, zintText, h0 * 2, &problem);
        if (taller && taller->vector->height > v0) {
            const qreal perUnit = (taller->vector->height - v0) / h0;
            const qreal wanted = area.height() / area.width() * symbol->vector->width;
            const float height = float(qMax<qreal>(h0 * 0.2, h0 + (wanted - v0) / perUnit));
            if (Symbol fitted = makeSymbol(symbology, bytes, zintText, height, &problem))
                symbol = std::move(fitted);
        }
        problem.clear();
    }
    if (!symbol) {
        if (error)
            *error = problem;
        return false;
    }
    const zint_vector& vector = *symbol->vector;
    // One scale across and down (square modules, digits in shape), centred in the area.
    const qreal sx = qMin(area.width() / vector.width, area.height() / vector.height);
    const qreal sy = sx;
    const QPointF origin = area.topLeft() + QPointF((area.width() - vector.width * sx) / 2,
                                                    (area.height() - vector.height * sy) / 2);
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const zint_vector_rect* r = vector.rectangles; r; r = r->next) {
        painter.setBrush(zintColour(r->colour));
        painter.drawRect(QRectF(origin.x() + r->x * sx, origin.y() + r->y * sy, r->width * sx, r->height * sy));
    }
    for (const zint_vector_hexagon* h = vector.hexagons; h; h = h->next) {
        painter.setBrush(Qt::black);
        QPolygonF hexagon;
        const QPointF centre(origin.x() + h->x * sx, origin.y() + h->y * sy);
        const qreal radius = h->diameter * qMin(sx, sy) / 2;
        for (int i = 0; i < 6; ++i) {
            const qreal angle = qDegreesToRadians(60.0 * i + 30.0 + h->rotation);
            hexagon << centre + QPointF(radius * qCos(angle), radius * qSin(angle));
        }
        painter.drawPolygon(hexagon);
    }
    for (const zint_vector_circle* c = vector.circles; c; c = c->next) {
        const QPointF centre(origin.x() + c->x * sx, origin.y() + c->y * sy);
        const qreal radius = c->diameter * qMin(sx, sy) / 2;
        const QColor colour = c->colour ? Qt::white : Qt::black;
        if (c->width > 0) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(colour, c->width * qMin(sx, sy)));
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
        }
        painter.drawEllipse(centre, radius, radius);
    }
    painter.setPen(Qt::black);
    for (const zint_vector_string* s = vector.strings; s; s = s->next) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(s->text), s->length);
        painter.setFont(sizedFont(painter, s->fsize * qMin(sx, sy), false));
        qreal width = QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(text);
        // libzint sizes its digits for a narrow font: a wider one is made smaller to keep their place.
        if (s->width > 0 && width > s->width * sx) {
            painter.setFont(sizedFont(painter, s->fsize * sx * s->width * sx / width, false));
            width = QFontMetricsF(painter.font(), painter.device()).horizontalAdvance(text);
        }
        const qreal x = origin.x() + s->x * sx;
        const qreal left = s->halign == 1 ? x : s->halign == 2 ? x - width : x - width / 2;
        painter.drawText(QPointF(left, origin.y() + s->y * sy), text);
    }
    if (ownText)
        drawLine(painter, textBox, data, textBox.height() * 0.85, false, Qt::AlignHCenter);
    painter.restore();
    return true;
}

SheetLayout sheetLayout(LabelSheet sheet)
{
    const QSizeF a4(210, 297);
    switch (sheet) {
    case LabelSheet::A4Labels3x8:
        return {a4, QSizeF(70, 37), 3, 8, QPointF(0, 0.5), QSizeF(70, 37)};
    case LabelSheet::A4Labels4x10:
        return {a4, QSizeF(52.5, 29.7), 4, 10, QPointF(0, 0), QSizeF(52.5, 29.7)};
    case LabelSheet::A4Cards2x5:
        // A gap of 4 mm between the cards, so that cutting them out does not touch their print.
        return {a4, cr80Size(), 2, 5, QPointF(17.4, 7.5), QSizeF(85.6 + 4, 54 + 3)};
    }
    return sheetLayout(LabelSheet::A4Labels3x8);
}

QRectF slotRect(const SheetLayout& layout, int slot)
{
    const int column = slot % layout.columns;
    const int row = slot / layout.columns;
    return {QPointF(layout.origin.x() + column * layout.pitch.width(), layout.origin.y() + row * layout.pitch.height()),
            layout.label};
}

int sheetPages(const SheetLayout& layout, int startSlot, int count)
{
    if (count <= 0)
        return 0;
    return (startSlot + count + layout.slots() - 1) / layout.slots();
}

QSizeF cr80Size()
{
    return {85.6, 54};
}

QString fitText(const QFontMetricsF& metrics, const QString& text, qreal width)
{
    if (width <= 0)
        return {};
    // No line of a label or a card holds more characters than this, whatever the text: what lies
    // beyond is cut before anything is laid out, so that an enormous text costs no more than a short
    // one.
    constexpr qsizetype kMostShown = 256;
    QString cut = text.left(kMostShown + 1);
    if (cut.size() > 1 && cut.at(cut.size() - 1).isHighSurrogate())
        cut.chop(1);
    // A title typed with line breaks stays on its one line.
    QString line = cut.simplified();
    if (cut.size() <= kMostShown && metrics.horizontalAdvance(line) <= width)
        return line;
    const QString ellipsis(QChar(0x2026));
    // The longest start of whole characters (never half a surrogate pair) that fits with the ellipsis.
    const auto fits = [&](qsizetype n) { return metrics.horizontalAdvance(line.left(n) + ellipsis) <= width; };
    qsizetype low = 0;
    qsizetype high = qMin(line.size(), kMostShown);
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    if (low > 0 && line.at(low - 1).isHighSurrogate())
        --low;
    if (low > 0)
        return line.left(low) + ellipsis;
    return metrics.horizontalAdvance(ellipsis) <= width ? ellipsis : QString();
}

void paintBookLabel(QPainter& painter, const QRectF& rect, const BookLabel& label)
{
    // Sizes follow the label's height, so that both sheet layouts and a label printer look alike.
    const qreal h = rect.height();
    const QRectF inner = rect.adjusted(h * 0.07, h * 0.06, -h * 0.07, -h * 0.05);
    painter.save();
    painter.setPen(Qt::black);
    const qreal shopLine = h * 0.13;
    const qreal titleLine = h * 0.17;
    drawLine(painter, QRectF(inner.left(), inner.top(), inner.width(), shopLine), label.shopName, h * 0.09,
             false, Qt::AlignLeft);
    const QString price = label.price.isEmpty() ? QString() : QStringLiteral("￥") + label.price;
    const qreal priceWidth = price.isEmpty() ? 0 : textWidth(painter, price, h * 0.12, true) + h * 0.06;
    const QRectF titleBox(inner.left(), inner.top() + shopLine, inner.width() - priceWidth, titleLine);
    drawLine(painter, titleBox, label.title, h * 0.12, true, Qt::AlignLeft);
    if (!price.isEmpty())
        drawLine(painter, QRectF(titleBox.right(), titleBox.top(), priceWidth, titleLine), price, h * 0.12, true,
                 Qt::AlignRight);
    const QRectF codeBox(inner.left(), titleBox.bottom() + h * 0.03, inner.width(),
                         inner.bottom() - titleBox.bottom() - h * 0.03);
    if (!paintBarcode(painter, codeBox, bookSymbology(label.barcode), label.barcode, true))
        drawRefusal(painter, codeBox, label.barcode);
    painter.restore();
}

void paintMemberCard(QPainter& painter, const QRectF& rect, const MemberCardLabel& card)
{
    const qreal h = rect.height();
    const qreal w = rect.width();
    painter.save();
    // The card's outline, thin, as a cutting guide on a sheet and the edge of a printed card.
    painter.setPen(QPen(Qt::gray, h * 0.004));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, h * 0.06, h * 0.06);
    painter.setPen(Qt::black);
    const QRectF inner = rect.adjusted(h * 0.06, h * 0.05, -h * 0.06, -h * 0.04);
    // Right: the QR code; left of it the shop, the name, the card type and the expiry; beneath, the
    // CODE128 across the card.
    const qreal qrSide = h * 0.50;
    const QRectF qrBox(inner.right() - qrSide, inner.top(), qrSide, qrSide);
    const qreal textWidthLeft = qrBox.left() - inner.left() - h * 0.03;
    qreal y = inner.top();
    drawLine(painter, QRectF(inner.left(), y, textWidthLeft, h * 0.10), card.shopName, h * 0.075, true,
             Qt::AlignLeft);
    y += h * 0.11;
    drawLine(painter, QRectF(inner.left(), y, textWidthLeft, h * 0.14), card.name, h * 0.11, true,
             Qt::AlignLeft);
    y += h * 0.14;
    drawLine(painter, QRectF(inner.left(), y, textWidthLeft, h * 0.10), card.cardType, h * 0.07, false,
             Qt::AlignLeft);
    y += h * 0.10;
    drawLine(painter, QRectF(inner.left(), y, textWidthLeft, h * 0.10), QStringLiteral("有效期至：") + card.expiry,
             h * 0.07, false, Qt::AlignLeft);
    if (!paintBarcode(painter, qrBox, Symbology::QrCode, card.id, false))
        drawRefusal(painter, qrBox, card.id);
    const QRectF codeBox(inner.left(), qrBox.bottom() + h * 0.03, inner.width(),
                         inner.bottom() - qrBox.bottom() - h * 0.03);
    if (!paintBarcode(painter, codeBox, Symbology::Code128, card.id, true))
        drawRefusal(painter, codeBox, card.id);
    Q_UNUSED(w);
    painter.restore();
}

LabelRun bookLabelRun(const QList<BookLabel>& labels)
{
    return {int(labels.size()), sheetLayout(LabelSheet::A4Labels3x8).label,
            [labels](QPainter& painter, const QRectF& rect, int index) {
                paintBookLabel(painter, rect, labels.at(index));
            }};
}

LabelRun memberCardRun(const QList<MemberCardLabel>& cards)
{
    return {int(cards.size()), cr80Size(), [cards](QPainter& painter, const QRectF& rect, int index) {
                paintMemberCard(painter, rect, cards.at(index));
            }};
}

QString paintLabels(QPagedPaintDevice& device, const LabelRun& run, const std::optional<SheetLayout>& sheet,
                    int startSlot)
{
    if (run.count <= 0)
        return QStringLiteral("没有要打印的标签");
    const QSizeF pageSize = sheet ? sheet->page : run.labelSize;
    // The labels are placed on the whole page: the sheet's own grid says where they go.
    // A page size is given upright; a label wider than high is its landscape.
    const bool wide = pageSize.width() > pageSize.height();
    const QSizeF upright = wide ? pageSize.transposed() : pageSize;
    const QPageLayout layout(QPageSize(upright, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                             wide ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    device.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&device))
        return QStringLiteral("无法开始打印");
    const qreal pixelsPerMm = device.logicalDpiX() / mmPerInch;
    const auto toPixels = [pixelsPerMm](const QRectF& mm) {
        return QRectF(mm.x() * pixelsPerMm, mm.y() * pixelsPerMm, mm.width() * pixelsPerMm,
                      mm.height() * pixelsPerMm);
    };
    int slot = sheet ? qBound(0, startSlot, sheet->slots() - 1) : 0;
    for (int i = 0; i < run.count; ++i) {
        if (i > 0 && (!sheet || slot == 0) && !device.newPage()) {
            painter.end();
            return QStringLiteral("无法开始新的一页");
        }
        const QRectF mm = sheet ? slotRect(*sheet, slot) : QRectF(QPointF(0, 0), run.labelSize);
        run.paint(painter, toPixels(mm), i);
        if (sheet)
            slot = (slot + 1) % sheet->slots();
    }
    if (!painter.end())
        return QStringLiteral("打印没有完成");
    return {};
}

QByteArray labelsPdf(const LabelRun& run, const std::optional<SheetLayout>& sheet, int startSlot,
                     const QString& title, QString* error)
{
    QByteArray pdf;
    QString problem;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("tarnwick"));
        writer.setResolution(1200);
        problem = paintLabels(writer, run, sheet, startSlot);
    }
    if (problem.isEmpty() && pdf.isEmpty())
        problem = QStringLiteral("无法生成 PDF");
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return {};
    }
    return withIdeographText(pdf);
}

} // namespace tw
