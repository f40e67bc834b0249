#pragma once

#include "support/TestSupport.h"

#include "store/RecordStore.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tw::test {

// The two homes of a shop's tables: table files in a data folder, and a database on a PostgreSQL
// server. Tests of the store and of the rules that write through it run each row on both: the test
// case's initTestCase_data() calls addEngineRows(), and init() opens a fresh shop on the row's
// engine with TW_OPEN_ENGINE_SHOP.
inline QString filesEngine()
{
    return QStringLiteral("files");
}
inline QString serverEngine()
{
    return QStringLiteral("server");
}
// The global column "engine" with the rows "files" and "server".
void addEngineRows();

// A fresh shop for every test, on either engine: the shop's tables, the boss "老板" with the
// password "pw", and the starting alarm thresholds, as the program makes a new shop. On the
// server, one test database serves the whole test case and its shop is taken back to a new one
// for each test, so that nothing an earlier test left (records, keys, refusing triggers, settings)
// reaches the next; the database is dropped with the fixture.
class EngineShop
{
public:
    EngineShop();
    ~EngineShop();
    Q_DISABLE_COPY_MOVE(EngineShop)

    // Replaces the shop by a new one on the given engine; an error text, empty on success.
    QString reset(bool onServer);
    // Closes the store and removes the shop (for cleanup()).
    void close();

    bool onServer() const { return m_onServer; }
    // The data folder; on the server, the counter's own folder (it holds no tables).
    QString dir() const;
    // The server shop's connection string; empty for files.
    QString conninfo() const;
    RecordStore& store() { return *m_store; }
    // Another store on the same shop: a second counter, or the program started afresh.
    std::unique_ptr<RecordStore> openStore() const;
    // Every record of the table, as a store of its own reads it: what is stored, not what this
    // store holds in memory.
    QList<QStringList> stored(const QString& alias) const;

    // From now on every write to the table fails, as on a full disk: a trigger refuses each
    // insert, change and removal. An error text, empty on success.
    QString refuseWrites(const QString& alias);

private:
    bool m_onServer = false;
    std::unique_ptr<TestDatabase> m_database;  // made at the first server row, kept for the test case
    std::unique_ptr<QTemporaryDir> m_template; // the first shop in files, copied for the others
    QStringList m_boss;                        // the boss's record, for every shop on the server
    bool m_serverShopMade = false;             // the test database holds a shop
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordStore> m_store;
};

// Selects and opens the table and goes to its first record.
RecordStore& useTable(RecordStore& store, const QString& alias);
// Every record of the table in record order, each as its field texts. Moves the table's cursor.
QList<QStringList> allRecords(RecordStore& store, const QString& alias);

// Runs SQL (one or more statements) on a server database; an error text, empty on success.
QString runServerSql(const QString& conninfo, const QString& sql);

} // namespace tw::test

// Opens a fresh shop on the engine of the running row into the EngineShop `shop` (from init()).
// The server row needs the test server: skipped without one, failed when it is required.
#define TW_OPEN_ENGINE_SHOP(shop)                                                                            \
    do {                                                                                                     \
        QFETCH_GLOBAL(QString, engine);                                                                      \
        const bool twOnServer = engine == tw::test::serverEngine();                                          \
        if (twOnServer)                                                                                      \
            TW_REQUIRE_TEST_SERVER();                                                                        \
        const QString twError = (shop).reset(twOnServer);                                                    \
        QVERIFY2(twError.isEmpty(), qPrintable(twError));                                                    \
    } while (false)
