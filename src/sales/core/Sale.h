#pragma once

#include "store/RecordStore.h"

#include <QDate>
#include <QString>
#include <QStringList>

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

// What a purchase wrote.
struct SaleOutcome
{
    bool charged = false;    // the member was found and the card paid
    bool stockFound = false; // goods or a book of that name had its stock lowered
    bool soldBook = false;   // the stock lowered was a book's
    QString balanceBefore;
    QString balanceAfter;
    qint64 sellKey = 0; // the `sell` line appended
};

// Records one purchase as one commit: the `sell` record, the member's balance and points (when a
// member buys and is still on file) and the stock of the goods of that name, else of the first book
// of that name; a stock may go below zero. Raises StoreError and writes nothing when the store fails.
SaleOutcome recordSale(RecordStore& store, const SaleLine& line, const SaleFigures& figures, bool member,
                       const QString& discountText, const QString& memberName, const QDate& today);

// What a member is told after a purchase charged to the card.
QString memberSaleMessage(const SaleFigures& figures, const QString& discountText,
                          const QString& balanceBefore, const QString& balanceAfter);
QString walkInSaleMessage(const SaleFigures& figures);

} // namespace tw
