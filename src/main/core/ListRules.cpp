/*
 * Turns raw store records into list and warning rows, and runs the `borrow` queries those lists
 * need. Record lists are indexed by 1-based field number: field n sits at index n-1, and the row
 * builders give an empty cell for any field past the list's end. memberRentalsByName totals each
 * member's open rentals in one pass over `borrow`. The expiry helpers work from a rentable-day
 * count and an issue date. purgeReturnedRentals deletes the returned rentals of a date range,
 * logging the deletion when a stamp is given.
 */
#include "main/core/ListRules.h"

#include "operators/core/AuditLog.h"

#include "members/core/MemberCards.h"
#include "platform/core/Conversions.h"
#include "store/RecordStore.h"

namespace tw {

namespace {
QString yuan()
{
    return QStringLiteral("￥");
}
QString openState()
{
    return QStringLiteral("未还");
}
} // namespace

QStringList readFields(const RecordStore& store, int fieldCount, std::initializer_list<int> fields)
{
    // values starts as fieldCount empty strings and only the listed fields are filled, so each
    // listed field must lie in 1..fieldCount.
    QStringList values(fieldCount);
    for (int f : fields)
        values[f - 1] = store.readField(f);
    return values;
}

MemberRentalsByName memberRentalsByName(RecordStore& store)
{
    MemberRentalsByName byMember;
    // StoreReads is held for the whole walk, and the table is selected, opened and rewound to the
    // first record before searching.
    const StoreReads reads(store);
    store.selectTable(QStringLiteral("borrow"));
    store.openTable(QStringLiteral("borrow.bbr"));
    store.goFirst();
    // The exact-text search skips returned rentals without decoding them.
    const QString open = openState();
    while (store.findNext(15, open)) {
        // operator[] creates a zero total on a member's first open rental; members are keyed by
        // field 7, the borrower name.
        MemberRentals& totals = byMember[store.readField(7)];
        totals.priceSum += textToNumber(store.readField(5));
        // count++ == 0 holds only for the first rental found, so firstDate is the field-8 date of
        // the first open rental in table order. For example, rentals found dated 2014-10-12 and
        // then 2014-10-09 keep 2014-10-12.
        if (totals.count++ == 0) {
            totals.hasFirst = true;
            totals.firstDate = store.readField(8);
        }
        store.skip();
    }
    return byMember;
}

const MemberRentals& memberRentalsOf(const MemberRentalsByName& byMember, const QString& name)
{
    // A name with no open rentals gets one shared default-constructed total, so every caller still
    // gets a valid reference.
    static const MemberRentals none;
    const auto it = byMember.find(name);
    return it == byMember.end() ? none : it->second;
}

double remainingDays(const QString& rentableDays, const QString& issueDate, const QDate& today)
{
    return rentableDaysLeft(textToDate(issueDate), textToNumber(rentableDays), today);
}

QString expiryText(const QString& rentableDays, const QString& issueDate, const QDate& today)
{
    // An expired card shows 已到期. Otherwise the expiry is the issue date plus the whole part of the
    // day count; for example, 30.5 days from 2014-10-09 gives 2014-11-08.
    if (remainingDays(rentableDays, issueDate, today) < 0)
        return QStringLiteral("已到期");
    const QDate expiry = textToDate(issueDate).addDays(wholePart(textToNumber(rentableDays)));
    return longDateText(expiry);
}

bool nearlyExpired(const QString& rentableDays, const QString& issueDate, const QDate& today)
{
    // True when at most one day is left. For example, 1.5 days left gives 0.5, which is above
    // 1e-7, so the result is false; exactly 1 day gives 0, so the result is true. The 1e-7 keeps
    // rounding noise just above 1 counted as nearly expired.
    return !(remainingDays(rentableDays, issueDate, today) - 1 > 1e-7);
}

bool isLowBalance(const QString& balance, double balanceAlarm)
{
    return isBelow(textToNumber(balance), balanceAlarm);
}

bool isLowStock(const QString& stock, double stockAlarm)
{
    return isBelow(textToNumber(stock), stockAlarm);
}

MemberRow memberRow(const QStringList& people, const MemberRentals& open, const MemberListRules& rules,
                    bool listing)
{
    auto f = [&people](int n) { return n <= people.size() ? people.at(n - 1) : QString(); };
    MemberRow row;
    const QString state = f(1);
    const QString sex = f(3);
    if (sex == QStringLiteral("男"))
        row.icon = MaleIcon;
    else if (sex == QStringLiteral("女"))
        row.icon = FemaleIcon;

    QString note;
    // The note is overwritten in order: state note, then low balance, then overdue, so the last
    // rule that holds wins.
    if (state == QStringLiteral("未借书"))
        note = QStringLiteral("该会员闲置");
    else if (state == QStringLiteral("借书中"))
        note = QStringLiteral("正常租借");
    row.lowBalance = isLowBalance(f(7), rules.balanceAlarm);
    if (row.lowBalance)
        note = QStringLiteral("卡内余额不足");
    // Overdue is judged from the first open rental found for the member, and only when listing is
    // true.
    if (listing && open.hasFirst && isOverdue(open.firstDate, rules.overdueDays, rules.today))
        note = QStringLiteral("超过设定天数未还");

    row.cells = QStringList{state,
                            f(2),
                            sex,
                            f(4),
                            f(5),
                            f(6),
                            expiryText(f(9), f(12), rules.today),
                            yuan() + f(7),
                            yuan() + numberToText(open.priceSum),
                            QString::number(open.count) + QStringLiteral("本"),
                            f(16),
                            note};
    return row;
}

QStringList bookRow(const QStringList& book)
{
    auto f = [&book](int n) { return n <= book.size() ? book.at(n - 1) : QString(); };
    return {f(1), f(2), f(3), f(4), f(5), yuan() + f(7), f(8), yuan() + f(11), f(9)};
}

QStringList rentalRow(const QStringList& borrow)
{
    auto f = [&borrow](int n) { return n <= borrow.size() ? borrow.at(n - 1) : QString(); };
    // The cells follow the rental list's columns. The lent-time cell joins field 8 (the rental
    // date) and field 11 with a space.
    return {f(15),
            f(2),
            f(1),
            f(3),
            f(6),
            f(7),
            f(10),
            f(8) + QLatin1Char(' ') + f(11),
            f(12),
            f(9),
            yuan() + f(13),
            yuan() + f(14)};
}

QStringList lowBalanceWarning(const QString& memberName, double balanceAlarm)
{
    return {memberName, QStringLiteral("卡内余额不足￥") + numberToText(balanceAlarm), QString()};
}

QStringList overdueWarning(const QString& memberName, const QString& idNumber, double overdueDays)
{
    return {memberName, QStringLiteral("证件号:") + idNumber,
            QStringLiteral("超过") + numberToText(overdueDays) + QStringLiteral("天未还")};
}

QStringList lowStockWarning(const QString& bookName, const QString& barcode, double stockAlarm)
{
    return {bookName, QStringLiteral("条形码:") + barcode,
            QStringLiteral("库存数少于") + numberToText(stockAlarm) + QStringLiteral("本")};
}

bool rentedWithin(const QString& rentalDate, const QDate& from, const QDate& to)
{
    const QDate date = textToDate(rentalDate);
    // An unreadable date gives an invalid QDate and is never within the range; both end days are
    // included.
    return date.isValid() && date >= from && date <= to;
}

int purgeReturnedRentals(RecordStore& store, const QDate& from, const QDate& to, const AuditStamp* stamp)
{
    store.selectTable(QStringLiteral("borrow"));
    store.openTable(QStringLiteral("borrow.bbr"));
    store.goFirst();
    const QString returned = QStringLiteral("已还");
    // Only rentals whose field 15 is exactly 已还 can match, so open rentals in the range are never
    // deleted.
    const auto match = [&] { return store.fieldEquals(15, returned) && rentedWithin(store.readField(8), from, to); };
    // Without a stamp nothing is logged. With one, the log entry carries the range as 'from 至 to'
    // text, built from the two day stamps.
    if (!stamp)
        return store.deleteWhere(match);
    return deleteWhereLogged(store, *stamp, auditClearReturned(),
                             dayStamp(from) + QStringLiteral(" 至 ") + dayStamp(to), match);
}

bool containsEither(const QString& first, const QString& second, const QString& text)
{
    // Case-sensitive substring test on either string. An empty text is contained in any QString,
    // so it always matches.
    return first.contains(text, Qt::CaseSensitive) || second.contains(text, Qt::CaseSensitive);
}

} // namespace tw
