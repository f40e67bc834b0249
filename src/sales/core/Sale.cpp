#include "sales/core/Sale.h"

#include "platform/core/Conversions.h"

namespace tw {

qint64 purchaseQuantityFromText(const QString& text)
{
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
    if (member)
        record << memberName;
    return record;
}

namespace {

RecordStore& use(RecordStore& store, const QString& alias)
{
    store.selectTable(alias);
    store.openTable(alias + QStringLiteral(".bbr"));
    store.goFirst();
    return store;
}

QString lowered(const QString& stock, qint64 quantity)
{
    return numberToText(textToNumber(stock) - double(quantity));
}

} // namespace

SaleOutcome recordSale(RecordStore& store, const SaleLine& line, const SaleFigures& figures, bool member,
                       const QString& discountText, const QString& memberName, const QDate& today)
{
    SaleOutcome out;
    StoreAction action(store);
    out.sellKey = use(store, QStringLiteral("sell"))
                      .appendRecord(sellRecord(line, figures, today, member, discountText, memberName));
    if (member) {
        RecordStore& people = use(store, QStringLiteral("people"));
        if (people.findNext(2, memberName)) {
            out.balanceBefore = people.readField(7);
            out.balanceAfter = numberToText(textToNumber(out.balanceBefore) - figures.received);
            const QString points = numberToText(textToNumber(people.readField(16)) + double(figures.points));
            people.modifyRecord({{7, out.balanceAfter}, {16, points}});
            out.charged = true;
        }
    }
    // The stock of other goods first, then of books.
    RecordStore& goods = use(store, QStringLiteral("fwjg"));
    if (goods.findNext(2, line.name)) {
        goods.modifyRecord({{4, lowered(goods.readField(4), line.quantity)}});
        out.stockFound = true;
    } else {
        RecordStore& books = use(store, QStringLiteral("book"));
        if (books.findNext(2, line.name)) {
            books.modifyRecord({{4, lowered(books.readField(4), line.quantity)}});
            out.stockFound = true;
            out.soldBook = true;
        }
    }
    action.commit();
    return out;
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
