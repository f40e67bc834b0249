#pragma once

#include "store/RecordStore.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

class Settings;

// A member waits for a title whose copies are all out; a returned copy of it is then held for the
// oldest waiting member for the shop's number of days. The `reservation` table, one record a
// reservation: 1 title, 2 member, 3 made (day and time), 4 state, 5 held until (day), 6 closed at
// (day and time), 7 operator.
namespace reservation {
inline QString waiting()
{
    return QStringLiteral("等待中");
}
inline QString held()
{
    return QStringLiteral("保留");
}
inline QString collected()
{
    return QStringLiteral("已取书");
}
inline QString cancelled()
{
    return QStringLiteral("已取消");
}
inline QString expired()
{
    return QStringLiteral("已过期");
}
} // namespace reservation

// set.ini's section and key of the days a returned copy is held; 3 when unset or unreadable.
QString holdDaysKey(); // "预约保留天数"
int holdDays(const Settings& settings);
// Refuses anything but a whole number of days from 1 to 365; the reason in Chinese, empty when fine.
QString holdDaysProblem(const QString& typed);

// A hold is kept through its last day and gone the day after: the copy is back on the shelf for
// anyone, without anything written.
bool holdExpired(const QString& heldUntil, const QDate& today);

// The state a list shows: 等待中, "保留至 2014-10-09", 已取书, 已过期, 已取消.
QString reservationStateText(const QString& state, const QString& heldUntil, const QDate& today);

enum class ReserveResult { Done, NoSuchTitle, OnShelf, AlreadyWaiting, NoMember };
// Reserves the title for the member, one commit. Refused (nothing written) when there is no such
// title, when a copy is on the shelf that no hold keeps (the first record of the title carries the
// stock, lowered by every rental), or when the member already waits for it or has it held.
ReserveResult reserveTitle(RecordStore& store, const QString& title, const QString& member,
                           const QDateTime& now, const QString& operatorName, qint64* key = nullptr);
QString reserveRefusalText(ReserveResult result, const QString& title, const QString& member);

// What a person typed to name a book or a member for a reservation, resolved: the title of the
// book of that barcode, or of that title; the name of the member of that ID number, or of that
// name. Empty when there is none. The typed text is taken as it is, without blanks around it.
QString titleOfTypedBook(RecordStore& store, const QString& typed);
QString nameOfTypedMember(RecordStore& store, const QString& typed);

// A copy of the title came back: the oldest waiting reservation of it is held until today plus
// `days`. Writes inside the caller's action (the return's commit). Returns the member it is held
// for; empty when nobody waits.
struct HoldGiven
{
    QString member;
    QDate until;
};
std::optional<HoldGiven> holdReturnedCopy(RecordStore& store, const QString& title, const QDate& today, int days);
// "《X》已被Y预约，请留书"
QString holdNotice(const QString& title, const QString& member);

// A hold that still keeps a copy of the title today.
struct ActiveHold
{
    qint64 key = 0;
    QString title;
    QString member;
    QDate until;
};
QList<ActiveHold> activeHoldsOfTitle(RecordStore& store, const QString& title, const QDate& today);
QList<ActiveHold> activeHoldsOfMember(RecordStore& store, const QString& member, const QDate& today);

// Before a copy of the title goes to `renter`: the hold it would take from another member, when the
// copies on the shelf are no more than the holds of others. Null when nothing stands in the way.
std::optional<ActiveHold> holdInTheWay(RecordStore& store, const QString& title, const QString& renter,
                                       const QDate& today);
// "《X》为Y预约保留至…，仍要租给Z吗？"
QString holdInTheWayQuestion(const ActiveHold& hold, const QString& renter);
// "预约到书：《X》，保留至…" for each of the member's holds, one a line; empty when none.
QString heldBooksText(const QList<ActiveHold>& holds);

// The member rents the title: the member's waiting or held reservation of it is collected. Writes
// inside the caller's action (the rental's commit); false when the member had none.
bool collectReservation(RecordStore& store, const QString& title, const QString& member, const QDateTime& now);

// A rental made at `rentedAt` is voided: the reservation it collected (the member's, of the title,
// closed at that moment) is open again as it was, held (until its day) or waiting. Writes inside the
// caller's action (the void's commit). Returns the member it is open for again; empty when the
// rental collected none.
QString reopenCollectedReservation(RecordStore& store, const QString& title, const QString& member,
                                   const QDateTime& rentedAt);

// Cancels a waiting or held reservation, one commit; false (nothing written) when it is closed or gone.
bool cancelReservation(RecordStore& store, qint64 key, const QDateTime& now);

// The rows of the reservations list, newest first: title, member, made, state text.
struct ReservationRow
{
    qint64 key = 0;
    QStringList cells;
    bool open = false; // waiting, or held and not expired: it may be cancelled
};
QList<ReservationRow> reservationRows(RecordStore& store, const QDate& today);

} // namespace tw
