#pragma once

#include "store/RecordStore.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

// The quantity typed into the quantity box: the whole part of its number, toward zero; text that
// is no number gives 0.
qint64 purchaseQuantityFromText(const QString& text);
// Only a quantity of one or more can be sold: 0 would record an empty sale and a negative one
// would pay money onto the card.
inline bool isSaleableQuantity(qint64 quantity)
{
    return quantity >= 1;
}

// A member's discount factor as shown: "1" when the card holds none.
QString discountOrOne(const QString& storedDiscount);

// The card balance is below the alarm threshold (differences within 1e-7 count as equal).
bool balanceBelowAlarm(double balance, double alarm);

// One line being sold, as the goods list shows it.
struct SaleLine
{
    QString barcode;
    QString name;
    QString unitPriceText; // "￥" + price, as listed
    qint64 quantity = 0;
};

// The money of one purchase: amount is price times quantity; received is the amount times the
// discount for a member, the amount itself for a walk-in customer.
struct SaleFigures
{
    double amount = 0;
    double received = 0;
    qint64 points = 0; // whole part of what was received; members only
};

SaleFigures figureSale(const SaleLine& line, bool member, const QString& discountText);

// The `sell` record of the purchase: 9 fields for a member (discount text and name), 8 for a
// walk-in customer ("非会员无折扣", no purchaser).
QStringList sellRecord(const SaleLine& line, const SaleFigures& figures, const QDate& day, bool member,
                       const QString& discountText, const QString& memberName);

// Goods whose stock is below the quantity sold. The stock is the one a sale lowers: the goods of
// that name, else the first book of that name; lines of the same name count together. Goods in
// neither table have no stock to fall short of.
struct StockShortage
{
    QString name;
    QString stock; // as stored
    qint64 wanted = 0;
    bool book = false;
};

// What a purchase wrote.
struct SaleOutcome
{
    bool charged = false;    // the member was found and the card paid
    bool stockFound = false; // goods or a book of that name had its stock lowered
    bool soldBook = false;   // the stock lowered was a book's
    QString balanceBefore;
    QString balanceAfter;
    qint64 sellKey = 0; // the key of the `sell` record appended
    // Not empty: the stock read inside the sale no longer covers it, beyond what the clerk agreed
    // to; nothing was written.
    QList<StockShortage> shortages;
};

// Records one purchase as one commit: the `sell` record, the member's balance and points (when a
// member buys and is still on file) and the stock of the goods of that name, else of the first book
// of that name; a stock may go below zero. Raises StoreError and writes nothing when the store fails.
// `accepted`, when given, are the shortages the clerk agreed to sell below: the stock is read again
// inside the sale's transaction, and a shortage beyond them (another counter sold meanwhile) is
// handed back in `shortages` with nothing written. Without it the stock is not checked.
SaleOutcome recordSale(RecordStore& store, const SaleLine& line, const SaleFigures& figures, bool member,
                       const QString& discountText, const QString& memberName, const QDate& today,
                       const std::optional<QList<StockShortage>>& accepted = std::nullopt);

// A basket: several lines sold together in one action. The figures of each line are those of the
// one-line sale (the member's discount and points on each line); the totals are their sums.
struct BasketFigures
{
    QList<SaleFigures> lines;
    double amount = 0;
    double received = 0;
    qint64 points = 0;
};

BasketFigures figureBasket(const QList<SaleLine>& lines, bool member, const QString& discountText);

// The shortages of these lines.
QList<StockShortage> stockShortages(RecordStore& store, const QList<SaleLine>& lines);
// The shortages among `found` that the clerk has not agreed to: a title not asked about, more wanted
// than was asked, or a stock that has fallen since the question.
QList<StockShortage> shortagesBeyond(const QList<StockShortage>& found, const QList<StockShortage>& accepted);
// The stock a sale of goods of this name lowers, as stored now; empty when neither table has them.
std::optional<QString> stockOfGoods(RecordStore& store, const QString& name);
// "《X》库存只有1本，仍要卖出5本吗？" (件 for goods other than books).
QString oversellQuestion(const StockShortage& shortage);

// Why a member's card cannot pay the basket; empty when it can. The member is looked up by name as
// the sale does; a member no longer on file cannot pay.
QString cardPaymentProblem(RecordStore& store, const QString& memberName, double received);

// What a basket sale wrote.
struct BasketOutcome
{
    QString refusal; // not empty: nothing was written (the card cannot pay)
    bool charged = false;
    QString balanceBefore;
    QString balanceAfter;
    // The keys of the `sell` records appended, one per line in basket order.
    QList<qint64> sellKeys;
    // As in SaleOutcome: the stock no longer covers the basket; nothing was written.
    QList<StockShortage> shortages;
};

// Records a basket as one commit: one `sell` record per line as the one-line sale writes it, the
// member's balance and points once for the whole basket, and each line's stock. A member's basket
// is refused whole, nothing written, when the card cannot pay it. Raises StoreError and writes
// nothing when the store fails.
// `accepted` as for one purchase.
BasketOutcome recordBasketSale(RecordStore& store, const QList<SaleLine>& lines, const BasketFigures& figures,
                               bool member, const QString& discountText, const QString& memberName,
                               const QDate& today,
                               const std::optional<QList<StockShortage>>& accepted = std::nullopt);

// Cash tendered for a walk-in sale: the change, or empty when the cash is less than the total.
std::optional<double> changeFor(double cash, double total);

// What a member is told after a purchase charged to the card.
QString memberSaleMessage(const SaleFigures& figures, const QString& discountText,
                          const QString& balanceBefore, const QString& balanceAfter);
QString walkInSaleMessage(const SaleFigures& figures);

} // namespace tw
