#pragma once

#include "store/RecordStore.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

// One overdue rental on the call list.
struct OverdueRental
{
    QString member;
    QString phone;
    QString title;
    QString barcode;
    QString rentalDay;
    qint64 daysOverdue = 0; // whole days beyond the alarm, rounded up
    double rentDue = 0;     // the rent a return today would charge (the desk's rule)
    QString calledOn;       // the day of the member's last call mark; empty when never called
};

// Every open rental overdue by the warnings' rule (more whole days than `overdueDays` since it was
// rented), most days overdue first, then in record order. One pass over `borrow` reading the few
// fields it needs, one over `people` for the phones of the members found, one over `callmark`.
QList<OverdueRental> overdueRentals(RecordStore& store, double overdueDays, const QDate& today);

// The list's columns and one row's cells.
QStringList overdueTitles();
QStringList overdueCells(const OverdueRental& rental);

// `callmark`: 1 member, 2 day, 3 operator. The last call mark of each member, by name.
QHash<QString, QString> callMarks(RecordStore& store);
// Marks the member called today, one commit; false (nothing written) for an empty name.
bool markCalled(RecordStore& store, const QString& member, const QDateTime& now, const QString& operatorName);
// "已电话通知 2014-10-09"
QString calledText(const QString& day);

} // namespace tw
