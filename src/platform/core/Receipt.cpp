/*
 * Turns the shop's receipt choices into and out of their stored texts, builds a Receipt from each
 * kind of slip, and lays a Receipt out as lines of fixed width. Every builder starts from the
 * shared header through start, then appends Text, Pair and Rule rows; receiptLines prints the
 * header block and then renders each row. Widths are counted in half-width columns by charColumns:
 * two for a wide character, none for a combining mark or format character. The helpers wrap,
 * addWrapped, addPair, addCentered and addRight split and align the text. No state is kept between
 * calls.
 */
#include "platform/core/Receipt.h"

#include "platform/core/Conversions.h"

namespace tw {

int receiptColumns(ReceiptPaper paper)
{
    // Any paper but Mm80 gets 32 columns.
    return paper == ReceiptPaper::Mm80 ? 48 : 32;
}

double receiptPaperWidthMm(ReceiptPaper paper)
{
    return paper == ReceiptPaper::Mm80 ? 80.0 : 58.0;
}

QString receiptPaperText(ReceiptPaper paper)
{
    return paper == ReceiptPaper::Mm80 ? QStringLiteral("80") : QStringLiteral("58");
}

ReceiptPaper receiptPaperFromText(const QString& text)
{
    // Only "80", after trimming, reads as 80 mm; an empty or unknown text gives Mm58.
    return text.trimmed() == QStringLiteral("80") ? ReceiptPaper::Mm80 : ReceiptPaper::Mm58;
}

QString receiptWhenText(ReceiptWhen when)
{
    // Never breaks out of the switch, so it shares the final return with any value outside the
    // enum.
    switch (when) {
    case ReceiptWhen::Always:
        return QStringLiteral("总是打印");
    case ReceiptWhen::Ask:
        return QStringLiteral("每次询问");
    case ReceiptWhen::Never:
        break;
    }
    return QStringLiteral("不打印");
}

ReceiptWhen receiptWhenFromText(const QString& text)
{
    // Each choice is compared against its own display text, so the stored forms and the shown
    // forms cannot drift apart; an unmatched text reads as Never.
    const QString t = text.trimmed();
    if (t == receiptWhenText(ReceiptWhen::Always))
        return ReceiptWhen::Always;
    if (t == receiptWhenText(ReceiptWhen::Ask))
        return ReceiptWhen::Ask;
    return ReceiptWhen::Never;
}

QString receiptMethodText(ReceiptMethod method)
{
    switch (method) {
    case ReceiptMethod::Pdf:
        return QStringLiteral("PDF");
    case ReceiptMethod::EscPos:
        return QStringLiteral("ESC/POS");
    case ReceiptMethod::System:
        break;
    }
    return QStringLiteral("系统打印机");
}

std::optional<ReceiptMethod> receiptMethodFromText(const QString& text)
{
    const QString t = text.trimmed();
    // The match ignores case, so "pdf" or "esc/pos" are accepted; unknown text gives nullopt
    // rather than a default.
    for (ReceiptMethod m : {ReceiptMethod::System, ReceiptMethod::Pdf, ReceiptMethod::EscPos}) {
        if (t.compare(receiptMethodText(m), Qt::CaseInsensitive) == 0)
            return m;
    }
    return std::nullopt;
}

ReceiptMethod receiptMethodOf(const ReceiptOptions& options)
{
    if (options.method == ReceiptMethod::EscPos)
        return ReceiptMethod::EscPos;
    // For any method but EscPos, only the folder decides between System and Pdf; for example,
    // method Pdf with a blank folder yields System.
    return options.pdfFolder.trimmed().isEmpty() ? ReceiptMethod::System : ReceiptMethod::Pdf;
}

QString cashDrawerText(bool onPrinter)
{
    return onPrinter ? QStringLiteral("接打印机") : QStringLiteral("不用");
}

bool cashDrawerFromText(const QString& text)
{
    return text.trimmed() == cashDrawerText(true);
}

namespace {

// Code points in these ranges (Hangul Jamo, CJK, kana, Hangul syllables, full-width forms, some
// emoji, the supplementary ideograph planes) take two columns.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

int charColumns(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    // Combining marks and format characters print on top of or between others, so they add no
    // width; an accent after "e" leaves the width at 1.
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
        category == QChar::Other_Format)
        return 0;
    return isWide(c) ? 2 : 1;
}

// A stored name may hold line breaks or tabs; on a receipt they are blanks.
QString oneLine(const QString& text)
{
    QString out = text;
    // Each control character becomes exactly one blank, so "a\nb" prints as "a b" and the length
    // is kept.
    for (QChar& c : out) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return out;
}

QString blanks(int n)
{
    // A negative count gives an empty string, so callers may pass columns minus a width larger
    // than columns.
    return QString(qMax(0, n), QLatin1Char(' '));
}

// Cuts the text into pieces of at most `width` columns, a wide character never split.
QStringList wrap(const QString& text, int width)
{
    QStringList out;
    QString piece;
    int used = 0;
    const QList<uint> codes = text.toUcs4();
    // Iterating code points rather than UTF-16 units keeps a surrogate pair inside one piece.
    for (uint code : codes) {
        const auto c = char32_t(code);
        const int w = charColumns(c);
        // A piece is closed only when it already holds something, so a character wider than
        // `width` still lands on its own, over-long piece. For width 3, "ab中" gives "ab" and "中".
        if (used + w > width && !piece.isEmpty()) {
            out << piece;
            piece.clear();
            used = 0;
        }
        piece += QString::fromUcs4(&c, 1);
        used += w;
    }
    // Empty text still gives one empty piece, so an empty row takes a line instead of vanishing.
    if (!piece.isEmpty() || out.isEmpty())
        out << piece;
    return out;
}

void addWrapped(QStringList* lines, const QString& text, int indent, int columns)
{
    // Width is clamped to 1 so an indent at or past `columns` still lets each character through.
    const int width = qMax(1, columns - indent);
    for (const QString& piece : wrap(text, width))
        lines->append(blanks(indent) + piece);
}

void addRight(QStringList* lines, const QString& text, int columns)
{
    for (const QString& piece : wrap(text, columns))
        lines->append(blanks(columns - receiptTextColumns(piece)) + piece);
}

void addCentered(QStringList* lines, const QString& text, int columns)
{
    for (const QString& piece : wrap(text, columns))
        lines->append(blanks((columns - receiptTextColumns(piece)) / 2) + piece);
}

void addPair(QStringList* lines, const QString& left, const QString& right, int indent, int columns)
{
    const int leftColumns = indent + receiptTextColumns(left);
    const int rightColumns = receiptTextColumns(right);
    // The pair stays on one line only with at least one blank between label and value. With 32
    // columns, indent 2, a 7-column label and a 6-column value: 9 + 1 + 6 <= 32, so 17 blanks go
    // between them. Otherwise the label wraps at its indent and the value goes flush right on
    // lines below.
    if (leftColumns + 1 + rightColumns <= columns) {
        lines->append(blanks(indent) + left + blanks(columns - leftColumns - rightColumns) + right);
        return;
    }
    addWrapped(lines, left, indent, columns);
    addRight(lines, right, columns);
}

QString money(const QString& text)
{
    const QString t = text.trimmed();
    // The full-width yen sign is in the wide range, so it takes two columns. " 12.5 " becomes
    // "￥12.5", and an empty text becomes "￥0".
    if (t.startsWith(QStringLiteral("￥")))
        return t;
    return QStringLiteral("￥") + (t.isEmpty() ? QStringLiteral("0") : t);
}

ReceiptRow textRow(const QString& t)
{
    return {ReceiptRow::Kind::Text, t, {}, 0};
}

ReceiptRow pair(const QString& left, const QString& right, int indent = 0)
{
    return {ReceiptRow::Kind::Pair, left, right, indent};
}

ReceiptRow rule()
{
    return {ReceiptRow::Kind::Rule, {}, {}, 0};
}

Receipt start(const ReceiptHeader& header, const QString& title)
{
    // Rows stay empty and reprintedAt stays invalid; the builders add rows, and reprint marking is
    // left to the caller.
    Receipt r;
    r.shopName = header.shopName;
    r.title = title;
    r.time = header.time;
    r.operatorName = header.operatorName;
    r.member = header.member;
    r.memberId = header.memberId;
    return r;
}

// Item details sit two columns in, under the item's own text row; totals below the rule use indent
// 0.
const int kItemIndent = 2;

} // namespace

int receiptTextColumns(const QString& text)
{
    // Sums charColumns over code points; "中a" is 3 columns.
    int n = 0;
    for (uint code : text.toUcs4())
        n += charColumns(char32_t(code));
    return n;
}

Receipt rentalReceipt(const ReceiptHeader& header, const RentalSlip& slip)
{
    Receipt r = start(header, QStringLiteral("租借小票"));
    // booksOut is printed as given, without the money prefix, since it is a count such as "2/5".
    r.rows << textRow(slip.book) << pair(QStringLiteral("条形码:"), slip.barcode, kItemIndent)
           << pair(QStringLiteral("日租金:"), money(slip.dailyRent), kItemIndent)
           << pair(QStringLiteral("售出价格:"), money(slip.salePrice), kItemIndent) << rule()
           << pair(QStringLiteral("押金:"), money(slip.deposit))
           << pair(QStringLiteral("已租借本数:"), slip.booksOut)
           << pair(QStringLiteral("已租借总价:"), money(slip.totalOut))
           << pair(QStringLiteral("卡内余额:"), money(slip.balance));
    return r;
}

Receipt returnReceipt(const ReceiptHeader& header, const ReturnSlip& slip)
{
    Receipt r = start(header, QStringLiteral("还书小票"));
    r.rows << textRow(slip.book) << pair(QStringLiteral("出借日:"), slip.rentalDay, kItemIndent)
           << pair(QStringLiteral("租借天数:"), QString::number(slip.days) + QStringLiteral("天"),
                   kItemIndent);
    // The daily-rent and rent-total rows appear only for a daily-rent return; the rent double goes
    // through numberToText before getting its prefix.
    if (slip.byDailyRent) {
        r.rows << pair(QStringLiteral("日租金:"), money(slip.dailyRent), kItemIndent)
               << pair(QStringLiteral("租金合计:"), money(numberToText(slip.rent)), kItemIndent);
    }
    r.rows << pair(QStringLiteral("损坏赔偿金:"), money(slip.damage), kItemIndent) << rule()
           << pair(QStringLiteral("总计扣款:"), money(slip.charge))
           << pair(QStringLiteral("卡内余额:"), money(slip.balance));
    return r;
}

Receipt saleReceipt(const ReceiptHeader& header, const SaleSlip& slip)
{
    // Membership is only whether the header names a member. A walk-in gets the fixed no-discount
    // text and no points row.
    const bool member = !header.member.isEmpty();
    Receipt r = start(header, QStringLiteral("消费小票"));
    r.rows << textRow(slip.goods)
           << pair(QStringLiteral("数量:"), QString::number(slip.quantity), kItemIndent)
           << pair(QStringLiteral("单价:"), money(slip.unitPrice), kItemIndent)
           << pair(QStringLiteral("金额:"), money(numberToText(slip.amount)), kItemIndent) << rule()
           << pair(QStringLiteral("折扣:"), member ? slip.discount : QStringLiteral("非会员无折扣"))
           << pair(QStringLiteral("实收金额:"), money(numberToText(slip.received)));
    if (member)
        r.rows << pair(QStringLiteral("获得积分:"), QString::number(slip.points));
    // The balance row is left out when no card paid, that is, when the balance text is empty.
    if (!slip.balance.isEmpty())
        r.rows << pair(QStringLiteral("卡内余额:"), money(slip.balance));
    return r;
}

Receipt basketReceipt(const ReceiptHeader& header, const BasketSlip& slip)
{
    const bool member = !header.member.isEmpty();
    Receipt r = start(header, QStringLiteral("消费小票"));
    // Each line contributes four rows; the line's own discount, received, points and balance
    // fields are not read.
    for (const SaleSlip& line : slip.lines) {
        r.rows << textRow(line.goods)
               << pair(QStringLiteral("数量:"), QString::number(line.quantity), kItemIndent)
               << pair(QStringLiteral("单价:"), money(line.unitPrice), kItemIndent)
               << pair(QStringLiteral("金额:"), money(numberToText(line.amount)), kItemIndent);
    }
    r.rows << rule() << pair(QStringLiteral("合计:"), money(numberToText(slip.amount)))
           << pair(QStringLiteral("折扣:"), member ? slip.discount : QStringLiteral("非会员无折扣"))
           << pair(QStringLiteral("实收金额:"), money(numberToText(slip.received)));
    if (member)
        r.rows << pair(QStringLiteral("获得积分:"), QString::number(slip.points));
    if (!slip.balance.isEmpty())
        r.rows << pair(QStringLiteral("卡内余额:"), money(slip.balance));
    // Cash and change come as a pair, keyed on cash alone; an empty change then prints as "￥0".
    if (!slip.cash.isEmpty())
        r.rows << pair(QStringLiteral("实收现金:"), money(slip.cash))
               << pair(QStringLiteral("找零:"), money(slip.change));
    return r;
}

Receipt topUpReceipt(const ReceiptHeader& header, const TopUpSlip& slip)
{
    // The card got the number of what was typed: an empty or non-numeric amount added nothing. A
    // negative amount was taken off the card: a deduction slip with the amount taken.
    const double amount = textToNumber(slip.amount);
    const bool deduction = amount < 0;
    Receipt r = start(header, deduction ? QStringLiteral("扣款小票") : QStringLiteral("充值小票"));
    // A deduction shows the amount as positive: "-20" gives a deduction slip with
    // numberToText(20).
    r.rows << pair(deduction ? QStringLiteral("扣款金额:") : QStringLiteral("充值金额:"),
                   money(numberToText(deduction ? -amount : amount)))
           << pair(QStringLiteral("卡内余额:"), money(slip.balance));
    return r;
}

QStringList receiptLines(const Receipt& receipt, int columns)
{
    // Fewer than 8 columns is raised to 8, so rules and padding keep a usable width.
    columns = qMax(8, columns);
    QStringList lines;
    const QString ruleLine(columns, QLatin1Char('-'));
    // A blank shop name drops the line entirely; the title is centred as given, without oneLine.
    if (!receipt.shopName.trimmed().isEmpty())
        addCentered(&lines, oneLine(receipt.shopName.trimmed()), columns);
    addCentered(&lines, receipt.title, columns);
    // Both the reprint mark and the reprint time, which includes seconds, depend on reprintedAt
    // being valid.
    if (receipt.reprintedAt.isValid())
        addCentered(&lines, QStringLiteral("重印"), columns);
    lines << ruleLine;
    addPair(&lines, QStringLiteral("时间:"), receipt.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")), 0,
            columns);
    if (receipt.reprintedAt.isValid())
        addPair(&lines, QStringLiteral("重印时间:"),
                receipt.reprintedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 0, columns);
    addPair(&lines, QStringLiteral("操作员:"), oneLine(receipt.operatorName), 0, columns);
    // An empty member prints as "散客" instead of an empty value.
    addPair(&lines, QStringLiteral("会员:"),
            receipt.member.isEmpty() ? QStringLiteral("散客") : oneLine(receipt.member), 0, columns);
    lines << ruleLine;
    // Every row's texts are flattened by oneLine before layout; only Text rows wrap at their own
    // indent.
    for (const ReceiptRow& row : receipt.rows) {
        switch (row.kind) {
        case ReceiptRow::Kind::Text:
            addWrapped(&lines, oneLine(row.left), row.indent, columns);
            break;
        case ReceiptRow::Kind::Pair:
            addPair(&lines, oneLine(row.left), oneLine(row.right), row.indent, columns);
            break;
        case ReceiptRow::Kind::Rule:
            lines << ruleLine;
            break;
        }
    }
    // The body always ends with a rule, even when it has no rows.
    lines << ruleLine;
    return lines;
}

} // namespace tw
