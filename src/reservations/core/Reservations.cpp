/*
 * Keeps the reservation table. Each record holds, in fields 1 to 7, the title, the member, the
 * time made, the state, the hold's last day, the closing time and the operator. A reservation
 * starts waiting in reserveTitle and becomes held when holdReturnedCopy gives it a returned copy.
 * It ends collected at a rent (collectReservation) or cancelled (cancelReservation), or shows as
 * expired once its last day has passed. reopenCollectedReservation turns a collected one back to
 * waiting or held. Lookups scan a table with findNext on one field and call skip to move past each
 * record they inspect.
 */
#include "reservations/core/Reservations.h"

#include "config/Settings.h"
#include "platform/core/Conversions.h"
#include "store/UseTable.h"

#include <algorithm>

namespace tw {

namespace {

const QString kReservation = QStringLiteral("reservation");
const QString kBook = QStringLiteral("book");

// Field numbers within a reservation record; readRecord's list is zero-based, so field n sits at
// index n - 1.
constexpr int kTitle = 1;
constexpr int kMember = 2;
constexpr int kMade = 3;
constexpr int kState = 4;
constexpr int kUntil = 5;
constexpr int kClosed = 6;
constexpr int kFields = 7;

// The form of the made and closed fields; reopenCollectedReservation matches on it, so closing and
// reopening must both use it.
QString stampOf(const QDateTime& now)
{
    return dayStamp(now.date()) + QStringLiteral(" ") + clockStamp(now.time());
}

// Waiting is open; held is open until its last day has passed; every other state is closed.
bool isOpen(const RecordStore& s, const QDate& today)
{
    const QString state = s.readField(kState);
    if (state == reservation::waiting())
        return true;
    return state == reservation::held() && !holdExpired(s.readField(kUntil), today);
}

ActiveHold holdOf(const RecordStore& s)
{
    // An unreadable last day gives an invalid date here.
    return {s.currentKey(), s.readField(kTitle), s.readField(kMember), textToDate(s.readField(kUntil))};
}

} // namespace

QString holdDaysKey()
{
    return QStringLiteral("预约保留天数");
}

int holdDays(const Settings& settings)
{
    const QString text = settings.read(holdDaysKey(), holdDaysKey()).trimmed();
    // A missing or invalid setting, such as "0", "abc" or "400", falls back to 3 days.
    return holdDaysProblem(text).isEmpty() ? text.toInt() : 3;
}

QString holdDaysProblem(const QString& typed)
{
    bool ok = false;
    const int days = typed.trimmed().toInt(&ok);
    // toInt fails on empty or non-integer text, so "" and "2.5" are refused just as 0 and 366 are.
    if (!ok || days < 1 || days > 365)
        return QStringLiteral("预约保留天数应为 1 到 365 之间的整数");
    return {};
}

bool holdExpired(const QString& heldUntil, const QDate& today)
{
    const QDate until = textToDate(heldUntil);
    // An empty or unreadable date counts as expired. The last day is still inside the hold: held
    // until the 10th, a copy is expired on the 11th but not on the 10th.
    return !until.isValid() || today > until;
}

QString reservationStateText(const QString& state, const QString& heldUntil, const QDate& today)
{
    if (state == reservation::held())
        return holdExpired(heldUntil, today) ? reservation::expired()
                                             : QStringLiteral("保留至 ") + heldUntil;
    return state;
}

ReserveResult reserveTitle(RecordStore& store, const QString& title, const QString& member,
                           const QDateTime& now, const QString& operatorName, qint64* key)
{
    if (member.isEmpty())
        return ReserveResult::NoMember;
    // Every return before commit leaves the action uncommitted, so a refusal writes nothing.
    StoreAction action(store);
    RecordStore& book = useTable(store, kBook);
    // Book field 2 is matched as the title, and field 4 is read as the number of copies on the
    // shelf.
    if (title.isEmpty() || !book.findNext(2, title))
        return ReserveResult::NoSuchTitle;
    const double onShelf = textToNumber(book.readField(4));
    const QDate today = now.date();
    int holds = 0;
    RecordStore& r = useTable(store, kReservation);
    while (r.findNext(kTitle, title)) {
        // Only open reservations count: a member's closed one does not block a new one, and only
        // open holds are counted against the shelf.
        if (isOpen(r, today)) {
            if (r.fieldEquals(kMember, member))
                return ReserveResult::AlreadyWaiting;
            if (r.fieldEquals(kState, reservation::held()))
                ++holds;
        }
        r.skip();
    }
    // A copy on the shelf that no open hold claims can be rented at once: 2 on the shelf and 1
    // held is refused as OnShelf, while 1 on the shelf and 1 held goes on.
    if (isBelow(double(holds), onShelf))
        return ReserveResult::OnShelf;
    const qint64 added = useTable(store, kReservation, false)
                             .appendRecord({title, member, stampOf(now), reservation::waiting(), QString(),
                                            QString(), operatorName});
    action.commit();
    // key is optional; callers that pass null get only the result.
    if (key)
        *key = added;
    return ReserveResult::Done;
}

QString reserveRefusalText(ReserveResult result, const QString& title, const QString& member)
{
    const QString book = QStringLiteral("《") + title + QStringLiteral("》");
    switch (result) {
    case ReserveResult::Done:
        return {};
    case ReserveResult::NoSuchTitle:
        return QStringLiteral("没有找到图书") + book;
    case ReserveResult::OnShelf:
        return book + QStringLiteral("还有在架的书，可以直接租借，无需预约");
    case ReserveResult::AlreadyWaiting:
        return member + QStringLiteral("已经预约了") + book;
    case ReserveResult::NoMember:
        return QStringLiteral("请先找到要预约的会员");
    }
    return {};
}

QString titleOfTypedBook(RecordStore& store, const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    RecordStore& book = useTable(store, kBook);
    if (book.findNext(1, text))
        return book.readField(2);
    // A barcode in book field 1 is tried first and gives that copy's title; otherwise the text
    // must itself match a title in field 2.
    return useTable(store, kBook).findNext(2, text) ? text : QString();
}

QString nameOfTypedMember(RecordStore& store, const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    RecordStore& people = useTable(store, QStringLiteral("people"));
    // The ID number in people field 4 is tried first and gives the name in field 2; otherwise the
    // text must itself match a name.
    if (people.findNext(4, text))
        return people.readField(2);
    return useTable(store, QStringLiteral("people")).findNext(2, text) ? text : QString();
}

std::optional<HoldGiven> holdReturnedCopy(RecordStore& store, const QString& title, const QDate& today, int days)
{
    RecordStore& r = useTable(store, kReservation);
    while (r.findNext(kTitle, title)) {
        // Only the first waiting record the scan meets gets the copy; one call makes at most one
        // hold.
        if (r.fieldEquals(kState, reservation::waiting())) {
            // For example, a copy returned on the 1st with 3 hold days is held until the 4th.
            const QDate until = today.addDays(days);
            r.modifyRecord({{kState, reservation::held()}, {kUntil, dayStamp(until)}});
            return HoldGiven{r.readField(kMember), until};
        }
        r.skip();
    }
    return std::nullopt;
}

QString holdNotice(const QString& title, const QString& member)
{
    return QStringLiteral("《") + title + QStringLiteral("》已被") + member + QStringLiteral("预约，请留书");
}

QList<ActiveHold> activeHoldsOfTitle(RecordStore& store, const QString& title, const QDate& today)
{
    QList<ActiveHold> out;
    RecordStore& r = useTable(store, kReservation);
    while (r.findNext(kTitle, title)) {
        if (r.fieldEquals(kState, reservation::held()) && !holdExpired(r.readField(kUntil), today))
            out.append(holdOf(r));
        r.skip();
    }
    return out;
}

QList<ActiveHold> activeHoldsOfMember(RecordStore& store, const QString& member, const QDate& today)
{
    QList<ActiveHold> out;
    if (member.isEmpty())
        return out;
    RecordStore& r = useTable(store, kReservation);
    while (r.findNext(kMember, member)) {
        if (r.fieldEquals(kState, reservation::held()) && !holdExpired(r.readField(kUntil), today))
            out.append(holdOf(r));
        r.skip();
    }
    return out;
}

std::optional<ActiveHold> holdInTheWay(RecordStore& store, const QString& title, const QString& renter,
                                       const QDate& today)
{
    QList<ActiveHold> others;
    for (const ActiveHold& h : activeHoldsOfTitle(store, title, today)) {
        if (h.member != renter)
            others.append(h);
    }
    if (others.isEmpty())
        return std::nullopt;
    RecordStore& book = useTable(store, kBook);
    // A title not found counts as 0 on the shelf, so any hold of another member is in the way.
    const double onShelf = book.findNext(2, title) ? textToNumber(book.readField(4)) : 0;
    // A copy beyond the holds of others may go to anyone.
    if (isBelow(double(others.size()), onShelf))
        return std::nullopt;
    // When several holds are in the way, the first one found is the one named in the question.
    return others.first();
}

QString holdInTheWayQuestion(const ActiveHold& hold, const QString& renter)
{
    return QStringLiteral("《") + hold.title + QStringLiteral("》为") + hold.member + QStringLiteral("预约保留至") +
           dayStamp(hold.until) + QStringLiteral("，仍要租给") + renter + QStringLiteral("吗？");
}

QString heldBooksText(const QList<ActiveHold>& holds)
{
    QStringList lines;
    for (const ActiveHold& h : holds)
        lines << QStringLiteral("预约到书：《") + h.title + QStringLiteral("》，保留至") + dayStamp(h.until);
    return lines.join(QLatin1Char('\n'));
}

bool collectReservation(RecordStore& store, const QString& title, const QString& member, const QDateTime& now)
{
    if (member.isEmpty() || title.isEmpty())
        return false;
    RecordStore& r = useTable(store, kReservation);
    const QDate today = now.date();
    // The member's hold first; a waiting reservation is collected when the copy came without one.
    std::optional<qint64> waitingKey;
    while (r.findNext(kMember, member)) {
        if (r.fieldEquals(kTitle, title) && isOpen(r, today)) {
            if (r.fieldEquals(kState, reservation::held())) {
                r.modifyRecord({{kState, reservation::collected()}, {kClosed, stampOf(now)}});
                return true;
            }
            if (!waitingKey)
                waitingKey = r.currentKey();
        }
        r.skip();
    }
    // With no open reservation of the member for the title, nothing changes and false is returned.
    if (!waitingKey || !r.goToKey(*waitingKey))
        return false;
    r.modifyRecord({{kState, reservation::collected()}, {kClosed, stampOf(now)}});
    return true;
}

QString reopenCollectedReservation(RecordStore& store, const QString& title, const QString& member,
                                   const QDateTime& rentedAt)
{
    if (member.isEmpty() || title.isEmpty())
        return {};
    // rentedAt must be the same time collectReservation was given, since the closing stamp is
    // matched as text.
    const QString closedAt = stampOf(rentedAt);
    std::optional<qint64> collectedKey;
    RecordStore& r = useTable(store, kReservation);
    while (r.findNext(kMember, member)) {
        if (r.fieldEquals(kTitle, title) && r.fieldEquals(kState, reservation::collected()) &&
            r.fieldEquals(kClosed, closedAt))
            collectedKey = r.currentKey();
        r.skip();
    }
    if (!collectedKey || !r.goToKey(*collectedKey))
        return {};
    // A hold has its last day; a reservation collected while it waited has none.
    const QString state = r.readField(kUntil).isEmpty() ? reservation::waiting() : reservation::held();
    r.modifyRecord({{kState, state}, {kClosed, QString()}});
    return member;
}

bool cancelReservation(RecordStore& store, qint64 key, const QDateTime& now)
{
    StoreAction action(store);
    RecordStore& r = useTable(store, kReservation);
    // A record that is missing, already closed or past its hold is left alone, and false tells the
    // caller.
    if (!r.goToKey(key) || !isOpen(r, now.date()))
        return false;
    r.modifyRecord({{kState, reservation::cancelled()}, {kClosed, stampOf(now)}});
    action.commit();
    return true;
}

QList<ReservationRow> reservationRows(RecordStore& store, const QDate& today)
{
    QList<ReservationRow> rows;
    RecordStore& r = useTable(store, kReservation);
    r.forEach([&] {
        const QStringList f = readRecord(r, kFields);
        rows.append({r.currentKey(),
                     {f.at(kTitle - 1), f.at(kMember - 1), f.at(kMade - 1),
                      reservationStateText(f.at(kState - 1), f.at(kUntil - 1), today)},
                     isOpen(r, today)});
        return true;
    });
    // Reversed so that the last stored record comes first.
    std::reverse(rows.begin(), rows.end());
    return rows;
}

} // namespace tw
