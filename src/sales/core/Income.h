#pragma once

#include "operators/core/AuditLog.h"
#include "store/RecordStore.h"

#include <QDate>
#include <QString>

namespace tw {

// Today's entries are those whose date field is today's DayStamp, compared as text.
bool isOnDay(const QString& dateField, const QDate& day);
// A range includes both ends and compares dates: "2014-10-09" lies in 2014-10-9 .. 2014-10-9. A field
// that holds no date lies in no range.
bool isInRange(const QString& dateField, const QDate& from, const QDate& to);

// The journal kinds, as stored in `kalirun` field 1.
QString kindCardIssue();
QString kindRenewal();
QString kindDailyRent();
QString kindTopUp();
QString kindDamage();

// The day's card income, split by kind.
struct JournalTotals
{
    double total = 0;
    double cardIssue = 0;
    double renewal = 0;
    double dailyRent = 0;
    double topUp = 0;
    double damage = 0;

    void add(const QString& kind, const QString& amountText);
};

// The totals line of today's journal.
QString todayJournalCaption(const JournalTotals& totals);
// The totals line after choosing one kind of today's income (items 1 to 4 of the kind box):
// count is the number of entries, sum their amounts.
QString kindOfItem(int item);
QString kindCaption(int item, int count, double sum);
// "2014年10月1日 至 2014年10月9日" followed by what is summed.
QString journalRangeCaption(const QDate& from, const QDate& to, double sum);
QString salesRangeCaption(const QDate& from, const QDate& to, double sum);
QString todaySalesCaption(double sum);
QString deleteRangeQuestion(const QDate& from, const QDate& to);

// Removes the journal entries (`kalirun`) or the sales (`sell`) dated from `from` to `to`, both
// included, with one log entry naming the range and holding every record removed, in one commit.
// Returns how many went.
int deleteJournalRange(RecordStore& store, const QDate& from, const QDate& to, const AuditStamp& stamp);
int deleteSalesRange(RecordStore& store, const QDate& from, const QDate& to, const AuditStamp& stamp);

} // namespace tw
