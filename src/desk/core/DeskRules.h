#pragma once

#include "store/RecordStore.h"

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace tw {

inline QString rentalOpen()
{
    return QStringLiteral("未还");
}
inline QString rentalReturned()
{
    return QStringLiteral("已还");
}
inline QString memberBorrowing()
{
    return QStringLiteral("借书中");
}
inline QString memberNotBorrowing()
{
    return QStringLiteral("未借书");
}

// A voided rental is closed like a returned one, but neither charged nor counted as rented or
// returned: its return time (`borrow` field 12) is this mark followed by the time of the void.
inline QString voidedRentalMark()
{
    return QStringLiteral("已撤销 ");
}
bool isVoidedReturnTime(QByteArrayView returnTime);

// The text with its first "￥" removed (the rest kept as it is).
QString withoutFirstYuan(const QString& text);

// Rent is charged per started day: the day of the rental and the day after both count as one.
qint64 rentDays(const QDate& rentalDay, const QDate& today);
// A rental is overdue when more whole days than the alarm have passed since it was made.
bool isOverdue(const QDate& rentalDay, const QDate& today, double alarmDays);
// The same for a rental date as the lists and the day report read it from `borrow`.
bool isOverdue(const QString& rentalDate, double overdueDays, const QDate& today);
// The card runs `days` days from its issue; on the expiry day itself it no longer rents, and a card
// without a readable issue date does not rent at all (the members' rule, shared with the lists).
QDate cardExpiryDate(const QDate& issued, double days);
bool cardStillValid(const QDate& issued, double days, const QDate& today);
// Threshold checks: a value below the alarm, by more than 1e-7.
bool belowAlarm(double value, double alarm);

// The card's limits hold inclusively: exactly the most books, or exactly the most total price, is fine.
enum class RentLimit { Allowed, TooManyBooks, OverTotalPrice };
RentLimit checkRentLimits(double booksAfter, double maxBooks, double totalAfter, double maxTotal);

// The cells of one found `book` record in the renting list: barcode, name, code, stock,
// "￥" + sale price, type, "￥" + daily rent. Reads the current record of the current table.
QStringList bookRowCells(const RecordStore& store);
// The cells of one open rental in the returning list: rental day, name, barcode, code, stock left,
// "￥" + sale price, card type, daily rent as stored.
QStringList openRentalRowCells(const RecordStore& store);

// The member as the renting window shows it.
struct Renter
{
    QString name;
    QString cardType;
    QString idNumber;
};

// The `borrow` record a rental of the listed row appends.
QStringList rentalRecord(const QStringList& rowCells, const Renter& renter, const QDateTime& now);

// What a rental must still meet when it is written. The window checked it against what it had read,
// but another counter may have rented meanwhile: the rules are checked again inside the transaction
// that writes. Limits given as null are not checked.
struct RentChecks
{
    std::optional<double> maxBooks; // the card's most books at once
    std::optional<double> maxTotal; // the card's most total sale price out at once
    QString maxBooksText;
    QString maxTotalText;
    bool needsCopy = false; // refused when no copy of the title is left (stock 0 or less)
};

// Rents the listed book: appends the rental, lowers the stock of the first title of that name and
// sets the member (the first of that name) "借书中", and collects the member's reservation of the
// title, all in one commit. Returns the refusal to show
// when the checks no longer hold (and writes nothing); empty when the rental is recorded. Raises
// StoreError and writes nothing when the store fails. `rentalKey`, when given, receives the key of
// the appended rental.
QString recordRental(RecordStore& store, const QStringList& rowCells, const Renter& renter,
                     const QDateTime& now, const RentChecks& checks = {}, qint64* rentalKey = nullptr);

// The member's open rentals in `borrow`.
struct OpenRentals
{
    int count = 0;
    double totalPrice = 0; // sum of the sale prices
    QString firstBook;     // the first one in file order
    QString firstDay;
};
OpenRentals openRentalsOf(RecordStore& store, const QString& member);
// All of the member's open rentals in file order, as rows of the returning list.
QList<QStringList> openRentalRows(RecordStore& store, const QString& member);

// An open rental of a scanned barcode: who has the copy out and its row in the returning list.
struct BarcodeRental
{
    QString member;       // borrow field 7
    QString idNumber;     // borrow field 10
    QStringList rowCells; // as openRentalRowCells gives them
};
// The open rentals of the barcode (borrow field 2) in file order, found through the barcode's
// index: a scan at the counter never reads the whole table.
QList<BarcodeRental> openRentalsOfBarcode(RecordStore& store, const QString& barcode);

// Member state when a desk window closes: "借书中" while a rental is open (renting window),
// "未借书" when none is (returning window). Writes only when the state changes.
void markBorrowingIfOpen(RecordStore& store, const QString& member);
void markNotBorrowingIfNoneOpen(RecordStore& store, const QString& member);

// Watch flag of a member ("1" or "0"); false when there is no such member.
bool setWatchFlag(RecordStore& store, const QString& member, bool watched);

// What a return charges, worked out before anything is written.
struct ReturnCharge
{
    qint64 days = 1;
    QString dailyRentText; // the row's daily rent without "￥"
    double rent = 0;       // days x daily rent; zero without daily rent
    QString damage;        // the damage text as handed back (" 0" when no damage was asked for)
    QString charge;        // what the card pays
    bool byDailyRent = false;
    QList<std::pair<QString, QString>> journal; // (kind, amount) appended to `kalirun`, in order
    QString message;                            // the success message
};

// byDailyRent: the "按日租金计费" box; damage: "0" preset, the amount the damage dialog handed back,
// or " 0" without daily rent when the damage box was not ticked.
ReturnCharge returnCharge(bool byDailyRent, const QString& damage, const QString& rentalDayText,
                          const QString& dailyRentCell, const QDate& today);

// The listed rental being returned and who returns it.
struct ReturnRequest
{
    QString member;    // 姓名
    QString sex;       // 性别
    QString mobile;    // 手机
    QString book;      // the row's "图书名称"
    QString rentalDay; // the row's "   出借日"
};

enum class ReturnResult { Done, MemberMissing, RentalMissing };
struct ReturnOutcome
{
    ReturnResult result = ReturnResult::Done;
    QString newBalance;
    qint64 rentalKey = 0;      // the closed rental
    QList<qint64> journalKeys; // the `kalirun` lines appended
    double pointsAdded = 0;    // what the card's points rose by
    QString heldFor;           // the member the returned copy is now held for; empty when nobody waits
    QDate heldUntil;
};

// Writes one return as one commit: the card (balance, points), the journal, the stock, the closed
// rental, when nothing is left out the member state, and the hold of the copy for the oldest
// reservation of the title waiting for it. When the member or the rental cannot be
// found nothing is written. Raises StoreError and writes nothing when the store fails.
// `holdDays`: how long a copy someone waits for is held.
ReturnOutcome recordReturn(RecordStore& store, const ReturnRequest& request, const ReturnCharge& charge,
                           const QDateTime& now, int holdDays = 3);

} // namespace tw
