#pragma once

#include "store/OutputFiles.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace tw {

// The folder a backup goes to on the chosen place.
QString backupFolderPath(const QString& root);

// Why a backup must not go to `backupDir`: it, or the place chosen for it (the folder above), is the
// data folder itself or in its automatic copies. Empty when it may.
QString checkBackupFolder(const QString& dataDir, const QString& backupDir);

// Points a copy passes through, in this order; Writing after every block written.
enum class CopyStage { Writing, Synced, Renamed };
using CopyObserver = std::function<void(const QString& fileName, CopyStage stage)>;
// Checks the finished temporary copy before it replaces the target; returns an error text, empty
// when the copy may go in.
using CopyCheck = std::function<QString(const QString& temporaryPath)>;

// Copies source over target so that at every moment the target is either its old file, whole, or
// the new one, whole: the copy is written beside the target under a temporary name, synced,
// checked, renamed over the target, and the folder is synced. The copy is readable by its owner
// only (0600). Returns an error text (why the file was not copied), empty on success; on failure
// the target is untouched.
QString copyFileSafely(const QString& source, const QString& target, const CopyCheck& check = {},
                       const CopyObserver& observer = {});


// Creates the folder when it is missing, readable by its owner only (0700); a folder that is there
// loses the rights of group and others. Returns an error text, empty when the folder is there.
QString ensureFolder(const QString& path);

struct CopyFailure
{
    QString fileName;
    QString reason;
};

struct CopyReport
{
    QStringList copied;        // in the order copied
    QList<CopyFailure> failed; // not copied; the target keeps its file
};

// One line per failed file: "book.bbr：why".
QString failureLines(const QList<CopyFailure>& failures);

// Copies the eleven backed-up tables from the data folder into the backup folder (created when
// missing); a folder checkBackupFolder refuses fails every file. The tables must be closed.
CopyReport backupTables(const QString& dataDir, const QString& backupDir, const CopyObserver& observer = {});

// The backed-up tables present in a folder, in restore order.
QStringList restorableFiles(const QString& folder);

} // namespace tw
