#include "store/TableCheck.h"

#include "store/SystemFiles.h"
#include "store/Tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QThread>

#include <cstring>
#include <ctime>
#include <sqlite3.h>

namespace tw {

namespace {

const QByteArray recordHeader = QByteArrayLiteral("tarnwick-clean 1");

// Journals larger than this are taken to name every super-journal rather than read at start-up.
constexpr qint64 largestJournalRead = qint64(64) * 1024 * 1024;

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
    SystemFile file;
    if (!file.open(path, SystemFile::Mode::Read))
        return std::nullopt;
    const FileFacts facts = file.facts();
    unsigned char counter[4] = {};
    const bool ok = facts.kind == FileFacts::Kind::Regular;
    // A file too short to hold a counter keeps 0; its size tells it apart.
    const qint64 n = ok ? file.readAt(reinterpret_cast<char*>(counter), sizeof counter, 24) : -1;
    file.close();
    if (!ok || n < 0)
        return std::nullopt;
    FileStamp s;
    s.size = facts.size;
    s.mtimeNs = facts.mtimeNs;
    s.inode = facts.index;
    if (n == 4)
        s.changeCounter = quint32(counter[0]) << 24 | quint32(counter[1]) << 16 | quint32(counter[2]) << 8 |
                          quint32(counter[3]);
    return s;
}

namespace {

// The answer of a check pragma: empty for "ok", what is wrong otherwise.
QString runCheck(sqlite3* db, const QString& pragma)
{
    const QByteArray sql = pragma.toUtf8();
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

quint64 mix(quint64 x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

quint64 hashBytes(const unsigned char* p, int n, quint64 h)
{
    h = mix(h ^ (quint64(unsigned(n)) * 0x9e3779b97f4a7c15ULL));
    for (; n >= 8; p += 8, n -= 8) {
        quint64 w;
        std::memcpy(&w, p, 8);
        h = mix(h ^ w);
    }
    quint64 w = 0;
    if (n > 0)
        std::memcpy(&w, p, size_t(n));
    return mix(h ^ w ^ 0x5bd1e995ULL);
}

struct Digest
{
    quint64 sum = 0;
    quint64 count = 0;
};

// tarnwick_digest(rowid, value...): a sum of a hash of each row's values that does not depend on
// the order the rows come in, so that a table read in rowid order and an index read in key order
// give the same digest exactly when they hold the same (rowid, value) pairs.
void digestStep(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    auto* d = static_cast<Digest*>(sqlite3_aggregate_context(ctx, int(sizeof(Digest))));
    if (!d) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    quint64 h = 0x51ed270b27a6c1e5ULL;
    for (int i = 0; i < argc; ++i) {
        sqlite3_value* v = argv[i];
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            h = mix(h ^ mix(quint64(sqlite3_value_int64(v)) + 1));
            break;
        case SQLITE_FLOAT: {
            const double x = sqlite3_value_double(v);
            quint64 bits;
            std::memcpy(&bits, &x, sizeof bits);
            h = mix(h ^ mix(bits + 2));
            break;
        }
        case SQLITE_NULL:
            h = mix(h ^ 3);
            break;
        case SQLITE_TEXT:
            h = hashBytes(sqlite3_value_text(v), sqlite3_value_bytes(v), h + 4);
            break;
        default:
            h = hashBytes(static_cast<const unsigned char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v),
                          h + 5);
            break;
        }
    }
    d->sum += h;
    ++d->count;
}

void digestFinal(sqlite3_context* ctx)
{
    const auto* d = static_cast<Digest*>(sqlite3_aggregate_context(ctx, 0));
    const QByteArray text =
        QByteArray::number(d ? d->count : 0) + ':' + QByteArray::number(d ? d->sum : 0, 16);
    sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

QString quoted(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

class Rows
{
public:
    Rows(sqlite3* db, const QString& sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_st);
            m_st = nullptr;
        }
    }
    ~Rows() { sqlite3_finalize(m_st); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    bool prepared() const { return m_st != nullptr; }
    // SQLITE_ROW, SQLITE_DONE or the error
    int step() { return sqlite3_step(m_st); }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_st, column)));
    }
    bool isNull(int column) const { return sqlite3_column_type(m_st, column) == SQLITE_NULL; }
    int integer(int column) const { return sqlite3_column_int(m_st, column); }

private:
    sqlite3_stmt* m_st = nullptr;
};

struct IndexDigest
{
    QString name;
    QString arguments; // rowid and the indexed columns, quoted
};

// Whether every index of the database holds exactly the entries of its table, which quick_check
// leaves out: each table is read once with a digest per index, and each index once on its own.
// `checked` is false when the database has an index this cannot follow (an expression, a partial
// or an automatic index, a table without rowid); integrity_check must then decide.
QString checkIndexes(sqlite3* db, const QString& schema, bool* checked)
{
    *checked = false;
    QMap<QString, QList<IndexDigest>> byTable;
    {
        Rows list(
            db, QStringLiteral("SELECT name, tbl_name, sql IS NULL FROM %1.sqlite_master WHERE type='index'")
                    .arg(quoted(schema)));
        if (!list.prepared())
            return {};
        int rc;
        while ((rc = list.step()) == SQLITE_ROW) {
            if (list.integer(2))
                return {};
            byTable[list.text(1)].append({list.text(0), QString()});
        }
        if (rc != SQLITE_DONE)
            return QString::fromUtf8(sqlite3_errmsg(db));
    }
    for (auto it = byTable.begin(); it != byTable.end(); ++it) {
        {
            Rows partial(db,
                         QStringLiteral("PRAGMA %1.index_list(%2)").arg(quoted(schema), quoted(it.key())));
            if (!partial.prepared())
                return {};
            while (partial.step() == SQLITE_ROW) {
                if (partial.integer(4))
                    return {};
            }
        }
        for (IndexDigest& index : it.value()) {
            Rows columns(db,
                         QStringLiteral("PRAGMA %1.index_xinfo(%2)").arg(quoted(schema), quoted(index.name)));
            if (!columns.prepared())
                return {};
            QStringList args{QStringLiteral("rowid")};
            while (columns.step() == SQLITE_ROW) {
                if (!columns.integer(5))
                    continue; // the rowid that ends every entry
                if (columns.integer(1) < 0 || columns.isNull(2))
                    return {};
                args << quoted(columns.text(2));
            }
            index.arguments = args.join(QLatin1Char(','));
        }
    }
    // Defined once per connection: redefining it while a statement runs would be refused.
    if (!Rows(db, QStringLiteral("SELECT tarnwick_digest(1)")).prepared() &&
        sqlite3_create_function_v2(db, "tarnwick_digest", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                   nullptr, digestStep, digestFinal, nullptr) != SQLITE_OK)
        return {};
    for (auto it = byTable.cbegin(); it != byTable.cend(); ++it) {
        const QString table = quoted(schema) + QLatin1Char('.') + quoted(it.key());
        QStringList digests;
        for (const IndexDigest& index : it.value())
            digests << QStringLiteral("tarnwick_digest(%1)").arg(index.arguments);
        Rows whole(
            db, QStringLiteral("SELECT %1 FROM %2 NOT INDEXED").arg(digests.join(QLatin1Char(',')), table));
        if (!whole.prepared())
            return {};
        if (whole.step() != SQLITE_ROW)
            return QString::fromUtf8(sqlite3_errmsg(db));
        for (int i = 0; i < it.value().size(); ++i) {
            const IndexDigest& index = it.value().at(i);
            Rows entries(db, QStringLiteral("SELECT tarnwick_digest(%1) FROM %2 INDEXED BY %3")
                                 .arg(index.arguments, table, quoted(index.name)));
            if (!entries.prepared())
                return {};
            if (entries.step() != SQLITE_ROW)
                return QString::fromUtf8(sqlite3_errmsg(db));
            if (entries.text(0) != whole.text(i))
                return QStringLiteral("索引 %1 与数据表不符").arg(index.name);
        }
    }
    *checked = true;
    return {};
}

} // namespace

QString checkDatabase(sqlite3* db, const QString& schema)
{
    // quick_check reads every page once and checks the b-trees and the order of their keys, but not
    // whether each index holds the entries of its table: integrity_check does that with a lookup per
    // row and index, a dozen times as long on a million records. The indexes are checked here by a
    // digest of each table and of each index instead, read in page order.
    QString result = runCheck(db, QStringLiteral("PRAGMA %1.quick_check(1)").arg(quoted(schema)));
    if (!result.isEmpty())
        return result;
    bool checked = false;
    result = checkIndexes(db, schema, &checked);
    if (!checked && result.isEmpty())
        return runCheck(db, QStringLiteral("PRAGMA %1.integrity_check(1)").arg(quoted(schema)));
    return result;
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
    if (removeFile(path(recordFileName())) != 0)
        return QStringLiteral("无法更改数据文件夹中的 %1").arg(recordFileName());
    // Gone for good before the first change reaches a table, or a crash could leave stamps behind.
    syncFolder(m_dir);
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
        QThread::msleep(2);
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
        const QByteArray name = super.toUtf8(); // as SQLite writes it into the journal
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
