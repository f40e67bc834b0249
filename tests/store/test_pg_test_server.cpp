// The throwaway PostgreSQL server of a test run and the test databases made on it.
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <libpq-fe.h>
#include <optional>

using namespace tw::test;

namespace {

// Sets an environment variable (or removes it, for nullopt) for one scope.
class EnvGuard
{
public:
    // Records whether the variable was set, apart from its value, since qgetenv gives an empty
    // array for unset and empty alike.
    EnvGuard(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // Restores the old value, or removes the variable if it was not set before.
    ~EnvGuard()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    Q_DISABLE_COPY_MOVE(EnvGuard)

private:
    // Only the pointer is kept, so the name must outlive the guard; every caller passes a string
    // literal.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

struct Connection
{
    // The conninfo is used as UTF-8; the temporary lives until PQconnectdb returns.
    explicit Connection(const QString& conninfo) : conn(PQconnectdb(conninfo.toUtf8().constData())) {}
    ~Connection() { PQfinish(conn); }
    Q_DISABLE_COPY_MOVE(Connection)
    bool ok() const { return PQstatus(conn) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(conn)); }
    // The first field of the first row, or a null string when the statement fails.
    QString value(const char* sql, const QString& param = QString())
    {
        // p must live through PQexecParams, because values points into it.
        const QByteArray p = param.toUtf8();
        const char* values[] = {p.constData()};
        // A null param sends no parameters; an empty but non-null one sends a single empty text.
        // All parameters are sent as text.
        PGresult* r = PQexecParams(conn, sql, param.isNull() ? 0 : 1, nullptr, values, nullptr, nullptr, 0);
        QString out;
        // Rows give the first field; a command without rows, such as CREATE or INSERT, gives an
        // empty non-null string. A failure, or a SELECT without rows, stays null.
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
            out = QString::fromUtf8(PQgetvalue(r, 0, 0));
        else if (PQresultStatus(r) == PGRES_COMMAND_OK)
            out = QStringLiteral("");
        PQclear(r);
        return out;
    }
    PGconn* conn;
};

// How many databases on the test server carry the name.
QString databasesNamed(const QString& name)
{
    // A new connection to the server's own conninfo; the count comes back as text, e.g. "0" or
    // "1", or null when the query fails.
    Connection c(testServer());
    return c.value("SELECT count(*) FROM pg_database WHERE datname = $1", name);
}

// The test server's conninfo written as a URI.
QString serverAsUri()
{
    // Parsing gives null for a malformed conninfo; the loop's null check then skips it.
    PQconninfoOption* options = PQconninfoParse(testServer().toUtf8().constData(), nullptr);
    QString host, port, user;
    // The option array ends at the entry whose keyword is null.
    for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
        const QString value = o->val ? QString::fromUtf8(o->val) : QString();
        if (qstrcmp(o->keyword, "host") == 0)
            host = value;
        else if (qstrcmp(o->keyword, "port") == 0)
            port = value;
        else if (qstrcmp(o->keyword, "user") == 0)
            user = value;
    }
    PQconninfoFree(options);
    return QStringLiteral("postgresql://%1@%2:%3/postgres").arg(user, host, port);
}

} // namespace

class TestPgTestServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverAnswersPsql()
    {
        TW_REQUIRE_TEST_SERVER();
        QProcess psql;
        // -X skips the startup file and -A -t leave only the bare value. ON_ERROR_STOP=1 makes a
        // failed statement end psql with a non-zero exit code.
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-v"),
                    QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), testServer(),
                    QStringLiteral("-c"), QStringLiteral("SELECT 1")});
        QVERIFY2(psql.waitForFinished(30000), qPrintable(psql.errorString()));
        QCOMPARE(psql.exitStatus(), QProcess::NormalExit);
        QVERIFY2(psql.exitCode() == 0, psql.readAllStandardError().constData());
        QCOMPARE(psql.readAllStandardOutput().trimmed(), QByteArray("1"));
    }

    // The database holds what is written to it, Chinese text included, apart from every other test
    // database, and is gone after the drop even while a connection to it is still open.
    void databaseOfItsOwn_data()
    {
        QTest::addColumn<bool>("uri");
        QTest::newRow("keyword/value server") << false;
        // createTestDatabase must take the server in its URI form as well.
        QTest::newRow("URI server") << true;
    }
    void databaseOfItsOwn()
    {
        TW_REQUIRE_TEST_SERVER();
        QFETCH(bool, uri);
        // This row's server form is in effect until the test slot returns.
        const EnvGuard server("TARNWICK_TEST_SERVER", (uri ? serverAsUri() : testServer()).toUtf8());

        // Filled with a value first, so that an empty error afterwards shows the successful call
        // cleared it.
        QString error = QStringLiteral("stale");
        const QString first = createTestDatabase(&error);
        QVERIFY2(!first.isEmpty(), qPrintable(error));
        QVERIFY(error.isEmpty());
        const QString second = createTestDatabase();
        QVERIFY(!second.isEmpty());

        Connection a(first);
        QVERIFY2(a.ok(), qPrintable(a.error()));
        const QString name = a.value("SELECT current_database()");
        QVERIFY2(name.startsWith(QStringLiteral("tw_")), qPrintable(name));
        QVERIFY(first.contains(name));
        // CREATE and INSERT give the empty, non-null string of a command without rows.
        QCOMPARE(a.value("CREATE TABLE t (name text)"), QString(""));
        QCOMPARE(a.value("INSERT INTO t VALUES ($1)", QStringLiteral("会员一")), QString(""));
        QCOMPARE(a.value("SELECT name FROM t"), QStringLiteral("会员一"));

        Connection b(second);
        QVERIFY2(b.ok(), qPrintable(b.error()));
        const QString secondName = b.value("SELECT current_database()");
        QVERIFY(secondName.startsWith(QStringLiteral("tw_")));
        QVERIFY(secondName != name);
        // The table t made in the first database is not seen from the second.
        QCOMPARE(b.value("SELECT count(*) FROM pg_tables WHERE tablename = 't'"), QStringLiteral("0"));

        // a is still connected, so the drop must end that connection.
        dropTestDatabase(first);
        dropTestDatabase(second);
        QCOMPARE(databasesNamed(name), QStringLiteral("0"));
        QCOMPARE(databasesNamed(secondName), QStringLiteral("0"));
        // The closed connection makes the statement fail, which gives a null string.
        QCOMPARE(a.value("SELECT 1"), QString());
    }

    void scopedDatabaseIsDropped()
    {
        TW_REQUIRE_TEST_SERVER();
        QString name;
        {
            // The database is dropped when db goes out of scope.
            TestDatabase db;
            QVERIFY2(!db.conninfo().isEmpty(), qPrintable(db.error()));
            Connection c(db.conninfo());
            // The name is kept outside the block, so the drop can be checked afterwards. c is
            // destroyed before db, so the connection closes first.
            name = c.value("SELECT current_database()");
            QCOMPARE(databasesNamed(name), QStringLiteral("1"));
        }
        QCOMPARE(databasesNamed(name), QStringLiteral("0"));
    }

    // A conninfo that names any database but a test database's is never dropped.
    void dropLeavesOtherDatabasesAlone()
    {
        TW_REQUIRE_TEST_SERVER();
        Connection admin(testServer());
        QVERIFY2(admin.ok(), qPrintable(admin.error()));
        // Has the same tw_ prefix as a test database; the process id keeps runs at the same time
        // apart.
        const QString keepName = QStringLiteral("tw_keep_%1").arg(QCoreApplication::applicationPid());
        QCOMPARE(admin.value(qPrintable(QStringLiteral("CREATE DATABASE ") + keepName)), QString(""));
        const QString keep = testServer() + QStringLiteral(" dbname=") + keepName;
        for (const QString& conninfo : {testServer(), keep}) {
            // A refused drop warns; QTest fails the slot if either expected warning does not come.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("names no test database")));
            dropTestDatabase(conninfo);
        }
        // Counted before the clean-up drop, so the database is removed even when a comparison
        // below fails.
        const QString kept = databasesNamed(keepName);
        const QString postgres = databasesNamed(QStringLiteral("postgres"));
        admin.value(qPrintable(QStringLiteral("DROP DATABASE ") + keepName));
        QCOMPARE(kept, QStringLiteral("1"));
        QCOMPARE(postgres, QStringLiteral("1"));
    }

    void createFailsWithReason_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("server");
        QTest::addColumn<QString>("reason");
        // A nullopt row removes the variable for the call.
        QTest::newRow("not set") << std::optional<QByteArray>() << QStringLiteral("TARNWICK_TEST_SERVER");
        QTest::newRow("nothing listening")
            << std::optional<QByteArray>("host=127.0.0.1 port=1 user=tarnwick dbname=postgres")
            << QStringLiteral("port 1");
        QTest::newRow("malformed") << std::optional<QByteArray>("host=127.0.0.1 port")
                                   << QStringLiteral("cannot read the conninfo");
    }
    void createFailsWithReason()
    {
        QFETCH(std::optional<QByteArray>, server);
        QFETCH(QString, reason);
        const EnvGuard guard("TARNWICK_TEST_SERVER", server);
        QString error;
        // A failure gives an empty conninfo and puts the reason in error.
        QCOMPARE(createTestDatabase(&error), QString());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    // Without a server a test that needs one fails, saying how to get one.
    void missingServer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Runs the child without a server, whatever this process has.
        env.remove(QStringLiteral("TARNWICK_TEST_SERVER"));
        QProcess self;
        self.setProcessEnvironment(env);
        self.setProcessChannelMode(QProcess::MergedChannels);
        // Naming the slot runs only needsServer in the child.
        self.start(QCoreApplication::applicationFilePath(), {QStringLiteral("needsServer")});
        QVERIFY2(self.waitForFinished(60000), qPrintable(self.errorString()));
        const QString output = QString::fromUtf8(self.readAll());
        QCOMPARE(self.exitStatus(), QProcess::NormalExit);
        QVERIFY2(self.exitCode() != 0, qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("FAIL!")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("scripts/test.sh")), qPrintable(output));
        // A missing server must count as a failure; a skip would let a run without a server pass.
        QVERIFY2(!output.contains(QStringLiteral("SKIP")), qPrintable(output));
    }

    // Run by missingServer in a child process without a server.
    void needsServer()
    {
        // Without the variable, this line fails the test with the hint to scripts/test.sh that
        // missingServer looks for.
        TW_REQUIRE_TEST_SERVER();
        QVERIFY(!testServer().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPgTestServer)
#include "test_pg_test_server.moc"
