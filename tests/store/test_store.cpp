#include "FileTrouble.h"

#include "store/RecordStore.h"
#include "store/ShopData.h"
#include "store/TableCheck.h"
#include "store/TableEngine.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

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

class TestStore : public QObject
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
    void fill(const QString& alias, const QStringList& firstFields)
    {
        RecordStore& s = use(alias);
        for (const QString& v : firstFields)
            s.appendRecord({v});
    }
    QStringList column(const QString& alias, int field)
    {
        RecordStore& s = use(alias);
        QStringList out;
        for (int i = 0, n = s.recordCount(); i < n; ++i) {
            out << s.readField(field);
            s.skip();
        }
        return out;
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

    void emptyTable()
    {
        RecordStore& s = use(QStringLiteral("book"));
        QCOMPARE(s.recordCount(), 0);
        QVERIFY(s.atEnd());
        QVERIFY(!s.findNext([] { return true; }));
        QCOMPARE(s.sumWhere([&] { return 1.0; }), 0.0);
        QCOMPARE(s.countWhere([] { return true; }), 0);
        QCOMPARE(s.readField(1), QString());
    }

    void findNextStaysOnMatchAndEndsAfterLast()
    {
        fill(QStringLiteral("leixing"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
        RecordStore& s = use(QStringLiteral("leixing"));
        auto isA = [&] { return s.readField(1) == QStringLiteral("a"); };
        QVERIFY(s.findNext(isA));
        QCOMPARE(s.recordNumber(), 1);
        QVERIFY(s.findNext(isA)); // the current record matches again
        QCOMPARE(s.recordNumber(), 1);
        s.skip();
        QVERIFY(s.findNext(isA));
        QCOMPARE(s.recordNumber(), 3);
        s.skip();
        QVERIFY(!s.findNext(isA));
        QVERIFY(s.atEnd());
        QCOMPARE(s.readField(1), QString());
        // the fast exact-text form behaves the same
        s.goFirst();
        QVERIFY(s.findNext(1, QStringLiteral("b")));
        QCOMPARE(s.recordNumber(), 2);
        QVERIFY(!s.findNext(1, QStringLiteral("B")));
    }

    // On a table large enough for the exact-text search to jump between matches, every search finds
    // what a record-by-record scan finds, from any cursor, after appends, changes, a rolled-back
    // action and a bulk deletion.
    void exactSearchOnLargeTablesFollowsEveryChange()
    {
        RecordStore& s = use(QStringLiteral("borrow"));
        {
            StoreAction action(s);
            for (int i = 0; i < 3000; ++i) {
                QStringList r(15);
                r[0] = QStringLiteral("book%1").arg(i % 7);
                r[6] = QStringLiteral("m%1").arg(i % 50);
                r[14] = i % 10 == 0 ? QStringLiteral("未还") : QStringLiteral("已还");
                s.appendRecord(r);
            }
            action.commit();
        }
        auto found = [&](int field, const QString& value, int from) {
            QList<int> out;
            s.goToRecord(from);
            while (s.findNext(field, value)) {
                out << s.recordNumber();
                s.skip();
            }
            out << (s.atEnd() ? -1 : -2); // the search ends after the last record
            return out;
        };
        auto scanned = [&](int field, const QString& value, int from) {
            QList<int> out;
            for (int n = from; n <= s.recordCount(); ++n) {
                s.goToRecord(n);
                if (s.readField(field) == value)
                    out << n;
            }
            out << -1;
            return out;
        };
        auto agree = [&](const char* step) {
            const QList<std::pair<int, QString>> keys = {
                {7, QStringLiteral("m7")}, {15, QStringLiteral("未还")}, {15, QStringLiteral("已还")},
                {1, QStringLiteral("book3")}, {7, QStringLiteral("nobody")}, {7, QString()}};
            for (const auto& [field, value] : keys) {
                for (int from : {1, 1500, s.recordCount()})
                    QVERIFY2(found(field, value, from) == scanned(field, value, from),
                             qPrintable(QStringLiteral("%1: field %2 = %3 from %4").arg(step).arg(field).arg(value).arg(from)));
            }
        };
        agree("loaded");
        s.goToRecord(100);
        s.modifyRecord({{7, QStringLiteral("m7")}, {15, QStringLiteral("未还")}});
        s.goToRecord(7 + 1); // a record of m7 leaves it
        s.modifyRecord({{7, QStringLiteral("m8")}});
        QStringList extra(15);
        extra[6] = QStringLiteral("m7");
        extra[14] = QStringLiteral("未还");
        s.appendRecord(extra);
        agree("changed");
        {
            StoreAction action(s);
            s.goToRecord(200);
            s.modifyRecord({{7, QStringLiteral("m7")}});
            s.appendRecord(extra);
            // no commit
        }
        QCOMPARE(s.recordCount(), 3001);
        agree("rolled back");
        s.deleteWhere([&] { return s.readField(7) == QStringLiteral("m3"); });
        agree("deleted");
        s.appendRecord(extra);
        agree("appended after the deletion");
    }

    void cursorSurvivesOtherTablesAndReopen()
    {
        fill(QStringLiteral("hjwz"), {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                      QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")});
        RecordStore& s = use(QStringLiteral("hjwz"));
        QVERIFY(s.findNext([&] { return s.readField(1) == QStringLiteral("5"); }));
        use(QStringLiteral("book"));
        s.appendRecord({QStringLiteral("x")});
        s.selectTable(QStringLiteral("hjwz"));
        s.openTable(QStringLiteral("hjwz.bbr"));
        QCOMPARE(s.recordNumber(), 5);
        QCOMPARE(s.readField(1), QStringLiteral("5"));
        // after CloseAllTables SelectTable alone does nothing; OpenTable starts at record 1
        QVERIFY(s.closeAllTables());
        s.selectTable(QStringLiteral("hjwz"));
        QCOMPARE(s.currentAlias(), QString());
        s.openTable(QStringLiteral("hjwz.bbr"));
        QCOMPARE(s.recordNumber(), 1);
    }

    void appendModifyAndBooleans()
    {
        RecordStore& s = use(QStringLiteral("people"));
        s.appendRecord({QStringLiteral("未借书"), QStringLiteral("张三")});
        s.goFirst();
        QCOMPARE(s.readField(2), QStringLiteral("张三"));
        QCOMPARE(s.readField(16), QString());
        QVERIFY(!s.readBool(14));
        s.modifyRecord({{7, QStringLiteral("500")}, {14, QStringLiteral("1")}});
        s.modifyRecord({{2, QString()}});
        QCOMPARE(s.readField(7), QStringLiteral("500"));
        QCOMPARE(s.readField(2), QString());
        QVERIFY(s.readBool(14));
        // a predicate comparing with the empty text matches a field never written
        s.goFirst();
        QVERIFY(s.findNext([&] { return s.readField(13).isEmpty(); }));
        // reopened from disk, everything is there
        QVERIFY(s.closeAllTables());
        use(QStringLiteral("people"));
        QCOMPARE(s.readField(7), QStringLiteral("500"));
        QVERIFY(s.readBool(14));
        QCOMPARE(s.readField(1), QStringLiteral("未借书"));
    }

    void deleteAndPurge_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<int>("deleteAt");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QString>("currentAfter");
        const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QTest::newRow("first of three")
            << abc << 1 << QStringList{QStringLiteral("b"), QStringLiteral("c")} << QStringLiteral("b");
        QTest::newRow("middle") << abc << 2 << QStringList{QStringLiteral("a"), QStringLiteral("c")}
                                << QStringLiteral("c");
        QTest::newRow("last") << abc << 3 << QStringList{QStringLiteral("a"), QStringLiteral("b")}
                              << QString();
    }
    void deleteAndPurge()
    {
        QFETCH(QStringList, records);
        QFETCH(int, deleteAt);
        QFETCH(QStringList, left);
        QFETCH(QString, currentAfter);
        fill(QStringLiteral("leixing"), records);
        RecordStore& s = use(QStringLiteral("leixing"));
        s.goToRecord(deleteAt);
        s.deleteRecord();
        s.purgeDeleted();
        QCOMPARE(s.recordCount(), int(left.size()));
        QCOMPARE(s.readField(1), currentAfter);
        QCOMPARE(column(QStringLiteral("leixing"), 1), left);
        QVERIFY(s.closeAllTables());
        QCOMPARE(column(QStringLiteral("leixing"), 1), left);
    }

    void bulkDeletion_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("three adjacent") << QStringList{"k", "x", "x", "x", "k"} << QStringList{"k", "k"};
        QTest::newRow("all") << QStringList{"x", "x"} << QStringList{};
        QTest::newRow("none") << QStringList{"k"} << QStringList{"k"};
        QTest::newRow("alternating") << QStringList{"x", "k", "x", "k", "x"} << QStringList{"k", "k"};
    }
    void bulkDeletion()
    {
        QFETCH(QStringList, records);
        QFETCH(QStringList, left);
        // the record-by-record idiom ...
        fill(QStringLiteral("leixing"), records);
        RecordStore& s = use(QStringLiteral("leixing"));
        auto isX = [&] { return s.readField(1) == QStringLiteral("x"); };
        while (s.findNext(isX)) {
            s.deleteRecord();
            s.purgeDeleted();
        }
        QCOMPARE(column(QStringLiteral("leixing"), 1), left);
        // ... and the one-commit form give the same table
        fill(QStringLiteral("hjwz"), records);
        use(QStringLiteral("hjwz"));
        QCOMPARE(s.deleteWhere([&] { return s.readField(1) == QStringLiteral("x"); }),
                 int(records.size() - left.size()));
        QVERIFY(s.closeAllTables());
        QCOMPARE(column(QStringLiteral("hjwz"), 1), left);
    }

    void sumAndCount()
    {
        RecordStore& s = use(QStringLiteral("borrow"));
        s.appendRecord({QStringLiteral("A"),
                        {},
                        {},
                        {},
                        QStringLiteral("12.5"),
                        {},
                        QStringLiteral("m"),
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        QStringLiteral("未还")});
        s.appendRecord({QStringLiteral("B"),
                        {},
                        {},
                        {},
                        QStringLiteral("30"),
                        {},
                        QStringLiteral("m"),
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        QStringLiteral("未还")});
        s.appendRecord({QStringLiteral("C"),
                        {},
                        {},
                        {},
                        QStringLiteral("7"),
                        {},
                        QStringLiteral("m"),
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        {},
                        QStringLiteral("已还")});
        auto open = [&] { return s.readField(15) == QStringLiteral("未还"); };
        QCOMPARE(s.sumWhere([&] { return s.readField(5).toDouble(); }, open), 42.5);
        QCOMPARE(s.sumWhere([&] { return s.readField(5).toDouble(); }), 49.5);
        QCOMPARE(s.countWhere(open), 2);
    }

    // A predicate may use other tables, even scan them, while the store scans its own table: the
    // scanned table is current again for every record, and each table keeps its own cursor.
    void predicatesThatUseOtherTables()
    {
        RecordStore& s = *m_store;
        for (const auto& [name, balance] :
             {std::pair{"甲", "5"}, std::pair{"乙", "50"}, std::pair{"丙", "8"}})
            use(QStringLiteral("people"))
                .appendRecord({QStringLiteral("借书中"),
                               QString::fromUtf8(name),
                               {},
                               {},
                               {},
                               {},
                               QString::fromUtf8(balance)});
        for (const char* member : {"甲", "乙", "丙", "乙", "甲", "丁"}) {
            QStringList rental(15);
            rental[6] = QString::fromUtf8(member);
            rental[14] = QStringLiteral("未还");
            use(QStringLiteral("borrow")).appendRecord(rental);
        }
        // rentals of members whose balance is below 10, looked up in `people` for each rental
        auto lowBalance = [&] {
            const QString member = s.readField(7);
            use(QStringLiteral("people"));
            const bool low =
                s.findNext([&] { return s.readField(2) == member; }) && s.readField(7).toDouble() < 10;
            // back to the rental: the store makes `borrow` current again in any case
            return low;
        };
        use(QStringLiteral("borrow"));
        QCOMPARE(s.countWhere(lowBalance), 3);
        QCOMPARE(s.currentAlias(), QStringLiteral("borrow"));
        QList<int> found;
        use(QStringLiteral("borrow"));
        while (s.findNext(lowBalance)) {
            QCOMPARE(s.currentAlias(), QStringLiteral("borrow"));
            found << s.recordNumber();
            s.skip();
        }
        QCOMPARE(found, (QList<int>{1, 3, 5}));
        // a total inside a predicate: rentals of members with more than one open rental
        RecordStore& b = use(QStringLiteral("borrow"));
        QCOMPARE(b.sumWhere([&] { return 1.0; },
                            [&] {
                                const QString member = s.readField(7);
                                return s.countWhere([&] { return s.readField(7) == member; }) > 1;
                            }),
                 4.0);
        // the people cursor stayed where the last lookup left it
        s.selectTable(QStringLiteral("people"));
        QCOMPARE(s.readField(2), QString());
        // a predicate that closes another table leaves the scan working
        use(QStringLiteral("borrow"));
        QCOMPARE(s.countWhere([&] {
            s.closeTable(QStringLiteral("people"));
            return s.readField(15) == QStringLiteral("未还");
        }),
                 6);
    }

    void groupedActionCommitsOrRollsBack()
    {
        use(QStringLiteral("people"))
            .appendRecord(
                {QStringLiteral("未借书"), QStringLiteral("m"), {}, {}, {}, {}, QStringLiteral("100")});
        {
            StoreAction action(*m_store);
            RecordStore& s = use(QStringLiteral("people"));
            s.modifyRecord({{7, QStringLiteral("90")}});
            use(QStringLiteral("kalirun")).appendRecord({QStringLiteral("日租金收入"), QStringLiteral("m")});
            // no commit: everything goes back, in memory and on disk
        }
        QCOMPARE(use(QStringLiteral("people")).readField(7), QStringLiteral("100"));
        QCOMPARE(use(QStringLiteral("kalirun")).recordCount(), 0);
        {
            StoreAction action(*m_store);
            use(QStringLiteral("people")).modifyRecord({{7, QStringLiteral("90")}});
            use(QStringLiteral("kalirun")).appendRecord({QStringLiteral("日租金收入"), QStringLiteral("m")});
            action.commit();
        }
        QVERIFY(m_store->closeAllTables());
        QCOMPARE(use(QStringLiteral("people")).readField(7), QStringLiteral("90"));
        QCOMPARE(use(QStringLiteral("kalirun")).recordCount(), 1);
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

    // Reads that have no record or no such field never end the program: they give empty text.
    void readsWithoutARecord_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("goTo");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty table") << 0 << 1 << 1 << QString();
        QTest::newRow("after the last record") << 2 << 3 << 1 << QString();
        QTest::newRow("record 0") << 2 << 0 << 1 << QString();
        QTest::newRow("negative record") << 2 << -1 << 1 << QString();
        QTest::newRow("field 0") << 2 << 1 << 0 << QString();
        QTest::newRow("field beyond the layout") << 2 << 1 << 17 << QString();
        QTest::newRow("negative field") << 2 << 1 << -3 << QString();
        QTest::newRow("last field") << 2 << 2 << 16 << QStringLiteral("end2");
        QTest::newRow("boolean field as text") << 2 << 2 << 14 << QStringLiteral("1");
    }
    void readsWithoutARecord()
    {
        QFETCH(int, records);
        QFETCH(int, goTo);
        QFETCH(int, field);
        QFETCH(QString, text);
        RecordStore& s = use(QStringLiteral("people"));
        for (int i = 1; i <= records; ++i) {
            QStringList values(16);
            values[0] = QStringLiteral("未借书");
            values[13] = QStringLiteral("1");
            values[15] = QStringLiteral("end%1").arg(i);
            s.appendRecord(values);
        }
        s.goToRecord(goTo);
        QCOMPARE(s.readField(field), text);
        QCOMPARE(s.readBool(field), text == QStringLiteral("1"));
        // writes without a current record change nothing
        if (s.atEnd()) {
            s.modifyRecord({{1, QStringLiteral("借书中")}});
            s.deleteRecord();
            s.purgeDeleted();
            QCOMPARE(s.recordCount(), records);
            QCOMPARE(s.countWhere([&] { return s.readField(1) == QStringLiteral("借书中"); }), 0);
        }
    }

    void missingTableIsCreatedButNotSystem()
    {
        QVERIFY(QFile::remove(m_store->filePath(QStringLiteral("fwjg.bbr"))));
        QCOMPARE(use(QStringLiteral("fwjg")).recordCount(), 0);
        QVERIFY(QFile::exists(m_store->filePath(QStringLiteral("fwjg.bbr"))));
        QVERIFY(m_store->closeAllTables());
        QVERIFY(QFile::remove(m_store->filePath(QStringLiteral("system.bbr"))));
        QVERIFY_THROWS_EXCEPTION(StoreError, use(QStringLiteral("system")));
        QVERIFY(!QFile::exists(m_store->filePath(QStringLiteral("system.bbr"))));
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
        QVERIFY(QFile::remove(QDir(dir).filePath(QStringLiteral("fwjg.bbr")))); // made again on opening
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
        QCOMPARE(files.size(), 13); // the tables and the stamps of the clean close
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
        QCOMPARE(files.size(), 12);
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

    // A run of reads shares one read transaction; a write in the run is still committed when it
    // returns, alone or with its action, and the run leaves no lock behind.
    void writesInARunOfReadsAreCommitted()
    {
        fill(QStringLiteral("hjwz"), {QStringLiteral("A")});
        const QString file = QDir(m_dir->path()).filePath(QStringLiteral("hjwz.bbr"));
        auto countOnDisk = [&] {
            sqlite3* db = nullptr;
            sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT count(*) FROM hjwz", -1, &st, nullptr);
            const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
            sqlite3_finalize(st);
            sqlite3_close(db);
            return n;
        };
        {
            const StoreReads reads(*m_store);
            const StoreReads inner(*m_store);
            RecordStore& s = use(QStringLiteral("hjwz"));
            QVERIFY(s.findNext(1, QStringLiteral("A")));
            s.appendRecord({QStringLiteral("B")});
            QCOMPARE(countOnDisk(), 2);
            QVERIFY(s.findNext(1, QStringLiteral("A")));
            {
                StoreAction action(*m_store);
                s.appendRecord({QStringLiteral("C")});
                action.commit();
            }
            QCOMPARE(countOnDisk(), 3);
            QCOMPARE(column(QStringLiteral("hjwz"), 1), (QStringList{"A", "B", "C"}));
        }
        // nothing holds the file: another program may write it
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "INSERT INTO hjwz(f1) VALUES('D')", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        QCOMPARE(countOnDisk(), 4);
    }

    // The substring search in the table finds the records, in order, that the same search on the
    // texts finds: case-sensitive, Chinese, an empty text in every record, unwritten fields empty.
    void searchForTextInFields()
    {
        RecordStore& s = use(QStringLiteral("book"));
        const QList<QStringList> books = {{QStringLiteral("978A"), QStringLiteral("红楼梦")},
                                          {QStringLiteral("978b"), QStringLiteral("Abc 红楼")},
                                          {QString(), QString()},
                                          {QStringLiteral("x楼"), QStringLiteral("abc")}};
        for (const QStringList& b : books)
            s.appendRecord(b);
        for (const QString& text : {QStringLiteral("楼"), QStringLiteral("a"), QStringLiteral("A"),
                                    QStringLiteral("978"), QString(), QStringLiteral("无")}) {
            QList<int> expected;
            for (int i = 0; i < books.size(); ++i) {
                if (books[i][0].contains(text) || books[i][1].contains(text))
                    expected << i + 1;
            }
            QList<int> found;
            s.goFirst();
            while (s.findNextContaining({1, 2}, text)) {
                found << s.recordNumber();
                s.skip();
            }
            QCOMPARE(found, expected);
        }
        s.goFirst();
        QVERIFY(s.findNextContaining({3}, QString())); // a field never written holds the empty text
        QVERIFY(!s.findNextContaining({3}, QStringLiteral("a")));
    }

    // One pass over a table with each record current, the cursor left alone; records read by key
    // without moving any cursor.
    void passesAndReadsByKey()
    {
        fill(QStringLiteral("hjwz"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        RecordStore& s = use(QStringLiteral("hjwz"));
        s.skip();
        QStringList seen;
        QList<qint64> keys;
        s.forEach([&] {
            seen << s.readField(1);
            keys << s.currentKey();
            return seen.size() < 2;
        });
        QCOMPARE(seen, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(s.readField(1), QStringLiteral("B"));
        QStringList fields;
        QVERIFY(m_store->readByKey(QStringLiteral("hjwz"), keys.at(0), &fields));
        QCOMPARE(fields, QStringList{QStringLiteral("A")});
        QVERIFY(!m_store->readByKey(QStringLiteral("hjwz"), 999, &fields));
        QCOMPARE(s.readField(1), QStringLiteral("B"));
        QCOMPARE(s.currentKey(), keys.at(1));
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "test_store.moc"
