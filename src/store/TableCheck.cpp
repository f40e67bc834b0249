#include "store/TableCheck.h"

#include "store/Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

const QByteArray recordHeader = QByteArrayLiteral("tarnwick-clean 1");

// Journals larger than this are taken to name every super-journal rather than read at start-up.
constexpr qint64 largestJournalRead = qint64(64) * 1024 * 1024;

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

QByteArray recordText(const QHash<QString, FileStamp>& stamps)
{
    QByteArray out = recordHeader + '\n';
    for (const TableLayout& t : allTables()) {
        const auto it = stamps.constFind(t.fileName());
        if (it == stamps.cend())
            continue;
        out += t.fileName().toUtf8() + ' ' + QByteArray::number(it->size) + ' ' +
               QByteArray::number(it->mtimeNs) + ' ' + QByteArray::number(it->inode) + ' ' +
               QByteArray::number(it->changeCounter) + '\n';
    }
    return out;
}

// Any line that does not read as a stamp of a table file makes the whole record worthless.
QHash<QString, FileStamp> parseRecord(const QByteArray& text)
{
    QHash<QString, FileStamp> stamps;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2 || lines.first() != recordHeader || !lines.last().isEmpty())
        return {};
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> parts = lines.at(i).split(' ');
        if (parts.size() != 5)
            return {};
        const QString name = QString::fromUtf8(parts.at(0));
        const TableLayout* layout = findTable(name);
        bool ok[4] = {};
        FileStamp s;
        s.size = parts.at(1).toLongLong(&ok[0]);
        s.mtimeNs = parts.at(2).toLongLong(&ok[1]);
        s.inode = parts.at(3).toULongLong(&ok[2]);
        s.changeCounter = parts.at(4).toUInt(&ok[3]);
        if (!layout || layout->fileName() != name || !ok[0] || !ok[1] || !ok[2] || !ok[3] ||
            stamps.contains(name))
            return {};
        stamps.insert(name, s);
    }
    return stamps;
}

QByteArray readAtMost(const QString& path, qint64 limit, bool* whole)
{
    QFile f(path);
    *whole = false;
    if (!f.open(QIODevice::ReadOnly) || f.size() > limit)
        return {};
    QByteArray data = f.readAll();
    *whole = f.error() == QFileDevice::NoError;
    return data;
}

} // namespace

std::optional<FileStamp> fileStamp(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st
    {
    };
    unsigned char counter[4] = {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A file too short to hold a counter keeps 0; its size tells it apart.
    const ssize_t n = ok ? ::pread(fd, counter, sizeof counter, 24) : -1;
    ::close(fd);
    if (!ok || n < 0)
        return std::nullopt;
    FileStamp s;
    s.size = qint64(st.st_size);
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    s.inode = quint64(st.st_ino);
    if (n == 4)
        s.changeCounter = quint32(counter[0]) << 24 | quint32(counter[1]) << 16 | quint32(counter[2]) << 8 |
                          quint32(counter[3]);
    return s;
}

QString checkDatabase(sqlite3* db, const QString& schema)
{
    // integrity_check rather than quick_check: on these files, which hold no index, both read every
    // page once and cost the same; should a file hold an index, its entries are checked too.
    const QByteArray sql = QStringLiteral("PRAGMA \"%1\".integrity_check(1)").arg(schema).toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK || !st) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return error.isEmpty() ? QStringLiteral("数据表已损坏") : error;
    }
    QString result;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        result = text ? QString::fromUtf8(text) : QStringLiteral("数据表已损坏");
    } else {
        result = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
    if (result == QStringLiteral("ok"))
        return {};
    return result.isEmpty() ? QStringLiteral("数据表已损坏") : result;
}

TableCheck::TableCheck(QString dataDir) : m_dir(std::move(dataDir)) {}

QString TableCheck::path(const QString& fileName) const
{
    return QDir(m_dir).filePath(fileName);
}

void TableCheck::open()
{
    m_opened = true;
    m_recordRemoved = false;
    m_sound.clear();
    m_clean.clear();
    QFile f(path(recordFileName()));
    if (f.open(QIODevice::ReadOnly) && f.size() < 64 * 1024)
        m_clean = parseRecord(f.readAll());
}

QString TableCheck::verify(sqlite3* db, const QString& schema, const QString& fileName)
{
    const std::optional<FileStamp> now = fileStamp(path(fileName));
    const auto clean = m_clean.constFind(fileName);
    if (!now || clean == m_clean.cend() || *clean != *now) {
        const QString error = checkDatabase(db, schema);
        if (!error.isEmpty()) {
            m_clean.remove(fileName);
            m_sound.remove(fileName);
            return error;
        }
    }
    if (now)
        m_sound.insert(fileName, *now);
    return {};
}

void TableCheck::forget(const QString& fileName)
{
    m_clean.remove(fileName);
    m_sound.remove(fileName);
}

QString TableCheck::beforeWrite()
{
    if (m_recordRemoved)
        return {};
    const QByteArray file = QFile::encodeName(path(recordFileName()));
    if (::unlink(file.constData()) == 0) {
        // Gone for good before the first change reaches a table, or a crash could leave stamps behind.
        syncFolder(m_dir);
    } else if (errno != ENOENT) {
        return QStringLiteral("无法更改数据文件夹中的 %1").arg(recordFileName());
    }
    m_recordRemoved = true;
    return {};
}

void TableCheck::closed(bool cleanly)
{
    if (!m_opened)
        return;
    m_opened = false;
    // Stamps left from before this session stay only when nothing was written. A journal or
    // super-journal still there is a commit that did not finish: no close is clean with one.
    if (!cleanly || !QDir(m_dir)
                         .entryList({QStringLiteral("*.bbr-journal"), QStringLiteral("*.bbr-mj*")},
                                    QDir::Files | QDir::Hidden | QDir::System)
                         .isEmpty())
        return;
    QHash<QString, FileStamp> stamps;
    for (const TableLayout& t : allTables()) {
        const QString name = t.fileName();
        const std::optional<FileStamp> now = fileStamp(path(name));
        if (!now)
            continue;
        const auto sound = m_sound.constFind(name);
        const auto clean = m_clean.constFind(name);
        // A file replaced since it was checked is not the file that was found sound.
        if ((sound != m_sound.cend() && sound->inode == now->inode) ||
            (clean != m_clean.cend() && *clean == *now))
            stamps.insert(name, *now);
    }
    m_sound.clear();
    if (!m_recordRemoved && stamps == m_clean)
        return;
    // File times come from a clock that moves in ticks of some milliseconds: a file changed later
    // within the tick of its stamped time would keep that time. So a file is stamped only once the
    // clock has moved past its time, which the time of the record just written shows.
    // A file dated well ahead of the record is no matter of ticks but of a clock set wrong: it is
    // left out at once (and checked in full next time) rather than waited for.
    constexpr qint64 tickAtMostNs = 50 * 1000 * 1000;
    for (int attempt = 0;; ++attempt) {
        if (!writeRecord(stamps))
            return;
        const std::optional<FileStamp> record = fileStamp(path(recordFileName()));
        if (!record)
            return;
        QStringList racy;
        bool leftOut = false;
        for (auto it = stamps.begin(); it != stamps.end();) {
            if (it->mtimeNs >= record->mtimeNs + tickAtMostNs ||
                (attempt == 25 && it->mtimeNs >= record->mtimeNs)) {
                it = stamps.erase(it);
                leftOut = true;
                continue;
            }
            if (it->mtimeNs >= record->mtimeNs)
                racy << it.key();
            ++it;
        }
        if (racy.isEmpty()) {
            if (leftOut && !writeRecord(stamps))
                return;
            break;
        }
        const timespec pause{0, 2000000};
        ::nanosleep(&pause, nullptr);
    }
    m_clean = stamps;
    m_recordRemoved = false;
}

bool TableCheck::writeRecord(const QHash<QString, FileStamp>& stamps) const
{
    QSaveFile f(path(recordFileName()));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(recordText(stamps));
    return f.commit();
}

QStringList removeOrphanedSuperJournals(const QString& dataDir)
{
    const QDir dir(dataDir);
    const QStringList supers =
        dir.entryList({QStringLiteral("*.bbr-mj*")}, QDir::Files | QDir::Hidden | QDir::System);
    if (supers.isEmpty())
        return {};
    const QStringList journals =
        dir.entryList({QStringLiteral("*-journal")}, QDir::Files | QDir::Hidden | QDir::System);
    QStringList removed;
    for (const QString& super : supers) {
        bool whole = false;
        const QByteArray content = readAtMost(dir.filePath(super), largestJournalRead, &whole);
        if (!whole)
            continue;
        // The journals it lists, wherever they are, and every journal in the folder, in case the
        // folder was moved since: any of them that still names it needs it for its rollback.
        QStringList candidates;
        for (const QByteArray& child : content.split('\0')) {
            if (!child.isEmpty())
                candidates << QFile::decodeName(child);
        }
        for (const QString& j : journals)
            candidates << dir.filePath(j);
        // A journal whose first byte is zero is never played back (its commit had not begun to
        // change the table file), so it needs no super-journal, whatever it names.
        const QByteArray name = QFile::encodeName(super);
        bool named = false;
        for (const QString& journal : std::as_const(candidates)) {
            if (!QFileInfo::exists(journal))
                continue;
            bool read = false;
            const QByteArray data = readAtMost(journal, largestJournalRead, &read);
            if (!read || (!data.isEmpty() && data.at(0) != '\0' && data.contains(name))) {
                named = true;
                break;
            }
        }
        if (!named && QFile::remove(dir.filePath(super)))
            removed << super;
    }
    if (!removed.isEmpty())
        syncFolder(dataDir);
    return removed;
}

} // namespace tw
