// What the user is told about a shop folder that lost table files: each file named as missing, the
// newest complete automatic copy that still holds it, and how to put it back.
#include "maintenance/core/AutoBackup.h"
#include "maintenance/core/MissingTables.h"
#include "store/RecordStore.h"
#include "store/ShopData.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tw;
using namespace tw::test;

// Checks the text missingTablesMessage builds from missingShopTables. The first line names every
// lost file. Each file then gets a line pointing at the newest complete automatic copy that holds
// it, or at a manual backup when none does. A last line on how to restore appears only when some
// copy exists.
class TestMissingTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageNamesTheNewestCopyThatHoldsTheFile()
    {
        Shop shop;
        const QDate first(2014, 10, 7);
        // Three complete automatic copies, dated 2014-10-07, 2014-10-08 and 2014-10-09.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(shop.store().closeAllTables());
            QCOMPARE(writeAutoBackup(shop.store(), QString(), first.addDays(i)), QString());
        }
        // the newest copy has lost its rentals as well; a newer copy left half-way counts for nothing
        QVERIFY(QFile::remove(QDir(autoBackupFolder(shop.dir(), first.addDays(2))).filePath("borrow.bbr")));
        // A folder for 2014-10-10 that holds borrow.bbr alone: it is the newest copy but not a
        // complete one, so the message must never point at it.
        QVERIFY(QDir().mkpath(autoBackupFolder(shop.dir(), first.addDays(3))));
        QVERIFY(QFile::copy(shop.store().filePath("borrow.bbr"),
                            QDir(autoBackupFolder(shop.dir(), first.addDays(3))).filePath("borrow.bbr")));
        QVERIFY(shop.store().closeAllTables());
        QVERIFY(QFile::remove(shop.store().filePath("borrow.bbr")));
        QVERIFY(QFile::remove(shop.store().filePath("people.bbr")));
        // yanse.bbr is removed too, yet the expected list below leaves it out, so its loss is not
        // reported.
        QVERIFY(QFile::remove(shop.store().filePath("yanse.bbr")));

        const QStringList missing = missingShopTables(shop.dir());
        // The order is missingShopTables' own, not the order in which the files were removed.
        QCOMPARE(missing, (QStringList{"people.bbr", "borrow.bbr"}));
        const QString message = missingTablesMessage(shop.dir(), missing);
        const QStringList lines = message.split('\n');
        QCOMPARE(lines.first(), QStringLiteral("数据文件丢失：people.bbr、borrow.bbr"));
        // Files that are missing must not be called damaged.
        QVERIFY2(!message.contains(QStringLiteral("损坏")), qPrintable(message));
        const QString peopleCopy = QDir::toNativeSeparators(
            QDir(autoBackupFolder(shop.dir(), first.addDays(2))).filePath("people.bbr"));
        const QString borrowCopy = QDir::toNativeSeparators(
            QDir(autoBackupFolder(shop.dir(), first.addDays(1))).filePath("borrow.bbr"));
        // people.bbr is still in the 2014-10-09 copy, so that newest complete copy is named;
        // borrow.bbr was removed from it, so the next check falls back to 2014-10-08.
        QVERIFY2(lines.contains(QStringLiteral("people.bbr：最新的完整自动备份 2014-10-09 中有这个文件：") +
                                peopleCopy),
                 qPrintable(message));
        QVERIFY2(lines.contains(QStringLiteral("borrow.bbr：最新的完整自动备份 2014-10-08 中有这个文件：") +
                                borrowCopy),
                 qPrintable(message));
        QVERIFY2(lines.last().startsWith(QStringLiteral("恢复方法：把自动备份中的文件复制回数据文件夹")),
                 qPrintable(message));
    }

    // No automatic copy is ever written here, so the file's line sends the user to a manual backup
    // and no restore instructions follow.
    void messageWithoutAnyCopy()
    {
        Shop shop;
        QVERIFY(shop.store().closeAllTables());
        QVERIFY(QFile::remove(shop.store().filePath("sell.bbr")));
        const QString message = missingTablesMessage(shop.dir(), missingShopTables(shop.dir()));
        QVERIFY2(message.startsWith(QStringLiteral("数据文件丢失：sell.bbr\n")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("sell.bbr：自动备份中没有这个文件，请从手动备份")),
                 qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("恢复方法")), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestMissingTables)
#include "test_missing_tables.moc"
