#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <functional>

namespace tw {

class RecordStore;

// The daily copies the program makes by itself, at its first close of each day, in a folder of
// their own beside the tables: 自动备份/2014-10-09 and so on. The newest 14 copies are kept (the
// daily ones) and the first copy of each of the 8 newest weeks (the weekly ones; a copy may be
// both); the rest are removed.
//
// A table that has not changed since the newest copy is not written again: the day's copy gets a
// hard link to that copy's file, so the copies of a quiet shop take little more than one shop.
// Links are only ever made between two copies, never to a table of the shop, which SQLite changes
// in place. The two newest copies are plain folders of table files, read by the restore as any
// backup; older ones are packed (each table compressed, `book.bbr.zst`) and must be unpacked with
// unpackAutoBackup before they are read. A copy is always either wholly plain or wholly packed.
QString autoBackupRoot(const QString& dataDir);

// The complete copies present, newest first.
QList<QDate> autoBackupDates(const QString& dataDir);
QString autoBackupFolder(const QString& dataDir, const QDate& day);

// True when the day has no complete copy yet.
bool autoBackupDue(const QString& dataDir, const QDate& today);

// How far the day's copy is: bytes written (or linked) of all the bytes of the copy.
using AutoBackupProgress = std::function<void(qint64 done, qint64 total)>;

// Writes the day's copy: the backed-up tables and the log of changes, each file whole or not at
// all; a shop on `server` is exported. The copy counts only once every file is in. Before it, the
// leftovers of copies that did not finish are removed, and when the disk lacks the room for the
// copy, older copies go first (the newest complete one always stays); after it, the copies no
// longer kept. The tables must be closed. Returns an error text, empty on success.
QString writeAutoBackup(RecordStore& store, const QString& server, const QDate& today,
                        const AutoBackupProgress& progress = {});

// The same for a shop folder whose tables no program has open.
QString writeAutoBackupOfFolder(const QString& dataDir, const QDate& today,
                                const AutoBackupProgress& progress = {});

// True when the day's copy is packed.
bool autoBackupPacked(const QString& dataDir, const QDate& day);

// Writes the tables of the day's complete copy, plain or packed, as table files into `folder`
// (created when missing, 0700; files 0600), each whole and synced, a packed one checked against its
// checksum. Returns an error text, empty on success.
QString unpackAutoBackup(const QString& dataDir, const QDate& day, const QString& folder);

// Of the days that have a copy, those kept, newest first: the newest 14, and the first of each of
// the 8 newest weeks (weeks as the calendar counts them, Monday first).
QList<QDate> autoBackupsKept(QList<QDate> days);

// The time a close may spend packing older copies, in milliseconds: 0 (the default) for half the
// time the copy took (at least 100 ms), -1 for no limit (tests that must see every copy packed).
void setAutoBackupPackingTime(qint64 ms);

// The bytes free for the copies on the disk of a folder. Tests put a small disk in its place;
// an empty function restores the real one.
using FreeSpaceProbe = std::function<qint64(const QString& folder)>;
void setAutoBackupFreeSpaceProbe(FreeSpaceProbe probe);

} // namespace tw
