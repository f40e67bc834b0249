/*
 * Keeps shift records in the store's shift table and works out, from other tables, the cash a
 * drawer should hold. At its start a shift stores, as ShiftMarks, the last key of the journal,
 * sales, member and audit tables. At cash-up, expectedNow takes the marks again, and cashBetween
 * sums by kind only the records appended between the two sets of marks. beginShift, endShift and
 * endCountSinceLastCashUp each run inside a StoreAction, check the counter's shifts again before
 * writing, and log to the audit table. An empty end-time field is what marks a shift as open.
 */
#include "shifts/core/Shifts.h"

#include "members/core/MemberCards.h"
#include "platform/core/Conversions.h"
#include "store/StoreError.h"
#include "store/UseTable.h"
#include "undo/core/CounterVoid.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSysInfo>
#include <cmath>
#include <functional>

namespace tw {

namespace {

// The four aliases after kShift also serve as the names in ShiftMarks text: toText writes them as
// literals and fromText compares against these constants, so renaming one means changing both.
const QString kShift = QStringLiteral("shift");
const QString kJournal = QStringLiteral("kalirun");
const QString kSell = QStringLiteral("sell");
const QString kPeople = QStringLiteral("people");
const QString kAudit = QStringLiteral("audit");
// The number of fields in a shift record; endShift rewrites field 4 through this one.
constexpr int kShiftFields = 17;

// Sums carry the remainders of binary fractions; shop amounts have at most three decimals.
double rounded(double amount)
{
    // Rounds to four decimals and turns a negative zero into 0. For example, 0.1 + 0.2 gives
    // 0.30000000000000004; times 1e4 that rounds to 3000, giving 0.3. Likewise -0.00001 rounds to
    // -0.0, which comes back as 0.
    const double r = std::round(amount * 1e4) / 1e4;
    return r == 0 ? 0.0 : r;
}

QString money(double amount)
{
    return numberToText(rounded(amount));
}

QString yuan(double amount)
{
    return QStringLiteral("￥") + money(amount);
}

QDateTime timeOf(const QString& text)
{
    // The fixed text form that shiftTimeText writes. Empty text gives an invalid QDateTime, which
    // is how an open shift's end reads back.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The key of the table's last record by position, or 0 for an empty table. cashBetween relies on
// records appended later having greater keys than this mark.
qint64 lastKey(RecordStore& store, const QString& alias)
{
    RecordStore& s = useTable(store, alias, false);
    const int count = s.recordCount();
    if (count == 0)
        return 0;
    s.goToRecord(count);
    return s.currentKey();
}

// Reads fields 1 to 17 by number. Field 14, the difference's kind, is not read back, because
// differenceKind derives it from field 13.
Shift shiftOfRecord(RecordStore& s)
{
    Shift shift;
    shift.key = s.currentKey();
    shift.operatorName = s.readField(1);
    shift.counter = s.readField(2);
    shift.start = timeOf(s.readField(3));
    shift.end = timeOf(s.readField(4));
    shift.floatAmount = textToNumber(s.readField(5));
    shift.cash.walkInSales = textToNumber(s.readField(6));
    shift.cash.topUps = textToNumber(s.readField(7));
    shift.cash.cardFees = textToNumber(s.readField(8));
    shift.cash.depositsOut = textToNumber(s.readField(9));
    shift.cash.voids = textToNumber(s.readField(10));
    shift.expected = textToNumber(s.readField(11));
    shift.counted = textToNumber(s.readField(12));
    shift.difference = textToNumber(s.readField(13));
    shift.endedBy = s.readField(15);
    shift.startMarks = ShiftMarks::fromText(s.readField(16));
    shift.endMarks = ShiftMarks::fromText(s.readField(17));
    return shift;
}

// Entry i is field i + 1 of the record. An open shift leaves empty its end, counted cash,
// difference, difference kind and end marks; the empty end field is what openShiftOn and
// shiftsOfCounter test.
QStringList shiftRecord(const Shift& shift)
{
    return {shift.operatorName,
            shift.counter,
            shiftTimeText(shift.start),
            shift.end.isValid() ? shiftTimeText(shift.end) : QString(),
            money(shift.floatAmount),
            money(shift.cash.walkInSales),
            money(shift.cash.topUps),
            money(shift.cash.cardFees),
            money(shift.cash.depositsOut),
            money(shift.cash.voids),
            money(shift.expected),
            shift.end.isValid() ? money(shift.counted) : QString(),
            shift.end.isValid() ? money(shift.difference) : QString(),
            shift.end.isValid() ? differenceKind(shift.difference) : QString(),
            shift.endedBy,
            shift.startMarks.toText(),
            shift.end.isValid() ? shift.endMarks.toText() : QString()};
}

// The fields of a member record as a log entry holds them ("f1 | f2 | ...").
QStringList loggedFields(const QString& line)
{
    // Callers pick a field with value(), which gives an empty string when the entry has fewer
    // fields.
    return line.split(QStringLiteral(" | "));
}

} // namespace

QString ShiftMarks::toText() const
{
    // For example, marks 12, 340, 7 and 95 give kalirun:12 sell:340 people:7 audit:95.
    // endCountSinceLastCashUp compares marks through this text.
    return QStringLiteral("kalirun:%1 sell:%2 people:%3 audit:%4").arg(journal).arg(sales).arg(members).arg(audit);
}

ShiftMarks ShiftMarks::fromText(const QString& text)
{
    ShiftMarks m;
    // Each space-separated name:key part sets one mark. Unknown names are ignored, a missing part
    // leaves its mark as constructed, and a key that is not a number reads as 0 through
    // toLongLong.
    for (const QString& part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString name = part.section(QLatin1Char(':'), 0, 0);
        const qint64 key = part.section(QLatin1Char(':'), 1).toLongLong();
        if (name == kJournal)
            m.journal = key;
        else if (name == kSell)
            m.sales = key;
        else if (name == kPeople)
            m.members = key;
        else if (name == kAudit)
            m.audit = key;
    }
    return m;
}

QStringList shiftKindNames()
{
    // The order matters: the amounts, the cash-up window, the list's columns and the receipt all
    // pair these names with amounts by index.
    return {QStringLiteral("散客销售"), QStringLiteral("会员充值"), QStringLiteral("会员办卡"),
            QStringLiteral("退还押金"), QStringLiteral("撤销")};
}

QList<double> shiftKindAmounts(const ShiftCash& c)
{
    return {c.walkInSales, c.topUps, c.cardFees, c.depositsOut, c.voids};
}

QString differenceKind(double difference)
{
    // A positive difference means more cash was counted than expected, a negative one less. Within
    // nearlyEqual of zero it reads as a match.
    if (nearlyEqual(difference, 0))
        return QStringLiteral("相符");
    return difference > 0 ? QStringLiteral("长款") : QStringLiteral("短款");
}

// For example, a difference of -2.5 gives 短款 followed by the yuan text of 2.5. A difference of
// nearly zero gives the kind alone, with no amount.
QString differenceText(double difference)
{
    const QString kind = differenceKind(difference);
    if (nearlyEqual(difference, 0))
        return kind;
    return kind + yuan(std::fabs(difference));
}

QString shiftTimeText(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString counterName(const QString& dataDir)
{
    // The same data folder opened from two machines gives two counters, and two folders on one
    // machine also give two. absolutePath makes relative and absolute spellings of one folder
    // agree.
    return QSysInfo::machineHostName() + QLatin1Char(':') + QDir(dataDir).absolutePath();
}

QString auditShiftStart()
{
    return QStringLiteral("开班");
}

QString auditShiftEnd()
{
    return QStringLiteral("交班");
}

std::optional<Shift> openShiftOn(RecordStore& store, const QString& counter)
{
    // findNext on field 2 steps through this counter's records, and skip moves past each match so
    // the search resumes after it. The first record found with an empty end field is returned.
    RecordStore& s = useTable(store, kShift);
    while (s.findNext(2, counter)) {
        if (s.readField(4).isEmpty())
            return shiftOfRecord(s);
        s.skip();
    }
    return std::nullopt;
}

QList<Shift> allShifts(RecordStore& store)
{
    QList<Shift> out;
    RecordStore& s = useTable(store, kShift);
    s.forEach([&] {
        out.append(shiftOfRecord(s));
        return true;
    });
    return out;
}

std::optional<Shift> shiftByKey(RecordStore& store, qint64 key)
{
    // A key of 0 or less never reaches the table, so a count since the last cash-up, which has no
    // record, reads as missing.
    if (key <= 0 || !useTable(store, kShift, false).goToKey(key))
        return std::nullopt;
    return shiftOfRecord(store);
}

ShiftMarks currentMarks(RecordStore& store)
{
    ShiftMarks m;
    // A snapshot of each table's last key; any record appended afterwards falls after these marks.
    m.journal = lastKey(store, kJournal);
    m.sales = lastKey(store, kSell);
    m.members = lastKey(store, kPeople);
    m.audit = lastKey(store, kAudit);
    return m;
}

ShiftStart beginShift(RecordStore& store, const QString& counter, double floatAmount, const AuditStamp& stamp)
{
    ShiftStart out;
    // The open-shift check and the append share one StoreAction, and a refusal returns before
    // commit.
    StoreAction action(store);
    if (const std::optional<Shift> open = openShiftOn(store, counter)) {
        out.refusal = QStringLiteral("本机还有") + open->operatorName + QStringLiteral("的班次没有交班");
        return out;
    }
    Shift& shift = out.shift;
    shift.operatorName = stamp.operatorName;
    shift.counter = counter;
    shift.start = stamp.when;
    shift.floatAmount = floatAmount;
    // An open shift's expected cash starts as its float; expectedNow adds the takings at cash-up.
    shift.expected = floatAmount;
    shift.startMarks = currentMarks(store);
    shift.key = useTable(store, kShift, false).appendRecord(shiftRecord(shift));
    logChange(store, stamp, auditShiftStart(), stamp.operatorName,
              QStringLiteral("备用金") + yuan(floatAmount));
    action.commit();
    return out;
}

ShiftCash cashBetween(RecordStore& store, const ShiftMarks& from, const ShiftMarks& to)
{
    ShiftCash cash;
    // Each pass starts after the shift's first mark and stops past its last: a shift reads what it
    // appended, however long the tables have grown before it.
    auto between = [&](RecordStore& table, qint64 after, qint64 upTo, const std::function<void()>& visit) {
        // Visits keys in (after, upTo]. For marks 100 and 130 the pass sees keys 101 to 130 and
        // stops at the first key above 130. Equal marks mean nothing was appended, and the pass is
        // skipped.
        if (upTo <= after)
            return;
        table.forEachAfter(after, [&] {
            if (table.currentKey() > upTo)
                return false;
            visit();
            return true;
        });
    };

    // Members issued in the shift: their deposits came in with the prepaid amount.
    QHash<QString, QList<double>> newDeposits;
    // One list of deposits per member name (field 2), so two cards issued to one name in the same
    // shift keep separate deposits (field 8).
    RecordStore& people = useTable(store, kPeople);
    between(people, from.members, to.members,
            [&] { newDeposits[people.readField(2)].append(textToNumber(people.readField(8))); });

    // The log: deposits paid back on cancelled cards, and voided top-ups (whose reversing journal
    // line would otherwise count as a deduction).
    QHash<QString, QList<double>> cancelledDeposits;
    double voidedTopUps = 0;
    RecordStore& audit = useTable(store, kAudit);
    between(audit, from.audit, to.audit, [&] {
        const QString what = audit.readField(3);
        // A cancelled card: entry 7 of the logged fields, the same eighth field that is read from
        // member records above, is its deposit. It counts as cash paid out (negative) and is kept
        // under audit field 4, so that a card issued and cancelled in the same shift still finds
        // its deposit.
        if (what == auditCancelMember()) {
            const double deposit = textToNumber(loggedFields(audit.readField(5)).value(7));
            cash.depositsOut -= deposit;
            cancelledDeposits[audit.readField(4)].append(deposit);
        } else if (what == auditVoidTopUp()) {
            // The second line of the logged text is the voided journal line, and its entry 3 is
            // the amount.
            const QString journalLine = audit.readField(5).section(QLatin1Char('\n'), 1, 1);
            voidedTopUps += textToNumber(loggedFields(journalLine).value(3));
        }
    });

    RecordStore& journal = useTable(store, kJournal);
    between(journal, from.journal, to.journal, [&] {
        const QString kind = journal.readField(1);
        const double amount = textToNumber(journal.readField(4));
        if (kind == topUpKind()) {
            cash.topUps += amount;
        } else if (kind == cardIssueKind()) {
            cash.cardFees += amount;
            const QString name = journal.readField(2);
            // The member as issued: still on file, or cancelled later in the same shift.
            QList<double>* deposits = newDeposits.contains(name) ? &newDeposits[name]
                                      : cancelledDeposits.contains(name) ? &cancelledDeposits[name]
                                                                           : nullptr;
            if (deposits && !deposits->isEmpty())
                cash.cardFees += deposits->takeFirst();
        }
    });
    // Adds each voided top-up back to topUps and takes it from voids, so their sum is unchanged. A
    // top-up of 100 voided within the shift shows as 100 more in topUps and -100 in voids.
    cash.topUps += voidedTopUps;
    cash.voids -= voidedTopUps;

    RecordStore& sales = useTable(store, kSell);
    between(sales, from.sales, to.sales, [&] {
        // A sale charged to a card names its member; a walk-in sale has no field 9.
        if (!sales.readField(9).isEmpty())
            return;
        const double received = textToNumber(sales.readField(7));
        // Only a void writes a negative quantity: a sale sells one or more.
        if (textToNumber(sales.readField(3)) < 0)
            cash.voids += received;
        else
            cash.walkInSales += received;
    });

    // Each kind is rounded once, after summing, so binary remainders from many additions do not
    // show.
    cash.walkInSales = rounded(cash.walkInSales);
    cash.topUps = rounded(cash.topUps);
    cash.cardFees = rounded(cash.cardFees);
    cash.depositsOut = rounded(cash.depositsOut);
    cash.voids = rounded(cash.voids);
    return cash;
}

Shift expectedNow(RecordStore& store, const Shift& open)
{
    Shift shift = open;
    // Nothing is written here. The result is the shift as it would end now, with fresh end marks
    // and expected equal to the float plus every kind, rounded.
    shift.endMarks = currentMarks(store);
    shift.cash = cashBetween(store, shift.startMarks, shift.endMarks);
    shift.expected = rounded(shift.floatAmount + shift.cash.total());
    return shift;
}

QList<Shift> overlappingShifts(RecordStore& store, const Shift& shift, const QDateTime& until)
{
    QList<Shift> out;
    // Only a shared store holds other counters' shifts; otherwise the list is empty.
    if (!store.shared())
        return out;
    // An open shift counts as running until until. For example, with this shift open since 09:00,
    // until at 12:00, and another shift from 11:00 to 13:00: 11:00 <= 12:00 and 13:00 >= 09:00, so
    // it overlaps. Shifts that touch at a single instant overlap too.
    const QDateTime end = shift.isOpen() ? until : shift.end;
    for (const Shift& other : allShifts(store)) {
        // Shifts of the same counter are never reported, even when their times overlap.
        if (other.key == shift.key || other.counter == shift.counter)
            continue;
        const QDateTime otherEnd = other.isOpen() ? until : other.end;
        if (other.start <= end && otherEnd >= shift.start)
            out.append(other);
    }
    return out;
}

namespace {

// The cash counted at the end of a shift, by whom and when, against what was expected.
void countIn(Shift& shift, double counted, const AuditStamp& stamp)
{
    shift.end = stamp.when;
    shift.counted = counted;
    // For example, expected 1234.5 and counted 1230 give -4.5, a shortfall of 4.5.
    shift.difference = rounded(counted - shift.expected);
    shift.endedBy = stamp.operatorName;
}

void logShiftEnd(RecordStore& store, const AuditStamp& stamp, const Shift& shift)
{
    logChange(store, stamp, auditShiftEnd(), shift.operatorName,
              QStringLiteral("应有现金") + yuan(shift.expected) + QStringLiteral("，实点现金") +
                  yuan(shift.counted) + QStringLiteral("，") + differenceText(shift.difference));
}

} // namespace

ShiftEnd endShift(RecordStore& store, qint64 key, double counted, const AuditStamp& stamp)
{
    ShiftEnd out;
    StoreAction action(store);
    // Read again by key inside the action, since the shift may have been removed or ended since
    // the window showed it.
    const std::optional<Shift> open = shiftByKey(store, key);
    if (!open) {
        out.refusal = QStringLiteral("这个班次已不存在");
        return out;
    }
    if (!open->isOpen()) {
        out.refusal = open->operatorName + QStringLiteral("的班次已经交班");
        return out;
    }
    // The takings are recomputed at this moment, so sales rung up while the count was being typed
    // are included.
    Shift shift = expectedNow(store, *open);
    countIn(shift, counted, stamp);
    const QStringList record = shiftRecord(shift);
    FieldChanges changes;
    // Fields 1 to 3 (operator, counter and start) stay as written at the start. Fields 4 to 17
    // take the new values, each from record index field - 1.
    for (int field = 4; field <= kShiftFields; ++field)
        changes.append({field, record.value(field - 1)});
    // expectedNow read through other tables, so the shift record is found again before
    // modifyRecord changes it.
    useTable(store, kShift, false).goToKey(key);
    store.modifyRecord(changes);
    logShiftEnd(store, stamp, shift);
    action.commit();
    out.shift = shift;
    return out;
}

namespace {

// This counter's open shift (the oldest, should there be more) and its last ended one, in one pass
// over its shifts. One counter has one shift open at a time: its shifts end in the order they were
// written.
void shiftsOfCounter(RecordStore& store, const QString& counter, std::optional<Shift>* open,
                     std::optional<Shift>* lastEnded)
{
    RecordStore& s = useTable(store, kShift);
    // Scans every record of the counter. lastEnded is overwritten at each ended record, so it ends
    // up holding the last one in table order, while open keeps the first open record met.
    while (s.findNext(2, counter)) {
        if (!s.readField(4).isEmpty())
            *lastEnded = shiftOfRecord(s);
        else if (!*open)
            *open = shiftOfRecord(s);
        s.skip();
    }
}

} // namespace

std::optional<Shift> lastEndedShiftOn(RecordStore& store, const QString& counter)
{
    std::optional<Shift> open;
    std::optional<Shift> last;
    shiftsOfCounter(store, counter, &open, &last);
    return last;
}

std::optional<Shift> countSinceLastCashUp(RecordStore& store, const QString& counter, const QString& operatorName)
{
    const std::optional<Shift> last = lastEndedShiftOn(store, counter);
    // This counter has no ended shift yet, so there is nothing to count from; cashUpOfCounter
    // begins a zero-float shift instead.
    if (!last)
        return std::nullopt;
    Shift since;
    since.operatorName = operatorName;
    since.counter = counter;
    // The count starts where the last cash-up ended, at its end marks. No key is set, because no
    // record exists until the count ends.
    since.start = last->end;
    since.startMarks = last->endMarks;
    return since;
}

ShiftEnd endCountSinceLastCashUp(RecordStore& store, const Shift& since, double counted, const AuditStamp& stamp)
{
    ShiftEnd out;
    StoreAction action(store);
    std::optional<Shift> open;
    std::optional<Shift> last;
    shiftsOfCounter(store, since.counter, &open, &last);
    // Both checks run again inside the action. An open shift on the counter, or a last cash-up
    // whose end marks or end time no longer match the ones this count started from, means someone
    // cashed up after the window opened.
    if (open) {
        out.refusal = QStringLiteral("本机还有") + open->operatorName + QStringLiteral("的班次没有交班");
        return out;
    }
    if (!last || last->endMarks.toText() != since.startMarks.toText() || last->end != since.start) {
        out.refusal = QStringLiteral("刚才已经有人交班，请重新点钞交班");
        return out;
    }
    Shift shift = expectedNow(store, since);
    // The person counting is recorded as the shift's operator, and with no float the expected cash
    // is the takings alone.
    shift.operatorName = stamp.operatorName;
    shift.floatAmount = 0;
    shift.expected = rounded(shift.cash.total());
    countIn(shift, counted, stamp);
    // Appended as a record that is already ended, so the next count since the last cash-up starts
    // from this one's end marks.
    shift.key = useTable(store, kShift, false).appendRecord(shiftRecord(shift));
    logShiftEnd(store, stamp, shift);
    action.commit();
    out.shift = shift;
    return out;
}

QList<Shift> shiftsOfDays(RecordStore& store, const QDate& from, const QDate& to)
{
    QList<Shift> out;
    // Reading never makes the table: a shop of table files that lacks it has had no shifts.
    if (!store.shared() && !QFileInfo::exists(store.filePath(kShift + QStringLiteral(".bbr"))))
        return out;
    try {
        RecordStore& s = useTable(store, kShift);
        s.forEach([&] {
            const QDate started = timeOf(s.readField(3)).date();
            const QDate ended = timeOf(s.readField(4)).date();
            // A shift is included if it started or ended within the days. An open shift's end date
            // is invalid, so only its start is tested.
            auto within = [&](const QDate& d) { return d.isValid() && from <= d && d <= to; };
            if (within(started) || within(ended))
                out.append(shiftOfRecord(s));
            return true;
        });
    } catch (const StoreError& e) {
        // A shop that has not been opened by this version yet has no shifts to report.
        if (e.kind() != StoreError::Kind::Missing)
            throw;
    }
    return out;
}

Receipt cashUpReceipt(const QString& shopName, const Shift& shift, const QDateTime& printedAt)
{
    Receipt r;
    r.shopName = shopName;
    r.title = QStringLiteral("交班单");
    r.time = printedAt;
    r.operatorName = shift.operatorName;
    auto pair = [&](const QString& left, const QString& right, int indent = 0) {
        r.rows.append({ReceiptRow::Kind::Pair, left, right, indent});
    };
    pair(QStringLiteral("开班"), shiftTimeText(shift.start));
    pair(QStringLiteral("交班"), shiftTimeText(shift.end));
    // The confirming row appears only when someone other than the shift's operator ended it.
    if (!shift.endedBy.isEmpty() && shift.endedBy != shift.operatorName)
        pair(QStringLiteral("交班确认"), shift.endedBy);
    r.rows.append({ReceiptRow::Kind::Rule, {}, {}, 0});
    pair(QStringLiteral("备用金"), yuan(shift.floatAmount));
    const QStringList names = shiftKindNames();
    const QList<double> amounts = shiftKindAmounts(shift.cash);
    for (qsizetype i = 0; i < names.size(); ++i)
        pair(names[i], yuan(amounts[i]), 2);
    pair(QStringLiteral("应有现金"), yuan(shift.expected));
    pair(QStringLiteral("实点现金"), yuan(shift.counted));
    r.rows.append({ReceiptRow::Kind::Rule, {}, {}, 0});
    // The last row is labelled with the difference's kind and shows the absolute amount, or zero
    // when the difference is nearly equal to zero.
    pair(differenceKind(shift.difference), nearlyEqual(shift.difference, 0) ? yuan(0)
                                                                              : yuan(std::fabs(shift.difference)));
    return r;
}

} // namespace tw
