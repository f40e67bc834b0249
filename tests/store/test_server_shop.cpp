#include "support/EngineShop.h"

#include "config/Settings.h"
#include "maintenance/core/ShopTransfer.h"
#include "operators/core/Operators.h"
#include "store/PgEngine.h"
#include "store/RecordStore.h"
#include "store/TableEngine.h"

#include "store/TableCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace tw;
using namespace tw::test;

namespace {

QStringList alarmKeys()
{
    return {Settings::cardBalanceAlarmKey(), Settings::overdueDaysAlarmKey(), Settings::stockAlarmKey()};
}

// Text that the copy between a folder and the server must carry unchanged: what COPY and SQL
// treat specially, line breaks inside a field, Chinese beyond GBK.
const QStringList& awkwardTexts()
{
    static const QStringList texts{QStringLiteral("红楼梦\t第一回\n甄士隐\r\n"),
                                   QStringLiteral("\\N"),
                                   QStringLiteral("\\."),
                                   QStringLiteral("C:\\书\\\\"),
                                   QStringLiteral("O'Brien\"; DROP TABLE book; --"),
                                   QStringLiteral("𠀀😀한국어"),
                                   QString()};
    return texts;
}

// Writes records into most tables, with gaps in the keys (removed records, an action taken back),
// so that a copy must keep the order of the records and not their keys.
void fillShop(RecordStore& s)
{
    const QStringList& texts = awkwardTexts();
    for (int i = 0; i < texts.size(); ++i) {
        useTable(s, QStringLiteral("book"))
            .appendRecord({QStringLiteral("978%1").arg(i), texts.at(i), QStringLiteral("HLM"),
                           QString::number(i), QStringLiteral("小说"), QStringLiteral("10"),
                           QStringLiteral("30.5")});
        QStringList member(16);
        member[0] = QStringLiteral("未借书");
        member[1] = QStringLiteral("会员%1").arg(i) + texts.at(i);
        member[13] = i % 2 ? QStringLiteral("1") : QStringLiteral("0");
        member[15] = texts.at(i);
        useTable(s, QStringLiteral("people")).appendRecord(member);
        useTable(s, QStringLiteral("kalirun"))
            .appendRecord({QStringLiteral("会员充值收入"), member[1], QStringLiteral("男"),
                           QString::number(i), texts.at(i), QStringLiteral("2014-10-9")});
    }
    RecordStore& book = useTable(s, QStringLiteral("book"));
    book.goToRecord(2);
    book.deleteRecord();
    book.purgeDeleted();
    {
        StoreAction action(s);
        useTable(s, QStringLiteral("book")).appendRecord({QStringLiteral("taken back")});
        useTable(s, QStringLiteral("people")).appendRecord({QStringLiteral("taken back")});
    }
    useTable(s, QStringLiteral("book"))
        .appendRecord({QStringLiteral("978-last"), QStringLiteral("最后一本")});
    useTable(s, QStringLiteral("hjwz")).appendRecord({texts.first()});
    useTable(s, QStringLiteral("fwjg"))
        .appendRecord({QStringLiteral("F1"), QStringLiteral("书签"), QStringLiteral("3"), texts.at(1)});
}

// Every table's records, in record order.
QList<QList<QStringList>> allTablesOf(RecordStore& s)
{
    QList<QList<QStringList>> out;
    for (const TableLayout& layout : allTables())
        out << allRecords(s, layout.alias);
    return out;
}

QStringList alarmsOf(const Settings& settings)
{
    QStringList out;
    for (const QString& key : alarmKeys())
        out << settings.read(key, key);
    return out;
}

// The folder's files and their bytes.
QMap<QString, QByteArray> folderContents(const QString& dir)
{
    QMap<QString, QByteArray> out;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
        QFile f(QDir(dir).filePath(name));
        out.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)"));
    }
    return out;
}

// Every file and folder under `dir`, hidden ones too: its name, mode, size, time to the nanosecond
// and a digest of its bytes.
QStringList folderSnapshot(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st
        {
        };
        ::lstat(QFile::encodeName(path).constData(), &st);
        QByteArray digest;
        QFile f(path);
        if (S_ISREG(st.st_mode) && f.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
        out << QStringLiteral("%1 %2 %3 %4.%5 %6")
                   .arg(QDir(dir).relativeFilePath(path))
                   .arg(st.st_mode, 0, 8)
                   .arg(qint64(st.st_size))
                   .arg(qint64(st.st_mtim.tv_sec))
                   .arg(qint64(st.st_mtim.tv_nsec))
                   .arg(QString::fromLatin1(digest));
    }
    out.sort();
    return out;
}

// Runs SQL on the system.bbr of a folder.
bool onSystemFile(const QString& folder, const char* sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(QDir(folder).filePath("system.bbr")).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Runs SQL on a server database.
bool onServer(const QString& conninfo, const char* sql)
{
    PGconn* conn = PQconnectdb(conninfo.toUtf8().constData());
    PGresult* r = PQexec(conn, sql);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    PQfinish(conn);
    return ok;
}

} // namespace

// A shop on the PostgreSQL server as a whole: its settings, kept with its tables, and its copies to
// and from a shop folder.
class TestServerShop : public QObject
{
    Q_OBJECT

private:
    EngineShop m_shop;

    Settings settingsOf(RecordStore& store)
    {
        return Settings(store.filePath(QStringLiteral("set.ini")), &store);
    }

private Q_SLOTS:
    void init()
    {
        TW_REQUIRE_TEST_SERVER();
        const QString error = m_shop.reset(true);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    void cleanup() { m_shop.close(); }

    // The settings of a server shop are the shop's: every counter reads what any counter wrote, at
    // once, nothing is cached, any text is kept (no GBK file stands between), and the counter's own
    // folder has no say.
    void settingsAreKeptWithTheShop()
    {
        RecordStore& mine = m_shop.store();
        QTemporaryDir elsewhere; // a counter on another computer
        RecordStore far(elsewhere.path(), makePgEngine(m_shop.conninfo()));
        Settings a = settingsOf(mine);
        Settings b = settingsOf(far);
        QCOMPARE(alarmsOf(a), (QStringList{"10", "5", "3"}));

        const QString beyondGbk = QStringLiteral("十五😀한 ₩");
        QString error;
        QVERIFY2(a.write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), beyondGbk, &error),
                 qPrintable(error));
        QCOMPARE(a.stockAlarmText(), beyondGbk);
        QCOMPARE(b.stockAlarmText(), beyondGbk);
        QVERIFY(b.write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), QStringLiteral("4")));
        QCOMPARE(a.stockAlarmText(), QStringLiteral("4"));
        QCOMPARE(a.stockAlarm(), 4.0);
        // a value is one line, as in set.ini
        QVERIFY(a.write(QStringLiteral("小票"), QStringLiteral("抬头"), QStringLiteral("书店\r\n欢迎")));
        QCOMPARE(b.read(QStringLiteral("小票"), QStringLiteral("抬头")), QStringLiteral("书店  欢迎"));
        QCOMPARE(b.read(QStringLiteral("小票"), QStringLiteral("没有")), QString());

        // no set.ini is written, and one put into the folder is not read
        QVERIFY(!QFile::exists(mine.filePath(QStringLiteral("set.ini"))));
        Settings file(mine.filePath(QStringLiteral("set.ini")));
        QVERIFY(file.write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), QStringLiteral("99")));
        QCOMPARE(a.stockAlarmText(), QStringLiteral("4"));
        QCOMPARE(alarmsOf(settingsOf(*m_shop.openStore())), (QStringList{"10", "5", "4"}));
    }

    // A server that cannot be reached neither gives settings nor takes them, and says so.
    void settingsOfAnUnreachableServer()
    {
        QTemporaryDir dir;
        RecordStore gone(dir.path(), makePgEngine(QStringLiteral("host=127.0.0.1 port=1 connect_timeout=2")));
        Settings settings = settingsOf(gone);
        QCOMPARE(settings.stockAlarmText(), QString());
        QString error;
        QVERIFY(!settings.write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), QStringLiteral("4"),
                                &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("set.ini"))));
    }

    // The shop exported is a folder the program opens like any other: the same records in the same
    // order in every table, the same alarm thresholds. A folder that holds tables is refused and
    // left as it was.
    void exportGivesTheSameShopAsAFolder()
    {
        RecordStore& server = m_shop.store();
        fillShop(server);
        Settings serverSettings = settingsOf(server);
        for (const auto& [key, value] : {std::pair{Settings::cardBalanceAlarmKey(), QStringLiteral("12.5")},
                                         std::pair{Settings::overdueDaysAlarmKey(), QStringLiteral("7")},
                                         std::pair{Settings::stockAlarmKey(), QStringLiteral("1")}})
            QVERIFY(serverSettings.write(key, key, value));
        const QList<QList<QStringList>> expected = allTablesOf(server);
        // one book removed, one taken back, one added
        QCOMPARE(allRecords(server, QStringLiteral("book")).size(), awkwardTexts().size());

        QTemporaryDir out;
        const QString folder = QDir(out.path()).filePath(QStringLiteral("店"));
        QCOMPARE(exportServerShop(m_shop.conninfo(), folder), QString());
        {
            RecordStore exported(folder);
            QCOMPARE(allTablesOf(exported), expected);
            QVERIFY(exported.closeAllTables());
        }
        QCOMPARE(alarmsOf(Settings(QDir(folder).filePath(QStringLiteral("set.ini")))),
                 (QStringList{"12.5", "7", "1"}));

        const QMap<QString, QByteArray> before = folderContents(folder);
        useTable(server, QStringLiteral("hjwz")).appendRecord({QStringLiteral("新的")});
        const QString refused = exportServerShop(m_shop.conninfo(), folder);
        QVERIFY2(refused.contains(QStringLiteral("已有数据表，没有做任何改动")), qPrintable(refused));
        QCOMPARE(folderContents(folder), before);

        // A setting that set.ini (GBK) cannot hold is not exported as something else: the export
        // says so and writes nothing.
        QVERIFY(serverSettings.write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), QStringLiteral("三😀")));
        const QString other = QDir(out.path()).filePath(QStringLiteral("另一个"));
        const QString notExported = exportServerShop(m_shop.conninfo(), other);
        QVERIFY2(notExported.contains(QStringLiteral("无法保存的字符，没有导出")), qPrintable(notExported));
        QVERIFY(!QFileInfo::exists(other));
    }

    // A folder copied onto an empty database gives the server shop the folder's records, in order,
    // and its thresholds. A database that already holds a shop is refused and keeps its records and
    // settings.
    void importCopiesAFolderOnceAndRefusesAShop()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        QCOMPARE(createShopData(folder, QStringLiteral("pw")), QString());
        QList<QList<QStringList>> expected;
        {
            RecordStore files(folder);
            fillShop(files);
            expected = allTablesOf(files);
            QVERIFY(files.closeAllTables());
        }
        Settings folderSettings(QDir(folder).filePath(QStringLiteral("set.ini")));
        QVERIFY(folderSettings.write(Settings::cardBalanceAlarmKey(), Settings::cardBalanceAlarmKey(),
                                     QStringLiteral("20")));
        QVERIFY(
            folderSettings.write(Settings::stockAlarmKey(), Settings::stockAlarmKey(), QStringLiteral("2")));

        TestDatabase empty;
        QVERIFY2(!empty.conninfo().isEmpty(), qPrintable(empty.error()));
        QCOMPARE(importShopFolder(folder, empty.conninfo()), QString());
        QTemporaryDir counter;
        RecordStore imported(counter.path(), makePgEngine(empty.conninfo()));
        QCOMPARE(allTablesOf(imported), expected);
        QCOMPARE(alarmsOf(settingsOf(imported)), (QStringList{"20", "", "2"}));

        // the shop is in use: a second import, of this folder or another, changes nothing
        useTable(imported, QStringLiteral("hjwz")).appendRecord({QStringLiteral("在用")});
        QVERIFY(settingsOf(imported).write(Settings::overdueDaysAlarmKey(), Settings::overdueDaysAlarmKey(),
                                           QStringLiteral("9")));
        const QList<QList<QStringList>> inUse = allTablesOf(imported);
        QTemporaryDir fresh;
        QCOMPARE(createShopData(fresh.path(), QStringLiteral("other")), QString());
        for (const QString& from : {folder, fresh.path()}) {
            QCOMPARE(importShopFolder(from, empty.conninfo()),
                     QStringLiteral("数据库服务器上已有一个店的数据，没有做任何改动。"));
            QCOMPARE(allTablesOf(imported), inUse);
            QCOMPARE(alarmsOf(settingsOf(imported)), (QStringList{"20", "9", "2"}));
        }
        // nor is a shop made anew over it
        QCOMPARE(createShopOnServer(empty.conninfo(), QStringLiteral("pw")),
                 QStringLiteral("数据库服务器上已有一个店的数据，没有做任何改动。"));
        QCOMPARE(allTablesOf(imported), inUse);
    }

    // A folder that lacks one of its tables, or holds a field the server cannot keep (a NUL
    // character), is refused with the reason, and the server is left without a shop: a later import
    // of a sound folder goes through.
    void importRefusesAnIncompleteFolderOrANulField_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("rentals missing") << "remove:borrow.bbr" << "数据文件丢失：borrow.bbr\n";
        QTest::newRow("yanse missing") << "remove:yanse.bbr" << "数据文件丢失：yanse.bbr\n";
        QTest::newRow("a NUL in a book type")
            << "nul" << "leixing.bbr 的第 2 条记录（字段 f1）含有 NUL 字符，数据库服务器不能保存它。";
    }
    void importRefusesAnIncompleteFolderOrANulField()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString folder = dir.path();
        QCOMPARE(createShopData(folder, QStringLiteral("pw")), QString());
        {
            RecordStore files(folder);
            fillShop(files);
            useTable(files, QStringLiteral("leixing")).appendRecord({QStringLiteral("小说")});
            useTable(files, QStringLiteral("leixing"))
                .appendRecord({QStringLiteral("书") + QChar(0) + QStringLiteral("签")});
            QVERIFY(files.closeAllTables());
        }
        if (fault.startsWith(QStringLiteral("remove:")))
            QVERIFY(QFile::remove(QDir(folder).filePath(fault.mid(7))));
        const QMap<QString, QByteArray> before = folderContents(folder);

        TestDatabase empty;
        QVERIFY2(!empty.conninfo().isEmpty(), qPrintable(empty.error()));
        const QString error = importShopFolder(folder, empty.conninfo());
        QVERIFY2(error.contains(said), qPrintable(error));
        QVERIFY(!checkServerShop(empty.conninfo()).isEmpty());
        if (fault.startsWith(QStringLiteral("remove:")))
            QCOMPARE(folderContents(folder), before);

        QVERIFY2(fault == QLatin1String("nul") || error.endsWith(QStringLiteral("没有导入任何数据。")),
                 qPrintable(error));

        QTemporaryDir sound;
        QCOMPARE(createShopData(sound.path(), QStringLiteral("pw")), QString());
        QCOMPARE(importShopFolder(sound.path(), empty.conninfo()), QString());
    }

    // The import only reads the folder: whether it goes through or is refused, every file and folder
    // in it keeps its name, bytes, size, time and mode, even the clean-close record and a mode open
    // to others that the program would close. A table added since the first twelve that the shop had
    // and lacks now is refused, named; a shop made before such a table imports it empty.
    void importOnlyReadsTheFolder_data()
    {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("refused");
        QTest::newRow("closed cleanly") << "" << "";
        QTest::newRow("after a crash") << "crash" << "";
        QTest::newRow("made before the newer tables") << "older" << "";
        for (const char* file : {"audit.bbr", "reservation.bbr", "callmark.bbr", "shift.bbr", "stocktake.bbr"})
            QTest::newRow(QByteArray(file) + " lost") << "lost,crash" << QString::fromLatin1(file);
        QTest::newRow("reservation.bbr lost, older shop closed cleanly") << "older,lost" << "reservation.bbr";
    }
    void importOnlyReadsTheFolder()
    {
        QFETCH(QString, history);
        QFETCH(QString, refused);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("shop"));
        QCOMPARE(createShopData(folder, QStringLiteral("pw")), QString());
        QList<QList<QStringList>> expected;
        {
            RecordStore files(folder);
            fillShop(files);
            useTable(files, QStringLiteral("reservation"))
                .appendRecord({QStringLiteral("红楼梦"), QStringLiteral("张三")});
            expected = allTablesOf(files);
            QVERIFY(files.closeAllTables());
        }
        const QStringList later{"reservation.bbr", "callmark.bbr", "shift.bbr", "stocktake.bbr"};
        if (history.contains(QStringLiteral("older"))) {
            QVERIFY(onSystemFile(folder, "DROP TABLE tarnwick_tables"));
            if (refused.isEmpty()) {
                QVERIFY(QFile::remove(QDir(folder).filePath(TableCheck::recordFileName())));
                for (const QString& file : later)
                    QVERIFY(QFile::remove(QDir(folder).filePath(file)));
                for (int i = 13; i < expected.size(); ++i)
                    expected[i].clear();
            }
        }
        if (history.contains(QStringLiteral("lost")))
            QVERIFY(QFile::remove(QDir(folder).filePath(refused)));
        if (history.contains(QStringLiteral("crash")))
            QFile::remove(QDir(folder).filePath(TableCheck::recordFileName()));
        // an older folder, open to others: the program would make it private
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(::chmod(QFile::encodeName(QDir(folder).filePath(f)).constData(), 0644) == 0);
        const QStringList before = folderSnapshot(folder);

        TestDatabase empty;
        QVERIFY2(!empty.conninfo().isEmpty(), qPrintable(empty.error()));
        const QString error = importShopFolder(folder, empty.conninfo());
        QCOMPARE(folderSnapshot(folder), before);
        if (!refused.isEmpty()) {
            QVERIFY2(error.startsWith(QStringLiteral("数据文件丢失：") + refused + QLatin1Char('\n')), qPrintable(error));
            QVERIFY(!checkServerShop(empty.conninfo()).isEmpty());
            return;
        }
        QCOMPARE(error, QString());
        QTemporaryDir counter;
        RecordStore imported(counter.path(), makePgEngine(empty.conninfo()));
        QCOMPARE(allTablesOf(imported), expected);
    }

    // A table lost from a server shop that had it is refused, named, and not made again empty; a
    // shop made before the record of its tables was kept makes a newer table it lacks, never one of
    // the first twelve.
    void lostServerTableIsRefused_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("older");
        QTest::addColumn<bool>("created");
        for (const char* table : {"audit", "reservation", "callmark", "shift", "stocktake"}) {
            QTest::newRow(table) << table << false << false;
            QTest::newRow(QByteArray(table) + ", older shop") << table << true << true;
        }
        QTest::newRow("shelf positions") << "hjwz" << false << false;
        QTest::newRow("shelf positions, older shop") << "hjwz" << true << false;
    }
    void lostServerTableIsRefused()
    {
        QFETCH(QString, table);
        QFETCH(bool, older);
        QFETCH(bool, created);
        TestDatabase db;
        QVERIFY2(!db.conninfo().isEmpty(), qPrintable(db.error()));
        QCOMPARE(createShopOnServer(db.conninfo(), QStringLiteral("pw")), QString());
        if (older)
            QVERIFY(onServer(db.conninfo(), "DROP TABLE tarnwick_tables"));
        QVERIFY(onServer(db.conninfo(), QStringLiteral("DROP TABLE %1").arg(table).toUtf8().constData()));
        QTemporaryDir counter;
        {
            RecordStore store(counter.path(), makePgEngine(db.conninfo()));
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    QCOMPARE(useTable(store, table).recordCount(), 0);
                    QVERIFY2(created, "a lost table was made again");
                } catch (const StoreError& e) {
                    QVERIFY2(!created, qPrintable(e.userMessage()));
                    QCOMPARE(e.kind(), StoreError::Kind::Missing);
                    QCOMPARE(e.userMessage(), QStringLiteral("数据库服务器上的数据表丢失：") + table);
                }
            }
            store.closeAllTables();
        }
        if (!created)
            return;
        // made, the table is the shop's from then on
        QVERIFY(onServer(db.conninfo(), QStringLiteral("DROP TABLE %1").arg(table).toUtf8().constData()));
        RecordStore again(counter.path(), makePgEngine(db.conninfo()));
        QVERIFY_THROWS_EXCEPTION(StoreError, useTable(again, table).recordCount());
    }
};

QTEST_GUILESS_MAIN(TestServerShop)
#include "test_server_shop.moc"
