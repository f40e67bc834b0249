// The daily copies the program makes at its first close of a day: made once a day, whole and
// checked, kept 14 daily and 8 weekly, unchanged tables linked between copies, room made on a full
// disk, leftovers removed, a window up meanwhile, and offered by date when a backup is restored.
#include "generator/core/ShopGenerator.h"
#include "store/DataFolderLock.h"
#include "maintenance/AutoBackupWindow.h"
#include "maintenance/Restore.h"
#include "maintenance/core/AutoBackup.h"
#include "store/RecordStore.h"
#include "store/TableEngine.h"
#include "store/Tables.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QSet>
#include <QTest>

#include <sys/stat.h>

using namespace tw;
using namespace tw::test;

namespace {

const QStringList copiedFiles = backupFileOrder() << QStringLiteral("audit.bbr");

QByteArray content(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray digest(const QString& path)
{
    return QCryptographicHash::hash(content(path), QCryptographicHash::Sha256);
}

quint64 inodeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// The bytes of the files under a folder, each file (inode) counted once, as the disk holds them.
qint64 bytesUnder(const QString& folder)
{
    QSet<quint64> seen;
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && !seen.contains(quint64(st.st_ino))) {
            seen.insert(quint64(st.st_ino));
            total += qint64(st.st_size);
        }
    }
    return total;
}

qint64 tableBytes(const QString& dataDir)
{
    qint64 total = 0;
    for (const TableLayout& t : allTables())
        total += QFileInfo(QDir(dataDir).filePath(t.fileName())).size();
    return total;
}

// A day at the counter, written straight through the store: a rental, a return, a sale, a top-up
// and the journal, a member's balance and a book's stock.
void workADay(RecordStore& store, int day)
{
    const QString n = QString::number(day);
    store.beginAction();
    store.selectTable(QStringLiteral("borrow"));
    store.openTable(QStringLiteral("borrow.bbr"));
    store.appendRecord(
        {QStringLiteral("书") + n, QStringLiteral("B") + n, {}, {}, {}, {}, QStringLiteral("林晓")});
    store.goFirst();
    store.modifyRecord({{15, QStringLiteral("已还")}});
    store.selectTable(QStringLiteral("sell"));
    store.openTable(QStringLiteral("sell.bbr"));
    store.appendRecord(
        {QStringLiteral("S") + n, QStringLiteral("笔记本"), QStringLiteral("1"), QStringLiteral("5")});
    store.selectTable(QStringLiteral("kalirun"));
    store.openTable(QStringLiteral("kalirun.bbr"));
    store.appendRecord({QStringLiteral("会员充值收入"), QStringLiteral("林晓"), {}, n, {}, n});
    store.selectTable(QStringLiteral("people"));
    store.openTable(QStringLiteral("people.bbr"));
    store.goToRecord(1 + day % 5);
    store.modifyRecord({{7, QString::number(100 + day)}});
    store.selectTable(QStringLiteral("book"));
    store.openTable(QStringLiteral("book.bbr"));
    store.goToRecord(1 + day % 7);
    store.modifyRecord({{6, QString::number(day % 9)}});
    store.commitAction();
}

} // namespace

class TestAutoBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Packing at a close is bounded by time; a loaded test machine must not change what is packed.
    void init() { setAutoBackupPackingTime(-1); }
    void cleanup()
    {
        closeAllWindows();
        setAutoBackupFreeSpaceProbe({});
        setAutoBackupPackingTime(0);
    }

    // Sixty days of closes, one a day: 14 daily and 8 weekly copies stay, the ones the rule names,
    // each a complete shop with what the store held on its day.
    void sixtyDaysKeepFourteenDailyAndEightWeekly()
    {
        Shop shop;
        const QDate first(2014, 9, 1);
        QList<QDate> days;
        for (int i = 0; i < 60; ++i) {
            const QDate day = first.addDays(i);
            shop.clock().set(QDateTime(day, QTime(21, 0)));
            shop.append(QStringLiteral("kalirun"), {QStringLiteral("会员充值收入"),
                                                    QStringLiteral("林晓"),
                                                    {},
                                                    QString::number(i),
                                                    {},
                                                    day.toString("yyyy-M-d")});
            QVERIFY(shop.store().closeAllTables());
            QVERIFY(autoBackupDue(shop.dir(), day));
            QCOMPARE(writeAutoBackup(shop.store(), QString(), day), QString());
            QVERIFY(!autoBackupDue(shop.dir(), day));
            days << day;
        }
        const QList<QDate> present = autoBackupDates(shop.dir());
        // the daily copies: the newest 14 days
        QCOMPARE(present.mid(0, 14).first(), first.addDays(59));
        QCOMPARE(present.mid(0, 14).last(), first.addDays(46));
        // the weekly copies: the Monday (the week's first copy) of each of the 8 newest weeks,
        // the two newest of which are daily copies too
        QList<QDate> mondays;
        for (QDate d = first.addDays(59); mondays.size() < 8; d = d.addDays(-1))
            if (d.dayOfWeek() == 1)
                mondays << d;
        for (const QDate& monday : mondays)
            QVERIFY2(present.contains(monday), qPrintable(monday.toString()));
        QList<QDate> expected = present.mid(0, 14);
        for (const QDate& monday : mondays)
            if (!expected.contains(monday))
                expected << monday;
        QCOMPARE(present, expected);
        QCOMPARE(present.size(), 14 + 6);
        QCOMPARE(autoBackupsKept(present), present);
        // only the kept folders are left on disk
        QCOMPARE(QDir(autoBackupRoot(shop.dir())).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 20);
        // the two newest copies are plain tables, the older ones packed
        for (qsizetype i = 0; i < present.size(); ++i)
            QCOMPARE(autoBackupPacked(shop.dir(), present.at(i)), i >= 2);
        // a copy is a shop: the journal as it was at that day's close, once unpacked
        QTemporaryDir reading;
        QCOMPARE(unpackAutoBackup(shop.dir(), present.last(), reading.path()), QString());
        for (const QString& name : copiedFiles)
            QVERIFY2(QFileInfo::exists(reading.filePath(name)), qPrintable(name));
        RecordStore copy(reading.path());
        copy.selectTable("kalirun");
        copy.openTable("kalirun.bbr");
        QCOMPARE(copy.recordCount(), int(first.daysTo(present.last())) + 1);
    }

    // A copy left half-way (no mark) is no copy: not offered and made again.
    void halfWrittenCopyDoesNotCount()
    {
        Shop shop;
        const QDate day(2014, 10, 9);
        QVERIFY(QDir().mkpath(autoBackupFolder(shop.dir(), day)));
        QVERIFY(autoBackupDue(shop.dir(), day));
        QVERIFY(autoBackupDates(shop.dir()).isEmpty());
        QVERIFY(shop.store().closeAllTables());
        QCOMPARE(writeAutoBackup(shop.store(), QString(), day), QString());
        QCOMPARE(autoBackupDates(shop.dir()), QList<QDate>{day});
    }

    // A copy holds each table byte for byte. The next day a table that did not change is the same
    // file as the day before (one inode, one copy on the disk), a changed one a new file, and no
    // copy ever shares its file with the shop's table, which SQLite changes in place: writing to the
    // shop afterwards leaves every kept copy as it was.
    void unchangedTablesAreLinkedBetweenCopiesOnly()
    {
        Shop shop;
        shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("林晓")});
        QVERIFY(shop.store().closeAllTables());
        const QDate first(2014, 10, 9);
        QCOMPARE(writeAutoBackup(shop.store(), QString(), first), QString());
        const QDir day1(autoBackupFolder(shop.dir(), first));
        for (const QString& name : copiedFiles) {
            QVERIFY2(QFileInfo::exists(day1.filePath(name)), qPrintable(name));
            QCOMPARE(content(day1.filePath(name)), content(QDir(shop.dir()).filePath(name)));
        }

        shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("周敏")});
        QVERIFY(shop.store().closeAllTables());
        QCOMPARE(writeAutoBackup(shop.store(), QString(), first.addDays(1)), QString());
        const QDir day2(autoBackupFolder(shop.dir(), first.addDays(1)));
        for (const QString& name : copiedFiles) {
            const QString live = QDir(shop.dir()).filePath(name);
            QCOMPARE(content(day2.filePath(name)), content(live));
            QVERIFY2(inodeOf(day2.filePath(name)) != inodeOf(live), qPrintable(name));
            QVERIFY2(inodeOf(day1.filePath(name)) != inodeOf(live), qPrintable(name));
            if (name == QStringLiteral("people.bbr"))
                QVERIFY(inodeOf(day2.filePath(name)) != inodeOf(day1.filePath(name)));
            else
                QVERIFY2(inodeOf(day2.filePath(name)) == inodeOf(day1.filePath(name)), qPrintable(name));
        }

        // Later changes to the shop, to a table linked between the two copies and to the one that
        // was not, reach no copy.
        QHash<QString, QByteArray> kept;
        for (const QString& name : copiedFiles) {
            kept.insert(QStringLiteral("1/") + name, digest(day1.filePath(name)));
            kept.insert(QStringLiteral("2/") + name, digest(day2.filePath(name)));
        }
        shop.append(QStringLiteral("book"), {QStringLiteral("B9"), QStringLiteral("后来的书")});
        shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("后来的会员")});
        QVERIFY(shop.store().closeAllTables());
        for (const QString& name : copiedFiles) {
            QCOMPARE(digest(day1.filePath(name)), kept.value(QStringLiteral("1/") + name));
            QCOMPARE(digest(day2.filePath(name)), kept.value(QStringLiteral("2/") + name));
        }

        // Two days later both are older than the two newest copies and packed; unpacked they are
        // the tables as they were, byte for byte. A packed file damaged on the disk is refused.
        QCOMPARE(writeAutoBackup(shop.store(), QString(), first.addDays(2)), QString());
        QCOMPARE(writeAutoBackup(shop.store(), QString(), first.addDays(3)), QString());
        for (int d = 1; d <= 2; ++d) {
            QVERIFY(autoBackupPacked(shop.dir(), first.addDays(d - 1)));
            QTemporaryDir unpacked;
            QCOMPARE(unpackAutoBackup(shop.dir(), first.addDays(d - 1), unpacked.path()), QString());
            for (const QString& name : copiedFiles)
                QCOMPARE(digest(unpacked.filePath(name)),
                         kept.value(QString::number(d) + QLatin1Char('/') + name));
        }
        QVERIFY(!autoBackupPacked(shop.dir(), first.addDays(2)));
        {
            QFile packed(day1.filePath(QStringLiteral("kalirun.bbr.zst")));
            QVERIFY(packed.open(QIODevice::ReadWrite));
            QByteArray bytes = packed.readAll();
            bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x55);
            QVERIFY(packed.seek(0));
            packed.write(bytes);
        }
        QTemporaryDir damaged;
        QVERIFY(
            unpackAutoBackup(shop.dir(), first, damaged.path()).startsWith(QStringLiteral("kalirun.bbr：")));
        QVERIFY(!QFileInfo::exists(damaged.filePath(QStringLiteral("kalirun.bbr"))));

        // everything written is its owner's alone
        QDirIterator it(autoBackupRoot(shop.dir()), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            struct stat st
            {
            };
            QVERIFY(::stat(QFile::encodeName(entry.filePath()).constData(), &st) == 0);
            QCOMPARE(int(st.st_mode & 0777), entry.isDir() ? 0700 : 0600);
        }
    }

    // When the disk lacks room for the day's copy, copies go before it is written: first those the
    // rule would drop, then the oldest, never the newest complete one. When even that is not enough
    // the copy fails, leaves nothing half-written, and the newest complete copy is still there.
    void fullDiskMakesRoomBeforeTheCopy_data()
    {
        QTest::addColumn<bool>("roomOnceOneIsGone");
        QTest::newRow("room once the oldest copy is gone") << true;
        QTest::newRow("no room even with one copy left") << false;
    }
    void fullDiskMakesRoomBeforeTheCopy()
    {
        QFETCH(bool, roomOnceOneIsGone);
        Shop shop;
        const QDate first(2014, 10, 1);
        QList<QDate> written;
        for (int i = 0; i < 5; ++i) {
            shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QString::number(i)});
            QVERIFY(shop.store().closeAllTables());
            QCOMPARE(writeAutoBackup(shop.store(), QString(), first.addDays(i)), QString());
            written.prepend(first.addDays(i));
        }
        shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("今天的会员")});
        QVERIFY(shop.store().closeAllTables());
        // Only the changed table needs room (the others are linked): the disk is one byte short of it
        // and of the spare megabyte, or far short.
        const qint64 people = QFileInfo(QDir(shop.dir()).filePath(QStringLiteral("people.bbr"))).size();
        const qint64 used = bytesUnder(shop.dir());
        const qint64 disk = used + (qint64(1) << 20) + (roomOnceOneIsGone ? people - 1 : -10 * people);
        setAutoBackupFreeSpaceProbe([&](const QString&) { return disk - bytesUnder(shop.dir()); });
        const QDate today = first.addDays(5);
        const QString error = writeAutoBackup(shop.store(), QString(), today);
        if (roomOnceOneIsGone) {
            QCOMPARE(error, QString());
            QCOMPARE(autoBackupDates(shop.dir()), QList<QDate>{today} + written.mid(0, 4));
        } else {
            QVERIFY2(error.contains(QStringLiteral("磁盘空间不足")), qPrintable(error));
            QCOMPARE(autoBackupDates(shop.dir()), QList<QDate>{written.first()});
        }
        // the copy left is whole: every table, each as it was that day
        const QDir newest(autoBackupFolder(shop.dir(), autoBackupDates(shop.dir()).first()));
        for (const QString& name : copiedFiles)
            QVERIFY2(QFileInfo::exists(newest.filePath(name)), qPrintable(name));
        const QStringList entries = QDir(autoBackupRoot(shop.dir()))
                                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : entries)
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));
    }

    // What copies that did not finish left is removed before the next one: dated folders without
    // their mark up to today, folders and files on their way in, also inside a finished copy. A
    // folder of another name, or one dated after today (a clock set back), is not ours to remove.
    void leftoversOfUnfinishedCopiesAreRemoved()
    {
        Shop shop;
        QVERIFY(shop.store().closeAllTables());
        const QDate today(2014, 10, 9);
        QCOMPARE(writeAutoBackup(shop.store(), QString(), today.addDays(-3)), QString());
        const QDir root(autoBackupRoot(shop.dir()));
        const auto makeFile = [](const QString& path, qint64 size) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(int(size), 'x'));
        };
        QVERIFY(root.mkpath(QStringLiteral("2014-10-07")));
        makeFile(root.filePath(QStringLiteral("2014-10-07/book.bbr")), 4096);
        QVERIFY(root.mkpath(QStringLiteral("2014-10-09")));
        makeFile(root.filePath(QStringLiteral("2014-10-09/.people.bbr.tw-abc123")), 25000);
        QVERIFY(root.mkpath(QStringLiteral(".2014-10-08.tw-xyz789")));
        makeFile(root.filePath(QStringLiteral(".2014-10-08.tw-xyz789/sell.bbr")), 4096);
        makeFile(root.filePath(QStringLiteral("2014-10-06/.kalirun.bbr.tw-old000")), 25000);
        QVERIFY(root.mkpath(QStringLiteral("2014-10-12")));
        QVERIFY(root.mkpath(QStringLiteral("老板的备份")));

        QCOMPARE(writeAutoBackup(shop.store(), QString(), today), QString());
        QCOMPARE(autoBackupDates(shop.dir()), (QList<QDate>{today, today.addDays(-3)}));
        QCOMPARE(root.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"2014-10-06", "2014-10-09", "2014-10-12", "老板的备份"}));
        for (const QString& day : {QStringLiteral("2014-10-06"), QStringLiteral("2014-10-09")}) {
            const QStringList files = QDir(root.filePath(day)).entryList(QDir::Files | QDir::Hidden);
            for (const QString& f : files)
                QVERIFY2(!f.contains(QStringLiteral(".tw-")), qPrintable(day + "/" + f));
        }
    }

    // Sixty days of a demo shop, worked every day or left untouched: the copies kept take at most
    // six times the shop.
    void sixtyDaysOfCopiesStaySmall_data()
    {
        QTest::addColumn<bool>("worked");
        QTest::newRow("worked every day") << true;
        QTest::newRow("no change at all") << false;
    }
    void sixtyDaysOfCopiesStaySmall()
    {
        QFETCH(bool, worked);
        QTemporaryDir dir;
        const QDate first(2014, 9, 1);
        QCOMPARE(generateShop(dir.path(), QStringLiteral("boss"), ShopSize{}, QDateTime(first, QTime(9, 0))),
                 QString());
        for (int i = 0; i < 60; ++i) {
            if (worked) {
                RecordStore store(dir.path());
                workADay(store, i);
                QVERIFY(store.closeAllTables());
            }
            QCOMPARE(writeAutoBackupOfFolder(dir.path(), first.addDays(i)), QString());
        }
        QCOMPARE(autoBackupDates(dir.path()).size(), 20);
        const qint64 shopBytes = tableBytes(dir.path());
        const qint64 copyBytes = bytesUnder(autoBackupRoot(dir.path()));
        const double ratio = double(copyBytes) / double(shopBytes);
        qInfo("copies after 60 days (%s): %lld bytes, shop %lld bytes, %.2fx",
              worked ? "worked" : "unchanged", copyBytes, shopBytes, ratio);
        QVERIFY2(ratio <= 6.0, qPrintable(QString::number(ratio)));
    }

    // A window says the day's copy is being written, with its progress, until the copy is done.
    void windowStaysUpWhileTheCopyIsWritten()
    {
        Shop shop;
        QVERIFY(shop.store().closeAllTables());
        QList<int> shown;
        QStringList texts;
        const QString error =
            writeAutoBackupWithWindow(shop.store(), QString(), QDate(2014, 10, 9), [&](qint64, qint64) {
                QWidget* w = findWindow(QStringLiteral("AutoBackupProgressWindow"));
                QVERIFY(w);
                texts << child<QLabel>(w, QStringLiteral("标签1"))->text();
                shown << child<QProgressBar>(w, QStringLiteral("进度条1"))->value();
            });
        QCOMPARE(error, QString());
        QVERIFY(!shown.isEmpty());
        QCOMPARE(texts.first(), QStringLiteral("正在备份今天的数据…"));
        QCOMPARE(shown.first(), 0);
        QCOMPARE(shown.last(), 1000);
        QVERIFY(std::is_sorted(shown.cbegin(), shown.cend()));
        QVERIFY(!findWindow(QStringLiteral("AutoBackupProgressWindow")));
        QVERIFY(!autoBackupDue(shop.dir(), QDate(2014, 10, 9)));
    }

    // A second start while the closing copy is written is told so; once it is written, or when the
    // note was left by a program that is gone, it is only told that the program runs.
    void secondStartDuringTheClosingCopy()
    {
        QTemporaryDir dir;
        DataFolderLock running(dir.path());
        QCOMPARE(running.tryLock(), DataFolderLock::State::Locked);
        QVERIFY(running.setWritingClosingCopy(true));
        DataFolderLock second(dir.path());
        const DataFolderLock::State state = second.tryLock();
        QCOMPARE(state, DataFolderLock::State::ClosingCopy);
        QVERIFY2(second.message(state).contains(QStringLiteral("正在写入今天的自动备份")),
                 qPrintable(second.message(state)));
        struct stat st
        {
        };
        QVERIFY(::stat(QFile::encodeName(dir.filePath(DataFolderLock::closingCopyFileName())).constData(),
                       &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QVERIFY(running.setWritingClosingCopy(false));
        QCOMPARE(DataFolderLock(dir.path()).tryLock(), DataFolderLock::State::RunningHere);

        QFile stale(dir.filePath(DataFolderLock::closingCopyFileName()));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("999999999\n");
        stale.close();
        QCOMPARE(DataFolderLock(dir.path()).tryLock(), DataFolderLock::State::RunningHere);
    }

    // The restore offers the daily copies by date; the chosen one is restored.
    void restoreOffersTheCopiesByDate()
    {
        Shop shop;
        shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("九号的会员")});
        QVERIFY(shop.store().closeAllTables());
        QCOMPARE(writeAutoBackup(shop.store(), QString(), QDate(2014, 10, 9)), QString());
        shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("十号的会员")});
        QVERIFY(shop.store().closeAllTables());
        QCOMPARE(writeAutoBackup(shop.store(), QString(), QDate(2014, 10, 10)), QString());
        shop.append(QStringLiteral("people"), {QStringLiteral("未借书"), QStringLiteral("后来的会员")});
        QVERIFY(shop.store().closeAllTables());

        bool folderAsked = false;
        setRestoreFolderChooser([&](QWidget*, const QString&, const QString&) {
            folderAsked = true;
            return QString();
        });
        QStringList offered;
        BoxWatcher watcher;
        watcher.onWindow("AutoBackupChoiceWindow", [&](QWidget* w) {
            auto* list = w->findChild<QListWidget*>("列表框1");
            for (int i = 0; i < list->count(); ++i)
                offered << list->item(i)->text();
            list->setCurrentRow(1); // the older copy
            pressEnter(list);
        });
        QCOMPARE(RestoreDatabase(nullptr, shop.ctx()), true);
        setRestoreFolderChooser({});
        QVERIFY(!folderAsked);
        QCOMPARE(offered,
                 (QStringList{"2014年10月10日 自动备份", "2014年10月9日 自动备份", "选择其他文件夹…"}));
        QCOMPARE(shop.records("people").size(), 1);
        QCOMPARE(shop.records("people").at(0).at(1), QStringLiteral("九号的会员"));
    }
};

QTEST_MAIN(TestAutoBackup)
#include "test_auto_backup.moc"
