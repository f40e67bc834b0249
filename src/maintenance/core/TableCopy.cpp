/*
 * Copies files so that a target is always either its old file or the new one, whole, and builds
 * the backup of a folder shop on top of that. copyFileSafely writes a temporary file beside the
 * target, syncs it, lets an optional check read it, renames it over the target and syncs the
 * folder. backupTables runs this for each file of backupFileOrder once checkBackupFolder and
 * ensureFolder accept the backup folder and leftover temporary copies are gone. Failures come back
 * as user-facing text, collected per file in a CopyReport.
 */
#include "maintenance/core/TableCopy.h"

#include "store/OutputFiles.h"
#include "store/PrivateFiles.h"
#include "store/SystemFiles.h"
#include "store/Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


namespace tw {

namespace {

// 256 × 1024 = 262144 bytes per read, so a 1 MiB table takes four blocks and four Writing
// notifications.
constexpr qsizetype blockSize = qsizetype(256) * 1024;

// For "book.bbr" the prefix is ".book.bbr.tw-"; removeLeftovers deletes every file whose name
// starts with it.
QString temporaryPrefix(const QString& fileName)
{
    return QStringLiteral(".") + fileName + QStringLiteral(".tw-");
}

// Copies that a killed program left behind are never a table; they go before the next copy.
void removeLeftovers(const QString& folder, const QStringList& fileNames)
{
    QDir dir(folder);
    for (const QString& name : fileNames) {
        // Hidden and System are included because these names start with a dot.
        const QStringList stale = dir.entryList({temporaryPrefix(name) + QStringLiteral("*")},
                                                QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& s : stale)
            QFile::remove(dir.filePath(s));
    }
}

} // namespace

QString backupFolderPath(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("Tarnwick数据库备份"));
}

// Both backupDir and the folder above it are checked, as absolute paths: for /a/b/backup, /a/b is
// checked too.
QString checkBackupFolder(const QString& dataDir, const QString& backupDir)
{
    if (const QString refusal = checkOutputFolder(dataDir, backupDir, false); !refusal.isEmpty())
        return refusal;
    return checkOutputFolder(dataDir, QFileInfo(QFileInfo(backupDir).absoluteFilePath()).absolutePath(),
                             false);
}

QString ensureFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        makePrivate(path); // one made open to others by an older program
        return {};
    }
    if (info.exists())
        return QStringLiteral("无法创建文件夹 %1：已有同名的文件").arg(QDir::toNativeSeparators(path));
    if (const int error = createFolder(path); error != 0)
        return QStringLiteral("无法创建文件夹 %1：%2").arg(QDir::toNativeSeparators(path), fileErrorText(error));
    // The folder above is synced so that the new folder's entry reaches the disk.
    syncFolderToDisk(info.absolutePath());
    return {};
}

QString copyFileSafely(const QString& source, const QString& target, const CopyCheck& check,
                       const CopyObserver& observer)
{
    const QString fileName = QFileInfo(target).fileName();
    const QString folder = QFileInfo(target).absolutePath();
    auto notify = [&](CopyStage stage) {
        if (observer)
            observer(fileName, stage);
    };

    // The source is opened and checked first, so a missing or non-regular source fails before
    // anything is created beside the target.
    SystemFile in;
    if (!in.open(source, SystemFile::Mode::Read))
        return QStringLiteral("无法读取原文件：") + in.errorText();
    if (in.facts().kind != FileFacts::Kind::Regular)
        return QStringLiteral("原文件不是普通文件");

    // Tables hold members' personal data: readable by their owner only, who must also be able to
    // write the table later, whatever the source's mode. A file system without modes (a FAT stick)
    // refuses, and that is fine.
    SystemFile out;
    if (!out.openTemporaryBeside(target))
        return QStringLiteral("无法写入：") + out.errorText();
    out.makeOwnerOnly();
    const QString temporary = out.path();

    QString error;
    QByteArray block(blockSize, Qt::Uninitialized);
    for (;;) {
        // A negative count is a read error and zero is the end of the file; either ends the loop.
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0) {
            error = QStringLiteral("无法读取原文件：") + in.errorText();
            break;
        }
        if (n == 0)
            break;
        if (!out.writeAll(block.constData(), n)) {
            error = QStringLiteral("无法写入：") + out.errorText();
            break;
        }
        notify(CopyStage::Writing);
    }
    in.close();
    // The sync runs only if no error came before. close always runs, and the first error is the
    // one kept.
    if (error.isEmpty() && !out.sync())
        error = QStringLiteral("无法写入：") + out.errorText();
    if (!out.close() && error.isEmpty())
        error = QStringLiteral("无法写入：") + out.errorText();
    if (error.isEmpty()) {
        notify(CopyStage::Synced);
        // The check reads the closed temporary file, so it judges exactly the bytes that would
        // replace the target.
        if (check)
            error = check(temporary);
    }
    if (error.isEmpty()) {
        if (const int e = replaceFile(temporary, target); e != 0)
            error = QStringLiteral("无法替换文件：") + fileErrorText(e);
    }
    // On any failure the temporary file is removed and the target keeps its old file.
    if (!error.isEmpty()) {
        removeFile(temporary);
        return error;
    }
    notify(CopyStage::Renamed);
    // The rename has already happened here, so a failed folder sync reports an error although the
    // target holds the new file.
    const QString syncError = syncFolderToDisk(folder);
    if (!syncError.isEmpty())
        return QStringLiteral("文件已复制，但无法确认写入磁盘：") + syncError;
    return {};
}

// An empty list gives an empty string.
QString failureLines(const QList<CopyFailure>& failures)
{
    QStringList lines;
    for (const CopyFailure& f : failures)
        lines << f.fileName + QStringLiteral("：") + f.reason;
    return lines.join(QLatin1Char('\n'));
}

CopyReport backupTables(const QString& dataDir, const QString& backupDir, const CopyObserver& observer)
{
    CopyReport report;
    const QStringList files = backupFileOrder();
    QString folderError = checkBackupFolder(dataDir, backupDir);
    if (folderError.isEmpty())
        folderError = ensureFolder(backupDir);
    // A refused or uncreatable folder fails every file with the same reason, and nothing is
    // copied.
    if (!folderError.isEmpty()) {
        for (const QString& name : files)
            report.failed.append({name, folderError});
        return report;
    }
    removeLeftovers(backupDir, files);
    const QDir from(dataDir);
    const QDir to(backupDir);
    // Files are copied one by one, each on its own; a failure is recorded and the rest are still
    // tried.
    for (const QString& name : files) {
        const QString error = copyFileSafely(from.filePath(name), to.filePath(name), {}, observer);
        if (error.isEmpty())
            report.copied << name;
        else
            report.failed.append({name, error});
    }
    return report;
}

// Only regular files count, in the order of restoreFileOrder; a folder of that name is skipped.
QStringList restorableFiles(const QString& folder)
{
    QStringList present;
    const QDir dir(folder);
    for (const QString& name : restoreFileOrder()) {
        if (QFileInfo(dir.filePath(name)).isFile())
            present << name;
    }
    return present;
}

} // namespace tw
