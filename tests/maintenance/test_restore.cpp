// A restore of table files is all or nothing: a backup with any bad file changes nothing, and a
// program killed at any point of the swap leaves, once the next start has run, either the shop as
// it was or the backup's, whole, with the restore in the log exactly once.
#include "FolderFiles.h"
#include "maintenance/core/AutoBackup.h"
#include "maintenance/core/TableCopy.h"
#include "maintenance/core/TableRestore.h"
#include "operators/core/AuditLog.h"
#include "operators/core/Operators.h"
#include "store/RecordStore.h"
#include "store/TableCheck.h"
#include "store/Tables.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace tw;

namespace {

const AuditStamp stamp{QStringLiteral("店员甲"), QDateTime(QDate(2014, 10, 9), QTime(18, 30, 5))};
const QString backupName = QStringLiteral("/media/u盘/Tarnwick数据库备份");

// Every table file of the folder, the log included.
QHash<QString, QByteArray> tableBytes(const QString& dir)
{
    QHash<QString, QByteArray> files;
    for (const TableLayout& t : allTables())
        files[t.fileName()] = readAll(QDir(dir).filePath(t.fileName()));
    return files;
}

QList<AuditEntry> restoreEntries(const QString& dir)
{
    RecordStore store(dir);
    QList<AuditEntry> out;
    for (const AuditEntry& e : auditEntries(store, QDate(2000, 1, 1), QDate(2100, 1, 1))) {
        if (e.what == auditRestore())
            out << e;
    }
    store.closeAllTables();
    return out;
}

// The files the stamps of the last clean close vouch for.
QStringList stampedFiles(const QString& dir)
{
    QStringList names;
    const QList<QByteArray> lines = readAll(QDir(dir).filePath(TableCheck::recordFileName())).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty())
            names << QString::fromUtf8(lines.at(i).split(' ').first());
    }
    return names;
}

// Uses every table and closes cleanly, so that the stamps vouch for every file as it is now.
void closeCleanlyAfterUsingAll(const QString& dir)
{
    RecordStore store(dir);
    for (const TableLayout& t : allTables()) {
        store.selectTable(t.alias);
        store.openTable(t.fileName());
        store.recordCount();
    }
    QVERIFY(store.closeAllTables());
    QCOMPARE(stampedFiles(dir).size(), allTables().size());
}

// The child of the kill test: restores and stops dead at the given step (0: never stops).
int runRestoreChild(const QString& dataDir, const QString& folder, int stopAt)
{
    int events = 0;
    const RestoreReport report =
        restoreTableFiles({folder, backupName, false}, dataDir, stamp, [&](RestoreStep, const QString&) {
            if (++events == stopAt) {
                std::fputs("ready\n", stdout);
                std::fflush(stdout);
                for (;;)
                    ::pause();
            }
        });
    std::fputs(report.error.isEmpty() && report.faults.isEmpty() ? "done\n" : "failed\n", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestRestore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badBackupChangesNothing_data();
    void badBackupChangesNothing();
    void restoreIsLoggedWithOperatorBackupAndTables();
    void killedRestoreLeavesOldShopOrNewShop();
    void startUpClearsWhatARestoreLeft_data();
    void startUpClearsWhatARestoreLeft();
};

void TestRestore::badBackupChangesNothing_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QStringList>("remove");
    QTest::addColumn<QStringList>("damage");
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("automatic copy with a damaged journal")
        << true << QStringList{} << QStringList{"kalirun.bbr"}
        << QStringList{"kalirun.bbr：不是有效的kalirun数据表"};
    QTest::newRow("automatic copy without its journal") << true << QStringList{"kalirun.bbr"} << QStringList{}
                                                        << QStringList{"kalirun.bbr：备份中没有这个文件"};
    QTest::newRow("manual backup with two bad files")
        << false << QStringList{"zujin.bbr"} << QStringList{"book.bbr", "sell.bbr"}
        << QStringList{"book.bbr：不是有效的book数据表", "sell.bbr：不是有效的sell数据表"};
}

// The shop's files, byte for byte, and the folder's entries are as they were, whatever the rest of
// the backup holds; the faults name every bad file.
void TestRestore::badBackupChangesNothing()
{
    QFETCH(bool, automatic);
    QFETCH(QStringList, remove);
    QFETCH(QStringList, damage);
    QFETCH(QStringList, faults);

    test::Shop shop;
    {
        StoreAction action(shop.store());
        for (int i = 0; i < 300; ++i) {
            shop.append(QStringLiteral("kalirun"), {QStringLiteral("会员充值收入"),
                                                    QStringLiteral("林晓"),
                                                    {},
                                                    QString::number(i),
                                                    QString(100, QLatin1Char('x'))});
            shop.append(QStringLiteral("book"),
                        {QStringLiteral("书%1").arg(i), QString(100, QLatin1Char('y'))});
            shop.append(QStringLiteral("sell"),
                        {QStringLiteral("销售%1").arg(i), QString(100, QLatin1Char('z'))});
        }
        action.commit();
    }
    QVERIFY(shop.store().closeAllTables());
    QTemporaryDir place;
    RestoreSource source;
    if (automatic) {
        QCOMPARE(writeAutoBackup(shop.store(), QString(), QDate(2014, 10, 8)), QString());
        source = {autoBackupFolder(shop.dir(), QDate(2014, 10, 8)), QStringLiteral("2014年10月8日 自动备份"),
                  true};
    } else {
        const QString folder = backupFolderPath(place.path());
        QVERIFY(backupTables(shop.dir(), folder).failed.isEmpty());
        source = {folder, folder, false};
    }
    for (const QString& name : remove)
        QVERIFY(QFile::remove(QDir(source.folder).filePath(name)));
    for (const QString& name : damage) {
        QByteArray bytes = readAll(QDir(source.folder).filePath(name));
        QVERIFY(bytes.size() > 8 * 4096);
        for (int i = 3 * 4096; i < 6 * 4096; ++i)
            bytes[i] = char(0x5A);
        writeFile(QDir(source.folder).filePath(name), bytes);
    }
    // Today's work that the copy lacks: a restore that took part of the copy would show.
    shop.append(QStringLiteral("kalirun"), {QStringLiteral("会员充值收入"), QStringLiteral("今天的充值")});
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("今天的会员")});
    QVERIFY(shop.store().closeAllTables());
    closeCleanlyAfterUsingAll(shop.dir());
    const QHash<QString, QByteArray> before = tableBytes(shop.dir());
    const QStringList entriesBefore = folderEntries(shop.dir());

    QList<RestoreStep> steps;
    const RestoreReport report = restoreTableFiles(source, shop.dir(), stamp,
                                                   [&](RestoreStep step, const QString&) { steps << step; });
    QStringList seen;
    for (const CopyFailure& f : report.faults)
        seen << f.fileName + QStringLiteral("：") + f.reason;
    QCOMPARE(seen.size(), faults.size());
    for (int i = 0; i < faults.size(); ++i)
        QVERIFY2(seen.at(i).startsWith(faults.at(i)), qPrintable(seen.at(i)));
    QVERIFY(!report.changed);
    QVERIFY(report.restored.isEmpty());
    QVERIFY(!steps.contains(RestoreStep::Committed));
    QCOMPARE(tableBytes(shop.dir()), before);
    QCOMPARE(folderEntries(shop.dir()), entriesBefore);
    QCOMPARE(finishPendingRestore(shop.dir()), QString());
    QCOMPARE(tableBytes(shop.dir()), before);
    QCOMPARE(shop.records(QStringLiteral("people")).last().at(1), QStringLiteral("今天的会员"));
    QVERIFY(restoreEntries(shop.dir()).isEmpty());
}

// The entry says who restored what from where, and which tables stayed; it is written once and the
// log is never replaced by the backup's.
void TestRestore::restoreIsLoggedWithOperatorBackupAndTables()
{
    test::Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("备份里的会员")});
    QVERIFY(shop.store().closeAllTables());
    QTemporaryDir place;
    const QString folder = backupFolderPath(place.path());
    QVERIFY(backupTables(shop.dir(), folder).failed.isEmpty());
    QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("zujin.bbr"))));
    QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("hjwz.bbr"))));
    // An earlier entry, and a log file in the backup folder that must not replace the shop's.
    logChange(shop.store(), {QStringLiteral("老板"), QDateTime(QDate(2014, 10, 9), QTime(9, 0))},
              auditDeleteSales(), QStringLiteral("早上"), QString());
    QVERIFY(shop.store().closeAllTables());
    QVERIFY(QFile::copy(QDir(shop.dir()).filePath(QStringLiteral("yanse.bbr")),
                        QDir(folder).filePath(QStringLiteral("audit.bbr"))));

    const RestoreReport report = restoreTableFiles({folder, backupName, false}, shop.dir(), stamp);
    QCOMPARE(report.error, QString());
    QCOMPARE(report.logError, QString());
    QCOMPARE(report.kept, (QStringList{"zujin.bbr", "hjwz.bbr"}));

    const QList<AuditEntry> all = auditEntries(shop.store(), QDate(2014, 10, 9), QDate(2014, 10, 9));
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.at(0).what, auditDeleteSales());
    const AuditEntry& e = all.at(1);
    QCOMPARE(e.time, QStringLiteral("2014-10-9 18:30:05"));
    QCOMPARE(e.operatorName, QStringLiteral("店员甲"));
    QCOMPARE(e.what, QStringLiteral("导入数据库"));
    QCOMPARE(e.subject, backupName);
    QCOMPARE(e.before, QStringLiteral("导入的数据表：book.bbr、people.bbr、borrow.bbr、sell.bbr、system.bbr、"
                                      "leixing.bbr、kaleixing.bbr、fwjg.bbr、kalirun.bbr\n"
                                      "备份中没有、保留当前文件的数据表：zujin.bbr、hjwz.bbr"));
}

// The child restores a complete backup and is killed at each step. The next start (the recovery)
// then leaves every table old, or every table new with one entry in the log, and nothing of the
// restore's own files behind. Before the commit the shop stays as it was; from the commit on it
// becomes the backup's.
void TestRestore::killedRestoreLeavesOldShopOrNewShop()
{
    // A kill is no power cut: memory-backed folders keep the many runs quick where there are any.
    const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir data(base + QStringLiteral("/tw-restore-data-XXXXXX"));
    QTemporaryDir place(base + QStringLiteral("/tw-restore-place-XXXXXX"));
    QVERIFY(data.isValid() && place.isValid());
    const QString folder = backupFolderPath(place.path());
    QHash<QString, QByteArray> oldShop;
    QHash<QString, QByteArray> newShop;
    {
        QCOMPARE(createShopData(data.path(), QStringLiteral("pw")), QString());
        RecordStore store(data.path());
        for (const QString& alias : QStringList{"people", "book", "kalirun", "borrow"}) {
            store.selectTable(alias);
            store.openTable(alias + QStringLiteral(".bbr"));
            store.appendRecord({QStringLiteral("备份里的") + alias});
        }
        QVERIFY(store.closeAllTables());
        QVERIFY(backupTables(data.path(), folder).failed.isEmpty());
        // Every table changes after the backup, so that each tells old from new.
        for (const QString& name : restoreFileOrder()) {
            const QString alias = findTable(name)->alias;
            store.selectTable(alias);
            store.openTable(name);
            store.appendRecord({QStringLiteral("后来的") + alias});
        }
        QVERIFY(store.closeAllTables());
        oldShop = tableBytes(data.path());
        for (const QString& name : restoreFileOrder()) {
            newShop[name] = readAll(QDir(folder).filePath(name));
            QVERIFY2(newShop[name] != oldShop[name], qPrintable(name));
        }
    }
    const QStringList files = restoreFileOrder();
    const int steps = int(files.size()) * 3 + 3; // staged, aside, in; committed, logged, finished
    const int committedAt = int(files.size()) + 1;

    auto resetShop = [&] {
        QDir(restoreStagingFolder(data.path())).removeRecursively();
        QFile::remove(restoreJournalPath(data.path()));
        for (auto it = oldShop.cbegin(); it != oldShop.cend(); ++it)
            writeFile(QDir(data.path()).filePath(it.key()), it.value());
        closeCleanlyAfterUsingAll(data.path());
    };
    // Every table old, or every table new; the log and the colour table are never replaced.
    auto shopState = [&](QString* state) {
        int olds = 0;
        int news = 0;
        for (const QString& name : files) {
            const QByteArray now = readAll(QDir(data.path()).filePath(name));
            if (now == oldShop[name])
                ++olds;
            else if (now == newShop[name])
                ++news;
            else
                QFAIL(qPrintable(name + QStringLiteral(" is neither old nor new")));
        }
        QCOMPARE(readAll(QDir(data.path()).filePath(QStringLiteral("yanse.bbr"))),
                 oldShop[QStringLiteral("yanse.bbr")]);
        QVERIFY2(olds == 0 || news == 0, qPrintable(QStringLiteral("%1 old, %2 new").arg(olds).arg(news)));
        *state = news > 0 ? QStringLiteral("new") : QStringLiteral("old");
    };

    for (int stopAt = 1; stopAt <= steps + 1; ++stopAt) {
        resetShop();
        const QStringList entriesBefore = folderEntries(data.path());
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--restore-child"), data.path(), folder,
                     QString::number(stopAt > steps ? 0 : stopAt)});
        QVERIFY(child.waitForStarted());
        if (stopAt <= steps) {
            QVERIFY(child.waitForReadyRead(20000));
            QCOMPARE(child.readAllStandardOutput(), QByteArray("ready\n"));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        } else {
            QVERIFY(child.waitForFinished(20000));
            QCOMPARE(child.readAllStandardOutput(), QByteArray("done\n"));
        }

        QString logError;
        QCOMPARE(finishPendingRestore(data.path(), &logError), QString());
        QCOMPARE(logError, QString());
        QString state;
        shopState(&state);
        const QString expected = stopAt < committedAt ? QStringLiteral("old") : QStringLiteral("new");
        QVERIFY2(state == expected, qPrintable(QStringLiteral("stopped at %1: %2").arg(stopAt).arg(state)));
        QVERIFY(!restorePending(data.path()));
        QVERIFY(!QFileInfo::exists(restoreStagingFolder(data.path())));
        const QList<AuditEntry> logged = restoreEntries(data.path());
        if (state == QStringLiteral("old")) {
            QVERIFY(logged.isEmpty());
            // Not even the stamps of the clean close were touched.
            QCOMPARE(folderEntries(data.path()), entriesBefore);
        } else {
            QCOMPARE(logged.size(), 1);
            QCOMPARE(logged.at(0).operatorName, stamp.operatorName);
            QCOMPARE(logged.at(0).subject, backupName);
            // No stamp of the old files vouches for a restored one: only the files the log entry's
            // own session checked in full may be stamped.
            for (const QString& name : stampedFiles(data.path()))
                QVERIFY2(name == QLatin1String("audit.bbr") || name == QLatin1String("system.bbr") ||
                             !files.contains(name),
                         qPrintable(QStringLiteral("stopped at %1: %2 is stamped").arg(stopAt).arg(name)));
            RecordStore store(data.path());
            store.selectTable(QStringLiteral("people"));
            store.openTable(QStringLiteral("people.bbr"));
            QCOMPARE(store.recordCount(), 1);
            store.goFirst();
            QCOMPARE(store.readField(1), QStringLiteral("备份里的people"));
            QVERIFY(store.closeAllTables());
        }
    }
}

void TestRestore::startUpClearsWhatARestoreLeft_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("movedAside");
    QTest::addColumn<bool>("refused");
    QTest::newRow("staging folder, no journal") << QString() << false << false;
    QTest::newRow("journal half written") << QStringLiteral(".tmp") << false << false;
    QTest::newRow("damaged journal, nothing moved yet") << QStringLiteral("damaged") << false << false;
    QTest::newRow("damaged journal after a table was moved") << QStringLiteral("damaged") << true << true;
}

// What a restore leaves that the start cannot finish: nothing is committed, so the current tables
// stay and the rest goes; a journal that no longer reads after a table was moved aside stops the
// start instead of guessing.
void TestRestore::startUpClearsWhatARestoreLeft()
{
    QFETCH(QString, journal);
    QFETCH(bool, movedAside);
    QFETCH(bool, refused);
    test::Shop shop;
    QVERIFY(shop.store().closeAllTables());
    const QHash<QString, QByteArray> before = tableBytes(shop.dir());
    const QString stage = restoreStagingFolder(shop.dir());
    QVERIFY(QDir().mkdir(stage));
    QVERIFY(QFile::copy(QDir(shop.dir()).filePath(QStringLiteral("people.bbr")),
                        QDir(stage).filePath(QStringLiteral("people.bbr"))));
    if (movedAside)
        writeFile(QDir(stage).filePath(QStringLiteral("book.bbr.old")), "the book table");
    if (journal == QLatin1String(".tmp"))
        writeFile(restoreJournalPath(shop.dir()) + QStringLiteral(".tmp"), "{\"tarnwick-restore\":1,\"fi");
    else if (journal == QLatin1String("damaged"))
        writeFile(restoreJournalPath(shop.dir()), "{\"tarnwick-restore\":1,\"files\":[\"book.bbr\"]}");

    const QString error = finishPendingRestore(shop.dir());
    QCOMPARE(!error.isEmpty(), refused);
    QCOMPARE(tableBytes(shop.dir()), before);
    if (refused) {
        QVERIFY(error.contains(QStringLiteral("程序没有打开数据表")));
        QVERIFY(restorePending(shop.dir()));
        QVERIFY(QFileInfo::exists(QDir(stage).filePath(QStringLiteral("book.bbr.old"))));
    } else {
        QVERIFY(!restorePending(shop.dir()));
        QVERIFY(!QFileInfo::exists(stage));
        QVERIFY(!QFileInfo::exists(restoreJournalPath(shop.dir()) + QStringLiteral(".tmp")));
        QCOMPARE(shop.records(QStringLiteral("people")).size(), 0);
    }
}

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--restore-child") == 0)
        return runRestoreChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                               atoi(argv[4]));
    QCoreApplication app(argc, argv);
    TestRestore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_restore.moc"
