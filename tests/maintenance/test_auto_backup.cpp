// The daily copies the program makes at its first close of a day: made once a day, whole and
// checked, kept 14 daily and 8 weekly, and offered by date when a backup is restored.
#include "maintenance/Restore.h"
#include "maintenance/core/AutoBackup.h"
#include "store/RecordStore.h"
#include "store/TableEngine.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QListWidget>
#include <QTest>

using namespace tw;
using namespace tw::test;

class TestAutoBackup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { closeAllWindows(); }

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
            shop.append(QStringLiteral("kalirun"), {QStringLiteral("会员充值收入"), QStringLiteral("林晓"), {},
                                                    QString::number(i), {}, day.toString("yyyy-M-d")});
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
        // a copy is a shop: the journal as it was at that day's close
        const QString oldest = autoBackupFolder(shop.dir(), present.last());
        QVERIFY(QFileInfo::exists(QDir(oldest).filePath("audit.bbr")));
        RecordStore copy(oldest);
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
        QCOMPARE(offered, (QStringList{"2014年10月10日 自动备份", "2014年10月9日 自动备份", "选择其他文件夹…"}));
        QCOMPARE(shop.records("people").size(), 1);
        QCOMPARE(shop.records("people").at(0).at(1), QStringLiteral("九号的会员"));
    }
};

QTEST_MAIN(TestAutoBackup)
#include "test_auto_backup.moc"
