/*
 * Remembers the counter's last rental, return, sale or top-up as a CounterAction, describes it,
 * decides whether it may be voided and voids it. refusalOf checks in a fixed order: operator, age,
 * missing records, an earlier void, then the kind's own state; voidCounterAction repeats those
 * checks inside one StoreAction before applying the reversal. Reversals append negated lines and
 * rewrite status fields rather than delete records, and each void is logged with the reversed
 * records under the tag alreadyVoided looks for. Most helpers act on a table's current record, so
 * each positioning call must directly precede the reads and writes that rely on it.
 */
#include "undo/core/CounterVoid.h"

#include "desk/core/DeskRules.h"
#include "operators/core/Operators.h"
#include "platform/core/Conversions.h"
#include "reservations/core/Reservations.h"
#include "store/UseTable.h"

#include <algorithm>

namespace tw {

namespace {

const QString kPeople = QStringLiteral("people");
const QString kBorrow = QStringLiteral("borrow");
const QString kBook = QStringLiteral("book");
const QString kGoods = QStringLiteral("fwjg");
const QString kJournal = QStringLiteral("kalirun");
const QString kSell = QStringLiteral("sell");

// A key of 0 or below counts as absent without touching the store; a.keys.value(0) on an empty key
// list yields 0, so such an action reads nothing and is refused.
bool readKey(RecordStore& store, const QString& alias, qint64 key, QStringList* fields)
{
    return key > 0 && store.readByKey(alias, key, fields);
}

// Leaves the table current on the record of that key.
bool goToKey(RecordStore& store, const QString& alias, qint64 key)
{
    return key > 0 && useTable(store, alias, false).goToKey(key);
}

// Leaves `people` current on the first member of that name, as every counter action finds it.
bool goToMember(RecordStore& store, const QString& member)
{
    // An empty name, as a walk-in sale has, never matches; field 2 of `people` is the field
    // searched.
    return !member.isEmpty() && useTable(store, kPeople).findNext(2, member);
}

QString negated(const QString& amount)
{
    // Zero is returned as "0" without negation; any other amount is parsed and written back with
    // its sign flipped, e.g. "12.5" becomes numberToText(-12.5).
    const double value = textToNumber(amount);
    return value == 0 ? QStringLiteral("0") : numberToText(-value);
}

QString yuan(double amount)
{
    return QStringLiteral("￥") + numberToText(amount);
}

QString refusedGone(const QString& what)
{
    return QStringLiteral("这笔") + what + QStringLiteral("的记录已不存在，不能撤销");
}

QString memberGone(const QString& member)
{
    return QStringLiteral("会员") + member + QStringLiteral("已不存在，不能撤销");
}

QString journalGone()
{
    return QStringLiteral("这笔业务的收入记录已被删除，不能撤销");
}

// The records an action left, read by key; what is missing is refused by the checks.
struct Records
{
    // Filled only for rentals and returns; list index n is the field numbered n+1 in readField and
    // modifyRecord, e.g. the status is value(14) here and field 15 there.
    QStringList rental;       // `borrow`
    // One entry per key in key order, an empty list where the record was missing, so a line's
    // position matches its key.
    QList<QStringList> lines; // `sell` or `kalirun` lines
    // Only the first missing record's reason is kept, so a missing rental wins over a missing
    // income line.
    QString refusal;
};

Records readRecords(RecordStore& store, const CounterAction& a)
{
    Records r;
    switch (a.kind) {
    case CounterAction::Kind::Rental:
        if (!readKey(store, kBorrow, a.keys.value(0), &r.rental))
            r.refusal = refusedGone(QStringLiteral("租借"));
        break;
    case CounterAction::Kind::Return:
        if (!readKey(store, kBorrow, a.keys.value(0), &r.rental))
            r.refusal = refusedGone(QStringLiteral("归还"));
        for (qint64 key : a.journalKeys) {
            QStringList line;
            if (!readKey(store, kJournal, key, &line) && r.refusal.isEmpty())
                r.refusal = journalGone();
            r.lines.append(line);
        }
        break;
    case CounterAction::Kind::Sale:
        // A sale with no keys has nothing to reverse and is refused as gone.
        if (a.keys.isEmpty())
            r.refusal = refusedGone(QStringLiteral("销售"));
        for (qint64 key : a.keys) {
            QStringList line;
            if (!readKey(store, kSell, key, &line) && r.refusal.isEmpty())
                r.refusal = QStringLiteral("这笔销售的记录已被删除，不能撤销");
            r.lines.append(line);
        }
        break;
    case CounterAction::Kind::TopUp: {
        QStringList line;
        if (!readKey(store, kJournal, a.keys.value(0), &line))
            r.refusal = journalGone();
        r.lines.append(line);
        break;
    }
    }
    return r;
}

QString auditWhat(CounterAction::Kind kind)
{
    switch (kind) {
    case CounterAction::Kind::Rental:
        return auditVoidRental();
    case CounterAction::Kind::Return:
        return auditVoidReturn();
    case CounterAction::Kind::Sale:
        return auditVoidSale();
    case CounterAction::Kind::TopUp:
        break;
    }
    // The top-up case leaves the switch and ends here.
    return auditVoidTopUp();
}

// The record a void names in its log entry, by table and key: "borrow#12".
QString recordTag(const CounterAction& a)
{
    // Sales are tagged by their first `sell` key, top-ups by their journal key, rentals and
    // returns by their rental key; a rental and its return share a tag, but alreadyVoided only
    // searches entries of the action's own kind.
    const QString alias = a.kind == CounterAction::Kind::Sale    ? kSell
                          : a.kind == CounterAction::Kind::TopUp ? kJournal
                                                                 : kBorrow;
    return alias + QLatin1Char('#') + QString::number(a.keys.value(0));
}

// A void's log entry names the records it reversed: the same action is never voided twice, whoever
// holds its description.
bool alreadyVoided(RecordStore& store, const CounterAction& a)
{
    const QString tag = recordTag(a);
    RecordStore& audit = useTable(store, QStringLiteral("audit"));
    // findNext moves to the next entry whose field 3 is this kind's void title; only the first
    // line of field 5 is compared, since auditBefore puts the tag there, and skip() steps past a
    // non-matching entry so the search goes on.
    while (audit.findNext(3, auditWhat(a.kind))) {
        if (audit.readField(5).section(QLatin1Char('\n'), 0, 0) == tag)
            return true;
        audit.skip();
    }
    return false;
}

// "之后已有一笔销售（…）": a later action the void would leave wrong.
QString refusedAfter(const QString& what, const QString& detail)
{
    return QStringLiteral("之后已有一笔") + what + QStringLiteral("（") + detail + QStringLiteral("）");
}

// The first rental of the title after the return (a rental newer than every rental that existed
// when it came back) that was not voided since, named; empty when none.
QString rentalAfter(RecordStore& store, const QString& book, qint64 rentalsBefore)
{
    QString found;
    RecordStore& borrow = useTable(store, kBorrow);
    // Visits only rentals keyed after rentalsBefore; returning true moves on, false stops at the
    // first match. Rentals whose field 12 carries the void mark were undone themselves and do not
    // count.
    borrow.forEachAfter(rentalsBefore, [&] {
        if (!borrow.fieldEquals(1, book) || borrow.readField(12).startsWith(voidedRentalMark()))
            return true;
        found = refusedAfter(QStringLiteral("租借"), QStringLiteral("《") + book + QStringLiteral("》，") +
                                                         borrow.readField(7) + QStringLiteral("，") +
                                                         borrow.readField(8) + QStringLiteral(" ") +
                                                         borrow.readField(11));
        return false;
    });
    return found;
}

// A sale of the book's copies after the return that was not voided since (a void appends the line
// again with the quantity negated), named; empty when none.
QString saleOfBookAfter(RecordStore& store, const QString& book, qint64 salesBefore)
{
    // Goods of the same name take the sale's stock before the book does.
    if (useTable(store, kGoods).findNext(2, book))
        return {};
    double sold = 0;
    QString last;
    RecordStore& sell = useTable(store, kSell);
    // Quantities are summed so a sale and its void cancel: lines of 2 and then -2 give 0 and no
    // refusal. last keeps the text of the latest positive line.
    sell.forEachAfter(salesBefore, [&] {
        if (!sell.fieldEquals(2, book))
            return true;
        const double quantity = textToNumber(sell.readField(3));
        sold += quantity;
        if (quantity > 0)
            last = refusedAfter(QStringLiteral("销售"), QStringLiteral("《") + book + QStringLiteral("》×") +
                                                            sell.readField(3) + QStringLiteral("，") +
                                                            sell.readField(8));
        return true;
    });
    return sold > 0 ? last : QString();
}

// What the void of a top-up would leave unpaid: the last charge on the member's card since, a sale
// on or after the top-up's day or an income line booked after it; empty when none is on file.
QString chargeAfter(RecordStore& store, const CounterAction& a)
{
    QString found;
    RecordStore& journal = useTable(store, kJournal);
    // Visits journal lines keyed after the top-up line; each match overwrites found, so the latest
    // one is named.
    journal.forEachAfter(a.keys.value(0), [&] {
        // What a return took off the card; a top-up or a card's fee is no charge on it.
        const bool charge = journal.fieldEquals(1, QStringLiteral("日租金收入")) ||
                            journal.fieldEquals(1, QStringLiteral("损坏赔偿金"));
        if (charge && journal.fieldEquals(2, a.member) && textToNumber(journal.readField(4)) > 0)
            found = refusedAfter(journal.readField(1), a.member + QStringLiteral("，￥") + journal.readField(4) +
                                                           QStringLiteral("，") + journal.readField(6));
        return true;
    });
    const QDate day = a.when.date();
    RecordStore& sell = useTable(store, kSell);
    // Every `sell` line is read and compared by day only, so a sale earlier on the top-up's day
    // also counts; a match here replaces any journal charge found above.
    sell.forEach([&] {
        if (sell.fieldEquals(9, a.member) && textToNumber(sell.readField(7)) > 0 &&
            textToDate(sell.readField(8)) >= day)
            found = refusedAfter(QStringLiteral("销售"), QStringLiteral("《") + sell.readField(2) +
                                                             QStringLiteral("》，") + a.member +
                                                             QStringLiteral("，") + sell.readField(8));
        return true;
    });
    return found;
}

QString refusalOf(RecordStore& store, const CounterAction& a, const Records& r, const QString& operatorName,
                  const QDateTime& now)
{
    // Only the operator who handled the action or the boss may void it.
    if (operatorName != a.operatorName && operatorName != bossName())
        return QStringLiteral("这笔业务由") + a.operatorName + QStringLiteral("办理，只有") + a.operatorName +
               QStringLiteral("本人或老板可以撤销");
    // A negative age, with now before the action, is refused just like one older than
    // kVoidSeconds.
    const qint64 age = a.when.secsTo(now);
    if (age < 0 || age > kVoidSeconds)
        return QStringLiteral("这笔业务已超过10分钟，不能撤销");
    if (!r.refusal.isEmpty())
        return r.refusal;
    // Reached only when the records still exist, so recordTag always works from a real key.
    if (alreadyVoided(store, a))
        return QStringLiteral("这笔业务已经撤销，不能再次撤销");

    switch (a.kind) {
    case CounterAction::Kind::Rental:
        // A rental can be voided only while its status is still open.
        if (r.rental.value(14) != rentalOpen())
            return QStringLiteral("《") + r.rental.value(0) + QStringLiteral("》已经归还，不能撤销这笔租借");
        break;
    case CounterAction::Kind::Return:
        // voidRental also leaves status rentalReturned(), so the return-time field is passed to
        // isVoidedReturnTime as a second condition.
        if (r.rental.value(14) != rentalReturned() || isVoidedReturnTime(r.rental.value(11).toUtf8()))
            return QStringLiteral("《") + r.rental.value(0) +
                   QStringLiteral("》的租借已有变动，不能撤销这笔归还");
        if (!goToMember(store, a.member))
            return memberGone(a.member);
        // Every later action the return made possible: the copy it put back went out again.
        if (const QString rented = rentalAfter(store, r.rental.value(0), a.rentalsBefore); !rented.isEmpty())
            return rented + QStringLiteral("，不能撤销这笔归还");
        if (const QString sold = saleOfBookAfter(store, r.rental.value(0), a.salesBefore); !sold.isEmpty())
            return sold + QStringLiteral("，不能撤销这笔归还");
        // Voiding takes the copy back out of stock: with stock "0", 0 - 1 is below 0 and the void
        // is refused; a title without a `book` record skips this check.
        if (RecordStore& book = useTable(store, kBook);
            book.findNext(2, r.rental.value(0)) && isBelow(textToNumber(book.readField(4)) - 1, 0))
            return QStringLiteral("《") + r.rental.value(0) + QStringLiteral("》的库存已为") + book.readField(4) +
                   QStringLiteral("，撤销这笔归还后将少于0，不能撤销");
        break;
    case CounterAction::Kind::Sale:
        // A cash sale touches no card, so its member need not exist.
        if (a.cardCharged && !goToMember(store, a.member))
            return memberGone(a.member);
        break;
    case CounterAction::Kind::TopUp: {
        if (!goToMember(store, a.member))
            return memberGone(a.member);
        // store.readField(7) is the balance of the member goToMember just found. Before 20, top-up
        // 100, balanceAfter "120", balance now 50: after is -50, the floor min(0, 20) is 0, so it
        // is refused. Before -30, top-up 100, balance now 70: after is -30, not below the floor
        // -30, so it is allowed.
        const double amount = textToNumber(r.lines.value(0).value(3));
        const double after = textToNumber(store.readField(7)) - amount;
        const double before = textToNumber(a.balanceAfter) - amount;
        // What the card held before the top-up may be negative already; only money spent since
        // would take it lower.
        if (isBelow(after, std::min(0.0, before))) {
            const QString spent = QStringLiteral("撤销后卡内余额将为") + yuan(after) + QStringLiteral("，不能撤销");
            if (const QString charge = chargeAfter(store, a); !charge.isEmpty())
                return charge + QStringLiteral("用了充值的钱，") + spent;
            return QStringLiteral("会员") + a.member + QStringLiteral("充值的钱已经消费，") + spent;
        }
        break;
    }
    }
    return {};
}

QString memberOrWalkIn(const QString& member)
{
    return member.isEmpty() ? QStringLiteral("散客") : member;
}

// Card balance and points of the member `people` is positioned on, raised by the amounts.
QString giveBack(RecordStore& store, double money, double pointsTaken)
{
    // Requires `people` positioned on the member; points go down by pointsTaken, and field 16 is
    // written only when that is nonzero. Returns the new balance text for the message.
    const QString balance = numberToText(textToNumber(store.readField(7)) + money);
    FieldChanges changes{{7, balance}};
    if (pointsTaken != 0)
        changes.append({16, numberToText(textToNumber(store.readField(16)) - pointsTaken)});
    store.modifyRecord(changes);
    return balance;
}

// The stock of the current record of `book` or `fwjg`.
void changeStock(RecordStore& store, double by)
{
    // Callers must first position `book` or `fwjg` with findNext; by is added to field 4.
    store.modifyRecord({{4, numberToText(textToNumber(store.readField(4)) + by)}});
}

QString voidRental(RecordStore& store, const CounterAction& a, const Records& r, const QDateTime& now)
{
    const QString book = r.rental.value(0);
    // The rental record is kept but closed: void mark and time in field 12, both amounts zeroed,
    // status set to returned.
    goToKey(store, kBorrow, a.keys.value(0));
    store.modifyRecord(
        {{12, voidedRentalMark() + dayStamp(now.date()) + QStringLiteral(" ") + clockStamp(now.time())},
         {13, QStringLiteral("0")},
         {14, QStringLiteral("0")},
         {15, rentalReturned()}});
    if (useTable(store, kBook).findNext(2, book))
        changeStock(store, 1);
    // Runs after the status change, so this rental no longer counts as open for its member in
    // value(6).
    markNotBorrowingIfNoneOpen(store, r.rental.value(6));
    // The copy it took from a hold is held for that member again.
    const QDateTime rentedAt(textToDate(r.rental.value(7)), QTime::fromString(r.rental.value(10), QStringLiteral("H:m")));
    if (!reopenCollectedReservation(store, book, r.rental.value(6), rentedAt).isEmpty())
        return QStringLiteral("已撤销《") + book + QStringLiteral("》的租借，库存已退回，预约已恢复");
    return QStringLiteral("已撤销《") + book + QStringLiteral("》的租借，库存已退回");
}

QString voidReturn(RecordStore& store, const CounterAction& a, const Records& r)
{
    const QString book = r.rental.value(0);
    // value(13) is what the return charged the card; giveBack puts it back and takes off again the
    // points the return added.
    const double charge = textToNumber(r.rental.value(13));
    goToMember(store, a.member);
    const QString balance = giveBack(store, charge, a.pointsAdded);
    // Read while `people` is still current from giveBack; the member is marked borrowing again
    // because the rental reopens.
    if (store.readField(1) != memberBorrowing())
        store.modifyRecord({{1, memberBorrowing()}});
    // Each income line of the return is appended again with its amount negated, leaving the
    // original line in place.
    for (const QStringList& line : r.lines) {
        useTable(store, kJournal)
            .appendRecord({line.value(0), line.value(1), line.value(2), negated(line.value(3)), line.value(4),
                           line.value(5)});
    }
    if (useTable(store, kBook).findNext(2, book))
        changeStock(store, -1);
    // The borrow record goes back to waiting for return, with both amounts zeroed and status open.
    goToKey(store, kBorrow, a.keys.value(0));
    store.modifyRecord({{12, QStringLiteral("待归还")},
                        {13, QStringLiteral("0")},
                        {14, QStringLiteral("0")},
                        {15, rentalOpen()}});
    return QStringLiteral("已撤销《") + book + QStringLiteral("》的归还，退回卡内") + yuan(charge) +
           QStringLiteral("，卡内余额￥") + balance;
}

QString voidSale(RecordStore& store, const CounterAction& a, const Records& r)
{
    double received = 0;
    for (const QStringList& line : r.lines) {
        // Quantity, value(4) and the received amount are negated; the other columns are copied as
        // they were.
        QStringList reversed = line;
        reversed[2] = negated(line.value(2));
        reversed[4] = negated(line.value(4));
        reversed[6] = negated(line.value(6));
        useTable(store, kSell).appendRecord(reversed);
        received += textToNumber(line.value(6));
        // The stock the sale lowered: other goods of that name first, then books.
        const double quantity = textToNumber(line.value(2));
        if (useTable(store, kGoods).findNext(2, line.value(1)))
            changeStock(store, quantity);
        else if (useTable(store, kBook).findNext(2, line.value(1)))
            changeStock(store, quantity);
    }
    // A cash sale touches no card, so only the cash to hand back is reported.
    if (!a.cardCharged)
        return QStringLiteral("已撤销这笔销售，应退还现金") + yuan(received);
    goToMember(store, a.member);
    const QString balance = giveBack(store, received, a.pointsAdded);
    return QStringLiteral("已撤销这笔销售，退回卡内") + yuan(received) + QStringLiteral("，卡内余额￥") +
           balance;
}

QString voidTopUp(RecordStore& store, const CounterAction& a, const Records& r)
{
    const QStringList& line = r.lines.value(0);
    goToMember(store, a.member);
    // The amount comes off the card while `people` is still current, before useTable switches to
    // the journal.
    const QString balance = giveBack(store, -textToNumber(line.value(3)), 0);
    useTable(store, kJournal)
        .appendRecord({line.value(0), line.value(1), line.value(2), negated(line.value(3)), line.value(4),
                       line.value(5)});
    return QStringLiteral("已撤销会员") + a.member + QStringLiteral("的充值￥") + line.value(3) +
           QStringLiteral("，卡内余额￥") + balance;
}

// The records the void reverses, as they were, one a line, the first named by its tag.
QString auditBefore(const CounterAction& a, const Records& r)
{
    // The tag is the first line, the only part alreadyVoided compares.
    QStringList lines{recordTag(a)};
    if (!r.rental.isEmpty())
        lines << auditLine(r.rental);
    for (const QStringList& line : r.lines)
        lines << auditLine(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString auditVoidRental()
{
    return QStringLiteral("撤销租借");
}
QString auditVoidReturn()
{
    return QStringLiteral("撤销归还");
}
QString auditVoidSale()
{
    return QStringLiteral("撤销销售");
}
QString auditVoidTopUp()
{
    return QStringLiteral("撤销充值");
}

namespace {
CounterAction stamped(const AuditStamp& by, CounterAction::Kind kind, const QString& member)
{
    CounterAction a;
    a.kind = kind;
    a.operatorName = by.operatorName;
    a.when = by.when;
    a.member = member;
    return a;
}

AuditStamp stampOf(const AppContext& ctx)
{
    return {ctx.operatorName(), ctx.now()};
}
} // namespace

CounterAction rentalAction(const AuditStamp& by, const QString& member, qint64 rentalKey)
{
    CounterAction a = stamped(by, CounterAction::Kind::Rental, member);
    a.keys = {rentalKey};
    return a;
}

CounterAction returnAction(RecordStore& store, const AuditStamp& by, const QString& member, qint64 rentalKey,
                           const QList<qint64>& journalKeys, double pointsAdded)
{
    CounterAction a = stamped(by, CounterAction::Kind::Return, member);
    a.keys = {rentalKey};
    a.journalKeys = journalKeys;
    a.pointsAdded = pointsAdded;
    RecordStore& borrow = useTable(store, kBorrow, false);
    // Moving to the last record gives the newest key, so later rentals and sales are those keyed
    // above it; max keeps the rental's own key as the floor.
    borrow.goToRecord(borrow.recordCount());
    a.rentalsBefore = std::max(rentalKey, borrow.currentKey());
    RecordStore& sell = useTable(store, kSell, false);
    sell.goToRecord(sell.recordCount());
    a.salesBefore = sell.currentKey();
    return a;
}

CounterAction saleAction(const AuditStamp& by, const QString& member, const QList<qint64>& sellKeys,
                         bool cardCharged, double pointsAdded)
{
    CounterAction a = stamped(by, CounterAction::Kind::Sale, member);
    a.keys = sellKeys;
    a.cardCharged = cardCharged;
    // Cash sales gave no points, so a void of one never takes any back.
    a.pointsAdded = cardCharged ? pointsAdded : 0;
    return a;
}

CounterAction topUpAction(const AuditStamp& by, const QString& member, qint64 journalKey,
                          const QString& balanceAfter)
{
    CounterAction a = stamped(by, CounterAction::Kind::TopUp, member);
    a.keys = {journalKey};
    a.balanceAfter = balanceAfter;
    return a;
}

void rememberRental(AppContext& ctx, const QString& member, qint64 rentalKey)
{
    ctx.lastCounterAction = rentalAction(stampOf(ctx), member, rentalKey);
}

void rememberReturn(AppContext& ctx, const QString& member, qint64 rentalKey,
                    const QList<qint64>& journalKeys, double pointsAdded)
{
    try {
        ctx.lastCounterAction =
            returnAction(ctx.store(), stampOf(ctx), member, rentalKey, journalKeys, pointsAdded);
    } catch (const StoreError&) {
        // The return stands; without the mark it cannot be told from a later rental, so it is not
        // offered for voiding.
        ctx.lastCounterAction.reset();
    }
}

void rememberSale(AppContext& ctx, const QString& member, const QList<qint64>& sellKeys, bool cardCharged,
                  double pointsAdded)
{
    ctx.lastCounterAction = saleAction(stampOf(ctx), member, sellKeys, cardCharged, pointsAdded);
}

void rememberTopUp(AppContext& ctx, const QString& member, qint64 journalKey, const QString& balanceAfter)
{
    ctx.lastCounterAction = topUpAction(stampOf(ctx), member, journalKey, balanceAfter);
}

QString describeCounterAction(RecordStore& store, const CounterAction& a)
{
    // Missing records give empty values, so an action whose records are gone is still described.
    const Records r = readRecords(store, a);
    QString what;
    switch (a.kind) {
    case CounterAction::Kind::Rental:
        what = QStringLiteral("租借图书《") + r.rental.value(0) + QStringLiteral("》\n会员：") + a.member;
        break;
    case CounterAction::Kind::Return:
        what = QStringLiteral("归还图书《") + r.rental.value(0) + QStringLiteral("》\n会员：") + a.member +
               QStringLiteral("\n卡内扣款：") + yuan(textToNumber(r.rental.value(13)));
        break;
    case CounterAction::Kind::Sale: {
        QStringList goods;
        double received = 0;
        for (const QStringList& line : r.lines) {
            goods << line.value(1) + QStringLiteral(" ×") + line.value(2);
            received += textToNumber(line.value(6));
        }
        what = QStringLiteral("店内消费：") + goods.join(QStringLiteral("、")) +
               QStringLiteral("\n实收金额：") + yuan(received) + QStringLiteral("\n会员：") +
               memberOrWalkIn(a.member);
        break;
    }
    case CounterAction::Kind::TopUp:
        what = QStringLiteral("会员充值：￥") + r.lines.value(0).value(3) + QStringLiteral("\n会员：") +
               a.member;
        break;
    }
    return what + QStringLiteral("\n办理：") + a.operatorName + QStringLiteral("  ") +
           dayStamp(a.when.date()) + QStringLiteral(" ") + a.when.time().toString(QStringLiteral("H:mm"));
}

QString voidRefusal(RecordStore& store, const CounterAction& action, const QString& operatorName,
                    const QDateTime& now)
{
    // reads stays alive across both the record reads and the checks.
    const StoreReads reads(store);
    return refusalOf(store, action, readRecords(store, action), operatorName, now);
}

VoidOutcome voidCounterAction(RecordStore& store, const CounterAction& a, const AuditStamp& stamp)
{
    VoidOutcome out;
    // The checks and the changes run under one StoreAction; a refusal returns before commit().
    StoreAction action(store);
    const Records r = readRecords(store, a);
    out.text = refusalOf(store, a, r, stamp.operatorName, stamp.when);
    if (!out.text.isEmpty())
        return out;
    switch (a.kind) {
    case CounterAction::Kind::Rental:
        out.text = voidRental(store, a, r, stamp.when);
        break;
    case CounterAction::Kind::Return:
        out.text = voidReturn(store, a, r);
        break;
    case CounterAction::Kind::Sale:
        out.text = voidSale(store, a, r);
        break;
    case CounterAction::Kind::TopUp:
        out.text = voidTopUp(store, a, r);
        break;
    }
    // The audit subject is the member or walk-in text, plus the title for rentals and returns.
    QString subject = memberOrWalkIn(a.member);
    if (!r.rental.isEmpty())
        subject += QStringLiteral("《") + r.rental.value(0) + QStringLiteral("》");
    logChange(store, stamp, auditWhat(a.kind), subject, auditBefore(a, r));
    // done is set only after the log entry is written and the action committed.
    action.commit();
    out.done = true;
    return out;
}

} // namespace tw
