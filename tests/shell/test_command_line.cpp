// The command line of the program, run as a shop's staff or a scheduled job runs it, and the
// lock that keeps one program per data folder.
#include "../maintenance/ReadOnlyFolder.h"
#include "config/Settings.h"
#include "main/core/CommandLine.h"
#include "store/DataFolderLock.h"
#include "store/RecordStore.h"
#include "store/TableCheck.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace tw;

namespace {

using Run = tw::test::ProgramRun;

Run runProgram(const QStringList& args, const QByteArray& input = {})
{
    return tw::test::runProgram(QStringLiteral(TARNWICK_BINARY), args, input);
}

// Rewrites the computer named in a lock file, as if another computer had written it.
bool moveLockToHost(const QString& path, const QString& host)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    if (lines.size() < 3)
        return false;
    lines[2] = host.toUtf8();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(lines.join('\n')) > 0;
}

int modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Starts the program with a display of its own and waits until its standard error holds `text`
// (said before the box that shows it), then ends it. Returns its standard error.
QString startUntilSaid(const QStringList& args, const QString& text)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TARNWICK_BINARY), args);
    if (!p.waitForStarted(10000))
        return {};
    QByteArray err;
    QElapsedTimer waited;
    waited.start();
    while (!QString::fromLocal8Bit(err).contains(text) && waited.elapsed() < 20000 &&
           p.state() == QProcess::Running) {
        p.waitForReadyRead(200);
        err += p.readAllStandardError();
    }
    p.kill();
    p.waitForFinished(10000);
    err += p.readAllStandardError();
    return QString::fromLocal8Bit(err);
}

// The folder's files (hidden ones too) with their bytes and times.
QMap<QString, QString> folderState(const QString& dir)
{
    QMap<QString, QString> out;
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(info.filePath());
        const QByteArray bytes = info.isFile() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        out.insert(info.fileName(), QString::fromLatin1(bytes.toHex()) + QLatin1Char(' ') +
                                        QString::number(info.lastModified().toMSecsSinceEpoch()) +
                                        QLatin1Char(' ') + QString::number(info.permissions()));
    }
    return out;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("dataDir");
        QTest::addColumn<QString>("error");
        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList{} << int(A::Run) << "" << "";
        QTest::newRow("data") << QStringList{"--data", "/x/店"} << int(A::Run) << "/x/店" << "";
        QTest::newRow("data=") << QStringList{"--data=/x"} << int(A::Run) << "/x" << "";
        QTest::newRow("init") << QStringList{"--init", "--data", "/x"} << int(A::Init) << "/x" << "";
        QTest::newRow("generate") << QStringList{"--generate", "demo"} << int(A::Generate) << "" << "";
        QTest::newRow("help wins") << QStringList{"--init", "-h"} << int(A::Help) << "" << "";
        QTest::newRow("version") << QStringList{"--version"} << int(A::Version) << "" << "";
        QTest::newRow("unknown") << QStringList{"--dat", "/x"} << int(A::Error) << "" << "未知的选项：--dat";
        // The timed session is tarnwick-bench's alone: the shipped program does not know it.
        QTest::newRow("no benchmark session") << QStringList{"--bench-session", "/x.json"} << int(A::Error) << ""
                                              << "未知的选项：--bench-session";
        QTest::newRow("stray word") << QStringList{"/x"} << int(A::Error) << "" << "多余的参数：/x";
        QTest::newRow("data without folder") << QStringList{"--data"} << int(A::Error) << "" << "选项 --data 缺少取值";
        QTest::newRow("empty data") << QStringList{"--data="} << int(A::Error) << "" << "选项 --data 缺少取值";
        QTest::newRow("init and generate") << QStringList{"--init", "--generate", "demo"} << int(A::Error) << ""
                                           << "--init 和 --generate 不能同时使用";
        QTest::newRow("server") << QStringList{"--server", "host=h dbname=店"} << int(A::Run) << "" << "";
        QTest::newRow("init on a server") << QStringList{"--init", "--server=dbname=x"} << int(A::Init) << "" << "";
        QTest::newRow("import") << QStringList{"--import", "/x", "--server", "dbname=x"} << int(A::Import) << "" << "";
        QTest::newRow("export") << QStringList{"--export=/x", "--server", "dbname=x"} << int(A::Export) << "" << "";
        QTest::newRow("server without value") << QStringList{"--server"} << int(A::Error) << "" << "选项 --server 缺少取值";
        QTest::newRow("import and export")
            << QStringList{"--import", "/x", "--export", "/y"} << int(A::Error) << ""
            << "--import、--export、--init 和 --generate 只能用其中一个";
        QTest::newRow("import and init") << QStringList{"--import", "/x", "--init"} << int(A::Error) << ""
                                         << "--import、--export、--init 和 --generate 只能用其中一个";
        QTest::newRow("generate on a server")
            << QStringList{"--generate", "demo", "--server", "dbname=x"} << int(A::Error) << ""
            << "--generate 只能在数据文件夹中生成，之后可用 --import 复制到数据库服务器";
        QTest::newRow("stock-take of the whole shop")
            << QStringList{"--stocktake", "/s.txt", "--apply", "--all"} << int(A::StockTake) << "" << "";
        QTest::newRow("all without apply") << QStringList{"--stocktake", "/s.txt", "--all"} << int(A::Error) << ""
                                           << "--all 只能与 --stocktake 和 --apply 一起使用";
    }
    void parsing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(QString, dataDir);
        QFETCH(QString, error);
        const CommandLine cl = parseCommandLine(args);
        QCOMPARE(int(cl.action), action);
        QCOMPARE(cl.error, error);
        if (cl.action != CommandLine::Action::Error)
            QCOMPARE(cl.dataDir, dataDir);
    }

    // The real program: what it prints and how it ends, without ever opening a window.
    void theProgram_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stdoutHas");
        QTest::addColumn<QString>("stderrHas");
        QTest::newRow("help lists every option")
            << QStringList{"--help"} << 0 << "--generate 规模" << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "tarnwick 4." << "";
        QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << "" << "未知的选项：--verbose";
        QTest::newRow("unknown shows usage") << QStringList{"--verbose"} << 2 << "" << "用法：tarnwick";
        QTest::newRow("stray argument") << QStringList{"demo"} << 2 << "" << "多余的参数：demo";
        QTest::newRow("bad shop size") << QStringList{"--generate", "lots"} << 2 << "" << "--generate 的取值应为";
        QTest::newRow("import needs a server") << QStringList{"--import", "/nowhere"} << 2 << ""
                                               << "--import 和 --export 需要 --server 连接串";
    }
    void theProgram()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, stdoutHas);
        QFETCH(QString, stderrHas);
        QTemporaryDir dir;
        // Nothing may start on the default folder: every run names a folder of its own.
        const Run run = runProgram(args + QStringList{"--data", dir.filePath("shop")});
        QCOMPARE(run.code, code);
        QVERIFY2(run.out.contains(stdoutHas), qPrintable(run.out));
        QVERIFY2(run.err.contains(stderrHas), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(dir.filePath("shop")));
        if (args.first() == QLatin1String("--help")) {
            for (const char* option : {"--data", "--init", "--generate", "--server", "--import", "--export", "--help",
                                       "--version"})
                QVERIFY2(run.out.contains(QLatin1String(option)), option);
        }
    }

    void initRefusesAShop()
    {
        QTemporaryDir dir;
        QCOMPARE(runProgram({"--init", "--data", dir.path()}, "pw\n").code, 0);
        // The new shop has the alarm thresholds its alarm window starts from.
        QCOMPARE(Settings(dir.filePath("set.ini")).stockAlarmText(), QStringLiteral("3"));
        QCOMPARE(Settings(dir.filePath("set.ini")).overdueDaysAlarmText(), QStringLiteral("5"));
        QCOMPARE(Settings(dir.filePath("set.ini")).cardBalanceAlarmText(), QStringLiteral("10"));
        const QByteArray before = [&] {
            QFile f(dir.filePath("system.bbr"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const Run again = runProgram({"--init", "--data", dir.path()}, "other\n");
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("中已有 system.bbr，没有做任何改动。")), qPrintable(again.err));
        QFile f(dir.filePath("system.bbr"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Every file a new shop gets is its user's alone, and so is its folder, whatever the umask.
    void newShopsArePrivate_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("init") << QStringList{"--init"};
        QTest::newRow("generate") << QStringList{"--generate", "demo"};
    }
    void newShopsArePrivate()
    {
        QFETCH(QStringList, command);
        QTemporaryDir dir;
        const QString shop = dir.filePath("shop");
        QVERIFY(QDir().mkdir(shop));
        QVERIFY(QFile::setPermissions(shop, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther));
        const Run run = runProgram(command + QStringList{"--data", shop}, "pw\n");
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(modeOf(shop), 0700);
        const QStringList files = QDir(shop).entryList(QDir::Files | QDir::Hidden);
        QVERIFY(files.contains("set.ini"));
        for (const QString& name : files)
            QVERIFY2(modeOf(QDir(shop).filePath(name)) == 0600, qPrintable(name));
    }

    // A password in the connection string is seen by every user of the computer: the program says
    // so once, for the keyword form, the URI and TARNWICK_SERVER alike.
    void passwordInTheConnectionStringWarns_data()
    {
        QTest::addColumn<QString>("conninfo");
        QTest::addColumn<bool>("fromEnvironment");
        QTest::addColumn<bool>("warns");
        QTest::newRow("keywords") << "host=127.0.0.1 port=1 dbname=x password=secret" << false << true;
        QTest::newRow("URI") << "postgresql://counter:secret@127.0.0.1:1/x" << false << true;
        QTest::newRow("TARNWICK_SERVER") << "host=127.0.0.1 port=1 password=secret" << true << true;
        QTest::newRow("no password") << "host=127.0.0.1 port=1 dbname=x" << false << false;
    }
    void passwordInTheConnectionStringWarns()
    {
        QFETCH(QString, conninfo);
        QFETCH(bool, fromEnvironment);
        QFETCH(bool, warns);
        QTemporaryDir dir;
        QStringList args{"--export", dir.filePath("out")};
        if (fromEnvironment)
            qputenv("TARNWICK_SERVER", conninfo.toUtf8());
        else
            args << "--server" << conninfo;
        const Run run = runProgram(args);
        qunsetenv("TARNWICK_SERVER");
        QCOMPARE(run.code, 1); // nothing listens on port 1
        QVERIFY2(run.err.contains(QStringLiteral("无法连接数据库服务器")), qPrintable(run.err));
        const QString warning = QStringLiteral("警告：数据库连接串中写有密码");
        QCOMPARE(run.err.count(warning), warns ? 1 : 0);
        if (warns)
            QVERIFY(run.err.contains(QStringLiteral("~/.pgpass")));
        QVERIFY(!run.err.contains(QStringLiteral("secret")));
    }

    // A shop on a server: created there once, a folder shop copied there once, and written back as a
    // folder that holds the same records in the same order and the same alarm thresholds.
    void serverShopThroughTheCommandLine()
    {
        TW_REQUIRE_TEST_SERVER();
        QTemporaryDir dir;
        {
            test::TestDatabase db;
            QVERIFY2(!db.conninfo().isEmpty(), qPrintable(db.error()));
            QCOMPARE(runProgram({"--init", "--server", db.conninfo()}, "pw\n").code, 0);
            const Run again = runProgram({"--init", "--server", db.conninfo()}, "other\n");
            QCOMPARE(again.code, 1);
            QVERIFY2(again.err.contains(QStringLiteral("数据库服务器上已有一个店的数据，没有做任何改动。")),
                     qPrintable(again.err));
            QCOMPARE(runProgram({"--export", dir.filePath("fresh"), "--server", db.conninfo()}).code, 0);
            RecordStore fresh(dir.filePath("fresh"));
            QStringList boss;
            QVERIFY(fresh.readByKey(QStringLiteral("system"), 1, &boss));
            QCOMPARE(boss.first(), QStringLiteral("老板"));
            QCOMPARE(Settings(dir.filePath("fresh/set.ini")).stockAlarmText(), QStringLiteral("3"));
            // The written shop is as private as any other.
            QCOMPARE(modeOf(dir.filePath("fresh")), 0700);
            QCOMPARE(modeOf(dir.filePath("fresh/set.ini")), 0600);
            QCOMPARE(modeOf(dir.filePath("fresh/people.bbr")), 0600);
        }

        QCOMPARE(runProgram({"--generate", "300", "--data", dir.filePath("shop")}, "pw\n").code, 0);
        Settings(dir.filePath("shop/set.ini")).write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), "7");
        test::TestDatabase db;
        QVERIFY2(!db.conninfo().isEmpty(), qPrintable(db.error()));
        QCOMPARE(runProgram({"--import", dir.filePath("shop"), "--server", db.conninfo()}).code, 0);
        const Run again = runProgram({"--import", dir.filePath("shop"), "--server", db.conninfo()});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains(QStringLiteral("已有一个店的数据")), qPrintable(again.err));
        // TARNWICK_SERVER stands for --server.
        qputenv("TARNWICK_SERVER", db.conninfo().toUtf8());
        const Run exported = runProgram({"--export", dir.filePath("back")});
        qunsetenv("TARNWICK_SERVER");
        QCOMPARE(exported.code, 0);
        const Run refused = runProgram({"--export", dir.filePath("back"), "--server", db.conninfo()});
        QCOMPARE(refused.code, 1);

        QCOMPARE(Settings(dir.filePath("back/set.ini")).stockAlarmText(), QStringLiteral("7"));
        RecordStore original(dir.filePath("shop"));
        RecordStore back(dir.filePath("back"));
        for (const TableLayout& layout : allTables()) {
            auto records = [&](RecordStore& store) {
                QList<QStringList> out;
                store.selectTable(layout.alias);
                store.openTable(layout.fileName());
                store.forEach([&] {
                    out << readRecord(store, layout.fieldCount);
                    return true;
                });
                return out;
            };
            QCOMPARE(records(back), records(original));
        }
    }

    // A shop that lost its rentals' table is not started on an empty one: the start names the file
    // as missing and writes nothing at all to the folder, neither a table nor its lock.
    void missingTableStopsTheStart()
    {
        QTemporaryDir dir;
        QCOMPARE(runProgram({"--generate", "300", "--data", dir.path()}, "pw\n").code, 0);
        QVERIFY(QFile::remove(dir.filePath("borrow.bbr")));
        const QMap<QString, QString> before = folderState(dir.path());
        const QString err = startUntilSaid({"--data", dir.path()}, QStringLiteral("数据文件丢失：borrow.bbr"));
        QVERIFY2(err.contains(QStringLiteral("数据文件丢失：borrow.bbr\n")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("自动备份中没有这个文件")), qPrintable(err));
        QCOMPARE(folderState(dir.path()), before);
        // nor does a command make the table
        const Run report = runProgram({"--report", "2014-10-09", "--pdf", dir.filePath("r.pdf"), "--data", dir.path()});
        QCOMPARE(report.code, 1);
        QVERIFY2(report.err.contains(QStringLiteral("borrow.bbr")), qPrintable(report.err));
        QVERIFY(!QFileInfo::exists(dir.filePath("borrow.bbr")));
    }

    // The tables added since the first twelve are kept like them: one lost from a shop that had it
    // stops the start and every command, named as a lost borrow.bbr is, and nothing is made in its
    // place. A shop made before the table (no record of it in system.bbr, no clean-close record
    // naming it) gets it made empty by the first command.
    void newerTableMissing_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* file : {"audit.bbr", "reservation.bbr", "callmark.bbr", "shift.bbr", "stocktake.bbr"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }
    void newerTableMissing()
    {
        QFETCH(QString, file);
        static QTemporaryDir generated;
        const QString shop = generated.filePath(QStringLiteral("shop"));
        if (!QFileInfo::exists(shop))
            QCOMPARE(runProgram({"--generate", "300", "--data", shop}, "pw\n").code, 0);
        QTemporaryDir dir;
        const auto copyOfShop = [&](const QString& name) {
            const QString to = dir.filePath(name);
            QDir().mkpath(to);
            for (const QString& f : QDir(shop).entryList(QDir::Files | QDir::Hidden))
                QFile::copy(QDir(shop).filePath(f), QDir(to).filePath(f));
            return to;
        };

        const QString had = copyOfShop(QStringLiteral("had"));
        QVERIFY(QFile::remove(QDir(had).filePath(file)));
        QFile::remove(QDir(had).filePath(TableCheck::recordFileName())); // system.bbr's record alone tells
        const QMap<QString, QString> before = folderState(had);
        const QString said = QStringLiteral("数据文件丢失：") + file;
        const QString err = startUntilSaid({"--data", had}, said);
        QVERIFY2(err.contains(said + QLatin1Char('\n')), qPrintable(err));
        QCOMPARE(folderState(had), before);
        const QList<QStringList> commands{
            {"--overdue", "--pdf", dir.filePath("o.pdf")},
            {"--report", "2014-10-09", "--pdf", dir.filePath("r.pdf")},
            {"--stocktake", dir.filePath("none.txt")}};
        for (const QStringList& command : commands) {
            const Run run = runProgram(command + QStringList{"--data", had});
            QCOMPARE(run.code, 1);
            QVERIFY2(run.err.contains(said + QLatin1Char('\n')), qPrintable(run.err));
            QVERIFY2(run.err.contains(QStringLiteral("自动备份中没有这个文件")), qPrintable(run.err));
            QCOMPARE(folderState(had), before);
        }

        // a shop of a version before the table: made empty
        const QString older = copyOfShop(QStringLiteral("older"));
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(QDir(older).filePath("system.bbr")).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "DROP TABLE tarnwick_tables", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        QVERIFY(QFile::remove(QDir(older).filePath(file)));
        QVERIFY(QFile::remove(QDir(older).filePath(TableCheck::recordFileName())));
        const Run overdue = runProgram({"--overdue", "--pdf", dir.filePath("older.pdf"), "--data", older});
        QVERIFY2(overdue.code == 0, qPrintable(overdue.err));
        const Run report = runProgram({"--report", "2014-10-09", "--pdf", dir.filePath("older-r.pdf"), "--data", older});
        QVERIFY2(report.code == 0, qPrintable(report.err));
        // and whatever first reads the table makes it
        RecordStore store(older);
        store.selectTable(QFileInfo(file).baseName());
        store.openTable(file);
        QCOMPARE(store.recordCount(), 0);
        QVERIFY(store.closeAllTables());
        QVERIFY(QFileInfo::exists(QDir(older).filePath(file)));
    }

    // A set.ini of random bytes leaves every alarm threshold empty: that is said once, on standard
    // error by a command and there and in a box by the program.
    void unreadableSettingsAreSaid()
    {
        QTemporaryDir dir;
        QCOMPARE(runProgram({"--init", "--data", dir.path()}, "pw\n").code, 0);
        {
            QFile ini(dir.filePath("set.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray noise(600, Qt::Uninitialized);
            for (int i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 7919 + 13) % 256);
            ini.write(noise);
        }
        const QString said = QStringLiteral("无法读取设置文件 %1（不是设置文件），报警阈值都按空值处理。")
                                 .arg(QDir::toNativeSeparators(dir.filePath("set.ini")));
        const Run report = runProgram({"--report", "2014-10-09", "--pdf", dir.filePath("r.pdf"), "--data", dir.path()});
        QCOMPARE(report.code, 0);
        QCOMPARE(report.err.count(said), 1);
        const QString err = startUntilSaid({"--data", dir.path()}, said);
        QCOMPARE(err.count(said), 1);
        // a set.ini that reads says nothing
        QVERIFY(QFile::remove(dir.filePath("set.ini")));
        const Run quiet = runProgram({"--report", "2014-10-09", "--pdf", dir.filePath("q.pdf"), "--data", dir.path()});
        QCOMPARE(quiet.code, 0);
        QVERIFY2(!quiet.err.contains(QStringLiteral("设置文件")), qPrintable(quiet.err));
    }

    // The first start creates the data folder for its user alone, whatever the umask.
    void firstStartMakesAPrivateFolder()
    {
        QTemporaryDir dir;
        const QString shop = dir.filePath(QStringLiteral("店/数据"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARNWICK_BINARY), {QStringLiteral("--data"), shop});
        QVERIFY(p.waitForStarted(10000));
        // It waits for the boss's password in a window now; the folder is there before that.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(shop), 20000);
        p.kill();
        p.waitForFinished(10000);
        const QFile::Permissions perms = QFileInfo(shop).permissions();
        QVERIFY(perms & QFile::WriteOwner);
        QVERIFY(!(perms & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther)));
    }

    void lockOfAFolder()
    {
        QTemporaryDir dir;
        DataFolderLock first(dir.path());
        QCOMPARE(first.tryLock(), DataFolderLock::State::Locked);
        DataFolderLock second(dir.path());
        QCOMPARE(second.tryLock(), DataFolderLock::State::RunningHere);
        QCOMPARE(second.message(DataFolderLock::State::RunningHere), QStringLiteral("程序已在运行"));
    }

    // A lock left by a program on another computer names that computer and the lock file, and can
    // be taken over; a lock of this computer whose program is gone is taken without a question.
    void lockLeftByAnotherComputer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(DataFolderLock::lockFileName());
        {
            QLockFile left(path);
            QVERIFY(left.tryLock(0));
            left.setStaleLockTime(0);
            // The program "dies": the file stays behind.
            QFile copy(path);
            QVERIFY(copy.copy(path + ".kept"));
        }
        QVERIFY(QFile::rename(path + ".kept", path));
        QVERIFY(moveLockToHost(path, QStringLiteral("柜台电脑")));

        DataFolderLock lock(dir.path());
        QCOMPARE(lock.tryLock(), DataFolderLock::State::HeldElsewhere);
        QCOMPARE(lock.holderHost(), QStringLiteral("柜台电脑"));
        const QString message = lock.message(DataFolderLock::State::HeldElsewhere);
        QVERIFY2(message.contains(QStringLiteral("柜台电脑")) && message.contains(path), qPrintable(message));
        QCOMPARE(lock.takeOver(), DataFolderLock::State::Locked);
        QCOMPARE(DataFolderLock(dir.path()).tryLock(), DataFolderLock::State::RunningHere);
    }

    void folderThatRefusesTheLock()
    {
        QTemporaryDir dir;
        DataFolderLock::State state;
        QString message;
        {
            ReadOnlyFolder readOnly(dir.path());
            QVERIFY2(readOnly.works(), "the folder could not be made read-only for this process");
            DataFolderLock lock(dir.path());
            state = lock.tryLock();
            message = lock.message(state);
        }
        QCOMPARE(state, DataFolderLock::State::NotWritable);
        QVERIFY2(message.startsWith(QStringLiteral("没有写入数据文件夹的权限")), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_command_line.moc"
