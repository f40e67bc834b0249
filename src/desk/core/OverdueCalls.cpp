/*
 * Builds the telephone list of overdue rentals and records the calls made to their members.
 * overdueRentals finds the open rentals of `borrow` by their state field and keeps those past the
 * alarm, then adds each member's phone from `people` and last call day from callMarks before
 * sorting. overdueTitles and overdueCells turn the result into the list's columns and rows, and
 * markCalled appends the `callmark` line that callMarks later reads back.
 */
#include "desk/core/OverdueCalls.h"

#include "desk/core/DeskRules.h"
#include "platform/core/Conversions.h"
#include "store/UseTable.h"

#include <algorithm>
#include <cmath>

namespace tw {

namespace {

const QString kBorrow = QStringLiteral("borrow");
const QString kPeople = QStringLiteral("people");
const QString kCallMark = QStringLiteral("callmark");

} // namespace

QList<OverdueRental> overdueRentals(RecordStore& store, double overdueDays, const QDate& today)
{
    QList<OverdueRental> out;
    StoreReads reads(store);
    // The open rentals through the index of their state: a shop of a million returned rentals
    // reads only the few still out.
    RecordStore& borrow = useTable(store, kBorrow);
    const QString open = rentalOpen();
    // Field 15 holds the rental state; each open rental is found in turn, and skip() moves past it
    // before the next search.
    while (borrow.findNext(15, open)) {
        const QString day = borrow.readField(8);
        const QDate rentalDay = textToDate(day);
        // A rental day that does not read as a date leaves the rental off the list.
        if (rentalDay.isValid() && isOverdue(rentalDay, today, overdueDays)) {
            OverdueRental r;
            r.member = borrow.readField(7);
            r.title = borrow.readField(1);
            r.barcode = borrow.readField(2);
            r.rentalDay = day;
            // Example: 10 days since the rental with an alarm of 7.5 gives ceil(2.5 − 1e-7) = 3.
            // The small subtraction keeps a difference that should be whole, but carries a tiny
            // floating error, from rounding up a day.
            r.daysOverdue = qint64(std::ceil(double(daysBetween(rentalDay, today)) - overdueDays - 1e-7));
            // The same charge a return today would make: started days times the daily rent in
            // field 9 without its "￥", e.g. 4 days at "￥1.5" gives 6.
            r.rentDue = double(rentDays(rentalDay, today)) * textToNumber(withoutFirstYuan(borrow.readField(9)));
            out.append(r);
        }
        borrow.skip();
    }
    if (out.isEmpty())
        return out;

    QHash<QString, QString> phones;
    for (const OverdueRental& r : out)
        phones.insert(r.member, QString());
    RecordStore& people = useTable(store, kPeople, false);
    for (auto it = phones.begin(); it != phones.end(); ++it) {
        // Each member is searched from the first record; field 5 of the first match on field 2
        // gives the phone, and a member not found keeps an empty one.
        people.goFirst();
        if (people.findNext(2, it.key()))
            it.value() = people.readField(5);
    }
    const QHash<QString, QString> marks = callMarks(store);
    for (OverdueRental& r : out) {
        r.phone = phones.value(r.member);
        r.calledOn = marks.value(r.member);
    }
    // Stable, so rentals with equal days overdue keep their `borrow` order.
    std::stable_sort(out.begin(), out.end(), [](const OverdueRental& a, const OverdueRental& b) {
        return a.daysOverdue > b.daysOverdue;
    });
    return out;
}

QStringList overdueTitles()
{
    return {QStringLiteral("会员"),   QStringLiteral("电话"),     QStringLiteral("图书名称"),
            QStringLiteral("条形码"), QStringLiteral("出借日"),   QStringLiteral("逾期天数"),
            QStringLiteral("应收租金"), QStringLiteral("电话通知")};
}

QStringList overdueCells(const OverdueRental& r)
{
    // A member never called gets an empty cell, not the bare prefix of calledText.
    return {r.member,
            r.phone,
            r.title,
            r.barcode,
            r.rentalDay,
            QString::number(r.daysOverdue),
            QStringLiteral("￥") + numberToText(r.rentDue),
            r.calledOn.isEmpty() ? QString() : calledText(r.calledOn)};
}

QHash<QString, QString> callMarks(RecordStore& store)
{
    QHash<QString, QString> marks;
    RecordStore& c = useTable(store, kCallMark);
    c.forEach([&] {
        // Record order is the order they were made: the last one stands.
        marks.insert(c.readField(1), c.readField(2));
        return true;
    });
    return marks;
}

bool markCalled(RecordStore& store, const QString& member, const QDateTime& now, const QString& operatorName)
{
    if (member.isEmpty())
        return false;
    StoreAction action(store);
    useTable(store, kCallMark).appendRecord({member, dayStamp(now.date()), operatorName});
    action.commit();
    return true;
}

QString calledText(const QString& day)
{
    return QStringLiteral("已电话通知 ") + day;
}

} // namespace tw
