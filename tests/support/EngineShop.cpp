/*
 * Builds fresh shops for tests, on either the files engine or a server database, and reads back or
 * sabotages their tables. EngineShop::reset gives each test a new shop: for files it copies a
 * folder made once per EngineShop, and for the server it empties the previous shop in one
 * transaction, or drops and rebuilds the schema when that fails. openStore and stored open a
 * separate RecordStore, so tests see what was really written. refuseWrites makes one table fail as
 * a full disk would. reset must come before dir, openStore, stored and refuseWrites, since they
 * use the folder and connection it sets up.
 */
#include "support/EngineShop.h"

#include "config/Settings.h"
#include "operators/core/Operators.h"
#include "operators/core/Passwords.h"
#include "store/PgEngine.h"
#include "store/ShopData.h"
#include "store/TableEngine.h"
#include "store/Tables.h"

#include <QDir>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace tw::test {

// Gives a data-driven test an "engine" column with one row per engine, so each test function runs
// once on files and once on the server.
void addEngineRows()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("files") << filesEngine();
    QTest::newRow("server") << serverEngine();
}

EngineShop::EngineShop() = default;

EngineShop::~EngineShop()
{
    close();
}

namespace {
const QString kPassword = QStringLiteral("pw");

// The three thresholds a new shop starts with.
QList<ShopSetting> startingAlarms()
{
    QList<ShopSetting> out;
    // Each threshold's key fills both of the first two fields of its setting, and its value the
    // third.
    for (const auto& [key, value] : {std::pair{Settings::cardBalanceAlarmKey(), QStringLiteral("10")},
                                     std::pair{Settings::overdueDaysAlarmKey(), QStringLiteral("5")},
                                     std::pair{Settings::stockAlarmKey(), QStringLiteral("3")}})
        out.append({key, key, value});
    return out;
}
// Quotes text as an SQL string literal by doubling each single quote: O'Neil becomes 'O''Neil'.
QString sqlText(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// One transaction that takes a server shop back to a new one: no trigger of a test, no record,
// keys from 1 again, the boss and the starting thresholds.
QString emptyServerShop(const QStringList& boss)
{
    // CASCADE also drops every trigger that refuseWrites made with this function, so the tables
    // take writes again.
    QStringList sql{QStringLiteral("BEGIN"), QStringLiteral("DROP FUNCTION IF EXISTS tw_refuse() CASCADE")};
    // The third argument false makes the next key drawn 1, not 2.
    for (const TableLayout& layout : allTables()) {
        sql << QStringLiteral("DELETE FROM %1").arg(layout.alias)
            << QStringLiteral("SELECT setval(pg_get_serial_sequence('%1','k'),1,false)").arg(layout.alias);
    }
    QStringList values;
    for (const QString& v : boss)
        values << sqlText(v);
    // The boss list must hold exactly fieldCount values to match f1..fN; reset builds it that way.
    const TableLayout& system = *findTable(QStringLiteral("system"));
    QStringList fields;
    for (int i = 1; i <= system.fieldCount; ++i)
        fields << QStringLiteral("f%1").arg(i);
    sql << QStringLiteral("INSERT INTO system(%1) VALUES(%2)")
               .arg(fields.join(QLatin1Char(',')), values.join(QLatin1Char(',')))
        << QStringLiteral("DELETE FROM tarnwick_settings");
    for (const ShopSetting& setting : startingAlarms()) {
        sql << QStringLiteral("INSERT INTO tarnwick_settings(section,key,value) VALUES(%1,%2,%3)")
                   .arg(sqlText(setting.section), sqlText(setting.key), sqlText(setting.value));
    }
    sql << QStringLiteral("COMMIT");
    // runServerSql sends all statements as one string, so a failing one stops the rest, and reset
    // then rebuilds the whole schema.
    return sql.join(QStringLiteral(";\n"));
}
} // namespace

QString EngineShop::reset(bool onServer)
{
    close();
    m_onServer = onServer;
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return QStringLiteral("cannot make a temporary folder: %1").arg(m_dir->errorString());
    // Hashing the boss's password takes most of a second: it is done once for the test case, and
    // every shop after the first is made from the first one.
    if (!onServer) {
        if (!m_template) {
            m_template = std::make_unique<QTemporaryDir>();
            if (QString error = createShopData(m_template->path(), kPassword); !error.isEmpty())
                return error;
            QString error;
            if (!Settings(QDir(m_template->path()).filePath(QStringLiteral("set.ini")))
                     .writeStartingAlarms(&error))
                return error;
        }
        const QDir from(m_template->path());
        // QDir::Hidden makes files whose names begin with a dot get copied too; subfolders are not
        // copied.
        for (const QString& file : from.entryList(QDir::Files | QDir::Hidden)) {
            if (!QFile::copy(from.filePath(file), QDir(dir()).filePath(file)))
                return QStringLiteral("cannot copy %1 of the new shop").arg(file);
        }
        m_store = std::make_unique<RecordStore>(dir());
        return {};
    }
    if (!m_database)
        m_database = std::make_unique<TestDatabase>();
    // An empty connection string means no test database is available, and its error text says why.
    if (m_database->conninfo().isEmpty())
        return m_database->error();
    if (m_boss.isEmpty()) {
        // The boss as a new shop has him: every right, and a digest of the password.
        m_boss = QStringList{QStringLiteral("老板"), passwordDigest(kPassword)};
        // Fields 1 and 2 hold the name and the digest; every field from 3 on gets "1".
        for (int i = 3; i <= findTable(QStringLiteral("system"))->fieldCount; ++i)
            m_boss << QStringLiteral("1");
    }
    // The shop of the last test is emptied and given the new shop's records and settings again,
    // which costs a fraction of making its tables anew; anything more that a test changed (a
    // trigger, or a table it broke, when emptying fails) goes with the whole schema.
    if (!m_serverShopMade || !runServerSql(conninfo(), emptyServerShop(m_boss)).isEmpty()) {
        // Dropping public with CASCADE takes every table, trigger and function in it.
        const QString error = runServerSql(conninfo(), QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE; "
                                                                      "CREATE SCHEMA public"));
        if (!error.isEmpty())
            return error;
        if (QString created = createServerShop(conninfo(), m_boss, startingAlarms()); !created.isEmpty())
            return created;
        m_serverShopMade = true;
    }
    m_store = openStore();
    return {};
}

void EngineShop::close()
{
    // The store goes before its folder, so the files it opened there are closed by the time the
    // folder is removed.
    m_store.reset();
    m_dir.reset();
}

QString EngineShop::dir() const
{
    // Empty before the first reset and after close.
    return m_dir ? m_dir->path() : QString();
}

QString EngineShop::conninfo() const
{
    // Empty on the files engine, and before any database has been made.
    return m_onServer && m_database ? m_database->conninfo() : QString();
}

std::unique_ptr<RecordStore> EngineShop::openStore() const
{
    if (m_onServer)
        return std::make_unique<RecordStore>(dir(), makePgEngine(conninfo()));
    return std::make_unique<RecordStore>(dir());
}

QList<QStringList> EngineShop::stored(const QString& alias) const
{
    // A store of its own reads what is really stored, not what the test's store might still hold,
    // and is closed on return.
    const std::unique_ptr<RecordStore> fresh = openStore();
    return allRecords(*fresh, alias);
}

QString EngineShop::refuseWrites(const QString& alias)
{
    if (m_onServer) {
        // The server's own code for a full disk, so that the program sees what it would see.
        return runServerSql(
            conninfo(),
            QStringLiteral("CREATE OR REPLACE FUNCTION tw_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                           "$$BEGIN RAISE EXCEPTION 'disk full' USING ERRCODE = 'disk_full'; END$$; "
                           "CREATE TRIGGER refuse BEFORE INSERT OR UPDATE OR DELETE ON %1 "
                           "FOR EACH ROW EXECUTE FUNCTION tw_refuse()")
                .arg(alias));
    }
    sqlite3* db = nullptr;
    // The files engine keeps each table in a file named alias plus ".bbr" in the shop's folder.
    const QByteArray file = QFile::encodeName(QDir(dir()).filePath(alias + QStringLiteral(".bbr")));
    QString error;
    // sqlite3_open_v2 can hand back a connection even when it fails, so its message is read from
    // it and it is still closed below.
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        // An SQLite trigger names a single event, so three are made (refuse_INSERT, refuse_UPDATE,
        // refuse_DELETE); the loop stops at the first one that fails.
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            const QByteArray sql = QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON %2 BEGIN "
                                                  "SELECT RAISE(ABORT, 'disk full'); END;")
                                       .arg(QString::fromLatin1(event), alias)
                                       .toUtf8();
            char* message = nullptr;
            if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
                error = QString::fromUtf8(message);
                sqlite3_free(message);
                break;
            }
        }
    }
    sqlite3_close(db);
    return error;
}

// Selects, opens and rewinds the table so reading starts at its first record, and returns the same
// store so calls can be chained.
RecordStore& useTable(RecordStore& store, const QString& alias)
{
    store.selectTable(alias);
    store.openTable(alias + QStringLiteral(".bbr"));
    store.goFirst();
    return store;
}

QList<QStringList> allRecords(RecordStore& store, const QString& alias)
{
    RecordStore& s = useTable(store, alias);
    // The field count comes from the table's layout, so every record read has the same number of
    // fields.
    const int fieldCount = findTable(alias)->fieldCount;
    QList<QStringList> out;
    s.forEach([&] {
        out << readRecord(s, fieldCount);
        return true;
    });
    return out;
}

QString runServerSql(const QString& conninfo, const QString& sql)
{
    // connect_timeout=10 goes first, so a server that does not answer fails after ten seconds
    // instead of hanging the test.
    PGconn* conn = PQconnectdb(("connect_timeout=10 " + conninfo.toUtf8()).constData());
    QString error;
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        error = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QStringLiteral("out of memory");
    } else {
        // Discards notices, such as the ones a DROP ... IF EXISTS prints when there was nothing to
        // drop.
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
        PGresult* result = PQexec(conn, sql.toUtf8().constData());
        const ExecStatusType status = PQresultStatus(result);
        // Both plain commands and queries count as success; with several statements in one string,
        // only the last result is checked here, while an earlier failure stops the run and shows
        // up as an error.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQclear(result);
    }
    // PQfinish also frees a connection that failed to open.
    PQfinish(conn);
    return error;
}

} // namespace tw::test
