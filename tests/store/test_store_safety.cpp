// What the shop's data must survive: the program killed in the middle of its writes, a disk that
// refuses a write, a table file taken away while it is open, and two windows sharing one cursor.

#include "FileTrouble.h"

#include "operators/core/Operators.h"
#include "store/RecordStore.h"
#include "store/TableCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sqlite3.h>
#include <sys/prctl.h>

using namespace tw;
using namespace tw::test;

namespace {

RecordStore& use(RecordStore& s, const QString& alias)
{
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    s.goFirst();
    return s;
}

QList<QStringList> records(RecordStore& s, const QString& alias)
{
    use(s, alias);
    QList<QStringList> out;
    for (int i = 0, n = s.recordCount(); i < n; ++i) {
        QStringList fields;
        for (int f = 1; f <= findTable(alias)->fieldCount; ++f)
            fields << s.readField(f);
        out << fields;
        s.skip();
    }
    return out;
}

QStringList column(RecordStore& s, const QString& alias, int field)
{
    QStringList out;
    for (const QStringList& r : records(s, alias))
        out << r.at(field - 1);
    return out;
}

// "ok", or what SQLite's own check found wrong with the file.
QString integrity(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return error;
    }
    sqlite3_stmt* st = nullptr;
    QString result = QStringLiteral("no result");
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    else
        result = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return result;
}

// A journal SQLite would play back into its table file on the next open: one that starts with
// its header. A journal of a finished commit that the kill left behind starts with zeros.
bool isHotJournal(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(8);
    return head.size() == 8 && head != QByteArray(8, '\0');
}

QStringList numbers(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

// ---- the child: a program that writes until it is killed, reporting each write that returned

void report(int i)
{
    const QByteArray line = QByteArray::number(i) + '\n';
    if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
        ::_exit(3);
}

// Separate writes: a rental appended, then the member's balance changed.
int childSeparateWrites(RecordStore& s)
{
    const int start = use(s, QStringLiteral("borrow")).recordCount();
    for (int i = start + 1; i < start + 100000; ++i) {
        use(s, QStringLiteral("borrow")).appendRecord({QString::number(i)});
        use(s, QStringLiteral("people")).modifyRecord({{7, QString::number(i)}});
        report(i);
    }
    return 0;
}

// One business action over four tables, as a return writes them.
int childGroupedWrites(RecordStore& s)
{
    const int start = use(s, QStringLiteral("borrow")).recordCount();
    for (int i = start + 1; i < start + 100000; ++i) {
        StoreAction action(s);
        use(s, QStringLiteral("people")).modifyRecord({{7, QString::number(i)}});
        use(s, QStringLiteral("kalirun")).appendRecord({QStringLiteral("日租金收入"), QString::number(i)});
        use(s, QStringLiteral("book")).modifyRecord({{4, QString::number(i)}});
        use(s, QStringLiteral("borrow")).appendRecord({QString::number(i)});
        action.commit();
        report(i);
    }
    return 0;
}

int runChild(const QString& mode, const QString& dir)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the test
    try {
        RecordStore store(dir);
        if (mode == QStringLiteral("separate"))
            return childSeparateWrites(store);
        if (mode == QStringLiteral("grouped"))
            return childGroupedWrites(store);
    } catch (const StoreError& e) {
        qWarning("child: %s", e.what());
        return 2;
    }
    return 1;
}

// Runs the child until it has reported at least `atLeast` writes, lets it go on for `more`
// microseconds and kills it. Returns the last write it reported, or -1 when it failed.
int killWhileWriting(const QString& mode, const QString& dir, int atLeast, int more)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), mode, dir});
    if (!child.waitForStarted(10000))
        return -1;
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (out.count('\n') < atLeast && timer.elapsed() < 20000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    if (more > 0)
        QThread::usleep(ulong(more));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    if (child.exitStatus() != QProcess::CrashExit)
        return -1; // it stopped by itself: something failed in the child
    out += child.readAllStandardOutput();
    // Only whole lines count: a half-written number was not reported.
    const QList<QByteArray> lines = out.left(out.lastIndexOf('\n') + 1).split('\n');
    int last = 0;
    for (const QByteArray& line : lines) {
        if (!line.isEmpty())
            last = line.toInt();
    }
    return last;
}

} // namespace

class TestStoreSafety : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RecordStore> m_store;

    QString dir() const { return m_dir->path(); }
    QString path(const QString& file) const { return QDir(dir()).filePath(file); }
    RecordStore& use(const QString& alias) { return ::use(*m_store, alias); }
    QList<QStringList> records(const QString& alias) { return ::records(*m_store, alias); }
    void reopen()
    {
        QVERIFY(m_store->closeAllTables());
        m_store = std::make_unique<RecordStore>(dir());
    }
    QStringList filesBesideTables() const
    {
        QStringList out;
        for (const QString& f : QDir(dir()).entryList(QDir::Files | QDir::Hidden)) {
            if (!f.endsWith(QStringLiteral(".bbr")))
                out << f;
        }
        return out;
    }
    void verifyIntegrity()
    {
        for (const QString& f : QDir(dir()).entryList({QStringLiteral("*.bbr")}, QDir::Files))
            QCOMPARE(integrity(path(f)), QStringLiteral("ok"));
    }
    // A small shop: two members, a book, three rentals and one journal record.
    void fillShop()
    {
        use(QStringLiteral("people"))
            .appendRecord(
                {QStringLiteral("未借书"), QStringLiteral("张三"), {}, {}, {}, {}, QStringLiteral("100")});
        use(QStringLiteral("people"))
            .appendRecord(
                {QStringLiteral("借书中"), QStringLiteral("李四"), {}, {}, {}, {}, QStringLiteral("50")});
        use(QStringLiteral("book"))
            .appendRecord(
                {QStringLiteral("0001"), QStringLiteral("9787"), QStringLiteral("书"), QStringLiteral("3")});
        for (const QString& b : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
            use(QStringLiteral("borrow")).appendRecord({b});
        use(QStringLiteral("kalirun")).appendRecord({QStringLiteral("会员办卡"), QStringLiteral("张三")});
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QCOMPARE(createShopData(dir(), QStringLiteral("pw")), QString());
        m_store = std::make_unique<RecordStore>(dir());
    }
    void cleanup()
    {
        m_store.reset();
        setMode(dir(), 0700);
        for (const QString& f : QDir(dir()).entryList(QDir::Files))
            setMode(path(f), 0600);
        m_dir.reset();
    }

    // A program killed while writing keeps every write that had returned, and its files are sound.
    void killedWhileWritingKeepsEveryReturnedWrite()
    {
        fillShop();
        use(QStringLiteral("borrow"));
        QVERIFY(m_store->deleteWhere([] { return true; }) == 3);
        m_store.reset();
        auto* random = QRandomGenerator::global();
        int before = 0;
        for (int round = 0; round < 8; ++round) {
            const int last = killWhileWriting(QStringLiteral("separate"), dir(), int(random->bounded(1, 6)),
                                              int(random->bounded(0, 30000)));
            QVERIFY2(last > before, "the child made no write");
            m_store = std::make_unique<RecordStore>(dir());
            const QStringList rentals = column(*m_store, QStringLiteral("borrow"), 1);
            const int n = int(rentals.size());
            // every reported append is there, in order; at most the one in flight beyond it
            QVERIFY2(n == last || n == last + 1,
                     qPrintable(QStringLiteral("%1 records, %2 reported").arg(n).arg(last)));
            QCOMPARE(rentals, numbers(1, n));
            const int balance = use(QStringLiteral("people")).readField(7).toInt();
            QVERIFY(balance == n || balance == n - 1);
            QVERIFY(m_store->closeAllTables());
            m_store.reset();
            verifyIntegrity();
            before = n;
        }
    }

    // The four writes of one action reach the disk together or not at all, wherever the kill falls.
    void groupedWritesAreAllOrNothingWhenKilled()
    {
        fillShop();
        use(QStringLiteral("people")).modifyRecord({{7, QStringLiteral("0")}});
        use(QStringLiteral("book")).modifyRecord({{4, QStringLiteral("0")}});
        use(QStringLiteral("borrow"));
        m_store->deleteWhere([] { return true; });
        use(QStringLiteral("kalirun"));
        m_store->deleteWhere([] { return true; });
        m_store.reset();

        auto* random = QRandomGenerator::global();
        int before = 0;
        for (int round = 0; round < 25; ++round) {
            // kill at once, or during any of the next few commits
            const int last = killWhileWriting(QStringLiteral("grouped"), dir(), int(random->bounded(1, 4)),
                                              round % 5 == 0 ? 0 : int(random->bounded(0, 60000)));
            QVERIFY2(last > before, "the child made no write");

            // A store that only looks at an unrelated table has already settled every interrupted
            // commit: no journal SQLite would still play back is left, so a backup that copies the
            // table files alone copies whole actions.
            m_store = std::make_unique<RecordStore>(dir());
            use(QStringLiteral("hjwz"));
            QVERIFY(m_store->closeAllTables());
            m_store.reset();
            for (const QString& f : filesBesideTables()) {
                if (f.endsWith(QStringLiteral("-journal")))
                    QVERIFY2(!isHotJournal(path(f)), qPrintable(f));
                // nor a super-journal, which SQLite leaves when the kill falls before the
                // journals name it
                QVERIFY2(!f.contains(QStringLiteral(".bbr-mj")), qPrintable(f));
            }
            QTemporaryDir backup;
            for (const QString& f : QDir(dir()).entryList({QStringLiteral("*.bbr")}, QDir::Files))
                QVERIFY(QFile::copy(path(f), QDir(backup.path()).filePath(f)));
            {
                RecordStore copy(backup.path());
                const int n = ::use(copy, QStringLiteral("borrow")).recordCount();
                QVERIFY(n == last || n == last + 1);
                QCOMPARE(::use(copy, QStringLiteral("kalirun")).recordCount(), n);
                QCOMPARE(::use(copy, QStringLiteral("people")).readField(7), QString::number(n));
                QCOMPARE(::use(copy, QStringLiteral("book")).readField(4), QString::number(n));
            }

            m_store = std::make_unique<RecordStore>(dir());
            const QStringList rentals = column(*m_store, QStringLiteral("borrow"), 1);
            const int n = int(rentals.size());
            QVERIFY2(n == last || n == last + 1,
                     qPrintable(QStringLiteral("%1 records, %2 reported").arg(n).arg(last)));
            QCOMPARE(rentals, numbers(1, n));
            QCOMPARE(column(*m_store, QStringLiteral("kalirun"), 2), numbers(1, n));
            QCOMPARE(use(QStringLiteral("people")).readField(7), QString::number(n));
            QCOMPARE(use(QStringLiteral("book")).readField(4), QString::number(n));
            // the other records were not touched
            QCOMPARE(use(QStringLiteral("people")).recordCount(), 2);
            m_store->skip();
            QCOMPARE(m_store->readField(7), QStringLiteral("50"));
            QVERIFY(m_store->closeAllTables());
            m_store.reset();
            verifyIntegrity();
            before = n;
        }
    }

    // A write the disk refuses raises StoreError; the records, in memory and on disk, stay as they
    // were, and the store works again once the disk does.
    void refusedWriteLeavesRecordsAsTheyWere_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::addColumn<QString>("operation");
        for (const QString& trouble : {QStringLiteral("read-only folder"), QStringLiteral("read-only files"),
                                       QStringLiteral("file size limit")}) {
            for (const QString& operation :
                 {QStringLiteral("append"), QStringLiteral("modify"), QStringLiteral("purge"),
                  QStringLiteral("bulk delete"), QStringLiteral("grouped action")})
                QTest::addRow("%s, %s", qPrintable(trouble), qPrintable(operation)) << trouble << operation;
        }
    }
    void refusedWriteLeavesRecordsAsTheyWere()
    {
        QFETCH(QString, trouble);
        QFETCH(QString, operation);
        fillShop();
        const QStringList aliases{QStringLiteral("people"), QStringLiteral("borrow"),
                                  QStringLiteral("kalirun")};
        QList<QList<QStringList>> before;
        for (const QString& a : aliases)
            before << records(a);
        QVERIFY(m_store->closeAllTables());
        const QStringList files = QDir(dir()).entryList({QStringLiteral("*.bbr")}, QDir::Files);

        std::optional<HonourPermissions> permissions;
        std::optional<FileSizeLimit> sizeLimit;
        permissions.emplace();
        QVERIFY(permissions->ok());
        if (trouble == QStringLiteral("read-only files")) {
            for (const QString& f : files)
                QVERIFY(setMode(path(f), 0444));
        }
        for (const QString& a : aliases)
            use(a);
        if (trouble == QStringLiteral("read-only folder"))
            QVERIFY(setMode(dir(), 0555));
        if (trouble == QStringLiteral("file size limit")) {
            sizeLimit.emplace(1024);
            QVERIFY(sizeLimit->ok());
        }

        bool refused = false;
        QString message;
        try {
            if (operation == QStringLiteral("append")) {
                use(QStringLiteral("borrow"))
                    .appendRecord({QStringLiteral("D"), QString(200000, QLatin1Char('x'))});
            } else if (operation == QStringLiteral("modify")) {
                RecordStore& s = use(QStringLiteral("people"));
                s.skip();
                s.modifyRecord({{7, QStringLiteral("40")}, {2, QString()}});
            } else if (operation == QStringLiteral("purge")) {
                RecordStore& s = use(QStringLiteral("borrow"));
                s.skip();
                s.deleteRecord();
                s.purgeDeleted();
            } else if (operation == QStringLiteral("bulk delete")) {
                use(QStringLiteral("borrow")).deleteWhere([] { return true; });
            } else {
                StoreAction action(*m_store);
                use(QStringLiteral("people")).modifyRecord({{7, QStringLiteral("90")}});
                use(QStringLiteral("kalirun"))
                    .appendRecord({QStringLiteral("日租金收入"), QStringLiteral("张三")});
                use(QStringLiteral("borrow")).modifyRecord({{15, QStringLiteral("已还")}});
                action.commit();
            }
        } catch (const StoreError& e) {
            refused = e.kind() == StoreError::Kind::WriteFailed;
            message = e.userMessage();
        }
        sizeLimit.reset();
        setMode(dir(), 0700);
        QVERIFY2(refused, "the refused write passed silently");
        QVERIFY2(message.startsWith(QStringLiteral("数据保存失败：")) && message.size() > 7,
                 qPrintable(message));

        // in memory
        for (int i = 0; i < aliases.size(); ++i)
            QCOMPARE(records(aliases.at(i)), before.at(i));
        // on disk
        for (const QString& f : files)
            setMode(path(f), 0644);
        permissions.reset();
        reopen();
        for (int i = 0; i < aliases.size(); ++i)
            QCOMPARE(records(aliases.at(i)), before.at(i));
        verifyIntegrity();
        // and the store writes again
        use(QStringLiteral("borrow")).appendRecord({QStringLiteral("D")});
        reopen();
        QCOMPARE(column(*m_store, QStringLiteral("borrow"), 1),
                 (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                              QStringLiteral("D")}));
    }

    // A commit across several files that the disk refuses part-way, at the third file after the
    // first two were written: the action is taken back in every file, the user is told, and the
    // super-journal SQLite leaves behind, which no journal names, is gone once the folder is opened.
    void commitFailingPartWayLeavesNothingBehind()
    {
        fillShop();
        {
            // rentals enough that the last one lies far past the end of the small tables
            StoreAction action(*m_store);
            for (int i = 0; i < 300; ++i)
                use(QStringLiteral("borrow"))
                    .appendRecord({QString::number(i), QString(500, QLatin1Char('x'))});
            // and members enough that the limit leaves room for the journals of the change, the
            // pages of the indexes included
            for (int i = 0; i < 60; ++i)
                use(QStringLiteral("people"))
                    .appendRecord({QString::number(900 + i), QStringLiteral("会员%1").arg(i), QString(500, QLatin1Char('y'))});
            action.commit();
        }
        const QStringList aliases{QStringLiteral("people"), QStringLiteral("kalirun"),
                                  QStringLiteral("borrow")};
        QList<QList<QStringList>> before;
        for (const QString& a : aliases)
            before << records(a);
        reopen();
        for (const QString& a : aliases)
            use(a);
        const qint64 limit = std::max(QFileInfo(path(QStringLiteral("people.bbr"))).size(),
                                      QFileInfo(path(QStringLiteral("kalirun.bbr"))).size());
        QVERIFY(lastPageOffset(path(QStringLiteral("borrow.bbr"))) > limit + 4096);

        const mode_t savedMask = ::umask(022);
        bool changed = false;
        QString message;
        try {
            FileSizeLimit full{rlim_t(limit)};
            QVERIFY(full.ok());
            StoreAction action(*m_store);
            use(QStringLiteral("people")).modifyRecord({{7, QStringLiteral("90")}});
            use(QStringLiteral("kalirun"))
                .appendRecord({QStringLiteral("日租金收入"), QStringLiteral("张三")});
            RecordStore& s = use(QStringLiteral("borrow"));
            s.goToRecord(s.recordCount());
            s.modifyRecord({{15, QStringLiteral("已还")}});
            changed = true;
            action.commit();
        } catch (const StoreError& e) {
            message = e.userMessage();
        }
        ::umask(savedMask);
        QVERIFY2(changed, "the writes were refused before the commit");
        QVERIFY2(message.startsWith(QStringLiteral("数据保存失败：")), qPrintable(message));
        // Looked at before anything is read: a read plays the hot journals back, and SQLite may
        // then remove the super-journal itself.
        const QStringList supers = QDir(dir()).entryList({QStringLiteral("*.bbr-mj*")}, QDir::Files);
        QVERIFY2(supers.size() == 1,
                 "SQLite removed its super-journal itself: this test no longer shows a leftover");
        // it lists the journals' paths: private like them, whatever the umask
        const mode_t superMode = modeOf(path(supers.first()));
        for (int i = 0; i < aliases.size(); ++i)
            QCOMPARE(records(aliases.at(i)), before.at(i));

        reopen();
        use(QStringLiteral("hjwz"));
        for (const QString& f : filesBesideTables())
            QVERIFY2(!f.contains(QStringLiteral("-mj")) && !f.endsWith(QStringLiteral("-journal")),
                     qPrintable(f));
        for (int i = 0; i < aliases.size(); ++i)
            QCOMPARE(records(aliases.at(i)), before.at(i));
        QVERIFY(m_store->closeAllTables());
        verifyIntegrity();
        QCOMPARE(filesBesideTables(), QStringList{TableCheck::recordFileName()});
        QCOMPARE(superMode, mode_t(0600));
    }

    // Super-journals that no journal names any more are removed when the folder is opened; one that
    // a journal still names stays, even when the program cannot play that journal back.
    void onlyOrphanedSuperJournalsAreRemoved()
    {
        fillShop();
        QVERIFY(m_store->closeAllTables());
        m_store.reset();
        auto writeFile = [](const QString& file, const QByteArray& bytes) {
            QFile f(file);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        const QString orphan = QStringLiteral("system.bbr-mj0A1B2C39D");
        const QString needed = QStringLiteral("system.bbr-mj5E6F7091A");
        // as SQLite writes them: the paths of the commit's journals, each ended by a zero byte
        QVERIFY(writeFile(path(orphan), QFile::encodeName(path(QStringLiteral("people.bbr-journal"))) + '\0' +
                                            QFile::encodeName(path(QStringLiteral("borrow.bbr-journal"))) +
                                            '\0'));
        QVERIFY(writeFile(path(needed), QFile::encodeName(path(QStringLiteral("fwjg.bbr-journal"))) + '\0'));
        // a journal of a file that is no table, which the program never opens, names the second
        QVERIFY(QFile::remove(path(QStringLiteral("fwjg.bbr"))));
        QVERIFY(writeFile(path(QStringLiteral("fwjg.bbr")), QByteArray("no table")));
        QVERIFY(writeFile(path(QStringLiteral("fwjg.bbr-journal")),
                          QByteArray(600, '\x11') + QFile::encodeName(path(needed)) + QByteArray(20, '\0')));
        QVERIFY(writeFile(path(QStringLiteral("notes-mj1")), QByteArray("mine")));

        m_store = std::make_unique<RecordStore>(dir());
        QCOMPARE(use(QStringLiteral("people")).recordCount(), 2);
        QVERIFY(!QFile::exists(path(orphan)));
        QVERIFY(QFile::exists(path(needed)));
        QVERIFY(QFile::exists(path(QStringLiteral("fwjg.bbr-journal"))));
        QVERIFY(QFile::exists(path(QStringLiteral("notes-mj1"))));
        QVERIFY_THROWS_EXCEPTION(StoreError, use(QStringLiteral("fwjg")));
        // with the journal gone, its super-journal goes at the next opening
        QVERIFY(m_store->closeAllTables());
        QVERIFY(QFile::remove(path(QStringLiteral("fwjg.bbr-journal"))));
        m_store = std::make_unique<RecordStore>(dir());
        use(QStringLiteral("people"));
        QVERIFY(!QFile::exists(path(needed)));
        QVERIFY(QFile::remove(path(QStringLiteral("notes-mj1"))));
    }

    // A table file removed or replaced while the table is open: the next write is refused rather
    // than written into a file nobody will see again, and the file found there is left alone.
    void fileTakenAwayWhileOpen_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("operation");
        for (const QString& change : {QStringLiteral("removed"), QStringLiteral("replaced by a copy"),
                                      QStringLiteral("replaced by another table")}) {
            for (const QString& operation :
                 {QStringLiteral("append"), QStringLiteral("modify"), QStringLiteral("purge")})
                QTest::addRow("%s, %s", qPrintable(change), qPrintable(operation)) << change << operation;
        }
    }
    void fileTakenAwayWhileOpen()
    {
        QFETCH(QString, change);
        QFETCH(QString, operation);
        fillShop();
        const QList<QStringList> before = records(QStringLiteral("borrow"));
        const QString file = path(QStringLiteral("borrow.bbr"));
        const QString spare = path(QStringLiteral("spare"));
        if (change == QStringLiteral("removed")) {
            QVERIFY(QFile::remove(file));
        } else {
            QVERIFY(QFile::copy(
                change == QStringLiteral("replaced by a copy") ? file : path(QStringLiteral("people.bbr")),
                spare));
            QVERIFY(::rename(QFile::encodeName(spare).constData(), QFile::encodeName(file).constData()) == 0);
        }
        QByteArray found;
        if (QFile f(file); f.open(QIODevice::ReadOnly))
            found = f.readAll();

        RecordStore& s = use(QStringLiteral("borrow"));
        s.skip();
        try {
            if (operation == QStringLiteral("append")) {
                s.appendRecord({QStringLiteral("D")});
            } else if (operation == QStringLiteral("modify")) {
                s.modifyRecord({{1, QStringLiteral("X")}});
            } else {
                s.deleteRecord();
                s.purgeDeleted();
            }
            QFAIL("the write was accepted");
        } catch (const StoreError& e) {
            QCOMPARE(e.kind(), StoreError::Kind::WriteFailed);
            QVERIFY(e.userMessage().contains(QStringLiteral("borrow.bbr")));
        }
        QCOMPARE(records(QStringLiteral("borrow")), before);
        // other tables are not affected
        use(QStringLiteral("kalirun")).appendRecord({QStringLiteral("会员充值收入")});
        QVERIFY(m_store->closeAllTables());
        QCOMPARE(QFile::exists(file), change != QStringLiteral("removed"));
        if (QFile f(file); f.open(QIODevice::ReadOnly))
            QCOMPARE(f.readAll(), found);
        QCOMPARE(use(QStringLiteral("kalirun")).recordCount(), 2);
    }

    // An action whose last write is refused takes its earlier writes back, on disk and in memory.
    void groupedActionFailingAtItsLastWriteLeavesNoTrace()
    {
        fillShop();
        const QStringList aliases{QStringLiteral("people"), QStringLiteral("kalirun"),
                                  QStringLiteral("book")};
        QList<QList<QStringList>> before;
        for (const QString& a : aliases)
            before << records(a);
        use(QStringLiteral("borrow"));
        QVERIFY(QFile::remove(path(QStringLiteral("borrow.bbr"))));
        bool refused = false;
        try {
            StoreAction action(*m_store);
            use(QStringLiteral("people")).modifyRecord({{7, QStringLiteral("90")}});
            use(QStringLiteral("kalirun"))
                .appendRecord({QStringLiteral("日租金收入"), QStringLiteral("张三")});
            use(QStringLiteral("book")).modifyRecord({{4, QStringLiteral("4")}});
            use(QStringLiteral("borrow")).modifyRecord({{15, QStringLiteral("已还")}});
            action.commit();
        } catch (const StoreError&) {
            refused = true;
        }
        QVERIFY(refused);
        QVERIFY(!m_store->inAction());
        for (int i = 0; i < aliases.size(); ++i)
            QCOMPARE(records(aliases.at(i)), before.at(i));
        reopen();
        for (int i = 0; i < aliases.size(); ++i)
            QCOMPARE(records(aliases.at(i)), before.at(i));
        verifyIntegrity();
    }

    // A failed commit must not be reported as done: an inner action rolled back takes the whole
    // action with it, and the outer commit says so.
    void innerRollbackFailsTheOuterCommit()
    {
        fillShop();
        const QList<QStringList> before = records(QStringLiteral("kalirun"));
        bool committed = false;
        try {
            StoreAction outer(*m_store);
            use(QStringLiteral("kalirun")).appendRecord({QStringLiteral("日租金收入")});
            {
                StoreAction inner(*m_store);
                use(QStringLiteral("people")).modifyRecord({{7, QStringLiteral("1")}});
                // leaves without commit
            }
            outer.commit();
            committed = true;
        } catch (const StoreError&) {
        }
        QVERIFY(!committed);
        QCOMPARE(records(QStringLiteral("kalirun")), before);
        reopen();
        QCOMPARE(records(QStringLiteral("kalirun")), before);
        QCOMPARE(use(QStringLiteral("people")).readField(7), QStringLiteral("100"));
    }

    // Idiom of the editing windows: one window positions the cursor, another takes the record over
    // without searching again, whatever other tables are used in between.
    void handOverOfAPositionedRecord()
    {
        fillShop();
        use(QStringLiteral("people"))
            .appendRecord(
                {QStringLiteral("未借书"), QStringLiteral("王五"), {}, {}, {}, {}, QStringLiteral("10")});
        RecordStore& s = *m_store;
        // the list window finds 李四 and opens the editor
        auto listWindow = [&] {
            use(QStringLiteral("people"));
            QVERIFY(s.findNext([&] { return s.readField(2) == QStringLiteral("李四"); }));
            // it also counts the member's rentals before opening the editor
            use(QStringLiteral("borrow"));
            QCOMPARE(s.countWhere([&] { return s.readField(7) == QStringLiteral("李四"); }), 0);
        };
        // the editor fills its boxes from other tables, then reads and saves the handed-over record
        auto editorWindow = [&] {
            use(QStringLiteral("kaleixing")).appendRecord({QStringLiteral("月卡")});
            use(QStringLiteral("kaleixing"));
            s.closeTable(QStringLiteral("hjwz"));
            s.selectTable(QStringLiteral("people"));
            s.openTable(QStringLiteral("people.bbr"));
            QCOMPARE(s.recordNumber(), 2);
            QCOMPARE(s.readField(2), QStringLiteral("李四"));
            s.modifyRecord({{7, QStringLiteral("80")}, {3, QStringLiteral("月卡")}});
        };
        listWindow();
        editorWindow();
        // the cursor is still on the record after the change
        s.selectTable(QStringLiteral("people"));
        QCOMPARE(s.recordNumber(), 2);
        reopen();
        QCOMPARE(column(*m_store, QStringLiteral("people"), 7),
                 (QStringList{QStringLiteral("100"), QStringLiteral("80"), QStringLiteral("10")}));
        QCOMPARE(column(*m_store, QStringLiteral("people"), 3),
                 (QStringList{QString(), QStringLiteral("月卡"), QString()}));
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    TestStoreSafety test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_store_safety.moc"
