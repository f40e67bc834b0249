#include "FileTrouble.h"

#include "operators/core/Operators.h"
#include "store/RecordStore.h"
#include "store/ShopData.h"
#include "store/TableCheck.h"
#include "store/TableEngine.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tw;
using namespace tw::test;

namespace {

// Writes the bytes into the file in place, so that it keeps its size and its time.
bool damageInPlace(const QString& path, qint64 offset, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before
    {
    };
    if (::stat(name.constData(), &before) != 0)
        return false;
    const int fd = ::open(name.constData(), O_WRONLY);
    const bool written =
        fd >= 0 && ::pwrite(fd, bytes.constData(), size_t(bytes.size()), offset) == bytes.size();
    if (fd >= 0)
        ::close(fd);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    return written && ::utimensat(AT_FDCWD, name.constData(), times, 0) == 0;
}

// Damage that reading the records does not notice, and that keeps the change counter too: the
// header's count of free pages is wrong.
bool damageFreePageCount(const QString& path)
{
    return damageInPlace(path, 36, QByteArray("\0\0\0\5", 4));
}

// Runs the function in a child process that ends without closing anything, as a program killed.
bool inKilledProgram(const std::function<void()>& f)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        try {
            f();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Sets the umask for the lifetime of the object.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_saved(::umask(mask)) {}
    ~Umask() { ::umask(m_saved); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_saved;
};

} // namespace

// The table files themselves: what is checked when a file is opened, what damage is found and kept,
// the files' permissions and the indexes inside them. The outward behaviour of the store, the same
// on every engine, is tested in test_store.cpp.
class TestStoreFiles : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordStore> m_store;

    RecordStore& use(const QString& alias)
    {
        m_store->selectTable(alias);
        m_store->openTable(alias + QStringLiteral(".bbr"));
        m_store->goFirst();
        return *m_store;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QCOMPARE(createShopData(m_dir->path(), QStringLiteral("pw")), QString());
        m_store = std::make_unique<RecordStore>(m_dir->path());
    }
    void cleanup()
    {
        m_store.reset();
        m_dir.reset();
    }

    void badFilesAreReportedAndKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("random bytes") << QByteArray("\x01\x93\xff\x00\x42garbage-garbage", 20).repeated(40);
        QTest::newRow("text") << QByteArray("title,price\nA,10\n");
        QTest::newRow("truncated") << QByteArray("SQLite format 3\0", 16) + QByteArray(30, '\0');
    }
    void badFilesAreReportedAndKept()
    {
        QFETCH(QByteArray, content);
        const QString path = m_store->filePath(QStringLiteral("book.bbr"));
        QFile::remove(path);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        try {
            use(QStringLiteral("book"));
            QFAIL("a bad file was opened");
        } catch (const StoreError& e) {
            QCOMPARE(e.userMessage(), QStringLiteral("数据文件损坏：book.bbr"));
        }
        // other tables still work, the bad file is untouched
        use(QStringLiteral("people")).appendRecord({QStringLiteral("未借书")});
        QVERIFY(m_store->closeAllTables());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    void anotherTableIsReported()
    {
        const QString path = m_store->filePath(QStringLiteral("book.bbr"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(m_store->filePath(QStringLiteral("people.bbr")), path));
        QVERIFY_THROWS_EXCEPTION(StoreError, use(QStringLiteral("book")));
    }

    // Valid SQLite files that are not the table of their name, and real tables damaged inside:
    // each is reported by its name when it is opened and left exactly as it was found.
    void foreignOrDamagedTablesAreReportedAndKept_data()
    {
        QTest::addColumn<QString>("victim");
        QTest::addColumn<QString>("fixture");
        QTest::newRow("members in the books' place") << "book"
                                                     << "copy:people";
        QTest::newRow("one-field table of another name") << "hjwz"
                                                         << "copy:leixing";
        QTest::newRow("yanse in a written table's place") << "leixing"
                                                          << "copy:yanse";
        QTest::newRow("too few fields") << "book"
                                        << "sql:CREATE TABLE book(f1,f2,f3)";
        QTest::newRow("too many fields") << "zujin"
                                         << "sql:CREATE TABLE zujin(f1,f2,f3,f4)";
        QTest::newRow("other field names") << "zujin"
                                           << "sql:CREATE TABLE zujin(a,b,c)";
        QTest::newRow("a view") << "hjwz"
                                << "sql:CREATE VIEW hjwz AS SELECT 1 AS f1";
        QTest::newRow("no table at all") << "fwjg"
                                         << "sql:PRAGMA user_version=1";
        QTest::newRow("a page overwritten") << "book"
                                            << "damage:page";
        QTest::newRow("cut in half") << "book"
                                     << "damage:truncate";
        // a few records' worth gone from the end: the last page's cells are cut off
        QTest::newRow("last 3000 bytes cut off") << "kalirun"
                                                 << "damage:cut-3000";
        QTest::newRow("cut to 5000 bytes") << "people"
                                           << "damage:keep-5000";
        QTest::newRow("a page zeroed") << "book"
                                       << "damage:zero-page";
        QTest::newRow("a page torn: its second half zeroed") << "book"
                                                             << "damage:torn-page";
        // damage that leaves every b-tree well formed, which only a look at the index against its
        // table finds: a bit flipped in a record's looked-up field, and in an index entry
        QTest::newRow("a bit flipped in a record") << "book"
                                                   << "damage:flip-record";
        QTest::newRow("a bit flipped in an index entry") << "book"
                                                         << "damage:flip-index";
    }
    void foreignOrDamagedTablesAreReportedAndKept()
    {
        QFETCH(QString, victim);
        QFETCH(QString, fixture);
        const QString path = m_store->filePath(victim + QStringLiteral(".bbr"));
        if (fixture.startsWith(QStringLiteral("damage:"))) {
            // a table of many pages, then damaged behind the program's back
            RecordStore& s = use(victim);
            StoreAction action(s);
            for (int i = 0; i < 200; ++i)
                s.appendRecord({QString::number(i), QString(100, QLatin1Char('x'))});
            action.commit();
            QVERIFY(m_store->closeAllTables());
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            if (fixture == QStringLiteral("damage:page")) {
                QByteArray noise(4096, Qt::Uninitialized);
                QRandomGenerator(42).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
                QVERIFY(f.seek(2 * 4096));
                QCOMPARE(f.write(noise), noise.size());
            } else if (fixture == QStringLiteral("damage:zero-page") ||
                       fixture == QStringLiteral("damage:torn-page")) {
                const bool torn = fixture == QStringLiteral("damage:torn-page");
                QVERIFY(f.seek(3 * 4096 + (torn ? 2048 : 0)));
                const QByteArray zeros(torn ? 2048 : 4096, '\0');
                QCOMPARE(f.write(zeros), zeros.size());
            } else if (fixture.startsWith(QStringLiteral("damage:flip-"))) {
                // record 124 holds "123": followed by its title in the table, by its rowid (124) in
                // the index on the first field; '1' (0x31) becomes '9' (0x39), or "123" "124"
                QByteArray bytes = f.readAll();
                const bool inIndex = fixture == QStringLiteral("damage:flip-index");
                const QByteArray found = inIndex ? QByteArray("123\x7c") : QByteArray("123xxxx");
                const qsizetype at = bytes.indexOf(found);
                QVERIFY(at > 0);
                QCOMPARE(bytes.indexOf(found, at + 1), -1);
                QVERIFY(f.seek(inIndex ? at + 2 : at));
                QVERIFY(f.putChar(inIndex ? '4' : '9'));
            } else if (fixture == QStringLiteral("damage:cut-3000")) {
                QVERIFY(f.resize(f.size() - 3000));
            } else if (fixture == QStringLiteral("damage:keep-5000")) {
                QVERIFY(f.resize(5000));
            } else {
                QVERIFY(f.resize(f.size() / 2));
            }
        } else {
            QVERIFY(QFile::remove(path));
            if (fixture.startsWith(QStringLiteral("copy:"))) {
                QVERIFY(QFile::copy(m_store->filePath(fixture.mid(5) + QStringLiteral(".bbr")), path));
            } else {
                sqlite3* db = nullptr;
                QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
                QCOMPARE(sqlite3_exec(db, fixture.mid(4).toUtf8().constData(), nullptr, nullptr, nullptr),
                         SQLITE_OK);
                QCOMPARE(sqlite3_close(db), SQLITE_OK);
            }
        }
        QByteArray before;
        if (QFile f(path); f.open(QIODevice::ReadOnly))
            before = f.readAll();
        m_store = std::make_unique<RecordStore>(m_dir->path());
        try {
            use(victim);
            QFAIL("a foreign or damaged file was opened");
        } catch (const StoreError& e) {
            QCOMPARE(e.userMessage(), QStringLiteral("数据文件损坏：%1.bbr").arg(victim));
        }
        // asked again, the same answer; the other tables go on working
        QVERIFY_THROWS_EXCEPTION(StoreError, use(victim));
        const QString other =
            victim == QStringLiteral("kalirun") ? QStringLiteral("fwjg") : QStringLiteral("kalirun");
        use(other).appendRecord({QStringLiteral("会员办卡")});
        QCOMPARE(use(other).recordCount(), 1);
        QVERIFY(m_store->closeAllTables());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == before);
    }

    // Without a sound operator table nobody can log in: every table refuses, naming system.bbr,
    // and nothing is written anywhere.
    void foreignSystemTableIsReported()
    {
        const QString path = m_store->filePath(QStringLiteral("system.bbr"));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(m_store->filePath(QStringLiteral("people.bbr")), path));
        const QByteArray before = [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        m_store = std::make_unique<RecordStore>(m_dir->path());
        for (const QString& alias : {QStringLiteral("system"), QStringLiteral("people")}) {
            try {
                use(alias);
                QFAIL("opened without a sound system.bbr");
            } catch (const StoreError& e) {
                QCOMPARE(e.userMessage(), QStringLiteral("数据文件损坏：system.bbr"));
            }
        }
        QVERIFY(m_store->closeAllTables());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == before);
    }

    // A shop that lost a table file is refused that table, named as missing, and nothing is created
    // in its place: an empty table would lose the records for good. A folder without system.bbr
    // still holds the shop that its record of the last clean close names. A table added since the
    // first twelve is made empty only where the shop never had it, as the shop itself records:
    // system.bbr lists the tables it has had, an older shop's clean-close record or a write it left
    // pending names them; a shop with none of these was made before the table. `yanse` never holds
    // a record and is made wherever it is missing.
    void missingTablesOfAShop_data()
    {
        QTest::addColumn<QString>("victim");
        QTest::addColumn<QString>("history");
        QTest::addColumn<bool>("created");
        QTest::newRow("rentals") << "borrow" << "" << false;
        QTest::newRow("goods, on a connection of its own") << "fwjg" << "" << false;
        QTest::newRow("shelf positions, on a connection of its own") << "hjwz" << "" << false;
        QTest::newRow("operators") << "system" << "" << false;
        QTest::newRow("shelf positions, system.bbr gone too") << "hjwz" << "no system" << false;
        QTest::newRow("yanse") << "yanse" << "" << true;
        for (const char* later : {"audit", "reservation", "callmark", "shift", "stocktake"}) {
            const QByteArray name(later);
            QTest::newRow(name + ", recorded in system.bbr") << later << "" << false;
            QTest::newRow(name + ", recorded, after a crash") << later << "crash" << false;
            QTest::newRow(name + ", older shop closed cleanly") << later << "older" << false;
            QTest::newRow(name + ", older shop after a crash") << later << "older,crash" << true;
        }
        QTest::newRow("reservation, older shop with a write left pending")
            << "reservation" << "older,crash,pending" << false;
    }
    void missingTablesOfAShop()
    {
        QFETCH(QString, victim);
        QFETCH(QString, history);
        QFETCH(bool, created);
        use(QStringLiteral("borrow")).appendRecord({QStringLiteral("红楼梦")});
        QVERIFY(m_store->checkTables().isEmpty());
        QVERIFY(m_store->closeAllTables()); // a clean close: the record names every table
        const QString file = victim + QStringLiteral(".bbr");
        QVERIFY(QFile::remove(m_store->filePath(file)));
        const QStringList steps = history.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (steps.contains(QStringLiteral("no system")))
            QVERIFY(QFile::remove(m_store->filePath(QStringLiteral("system.bbr"))));
        if (steps.contains(QStringLiteral("older")) || steps.contains(QStringLiteral("pending"))) {
            // what a version before the record of the tables left, or its pending write
            QString sql = steps.contains(QStringLiteral("older")) ? QStringLiteral("DROP TABLE tarnwick_tables;")
                                                                  : QString();
            if (steps.contains(QStringLiteral("pending")))
                sql += QStringLiteral("CREATE TABLE tarnwick_pending(id INTEGER PRIMARY KEY, writes TEXT NOT NULL);"
                                      "INSERT INTO tarnwick_pending(writes) VALUES('[{\"table\":\"%1\",\"rows\":[]}]');")
                           .arg(victim);
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(m_store->filePath(QStringLiteral("system.bbr"))).constData(), &db),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        if (steps.contains(QStringLiteral("crash")))
            QVERIFY(QFile::remove(m_store->filePath(TableCheck::recordFileName())));
        const QStringList before = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        // start-up asks the same before it opens anything
        QCOMPARE(missingShopTables(m_dir->path()).contains(file), !created);

        m_store = std::make_unique<RecordStore>(m_dir->path());
        if (created) {
            QCOMPARE(use(victim).recordCount(), 0);
            QVERIFY(QFile::exists(m_store->filePath(file)));
            QVERIFY(m_store->closeAllTables());
            if (victim == QLatin1String("yanse"))
                return;
            // made, the table is the shop's: lost again, even after a crash, it is missed
            QVERIFY(QFile::remove(m_store->filePath(file)));
            QFile::remove(m_store->filePath(TableCheck::recordFileName()));
            QCOMPARE(missingShopTables(m_dir->path()), QStringList{file});
            m_store = std::make_unique<RecordStore>(m_dir->path());
        }
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                use(victim);
                QFAIL("a missing table was opened");
            } catch (const StoreError& e) {
                QCOMPARE(e.kind(), StoreError::Kind::Missing);
                QCOMPARE(e.userMessage(), QStringLiteral("数据文件丢失：") + file);
            }
        }
        QVERIFY(m_store->closeAllTables());
        m_store.reset();
        if (!created) {
            // nothing made, beside the record of this clean close
            QStringList after = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
            if (!before.contains(TableCheck::recordFileName()))
                after.removeOne(TableCheck::recordFileName());
            QCOMPARE(after, before);
        }
        QVERIFY(!QFileInfo::exists(QDir(m_dir->path()).filePath(file)));
    }

    // A table of an older shop, there but not yet in system.bbr's record, is recorded when the shop
    // is first opened: lost after that, it is missed.
    void tablesOfAnOlderShopAreRecordedWhenSeen()
    {
        QVERIFY(m_store->closeAllTables());
        m_store.reset();
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(QDir(m_dir->path()).filePath("system.bbr")).constData(), &db),
                     SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "DROP TABLE tarnwick_tables", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(TableCheck::recordFileName())));
        m_store = std::make_unique<RecordStore>(m_dir->path());
        QCOMPARE(use(QStringLiteral("people")).recordCount(), 0);
        m_store.reset();
        // without the clean-close record, system.bbr's record alone tells
        QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(TableCheck::recordFileName())));
        for (const char* file : {"shift.bbr", "stocktake.bbr"})
            QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(file)));
        QCOMPARE(missingShopTables(m_dir->path()), (QStringList{"shift.bbr", "stocktake.bbr"}));
    }

    // What start-up asks of a folder: which of its tables a shop lacks, nothing for a folder that
    // holds no shop yet.
    void missingShopTablesOfAFolder()
    {
        QCOMPARE(missingShopTables(m_dir->path()), QStringList());
        for (const char* file : {"borrow.bbr", "audit.bbr", "yanse.bbr", "sell.bbr"})
            QVERIFY(QFile::remove(m_store->filePath(file)));
        QCOMPARE(missingShopTables(m_dir->path()), (QStringList{"borrow.bbr", "sell.bbr", "audit.bbr"}));

        QTemporaryDir empty;
        QCOMPARE(missingShopTables(empty.path()), QStringList());
        // a clean-close record is left, every table gone: still a shop
        QVERIFY(m_store->closeAllTables());
        QVERIFY(QFile::exists(m_store->filePath(TableCheck::recordFileName())));
        QVERIFY(QFile::copy(m_store->filePath(TableCheck::recordFileName()),
                            QDir(empty.path()).filePath(TableCheck::recordFileName())));
        const QStringList missing = missingShopTables(empty.path());
        for (const TableLayout& t : allTables()) {
            if (!t.addedLater)
                QVERIFY2(missing.contains(t.fileName()), qPrintable(t.fileName()));
        }
        QVERIFY(!missing.contains(QStringLiteral("yanse.bbr")));
    }

    // A full check reads every page of a table file; it is made on the first use of a table whose
    // file may have changed since the program last closed it cleanly, and spared otherwise. The
    // damage is made where the history says, and keeps the file's size, time and change counter.
    void fullCheckWhenATableMayHaveChanged_data()
    {
        QTest::addColumn<QString>("history");
        QTest::addColumn<bool>("checked");
        QTest::newRow("closed cleanly") << "damage" << false;
        QTest::newRow("closed cleanly, then a session that only read") << "read,damage" << false;
        QTest::newRow("killed after reading only") << "killed-reading,damage" << false;
        QTest::newRow("killed after a write") << "killed-writing,damage" << true;
        QTest::newRow("killed, then closed cleanly without the table")
            << "killed-writing,damage,read" << true;
        QTest::newRow("stamps garbled") << "damage,garble" << true;
        QTest::newRow("stamps of another folder") << "damage,foreign" << true;
        QTest::newRow("replaced by a copy of itself") << "copy,damage" << true;
        // a file time the clock has not reached proves nothing: a later change may keep it
        QTest::newRow("dated ahead of the clock") << "ahead,read-book,damage" << true;
    }
    void fullCheckWhenATableMayHaveChanged()
    {
        QFETCH(QString, history);
        QFETCH(bool, checked);
        const QString dir = m_dir->path();
        const QString book = m_store->filePath(QStringLiteral("book.bbr"));
        const QString record = m_store->filePath(TableCheck::recordFileName());
        {
            RecordStore& s = use(QStringLiteral("book"));
            StoreAction action(s);
            for (int i = 0; i < 100; ++i)
                s.appendRecord({QString::number(i), QString(100, QLatin1Char('x'))});
            action.commit();
        }
        use(QStringLiteral("people"));
        QVERIFY(m_store->closeAllTables());
        m_store.reset();
        auto readPeople = [&] {
            RecordStore s(dir);
            s.selectTable(QStringLiteral("people"));
            s.openTable(QStringLiteral("people.bbr"));
            return s.closeAllTables();
        };

        for (const QString& step : history.split(QLatin1Char(','))) {
            if (step == QStringLiteral("damage")) {
                QVERIFY(damageFreePageCount(book));
            } else if (step == QStringLiteral("read")) {
                QVERIFY(readPeople());
            } else if (step == QStringLiteral("read-book")) {
                RecordStore s(dir);
                s.selectTable(QStringLiteral("book"));
                s.openTable(QStringLiteral("book.bbr"));
                QVERIFY(s.closeAllTables());
            } else if (step == QStringLiteral("ahead")) {
                timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
                QVERIFY(::clock_gettime(CLOCK_REALTIME, &times[1]) == 0);
                times[1].tv_sec += 3600;
                QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(book).constData(), times, 0) == 0);
            } else if (step.startsWith(QStringLiteral("killed-"))) {
                const bool write = step == QStringLiteral("killed-writing");
                QVERIFY(inKilledProgram([&] {
                    auto* s = new RecordStore(dir); // never closed
                    s->selectTable(QStringLiteral("people"));
                    s->openTable(QStringLiteral("people.bbr"));
                    if (write)
                        s->appendRecord({QStringLiteral("未借书"), QStringLiteral("张三")});
                }));
            } else if (step == QStringLiteral("garble")) {
                QVERIFY(QFile::exists(record));
                QFile f(record);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QByteArray text = f.readAll();
                QVERIFY(text.contains(QByteArrayLiteral("book.bbr ")));
                text.replace(QByteArrayLiteral("book.bbr "), QByteArrayLiteral("book.bbr x"));
                QVERIFY(f.seek(0) && f.write(text) == text.size());
            } else if (step == QStringLiteral("foreign")) {
                // a folder copied with its files: the same names and sizes, but other files
                QTemporaryDir other;
                QCOMPARE(createShopData(other.path(), QStringLiteral("pw")), QString());
                {
                    RecordStore s(other.path());
                    QVERIFY(s.closeAllTables());
                }
                QVERIFY(QFile::remove(record));
                QVERIFY(QFile::copy(QDir(other.path()).filePath(TableCheck::recordFileName()), record));
            } else if (step == QStringLiteral("copy")) {
                struct stat st
                {
                };
                QVERIFY(::stat(QFile::encodeName(book).constData(), &st) == 0);
                const QString spare = book + QStringLiteral(".spare");
                QVERIFY(QFile::copy(book, spare));
                QVERIFY(::rename(QFile::encodeName(spare).constData(), QFile::encodeName(book).constData()) ==
                        0);
                const timespec times[2] = {st.st_atim, st.st_mtim};
                QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(book).constData(), times, 0) == 0);
            }
        }

        m_store = std::make_unique<RecordStore>(dir);
        const QByteArray before = [&] {
            QFile f(book);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        try {
            QCOMPARE(use(QStringLiteral("book")).recordCount(), 100);
            QVERIFY2(!checked, "damage that a full check finds went unnoticed");
        } catch (const StoreError& e) {
            QVERIFY2(checked, "a file unchanged since a clean close was checked in full");
            QCOMPARE(e.userMessage(), QStringLiteral("数据文件损坏：book.bbr"));
            QVERIFY(e.reason().contains(QStringLiteral("freelist")));
            QVERIFY(m_store->closeAllTables());
            QFile f(book);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(f.readAll() == before);
            // and it stays refused, however the program was closed
            m_store = std::make_unique<RecordStore>(dir);
            QVERIFY_THROWS_EXCEPTION(StoreError, use(QStringLiteral("book")));
        }
    }

    // A table spared the full check (unchanged since a clean close) that turns out damaged when a
    // change reaches it is refused from then on, and not stamped as sound when the program closes.
    void damageFoundByAWriteRefusesTheTable()
    {
        RecordStore& s = use(QStringLiteral("book"));
        {
            StoreAction action(s);
            for (int i = 0; i < 100; ++i)
                s.appendRecord({QString::number(i), QString(200, QLatin1Char('x'))});
            action.commit();
        }
        QVERIFY(m_store->closeAllTables());
        // the first free page is a page of records: the next growth would write over them
        const QString book = m_store->filePath(QStringLiteral("book.bbr"));
        QVERIFY(damageInPlace(book, 32, QByteArray("\0\0\0\3\0\0\0\1", 8)));
        const QByteArray before = [&] {
            QFile f(book);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        m_store = std::make_unique<RecordStore>(m_dir->path());
        QCOMPARE(use(QStringLiteral("book")).recordCount(), 100);
        try {
            use(QStringLiteral("book"))
                .appendRecord({QStringLiteral("new"), QString(3000, QLatin1Char('y'))});
            QFAIL("a record was written into a damaged file");
        } catch (const StoreError& e) {
            QCOMPARE(e.userMessage(), QStringLiteral("数据文件损坏：book.bbr"));
        }
        QVERIFY_THROWS_EXCEPTION(StoreError, use(QStringLiteral("book")));
        QCOMPARE(use(QStringLiteral("hjwz")).recordCount(), 0);
        QVERIFY(m_store->closeAllTables());
        QFile f(book);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == before);
        m_store = std::make_unique<RecordStore>(m_dir->path());
        QVERIFY_THROWS_EXCEPTION(StoreError, use(QStringLiteral("book")));
    }

    // The data folder holds members' names, telephone numbers and money: it is its user's alone,
    // whatever the umask, and an older folder made readable by others is closed when it is opened.
    void dataIsPrivateToItsUser_data()
    {
        QTest::addColumn<int>("umask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
    }
    void dataIsPrivateToItsUser()
    {
        QFETCH(int, umask);
        m_store.reset();
        const Umask mask{mode_t(umask)};
        QTemporaryDir parent;
        const QString dir = QDir(parent.path()).filePath(QStringLiteral("a/shop"));
        QCOMPARE(ensurePrivateFolder(dir), QString());
        QCOMPARE(modeOf(dir), mode_t(0700));
        QCOMPARE(modeOf(QDir(parent.path()).filePath(QStringLiteral("a"))), mode_t(0700));
        QCOMPARE(createShopData(dir, QStringLiteral("pw")), QString());
        // a shop made before the log of changes: the log is made on opening
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(QDir(dir).filePath("system.bbr")).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, "DROP TABLE tarnwick_tables", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        QVERIFY(QFile::remove(QDir(dir).filePath(TableCheck::recordFileName())));
        QVERIFY(QFile::remove(QDir(dir).filePath(QStringLiteral("audit.bbr"))));
        {
            RecordStore s(dir);
            s.selectTable(QStringLiteral("people"));
            s.openTable(QStringLiteral("people.bbr"));
            StoreAction action(s);
            s.appendRecord({QStringLiteral("未借书"), QStringLiteral("张三")});
            // the journal of the open action
            QCOMPARE(modeOf(QDir(dir).filePath(QStringLiteral("people.bbr-journal"))), mode_t(0600));
            s.selectTable(QStringLiteral("kalirun"));
            s.openTable(QStringLiteral("kalirun.bbr"));
            s.appendRecord({QStringLiteral("会员办卡"), QStringLiteral("张三")});
            action.commit();
            QVERIFY(s.closeAllTables());
        }
        const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), allTables().size() + 1); // the tables and the stamps of the clean close
        for (const QString& f : files)
            QVERIFY2(modeOf(QDir(dir).filePath(f)) == 0600, qPrintable(f));

        // an older folder, open to everyone
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        for (const QString& f : files)
            QVERIFY(::chmod(QFile::encodeName(QDir(dir).filePath(f)).constData(), 0644) == 0);
        const QStringList others{QStringLiteral("set.ini"), QStringLiteral(".tarnwick.lock"),
                                 QStringLiteral("people.bbr-journal"), QStringLiteral("readme.txt")};
        for (const QString& f : others) {
            QFile file(QDir(dir).filePath(f));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::ReadOther));
        }
        QVERIFY(::chmod(QFile::encodeName(QDir(dir).filePath(QStringLiteral("book.bbr"))).constData(),
                        0444) == 0);
        {
            RecordStore s(dir);
            s.selectTable(QStringLiteral("hjwz"));
            s.openTable(QStringLiteral("hjwz.bbr"));
            QCOMPARE(modeOf(dir), mode_t(0700));
            for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
                const mode_t expected = f == QStringLiteral("readme.txt") ? 0644 // not the program's
                                        : f == QStringLiteral("book.bbr") ? 0400 // stays read-only
                                                                          : 0600;
                QVERIFY2(
                    modeOf(QDir(dir).filePath(f)) == expected,
                    qPrintable(QStringLiteral("%1: %2").arg(f).arg(modeOf(QDir(dir).filePath(f)), 0, 8)));
            }
        }
        QVERIFY(::chmod(QFile::encodeName(QDir(dir).filePath(QStringLiteral("book.bbr"))).constData(),
                        0600) == 0);
    }

    void closedTablesLeaveOnlyTheirFiles()
    {
        use(QStringLiteral("book")).appendRecord({QStringLiteral("1")});
        QVERIFY(m_store->closeAllTables());
        QStringList files = QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden);
        // beside the tables only the stamps of the clean close, which spare the next start a full check
        QVERIFY(files.removeOne(TableCheck::recordFileName()));
        for (const QString& f : files)
            QVERIFY2(f.endsWith(QStringLiteral(".bbr")), qPrintable(f));
        QCOMPARE(files.size(), allTables().size());
    }

    // A shop written before the tables carried indexes: its files get them when they are opened,
    // the lookups find the same records through them, and the files stay plain tables for sqlite3.
    void indexesAreAddedToAnOlderShop()
    {
        QVERIFY(m_store->closeAllTables());
        m_store.reset();
        const QString people = QDir(m_dir->path()).filePath(QStringLiteral("people.bbr"));
        auto sql = [&](const QString& statement, QStringList* rows = nullptr) {
            sqlite3* db = nullptr;
            const bool opened = sqlite3_open(QFile::encodeName(people).constData(), &db) == SQLITE_OK;
            sqlite3_stmt* st = nullptr;
            const QByteArray text = statement.toUtf8();
            bool ok = opened && sqlite3_prepare_v2(db, text.constData(), -1, &st, nullptr) == SQLITE_OK;
            int rc;
            while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
                QStringList cells;
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    cells << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
                if (rows)
                    *rows << cells.join(QLatin1Char('|'));
            }
            ok = ok && rc == SQLITE_DONE;
            sqlite3_finalize(st);
            sqlite3_close(db);
            return ok;
        };
        QStringList indexes;
        QVERIFY(sql(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index'"), &indexes));
        QCOMPARE(indexes, QStringList());
        QVERIFY(sql(QStringLiteral("INSERT INTO people(f1,f2,f4) VALUES('未借书','王伟','1'),('未借书','李娜','2'),"
                                   "('借书中','王伟','3'),('未借书','',NULL)")));

        m_store = std::make_unique<RecordStore>(m_dir->path());
        RecordStore& s = use(QStringLiteral("people"));
        QVERIFY(s.findNext(2, QStringLiteral("王伟")));
        QCOMPARE(s.recordNumber(), 1);
        s.skip();
        QVERIFY(s.findNext(2, QStringLiteral("王伟")));
        QCOMPARE(s.readField(4), QStringLiteral("3"));
        s.skip();
        QVERIFY(!s.findNext(2, QStringLiteral("王伟")));
        s.goFirst();
        QVERIFY(s.findNext(4, QString())); // an empty text finds a field never written too
        QCOMPARE(s.recordNumber(), 4);
        s.goFirst();
        QVERIFY(s.findNext(2, QString()));
        QCOMPARE(s.recordNumber(), 4);
        QVERIFY(m_store->closeAllTables());

        indexes.clear();
        QVERIFY(sql(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"), &indexes));
        QCOMPARE(indexes, (QStringList{QStringLiteral("people_f2"), QStringLiteral("people_f4")}));
        QStringList plan;
        QVERIFY(sql(QStringLiteral("EXPLAIN QUERY PLAN SELECT rowid FROM people WHERE f2='王伟' AND rowid>=1 "
                                   "ORDER BY rowid LIMIT 1"),
                    &plan));
        QVERIFY2(plan.join(QLatin1Char(' ')).contains(QStringLiteral("people_f2")), qPrintable(plan.join(' ')));
        QStringList check;
        QVERIFY(sql(QStringLiteral("PRAGMA integrity_check"), &check));
        QCOMPARE(check, QStringList{QStringLiteral("ok")});
    }

    // A file keeps the key of its last record once that record is removed, in a small table of its
    // own beside the records: only then, so that a file that never lost its last record (one
    // written before, too) is the table alone, and its keys go on from the highest one. Either way
    // the file stays a valid, undamaged table that sqlite3 reads, and the program started afresh,
    // checking the file in full, goes on above the kept key.
    void removedLastKeyIsKeptInTheFile()
    {
        const QString leixing = m_store->filePath(QStringLiteral("leixing.bbr"));
        const auto sql = [&](const QString& statement) {
            sqlite3* db = nullptr;
            QStringList rows;
            if (sqlite3_open_v2(QFile::encodeName(leixing).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                SQLITE_OK) {
                sqlite3_stmt* st = nullptr;
                if (sqlite3_prepare_v2(db, statement.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK) {
                    while (sqlite3_step(st) == SQLITE_ROW)
                        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                } else {
                    rows << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
                }
                sqlite3_finalize(st);
            }
            sqlite3_close(db);
            return rows.join(QLatin1Char(','));
        };
        const auto keyOf = [&](const QString& text) {
            RecordStore& s = use(QStringLiteral("leixing"));
            return s.findNext(1, text) ? s.currentKey() : qint64(-1);
        };
        const QString tables =
            QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
        for (const char* text : {"a", "b", "c"})
            use(QStringLiteral("leixing")).appendRecord({QString::fromLatin1(text)});
        RecordStore& s = use(QStringLiteral("leixing"));
        s.goToRecord(2); // a record in the middle: nothing to keep
        s.deleteRecord();
        s.purgeDeleted();
        QVERIFY(m_store->closeAllTables());
        QCOMPARE(sql(tables), QStringLiteral("leixing"));
        QCOMPARE(sql(QStringLiteral("SELECT rowid FROM leixing")), QStringLiteral("1,3"));

        // as a shop of before: its keys go on from the highest
        QCOMPARE(keyOf(QStringLiteral("c")), qint64(3));
        use(QStringLiteral("leixing")).appendRecord({QStringLiteral("d")});
        QCOMPARE(keyOf(QStringLiteral("d")), qint64(4));
        RecordStore& t = use(QStringLiteral("leixing"));
        QCOMPARE(t.deleteWhere([&] { return t.readField(1) != QStringLiteral("a"); }), 2);
        QVERIFY(m_store->closeAllTables());
        QCOMPARE(sql(tables), QStringLiteral("leixing,tarnwick_last_key"));
        QCOMPARE(sql(QStringLiteral("SELECT k FROM tarnwick_last_key")), QStringLiteral("4"));
        QCOMPARE(sql(QStringLiteral("SELECT f1 FROM leixing")), QStringLiteral("a"));
        QCOMPARE(sql(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(checkTableFile(leixing, *findTable(QStringLiteral("leixing"))), QString());

        // started afresh after a crash: the file is checked in full and taken
        QVERIFY(QFile::remove(m_store->filePath(TableCheck::recordFileName())));
        m_store = std::make_unique<RecordStore>(m_dir->path());
        use(QStringLiteral("leixing")).appendRecord({QStringLiteral("e")});
        QCOMPARE(keyOf(QStringLiteral("e")), qint64(5));
        // the kept key moves up only when the last record goes again
        RecordStore& u = use(QStringLiteral("leixing"));
        u.goToRecord(2);
        u.deleteRecord();
        u.purgeDeleted();
        QVERIFY(m_store->closeAllTables());
        QCOMPARE(sql(QStringLiteral("SELECT k FROM tarnwick_last_key")), QStringLiteral("5"));
        use(QStringLiteral("leixing")).appendRecord({QStringLiteral("f")});
        QCOMPARE(keyOf(QStringLiteral("f")), qint64(6));
        QVERIFY(m_store->closeAllTables());
        QCOMPARE(sql(QStringLiteral("SELECT group_concat(rowid || f1) FROM leixing")),
                 QStringLiteral("1a,6f"));
    }
};

QTEST_GUILESS_MAIN(TestStoreFiles)
#include "test_store_files.moc"
