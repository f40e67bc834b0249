// The restore of a server shop: one transaction that takes every table of the backup and the log
// entry, or, when any file of the backup is bad, nothing at all.
#include "support/EngineShop.h"

#include "maintenance/core/ShopTransfer.h"
#include "maintenance/core/TableCopy.h"
#include "maintenance/core/TableRestore.h"
#include "operators/core/AuditLog.h"
#include "store/PgEngine.h"
#include "store/RecordStore.h"
#include "store/TableEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tw;
using namespace tw::test;

namespace {

// The operator and time come back in the restore's log entry below, written as 2014-10-9 20:15:00.
const AuditStamp stamp{QStringLiteral("店员乙"), QDateTime(QDate(2014, 10, 9), QTime(20, 15, 0))};

// One list of records per table, in allTables() order, so index t lines up with allTables().at(t)
// in the final comparison.
QList<QList<QStringList>> allTablesOf(RecordStore& s)
{
    QList<QList<QStringList>> out;
    for (const TableLayout& layout : allTables())
        out << allRecords(s, layout.alias);
    return out;
}

// Overwrites bytes 8192 to 20479, three 4096-byte blocks, with one fixed value and writes the file
// back at the same length; the file must exceed 24576 bytes, so the table needs enough records.
void damage(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    QVERIFY(bytes.size() > 6 * 4096);
    for (int i = 2 * 4096; i < 5 * 4096; ++i)
        bytes[i] = char(0x5A);
    QVERIFY(f.seek(0));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestRestoreServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TW_REQUIRE_TEST_SERVER(); }

    void badBackupChangesNothingAndGoodOneIsOneTransaction()
    {
        TestDatabase db;
        QVERIFY2(!db.conninfo().isEmpty(), qPrintable(db.error()));
        QCOMPARE(createShopOnServer(db.conninfo(), QStringLiteral("pw")), QString());
        QTemporaryDir counter;
        RecordStore store(counter.path(), makePgEngine(db.conninfo()));
        // 200 book records of over 100 characters each make book.bbr in the backup large enough
        // for damage().
        for (int i = 0; i < 200; ++i) {
            useTable(store, QStringLiteral("book"))
                .appendRecord({QStringLiteral("备份里的书%1").arg(i), QString(100, QLatin1Char('b'))});
        }
        useTable(store, QStringLiteral("people"))
            .appendRecord({QStringLiteral("未借书"), QStringLiteral("备份里的会员")});
        useTable(store, QStringLiteral("zujin"))
            .appendRecord({QStringLiteral("小说"), QStringLiteral("0.5")});
        logChange(store, {QStringLiteral("老板"), QDateTime(QDate(2014, 10, 9), QTime(9, 0))},
                  auditDeleteSales(), QStringLiteral("早上"), QString());
        QTemporaryDir place;
        const QString folder = backupFolderPath(place.path());
        QCOMPARE(backupServerShop(store, folder), QString());
        // What the backup holds, taken before today's work is added.
        const QList<QList<QStringList>> backedUp = allTablesOf(store);

        // Today's work, which a partial restore would mix with the backup.
        useTable(store, QStringLiteral("people"))
            .appendRecord({QStringLiteral("未借书"), QStringLiteral("今天的会员")});
        useTable(store, QStringLiteral("kalirun"))
            .appendRecord({QStringLiteral("会员充值收入"), QStringLiteral("今天的会员")});
        useTable(store, QStringLiteral("zujin"))
            .appendRecord({QStringLiteral("漫画"), QStringLiteral("0.3")});
        // The state that every refused restore must leave untouched.
        const QList<QList<QStringList>> today = allTablesOf(store);

        // A damaged table and a file of another table: refused, both named, nothing changed.
        damage(QDir(folder).filePath(QStringLiteral("book.bbr")));
        QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("sell.bbr"))));
        QVERIFY(QFile::copy(QDir(folder).filePath(QStringLiteral("hjwz.bbr")),
                            QDir(folder).filePath(QStringLiteral("sell.bbr"))));
        RestoreReport report = restoreServerShop({folder, folder, false}, db.conninfo(), stamp);
        QStringList named;
        for (const CopyFailure& f : report.faults)
            named << f.fileName;
        QCOMPARE(named, (QStringList{"book.bbr", "sell.bbr"}));
        QVERIFY(!report.changed);
        QCOMPARE(allTablesOf(store), today);

        // An automatic copy must hold every table.
        QTemporaryDir copy;
        QVERIFY(QFile::copy(QDir(folder).filePath(QStringLiteral("people.bbr")),
                            QDir(copy.path()).filePath(QStringLiteral("people.bbr"))));
        report = restoreServerShop({copy.path(), QStringLiteral("2014年10月8日 自动备份"), true},
                                   db.conninfo(), stamp);
        QCOMPARE(report.faults.size(), 10);
        QCOMPARE(allTablesOf(store), today);

        // The backup made whole again, without its rent table: every other table is the backup's, the
        // rent table stays, and the log keeps its entries and gains the restore's.
        QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("book.bbr"))));
        QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("sell.bbr"))));
        QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("zujin.bbr"))));
        report = restoreServerShop({folder, folder, false}, db.conninfo(), stamp);
        QCOMPARE(report.error, QString());
        QVERIFY(report.faults.isEmpty());
        QVERIFY(report.changed);
        QCOMPARE(report.kept, (QStringList{"book.bbr", "sell.bbr", "zujin.bbr"}));
        const QList<QList<QStringList>> after = allTablesOf(store);
        // audit is skipped because it gains the restore's entry; yanse is never taken from the
        // backup, so it and the kept tables must match today, and every other table must match the
        // backup.
        for (int t = 0; t < allTables().size(); ++t) {
            const QString alias = allTables().at(t).alias;
            if (alias == QLatin1String("audit"))
                continue;
            const bool kept =
                report.kept.contains(alias + QStringLiteral(".bbr")) || alias == QLatin1String("yanse");
            QVERIFY2(after.at(t) == (kept ? today.at(t) : backedUp.at(t)), qPrintable(alias));
        }
        const QList<QStringList> log = allRecords(store, QStringLiteral("audit"));
        // The morning entry, logged before the backup, and the restore's own entry.
        QCOMPARE(log.size(), 2);
        QCOMPARE(log.at(0).at(2), auditDeleteSales());
        // Time, operator, action and subject; the subject is the source's display name, here the
        // folder path itself.
        QCOMPARE(log.at(1).mid(0, 4), (QStringList{"2014-10-9 20:15:00", "店员乙", "导入数据库", folder}));
        // Column 4 lists the tables kept from the current shop.
        QVERIFY2(
            log.at(1).at(4).contains(QStringLiteral("保留当前文件的数据表：book.bbr、sell.bbr、zujin.bbr")),
            qPrintable(log.at(1).at(4)));
        store.closeAllTables();
    }
};

QTEST_GUILESS_MAIN(TestRestoreServer)
#include "test_restore_server.moc"
