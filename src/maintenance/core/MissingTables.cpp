/*
 * Builds the message shown when table files are missing from the data folder. It has one line
 * naming the files, one line per file saying where it can be found among the automatic copies, and
 * a restore hint when at least one copy was found.
 */
#include "maintenance/core/MissingTables.h"

#include "maintenance/core/AutoBackup.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

QString missingTablesMessage(const QString& dataDir, const QStringList& missing)
{
    const QList<QDate> copies = autoBackupDates(dataDir);
    QStringList lines;
    lines << QStringLiteral("数据文件丢失：") + missing.join(QStringLiteral("、"));
    lines << QStringLiteral("数据文件夹 %1 中没有这些文件。程序没有打开数据，也没有改动任何文件。")
                 .arg(QDir::toNativeSeparators(dataDir));
    bool anyCopy = false;
    for (const QString& file : missing) {
        QString found;
        // Copies come newest first, so the first match is the newest one. A packed copy names its
        // tables with .zst, so it never matches here.
        for (const QDate& day : copies) {
            const QString candidate = QDir(autoBackupFolder(dataDir, day)).filePath(file);
            if (QFileInfo(candidate).isFile()) {
                found = QStringLiteral("%1：最新的完整自动备份 %2 中有这个文件：%3")
                            .arg(file, day.toString(QStringLiteral("yyyy-MM-dd")),
                                 QDir::toNativeSeparators(candidate));
                break;
            }
        }
        anyCopy = anyCopy || !found.isEmpty();
        lines << (found.isEmpty()
                      ? QStringLiteral(
                            "%1：自动备份中没有这个文件，请从手动备份（Tarnwick数据库备份）中找回。")
                            .arg(file)
                      : found);
    }
    // Shown only when some file was found, since copying back is no help for a file that no copy
    // holds.
    if (anyCopy)
        lines << QStringLiteral("恢复方法：把自动备份中的文件复制回数据文件夹，再启动程序。"
                                "该备份之后对这些数据表的改动不在其中。");
    return lines.join(QLatin1Char('\n'));
}

} // namespace tw
