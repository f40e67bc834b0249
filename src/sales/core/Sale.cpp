/*
 * Turns goods lines into money figures, `sell` records and stock changes, and writes one-line and
 * basket sales each inside one StoreAction. A sale runs in a fixed order: an optional recheck of
 * stock against the shortages the clerk accepted, then, for a member's basket only, a check that
 * the card can pay, then the `sell` records, the member's charge, the stock, and the commit.
 * findStock leaves the store positioned on the stock record, so callers read or modify field 4
 * straight after it. Members are found by name in `people` field 2; field 7 holds the balance and
 * field 16 the points.
 */
#include "sales/core/Sale.h"

#include "platform/core/Conversions.h"
#include "store/UseTable.h"

namespace tw {

qint64 purchaseQuantityFromText(const QString& text)
{
    // Truncates toward zero on both sides: 2.7 gives 2 and -2.7 gives -2.
    const double value = textToNumber(text);
    return value >= 0 ? wholePart(value) : -wholePart(-value);
}

QString discountOrOne(const QString& storedDiscount)
{
    return storedDiscount.isEmpty() ? QStringLiteral("1") : storedDiscount;
}

bool balanceBelowAlarm(double balance, double alarm)
{
    return isBelow(balance, alarm);
}

// The listed price carries "￥", so it goes through moneyToNumber. Example: "￥12.5" times 2 gives
// an amount of 25; a member with discount "0.8" is charged 20 and earns 20 points. A walk-in
// customer earns 0 points.
SaleFigures figureSale(const SaleLine& line, bool member, const QString& discountText)
{
    SaleFigures f;
    f.amount = moneyToNumber(line.unitPriceText) * double(line.quantity);
    if (member) {
        f.received = f.amount * textToNumber(discountText);
        f.points = wholePart(f.received);
    } else {
        f.received = f.amount;
    }
    return f;
}

QStringList sellRecord(const SaleLine& line, const SaleFigures& figures, const QDate& day, bool member,
                       const QString& discountText, const QString& memberName)
{
    QStringList record{line.barcode,
                       line.name,
                       QString::number(line.quantity),
                       line.unitPriceText,
                       numberToText(figures.amount),
                       member ? discountText : QStringLiteral("非会员无折扣"),
                       numberToText(figures.received),
                       dayStamp(day)};
    // Only a member's record gets the ninth field, the purchaser's name.
    if (member)
        record << memberName;
    return record;
}

namespace {

// Stock is stored as text. The result is not clamped, so it can fall below zero.
QString lowered(const QString& stock, qint64 quantity)
{
    return numberToText(textToNumber(stock) - double(quantity));
}

// The stock a sale of these goods lowers: the other goods of that name first, then the first book
// of that name. Returns the table's alias (empty when neither has the goods), the store positioned
// on the record.
QString findStock(RecordStore& store, const QString& name)
{
    // Other goods are searched before books. Field 2 is the name in both tables.
    if (useTable(store, QStringLiteral("fwjg")).findNext(2, name))
        return QStringLiteral("fwjg");
    if (useTable(store, QStringLiteral("book")).findNext(2, name))
        return QStringLiteral("book");
    return {};
}

// Takes what was received off the member's card and adds the points, giving the balance before and
// after; false, nothing changed, when the member is no longer on file.
bool chargeMember(RecordStore& store, const QString& memberName, double received, qint64 points,
                  QString* balanceBefore, QString* balanceAfter)
{
    RecordStore& people = useTable(store, QStringLiteral("people"));
    if (!people.findNext(2, memberName))
        return false;
    *balanceBefore = people.readField(7);
    *balanceAfter = numberToText(textToNumber(*balanceBefore) - received);
    const QString pointsAfter = numberToText(textToNumber(people.readField(16)) + double(points));
    // Balance and points change in one modifyRecord on the member's record.
    people.modifyRecord({{7, *balanceAfter}, {16, pointsAfter}});
    return true;
}

} // namespace

SaleOutcome recordSale(RecordStore& store, const SaleLine& line, const SaleFigures& figures, bool member,
                       const QString& discountText, const QString& memberName, const QDate& today,
                       const std::optional<QList<StockShortage>>& accepted)
{
    SaleOutcome out;
    StoreAction action(store);
    // Read inside the transaction: a copy another counter sold since the window asked counts.
    if (accepted) {
        out.shortages = shortagesBeyond(stockShortages(store, {line}), *accepted);
        // This return comes before commit, so the outcome reports nothing written.
        if (!out.shortages.isEmpty())
            return out;
    }
    // The sale is appended before the member is charged. A member missing from file still gets a
    // `sell` record, with `charged` left false.
    out.sellKey = useTable(store, QStringLiteral("sell"))
                      .appendRecord(sellRecord(line, figures, today, member, discountText, memberName));
    if (member)
        out.charged = chargeMember(store, memberName, figures.received, figures.points, &out.balanceBefore,
                                   &out.balanceAfter);
    const QString stock = findStock(store, line.name);
    if (!stock.isEmpty()) {
        // findStock moved the store to the stock's table and record, so this edit lands on that
        // record.
        store.modifyRecord({{4, lowered(store.readField(4), line.quantity)}});
        out.stockFound = true;
        out.soldBook = stock == QStringLiteral("book");
    }
    action.commit();
    return out;
}

BasketFigures figureBasket(const QList<SaleLine>& lines, bool member, const QString& discountText)
{
    BasketFigures b;
    for (const SaleLine& line : lines) {
        const SaleFigures f = figureSale(line, member, discountText);
        b.lines << f;
        b.amount += f.amount;
        b.received += f.received;
        b.points += f.points;
    }
    return b;
}

QList<StockShortage> stockShortages(RecordStore& store, const QList<SaleLine>& lines)
{
    QList<StockShortage> out;
    QStringList seen;
    for (const SaleLine& line : lines) {
        // Each name is judged once, with the quantities of all its lines added. Lines of 2 and 3
        // against a stock of 4 give one shortage wanting 5.
        if (seen.contains(line.name))
            continue;
        seen << line.name;
        qint64 wanted = 0;
        for (const SaleLine& other : lines) {
            if (other.name == line.name)
                wanted += other.quantity;
        }
        const QString alias = findStock(store, line.name);
        if (alias.isEmpty())
            continue;
        const QString stock = store.readField(4);
        // isBelow treats differences within 1e-7 as equal, so a stock equal to the quantity wanted
        // is no shortage.
        if (isBelow(textToNumber(stock), double(wanted)))
            out << StockShortage{line.name, stock, wanted, alias == QStringLiteral("book")};
    }
    return out;
}

QList<StockShortage> shortagesBeyond(const QList<StockShortage>& found, const QList<StockShortage>& accepted)
{
    QList<StockShortage> out;
    for (const StockShortage& s : found) {
        bool agreed = false;
        for (const StockShortage& a : accepted) {
            // An acceptance covers a shortage only for the same name, for at least as much wanted,
            // and when the stock has not fallen since. Accepted stock 3 for 5 wanted, now stock 2,
            // is reported again.
            if (a.name == s.name && a.wanted >= s.wanted &&
                !isBelow(textToNumber(s.stock), textToNumber(a.stock)))
                agreed = true;
        }
        if (!agreed)
            out << s;
    }
    return out;
}

// Uses the same lookup order as a sale, so this is the stock that a sale would lower.
std::optional<QString> stockOfGoods(RecordStore& store, const QString& name)
{
    if (findStock(store, name).isEmpty())
        return std::nullopt;
    return store.readField(4);
}

QString oversellQuestion(const StockShortage& shortage)
{
    const QString unit = shortage.book ? QStringLiteral("本") : QStringLiteral("件");
    // The stored stock is parsed and printed again so that it shows in numberToText form.
    return QStringLiteral("《") + shortage.name + QStringLiteral("》库存只有") +
           numberToText(textToNumber(shortage.stock)) + unit + QStringLiteral("，仍要卖出") +
           QString::number(shortage.wanted) + unit + QStringLiteral("吗？");
}

QString cardPaymentProblem(RecordStore& store, const QString& memberName, double received)
{
    RecordStore& people = useTable(store, QStringLiteral("people"));
    if (!people.findNext(2, memberName))
        return QStringLiteral("没有找到会员 ") + memberName;
    const QString balance = people.readField(7);
    if (isBelow(textToNumber(balance), received))
        return QStringLiteral("卡金额不足：实收金额￥") + numberToText(received) +
               QStringLiteral("，卡金额只有￥") + numberToText(textToNumber(balance));
    return {};
}

BasketOutcome recordBasketSale(RecordStore& store, const QList<SaleLine>& lines, const BasketFigures& figures,
                               bool member, const QString& discountText, const QString& memberName,
                               const QDate& today, const std::optional<QList<StockShortage>>& accepted)
{
    BasketOutcome out;
    StoreAction action(store);
    if (accepted) {
        out.shortages = shortagesBeyond(stockShortages(store, lines), *accepted);
        if (!out.shortages.isEmpty())
            return out;
    }
    if (member) {
        // The card is checked against the whole basket before anything is written, so a refusal
        // leaves the store untouched.
        out.refusal = cardPaymentProblem(store, memberName, figures.received);
        if (!out.refusal.isEmpty())
            return out;
    }
    RecordStore& sell = useTable(store, QStringLiteral("sell"));
    for (qsizetype i = 0; i < lines.size(); ++i)
        out.sellKeys << sell.appendRecord(
            sellRecord(lines[i], figures.lines.value(i), today, member, discountText, memberName));
    if (member)
        out.charged = chargeMember(store, memberName, figures.received, figures.points, &out.balanceBefore,
                                   &out.balanceAfter);
    // Each line lowers the stock on its own, so lines of one name lower it in turn by their total.
    for (const SaleLine& line : lines) {
        if (!findStock(store, line.name).isEmpty())
            store.modifyRecord({{4, lowered(store.readField(4), line.quantity)}});
    }
    action.commit();
    return out;
}

std::optional<double> changeFor(double cash, double total)
{
    if (isBelow(cash, total))
        return std::nullopt;
    // A shortfall within isBelow's tolerance passes the check. The slightly negative difference
    // then gives 0 change, not a negative one.
    const double change = cash - total;
    return change > 0 ? change : 0.0;
}

QString memberSaleMessage(const SaleFigures& figures, const QString& discountText,
                          const QString& balanceBefore, const QString& balanceAfter)
{
    return QStringLiteral("购买成功，合计:￥") + numberToText(figures.amount) + QStringLiteral("，折扣:") +
           discountText + QStringLiteral("，实收金额:￥") + numberToText(figures.received) +
           QStringLiteral("\r\n\r\n卡金额:￥") + balanceBefore + QStringLiteral("，余额:￥") + balanceAfter +
           QStringLiteral("\r\n\r\n获得积分:") + QString::number(figures.points);
}

QString walkInSaleMessage(const SaleFigures& figures)
{
    return QStringLiteral("购买成功，合计金额:￥") + numberToText(figures.amount);
}

} // namespace tw
