#pragma once

#include "store/RecordStore.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

// Who makes a change and when: the operator logged in and the clock's time.
struct AuditStamp
{
    QString operatorName;
    QDateTime when;
};

// One entry of the log (`audit` fields 1 to 5).
struct AuditEntry
{
    QString time;     // "2014-10-9 10:00:00"
    QString operatorName;
    QString what;     // "删除收入记录", "注销会员", ...
    QString subject;  // the member, the book, the range
    QString before;   // the values before the change, one record a line
};

// What the log records.
QString auditDeleteIncome();
QString auditDeleteSales();
QString auditClearReturned();
QString auditCancelMember();
QString auditSwitchCardType();
QString auditCardDeduction();
QString auditEditBook();
QString auditAddOperator();
QString auditChangeOperator();
QString auditRemoveOperator();
QString auditDeleteBook();
QString auditDeleteCardType();
QString auditEditCardType();
QString auditDeleteRentSetting();
QString auditEditRentSetting();
QString auditDeleteGoods();
QString auditEditGoods();
QString auditDeleteBookType();
QString auditDeleteShelf();
QString auditRestore();
QString auditOpenCashDrawer();

// The fields of an entry as the log stores them.
QStringList auditRecord(const AuditStamp& stamp, const QString& what, const QString& subject,
                        const QString& before);

// Appends an entry to the log. Called inside the action of the change itself, so that the entry
// and the change commit together: neither is ever kept without the other.
void logChange(RecordStore& store, const AuditStamp& stamp, const QString& what, const QString& subject,
               const QString& before);

// The fields of a record as one line of the log: "field 1 | field 2 | ...".
QString auditLine(const QStringList& fields);

// Removes the records of the current table that satisfy the predicate (as deleteWhere does) and
// logs them as they were, in one commit. No entry when nothing matched. Returns how many.
int deleteWhereLogged(RecordStore& store, const AuditStamp& stamp, const QString& what, const QString& subject,
                      const Predicate& predicate);

// Removes the current record of the current table and logs it as it was, in one commit.
void deleteCurrentLogged(RecordStore& store, const AuditStamp& stamp, const QString& what,
                         const QString& subject);

// Rewrites fields of the current record of the current table; when one of `watched` (field
// positions) changes, logs the record as it was, in the same commit. Every field is watched when
// `watched` is empty. Returns whether an entry was written.
bool modifyCurrentLogged(RecordStore& store, const AuditStamp& stamp, const QString& what,
                         const QString& subject, const FieldChanges& changes, const QList<int>& watched = {});

// The entries whose day lies in the range (both ends included; dates compared), in record order.
QList<AuditEntry> auditEntries(RecordStore& store, const QDate& from, const QDate& to);

} // namespace tw
