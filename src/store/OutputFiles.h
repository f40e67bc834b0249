#pragma once

#include "store/SystemFiles.h"

#include <QString>

namespace tw {

// Files the program writes for people (reports, receipts, exported lists, backups) never land on
// the shop's own files, and a write that failed is never taken for done.

// What an output file is, known by its first bytes when one is already there.
enum class OutputKind {
    Pdf,      // "%PDF-"
    Workbook, // an .xlsx, a zip: "PK\3\4"
};

// Syncs a folder's entries to disk. A file system or system that cannot sync a folder at all is no
// failure. Returns an error text, empty on success.
QString syncFolderToDisk(const QString& folder);

// The folder of the automatic daily copies inside a data folder.
QString autoCopiesFolderName(); // "自动备份"

// Whether `path` is one of the shop's own files in `dataDir`: a table or its journal, set.ini, the
// lock and the program's other marks, or anything inside the automatic copies. Symbolic links and
// ".." are resolved on both sides; another name (a hard link) of one of the files counts too.
bool isShopFile(const QString& dataDir, const QString& path);

struct OutputTarget
{
    QString path;    // where to write: the target with its symbolic links and ".." resolved
    QString refusal; // why it must not be written, in Chinese; empty when it may
};

// Checks a file the program is asked to write: refused when it is a file of the shop in `dataDir`,
// a folder or a block device, a symbolic link to nothing, or an existing non-empty file that is
// not of `kind` (a file of another kind is never written over). A character device or a pipe
// (/dev/stdout, /dev/full) is taken as it is; a missing folder is left for the write to report.
OutputTarget checkOutputTarget(const QString& dataDir, const QString& target, OutputKind kind);

// Checks a folder the program is asked to write files into: refused when it is the automatic
// copies' folder or inside it, a file of the shop, or (unless `mayBeDataFolder`) the data folder
// itself. Returns the refusal in Chinese, empty when it may be used.
QString checkOutputFolder(const QString& dataDir, const QString& folder, bool mayBeDataFolder);

// Writes `bytes` as the whole content of `path`: a regular file through a temporary file beside it
// (0600) that is synced and renamed into place, so that a failed write leaves the old file or none;
// a character device or a pipe directly. Every write, the sync and the close are checked. Returns
// the reason in Chinese ("磁盘已满"), empty on success.
QString writeWholeFile(const QString& path, const QByteArray& bytes);

// How a command that writes an output file ends: 0 written, 1 failed (the reason in `message`),
// 2 its target refused.
struct OutputOutcome
{
    int exitCode = 0;
    QString message;

    static OutputOutcome failed(const QString& why) { return {1, why}; }
    static OutputOutcome refused(const QString& why) { return {2, why}; }
};

// "无法写入文件 <path>：<reason>", the one wording of a failed output.
QString writeFailureText(const QString& path, const QString& reason);

} // namespace tw
