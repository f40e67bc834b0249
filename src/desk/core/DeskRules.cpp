#include "desk/core/DeskRules.h"

#include "members/core/MemberCards.h"
#include "platform/core/Conversions.h"
#include "reservations/core/Reservations.h"
#include "store/UseTable.h"

#include <algorithm>

namespace tw {

namespace {

const QString kPeople = QStringLiteral("people");
const QString kBorrow = QStringLiteral("borrow");
const QString kBook = QStringLiteral("book");
const QString kJournal = QStringLiteral("kalirun");

QString yuan()
{
    return QStringLiteral("￥");
}

// Whole days far beyond any card's life; keeps date arithmetic on typed nonsense defined.
constexpr double kMaxDays = 10'000'000;

// Moves to the member's next open rental from the cursor on. The exact-text search on the member
// field compares bytes without decoding records, so a desk action costs one pass over `borrow`
// instead of one predicate call per rental.
bool findOpenRentalOf(RecordStore& store, const QString& member)
{
    const QString open = rentalOpen();
    while (store.findNext(7, member)) {
        if (store.fieldEquals(15, open))
            return true;
        store.skip();
    }
    return false;
}

void setMemberState(RecordStore& store, const QString& member, const QString& state)
{
    RecordStore& people = useTable(store, kPeople);
    if (people.findNext(2, member) && people.readField(1) != state)
        people.modifyRecord({{1, state}});
}

} // namespace

bool isVoidedReturnTime(QByteArrayView returnTime)
{
    static const QByteArray mark = voidedRentalMark().toUtf8();
    return returnTime.startsWith(QByteArrayView(mark));
}

QString withoutFirstYuan(const QString& text)
{
    QString t = text;
    const qsizetype at = t.indexOf(yuan());
    if (at >= 0)
        t.remove(at, 1);
    return t;
}

qint64 rentDays(const QDate& rentalDay, const QDate& today)
{
    return std::max<qint64>(1, daysBetween(rentalDay, today));
}

bool isOverdue(const QDate& rentalDay, const QDate& today, double alarmDays)
{
    return isBelow(alarmDays, double(daysBetween(rentalDay, today)));
}

bool isOverdue(const QString& rentalDate, double overdueDays, const QDate& today)
{
    return isOverdue(textToDate(rentalDate), today, overdueDays);
}

QDate cardExpiryDate(const QDate& issued, double days)
{
    if (!issued.isValid())
        return {};
    return issued.addDays(qint64(std::clamp(days, -kMaxDays, kMaxDays)));
}

bool cardStillValid(const QDate& issued, double days, const QDate& today)
{
    return !cardExpired(issued, days, today);
}

bool belowAlarm(double value, double alarm)
{
    return isBelow(value, alarm);
}

RentLimit checkRentLimits(double booksAfter, double maxBooks, double totalAfter, double maxTotal)
{
    if (isBelow(maxBooks, booksAfter))
        return RentLimit::TooManyBooks;
    if (isBelow(maxTotal, totalAfter))
        return RentLimit::OverTotalPrice;
    return RentLimit::Allowed;
}

QStringList bookRowCells(const RecordStore& s)
{
    return {s.readField(1),          s.readField(2), s.readField(3),          s.readField(4),
            yuan() + s.readField(7), s.readField(5), yuan() + s.readField(11)};
}

QStringList openRentalRowCells(const RecordStore& s)
{
    return {s.readField(8), s.readField(1),          s.readField(2), s.readField(3),
            s.readField(4), yuan() + s.readField(5), s.readField(6), s.readField(9)};
}

QStringList rentalRecord(const QStringList& rowCells, const Renter& renter, const QDateTime& now)
{
    return {rowCells.value(1),
            rowCells.value(0),
            rowCells.value(2),
            numberToText(textToNumber(rowCells.value(3)) - 1),
            withoutFirstYuan(rowCells.value(4)),
            renter.cardType,
            renter.name,
            dayStamp(now.date()),
            rowCells.value(6),
            renter.idNumber,
            clockStamp(now.time()),
            QStringLiteral("待归还"),
            QStringLiteral("0"),
            QStringLiteral("0"),
            rentalOpen()};
}

QString recordRental(RecordStore& store, const QStringList& rowCells, const Renter& renter,
                     const QDateTime& now, const RentChecks& checks, qint64* rentalKey)
{
    StoreAction action(store);
    if (checks.maxBooks || checks.maxTotal) {
        const OpenRentals open = openRentalsOf(store, renter.name);
        const double price = moneyToNumber(rowCells.value(4));
        const RentLimit limit = checkRentLimits(open.count + 1, checks.maxBooks.value_or(1e300),
                                                open.totalPrice + price, checks.maxTotal.value_or(1e300));
        if (limit == RentLimit::TooManyBooks)
            return QStringLiteral("对不起，该卡最多可以租借图书") + checks.maxBooksText + QStringLiteral("本");
        if (limit == RentLimit::OverTotalPrice)
            return QStringLiteral("对不起，外借图书总价不能超过") + checks.maxTotalText;
    }
    RecordStore& book = useTable(store, kBook);
    // Several records may share a name; the first one in file order carries the stock.
    const bool found = book.findNext(2, rowCells.value(1));
    // The stock alarm is the book search's; here only a title with no copy left is refused.
    if (found && checks.needsCopy && !(textToNumber(book.readField(4)) > 1e-7))
        return QStringLiteral("《") + book.readField(2) + QStringLiteral("》已经没有库存，无法租借");
    const qint64 key = useTable(store, kBorrow).appendRecord(rentalRecord(rowCells, renter, now));
    if (found)
        useTable(store, kBook, false).modifyRecord({{4, numberToText(textToNumber(book.readField(4)) - 1)}});
    // The member is out with a book from this commit on: waiting for the window to close would
    // leave the state wrong for a member looked up earlier in the same window, or after a crash.
    if (!renter.name.isEmpty())
        setMemberState(store, renter.name, memberBorrowing());
    collectReservation(store, rowCells.value(1), renter.name, now);
    action.commit();
    if (rentalKey)
        *rentalKey = key;
    return {};
}

OpenRentals openRentalsOf(RecordStore& store, const QString& member)
{
    OpenRentals out;
    RecordStore& s = useTable(store, kBorrow);
    // One pass in file order: the count, the sum in the same order as a record-by-record total,
    // and the first open rental.
    while (findOpenRentalOf(s, member)) {
        if (out.count++ == 0) {
            out.firstBook = s.readField(1);
            out.firstDay = s.readField(8);
        }
        out.totalPrice += moneyToNumber(s.readField(5));
        s.skip();
    }
    return out;
}

QList<QStringList> openRentalRows(RecordStore& store, const QString& member)
{
    QList<QStringList> rows;
    RecordStore& s = useTable(store, kBorrow);
    while (findOpenRentalOf(s, member)) {
        rows.append(openRentalRowCells(s));
        s.skip();
    }
    return rows;
}

QList<BarcodeRental> openRentalsOfBarcode(RecordStore& store, const QString& barcode)
{
    QList<BarcodeRental> out;
    if (barcode.isEmpty())
        return out;
    RecordStore& s = useTable(store, kBorrow);
    const QString open = rentalOpen();
    while (s.findNext(2, barcode)) {
        if (s.fieldEquals(15, open))
            out.append({s.readField(7), s.readField(10), openRentalRowCells(s)});
        s.skip();
    }
    return out;
}

void markBorrowingIfOpen(RecordStore& store, const QString& member)
{
    if (member.isEmpty())
        return;
    if (findOpenRentalOf(useTable(store, kBorrow), member))
        setMemberState(store, member, memberBorrowing());
}

void markNotBorrowingIfNoneOpen(RecordStore& store, const QString& member)
{
    if (member.isEmpty())
        return;
    if (!findOpenRentalOf(useTable(store, kBorrow), member))
        setMemberState(store, member, memberNotBorrowing());
}

bool setWatchFlag(RecordStore& store, const QString& member, bool watched)
{
    if (member.isEmpty())
        return false;
    RecordStore& people = useTable(store, kPeople);
    if (!people.findNext(2, member))
        return false;
    people.modifyRecord({{13, flagText(watched)}});
    return true;
}

ReturnCharge returnCharge(bool byDailyRent, const QString& damage, const QString& rentalDayText,
                          const QString& dailyRentCell, const QDate& today)
{
    ReturnCharge c;
    c.byDailyRent = byDailyRent;
    c.days = rentDays(textToDate(rentalDayText), today);
    c.dailyRentText = withoutFirstYuan(dailyRentCell);
    c.damage = damage;
    const QString days = QString::number(c.days);
    const QString rentKind = QStringLiteral("日租金收入");
    const QString damageKind = QStringLiteral("损坏赔偿金");
    const double damageValue = textToNumber(damage);
    if (byDailyRent) {
        c.rent = double(c.days) * textToNumber(c.dailyRentText);
        c.charge = numberToText(c.rent + damageValue);
        if (damage != QStringLiteral("0")) {
            c.journal.append({damageKind, damage});
            c.journal.append({rentKind, numberToText(textToNumber(c.charge) - damageValue)});
        } else {
            c.journal.append({rentKind, c.charge});
        }
        c.message = QStringLiteral("归还成功，共租借") + days + QStringLiteral("天，日租金:￥") +
                    c.dailyRentText + QStringLiteral("，合计:￥") + numberToText(c.rent) +
                    QStringLiteral("\n\n损坏赔偿金:￥") + damage + QStringLiteral("，总计:￥") + c.charge;
    } else {
        // Without daily rent the card pays the damage alone; " 0" marks a return without damage.
        c.charge = damage;
        if (damage != QStringLiteral(" 0"))
            c.journal.append({damageKind, damage});
        c.message = QStringLiteral("归还成功，共租借") + days + QStringLiteral("天，损坏赔偿金:￥") + damage;
    }
    return c;
}

ReturnOutcome recordReturn(RecordStore& store, const ReturnRequest& request, const ReturnCharge& charge,
                           const QDateTime& now, int holdDays)
{
    ReturnOutcome out;
    // Both records are found inside the transaction that writes: a rental another counter has just
    // closed is not closed, nor charged, twice.
    StoreAction action(store);
    // Find both records first: a return that cannot close its rental must not charge the card, or
    // the member would pay again when the rental is returned later.
    RecordStore& people = useTable(store, kPeople);
    if (!people.findNext(2, request.member)) {
        out.result = ReturnResult::MemberMissing;
        return out;
    }
    RecordStore& borrow = useTable(store, kBorrow);
    bool found = false;
    while (!found && findOpenRentalOf(borrow, request.member)) {
        found = borrow.fieldEquals(1, request.book) && borrow.fieldEquals(8, request.rentalDay);
        if (!found)
            borrow.skip();
    }
    if (!found) {
        out.result = ReturnResult::RentalMissing;
        return out;
    }

    useTable(store, kPeople, false); // still on the member
    out.newBalance = numberToText(textToNumber(people.readField(7)) - textToNumber(charge.charge));
    FieldChanges card{{7, out.newBalance}};
    if (charge.byDailyRent) { // the damage earns no points
        const double pointsBefore = textToNumber(people.readField(16));
        const qint64 points = wholePart(pointsBefore + charge.rent);
        card.append({16, QString::number(points)});
        out.pointsAdded = double(points) - pointsBefore;
    }
    people.modifyRecord(card);

    const QString day = dayStamp(now.date());
    for (const auto& [kind, amount] : charge.journal) {
        out.journalKeys.append(
            useTable(store, kJournal)
                .appendRecord({kind, request.member, request.sex, amount, request.mobile, day}));
    }

    RecordStore& book = useTable(store, kBook);
    if (book.findNext(2, request.book))
        book.modifyRecord({{4, numberToText(textToNumber(book.readField(4)) + 1)}});

    RecordStore& rental = useTable(store, kBorrow, false);
    out.rentalKey = rental.currentKey();
    rental.modifyRecord({{12, day + QStringLiteral(" ") + clockStamp(now.time())},
                         {13, charge.damage},
                         {14, charge.charge},
                         {15, rentalReturned()}});
    markNotBorrowingIfNoneOpen(store, request.member);
    if (const auto hold = holdReturnedCopy(store, request.book, now.date(), holdDays)) {
        out.heldFor = hold->member;
        out.heldUntil = hold->until;
    }
    action.commit();
    return out;
}

} // namespace tw
