// The database server goes away in the middle of an action, and comes back.
//
// The test starts a PostgreSQL server of its own (scripts/pg-test-server.sh), as it must stop and
// start it. An action that has written is caught by the server's stop (a fast shutdown, which ends
// the sessions, or an immediate one, as a crash) before its commit, between its writes, or before it
// began: the store must raise "unreachable", never report success, keep nothing of the action, and
// work again once the server is back, on the same store. The top-up window shows the server's loss
// in a box and keeps what the operator typed, so that the same Enter books it once the server is
// back.
#include "config/AppContext.h"
#include "main/MainWindow.h"
#include "maintenance/core/ShopTransfer.h"
#include "members/core/MemberCards.h"
#include "platform/Window.h"
#include "platform/WindowRegistry.h"
#include "store/PgEngine.h"
#include "store/RecordStore.h"
#include "store/TableEngine.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <libpq-fe.h>
#include <optional>

using namespace tw;
using namespace tw::test;

namespace {

const QString kScript = QStringLiteral(TARNWICK_SOURCE_DIR "/scripts/pg-test-server.sh");
const QString kMember = QStringLiteral("张三");
const QString kUnreachable = QStringLiteral("无法连接数据库服务器");

struct ScriptRun
{
    int code = -1;
    QString out;
    QString err;
};

ScriptRun script(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("bash"), QStringList{kScript} + args);
    ScriptRun run;
    if (!p.waitForStarted(10000)) {
        run.err = p.errorString();
        return run;
    }
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        run.err = QStringLiteral("the script did not end within two minutes");
        return run;
    }
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    run.err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return run;
}

RecordStore& use(RecordStore& store, const QString& alias)
{
    store.selectTable(alias);
    store.openTable(alias + QStringLiteral(".bbr"));
    store.goFirst();
    return store;
}

QStringList memberRecord(const QString& balance)
{
    return {QStringLiteral("未借书"),
            kMember,
            QStringLiteral("男"),
            QStringLiteral("110"),
            QStringLiteral("13900000000"),
            QStringLiteral("金卡"),
            balance,
            QStringLiteral("50"),
            QStringLiteral("365"),
            QStringLiteral("5"),
            QStringLiteral("300"),
            QStringLiteral("2014年10月1日"),
            QStringLiteral("0"),
            QStringLiteral("1"),
            QStringLiteral("0.8"),
            QStringLiteral("0")};
}

// What the server holds, read through a store of its own: the member's balance and the journal.
struct Held
{
    QString balance;
    QList<QStringList> journal;
};

Held held(const QString& conninfo, const QString& dir)
{
    Held h;
    RecordStore store(dir, makePgEngine(conninfo));
    if (positionOnMember(store, kMember))
        h.balance = store.readField(7);
    RecordStore& j = use(store, QStringLiteral("kalirun"));
    for (int i = 0, n = j.recordCount(); i < n; ++i) {
        h.journal << readRecord(j, 6);
        j.skip();
    }
    return h;
}

// The kind and text of the store error a piece of work raised; nullopt when it raised none.
struct Raised
{
    StoreError::Kind kind;
    QString message;
};
template <typename Work> std::optional<Raised> storeErrorOf(Work work)
{
    try {
        work();
    } catch (const StoreError& e) {
        return Raised{e.kind(), e.userMessage()};
    }
    return std::nullopt;
}

} // namespace

class ServerLossTest : public QObject
{
    Q_OBJECT

private:
    QString m_serverDir;
    QString m_admin; // conninfo of the server's "postgres" database
    QTemporaryDir m_dir;
    QString m_conninfo; // the shop's database

    bool halt(const QString& mode)
    {
        const ScriptRun r = script({QStringLiteral("halt"), m_serverDir, mode});
        if (r.code != 0)
            qWarning().noquote() << "halt:" << r.err;
        return r.code == 0;
    }
    bool resume()
    {
        const ScriptRun r = script({QStringLiteral("resume"), m_serverDir});
        if (r.code != 0)
            qWarning().noquote() << "resume:" << r.err;
        return r.code == 0;
    }

    // A database on the private server holding a shop with one member; its conninfo, or empty with
    // the reason in *error.
    QString newShop(QString* error)
    {
        PGconn* conn = PQconnectdb(m_admin.toUtf8().constData());
        PGresult* r = PQexec(conn, "CREATE DATABASE loss");
        const bool created = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!created)
            *error = QString::fromUtf8(PQerrorMessage(conn));
        PQclear(r);
        PQfinish(conn);
        if (!created)
            return {};
        // libpq keeps the last value of a keyword: the database named last is the one reached.
        const QString conninfo = m_admin + QStringLiteral(" dbname=loss");
        *error = createShopOnServer(conninfo, QStringLiteral("boss"));
        if (!error->isEmpty())
            return {};
        if (const auto raised = storeErrorOf([&] {
                RecordStore store(m_dir.path(), makePgEngine(conninfo));
                use(store, QStringLiteral("people")).appendRecord(memberRecord(QStringLiteral("50")));
            })) {
            *error = raised->message;
            return {};
        }
        return conninfo;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TW_REQUIRE_TEST_SERVER();
        QVERIFY(m_dir.isValid());
        // The server's folder must be reachable by the user the script runs the server as, and
        // short enough for its socket: a new folder right under the temporary folder.
        m_serverDir = QDir::tempPath() + QStringLiteral("/tw-loss-%1-%2")
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(QRandomGenerator::global()->generate(), 0, 16);
        const ScriptRun r = script({QStringLiteral("start"), m_serverDir});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        m_admin = r.out.section(QLatin1Char('\n'), -1);
        QVERIFY2(m_admin.contains(QStringLiteral("port=")), qPrintable(r.out));
        QString error;
        m_conninfo = newShop(&error);
        QVERIFY2(!m_conninfo.isEmpty(), qPrintable(error));
    }

    // An action that has written both its records when the server goes: where the server stops
    // (before the commit, between the writes, before the action began) and how (fast: the server
    // ends the sessions and says so; immediate: they are gone, as in a crash).
    void actionCaughtByTheServerStopKeepsNothing_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("mode");
        QTest::newRow("fast stop before the commit") << "commit"
                                                     << "fast";
        QTest::newRow("crash before the commit") << "commit"
                                                 << "immediate";
        QTest::newRow("fast stop between the writes") << "writes"
                                                      << "fast";
        QTest::newRow("crash between the writes") << "writes"
                                                  << "immediate";
        QTest::newRow("fast stop before the action") << "begin"
                                                     << "fast";
        QTest::newRow("crash before the action") << "begin"
                                                 << "immediate";
    }
    void actionCaughtByTheServerStopKeepsNothing()
    {
        QFETCH(QString, when);
        QFETCH(QString, mode);
        const QString conninfo = m_conninfo;
        const QDate today(2014, 10, 9);

        RecordStore store(m_dir.filePath(QStringLiteral("counter")), makePgEngine(conninfo));
        // The counter has worked with the server before: its connection is open when the server goes.
        QVERIFY(positionOnMember(store, kMember));
        QCOMPARE(store.readField(7), QStringLiteral("50"));

        bool halted = false;
        const auto raised = storeErrorOf([&] {
            if (when == QStringLiteral("begin"))
                halted = halt(mode);
            StoreAction action(store);
            use(store, QStringLiteral("kalirun"))
                .appendRecord(journalRecord(topUpKind(), kMember, QStringLiteral("男"), QStringLiteral("100"),
                                            QStringLiteral("13900000000"), today));
            if (when == QStringLiteral("writes"))
                halted = halt(mode);
            QVERIFY(positionOnMember(store, kMember));
            store.modifyRecord({{7, QStringLiteral("150")}});
            if (when == QStringLiteral("commit"))
                halted = halt(mode);
            action.commit();
        });
        QVERIFY(halted);
        QVERIFY2(raised, "the action was reported done while the server was down");
        QCOMPARE(raised->kind, StoreError::Kind::Unreachable);
        QVERIFY2(raised->message.startsWith(kUnreachable), qPrintable(raised->message));
        QVERIFY(!store.inAction());

        // While the server is still down, the next action fails the same way.
        const auto again = storeErrorOf([&] {
            if (positionOnMember(store, kMember))
                topUpCard(store, kMember, QStringLiteral("男"), QStringLiteral("13900000000"),
                          QStringLiteral("5"), today);
        });
        QVERIFY2(again, "a top-up was reported done while the server was down");
        QCOMPARE(again->kind, StoreError::Kind::Unreachable);

        QVERIFY(resume());
        const Held after = held(conninfo, m_dir.filePath(QStringLiteral("check")));
        QCOMPARE(after.balance, QStringLiteral("50"));
        QCOMPARE(after.journal, QList<QStringList>());

        // The same store works again: the top-up goes through, once.
        QVERIFY(positionOnMember(store, kMember));
        QCOMPARE(store.readField(7), QStringLiteral("50"));
        QCOMPARE(topUpCard(store, kMember, QStringLiteral("男"), QStringLiteral("13900000000"),
                           QStringLiteral("25"), today),
                 QStringLiteral("75"));
        const Held done = held(conninfo, m_dir.filePath(QStringLiteral("check")));
        QCOMPARE(done.balance, QStringLiteral("75"));
        QCOMPARE(done.journal, QList<QStringList>{journalRecord(topUpKind(), kMember, QStringLiteral("男"),
                                                                QStringLiteral("25"),
                                                                QStringLiteral("13900000000"), today)});
    }

    // The server restarts while the counter is idle: the counter's next action either goes through
    // or says the server cannot be reached and keeps nothing; the one after goes through.
    void serverRestartedWhileTheCounterIdles()
    {
        const QString conninfo = m_conninfo;
        const QDate today(2014, 10, 9);
        RecordStore store(m_dir.filePath(QStringLiteral("counter")), makePgEngine(conninfo));
        QVERIFY(positionOnMember(store, kMember));
        QVERIFY(halt(QStringLiteral("fast")));
        QVERIFY(resume());

        auto topUp = [&](const QString& amount) {
            return storeErrorOf([&] {
                QVERIFY(positionOnMember(store, kMember));
                topUpCard(store, kMember, QStringLiteral("男"), QStringLiteral("13900000000"), amount, today);
            });
        };
        const auto first = topUp(QStringLiteral("10"));
        if (first) {
            QCOMPARE(first->kind, StoreError::Kind::Unreachable);
            qInfo("the first action after the restart was refused as unreachable; the next went through");
        }
        QVERIFY(!topUp(QStringLiteral("20")));
        const Held h = held(conninfo, m_dir.filePath(QStringLiteral("check")));
        QCOMPARE(h.balance, first ? QStringLiteral("70") : QStringLiteral("80"));
        QCOMPARE(h.journal.size(), first ? 1 : 2);
    }

    // The top-up window with the server down: a box that says so, the window open with its text,
    // and the same Enter books the top-up once the server is back.
    void topUpWindowKeepsItsTextWhileTheServerIsDown()
    {
        const QString conninfo = m_conninfo;
        AppContext ctx(m_dir.filePath(QStringLiteral("window")),
                       std::make_shared<FixedClock>(QDateTime(QDate(2014, 10, 9), QTime(10, 0))), conninfo);
        auto registry = std::make_unique<WindowRegistry>(ctx);
        registerMemberWindows(*registry);
        // The windows go before the context they use, however the test ends.
        const auto closeWindows = qScopeGuard([] { closeAllWindows(); });
        ctx.currentOperator = operatorPrefix() + QStringLiteral("老板");

        QWidget* w = openWindow(ctx, QStringLiteral("TopUpWindow"), false);
        QVERIFY(w);
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("110"), true);
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("姓名"))->text(), kMember);

        QVERIFY(halt(QStringLiteral("fast")));
        BoxWatcher boxes;
        auto* amount = child<QLineEdit>(w, QStringLiteral("充值金额"));
        typeText(amount, QStringLiteral("100"), true);
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes[0].text.startsWith(kUnreachable), qPrintable(boxes.boxes[0].text));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY(w->isVisible());
        QCOMPARE(child<QLineEdit>(w, QStringLiteral("姓名"))->text(), kMember);
        QCOMPARE(amount->text(), QStringLiteral("100"));

        QVERIFY(resume());
        pressEnter(amount);
        QTRY_COMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes[1].text, QStringLiteral("张三充值了￥100，卡内余额￥150"));
        const Held h = held(conninfo, m_dir.filePath(QStringLiteral("check")));
        QCOMPARE(h.balance, QStringLiteral("150"));
        QCOMPARE(h.journal.size(), 1);
    }

    // A counter standing idle on its main window when the server stops: one box says so, a red line
    // stays in the main window, an action tried meanwhile opens no second box, and the line goes
    // once the server is back.
    void serverLossIsToldOnce()
    {
        const QString conninfo = m_conninfo;
        AppContext ctx(m_dir.filePath(QStringLiteral("main")),
                       std::make_shared<FixedClock>(QDateTime(QDate(2014, 10, 9), QTime(10, 0))), conninfo);
        auto registry = std::make_unique<WindowRegistry>(ctx);
        registerMainWindows(*registry);
        registerMemberWindows(*registry);
        const auto closeWindows = qScopeGuard([] { closeAllWindows(); });
        ctx.currentOperator = operatorPrefix() + QStringLiteral("老板");
        MainWindow main(ctx);
        main.show();
        auto* line = child<QLabel>(&main, QStringLiteral("服务器状态"));
        QVERIFY(line);
        BoxWatcher boxes;
        main.findChild<QTimer*>(QStringLiteral("时钟1"))->start(0);
        QTRY_VERIFY(main.findChild<QTimer*>(QStringLiteral("时钟2"))->isActive());
        QVERIFY(line->isHidden());

        QVERIFY(halt(QStringLiteral("fast")));
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.isEmpty(), 5000);
        QTest::qWait(2000);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes[0].text.startsWith(kUnreachable), qPrintable(boxes.boxes[0].text));
        QVERIFY(line->isVisible());
        QVERIFY2(line->text().startsWith(kUnreachable), qPrintable(line->text()));

        // An action meanwhile fails without a second box; the window keeps what was typed.
        QWidget* w = openWindow(ctx, QStringLiteral("TopUpWindow"), false);
        QVERIFY(w);
        typeText(child<QLineEdit>(w, QStringLiteral("会员查找")), QStringLiteral("110"), true);
        QTest::qWait(1500);
        QCOMPARE(boxes.boxes.size(), 1);
        w->close();

        QVERIFY(resume());
        QTRY_VERIFY_WITH_TIMEOUT(line->isHidden(), 20000);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(!ServerLoss::isLost());
    }

    // Every test starts with the server up (a test that failed while it was down leaves it down),
    // the member's balance at 50 and an empty journal.
    void init()
    {
        ServerLoss::back();
        QVERIFY(resume());
        const auto raised = storeErrorOf([&] {
            RecordStore store(m_dir.filePath(QStringLiteral("reset")), makePgEngine(m_conninfo));
            QVERIFY(positionOnMember(store, kMember));
            store.modifyRecord({{7, QStringLiteral("50")}});
            use(store, QStringLiteral("kalirun")).deleteWhere([] { return true; });
        });
        QVERIFY2(!raised, qPrintable(raised ? raised->message : QString()));
    }

    void cleanupTestCase()
    {
        if (m_serverDir.isEmpty())
            return;
        const ScriptRun r = script({QStringLiteral("stop"), m_serverDir});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }
};

QTEST_MAIN(ServerLossTest)
#include "test_server_loss.moc"
