#include "store/PgEngine.h"

#include "store/TableEngine.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace tw {

namespace {

// Every counter of the shop listens here; the payload names the tables a commit changed.
constexpr const char* kChannel = "tarnwick";
// The lock every business action holds until it commits: actions of different counters follow
// one another, each seeing what the one before it committed.
constexpr const char* kActionLock = "SELECT pg_advisory_xact_lock(7368244531)";
const QString settingsTable = QStringLiteral("tarnwick_settings");
// The tables the shop has had, each recorded in the transaction that makes it: a table that is not
// on the server is made empty only when the shop never had it.
const QString shopTablesTable = QStringLiteral("tarnwick_tables");

struct ResultFree
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

QString columnList(const TableLayout& layout)
{
    QStringList cols;
    for (int i = 1; i <= layout.fieldCount; ++i)
        cols << QStringLiteral("f%1").arg(i);
    return cols.join(QLatin1Char(','));
}

// PostgreSQL's text holds no NUL character; it is left out of what is stored.
QByteArray serverText(const QString& value)
{
    QByteArray utf8 = value.toUtf8();
    if (utf8.contains('\0'))
        utf8.replace(QByteArrayView("\0", 1), QByteArrayView());
    return utf8;
}

QByteArray fieldValue(const TableLayout& layout, int field, const QString& value)
{
    if (layout.isBoolean(field))
        return value == QStringLiteral("1") ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    return serverText(value);
}

// The server's reason in the user's words where there is one.
QString serverReason(const PGresult* r)
{
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    if (code == "53100")
        return QStringLiteral("数据库服务器的磁盘已满");
    if (code == "42501")
        return QStringLiteral("没有写入的权限");
    if (code == "25006")
        return QStringLiteral("数据库只读，不能写入");
    if (code == "42P01")
        return QStringLiteral("没有数据表");
    if (code == "40P01" || code == "40001" || code == "55P03")
        return QStringLiteral("与其他收银台的操作冲突，请重试");
    if (code.startsWith("53") || code == "57014")
        return QStringLiteral("数据库服务器繁忙，请稍后再试");
    return QStringLiteral("数据库服务器出错（%1）")
        .arg(code.isEmpty() ? QStringLiteral("未知") : QString::fromLatin1(code));
}

} // namespace

bool conninfoHasPassword(const QString& conninfo)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (error)
        PQfreemem(error);
    if (!options)
        return false;
    bool found = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o) {
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val)
            found = true;
    }
    PQconninfoFree(options);
    return found;
}

bool isLoginRefusal(const QString& message)
{
    // libpq's own words and the server's (SQLSTATE 28000 and 28P01), in English and as the
    // Chinese translations of the server put them.
    static const char* const signs[] = {"authentication failed", "no password supplied", "pg_hba.conf",
                                        "认证失败", "没有提供口令"};
    for (const char* sign : signs) {
        if (message.contains(QString::fromUtf8(sign), Qt::CaseInsensitive))
            return true;
    }
    static const QRegularExpression role(QStringLiteral("role \"[^\"]*\" does not exist"));
    return role.match(message).hasMatch();
}

namespace {

class PgEngine final : public TableEngine
{
public:
    explicit PgEngine(QString conninfo) : m_conninfo(std::move(conninfo)) {}
    ~PgEngine() override { closeAll(); }

    void open(const TableLayout& layout) override { ensure(layout); }

    qint64 count(const TableLayout& layout) override
    {
        ensure(layout);
        Result r = run(layout, QStringLiteral("SELECT count(*) FROM %1").arg(layout.alias), {});
        return PQntuples(r.get()) ? std::atoll(PQgetvalue(r.get(), 0, 0)) : 0;
    }

    qint64 next(const TableLayout& layout, qint64 from) override
    {
        ensure(layout);
        return firstKey(
            run(layout, QStringLiteral("SELECT k FROM %1 WHERE k>=$1 ORDER BY k LIMIT 1").arg(layout.alias),
                {QByteArray::number(from)}));
    }

    qint64 nextEqual(const TableLayout& layout, qint64 from, int field, const QString& value) override
    {
        ensure(layout);
        const int kind = layout.isBoolean(field) ? (value == QStringLiteral("1") ? 1 : 2)
                         : value.isEmpty()       ? 3
                                                 : 0;
        // The index holds the start of the text (an index row has a size limit): the start finds
        // the candidates in key order, the whole text decides.
        static const char* const conditions[] = {"left(f%1,400)=left($2,400) AND f%1=$2",
                                                 "COALESCE(f%1,0)<>0", "COALESCE(f%1,0)=0",
                                                 "(f%1='' OR f%1 IS NULL)"};
        std::vector<QByteArray> params;
        if (kind == 0)
            params.push_back(serverText(value));
        return lookAhead(layout, QString::fromLatin1(conditions[kind]).arg(field), params, from);
    }

    qint64 nextContaining(const TableLayout& layout, qint64 from, const QList<int>& fields,
                          const QString& text) override
    {
        QStringList any;
        for (int field : fields) {
            if (field >= 1 && field <= layout.fieldCount)
                any << QStringLiteral("strpos(COALESCE(f%1::text,''),$2)>0").arg(field);
        }
        if (any.isEmpty())
            return text.isEmpty() ? next(layout, from) : kNone;
        ensure(layout);
        any.removeDuplicates();
        return lookAhead(layout, QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')'),
                         {serverText(text)}, from);
    }

    qint64 nth(const TableLayout& layout, qint64 number) override
    {
        if (number < 1)
            return kNone;
        ensure(layout);
        return firstKey(run(layout,
                            QStringLiteral("SELECT k FROM %1 ORDER BY k LIMIT 1 OFFSET $1").arg(layout.alias),
                            {QByteArray::number(number - 1)}));
    }

    qint64 numberOf(const TableLayout& layout, qint64 key) override
    {
        ensure(layout);
        Result r = run(layout, QStringLiteral("SELECT count(*) FROM %1 WHERE k<=$1").arg(layout.alias),
                       {QByteArray::number(key)});
        return PQntuples(r.get()) ? std::atoll(PQgetvalue(r.get(), 0, 0)) : 0;
    }

    bool read(const TableLayout& layout, qint64 key, PackedRecord* record) override
    {
        if (m_fetched.alias == layout.alias) {
            const auto it = m_fetched.records.find(key);
            if (it != m_fetched.records.end()) {
                *record = std::move(it->second);
                m_fetched.records.erase(it);
                return true;
            }
        }
        // The record a lookup has just found comes with it.
        const auto ahead = m_aheads.find(layout.alias);
        if (ahead != m_aheads.end() && ahead->pos < ahead->rows.size() &&
            ahead->rows[ahead->pos].rowid() == key) {
            *record = ahead->rows[ahead->pos];
            // outside a run of reads or an action it serves that one read, not a later one
            if (m_readDepth == 0 && !m_inTransaction)
                m_aheads.erase(ahead);
            return true;
        }
        ensure(layout);
        Result r = run(layout,
                       QStringLiteral("SELECT k,%1 FROM %2 WHERE k=$1").arg(columnList(layout), layout.alias),
                       {QByteArray::number(key)});
        if (PQntuples(r.get()) == 0)
            return false;
        fillRecord(r.get(), 0, layout, record);
        return true;
    }

    void prefetch(const TableLayout& layout, const std::vector<qint64>& keys) override
    {
        m_fetched = {};
        if (keys.size() < 2)
            return;
        ensure(layout);
        Result r = run(layout,
                       QStringLiteral("SELECT k,%1 FROM %2 WHERE k=ANY($1::bigint[])")
                           .arg(columnList(layout), layout.alias),
                       {keyArray(keys)});
        m_fetched.alias = layout.alias;
        const int rows = PQntuples(r.get());
        for (int row = 0; row < rows; ++row) {
            PackedRecord record;
            fillRecord(r.get(), row, layout, &record);
            const qint64 key = record.rowid();
            m_fetched.records.emplace(key, std::move(record));
        }
    }

    void scan(const TableLayout& layout, qint64 from, const Visitor& visit) override
    {
        pass(layout, from, columnList(layout), visit);
    }

    void scanFields(const TableLayout& layout, qint64 from, const QList<int>& fields,
                    const Visitor& visit) override
    {
        pass(layout, from, columnsReading(layout, fields), visit);
    }

    void pass(const TableLayout& layout, qint64 from, const QString& columns, const Visitor& visit)
    {
        ensure(layout);
        const QString sql =
            QStringLiteral("SELECT k,%1 FROM %2 WHERE k>=$1 ORDER BY k LIMIT $2").arg(columns, layout.alias);
        // Batches that grow: a search that stops early reads little, a whole pass few round trips.
        qint64 batch = 256;
        PackedRecord record;
        for (;;) {
            Result r = run(layout, sql, {QByteArray::number(from), QByteArray::number(batch)});
            const int rows = PQntuples(r.get());
            for (int row = 0; row < rows; ++row) {
                fillRecord(r.get(), row, layout, &record);
                from = record.rowid() + 1;
                if (!visit(record))
                    return;
            }
            if (rows < batch)
                return;
            batch = qMin<qint64>(batch * 4, 16384);
        }
    }

    qint64 insert(const TableLayout& layout, const QStringList& values) override
    {
        ensure(layout);
        QStringList marks;
        for (int i = 1; i <= layout.fieldCount; ++i)
            marks << QStringLiteral("$%1").arg(i);
        std::vector<QByteArray> params;
        for (int i = 1; i <= layout.fieldCount; ++i)
            params.push_back(fieldValue(layout, i, i <= values.size() ? values.at(i - 1) : QString()));
        qint64 key = kNone;
        written(layout.alias, [&] {
            key = firstKey(run(layout,
                               QStringLiteral("INSERT INTO %1(%2) VALUES(%3) RETURNING k")
                                   .arg(layout.alias, columnList(layout), marks.join(QLatin1Char(','))),
                               params));
        });
        return key;
    }

    void update(const TableLayout& layout, qint64 key, const FieldChanges& requested) override
    {
        QMap<int, QString> byField;
        for (const auto& change : requested)
            byField.insert(change.first, change.second);
        if (byField.isEmpty())
            return;
        ensure(layout);
        QStringList sets;
        std::vector<QByteArray> params;
        params.reserve(size_t(byField.size()) + 1);
        params.push_back(QByteArray::number(key));
        for (auto it = byField.cbegin(); it != byField.cend(); ++it) {
            params.push_back(fieldValue(layout, it.key(), it.value()));
            sets << QStringLiteral("f%1=$%2").arg(it.key()).arg(params.size());
        }
        written(layout.alias, [&] {
            Result r = run(
                layout,
                QStringLiteral("UPDATE %1 SET %2 WHERE k=$1").arg(layout.alias, sets.join(QLatin1Char(','))),
                params);
            if (QByteArrayView(PQcmdTuples(r.get())) != QByteArrayView("1"))
                throw StoreError(StoreError::Kind::WriteFailed, layout.alias,
                                 QStringLiteral("数据表 %1 中的记录已不存在").arg(layout.alias));
        });
    }

    void remove(const TableLayout& layout, const std::vector<qint64>& keys) override
    {
        if (keys.empty())
            return;
        ensure(layout);
        const QByteArray list = keyArray(keys);
        written(layout.alias, [&] {
            run(layout, QStringLiteral("DELETE FROM %1 WHERE k=ANY($1::bigint[])").arg(layout.alias), {list});
        });
    }

    void appendMany(const TableLayout& layout, const std::vector<QStringList>& rows) override
    {
        if (rows.empty())
            return;
        ensure(layout);
        written(layout.alias, [&] { copyIn(layout, rows); });
    }

    // Each statement reads what is committed when it runs; a run of reads needs nothing more.
    // Within a run of reads, or an action (which holds the lock every writer takes), what a lookup
    // has read ahead stays true until this program writes: then it is dropped.
    void beginReads() override
    {
        if (m_readDepth++ == 0 && !m_inTransaction)
            m_aheads.clear(); // read before the run: maybe long ago
    }
    void endReads() override
    {
        if (m_readDepth > 0 && --m_readDepth == 0 && !m_inTransaction)
            m_aheads.clear();
    }

    void begin() override
    {
        connect();
        Result r(PQexec(m_conn, (QByteArrayLiteral("BEGIN; ") + kActionLock).constData()));
        // A connection that died while the counter stood idle is made again once: nothing had begun.
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK && PQstatus(m_conn) != CONNECTION_OK) {
            connect();
            r.reset(PQexec(m_conn, (QByteArrayLiteral("BEGIN; ") + kActionLock).constData()));
        }
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
            if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
                Result(PQexec(m_conn, "ROLLBACK"));
            failWith(r.get(), QString());
        }
        m_inTransaction = true;
        m_changed.clear();
        m_aheads.clear(); // read before the lock: another counter may have changed it since
        m_fetched = {};
    }

    void commit() override
    {
        if (!m_inTransaction)
            return;
        m_inTransaction = false;
        if (m_readDepth == 0)
            m_aheads.clear();
        // The other counters are told which tables changed, in the same round trip as the COMMIT.
        QByteArray text;
        if (!m_changed.isEmpty()) {
            const QByteArray payload = QStringList(m_changed.values()).join(QLatin1Char(',')).toUtf8();
            char* literal = PQescapeLiteral(m_conn, payload.constData(), size_t(payload.size()));
            if (!literal) {
                Result(PQexec(m_conn, "ROLLBACK"));
                throw StoreError(StoreError::Kind::WriteFailed, QString(), lostReason());
            }
            text = QByteArrayLiteral("SELECT pg_notify('") + kChannel + "'," + literal + "); ";
            PQfreemem(literal);
        }
        m_changed.clear();
        text += "COMMIT";
        Result r;
        Result failed; // a statement before the COMMIT failed: the COMMIT was not run
        if (PQsendQuery(m_conn, text.constData()) == 1) {
            while (PGresult* next = PQgetResult(m_conn)) {
                if (PQresultStatus(next) == PGRES_FATAL_ERROR && !failed && !r)
                    failed.reset(next);
                else
                    r.reset(next);
            }
        }
        if (failed) {
            if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
                Result(PQexec(m_conn, "ROLLBACK"));
            failWith(failed.get(), QString());
        }
        // COMMIT of a transaction the server has already given up answers "ROLLBACK".
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK ||
            QByteArrayView(PQcmdStatus(r.get())) != QByteArrayView("COMMIT")) {
            if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
                Result(PQexec(m_conn, "ROLLBACK"));
            if (PQresultStatus(r.get()) == PGRES_COMMAND_OK)
                throw StoreError(StoreError::Kind::WriteFailed, QString(),
                                 QStringLiteral("数据库服务器撤销了这次操作"));
            failWith(r.get(), QString());
        }
    }

    void rollback() override
    {
        m_changed.clear();
        m_aheads.clear();
        m_fetched = {};
        if (!m_inTransaction)
            return;
        m_inTransaction = false;
        if (m_conn && PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            Result(PQexec(m_conn, "ROLLBACK"));
    }

    bool closeAll() override
    {
        if (m_conn) {
            rollback();
            PQfinish(m_conn);
            m_conn = nullptr;
        }
        m_inTransaction = false;
        m_known.clear();
        m_indexed.clear();
        m_columns.clear();
        m_columnsRead = false;
        return true;
    }

    bool shared() const override { return true; }

    bool connected() const override { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

    QStringList takeChangedTables() override
    {
        QStringList changed;
        if (m_inTransaction)
            return changed;
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            // Back on the server after a while without it: now and then, not at every look.
            if (!m_conn || !m_lastTry.isValid() || m_lastTry.hasExpired(10000)) {
                m_lastTry.start();
                try {
                    connect();
                } catch (const StoreError&) {
                }
            }
            if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
                return changed;
        }
        // What others wrote while this counter was away from the server was told to nobody.
        if (m_reconnected) {
            m_reconnected = false;
            for (const TableLayout& layout : allTables())
                changed << layout.alias;
        }
        pollNotifications();
        for (const QString& table : std::as_const(m_told))
            if (!changed.contains(table))
                changed << table;
        m_told.clear();
        return changed;
    }

    bool keepsSettings() const override { return true; }

    QString readSetting(const QString& section, const QString& key) override
    {
        connect();
        Result r = run(nullptr,
                       QStringLiteral("SELECT value FROM %1 WHERE section=$1 AND key=$2").arg(settingsTable),
                       {section.toUtf8(), key.toUtf8()});
        return PQntuples(r.get()) ? QString::fromUtf8(PQgetvalue(r.get(), 0, 0)) : QString();
    }

    void writeSetting(const QString& section, const QString& key, const QString& value) override
    {
        connect();
        written(settingsTable, [&] {
            run(nullptr,
                QStringLiteral("INSERT INTO %1(section,key,value) VALUES($1,$2,$3) "
                               "ON CONFLICT (section,key) DO UPDATE SET value=EXCLUDED.value")
                    .arg(settingsTable),
                {section.toUtf8(), key.toUtf8(), serverText(value)});
        });
    }

    // Creates the shop's tables and settings in an empty database, in the running transaction.
    void createShopTables()
    {
        for (const TableLayout& layout : allTables())
            createTable(layout);
        run(nullptr,
            QStringLiteral("CREATE TABLE %1(section text, key text, value text, PRIMARY KEY(section,key))")
                .arg(settingsTable),
            {});
        recordShopTables();
    }

    void createTable(const TableLayout& layout)
    {
        QStringList cols{QStringLiteral("k bigserial PRIMARY KEY")};
        for (int i = 1; i <= layout.fieldCount; ++i)
            cols << QStringLiteral("f%1 %2").arg(i).arg(layout.isBoolean(i) ? QStringLiteral("integer")
                                                                            : QStringLiteral("text"));
        run(&layout,
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1(%2)")
                .arg(layout.alias, cols.join(QLatin1Char(','))),
            {});
        for (int field : indexedFields(layout))
            run(&layout, indexStatement(layout, field), {});
        m_indexed.insert(layout.alias);
    }

    static QString indexName(const TableLayout& layout, int field)
    {
        return QStringLiteral("%1_p%2").arg(layout.alias).arg(field);
    }

    // At most 400 characters of the text: a row of the index stays below the server's limit
    // (2704 bytes) whatever is typed into a looked-up field.
    static QString indexStatement(const TableLayout& layout, int field)
    {
        return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2((left(f%3,400)),k)")
            .arg(indexName(layout, field), layout.alias)
            .arg(field);
    }

    // A shop made before a field was looked up by exact text lacks that field's index: it is added
    // as table files get theirs, once, when no transaction is open (a failed statement would end
    // it). A server role that may not add it goes on without, by scanning.
    void addMissingIndexes(const TableLayout& layout)
    {
        if (m_inTransaction || !m_conn || PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            return;
        m_indexed.insert(layout.alias);
        try {
            Result r =
                run(nullptr,
                    QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname=current_schema() "
                                   "AND tablename=$1"),
                    {layout.alias.toUtf8()});
            QSet<QString> present;
            for (int row = 0; row < PQntuples(r.get()); ++row)
                present.insert(QString::fromUtf8(PQgetvalue(r.get(), row, 0)));
            for (int field : indexedFields(layout)) {
                if (!present.contains(indexName(layout, field)))
                    run(&layout, indexStatement(layout, field), {});
            }
        } catch (const StoreError& e) {
            if (e.kind() == StoreError::Kind::Unreachable)
                throw;
        }
    }

    // True when the database holds a shop: its table of operators.
    bool holdsShop()
    {
        connect();
        Result r = run(nullptr, QStringLiteral("SELECT to_regclass('system') IS NOT NULL"), {});
        return PQntuples(r.get()) && QByteArrayView(PQgetvalue(r.get(), 0, 0)) == QByteArrayView("t");
    }

    // Every record of these tables goes; the tables stay, and so do their key sequences: the
    // records put in next get keys never given before.
    void emptyTables(const QStringList& aliases)
    {
        for (const QString& alias : aliases)
            ensure(*findTable(alias));
        run(nullptr, QStringLiteral("TRUNCATE %1 CONTINUE IDENTITY").arg(aliases.join(QLatin1Char(','))), {});
        for (const QString& alias : aliases)
            m_changed.insert(alias);
    }

private:
    // The records a lookup found ahead of the cursor: the matches of one condition, in key order,
    // fetched in batches that grow.
    struct Ahead
    {
        QString condition;
        std::vector<QByteArray> params;
        qint64 start = kNone;    // the first key the batch held covers
        qint64 nextFrom = kNone; // where the next batch starts
        bool complete = false;   // no match at or after nextFrom
        qint64 batch = 0;
        std::vector<PackedRecord> rows;
        size_t pos = 0;
    };

    // The first record at or after `from` that meets the condition (SQL over the table's fields,
    // with $2... for `params`). Outside a run of reads or an action it asks for that one record;
    // inside, it reads ahead and serves the following lookups of the same condition.
    qint64 lookAhead(const TableLayout& layout, const QString& condition,
                     const std::vector<QByteArray>& params, qint64 from)
    {
        const bool keep = m_readDepth > 0 || m_inTransaction;
        // Each table keeps what its last lookup read ahead, so that lookups in several tables
        // taking turns (a member, then the member's rentals) do not throw each other's away.
        if (!keep)
            m_aheads.clear(); // outside a run, only the record just found is kept
        Ahead& a = m_aheads[layout.alias];
        const bool same = keep && a.condition == condition && a.params == params && from >= a.start;
        if (!same) {
            a = {};
            a.condition = condition;
            a.params = params;
            a.start = from;
            a.nextFrom = from;
            a.batch = keep ? 16 : 1;
        }
        for (;;) {
            // A lookup may start again before the last one's position (a second pass over the same
            // records in one action): find its place in the batch, never past a match.
            a.pos = size_t(std::lower_bound(a.rows.begin(), a.rows.end(), from,
                                            [](const PackedRecord& r, qint64 key) { return r.rowid() < key; })
                           - a.rows.begin());
            if (a.pos < a.rows.size())
                return a.rows[a.pos].rowid();
            if (a.complete)
                return kNone;
            fetchAhead(layout, a, qMax(from, a.nextFrom), keep);
        }
    }

    void fetchAhead(const TableLayout& layout, Ahead& a, qint64 from, bool keep)
    {
        QString condition = a.condition;
        // the condition's own parameters follow the start and the batch size
        for (int i = int(a.params.size()); i >= 1; --i)
            condition.replace(QStringLiteral("$%1").arg(i + 1), QStringLiteral("$%1").arg(i + 2));
        const QString sql = QStringLiteral("SELECT k,%1 FROM %2 WHERE k>=$1 AND %3 ORDER BY k LIMIT $2")
                                .arg(columnList(layout), layout.alias, condition);
        std::vector<QByteArray> params{QByteArray::number(from), QByteArray::number(a.batch)};
        params.insert(params.end(), a.params.begin(), a.params.end());
        Result r = run(layout, sql, params);
        const int rows = PQntuples(r.get());
        a.start = from;
        a.rows.clear();
        a.pos = 0;
        a.rows.resize(size_t(rows));
        for (int row = 0; row < rows; ++row)
            fillRecord(r.get(), row, layout, &a.rows[size_t(row)]);
        a.complete = rows < a.batch;
        if (rows > 0)
            a.nextFrom = a.rows.back().rowid() + 1;
        if (keep)
            a.batch = qMin<qint64>(a.batch * 4, 4096);
    }

    void connect()
    {
        if (m_conn && PQstatus(m_conn) == CONNECTION_OK)
            return;
        if (m_inTransaction) {
            // The server ended the transaction with the connection: nothing of it was kept.
            m_inTransaction = false;
            throw StoreError(StoreError::Kind::Unreachable, QString(), lostReason());
        }
        if (m_conn) {
            PQreset(m_conn);
            m_reconnected = PQstatus(m_conn) == CONNECTION_OK;
        } else {
            // The shop's own connection string comes last and overrides these defaults.
            const QByteArray conninfo = m_conninfo.toUtf8();
            const char* keys[] = {
                "connect_timeout",  "keepalives_idle", "keepalives_interval", "keepalives_count",
                "application_name", "dbname",          "client_encoding",     nullptr};
            const char* values[] = {"5", "10", "5", "3", "tarnwick", conninfo.constData(), "UTF8", nullptr};
            m_conn = PQconnectdbParams(keys, values, 1);
        }
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            // A refused login does not mend itself as a network does: it is told as what it is.
            if (m_conn && (PQconnectionNeedsPassword(m_conn) || isLoginRefusal(lostReason())))
                throw StoreError(StoreError::Kind::LoginRefused, QString(), lostReason());
            throw StoreError(StoreError::Kind::Unreachable, QString(), lostReason());
        }
        ++m_connection; // the statements prepared before are gone with the old session
        PQsetNoticeProcessor(
            m_conn, [](void*, const char*) {}, nullptr);
        Result r(PQexec(m_conn, "SET client_min_messages=warning; LISTEN tarnwick"));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK)
            throw StoreError(StoreError::Kind::Unreachable, QString(), lostReason());
    }

    // Takes the notifications that have arrived, without waiting: the tables other counters
    // changed, kept for takeChangedTables.
    void pollNotifications()
    {
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
            return;
        PQconsumeInput(m_conn);
        const int self = PQbackendPID(m_conn);
        while (PGnotify* n = PQnotifies(m_conn)) {
            if (n->be_pid != self) {
                for (const QString& table :
                     QString::fromUtf8(n->extra).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    if (!m_told.contains(table))
                        m_told << table;
                }
            }
            PQfreemem(n);
        }
    }

    QString lostReason() const
    {
        return m_conn ? QString::fromUtf8(PQerrorMessage(m_conn)).trimmed() : QStringLiteral("内存不足");
    }

    // The table exists on the server with the fields of its layout.
    void ensure(const TableLayout& layout)
    {
        connect();
        if (m_known.contains(layout.alias)) {
            if (!m_indexed.contains(layout.alias))
                addMissingIndexes(layout);
            return;
        }
        // The columns of every table, asked once: a table missing from them is asked for again,
        // since it may have been made since.
        if (!m_columnsRead || !m_columns.contains(layout.alias))
            readColumns();
        const QStringList columns = m_columns.value(layout.alias);
        const int n = int(columns.size());
        // A table newer than the shop is added to it; one the shop had is gone, and is not made
        // again empty in its place; never the operators.
        if (n == 0 && layout.alias != QLatin1String("system")) {
            if (hadTable(layout))
                throw StoreError(StoreError::Kind::Missing, layout.alias,
                                 QStringLiteral("数据库服务器上没有这个数据表"));
            createTable(layout);
            recordShopTables();
            m_known.insert(layout.alias);
            return;
        }
        // A shop made before the record of its tables gets it, once, outside an action.
        if (!m_columns.contains(shopTablesTable) && !m_inTransaction && m_conn &&
            PQtransactionStatus(m_conn) == PQTRANS_IDLE) {
            try {
                recordShopTables();
            } catch (const StoreError& e) {
                if (e.kind() == StoreError::Kind::Unreachable)
                    throw;
            }
        }
        if (n == 0)
            throw StoreError(StoreError::Kind::BadFile, layout.alias, QStringLiteral("没有数据表"));
        bool ok = n == layout.fieldCount + 1 && columns.at(0) == QLatin1String("k");
        for (int i = 1; ok && i < n; ++i)
            ok = columns.at(i) == QStringLiteral("f%1").arg(i);
        if (!ok)
            throw StoreError(StoreError::Kind::BadFile, layout.alias, QStringLiteral("数据表的字段不对"));
        m_known.insert(layout.alias);
        addMissingIndexes(layout);
    }

    // Whether the shop had the table: its record says so, or, for a shop made before the record,
    // it is one of the first twelve, which every shop was made with. `yanse` holds nothing.
    bool hadTable(const TableLayout& layout)
    {
        if (layout.alias == QLatin1String("yanse"))
            return false;
        if (!m_columns.contains(shopTablesTable))
            return !layout.addedLater;
        Result r = run(nullptr, QStringLiteral("SELECT 1 FROM %1 WHERE name=$1").arg(shopTablesTable),
                       {layout.alias.toUtf8()});
        return PQntuples(r.get()) > 0;
    }

    // Records every table of the shop that is on the server, making the record where there is none.
    void recordShopTables()
    {
        QStringList names;
        for (const TableLayout& layout : allTables())
            names << QLatin1Char('\'') + layout.alias + QLatin1Char('\'');
        run(nullptr, QStringLiteral("CREATE TABLE IF NOT EXISTS %1(name text PRIMARY KEY)").arg(shopTablesTable),
            {});
        run(nullptr,
            QStringLiteral("INSERT INTO %1(name) SELECT c.relname::text FROM pg_class c WHERE "
                           "c.relnamespace=(SELECT oid FROM pg_namespace WHERE nspname=current_schema()) "
                           "AND c.relkind IN ('r','p') AND c.relname IN (%2) ON CONFLICT DO NOTHING")
                .arg(shopTablesTable, names.join(QLatin1Char(','))),
            {});
        m_columns[shopTablesTable] = QStringList{QStringLiteral("name")};
    }

    void readColumns()
    {
        Result r =
            run(nullptr,
                QStringLiteral(
                    "SELECT c.relname,a.attname FROM pg_class c JOIN pg_attribute a ON a.attrelid=c.oid "
                    "WHERE c.relnamespace=(SELECT oid FROM pg_namespace WHERE nspname=current_schema()) "
                    "AND c.relkind IN ('r','p') AND a.attnum>0 AND NOT a.attisdropped "
                    "ORDER BY c.relname,a.attnum"),
                {});
        m_columns.clear();
        for (int row = 0; row < PQntuples(r.get()); ++row)
            m_columns[QString::fromUtf8(PQgetvalue(r.get(), row, 0))]
                << QString::fromUtf8(PQgetvalue(r.get(), row, 1));
        m_columnsRead = true;
    }

    Result run(const TableLayout& layout, const QString& sql, const std::vector<QByteArray>& params)
    {
        return run(&layout, sql, params);
    }

    // One statement with its parameters; the statement is prepared once per connection. Outside a
    // transaction a connection found dead (the server restarted while the counter stood idle) is
    // made again and the statement sent once more: nothing of it had taken effect.
    Result run(const TableLayout* layout, const QString& sql, const std::vector<QByteArray>& params)
    {
        if (!m_inTransaction) {
            try {
                return runOnce(layout, sql, params);
            } catch (const StoreError& e) {
                if (e.kind() != StoreError::Kind::Unreachable || m_inTransaction || !m_conn ||
                    PQstatus(m_conn) == CONNECTION_OK)
                    throw;
            }
        }
        return runOnce(layout, sql, params);
    }

    Result runOnce(const TableLayout* layout, const QString& sql, const std::vector<QByteArray>& params)
    {
        connect();
        const QByteArray text = sql.toUtf8();
        auto it = m_prepared.constFind(text);
        QByteArray name;
        if (it == m_prepared.constEnd() || it->first != m_connection) {
            name = "s" + QByteArray::number(++m_statementSerial);
            Result p(PQprepare(m_conn, name.constData(), text.constData(), 0, nullptr));
            if (PQresultStatus(p.get()) != PGRES_COMMAND_OK)
                failWith(p.get(), layout ? layout->alias : QString());
            m_prepared.insert(text, {m_connection, name});
        } else {
            name = it->second;
        }
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const QByteArray& p : params)
            values.push_back(p.constData());
        Result r(
            PQexecPrepared(m_conn, name.constData(), int(values.size()), values.data(), nullptr, nullptr, 0));
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            failWith(r.get(), layout ? layout->alias : QString());
        return r;
    }

    [[noreturn]] void failWith(const PGresult* r, const QString& table)
    {
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            m_inTransaction = false;
            throw StoreError(StoreError::Kind::Unreachable, table, lostReason());
        }
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        // The server shutting down or the session killed: the same as a lost connection.
        if (state && (std::strncmp(state, "08", 2) == 0 || std::strncmp(state, "57P", 3) == 0))
            throw StoreError(StoreError::Kind::Unreachable, table,
                             QString::fromUtf8(PQresultErrorMessage(r)).trimmed());
        throw StoreError(StoreError::Kind::WriteFailed, table, serverReason(r));
    }

    // A write outside an action is a transaction of its own, under the same lock as an action.
    void written(const QString& table, const std::function<void()>& write)
    {
        m_aheads.clear();
        m_fetched = {};
        if (m_inTransaction) {
            write();
            m_changed.insert(table);
            return;
        }
        begin();
        try {
            write();
            m_changed.insert(table);
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

    void copyIn(const TableLayout& layout, const std::vector<QStringList>& rows)
    {
        Result start(PQexec(m_conn, QStringLiteral("COPY %1(%2) FROM STDIN")
                                        .arg(layout.alias, columnList(layout))
                                        .toUtf8()
                                        .constData()));
        if (PQresultStatus(start.get()) != PGRES_COPY_IN)
            failWith(start.get(), layout.alias);
        QByteArray buffer;
        bool sent = true;
        for (const QStringList& row : rows) {
            for (int i = 1; i <= layout.fieldCount; ++i) {
                if (i > 1)
                    buffer.append('\t');
                const QByteArray v = fieldValue(layout, i, i <= row.size() ? row.at(i - 1) : QString());
                for (char c : v) {
                    switch (c) {
                    case '\\':
                        buffer.append("\\\\");
                        break;
                    case '\n':
                        buffer.append("\\n");
                        break;
                    case '\r':
                        buffer.append("\\r");
                        break;
                    case '\t':
                        buffer.append("\\t");
                        break;
                    default:
                        buffer.append(c);
                    }
                }
            }
            buffer.append('\n');
            if (buffer.size() > (1 << 20)) {
                sent = sent && PQputCopyData(m_conn, buffer.constData(), int(buffer.size())) == 1;
                buffer.clear();
            }
        }
        if (!buffer.isEmpty())
            sent = sent && PQputCopyData(m_conn, buffer.constData(), int(buffer.size())) == 1;
        PQputCopyEnd(m_conn, sent ? nullptr : "copy failed");
        Result last;
        while (PGresult* r = PQgetResult(m_conn))
            last.reset(r);
        if (!last || PQresultStatus(last.get()) != PGRES_COMMAND_OK)
            failWith(last.get(), layout.alias);
    }

    // Keys as an array parameter: {1,2,3}.
    static QByteArray keyArray(const std::vector<qint64>& keys)
    {
        QByteArray list = "{";
        for (size_t i = 0; i < keys.size(); ++i) {
            if (i)
                list.append(',');
            list.append(QByteArray::number(keys[i]));
        }
        list.append('}');
        return list;
    }

    static qint64 firstKey(const Result& r)
    {
        return PQntuples(r.get()) ? std::atoll(PQgetvalue(r.get(), 0, 0)) : kNone;
    }

    static void fillRecord(const PGresult* r, int row, const TableLayout& layout, PackedRecord* record)
    {
        thread_local std::vector<QByteArrayView> parts;
        parts.resize(size_t(layout.fieldCount));
        for (int i = 0; i < layout.fieldCount; ++i) {
            const char* text = PQgetvalue(r, row, i + 1);
            const int bytes = PQgetlength(r, row, i + 1);
            if (layout.isBoolean(i + 1)) {
                const bool set = bytes > 0 && !(bytes == 1 && text[0] == '0');
                parts[size_t(i)] = set ? QByteArrayView("1", 1) : QByteArrayView("0", 1);
            } else {
                parts[size_t(i)] = QByteArrayView(text, bytes);
            }
        }
        record->assignUtf8(std::atoll(PQgetvalue(r, row, 0)), parts);
    }

    QString m_conninfo;
    PGconn* m_conn = nullptr;
    bool m_inTransaction = false;
    QSet<QString> m_known;                                        // tables checked on this server
    QSet<QString> m_indexed;                                      // tables whose indexes are all there
    QSet<QString> m_changed;                                      // tables the running transaction wrote
    QHash<QByteArray, std::pair<quint64, QByteArray>> m_prepared; // SQL -> (connection, statement name)
    quint64 m_connection = 0;                                     // counts the connections made
    quint64 m_statementSerial = 0;
    bool m_reconnected = false;     // the connection was made again since the changes were last taken
    int m_readDepth = 0;            // nested runs of reads
    QHash<QString, Ahead> m_aheads; // by table
    struct Fetched
    {
        QString alias;
        std::unordered_map<qint64, PackedRecord> records;
    };
    Fetched m_fetched;                     // records told to be read next (prefetch), taken as they are read
    QHash<QString, QStringList> m_columns; // the server's tables and their columns, in order
    bool m_columnsRead = false;
    QStringList m_told;      // tables other counters changed, not yet taken
    QElapsedTimer m_lastTry; // the last try to reach the server again from takeChangedTables
};

} // namespace

std::unique_ptr<TableEngine> makePgEngine(const QString& conninfo)
{
    return std::make_unique<PgEngine>(conninfo);
}

namespace {

// Runs `work` on the server in one transaction; the error text, empty on success.
template <typename Work> QString inServerTransaction(PgEngine& engine, Work work)
{
    try {
        engine.begin();
        work();
        engine.commit();
    } catch (const StoreError& e) {
        engine.rollback();
        return e.userMessage();
    }
    return {};
}

// The server's text holds no NUL character. A field of a copied shop that holds one stops the copy,
// naming the table, the record and the field, rather than arrive changed.
RecordCheck refuseNul(const TableLayout& layout)
{
    return [&layout](const PackedRecord& record, qint64 number) {
        for (int i = 0; i < record.fieldCount(); ++i) {
            const QByteArrayView text = record.fieldView(i);
            if (std::find(text.begin(), text.end(), '\0') != text.end())
                throw StoreError(
                    StoreError::Kind::WriteFailed, layout.fileName(),
                    QStringLiteral("%1 的第 %2 条记录（字段 f%3）含有 NUL 字符，数据库服务器不能保存它。"
                                   "没有复制任何数据，请先改正这个字段。")
                        .arg(layout.fileName())
                        .arg(number)
                        .arg(i + 1));
        }
    };
}

QString refuseShop(PgEngine& engine)
{
    try {
        if (engine.holdsShop())
            return QStringLiteral("数据库服务器上已有一个店的数据，没有做任何改动。");
    } catch (const StoreError& e) {
        return e.userMessage();
    }
    return {};
}

} // namespace

QString createServerShop(const QString& conninfo, const QStringList& boss, const QList<ShopSetting>& settings)
{
    PgEngine engine(conninfo);
    if (QString refused = refuseShop(engine); !refused.isEmpty())
        return refused;
    return inServerTransaction(engine, [&] {
        engine.createShopTables();
        engine.insert(*findTable(QStringLiteral("system")), boss);
        for (const ShopSetting& s : settings)
            engine.writeSetting(s.section, s.key, s.value);
    });
}

QString copyShopToServer(TableEngine& from, const QString& conninfo, const QList<ShopSetting>& settings,
                         const QStringList& replace,
                         const std::function<void(TableEngine& server)>& alsoWrite)
{
    PgEngine engine(conninfo);
    if (replace.isEmpty()) {
        if (QString refused = refuseShop(engine); !refused.isEmpty())
            return refused;
    }
    return inServerTransaction(engine, [&] {
        if (!replace.isEmpty())
            engine.emptyTables(replace);
        else
            engine.createShopTables();
        for (const TableLayout& layout : allTables()) {
            if (!replace.isEmpty() && !replace.contains(layout.alias))
                continue;
            copyRecords(from, engine, layout, refuseNul(layout));
        }
        for (const ShopSetting& s : settings)
            engine.writeSetting(s.section, s.key, s.value);
        if (alsoWrite)
            alsoWrite(engine);
    });
}

} // namespace tw
