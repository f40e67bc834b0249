#include "store/TableEngine.h"

#include "store/PrivateFiles.h"
#include "store/ShopData.h"
#include "store/SystemFiles.h"
#include "store/TableCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <map>
#include <set>

#include <sqlite3.h>

namespace tw {

// The table files that system.bbr on the connection's main database says the shop has had; `ok` is
// false when it could not be read.
QSet<QString> shopTablesRecorded(sqlite3* db, bool* ok);

namespace {

const QString systemAlias = QStringLiteral("system");

// SQLite attaches at most ten files to one connection. These are attached to the connection on
// system.bbr; every other table has a connection of its own.
bool onOwnConnection(const QString& alias)
{
    static const QStringList attached = {
        QStringLiteral("people"), QStringLiteral("kaleixing"), QStringLiteral("kalirun"),
        QStringLiteral("book"),   QStringLiteral("borrow"),    QStringLiteral("sell"),
        QStringLiteral("zujin"),  QStringLiteral("leixing"),   QStringLiteral("fwjg"),
        QStringLiteral("audit")};
    return alias != systemAlias && !attached.contains(alias);
}

// The table beside a file's own that keeps the key of its last record once that record is removed,
// so that no later record is given that key again. Made the first time a last record goes; a file
// without it has never lost its last record, and its keys go on from the highest one.
QString keyTableName()
{
    return QStringLiteral("tarnwick_last_key");
}

QString columnList(const TableLayout& layout)
{
    QStringList cols;
    for (int i = 1; i <= layout.fieldCount; ++i)
        cols << QStringLiteral("f%1").arg(i);
    return cols.join(QLatin1Char(','));
}

QString createStatement(const QString& schema, const TableLayout& layout)
{
    QStringList cols;
    for (int i = 1; i <= layout.fieldCount; ++i)
        cols << QStringLiteral("f%1 %2").arg(i).arg(layout.isBoolean(i) ? QStringLiteral("INTEGER")
                                                                        : QStringLiteral("TEXT"));
    return QStringLiteral("CREATE TABLE \"%1\".\"%2\"(%3)")
        .arg(schema, layout.alias, cols.join(QLatin1Char(',')));
}

// SQLite's reason in the user's words where there is one; its own text otherwise.
QString errorText(sqlite3* db)
{
    if (!db)
        return QStringLiteral("内存不足");
    switch (sqlite3_errcode(db) & 0xff) {
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满");
    case SQLITE_READONLY:
        return QStringLiteral("文件只读，不能写入");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("没有写入的权限");
    case SQLITE_CANTOPEN:
        return QStringLiteral("无法打开文件");
    case SQLITE_CORRUPT:
        return QStringLiteral("数据表已损坏");
    case SQLITE_NOTADB:
        return QStringLiteral("不是数据表文件");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("文件正被其他程序使用");
    case SQLITE_NOMEM:
        return QStringLiteral("内存不足");
    case SQLITE_IOERR:
        return QStringLiteral("读写文件出错（%1）").arg(QString::fromUtf8(sqlite3_errmsg(db)));
    default:
        return QString::fromUtf8(sqlite3_errmsg(db));
    }
}

// A table file starts with the SQLite header; SQLite itself would take an empty or foreign file
// for a new database and write over it, so the header is checked before SQLite sees the file.
QString checkHeader(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取");
    const QByteArray head = f.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return QStringLiteral("不是数据表文件");
    return {};
}

bool sameFile(const QString& path, const FileFacts& known)
{
    return fileFacts(path).sameFile(known);
}

QString shopTablesRecordName()
{
    return QStringLiteral("tarnwick_tables");
}

class Statement
{
public:
    Statement(sqlite3* db, const QString& sql)
    {
        const QByteArray utf8 = sql.toUtf8();
        m_rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    sqlite3_stmt* get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc;
};

// Checks the columns of an attached table: f1..fN in order.
QString checkSchema(sqlite3* db, const QString& schema, const TableLayout& layout)
{
    // A view or a trigger-fed stand-in with the right columns is no table: its writes would fail.
    {
        Statement kind(
            db,
            QStringLiteral("SELECT type FROM \"%1\".sqlite_master WHERE name=? COLLATE NOCASE").arg(schema));
        if (!kind.ok())
            return errorText(db);
        const QByteArray name = layout.alias.toUtf8();
        sqlite3_bind_text(kind.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(kind.get());
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return errorText(db);
        if (rc == SQLITE_DONE)
            return QStringLiteral("没有数据表");
        if (QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(kind.get(), 0))) !=
            QByteArrayView("table"))
            return QStringLiteral("没有数据表");
    }
    Statement st(db, QStringLiteral("PRAGMA \"%1\".table_info(\"%2\")").arg(schema, layout.alias));
    if (!st.ok())
        return errorText(db);
    int n = 0;
    int rc;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        ++n;
        const QString name =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st.get(), 1)));
        if (name != QStringLiteral("f%1").arg(n))
            return QStringLiteral("字段不符");
    }
    if (rc != SQLITE_DONE)
        return errorText(db);
    if (n != layout.fieldCount)
        return n == 0 ? QStringLiteral("没有数据表") : QStringLiteral("字段数不符");
    return {};
}

// Writes the text as UTF-8 at `out` (at most three bytes a character) and returns the end, as
// QString::toUtf8 does: a surrogate without its pair becomes '?'.
char* encodeUtf8(char* out, QStringView text)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p != end) {
        const char32_t u = *p++;
        if (u < 0x80) {
            *out++ = char(u);
        } else if (u < 0x800) {
            *out++ = char(0xc0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (u < 0xd800 || u > 0xdfff) {
            *out++ = char(0xe0 | (u >> 12));
            *out++ = char(0x80 | ((u >> 6) & 0x3f));
            *out++ = char(0x80 | (u & 0x3f));
        } else if (u < 0xdc00 && p != end && *p >= 0xdc00 && *p <= 0xdfff) {
            const char32_t c = 0x10000 + ((u - 0xd800) << 10) + (char32_t(*p++) - 0xdc00);
            *out++ = char(0xf0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3f));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
        } else {
            *out++ = '?';
        }
    }
    return out;
}

void bindValue(sqlite3_stmt* st, int index, const TableLayout& layout, int field, const QString& value)
{
    if (layout.isBoolean(field)) {
        sqlite3_bind_int(st, index, value == QStringLiteral("1") ? 1 : 0);
    } else {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(st, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
}

class SqliteEngine final : public TableEngine
{
public:
    SqliteEngine(QString dataDir, bool readOnly) : m_dir(std::move(dataDir)), m_readOnly(readOnly) {}
    ~SqliteEngine() override { closeAll(); }

    void open(const TableLayout& layout) override { handleFor(layout); }

    qint64 count(const TableLayout& layout) override
    {
        Handle& h = handleFor(layout);
        Query q(*this, h, layout, OpCount,
                [&] { return QStringLiteral("SELECT count(*) FROM %1").arg(h.table); });
        return q.step() ? sqlite3_column_int64(q.get(), 0) : 0;
    }

    qint64 next(const TableLayout& layout, qint64 from) override
    {
        Handle& h = handleFor(layout);
        Query q(*this, h, layout, OpNext, [&] {
            return QStringLiteral("SELECT rowid FROM %1 WHERE rowid>=? ORDER BY rowid LIMIT 1").arg(h.table);
        });
        sqlite3_bind_int64(q.get(), 1, from);
        return q.step() ? sqlite3_column_int64(q.get(), 0) : kNone;
    }

    qint64 nextEqual(const TableLayout& layout, qint64 from, int field, const QString& value) override
    {
        Handle& h = handleFor(layout);
        // Written so that the field's index serves the search: equal texts lie in rowid order in it.
        const int kind = layout.isBoolean(field) ? (value == QStringLiteral("1") ? 1 : 2)
                         : value.isEmpty()       ? 3
                                                 : 0;
        Query q(*this, h, layout, OpNextEqual + 4 * field + kind, [&] {
            static const char* const conditions[] = {"f%1=?2", "IFNULL(f%1,0)<>0", "IFNULL(f%1,0)=0",
                                                     "(f%1='' OR f%1 IS NULL)"};
            return QStringLiteral("SELECT rowid FROM %1 WHERE %2 AND rowid>=?1 ORDER BY rowid LIMIT 1")
                .arg(h.table, QString::fromLatin1(conditions[kind]).arg(field));
        });
        sqlite3_bind_int64(q.get(), 1, from);
        QByteArray utf8;
        if (kind == 0) {
            utf8 = value.toUtf8();
            sqlite3_bind_text(q.get(), 2, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        }
        return q.step() ? sqlite3_column_int64(q.get(), 0) : kNone;
    }

    qint64 nextContaining(const TableLayout& layout, qint64 from, const QList<int>& fields,
                          const QString& text) override
    {
        qint64 set = 0;
        for (int field : fields) {
            if (field >= 1 && field <= layout.fieldCount && field < 63)
                set |= qint64(1) << field;
        }
        if (set == 0)
            return text.isEmpty() ? next(layout, from) : kNone;
        Handle& h = handleFor(layout);
        Query q(*this, h, layout, OpContaining + set, [&] {
            QStringList any;
            for (int field = 1; field < 63; ++field) {
                if (set & (qint64(1) << field))
                    any << QStringLiteral("instr(IFNULL(f%1,''),?2)>0").arg(field);
            }
            return QStringLiteral("SELECT rowid FROM %1 WHERE rowid>=?1 AND (%2) ORDER BY rowid LIMIT 1")
                .arg(h.table, any.join(QStringLiteral(" OR ")));
        });
        sqlite3_bind_int64(q.get(), 1, from);
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(q.get(), 2, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
        return q.step() ? sqlite3_column_int64(q.get(), 0) : kNone;
    }

    qint64 nth(const TableLayout& layout, qint64 number) override
    {
        if (number < 1)
            return kNone;
        Handle& h = handleFor(layout);
        Query q(*this, h, layout, OpNth, [&] {
            return QStringLiteral("SELECT rowid FROM %1 ORDER BY rowid LIMIT 1 OFFSET ?").arg(h.table);
        });
        sqlite3_bind_int64(q.get(), 1, number - 1);
        return q.step() ? sqlite3_column_int64(q.get(), 0) : kNone;
    }

    qint64 numberOf(const TableLayout& layout, qint64 key) override
    {
        Handle& h = handleFor(layout);
        Query q(*this, h, layout, OpNumberOf,
                [&] { return QStringLiteral("SELECT count(*) FROM %1 WHERE rowid<=?").arg(h.table); });
        sqlite3_bind_int64(q.get(), 1, key);
        return q.step() ? sqlite3_column_int64(q.get(), 0) : 0;
    }

    bool read(const TableLayout& layout, qint64 key, PackedRecord* record) override
    {
        Handle& h = handleFor(layout);
        Query q(*this, h, layout, OpRead, [&] {
            return QStringLiteral("SELECT rowid,%1 FROM %2 WHERE rowid=?").arg(columnList(layout), h.table);
        });
        sqlite3_bind_int64(q.get(), 1, key);
        if (!q.step())
            return false;
        fillRecord(q.get(), layout, record);
        return true;
    }

    void scan(const TableLayout& layout, qint64 from, const Visitor& visit) override
    {
        Handle& h = handleFor(layout);
        Query q(*this, h, layout, OpScan, [&] {
            return QStringLiteral("SELECT rowid,%1 FROM %2 WHERE rowid>=? ORDER BY rowid")
                .arg(columnList(layout), h.table);
        });
        sqlite3_bind_int64(q.get(), 1, from);
        PackedRecord record; // one buffer for the whole pass
        while (q.step()) {
            fillRecord(q.get(), layout, &record);
            if (!visit(record))
                return;
        }
    }

    void scanFields(const TableLayout& layout, qint64 from, const QList<int>& fields,
                    const Visitor& visit) override
    {
        qint64 wanted = 0;
        qint64 cut = 0; // fields read only in part, above the fields read whole
        for (int field : fields) {
            if (field >= 1 && field <= layout.fieldCount && field <= 40)
                wanted |= qint64(1) << (field - 1);
            const int cutField = field & ~kFieldCut;
            if ((field & kFieldCut) && cutField >= 1 && cutField <= layout.fieldCount && cutField <= 16)
                cut |= qint64(1) << (cutField - 1 + 42);
        }
        Handle& h = handleFor(layout);
        Query q(*this, h, layout, OpScanFields + wanted + cut, [&] {
            return QStringLiteral("SELECT rowid,%1 FROM %2 WHERE rowid>=? ORDER BY rowid")
                .arg(columnsReading(layout, fields), h.table);
        });
        sqlite3_bind_int64(q.get(), 1, from);
        PackedRecord record;
        while (q.step()) {
            fillRecord(q.get(), layout, &record);
            if (!visit(record))
                return;
        }
    }

    qint64 insert(const TableLayout& layout, const QStringList& values) override
    {
        Handle& h = writableHandle(layout);
        // SQLite gives a new record the key after the last one; once the last record was removed,
        // the file keeps its key, and a new record goes above that.
        const qint64 floor = removedLastKey(h, layout);
        const bool above = floor > 0;
        sqlite3_stmt* st = cached(h, layout, above ? OpInsertAbove : OpInsert, [&] {
            QStringList marks;
            for (int i = 0; i < layout.fieldCount; ++i)
                marks << QStringLiteral("?");
            if (!above)
                return QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                    .arg(h.table, columnList(layout), marks.join(QLatin1Char(',')));
            return QStringLiteral(
                       "INSERT INTO %1(rowid,%2) VALUES(max(IFNULL((SELECT max(rowid) FROM %1),0),?)+1,%3)")
                .arg(h.table, columnList(layout), marks.join(QLatin1Char(',')));
        });
        const int first = above ? 2 : 1; // the parameter of the first field
        if (above)
            sqlite3_bind_int64(st, 1, floor);
        // The texts are encoded into one buffer that lives until the step, so that SQLite reads
        // them where they are instead of copying each one.
        const int given = int(std::min<qsizetype>(values.size(), layout.fieldCount));
        qsizetype need = 0;
        for (int i = 0; i < given; ++i)
            need += values.at(i).size() * 3;
        if (m_insertText.size() < need || m_insertText.isEmpty())
            m_insertText.resize(std::max<qsizetype>(need, 1));
        char* out = m_insertText.data();
        for (int i = 0; i < layout.fieldCount; ++i) {
            if (layout.isBoolean(i + 1)) {
                sqlite3_bind_int(st, i + first, i < given && values.at(i) == QStringLiteral("1") ? 1 : 0);
            } else {
                char* start = out;
                if (i < given)
                    out = encodeUtf8(out, values.at(i));
                sqlite3_bind_text(st, i + first, start, int(out - start), SQLITE_STATIC);
            }
        }
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE)
            fail(h, layout);
        // The table's last record is above the kept key now: the next records follow it as SQLite
        // gives keys, until the last record goes again (or this write is taken back).
        if (above)
            h.removedLastKey = 0;
        const qint64 key = sqlite3_last_insert_rowid(h.db);
        noteWrite(h, key);
        return key;
    }

    void update(const TableLayout& layout, qint64 rowid, const FieldChanges& requested) override
    {
        // One value per field, in field order (the last one given wins), so that one statement
        // serves every change of the same fields.
        QMap<int, QString> byField;
        for (const auto& change : requested)
            byField.insert(change.first, change.second);
        FieldChanges changes;
        for (auto it = byField.cbegin(); it != byField.cend(); ++it)
            changes.append({it.key(), it.value()});
        if (changes.isEmpty())
            return;
        Handle& h = writableHandle(layout);
        qint64 fields = 0;
        for (const auto& change : changes)
            fields |= qint64(1) << change.first;
        sqlite3_stmt* st = cached(h, layout, OpUpdate + fields, [&] {
            QStringList sets;
            for (const auto& change : changes)
                sets << QStringLiteral("f%1=?").arg(change.first);
            return QStringLiteral("UPDATE %1 SET %2 WHERE rowid=?").arg(h.table, sets.join(QLatin1Char(',')));
        });
        int index = 1;
        for (const auto& change : changes)
            bindValue(st, index++, layout, change.first, change.second);
        noteWrite(h, rowid);
        sqlite3_bind_int64(st, index, rowid);
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE)
            fail(h, layout);
        if (sqlite3_changes(h.db) != 1)
            throw StoreError(StoreError::Kind::WriteFailed, layout.fileName(),
                             QStringLiteral("%1 中的记录已不存在").arg(layout.fileName()));
    }

    void remove(const TableLayout& layout, const std::vector<qint64>& rowids) override
    {
        if (rowids.empty())
            return;
        Handle& h = writableHandle(layout);
        for (qint64 key : rowids)
            noteWrite(h, key);
        // Removing the last record would let SQLite give its key to the next one: the file keeps
        // the key, in the same transaction as the removal.
        const qint64 last = lastKey(h, layout);
        if (last > 0 && std::find(rowids.begin(), rowids.end(), last) != rowids.end()) {
            const qint64 floor = std::max(last, removedLastKey(h, layout));
            inSavepoint(h, layout, [&] {
                keepRemovedLastKey(h, layout, floor);
                removeRows(h, layout, rowids);
            });
            h.removedLastKey = floor;
            return;
        }
        removeRows(h, layout, rowids);
    }

    void beginReads() override
    {
        if (m_readDepth++ > 0)
            return;
        try {
            connect();
        } catch (...) {
            m_readDepth = 0;
            throw;
        }
        // Each statement of its own would take and drop the locks of its file and look for a
        // journal; one read transaction does that once for the whole run.
        if (!m_inTransaction && sqlite3_get_autocommit(m_db) &&
            sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
            m_readTransaction = true;
    }

    void endReads() override
    {
        if (m_readDepth == 0 || --m_readDepth > 0)
            return;
        endReadTransaction();
    }

    void begin() override
    {
        connect();
        endReadTransaction();
        exec(m_db, QStringLiteral("BEGIN"), systemAlias);
        m_inTransaction = true;
        ++m_actionSerial;
        m_changesAtBegin = sqlite3_total_changes64(m_db);
    }

    // The shared connection commits its files at once through SQLite's super-journal. Tables on
    // connections of their own join that commit in two steps: what the action leaves in them goes
    // into system.bbr as part of the shared commit, and is put into their files after it; a program
    // stopped between the two finishes the writes when it opens the folder again.
    void commit() override
    {
        m_inTransaction = false;
        if (!m_db)
            return;
        const PrivateFileCreation privateFiles; // the super-journal of a commit across files
        std::vector<QString> own;
        own.swap(m_ownInAction);
        const bool sharedWritten = sqlite3_total_changes64(m_db) != m_changesAtBegin;
        const bool twoSteps = own.size() > 1 || (own.size() == 1 && sharedWritten);
        qint64 pending = 0;
        try {
            if (twoSteps)
                pending = keepPendingWrites(own);
        } catch (...) {
            rollbackOwn(own);
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const QString reason = errorText(m_db);
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            rollbackOwn(own);
            throw StoreError(StoreError::Kind::WriteFailed, QString(), reason);
        }
        QString failed;
        for (const QString& alias : own) {
            Handle& h = m_handles.at(alias);
            h.touched.clear();
            if (sqlite3_exec(h.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK && failed.isEmpty())
                failed = QStringLiteral("%1（%2）").arg(errorText(h.db), findTable(alias)->fileName());
            if (!sqlite3_get_autocommit(h.db)) {
                sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
                h.removedLastKey = -1;
            }
        }
        if (!failed.isEmpty()) {
            // The action stands in system.bbr; its writes to the other files are put in again now,
            // or when the folder is next opened.
            if (!pending || !finishPendingWrites())
                throw StoreError(StoreError::Kind::WriteFailed, QString(), failed);
            return;
        }
        if (pending)
            dropPending(pending);
    }

    void rollback() override
    {
        m_inTransaction = false;
        // A key kept by the writes taken back is read from the files again.
        for (auto& [alias, h] : m_handles)
            h.removedLastKey = -1;
        if (m_db && !sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        std::vector<QString> own;
        own.swap(m_ownInAction);
        rollbackOwn(own);
    }

    bool closeAll() override
    {
        bool ok = true;
        m_inTransaction = false;
        m_readTransaction = false;
        m_readDepth = 0;
        for (auto& [alias, h] : m_handles) {
            for (sqlite3_stmt* st : std::as_const(h.statements))
                sqlite3_finalize(st);
            h.statements.clear();
        }
        if (m_db) {
            if (!sqlite3_get_autocommit(m_db))
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            ok = sqlite3_close(m_db) == SQLITE_OK && ok;
            m_db = nullptr;
        }
        for (auto& [alias, db] : m_own) {
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            ok = sqlite3_close(db) == SQLITE_OK && ok;
        }
        m_ownInAction.clear();
        m_pendingChecked = false;
        m_own.clear();
        m_handles.clear();
        m_connectError.clear();
        m_had.clear();
        m_hadRead = false;
        // A folder only read keeps its record of the last clean close as it was.
        if (!m_readOnly)
            m_check.closed(ok);
        m_sessionStarted = false;
        return ok;
    }

private:
    struct Handle
    {
        sqlite3* db = nullptr;
        QString schema;
        QString path;
        FileFacts identity; // the file opened, to notice it replaced underneath
        QString badReason;            // set when the file is not a valid table
        bool missing = false;         // the file is not there, and must not be created
        bool verified = false;        // checked (or known unchanged) since it was opened
        bool indexed = false;         // the indexes of its looked-up fields are in the file
        quint64 sameFileInAction = 0; // the action in which the file was last found in place
        QString table = {};           // the quoted name of the table in its schema, for SQL text
        qint64 removedLastKey = -1;   // see removedLastKey(); -1 until read, 0 once below the last key
        QHash<qint64, sqlite3_stmt*> statements = {};
        std::set<qint64> touched = {}; // on a connection of its own: the keys the action wrote
    };

    // The kinds of statement, the keys of a table's prepared statements.
    enum Op : qint64 {
        OpCount = 1,
        OpNext,
        OpNth,
        OpNumberOf,
        OpRead,
        OpScan,
        OpInsert,
        OpDeleteOne,
        OpDeleteMany,
        OpInsertAbove,
        OpLastKey,
        OpHasKeyTable,
        OpNextEqual = 0x100,            // + 4 * field + the kind of value
        OpUpdate = 0x100000,            // + the set of changed fields
        OpContaining = qint64(1) << 40, // + the set of searched fields
        OpScanFields = qint64(1) << 41, // + the set of fields read, + the set cut << 42
    };

    // One run of a prepared statement. The statement of that SQL is reused unless it is running
    // already (a scan whose visitor reads the same table), when a statement of its own is made.
    // A read that SQLite cannot finish means a damaged file.
    class Query
    {
    public:
        template <typename Sql>
        Query(SqliteEngine& engine, Handle& h, const TableLayout& layout, qint64 op, const Sql& sql)
            : m_h(h), m_layout(layout)
        {
            m_st = engine.cached(h, layout, op, sql);
            if (sqlite3_stmt_busy(m_st)) {
                const QByteArray utf8 = sql().toUtf8();
                m_st = nullptr;
                if (sqlite3_prepare_v2(h.db, utf8.constData(), int(utf8.size()), &m_st, nullptr) !=
                        SQLITE_OK ||
                    !m_st) {
                    sqlite3_finalize(m_st);
                    throw StoreError(StoreError::Kind::BadFile, layout.fileName(), errorText(h.db));
                }
                m_own = true;
            }
        }
        ~Query()
        {
            if (m_own) {
                sqlite3_finalize(m_st);
            } else {
                sqlite3_reset(m_st);
                sqlite3_clear_bindings(m_st);
            }
        }
        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;

        sqlite3_stmt* get() const { return m_st; }
        bool step()
        {
            const int rc = sqlite3_step(m_st);
            if (rc == SQLITE_ROW)
                return true;
            if (rc == SQLITE_DONE)
                return false;
            const QString reason = errorText(m_h.db);
            sqlite3_reset(m_st);
            throw StoreError(StoreError::Kind::BadFile, m_layout.fileName(), reason);
        }

    private:
        const Handle& m_h;
        const TableLayout& m_layout;
        sqlite3_stmt* m_st = nullptr;
        bool m_own = false;
    };

    // The key of the last record removed, as the file keeps it, while no record is above it; 0 when
    // the file keeps none (it never lost its last record) or a record was given a key above it
    // since. Read from the file once, then kept up to date here.
    qint64 removedLastKey(Handle& h, const TableLayout& layout)
    {
        if (h.removedLastKey >= 0)
            return h.removedLastKey;
        qint64 floor = 0;
        {
            Query kept(*this, h, layout, OpHasKeyTable, [&] {
                return QStringLiteral("SELECT 1 FROM \"%1\".sqlite_master WHERE type='table' AND name='%2'")
                    .arg(h.schema, keyTableName());
            });
            if (kept.step()) {
                Statement st(h.db,
                             QStringLiteral("SELECT max(k) FROM \"%1\".%2").arg(h.schema, keyTableName()));
                if (!st.ok())
                    fail(h, layout);
                const int rc = sqlite3_step(st.get());
                if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                    fail(h, layout);
                if (rc == SQLITE_ROW)
                    floor = sqlite3_column_int64(st.get(), 0);
            }
        }
        h.removedLastKey = std::max<qint64>(floor, 0);
        return h.removedLastKey;
    }

    qint64 lastKey(Handle& h, const TableLayout& layout)
    {
        Query q(*this, h, layout, OpLastKey,
                [&] { return QStringLiteral("SELECT max(rowid) FROM %1").arg(h.table); });
        return q.step() ? sqlite3_column_int64(q.get(), 0) : 0;
    }

    void keepRemovedLastKey(Handle& h, const TableLayout& layout, qint64 key)
    {
        const QString table = QStringLiteral("\"%1\".%2").arg(h.schema, keyTableName());
        const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1(k INTEGER NOT NULL);"
                                           "DELETE FROM %1; INSERT INTO %1(k) VALUES(%2);")
                                .arg(table)
                                .arg(key);
        if (sqlite3_exec(h.db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(h, layout);
    }

    // Runs the writes as one: inside an action as part of it, outside as a transaction of its own.
    template <typename Writes> void inSavepoint(Handle& h, const TableLayout& layout, Writes writes)
    {
        if (sqlite3_exec(h.db, "SAVEPOINT tw_keys", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(h, layout);
        try {
            writes();
        } catch (...) {
            sqlite3_exec(h.db, "ROLLBACK TO tw_keys; RELEASE tw_keys", nullptr, nullptr, nullptr);
            h.removedLastKey = -1;
            throw;
        }
        if (sqlite3_exec(h.db, "RELEASE tw_keys", nullptr, nullptr, nullptr) != SQLITE_OK) {
            const QString reason = errorText(h.db);
            sqlite3_exec(h.db, "ROLLBACK TO tw_keys; RELEASE tw_keys", nullptr, nullptr, nullptr);
            h.removedLastKey = -1;
            throw StoreError(StoreError::Kind::WriteFailed, layout.fileName(),
                             QStringLiteral("%1（%2）").arg(reason, layout.fileName()));
        }
    }

    void removeRows(Handle& h, const TableLayout& layout, const std::vector<qint64>& rowids)
    {
        sqlite3_stmt* st;
        QByteArray list;
        if (rowids.size() == 1) {
            st = cached(h, layout, OpDeleteOne,
                        [&] { return QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(h.table); });
            sqlite3_bind_int64(st, 1, rowids.front());
        } else {
            // One statement for any number of records: their keys go in as one JSON array.
            st = cached(h, layout, OpDeleteMany, [&] {
                return QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT value FROM json_each(?))")
                    .arg(h.table);
            });
            list.reserve(qsizetype(rowids.size()) * 8 + 2);
            list.append('[');
            for (size_t i = 0; i < rowids.size(); ++i) {
                if (i)
                    list.append(',');
                list.append(QByteArray::number(rowids[i]));
            }
            list.append(']');
            sqlite3_bind_text(st, 1, list.constData(), int(list.size()), SQLITE_STATIC);
        }
        const int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE)
            fail(h, layout);
    }

    static void fillRecord(sqlite3_stmt* st, const TableLayout& layout, PackedRecord* record)
    {
        thread_local std::vector<QByteArrayView> parts;
        parts.resize(size_t(layout.fieldCount));
        for (int i = 0; i < layout.fieldCount; ++i) {
            if (layout.isBoolean(i + 1)) {
                parts[size_t(i)] =
                    sqlite3_column_int(st, i + 1) ? QByteArrayView("1", 1) : QByteArrayView("0", 1);
            } else {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i + 1));
                parts[size_t(i)] = QByteArrayView(text, text ? sqlite3_column_bytes(st, i + 1) : 0);
            }
        }
        record->assignUtf8(sqlite3_column_int64(st, 0), parts);
    }

    static void nameTable(Handle& h, const TableLayout& layout)
    {
        h.table = QStringLiteral("\"%1\".\"%2\"").arg(h.schema, layout.alias);
    }

    // The indexes of the looked-up fields, added to a file that lacks them. A file that cannot
    // take them (read-only) is still read, by scanning.
    // The statements creating the indexes of the looked-up fields that the file lacks.
    static QStringList missingIndexes(sqlite3* db, const QString& schema, const TableLayout& layout)
    {
        QStringList missing;
        for (int field : indexedFields(layout)) {
            const QString name = QStringLiteral("%1_f%2").arg(layout.alias).arg(field);
            Statement st(db,
                         QStringLiteral("SELECT 1 FROM \"%1\".sqlite_master WHERE type='index' AND name=?")
                             .arg(schema));
            const QByteArray utf8 = name.toUtf8();
            if (!st.ok())
                return {};
            sqlite3_bind_text(st.get(), 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(st.get()) == SQLITE_DONE)
                missing << QStringLiteral("CREATE INDEX \"%1\".\"%2\" ON \"%3\"(f%4);")
                               .arg(schema, name, layout.alias)
                               .arg(field);
        }
        return missing;
    }

    // All of them in one commit; a file that cannot take them is still read, by scanning.
    static void createIndexes(sqlite3* db, const QStringList& statements)
    {
        const QString sql = QStringLiteral("BEGIN;") + statements.join(QString()) + QStringLiteral("COMMIT;");
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK &&
            !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // Statements are prepared once per table and kind of statement, and kept until the files are
    // closed; the SQL text is built only then.
    template <typename Sql>
    sqlite3_stmt* cached(Handle& h, const TableLayout& layout, qint64 op, const Sql& sql)
    {
        auto it = h.statements.constFind(op);
        if (it != h.statements.constEnd())
            return *it;
        sqlite3_stmt* st = nullptr;
        const QByteArray utf8 = sql().toUtf8();
        if (sqlite3_prepare_v3(h.db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &st,
                               nullptr) != SQLITE_OK ||
            !st) {
            sqlite3_finalize(st);
            fail(h, layout);
        }
        h.statements.insert(op, st);
        return st;
    }

    QString path(const TableLayout& layout) const { return QDir(m_dir).filePath(layout.fileName()); }

    // Ends the read transaction of a run of reads; false when it could not end (a statement of it
    // still running), when it stays open.
    bool endReadTransaction()
    {
        if (!m_readTransaction)
            return true;
        if (m_db && !sqlite3_get_autocommit(m_db) &&
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        m_readTransaction = false;
        return true;
    }

    [[noreturn]] void fail(const Handle& h, const TableLayout& layout)
    {
        // SQLite found the file damaged on its way to the change: the file is bad, not the disk.
        const int code = sqlite3_extended_errcode(h.db) & 0xff;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            markBad(h, layout, errorText(h.db));
        throw StoreError(StoreError::Kind::WriteFailed, layout.fileName(),
                         QStringLiteral("%1（%2）").arg(errorText(h.db), layout.fileName()));
    }

    // The file is refused from now on, for reads and writes alike, and is not stamped as sound.
    [[noreturn]] void markBad(const Handle& h, const TableLayout& layout, const QString& reason)
    {
        auto it = m_handles.find(layout.alias);
        if (it != m_handles.end() && it->second.db == h.db)
            it->second.badReason = reason.isEmpty() ? QStringLiteral("数据表已损坏") : reason;
        m_check.forget(layout.fileName());
        throw StoreError(StoreError::Kind::BadFile, layout.fileName(), reason);
    }

    void exec(sqlite3* db, const QString& sql, const QString& alias)
    {
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw StoreError(StoreError::Kind::WriteFailed, alias + QStringLiteral(".bbr"), errorText(db));
    }

    void remember(Handle& h)
    {
        h.identity = fileFacts(h.path);
    }

    static void setDurable(sqlite3* db, const QString& schema)
    {
        // Rollback journal and a sync of the directory after each commit: a change survives a
        // power cut once the operation has returned. No WAL, so a closed table is one file.
        const QString sql =
            QStringLiteral("PRAGMA \"%1\".journal_mode=DELETE; PRAGMA \"%1\".synchronous=EXTRA;").arg(schema);
        sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }

    sqlite3* openConnection(const QString& file, int flags, QString* error)
    {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file.toUtf8().constData(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            *error = errorText(db);
            sqlite3_close(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, 2000);
        sqlite3_extended_result_codes(db, 1);
        return db;
    }

    // One connection on system.bbr with every other written table attached, so that the writes of
    // one action commit through one transaction: SQLite's super-journal makes such a commit atomic
    // across the files. SQLite attaches at most ten files; `yanse`, never written, has its own.
    void connect()
    {
        if (m_db)
            return;
        if (!m_connectError.isEmpty())
            throw StoreError(m_connectError == missingReason() ? StoreError::Kind::Missing
                                                               : StoreError::Kind::BadFile,
                             QStringLiteral("system.bbr"), m_connectError);
        startSession();
        const PrivateFileCreation privateFiles; // tables created where they are missing
        const TableLayout* system = findTable(systemAlias);
        const QString systemPath = path(*system);
        QString error;
        if (!QFileInfo::exists(systemPath)) {
            m_connectError = missingReason();
            throw StoreError(StoreError::Kind::Missing, system->fileName(), m_connectError);
        }
        if (error.isEmpty())
            error = checkHeader(systemPath);
        sqlite3* db = nullptr;
        if (error.isEmpty())
            db = openConnection(systemPath,
                                m_readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                                           : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                &error);
        if (db && error.isEmpty())
            error = checkSchema(db, QStringLiteral("main"), *system);
        if (db && error.isEmpty())
            error = m_check.verify(db, QStringLiteral("main"), system->fileName());
        if (db && error.isEmpty() && m_readOnly && hasPendingWrites(db))
            error = QStringLiteral("有上次没有写完的改动，请先用本程序打开一次这个数据文件夹");
        if (!error.isEmpty()) {
            if (db)
                sqlite3_close(db);
            m_connectError = error;
            throw StoreError(StoreError::Kind::BadFile, system->fileName(), error);
        }
        m_db = db;
        if (!m_readOnly)
            setDurable(m_db, QStringLiteral("main"));
        readHadTables();
        Handle sh{m_db, QStringLiteral("main"), systemPath, {}, {}, true};
        nameTable(sh, *system);
        remember(sh);
        m_handles.insert_or_assign(systemAlias, sh);

        for (const TableLayout& layout : allTables()) {
            if (layout.alias == systemAlias || onOwnConnection(layout.alias))
                continue;
            Handle h{m_db, layout.alias, path(layout), {}, {}, false};
            nameTable(h, layout);
            h.badReason = attach(h, layout);
            if (h.badReason.isEmpty())
                remember(h);
            m_handles.insert_or_assign(layout.alias, h);
        }
        if (m_readOnly)
            return;
        recordPresentTables();
        removeLeftoverSuperJournals();
        if (!m_pendingChecked) {
            m_pendingChecked = true;
            finishPendingWrites();
        }
    }

    // Once per opening of the data folder: the stamps of the last clean close are read, and the
    // folder and the program's files in it are made private to their owner.
    void startSession()
    {
        if (m_sessionStarted)
            return;
        m_sessionStarted = true;
        m_check.open();
        if (!m_readOnly && QFileInfo::exists(path(*findTable(systemAlias))))
            makeDataFolderPrivate(m_dir);
    }

    // Every file is attached by now and its schema read, so SQLite has rolled back each hot journal,
    // and with it removed the super-journals it still needed. What is left is needed by no journal,
    // unless another commit is half-way through; holding every file exclusively rules that out.
    void removeLeftoverSuperJournals()
    {
        if (QDir(m_dir)
                .entryList({QStringLiteral("*.bbr-mj*")}, QDir::Files | QDir::Hidden | QDir::System)
                .isEmpty())
            return;
        if (sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK)
            removeOrphanedSuperJournals(m_dir);
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    void verifyOnFirstUse(Handle& h, const TableLayout& layout)
    {
        if (!h.verified) {
            const QString bad = m_check.verify(h.db, h.schema, layout.fileName());
            if (!bad.isEmpty()) {
                h.badReason = bad;
                throw StoreError(StoreError::Kind::BadFile, layout.fileName(), bad);
            }
            h.verified = true;
        }
        // Only a sound file gets its indexes, and outside an action, whose rollback would take them
        // back with it.
        if (h.indexed || m_inTransaction || m_readOnly)
            return;
        const QStringList missing = missingIndexes(h.db, h.schema, layout);
        if (missing.isEmpty()) {
            h.indexed = true;
            return;
        }
        // A run of reads pauses for the indexes and goes on in a read transaction of its own.
        const bool resume = h.db == m_db && m_readTransaction;
        if (h.db == m_db && !endReadTransaction())
            return;
        if (sqlite3_get_autocommit(h.db)) {
            createIndexes(h.db, missing);
            h.indexed = true;
        }
        if (resume && sqlite3_get_autocommit(m_db) &&
            sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
            m_readTransaction = true;
    }

    QString attach(Handle& h, const TableLayout& layout)
    {
        const QString& file = h.path;
        const bool existed = QFileInfo::exists(file);
        if (existed) {
            QString bad = checkHeader(file);
            if (!bad.isEmpty())
                return bad;
        } else if (!mayCreate(layout)) {
            setMissing(h);
            return h.badReason;
        }
        // A folder only read gets no file: a table it never had is an empty one in memory.
        const bool inMemory = !existed && m_readOnly;
        Statement st(m_db, QStringLiteral("ATTACH DATABASE ? AS \"%1\"").arg(layout.alias));
        const QByteArray name = inMemory ? QByteArray(":memory:") : file.toUtf8(); // SQLite names files in UTF-8
        sqlite3_bind_text(st.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        if (!st.ok() || sqlite3_step(st.get()) != SQLITE_DONE)
            return errorText(m_db);
        QString bad;
        if (existed) {
            bad = checkSchema(m_db, layout.alias, layout);
        } else if (inMemory) {
            if (sqlite3_exec(m_db, createStatement(layout.alias, layout).toUtf8().constData(), nullptr, nullptr,
                             nullptr) != SQLITE_OK)
                bad = errorText(m_db);
        } else {
            // The table and the record that the shop has it, in one commit.
            bad = m_check.beforeWrite();
            const QString sql = QStringLiteral("BEGIN;") + createStatement(layout.alias, layout) +
                                QStringLiteral(";") + recordTableStatement(layout) + QStringLiteral("COMMIT;");
            if (bad.isEmpty() &&
                sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                bad = errorText(m_db);
                if (!sqlite3_get_autocommit(m_db))
                    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            if (bad.isEmpty())
                m_had.insert(layout.fileName());
        }
        if (!bad.isEmpty()) {
            sqlite3_exec(m_db,
                         QStringLiteral("DETACH DATABASE \"%1\"").arg(layout.alias).toUtf8().constData(),
                         nullptr, nullptr, nullptr);
            return bad;
        }
        if (!inMemory)
            setDurable(m_db, layout.alias);
        return {};
    }

    static QString missingReason() { return QStringLiteral("文件不存在"); }

    // Adds a table file to the record in system.bbr of the tables the shop has had.
    static QString recordTableStatement(const TableLayout& layout)
    {
        return QStringLiteral("CREATE TABLE IF NOT EXISTS main.%1(name TEXT PRIMARY KEY);"
                              "INSERT OR IGNORE INTO main.%1(name) VALUES('%2');")
            .arg(shopTablesRecordName(), layout.fileName());
    }

    // A table file that is not there is created empty only where the shop never had it. A shop that
    // lost a table must not go on with an empty one in its place. Of the first twelve, a folder
    // with system.bbr has every one; of the tables added since, the shop had those that system.bbr
    // records (or a write left pending names) and those the clean-close record names. `yanse`,
    // which never holds a record, is made in any shop.
    bool mayCreate(const TableLayout& layout) const
    {
        if (layout.alias == QLatin1String("yanse"))
            return true;
        if (m_check.named(layout.fileName()))
            return false;
        const bool shop = QFileInfo::exists(path(*findTable(systemAlias)));
        if (!layout.addedLater || !shop)
            return !shop;
        // A system.bbr that could not be read tells nothing: nothing is made on its word.
        return m_hadRead && !m_had.contains(layout.fileName());
    }

    // The tables system.bbr says the shop has had: its record of them and the tables its pending
    // writes name.
    void readHadTables()
    {
        if (m_hadRead)
            return;
        bool ok = false;
        m_had = shopTablesRecorded(m_db, &ok);
        m_hadRead = ok;
    }

    // Tables made by an older version, or whose record a stopped program did not write, are
    // recorded once they are seen.
    void recordPresentTables()
    {
        if (m_readOnly || !m_hadRead)
            return;
        QString sql;
        QStringList added;
        for (const TableLayout& layout : allTables()) {
            if (!layout.addedLater || layout.alias == QLatin1String("yanse") || m_had.contains(layout.fileName()) ||
                !QFileInfo::exists(path(layout)))
                continue;
            sql += recordTableStatement(layout);
            added << layout.fileName();
        }
        if (added.isEmpty() || !sqlite3_get_autocommit(m_db) || !m_check.beforeWrite().isEmpty())
            return;
        sql = QStringLiteral("BEGIN;") + sql + QStringLiteral("COMMIT;");
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            for (const QString& file : std::as_const(added))
                m_had.insert(file);
        } else if (!sqlite3_get_autocommit(m_db)) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    // Records a table file just made on a connection of its own; inside an action or a run of reads
    // the record joins it. Made first, recorded after: a stop between the two leaves a table the next
    // opening records, never a record of a table that is not there.
    void recordMadeTable(const TableLayout& layout)
    {
        if (!m_db || m_readOnly || !m_check.beforeWrite().isEmpty())
            return;
        if (sqlite3_exec(m_db, recordTableStatement(layout).toUtf8().constData(), nullptr, nullptr, nullptr) ==
            SQLITE_OK)
            m_had.insert(layout.fileName());
    }

    static void setMissing(Handle& h)
    {
        h.missing = true;
        h.badReason = missingReason();
    }

    [[noreturn]] static void refuse(const Handle& h, const TableLayout& layout)
    {
        throw StoreError(h.missing ? StoreError::Kind::Missing : StoreError::Kind::BadFile, layout.fileName(),
                         h.badReason);
    }

    Handle& handleFor(const TableLayout& layout)
    {
        if (onOwnConnection(layout.alias))
            return ownHandle(layout);
        connect();
        auto it = m_handles.find(layout.alias);
        if (it == m_handles.end())
            throw StoreError(StoreError::Kind::BadFile, layout.fileName(), QStringLiteral("未知的数据表"));
        Handle& h = it->second;
        if (!h.badReason.isEmpty())
            refuse(h, layout);
        verifyOnFirstUse(h, layout);
        return h;
    }

    Handle& ownHandle(const TableLayout& table)
    {
        auto it = m_handles.find(table.alias);
        if (it != m_handles.end()) {
            if (!it->second.badReason.isEmpty())
                refuse(it->second, table);
            return it->second;
        }
        // The first use of any table settles the commits a killed program left half-way, as the
        // shared connection does when it attaches the files; a shop without its operators' table
        // still has these tables.
        try {
            connect();
        } catch (const StoreError&) {
        }
        startSession();
        const PrivateFileCreation privateFiles;
        const TableLayout* layout = &table;
        Handle h{nullptr, QStringLiteral("main"), path(*layout), {}, {}, false};
        nameTable(h, *layout);
        const bool existed = QFileInfo::exists(h.path);
        if (existed)
            h.badReason = checkHeader(h.path);
        else if (!mayCreate(*layout))
            setMissing(h);
        // A folder only read gets no file: a table it never had is an empty one in memory.
        const bool inMemory = !existed && m_readOnly;
        sqlite3* db = nullptr;
        if (h.badReason.isEmpty())
            db = openConnection(inMemory ? QStringLiteral(":memory:") : h.path,
                                m_readOnly && existed
                                    ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                                    : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                &h.badReason);
        if (db && h.badReason.isEmpty()) {
            if (existed) {
                h.badReason = checkSchema(db, h.schema, *layout);
                if (h.badReason.isEmpty())
                    h.badReason = m_check.verify(db, h.schema, layout->fileName());
            } else if (sqlite3_exec(db, createStatement(h.schema, *layout).toUtf8().constData(), nullptr,
                                    nullptr, nullptr) != SQLITE_OK) {
                h.badReason = errorText(db);
            }
        }
        if (!h.badReason.isEmpty() && db) {
            sqlite3_close(db);
            db = nullptr;
        }
        if (db) {
            if (!inMemory)
                setDurable(db, h.schema);
            m_own[table.alias] = db;
            h.db = db;
            h.verified = true;
            remember(h);
            if (!existed)
                recordMadeTable(*layout);
        }
        it = m_handles.insert_or_assign(table.alias, h).first;
        if (!h.badReason.isEmpty())
            refuse(h, *layout);
        return it->second;
    }

    // A file removed or replaced behind the program's back would swallow every later write into a
    // file nobody can see again: refuse the write instead.
    Handle& writableHandle(const TableLayout& layout)
    {
        if (m_readOnly)
            throw StoreError(StoreError::Kind::WriteFailed, layout.fileName(),
                             QStringLiteral("数据文件夹只供读取，不能写入"));
        // A write never joins the read transaction: it is committed on its own, or with its action.
        if (!m_inTransaction && !endReadTransaction())
            throw StoreError(StoreError::Kind::WriteFailed, layout.fileName(),
                             QStringLiteral("数据表正在读取，不能写入"));
        Handle& h = handleFor(layout);
        // Once per file and action: the writes of one action go to the same file or to none.
        if (m_inTransaction && h.sameFileInAction == m_actionSerial &&
            (h.db == m_db || !sqlite3_get_autocommit(h.db)))
            return h;
        if (!sameFile(h.path, h.identity))
            throw StoreError(StoreError::Kind::WriteFailed, layout.fileName(),
                             QStringLiteral("数据文件已被移除或替换：%1").arg(layout.fileName()));
        const QString refused = m_check.beforeWrite();
        if (!refused.isEmpty())
            throw StoreError(StoreError::Kind::WriteFailed, layout.fileName(), refused);
        if (m_inTransaction) {
            h.sameFileInAction = m_actionSerial;
            if (h.db != m_db && sqlite3_get_autocommit(h.db)) {
                if (sqlite3_exec(h.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
                    fail(h, layout);
                m_ownInAction.push_back(layout.alias);
            }
        }
        return h;
    }

    // A write to a table on a connection of its own, inside an action: its key is remembered, so
    // that the commit can keep what the action left there.
    void noteWrite(Handle& h, qint64 key)
    {
        if (m_inTransaction && h.db != m_db)
            h.touched.insert(key);
    }

    void rollbackOwn(const std::vector<QString>& own)
    {
        for (const QString& alias : own) {
            Handle& h = m_handles.at(alias);
            h.touched.clear();
            h.removedLastKey = -1;
            if (!sqlite3_get_autocommit(h.db))
                sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    static QString pendingTable() { return QStringLiteral("main.tarnwick_pending"); }

    static bool hasPendingWrites(sqlite3* db)
    {
        Statement has(db, QStringLiteral("SELECT 1 FROM main.sqlite_master WHERE type='table' AND "
                                         "name='tarnwick_pending'"));
        if (!has.ok() || sqlite3_step(has.get()) != SQLITE_ROW)
            return false;
        Statement any(db, QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(pendingTable()));
        return !any.ok() || sqlite3_step(any.get()) != SQLITE_DONE;
    }

    // Writes into system.bbr, inside the action's shared transaction, what the action leaves in the
    // tables on connections of their own: each written record as it now is (or that it is gone) and
    // the key a table keeps for its removed last record. Returns the entry's key.
    qint64 keepPendingWrites(const std::vector<QString>& own)
    {
        QJsonArray tables;
        for (const QString& alias : own) {
            const TableLayout& layout = *findTable(alias);
            Handle& h = m_handles.at(alias);
            QJsonArray rows;
            Statement read(h.db, QStringLiteral("SELECT %1 FROM %2 WHERE rowid=?").arg(columnList(layout), h.table));
            if (!read.ok())
                fail(h, layout);
            for (qint64 key : h.touched) {
                sqlite3_bind_int64(read.get(), 1, key);
                const int rc = sqlite3_step(read.get());
                if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                    fail(h, layout);
                QJsonValue values; // null: the record is gone
                if (rc == SQLITE_ROW) {
                    QJsonArray fields;
                    for (int i = 0; i < layout.fieldCount; ++i) {
                        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(read.get(), i));
                        fields.append(layout.isBoolean(i + 1)
                                          ? QString(sqlite3_column_int(read.get(), i) ? QLatin1Char('1')
                                                                                     : QLatin1Char('0'))
                                          : QString::fromUtf8(text, text ? sqlite3_column_bytes(read.get(), i) : 0));
                    }
                    values = fields;
                }
                sqlite3_reset(read.get());
                rows.append(QJsonArray{double(key), values});
            }
            QJsonObject table{{QStringLiteral("table"), alias}, {QStringLiteral("rows"), rows}};
            const qint64 kept = removedLastKey(h, layout);
            if (kept > 0)
                table.insert(QStringLiteral("keptKey"), double(kept));
            tables.append(table);
        }
        const QByteArray text = QJsonDocument(tables).toJson(QJsonDocument::Compact);
        const QString create =
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1(id INTEGER PRIMARY KEY, writes TEXT NOT NULL)").arg(pendingTable());
        exec(m_db, create, systemAlias);
        Statement insert(m_db, QStringLiteral("INSERT INTO %1(writes) VALUES(?)").arg(pendingTable()));
        if (!insert.ok())
            throw StoreError(StoreError::Kind::WriteFailed, QStringLiteral("system.bbr"), errorText(m_db));
        sqlite3_bind_text(insert.get(), 1, text.constData(), int(text.size()), SQLITE_STATIC);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            throw StoreError(StoreError::Kind::WriteFailed, QStringLiteral("system.bbr"), errorText(m_db));
        return sqlite3_last_insert_rowid(m_db);
    }

    void dropPending(qint64 id)
    {
        // Left behind, the entry is put in again at the next opening, which changes nothing.
        Statement drop(m_db, QStringLiteral("DELETE FROM %1 WHERE id=?").arg(pendingTable()));
        if (drop.ok()) {
            sqlite3_bind_int64(drop.get(), 1, id);
            sqlite3_step(drop.get());
        }
    }

    // Puts the writes of committed actions that did not reach their own files into them, oldest
    // first. Each entry says what the records are, so putting one in twice changes nothing. An entry
    // whose file cannot take it stays for the next opening. False when one stayed.
    bool finishPendingWrites()
    {
        std::vector<std::pair<qint64, QByteArray>> entries;
        {
            Statement has(m_db, QStringLiteral("SELECT 1 FROM main.sqlite_master WHERE type='table' AND "
                                               "name='tarnwick_pending'"));
            if (!has.ok() || sqlite3_step(has.get()) != SQLITE_ROW)
                return true;
            Statement all(m_db, QStringLiteral("SELECT id, writes FROM %1 ORDER BY id").arg(pendingTable()));
            if (!all.ok())
                return false;
            while (sqlite3_step(all.get()) == SQLITE_ROW)
                entries.emplace_back(sqlite3_column_int64(all.get(), 0),
                                     QByteArray(reinterpret_cast<const char*>(sqlite3_column_blob(all.get(), 1)),
                                                sqlite3_column_bytes(all.get(), 1)));
        }
        bool allDone = true;
        for (const auto& [id, text] : entries) {
            bool done = true;
            for (const QJsonValue& entry : QJsonDocument::fromJson(text).array())
                done = putBack(entry.toObject()) && done;
            if (done)
                dropPending(id);
            allDone = allDone && done;
        }
        return allDone;
    }

    bool putBack(const QJsonObject& entry)
    {
        const TableLayout* layout = findTable(entry.value(QStringLiteral("table")).toString());
        if (!layout || !onOwnConnection(layout->alias))
            return true; // nothing this program can put anywhere
        try {
            Handle& h = ownHandle(*layout);
            QStringList marks;
            for (int i = 0; i < layout->fieldCount; ++i)
                marks << QStringLiteral("?");
            Statement remove(h.db, QStringLiteral("DELETE FROM %1 WHERE rowid=?").arg(h.table));
            Statement insert(h.db, QStringLiteral("INSERT INTO %1(rowid,%2) VALUES(?,%3)")
                                       .arg(h.table, columnList(*layout), marks.join(QLatin1Char(','))));
            if (!remove.ok() || !insert.ok() || !m_check.beforeWrite().isEmpty() ||
                sqlite3_exec(h.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
                return false;
            bool ok = true;
            for (const QJsonValue& row : entry.value(QStringLiteral("rows")).toArray()) {
                const qint64 key = qint64(row.toArray().at(0).toDouble());
                sqlite3_bind_int64(remove.get(), 1, key);
                ok = ok && sqlite3_step(remove.get()) == SQLITE_DONE;
                sqlite3_reset(remove.get());
                const QJsonValue values = row.toArray().at(1);
                if (!ok || !values.isArray())
                    continue;
                sqlite3_bind_int64(insert.get(), 1, key);
                const QJsonArray fields = values.toArray();
                for (int i = 0; i < layout->fieldCount; ++i)
                    bindValue(insert.get(), i + 2, *layout, i + 1, fields.at(i).toString());
                ok = sqlite3_step(insert.get()) == SQLITE_DONE;
                sqlite3_reset(insert.get());
                sqlite3_clear_bindings(insert.get());
            }
            if (ok && entry.contains(QStringLiteral("keptKey")))
                ok = sqlite3_exec(h.db,
                                  QStringLiteral("CREATE TABLE IF NOT EXISTS main.%1(k INTEGER NOT NULL);"
                                                 "DELETE FROM main.%1; INSERT INTO main.%1(k) VALUES(%2);")
                                      .arg(keyTableName())
                                      .arg(qint64(entry.value(QStringLiteral("keptKey")).toDouble()))
                                      .toUtf8()
                                      .constData(),
                                  nullptr, nullptr, nullptr) == SQLITE_OK;
            if (ok)
                ok = sqlite3_exec(h.db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            if (!sqlite3_get_autocommit(h.db))
                sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
            h.removedLastKey = -1;
            return ok;
        } catch (const StoreError&) {
            return false;
        }
    }

    QString m_dir;
    bool m_readOnly = false; // nothing is written into the folder, not even the clean-close record
    QSet<QString> m_had;     // the table files system.bbr says the shop has had
    bool m_hadRead = false;  // system.bbr was read for them
    sqlite3* m_db = nullptr;
    std::map<QString, sqlite3*> m_own; // the tables on connections of their own
    // A map, whose elements never move: statements that run hold their handle by reference.
    std::map<QString, Handle> m_handles;
    QString m_connectError;
    TableCheck m_check{m_dir};
    bool m_sessionStarted = false;
    bool m_inTransaction = false;
    bool m_readTransaction = false; // BEGIN of a run of reads, no write in it
    int m_readDepth = 0;
    quint64 m_actionSerial = 0; // counts the actions begun
    sqlite3_int64 m_changesAtBegin = 0;  // the shared connection's count of changes when it began
    std::vector<QString> m_ownInAction;  // the tables on their own connections the action wrote
    bool m_pendingChecked = false;       // the writes a stopped program left were looked for
    QByteArray m_insertText;    // the encoded texts of the record being inserted
};

} // namespace

QSet<QString> shopTablesRecorded(sqlite3* db, bool* ok)
{
    *ok = false;
    QSet<QString> had;
    std::vector<QByteArray> pending;
    {
        Statement tables(db, QStringLiteral("SELECT name FROM main.sqlite_master WHERE type='table' AND "
                                            "name IN ('%1','tarnwick_pending')")
                                 .arg(shopTablesRecordName()));
        if (!tables.ok())
            return {};
        bool record = false;
        bool writes = false;
        int rc;
        while ((rc = sqlite3_step(tables.get())) == SQLITE_ROW) {
            const QByteArrayView name(reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0)));
            (name == QByteArrayView("tarnwick_pending") ? writes : record) = true;
        }
        if (rc != SQLITE_DONE)
            return {};
        if (record) {
            Statement names(db, QStringLiteral("SELECT name FROM main.%1").arg(shopTablesRecordName()));
            if (!names.ok())
                return {};
            while ((rc = sqlite3_step(names.get())) == SQLITE_ROW)
                had.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(names.get(), 0))));
            if (rc != SQLITE_DONE)
                return {};
        }
        if (writes) {
            Statement entries(db, QStringLiteral("SELECT writes FROM main.tarnwick_pending"));
            if (!entries.ok())
                return {};
            while ((rc = sqlite3_step(entries.get())) == SQLITE_ROW)
                pending.emplace_back(reinterpret_cast<const char*>(sqlite3_column_blob(entries.get(), 0)),
                                     sqlite3_column_bytes(entries.get(), 0));
            if (rc != SQLITE_DONE)
                return {};
        }
    }
    for (const QByteArray& text : pending) {
        for (const QJsonValue& entry : QJsonDocument::fromJson(text).array()) {
            if (const TableLayout* layout = findTable(entry.toObject().value(QStringLiteral("table")).toString()))
                had.insert(layout->fileName());
        }
    }
    *ok = true;
    return had;
}

QSet<QString> shopTablesRecorded(const QString& dataDir, bool* ok)
{
    *ok = false;
    const QString file = QDir(dataDir).filePath(QStringLiteral("system.bbr"));
    if (!checkHeader(file).isEmpty())
        return {};
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {};
    }
    sqlite3_busy_timeout(db, 2000);
    QSet<QString> had = shopTablesRecorded(db, ok);
    sqlite3_close(db);
    return had;
}

QList<int> indexedFields(const TableLayout& layout)
{
    // name and ID number; member and date of the journal; barcode, title and code of a book;
    // title, barcode, member, date, ID number and state of a rental; goods, date and buyer of a sale
    static const QHash<QString, QList<int>> fields = {
        {QStringLiteral("people"), {2, 4}},  {QStringLiteral("kalirun"), {2, 6}},
        {QStringLiteral("book"), {1, 2, 3}}, {QStringLiteral("borrow"), {1, 2, 7, 8, 10, 15}},
        {QStringLiteral("sell"), {2, 8, 9}},
    };
    return fields.value(layout.alias);
}

std::unique_ptr<TableEngine> makeSqliteEngine(const QString& dataDir, bool readOnly)
{
    // Before SQLite's first use: no count of the memory in use, which would take a lock on every
    // allocation. Later it is refused, and harmless.
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(configured);
    return std::make_unique<SqliteEngine>(dataDir, readOnly);
}

QString createTableFile(const QString& dataDir, const TableLayout& layout)
{
    const QString file = QDir(dataDir).filePath(layout.fileName());
    if (QFileInfo::exists(file))
        return QStringLiteral("文件已存在：%1").arg(layout.fileName());
    const PrivateFileCreation privateFiles;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        QString error = errorText(db);
        sqlite3_close(db);
        return error;
    }
    QString error;
    const QString sql = QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA; ") +
                        createStatement(QStringLiteral("main"), layout);
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        error = errorText(db);
    if (sqlite3_close(db) != SQLITE_OK && error.isEmpty())
        error = QStringLiteral("无法关闭 %1").arg(layout.fileName());
    return error;
}

QString checkTableFile(const QString& file, const TableLayout& layout)
{
    QString error = checkHeader(file);
    if (!error.isEmpty())
        return error;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        error = errorText(db);
        sqlite3_close(db);
        return error;
    }
    error = checkSchema(db, QStringLiteral("main"), layout);
    if (error.isEmpty() && !checkDatabase(db, QStringLiteral("main")).isEmpty())
        error = QStringLiteral("数据表已损坏");
    sqlite3_close(db);
    return error;
}

} // namespace tw
