#pragma once

#include "operators/core/AuditLog.h"
#include "platform/core/Receipt.h"
#include "store/RecordStore.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace tw {

// Where the shift's records begin or end in the tables the counter writes: the last key of each
// when the mark was taken. The journal and the sales hold only a day, no time and no operator; a
// counter is one program on one data folder, so what it appended between two marks is the shift's.
struct ShiftMarks
{
    qint64 journal = 0; // `kalirun`
    qint64 sales = 0;   // `sell`
    qint64 members = 0; // `people`
    qint64 audit = 0;   // `audit`

    QString toText() const;
    static ShiftMarks fromText(const QString& text);
};

// The cash a shift took in and paid out, by kind.
struct ShiftCash
{
    double walkInSales = 0; // sales not charged to a card
    double topUps = 0;      // a deduction from a card counts negative
    double cardFees = 0;    // a new card's prepaid amount and deposit (a renewal is paid off the card)
    double depositsOut = 0; // deposits paid back on cancelled cards (negative)
    double voids = 0;       // voided walk-in sales and top-ups (negative of what they voided)

    double total() const { return walkInSales + topUps + cardFees + depositsOut + voids; }
};

// The kinds as the cash-up window, the receipt and the list name them, in the order of ShiftCash.
QStringList shiftKindNames();
QList<double> shiftKindAmounts(const ShiftCash& cash);

// One shift (`shift` fields 1 to 17).
struct Shift
{
    qint64 key = 0;
    QString operatorName;
    QString counter;
    QDateTime start;
    QDateTime end; // invalid while the shift is open
    double floatAmount = 0;
    ShiftCash cash;
    double expected = 0; // float plus the kinds: what the drawer should hold
    double counted = 0;
    double difference = 0; // counted minus expected
    QString endedBy;
    ShiftMarks startMarks;
    ShiftMarks endMarks;

    bool isOpen() const { return !end.isValid(); }
};

// "长款" when more was counted than expected, "短款" when less, "相符" when the same.
QString differenceKind(double difference);
// "短款￥3.5", "长款￥2", "相符".
QString differenceText(double difference);
// "yyyy-MM-dd HH:mm:ss", as the table stores a shift's times.
QString shiftTimeText(const QDateTime& time);

// What names this counter: the machine and its data folder. On table files that is the shop itself;
// on a server shop each counter keeps its own folder.
QString counterName(const QString& dataDir);

// What the audit log calls the start and the end of a shift.
QString auditShiftStart();
QString auditShiftEnd();

// The open shift on this counter, if any (the oldest, should there be more).
std::optional<Shift> openShiftOn(RecordStore& store, const QString& counter);
// Every shift, in record order; open ones included.
QList<Shift> allShifts(RecordStore& store);
// The shift of that key; nothing when it is gone.
std::optional<Shift> shiftByKey(RecordStore& store, qint64 key);

// Begins a shift with the float counted into the drawer, marking where its records begin; logged, one
// commit. Refused (nothing written, the reason returned) while a shift is open on this counter.
struct ShiftStart
{
    QString refusal;
    Shift shift;
};
ShiftStart beginShift(RecordStore& store, const QString& counter, double floatAmount, const AuditStamp& stamp);

// The cash of the records between the marks. Reads only; the caller holds the reads.
ShiftCash cashBetween(RecordStore& store, const ShiftMarks& from, const ShiftMarks& to);
// The marks as the tables stand now.
ShiftMarks currentMarks(RecordStore& store);
// The shift as it would end now: the cash from its start to now, the expected total.
Shift expectedNow(RecordStore& store, const Shift& open);

// The shifts of other counters that were open at some time between the shift's start and its end
// (`until` while it is open), on a shop of several counters. A shop of table files is one counter:
// a shift there under another counter's name is one from before the folder or the computer was
// renamed, and none is returned.
// Their records fall between the same marks: on a shop of several counters the journal and the
// sales do not say which counter wrote them, so the cash of overlapping shifts is counted in each.
QList<Shift> overlappingShifts(RecordStore& store, const Shift& shift, const QDateTime& until);

// Ends the open shift of that key with the cash counted: the cash by kind up to now, the expected
// total, the difference, who ended it and when, and an audit entry, in one commit. Refused (nothing
// written) when the shift is gone or already ended. `stamp` is the operator who ends it (the shift's
// own, the next one logging in, or the boss).
struct ShiftEnd
{
    QString refusal;
    Shift shift;
};
ShiftEnd endShift(RecordStore& store, qint64 key, double counted, const AuditStamp& stamp);

// A count of the drawer without shifts of operators, for a shop that does not count a float at each
// login: the cash from the last cash-up on this counter to now, with no float. Nothing when this
// counter has had no cash-up (its first count starts with an open shift of float 0 instead). The
// shift has no key; the operator is the one counting. Reads only.
std::optional<Shift> lastEndedShiftOn(RecordStore& store, const QString& counter);
std::optional<Shift> countSinceLastCashUp(RecordStore& store, const QString& counter, const QString& operatorName);
// Records such a count as a shift begun at the last cash-up and ended now, in one commit with its
// audit entry. Refused (nothing written) when a shift is open on this counter, or when another
// cash-up has been recorded since `since` was read.
ShiftEnd endCountSinceLastCashUp(RecordStore& store, const Shift& since, double counted, const AuditStamp& stamp);

// The shifts of a span of days for the end-of-day report: those that began or ended on one of the
// days, in record order. A shop without the table has none. Reads only.
QList<Shift> shiftsOfDays(RecordStore& store, const QDate& from, const QDate& to);

// The printed cash-up.
Receipt cashUpReceipt(const QString& shopName, const Shift& shift, const QDateTime& printedAt);

} // namespace tw
