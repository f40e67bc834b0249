#pragma once

#include "maintenance/core/TableCopy.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace tw {

struct AuditStamp;

// A backup about to be restored: its folder, the name the user knows it by (the folder, or the
// day of an automatic copy) and whether it must hold every table (the program's own daily copies
// do; a table missing from a manual backup keeps the shop's current file).
struct RestoreSource
{
    QString folder;
    QString name;
    bool complete = false;
};

// The tables a restore takes from the backup and those it leaves, from what the folder holds.
struct RestorePlan
{
    QStringList files;         // restore order
    QStringList kept;          // not in the backup: the current file stays
    QList<CopyFailure> faults; // files a complete copy lacks
};
RestorePlan planRestore(const RestoreSource& source);

struct RestoreReport
{
    QStringList restored;      // the tables replaced, in restore order
    QStringList kept;          // missing from the backup: the current file stayed
    QList<CopyFailure> faults; // files of the backup that are no sound table: nothing was changed
    QString error;             // any other failure; `changed` tells whether the data folder changed
    bool changed = false;
    QString logError; // the restore stands, but its entry could not be added to the log
};

// Plans the restore into `plan` and starts its report: the tables kept, the faults found, and when
// the backup offers no table, why. False when there is nothing to restore.
bool beginRestore(const RestoreSource& source, RestorePlan& plan, RestoreReport& report);

// The log entry of a restore: who, when, which backup, which tables.
QStringList restoreAuditRecord(const AuditStamp& stamp, const RestoreSource& source,
                               const QStringList& restored, const QStringList& kept);

// Points a restore of table files passes, in this order: each table copied into the staging
// folder and checked, the set committed, each current table moved aside and its copy moved in,
// the log entry written, the restore finished.
enum class RestoreStep { Staged, Committed, MovedAside, MovedIn, Logged, Finished };
using RestoreObserver = std::function<void(RestoreStep step, const QString& fileName)>;

// Restores the backup's tables into the data folder, all of them or none. Every file is first
// copied into a staging folder inside the data folder and checked there (present, a table of its
// layout, undamaged); any fault stops the restore before a table is touched. Then a journal that
// lists the tables is written and synced, and each table is swapped in by renames; a program
// killed or a power cut after that point has the next start finish the swap
// (finishPendingRestore). The stamps of the last clean close go first, so that every restored
// table is checked in full when it is first opened. Then the entry is added to the log
// (`audit.bbr`, which a restore never replaces). The tables must be closed.
RestoreReport restoreTableFiles(const RestoreSource& source, const QString& dataDir, const AuditStamp& stamp,
                                const RestoreObserver& observer = {});

// Whether a restore is half-way in the data folder (the next start finishes it).
bool restorePending(const QString& dataDir);

// Called at start-up with the data folder locked, before any table is opened: finishes a restore
// whose swap was committed (with its log entry, written once), or removes what one that was not
// committed left, keeping the current tables. Returns an error text when the folder cannot be
// used as it is (the tables must not be opened then), empty otherwise; `logError` receives a
// failure to write the log entry, which does not hold the program up.
QString finishPendingRestore(const QString& dataDir, QString* logError = nullptr);

// The staging folder and the journal, in the data folder.
QString restoreStagingFolder(const QString& dataDir);
QString restoreJournalPath(const QString& dataDir);

} // namespace tw
