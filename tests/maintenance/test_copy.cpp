// The file copies behind backup and restore: what lands where, what is refused, and that no copy
// ever leaves a half-written table, even when the program is killed in the middle.
#include "FolderFiles.h"
#include "ReadOnlyFolder.h"
#include "maintenance/core/TableCopy.h"
#include "maintenance/core/TableRestore.h"
#include "operators/core/AuditLog.h"
#include "store/TableEngine.h"
#include "store/Tables.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

using namespace tw;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList failedNames(const QList<CopyFailure>& failures)
{
    QStringList names;
    for (const CopyFailure& f : failures)
        names << f.fileName;
    return names;
}

QString reasonFor(const QList<CopyFailure>& failures, const QString& name)
{
    for (const CopyFailure& f : failures) {
        if (f.fileName == name)
            return f.reason;
    }
    return {};
}

const AuditStamp restoreStamp{QStringLiteral("老板"), QDateTime(QDate(2014, 10, 9), QTime(10, 0))};

RestoreSource manualBackup(const QString& folder)
{
    return {folder, folder, false};
}

// Contents that tell the file and its generation apart; big enough for several blocks.
QByteArray generation(const QString& name, const char* tag, int size)
{
    const QByteArray unit = QByteArray(tag) + '-' + name.toUtf8() + ';';
    return unit.repeated(size / int(unit.size()) + 1).left(size);
}

constexpr int oldSize = 600 * 1024;
constexpr int newSize = 700 * 1024; // 256 KiB blocks: three writes, then synced, then renamed
constexpr int eventsPerFile = 5;

// The child of the kill test: backs up and stops dead at the given event (0: never stops).
int runBackupChild(const QString& dataDir, const QString& backupDir, int stopAt)
{
    int events = 0;
    backupTables(dataDir, backupDir, [&](const QString&, CopyStage) {
        if (++events == stopAt) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
    });
    std::fputs("done\n", stdout);
    return 0;
}

} // namespace

class TestCopy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backupCopiesElevenTablesAndOverwritesTheLastBackup();
    void backupFailures_data();
    void backupFailures();
    void restoreReplacesOnlyTheFilesItFinds();
    void restoreRefusesFilesThatAreNoValidTable_data();
    void restoreRefusesFilesThatAreNoValidTable();
    void killedBackupLeavesEveryFileOldOrNew();
    void backupsAndRestoredTablesArePrivate_data();
    void backupsAndRestoredTablesArePrivate();
};

void TestCopy::backupCopiesElevenTablesAndOverwritesTheLastBackup()
{
    test::Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("张三")});
    QVERIFY(shop.store().closeAllTables());
    QTemporaryDir place;
    const QString folder = backupFolderPath(place.path());
    QCOMPARE(folder, place.path() + QStringLiteral("/Tarnwick数据库备份"));

    QStringList order;
    CopyReport report = backupTables(shop.dir(), folder, [&](const QString& name, CopyStage stage) {
        if (stage == CopyStage::Renamed)
            order << name;
    });
    QVERIFY2(report.failed.isEmpty(), qPrintable(failureLines(report.failed)));
    QCOMPARE(report.copied, backupFileOrder());
    QCOMPARE(order, backupFileOrder());
    // Exactly the eleven files: no yanse.bbr and nothing left over from the copies.
    QCOMPARE(folderEntries(folder), sorted(backupFileOrder()));
    for (const QString& name : backupFileOrder()) {
        QCOMPARE(readAll(QDir(folder).filePath(name)), readAll(QDir(shop.dir()).filePath(name)));
        QCOMPARE(checkTableFile(QDir(folder).filePath(name), *findTable(name)), QString());
    }

    // A second backup to the same place reuses the folder and replaces the first one.
    const QByteArray firstPeople = readAll(QDir(folder).filePath(QStringLiteral("people.bbr")));
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("李四")});
    QVERIFY(shop.store().closeAllTables());
    report = backupTables(shop.dir(), folder);
    QVERIFY(report.failed.isEmpty());
    const QByteArray secondPeople = readAll(QDir(folder).filePath(QStringLiteral("people.bbr")));
    QVERIFY(secondPeople != firstPeople);
    QCOMPARE(secondPeople, readAll(QDir(shop.dir()).filePath(QStringLiteral("people.bbr"))));
    QCOMPARE(folderEntries(folder), sorted(backupFileOrder()));
}

void TestCopy::backupFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QString>("reason");
    const QStringList all = backupFileOrder();
    QTest::newRow("folder cannot be created") << "folder name taken" << all << "无法创建文件夹";
    QTest::newRow("read-only folder") << "read-only" << all << "没有写入权限";
    QTest::newRow("missing source") << "missing source" << QStringList{"fwjg.bbr"}
                                    << "无法读取原文件：文件或文件夹不存在";
    QTest::newRow("target is a folder")
        << "target is a folder" << QStringList{"kalirun.bbr"} << "无法替换文件";
}

void TestCopy::backupFailures()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, failed);
    QFETCH(QString, reason);

    test::Shop shop;
    QVERIFY(shop.store().closeAllTables());
    QTemporaryDir place;
    const QString folder = backupFolderPath(place.path());
    // An older backup that must survive whatever goes wrong.
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : backupFileOrder())
        writeFile(QDir(folder).filePath(name), generation(name, "old", 1000));

    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (fault == QLatin1String("folder name taken")) {
        QVERIFY(QDir(folder).removeRecursively());
        writeFile(folder, "not a folder");
    } else if (fault == QLatin1String("read-only")) {
        readOnly = std::make_unique<ReadOnlyFolder>(folder);
        QVERIFY2(readOnly->works(), "the folder could not be made read-only");
    } else if (fault == QLatin1String("missing source")) {
        QVERIFY(QFile::remove(QDir(shop.dir()).filePath(QStringLiteral("fwjg.bbr"))));
    } else if (fault == QLatin1String("target is a folder")) {
        QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("kalirun.bbr"))));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("kalirun.bbr")));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("kalirun.bbr/inside")));
    }

    const CopyReport report = backupTables(shop.dir(), folder);
    readOnly.reset();
    QCOMPARE(failedNames(report.failed), failed);
    for (const QString& name : failed) {
        QVERIFY2(reasonFor(report.failed, name).contains(reason), qPrintable(reasonFor(report.failed, name)));
        QVERIFY(failureLines(report.failed)
                    .contains(name + QStringLiteral("：") + reasonFor(report.failed, name)));
    }
    for (const QString& name : backupFileOrder()) {
        const QString target = QDir(folder).filePath(name);
        if (report.copied.contains(name)) {
            QCOMPARE(readAll(target), readAll(QDir(shop.dir()).filePath(name)));
        } else if (fault != QLatin1String("folder name taken") &&
                   fault != QLatin1String("target is a folder")) {
            QCOMPARE(readAll(target), generation(name, "old", 1000));
        }
    }
    QCOMPARE(report.copied.size() + report.failed.size(), 11);
    if (fault != QLatin1String("folder name taken")) {
        const QStringList leftovers =
            QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(QLatin1Char(' '))));
    }
}

void TestCopy::restoreReplacesOnlyTheFilesItFinds()
{
    // The backup holds a member that the current data no longer has.
    test::Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("备份里的会员")});
    shop.append(QStringLiteral("book"), {QStringLiteral("备份里的书")});
    QVERIFY(shop.store().closeAllTables());
    QTemporaryDir place;
    const QString folder = backupFolderPath(place.path());
    QVERIFY(backupTables(shop.dir(), folder).failed.isEmpty());
    for (const QString& name : backupFileOrder()) {
        if (name != QLatin1String("people.bbr") && name != QLatin1String("book.bbr"))
            QVERIFY(QFile::remove(QDir(folder).filePath(name)));
    }
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("后来的会员")});
    shop.append(QStringLiteral("book"), {QStringLiteral("后来的书")});
    shop.append(QStringLiteral("borrow"), {QStringLiteral("后来的书")});
    QVERIFY(shop.store().closeAllTables());
    QHash<QString, QByteArray> before;
    for (const TableLayout& t : allTables())
        before[t.fileName()] = readAll(QDir(shop.dir()).filePath(t.fileName()));

    QCOMPARE(restorableFiles(folder), (QStringList{"book.bbr", "people.bbr"}));
    QStringList order;
    const RestoreReport report = restoreTableFiles(manualBackup(folder), shop.dir(), restoreStamp,
                                                   [&](RestoreStep step, const QString& name) {
                                                       if (step == RestoreStep::MovedIn)
                                                           order << name;
                                                   });
    QVERIFY2(report.faults.isEmpty(), qPrintable(failureLines(report.faults)));
    QCOMPARE(report.error, QString());
    QCOMPARE(report.restored, (QStringList{"book.bbr", "people.bbr"}));
    QCOMPARE(order, report.restored);
    QStringList expectedMissing = restoreFileOrder();
    expectedMissing.removeAll(QStringLiteral("book.bbr"));
    expectedMissing.removeAll(QStringLiteral("people.bbr"));
    QCOMPARE(report.kept, expectedMissing);

    for (const TableLayout& t : allTables()) {
        const QString name = t.fileName();
        if (name == QLatin1String("audit.bbr"))
            continue; // it took the entry of the restore
        const QByteArray now = readAll(QDir(shop.dir()).filePath(name));
        if (report.restored.contains(name))
            QCOMPARE(now, readAll(QDir(folder).filePath(name)));
        else
            QCOMPARE(now, before[name]);
    }
    QCOMPARE(QDir(shop.dir())
                 .entryList({QStringLiteral(".*.tw-*"), QStringLiteral(".tarnwick-restore*")},
                            QDir::AllEntries | QDir::Hidden),
             QStringList());

    // The store reads the restored tables.
    QCOMPARE(shop.records(QStringLiteral("people")).size(), 1);
    QCOMPARE(shop.records(QStringLiteral("people")).at(0).at(1), QStringLiteral("备份里的会员"));
    QCOMPARE(shop.records(QStringLiteral("book")).at(0).at(0), QStringLiteral("备份里的书"));
    QCOMPARE(shop.records(QStringLiteral("borrow")).size(), 1);

    // Every restore order name is a restorable table and yanse is not among them.
    QVERIFY(!restoreFileOrder().contains(QStringLiteral("yanse.bbr")));
    QCOMPARE(sorted(restoreFileOrder()), sorted(backupFileOrder()));
}

void TestCopy::restoreRefusesFilesThatAreNoValidTable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("garbage") << "garbage";
    QTest::newRow("text file") << "text";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("another table") << "other table";
    QTest::newRow("truncated table") << "truncated";
    QTest::newRow("damaged page") << "damaged";
}

void TestCopy::restoreRefusesFilesThatAreNoValidTable()
{
    QFETCH(QString, kind);
    test::Shop shop;
    // Enough rentals for a table of many pages.
    {
        StoreAction action(shop.store());
        for (int i = 0; i < 400; ++i)
            shop.append(QStringLiteral("borrow"),
                        {QStringLiteral("书%1").arg(i), QString(200, QLatin1Char('x'))});
        action.commit();
    }
    QVERIFY(shop.store().closeAllTables());
    QTemporaryDir place;
    const QString folder = backupFolderPath(place.path());
    QVERIFY(backupTables(shop.dir(), folder).failed.isEmpty());
    const QString bad = QDir(folder).filePath(QStringLiteral("borrow.bbr"));
    const QByteArray good = readAll(bad);
    QVERIFY(good.size() > 16 * 4096);
    if (kind == QLatin1String("garbage")) {
        QByteArray noise(50000, Qt::Uninitialized);
        for (char& c : noise)
            c = char(QRandomGenerator::global()->bounded(256));
        writeFile(bad, noise);
    } else if (kind == QLatin1String("text")) {
        writeFile(bad, "书名,作者\n三国演义,罗贯中\n");
    } else if (kind == QLatin1String("empty")) {
        writeFile(bad, QByteArray());
    } else if (kind == QLatin1String("other table")) {
        writeFile(bad, readAll(QDir(folder).filePath(QStringLiteral("people.bbr"))));
    } else if (kind == QLatin1String("truncated")) {
        writeFile(bad, good.left(good.size() / 2));
    } else if (kind == QLatin1String("damaged")) {
        QByteArray damaged = good;
        for (int i = 5 * 4096; i < 9 * 4096; ++i)
            damaged[i] = char(0xA5);
        writeFile(bad, damaged);
    }

    // The current data differ from the backup, so a wrong copy would show.
    shop.append(QStringLiteral("borrow"), {QStringLiteral("今天的书")});
    shop.append(QStringLiteral("sell"), {QStringLiteral("今天的销售")});
    QVERIFY(shop.store().closeAllTables());
    const QByteArray currentBorrow = readAll(QDir(shop.dir()).filePath(QStringLiteral("borrow.bbr")));

    const QStringList entriesBefore = folderEntries(shop.dir());
    QHash<QString, QByteArray> before;
    for (const TableLayout& t : allTables())
        before[t.fileName()] = readAll(QDir(shop.dir()).filePath(t.fileName()));

    // One bad file stops the whole restore: the ten good ones are not taken either.
    const RestoreReport report = restoreTableFiles(manualBackup(folder), shop.dir(), restoreStamp);
    QCOMPARE(failedNames(report.faults), QStringList{"borrow.bbr"});
    QVERIFY2(reasonFor(report.faults, QStringLiteral("borrow.bbr"))
                 .contains(QStringLiteral("不是有效的borrow数据表")),
             qPrintable(reasonFor(report.faults, QStringLiteral("borrow.bbr"))));
    QVERIFY(report.restored.isEmpty());
    QVERIFY(!report.changed);
    QCOMPARE(readAll(QDir(shop.dir()).filePath(QStringLiteral("borrow.bbr"))), currentBorrow);
    for (const TableLayout& t : allTables())
        QVERIFY2(readAll(QDir(shop.dir()).filePath(t.fileName())) == before[t.fileName()],
                 qPrintable(t.fileName()));
    QCOMPARE(folderEntries(shop.dir()), entriesBefore);
    QCOMPARE(shop.records(QStringLiteral("borrow")).size(), 401);
    QCOMPARE(shop.records(QStringLiteral("sell")).size(), 1);
}

void TestCopy::killedBackupLeavesEveryFileOldOrNew()
{
    // A kill is no power cut: the syncs do not matter here, so memory-backed folders keep the many
    // runs quick where there are any.
    const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir data(base + QStringLiteral("/tw-data-XXXXXX"));
    QTemporaryDir place(base + QStringLiteral("/tw-place-XXXXXX"));
    QVERIFY(data.isValid() && place.isValid());
    const QString folder = backupFolderPath(place.path());
    const QStringList files = backupFileOrder();
    for (const QString& name : files)
        writeFile(QDir(data.path()).filePath(name), generation(name, "new", newSize));

    auto resetOldBackup = [&] {
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        for (const QString& name : files)
            writeFile(QDir(folder).filePath(name), generation(name, "old", oldSize));
    };
    // Every target is exactly its old file or its new file, never anything between.
    auto checkTargets = [&](QStringList* newOnes) {
        for (const QString& name : files) {
            const QByteArray now = readAll(QDir(folder).filePath(name));
            if (now == generation(name, "new", newSize))
                *newOnes << name;
            else
                QVERIFY2(now == generation(name, "old", oldSize),
                         qPrintable(name + QStringLiteral(" is damaged")));
        }
    };
    auto startChild = [&](QProcess& child, int stopAt) {
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--backup-child"), data.path(), folder, QString::number(stopAt)});
        QVERIFY(child.waitForStarted());
    };

    // Killed at every point a copy passes: after each block written, after the sync, after the
    // rename. The files before the point are new, the one at the point is new only once renamed.
    const int events = eventsPerFile * int(files.size());
    int killedMidFile = 0;
    for (int stopAt = 1; stopAt <= events; ++stopAt) {
        resetOldBackup();
        QProcess child;
        startChild(child, stopAt);
        QVERIFY(child.waitForReadyRead(10000));
        QCOMPARE(child.readAllStandardOutput(), QByteArray("ready\n"));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QStringList newOnes;
        checkTargets(&newOnes);
        const int file = (stopAt - 1) / eventsPerFile;
        const bool renamed = (stopAt - 1) % eventsPerFile == eventsPerFile - 1;
        QCOMPARE(newOnes, files.mid(0, file + (renamed ? 1 : 0)));
        if (!renamed &&
            !QDir(folder).entryList({QStringLiteral(".*.tw-*")}, QDir::Files | QDir::Hidden).isEmpty())
            ++killedMidFile;
    }
    QCOMPARE(killedMidFile, int(files.size()) * (eventsPerFile - 1));

    // Killed at moments nobody chose.
    for (int round = 0; round < 8; ++round) {
        resetOldBackup();
        QProcess child;
        startChild(child, 0);
        QThread::usleep(QRandomGenerator::global()->bounded(30000));
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QStringList newOnes;
        checkTargets(&newOnes);
        QCOMPARE(newOnes, files.mid(0, newOnes.size()));
    }

    // The next backup completes and clears what the killed ones left behind.
    const CopyReport report = backupTables(data.path(), folder);
    QVERIFY(report.failed.isEmpty());
    QStringList newOnes;
    checkTargets(&newOnes);
    QCOMPARE(newOnes, files);
    QCOMPARE(folderEntries(folder), sorted(files));
}

// A backup holds the members' personal data as the shop does: its folder and copies are their
// owner's alone (0700, 0600) whatever the umask and the modes of the tables copied, also in a
// backup folder an older program left open to others; so are the tables a restore puts back.
void TestCopy::backupsAndRestoredTablesArePrivate_data()
{
    QTest::addColumn<bool>("folderThere");
    QTest::newRow("new backup folder") << false;
    QTest::newRow("backup folder open to others") << true;
}

void TestCopy::backupsAndRestoredTablesArePrivate()
{
    QFETCH(bool, folderThere);
    test::Shop shop;
    shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("张三")});
    QVERIFY(shop.store().closeAllTables());
    for (const QString& name : backupFileOrder())
        QVERIFY(::chmod(QFile::encodeName(QDir(shop.dir()).filePath(name)).constData(), 0644) == 0);
    QTemporaryDir place;
    const QString folder = backupFolderPath(place.path());
    if (folderThere) {
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        writeFile(QDir(folder).filePath(QStringLiteral("people.bbr")), "an old backup");
        QVERIFY(::chmod(QFile::encodeName(QDir(folder).filePath(QStringLiteral("people.bbr"))).constData(),
                        0644) == 0);
    }
    const mode_t savedMask = ::umask(0);
    const CopyReport backup = backupTables(shop.dir(), folder);
    const RestoreReport restore = restoreTableFiles(manualBackup(folder), shop.dir(), restoreStamp);
    ::umask(savedMask);
    QVERIFY2(backup.failed.isEmpty(), qPrintable(failureLines(backup.failed)));
    QVERIFY2(restore.faults.isEmpty(), qPrintable(failureLines(restore.faults)));
    QCOMPARE(restore.error, QString());
    QCOMPARE(modeOf(folder), mode_t(0700));
    for (const QString& name : backupFileOrder()) {
        QCOMPARE(modeOf(QDir(folder).filePath(name)), mode_t(0600));
        QCOMPARE(modeOf(QDir(shop.dir()).filePath(name)), mode_t(0600));
    }
    QCOMPARE(shop.records(QStringLiteral("people")).size(), 1);
}

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--backup-child") == 0)
        return runBackupChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              atoi(argv[4]));
    QCoreApplication app(argc, argv);
    TestCopy test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_copy.moc"
