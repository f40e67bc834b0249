#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace tw {

class RecordStore;

// The daily copies the program makes by itself, at its first close of each day, in a folder of
// their own beside the tables: 自动备份/2014-10-09 and so on. The newest 14 copies are kept (the
// daily ones) and the first copy of each of the 8 newest weeks (the weekly ones; a copy may be
// both); the rest are removed.
QString autoBackupRoot(const QString& dataDir);

// The complete copies present, newest first.
QList<QDate> autoBackupDates(const QString& dataDir);
QString autoBackupFolder(const QString& dataDir, const QDate& day);

// True when the day has no complete copy yet.
bool autoBackupDue(const QString& dataDir, const QDate& today);

// Writes the day's copy: the backed-up tables and the log of changes, each file whole or not at
// all and checked as a table before it goes in; a shop on `server` is exported. The copy counts
// only once every file is in. Then removes the copies no longer kept. The tables must be closed.
// Returns an error text, empty on success.
QString writeAutoBackup(RecordStore& store, const QString& server, const QDate& today);

// Of the days that have a copy, those kept, newest first: the newest 14, and the first of each of
// the 8 newest weeks (weeks as the calendar counts them, Monday first).
QList<QDate> autoBackupsKept(QList<QDate> days);

} // namespace tw
