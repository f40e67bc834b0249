#include "maintenance/core/AutoBackup.h"

#include "maintenance/core/AutoBackupPack.h"
#include "maintenance/core/ShopTransfer.h"
#include "maintenance/core/TableCopy.h"
#include "store/OutputFiles.h"
#include "store/PrivateFiles.h"
#include "store/RecordStore.h"
#include "store/SystemFiles.h"
#include "store/TableCheck.h"
#include "store/Tables.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>
#include <algorithm>
#include <optional>

#include <cstring>

namespace tw {

namespace {

constexpr int kDailyCopies = 14;
constexpr int kWeeklyCopies = 8;
// The newest copies stay plain table files (the next copy links to the newest); older ones are
// packed, as time at the close allows.
constexpr int kPlainCopies = 2;
// Packing at a close gets half the time the copy took, and at least this much, so that the close
// stays within about twice a plain copy of the tables.
constexpr qint64 packingLeastMs = 100;
const QString completeMark = QStringLiteral(".完成");
// The stamps of the shop's tables at the moment each copy was taken (as TableCheck reads them).
const QString stampsFile = QStringLiteral(".stamps");
const QByteArray stampsHeader = QByteArrayLiteral("tarnwick-copy 1");
// Folders and files on their way in carry this in their name; one found at the start of a copy was
// left by a program that did not finish and is removed.
const QString partialTag = QStringLiteral(".tw-");
// Room left free beside the copy, for the marks and the folder entries.
constexpr qint64 spareBytes = qint64(1) << 20;
constexpr qint64 chunkBytes = qint64(8) << 20;

qint64& packingTimeSet()
{
    static qint64 ms = 0; // 0: by the copy's time
    return ms;
}

FreeSpaceProbe& freeSpaceProbe()
{
    static FreeSpaceProbe probe;
    return probe;
}

qint64 freeBytes(const QString& folder)
{
    if (freeSpaceProbe())
        return freeSpaceProbe()(folder);
    const QStorageInfo volume(folder);
    return volume.isValid() ? volume.bytesAvailable() : -1;
}

QString folderName(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// The week a day lies in, as one number: the year and the week of the year.
int weekOf(const QDate& day)
{
    int year = 0;
    const int week = day.weekNumber(&year);
    return year * 100 + week;
}

quint32 bigEndian32(const unsigned char* p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// The check a finished copy gets. The tables are closed and have no journal beside them while they
// are copied, so each file is one consistent database as SQLite left it, sound by the program's own
// check when it was opened; what could still go wrong is the copy itself: a short read or write, or
// a file changed underneath. So the copy must be as long as the source, start with an SQLite
// header whose own page count (kept by every SQLite since 3.7.0, valid while its "version valid
// for" equals the change counter) times the page size is that length, and carry the change counter
// the table had. Reading every page again, as SQLite's integrity_check does, would read the copy
// from the page cache it was just written through, which says nothing more about the disk and costs
// twenty times the copy.
QString checkCopyHeader(SystemFile& file, const FileStamp& expected)
{
    unsigned char head[100] = {};
    const FileFacts facts = file.facts();
    if (facts.kind != FileFacts::Kind::Regular ||
        file.readAt(reinterpret_cast<char*>(head), sizeof head, 0) != qint64(sizeof head))
        return QStringLiteral("复制的文件无法读取");
    if (std::memcmp(head, "SQLite format 3", 16) != 0)
        return QStringLiteral("复制的文件不是数据表文件");
    const quint32 pageSize = head[16] == 0 && head[17] == 1 ? 65536u : quint32(head[16]) << 8 | head[17];
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return QStringLiteral("复制的文件页大小不对");
    const quint32 counter = bigEndian32(head + 24);
    const quint32 pages = bigEndian32(head + 28);
    const quint32 validFor = bigEndian32(head + 92);
    const qint64 size = facts.size;
    if (size != expected.size || counter != expected.changeCounter)
        return QStringLiteral("复制的文件与数据表不一致");
    if (size % pageSize != 0 || (validFor == counter && qint64(pages) * pageSize != size))
        return QStringLiteral("复制的文件不完整");
    return {};
}

// Copies one table into a new file, in the kernel where it can, reading the table once. The
// writing is pushed to the disk as it goes, so the final sync waits only for the last part.
QString copyTable(const QString& source, const QString& target, const FileStamp& stamp,
                  const std::function<void(qint64)>& advanced)
{
    SystemFile in;
    if (!in.open(source, SystemFile::Mode::Read))
        return QStringLiteral("无法读取数据表：") + in.errorText();
    SystemFile out;
    if (!out.open(target, SystemFile::Mode::ReadWriteNew)) // 0600, whatever the umask
        return QStringLiteral("无法写入：") + out.errorText();
    QString error;
    qint64 copied = 0;
    bool inSystem = true;
    QByteArray block;
    for (;;) {
        qint64 n = 0;
        if (inSystem) {
            n = out.copyFrom(in, chunkBytes);
            if (n == SystemFile::kCopyUnsupported && copied == 0) {
                inSystem = false;
                block.resize(qsizetype(1) << 20);
                continue;
            }
            if (n < 0) {
                error = QStringLiteral("无法复制：") + out.errorText();
                break;
            }
        } else {
            n = in.read(block.data(), block.size());
            if (n < 0) {
                error = QStringLiteral("无法复制：") + in.errorText();
                break;
            }
            if (n > 0 && !out.writeAll(block.constData(), n)) {
                error = QStringLiteral("无法复制：") + out.errorText();
                break;
            }
        }
        if (n == 0)
            break;
        out.startWriteOut(copied, n);
        copied += n;
        if (advanced)
            advanced(n);
    }
    in.close();
    if (error.isEmpty() && !out.sync())
        error = QStringLiteral("无法写入：") + out.errorText();
    if (error.isEmpty())
        error = checkCopyHeader(out, stamp);
    if (!out.close() && error.isEmpty())
        error = QStringLiteral("无法写入：") + out.errorText();
    // The table was closed and the folder locked; a table that changed all the same is no copy.
    if (error.isEmpty() && fileStamp(source) != stamp)
        error = QStringLiteral("数据表在复制时被改动");
    return error;
}

QByteArray stampsText(const QHash<QString, FileStamp>& stamps)
{
    QByteArray out = stampsHeader + '\n';
    QStringList names = stamps.keys();
    names.sort();
    for (const QString& name : std::as_const(names)) {
        const FileStamp& s = stamps[name];
        out += name.toUtf8() + ' ' + QByteArray::number(s.size) + ' ' + QByteArray::number(s.mtimeNs) + ' ' +
               QByteArray::number(s.inode) + ' ' + QByteArray::number(s.changeCounter) + '\n';
    }
    return out;
}

QHash<QString, FileStamp> readStamps(const QString& folder)
{
    QFile f(QDir(folder).filePath(stampsFile));
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024)
        return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.isEmpty() || lines.first() != stampsHeader)
        return {};
    QHash<QString, FileStamp> stamps;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines.at(i).split(' ');
        if (parts.size() != 5)
            continue;
        bool ok[4] = {};
        FileStamp s;
        s.size = parts.at(1).toLongLong(&ok[0]);
        s.mtimeNs = parts.at(2).toLongLong(&ok[1]);
        s.inode = parts.at(3).toULongLong(&ok[2]);
        s.changeCounter = parts.at(4).toUInt(&ok[3]);
        if (ok[0] && ok[1] && ok[2] && ok[3])
            stamps.insert(QString::fromUtf8(parts.at(0)), s);
    }
    return stamps;
}

// A small file of the copy, written whole and synced, readable by its owner only.
QString writeSmallFile(const QString& path, const QByteArray& content)
{
    SystemFile file;
    if (!file.open(path, SystemFile::Mode::WriteTruncate) || !file.writeAll(content) || !file.sync())
        return QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), file.errorText());
    if (!file.close())
        return QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), file.errorText());
    return {};
}

bool isPartial(const QString& name)
{
    return name.startsWith(QLatin1Char('.')) && name.contains(partialTag);
}

// What a copy that did not finish left: folders and files on their way in, anywhere in the copies,
// and dated folders without their mark, up to today's (which is written anew). Marks written by
// older programs become private.
void removeLeftovers(const QString& root, const QDate& today)
{
    QDir dir(root);
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : dir.entryInfoList(all)) {
        const QString name = entry.fileName();
        if (isPartial(name)) {
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
            continue;
        }
        const QDate day = QDate::fromString(name, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid() || !entry.isDir() || entry.isSymLink())
            continue;
        const QString mark = QDir(entry.filePath()).filePath(completeMark);
        if (!QFileInfo::exists(mark)) {
            if (day <= today)
                QDir(entry.filePath()).removeRecursively();
            continue;
        }
        makePrivate(entry.filePath());
        makePrivate(mark);
        const QDir copy(entry.filePath());
        for (const QString& file : copy.entryList(all)) {
            if (isPartial(file))
                QFile::remove(copy.filePath(file));
        }
    }
}

void removeCopy(const QString& dataDir, const QDate& day)
{
    const QString folder = autoBackupFolder(dataDir, day);
    // Without its mark first, so that a removal cut short leaves no copy that looks complete.
    QFile::remove(QDir(folder).filePath(completeMark));
    QDir(folder).removeRecursively();
}

// Makes room for `needed` bytes when the disk lacks it: first the copies the rule would remove
// after today's, then the oldest ones, but never the newest complete copy. False when there is
// still no room: a copy that fills the disk would leave the shop itself no room for its next commit.
bool makeRoom(const QString& dataDir, const QDate& today, qint64 needed)
{
    const QString root = autoBackupRoot(dataDir);
    auto enough = [&] {
        const qint64 free = freeBytes(root);
        return free < 0 || free >= needed + spareBytes;
    };
    if (enough())
        return true;
    QList<QDate> present = autoBackupDates(dataDir);
    QList<QDate> withToday = present;
    if (!withToday.contains(today))
        withToday << today;
    const QList<QDate> kept = autoBackupsKept(withToday);
    for (const QDate& day : std::as_const(present)) {
        if (day != present.first() && !kept.contains(day)) {
            removeCopy(dataDir, day);
            if (enough())
                return true;
        }
    }
    present = autoBackupDates(dataDir);
    while (present.size() > 1) {
        removeCopy(dataDir, present.takeLast());
        if (enough())
            return true;
    }
    return false;
}

void pruneByRule(const QString& dataDir)
{
    const QList<QDate> present = autoBackupDates(dataDir);
    const QList<QDate> kept = autoBackupsKept(present);
    for (const QDate& day : present) {
        if (!kept.contains(day))
            removeCopy(dataDir, day);
    }
}

bool isPacked(const QString& folder)
{
    const QDir dir(folder);
    return dir.entryList({QStringLiteral("*.bbr")}, QDir::Files).isEmpty() &&
           !dir.entryList({QStringLiteral("*.bbr.zst")}, QDir::Files).isEmpty();
}

// Packs one copy: its tables are compressed into a new folder beside it, which then takes its
// place in one step (the two are swapped), so that the day's folder always holds either the plain
// tables or the packed ones, whole. A table some other packed copy holds with the same stamp is
// linked to that one's packed file. False when the time ran out or the swap is not possible here;
// the copy then stays plain.
bool packCopy(const QString& dataDir, const QDate& day, const QList<QDate>& others,
              const QDeadlineTimer& deadline)
{
    const QString root = autoBackupRoot(dataDir);
    const QDir folder(autoBackupFolder(dataDir, day));
    int madeError = 0;
    const QString stagingPath =
        createTemporaryFolder(QDir(root).filePath(QLatin1Char('.') + folderName(day) + partialTag), &madeError);
    if (stagingPath.isEmpty())
        return false;
    const QDir staging(stagingPath);
    const QHash<QString, FileStamp> stamps = readStamps(folder.path());
    bool ok = true;
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : entries) {
        const QString from = folder.filePath(name);
        if (!name.endsWith(QStringLiteral(".bbr"))) {
            if (name == completeMark)
                continue; // goes in last
            ok = hardLink(from, staging.filePath(name)) == 0;
        } else {
            const QString target = staging.filePath(packedName(name));
            bool linked = false;
            const auto stamp = stamps.constFind(name);
            for (const QDate& other : others) {
                if (stamp == stamps.cend() || other == day)
                    continue;
                const QString otherFolder = autoBackupFolder(dataDir, other);
                const QString packed = QDir(otherFolder).filePath(packedName(name));
                if (QFileInfo::exists(packed) && readStamps(otherFolder).value(name) == *stamp &&
                    hardLink(packed, target) == 0) {
                    linked = true;
                    break;
                }
            }
            if (!linked)
                ok = packFile(from, target, [&] { return !deadline.hasExpired(); }).isEmpty();
        }
        if (!ok)
            break;
    }
    if (ok)
        ok = hardLink(folder.filePath(completeMark), staging.filePath(completeMark)) == 0;
    if (ok) {
        syncFolderToDisk(stagingPath);
        // Where the system cannot swap two folders in one step (Windows), the copy stays plain.
        ok = exchangeFolders(stagingPath, folder.path()) == 0;
    }
    if (ok)
        syncFolderToDisk(root);
    // After the swap this is the plain copy; else the packing that did not finish.
    QDir(stagingPath).removeRecursively();
    return ok;
}

// The copies older than the newest plain ones are packed, newest first, while there is time.
void packOlderCopies(const QString& dataDir, const QDeadlineTimer& deadline)
{
    const QList<QDate> present = autoBackupDates(dataDir);
    for (qsizetype i = kPlainCopies; i < present.size(); ++i) {
        if (deadline.hasExpired())
            return;
        if (isPacked(autoBackupFolder(dataDir, present.at(i))))
            continue;
        if (!packCopy(dataDir, present.at(i), present, deadline))
            return;
    }
}

struct Source
{
    QString name;
    FileStamp stamp;
    QString linkFrom; // a file of an earlier copy with the same content, or empty
};

// Writes the copy of the folder's tables into `folder` (new and empty). Tables unchanged since the
// newest complete copy are linked to its files.
QString copyTables(const QString& dataDir, const QList<Source>& sources, const QString& folder,
                   const AutoBackupProgress& progress)
{
    qint64 total = 0;
    for (const Source& s : sources)
        total += s.stamp.size;
    qint64 done = 0;
    if (progress)
        progress(0, total);
    QHash<QString, FileStamp> stamps;
    for (const Source& s : sources) {
        const QString target = QDir(folder).filePath(s.name);
        bool linked = false;
        if (!s.linkFrom.isEmpty()) {
            // A file system without hard links gets a copy instead.
            linked = hardLink(s.linkFrom, target) == 0;
            if (linked)
                makePrivate(target);
        }
        if (linked) {
            done += s.stamp.size;
            if (progress)
                progress(done, total);
        } else {
            const QString error =
                copyTable(QDir(dataDir).filePath(s.name), target, s.stamp, [&](qint64 bytes) {
                    done += bytes;
                    if (progress)
                        progress(std::min(done, total), total);
                });
            if (!error.isEmpty())
                return s.name + QStringLiteral("：") + error;
        }
        stamps.insert(s.name, s.stamp);
    }
    if (const QString error = writeSmallFile(QDir(folder).filePath(stampsFile), stampsText(stamps));
        !error.isEmpty())
        return error;
    return {};
}

// The tables of the folder to copy, each with its stamp now and, when it is unchanged since the
// newest complete copy and that copy's file is still the one it wrote, that file to link to.
QString planSources(const QString& dataDir, QList<Source>* sources)
{
    QStringList files = backupFileOrder();
    files << laterTableFiles();
    QString previous;
    QHash<QString, FileStamp> previousStamps;
    const QList<QDate> present = autoBackupDates(dataDir);
    if (!present.isEmpty()) {
        previous = autoBackupFolder(dataDir, present.first());
        previousStamps = readStamps(previous);
    }
    for (const QString& name : std::as_const(files)) {
        const QString path = QDir(dataDir).filePath(name);
        if (!QFileInfo::exists(path))
            continue; // a table the shop never used
        // A journal beside a table is a commit that did not finish: the file alone is no table.
        if (QFileInfo::exists(path + QStringLiteral("-journal")))
            return name + QStringLiteral("：数据表有未完成的写入，请重新启动程序后再关闭");
        const std::optional<FileStamp> stamp = fileStamp(path);
        if (!stamp)
            return name + QStringLiteral("：无法读取数据表");
        Source s{name, *stamp, {}};
        const auto before = previousStamps.constFind(name);
        if (before != previousStamps.cend() && *before == *stamp) {
            const QString earlier = QDir(previous).filePath(name);
            const std::optional<FileStamp> copy = fileStamp(earlier);
            if (copy && copy->size == stamp->size && copy->changeCounter == stamp->changeCounter &&
                copy->inode != stamp->inode)
                s.linkFrom = earlier;
        }
        *sources << s;
    }
    return {};
}

} // namespace

QString autoBackupRoot(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("自动备份"));
}

QString autoBackupFolder(const QString& dataDir, const QDate& day)
{
    return QDir(autoBackupRoot(dataDir)).filePath(folderName(day));
}

QList<QDate> autoBackupDates(const QString& dataDir)
{
    QList<QDate> days;
    const QDir root(autoBackupRoot(dataDir));
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QDate day = QDate::fromString(name, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid() && QFileInfo::exists(root.filePath(name + QLatin1Char('/') + completeMark)))
            days << day;
    }
    std::sort(days.begin(), days.end(), std::greater<>());
    return days;
}

bool autoBackupDue(const QString& dataDir, const QDate& today)
{
    return !autoBackupDates(dataDir).contains(today);
}

QList<QDate> autoBackupsKept(QList<QDate> days)
{
    std::sort(days.begin(), days.end(), std::greater<>());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    QList<QDate> kept = days.mid(0, kDailyCopies);
    // The weekly copy of a week is its first one, so that it stays the same while the week goes on.
    QList<int> weeks;
    QList<QDate> firstOfWeek;
    for (const QDate& day : std::as_const(days)) {
        const int week = weekOf(day);
        if (!weeks.isEmpty() && weeks.last() == week) {
            firstOfWeek.last() = day; // newest first: a later day of the list is an earlier one
        } else if (weeks.size() < kWeeklyCopies) {
            weeks << week;
            firstOfWeek << day;
        } else {
            break;
        }
    }
    for (const QDate& day : std::as_const(firstOfWeek)) {
        if (!kept.contains(day))
            kept << day;
    }
    std::sort(kept.begin(), kept.end(), std::greater<>());
    return kept;
}

void setAutoBackupPackingTime(qint64 ms)
{
    packingTimeSet() = ms;
}

void setAutoBackupFreeSpaceProbe(FreeSpaceProbe probe)
{
    freeSpaceProbe() = std::move(probe);
}

namespace {

// The common frame of a day's copy: leftovers out, room made, the copy written into a folder of
// its own that takes the day's name only once complete, then the copies no longer kept removed.
QString writeCopy(const QString& dataDir, const QDate& today, qint64 needed,
                  const std::function<QString(const QString& folder)>& write)
{
    QElapsedTimer spent;
    spent.start();
    const QString root = autoBackupRoot(dataDir);
    if (const QString error = ensureFolder(root); !error.isEmpty())
        return error;
    removeLeftovers(root, today);
    if (!makeRoom(dataDir, today, needed))
        return QStringLiteral("磁盘空间不足：%1 上没有足够的空间写入今天的自动备份")
            .arg(QDir::toNativeSeparators(root));

    const QString name = folderName(today);
    int madeError = 0;
    const QString staging =
        createTemporaryFolder(QDir(root).filePath(QLatin1Char('.') + name + partialTag), &madeError);
    if (staging.isEmpty())
        return QStringLiteral("无法创建文件夹 %1：%2").arg(QDir::toNativeSeparators(root), fileErrorText(madeError));
    QString error = write(staging);
    if (error.isEmpty())
        error = writeSmallFile(QDir(staging).filePath(completeMark), {});
    if (error.isEmpty()) {
        syncFolderToDisk(staging);
        const QString folder = autoBackupFolder(dataDir, today);
        if (QFileInfo::exists(folder))
            removeCopy(dataDir, today); // made again the same day
        if (const int e = replaceFile(staging, folder); e != 0)
            error = QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(folder), fileErrorText(e));
        else
            syncFolderToDisk(root);
    }
    if (!error.isEmpty()) {
        QDir(staging).removeRecursively();
        return error;
    }
    pruneByRule(dataDir);
    // What is not packed in time is packed at a later close.
    const qint64 packingMs =
        packingTimeSet() != 0 ? packingTimeSet() : std::max(spent.elapsed() / 2, packingLeastMs);
    packOlderCopies(dataDir,
                    packingMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(packingMs));
    return {};
}

} // namespace

bool autoBackupPacked(const QString& dataDir, const QDate& day)
{
    return isPacked(autoBackupFolder(dataDir, day));
}

QString unpackAutoBackup(const QString& dataDir, const QDate& day, const QString& folder)
{
    const QDir copy(autoBackupFolder(dataDir, day));
    if (!autoBackupDates(dataDir).contains(day))
        return QStringLiteral("没有%1的自动备份").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
    if (const QString error = ensureFolder(folder); !error.isEmpty())
        return error;
    const QDir target(folder);
    for (const QString& name :
         copy.entryList({QStringLiteral("*.bbr"), QStringLiteral("*.bbr.zst")}, QDir::Files)) {
        const bool packed = name.endsWith(QStringLiteral(".zst"));
        const QString table = packed ? name.chopped(4) : name;
        QString error;
        if (packed) {
            const QString temporary =
                target.filePath(QLatin1Char('.') + table + partialTag + QStringLiteral("unpack"));
            QFile::remove(temporary);
            error = unpackFile(copy.filePath(name), temporary);
            if (error.isEmpty()) {
                if (const int e = replaceFile(temporary, target.filePath(table)); e != 0) {
                    error = fileErrorText(e);
                    QFile::remove(temporary);
                }
            }
        } else {
            error = copyFileSafely(copy.filePath(name), target.filePath(table));
        }
        if (!error.isEmpty())
            return table + QStringLiteral("：") + error;
    }
    syncFolderToDisk(folder);
    return {};
}

QString writeAutoBackupOfFolder(const QString& dataDir, const QDate& today,
                                const AutoBackupProgress& progress)
{
    QList<Source> sources;
    if (const QString error = planSources(dataDir, &sources); !error.isEmpty())
        return error;
    qint64 needed = 0;
    for (const Source& s : std::as_const(sources))
        needed += s.linkFrom.isEmpty() ? s.stamp.size : 0;
    return writeCopy(dataDir, today, needed,
                     [&](const QString& folder) { return copyTables(dataDir, sources, folder, progress); });
}

QString writeAutoBackup(RecordStore& store, const QString& server, const QDate& today,
                        const AutoBackupProgress& progress)
{
    if (server.isEmpty())
        return writeAutoBackupOfFolder(store.dataDir(), today, progress);
    // A server shop is exported; its size is not known before, so the room made is that of the
    // newest copy.
    qint64 needed = 0;
    const QList<QDate> present = autoBackupDates(store.dataDir());
    if (!present.isEmpty()) {
        const QDir newest(autoBackupFolder(store.dataDir(), present.first()));
        for (const QFileInfo& f : newest.entryInfoList(QDir::Files))
            needed += f.size();
    }
    return writeCopy(store.dataDir(), today, needed, [&](const QString& folder) {
        if (progress)
            progress(0, 1);
        const QString error = backupServerShop(store, folder);
        if (error.isEmpty() && progress)
            progress(1, 1);
        return error;
    });
}

} // namespace tw
