// A return, and a rental with its member state, is one commit: killed at any moment of its writes,
// the shop keeps either the whole action or none of it; a write that fails is reported and leaves
// everything as it was.
#include "DeskFixture.h"

#include "operators/core/Operators.h"
#include "platform/ListModel.h"
#include "platform/ListView.h"
#include "platform/WindowRegistry.h"

#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

using namespace tw;
using namespace tw::test;

namespace {

// A VFS over the default one that counts the file operations that change the disk (write,
// truncate, sync, delete) while armed, and at the chosen one either kills the process before it
// happens or makes a write fail.
enum class Fault { None, Kill, FailWrite };
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;
bool g_armed = false;
int g_ops = 0;
int g_writes = 0;
int g_at = 0;
Fault g_fault = Fault::None;

struct WrappedFile
{
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f)
{
    return reinterpret_cast<WrappedFile*>(f)->real;
}

// True when this operation is to fail.
bool step(bool isWrite)
{
    if (!g_armed)
        return false;
    ++g_ops;
    if (isWrite)
        ++g_writes;
    if (g_fault == Fault::Kill && g_ops == g_at)
        ::kill(::getpid(), SIGKILL);
    return g_fault == Fault::FailWrite && isWrite && g_writes == g_at;
}

int xClose(sqlite3_file* f)
{
    return real(f)->pMethods->xClose(real(f));
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o)
{
    return real(f)->pMethods->xRead(real(f), p, n, o);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o)
{
    if (step(true))
        return SQLITE_IOERR_WRITE;
    return real(f)->pMethods->xWrite(real(f), p, n, o);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    step(false);
    return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags)
{
    step(false);
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int l)
{
    return real(f)->pMethods->xLock(real(f), l);
}
int xUnlock(sqlite3_file* f, int l)
{
    return real(f)->pMethods->xUnlock(real(f), l);
}
int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg)
{
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f)
{
    return real(f)->pMethods->xSectorSize(real(f));
}
int xDeviceCharacteristics(sqlite3_file* f)
{
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* w = reinterpret_cast<WrappedFile*>(f);
    w->real = reinterpret_cast<sqlite3_file*>(w + 1);
    const int rc = g_real->xOpen(g_real, name, w->real, flags, outFlags);
    w->base.pMethods = rc == SQLITE_OK && w->real->pMethods ? &g_methods : nullptr;
    return rc;
}
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    step(false);
    return g_real->xDelete(g_real, name, syncDir);
}

void installFaultyVfs()
{
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.zName = "tw-faults";
    g_vfs.szOsFile = int(sizeof(WrappedFile)) + g_real->szOsFile;
    g_vfs.xOpen = vfsOpen;
    g_vfs.xDelete = vfsDelete;
    g_methods = {};
    g_methods.iVersion = 1; // no shared memory (no WAL) and no memory mapping
    g_methods.xClose = xClose;
    g_methods.xRead = xRead;
    g_methods.xWrite = xWrite;
    g_methods.xTruncate = xTruncate;
    g_methods.xSync = xSync;
    g_methods.xFileSize = xFileSize;
    g_methods.xLock = xLock;
    g_methods.xUnlock = xUnlock;
    g_methods.xCheckReservedLock = xCheckReservedLock;
    g_methods.xFileControl = xFileControl;
    g_methods.xSectorSize = xSectorSize;
    g_methods.xDeviceCharacteristics = xDeviceCharacteristics;
    sqlite3_vfs_register(&g_vfs, 1);
}

const QDateTime kNow(QDate(2014, 10, 9), QTime(10, 0));
const QStringList kTables{QStringLiteral("people"), QStringLiteral("kalirun"), QStringLiteral("book"),
                          QStringLiteral("borrow")};

using Tables = QList<QList<QStringList>>;

Tables readTables(RecordStore& s)
{
    Tables out;
    for (const QString& alias : kTables) {
        s.selectTable(alias);
        s.openTable(alias + QStringLiteral(".bbr"));
        s.goFirst();
        QList<QStringList> records;
        for (int i = 0, n = s.recordCount(); i < n; ++i) {
            QStringList fields;
            for (int f = 1; f <= findTable(alias)->fieldCount; ++f)
                fields << s.readField(f);
            records << fields;
            s.skip();
        }
        out << records;
    }
    return out;
}

Tables readTables(const QString& dir)
{
    RecordStore s(dir);
    return readTables(s);
}

// A member with nothing out, who rents: the rental writes `borrow`, `book` and the member state.
Member idleMember()
{
    Member m;
    m.name = QStringLiteral("李四");
    m.id = QStringLiteral("220");
    return m;
}

// One member with one open rental, returned with daily rent and a damage of 10: every table of a
// return is written, the journal twice. And a member with nothing out, who rents.
void fillShop(RecordStore& s)
{
    Member m;
    m.points = QStringLiteral("7");
    m.state = QStringLiteral("借书中");
    auto append = [&s](const QString& alias, const QStringList& values) {
        s.selectTable(alias);
        s.openTable(alias + QStringLiteral(".bbr"));
        s.goFirst();
        s.appendRecord(values);
    };
    append(QStringLiteral("people"), m.record());
    append(QStringLiteral("people"), idleMember().record());
    append(QStringLiteral("book"), Book().record());
    append(QStringLiteral("borrow"), openRental(m, Book(), QDate(2014, 10, 6)));
}

// Looks the member up, ticks the damage box and returns the listed rental, the fault armed for
// the tick alone. The damage dialog is answered with 10.
void returnTheRental(QWidget* w, BoxWatcher& boxes)
{
    boxes.onWindow(QStringLiteral("DamageCompensationWindow"), [](QWidget* d) {
        typeText(need<QLineEdit>(d, QStringLiteral("编辑框1")), QStringLiteral("10"), true);
    });
    typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), Member().id, true);
    need<QCheckBox>(w, QStringLiteral("选择框2"))->setChecked(true);
    ListModel* model = need<ListView>(w, QStringLiteral("超级列表框1"))->listModel();
    if (model->count() != 1)
        qFatal("the rental is not listed");
    g_ops = g_writes = 0;
    g_armed = true;
    model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    g_armed = false;
}

// Looks the member with nothing out up and rents the book to them, the fault armed for the tick
// alone. Leaves the window open.
void rentToIdleMember(QWidget* w)
{
    typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), idleMember().id, true);
    typeText(need<QLineEdit>(w, QStringLiteral("图书查找")), Book().barcode, true);
    ListModel* model = need<ListView>(w, QStringLiteral("超级列表框1"))->listModel();
    if (model->count() != 1)
        qFatal("the book is not listed");
    g_ops = g_writes = 0;
    g_armed = true;
    model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
    g_armed = false;
}

// The child: returns the rental (or rents the book to the member with nothing out) in the data
// folder with the real window, killed before file operation `killAt` (0: never; then it prints how
// many there were). The window closes only after that, unarmed.
int runChild(const QString& action, const QString& dir, int killAt, int argc, char** argv)
{
    QApplication app(argc, argv);
    g_fault = killAt > 0 ? Fault::Kill : Fault::None;
    g_at = killAt;
    AppContext ctx(dir, std::make_shared<FixedClock>(kNow));
    WindowRegistry registry(ctx);
    registerDeskWindows(registry);
    ctx.currentOperator = QStringLiteral("登陆用户:老板");
    // Every table ready, as after a login: a table's first use may write its indexes, which are no
    // writes of the action's.
    if (!ctx.store().checkTables().isEmpty())
        return 3;
    const bool rent = action == QStringLiteral("rent");
    QWidget* w = openWindow(
        ctx, rent ? QStringLiteral("RentBooksWindow") : QStringLiteral("ReturnBooksWindow"), false);
    BoxWatcher boxes;
    if (rent)
        rentToIdleMember(w);
    else
        returnTheRental(w, boxes);
    if (boxes.texts().size() != (rent ? 1 : 2))
        return 2;
    std::printf("%d\n", g_ops);
    std::fflush(stdout);
    closeAllWindows();
    return 0;
}

bool copyFolder(const QString& from, const QString& to)
{
    const QStringList files = QDir(from).entryList(QDir::Files);
    for (const QString& f : files) {
        if (!QFile::copy(QDir(from).filePath(f), QDir(to).filePath(f)))
            return false;
    }
    return !files.isEmpty();
}

// A counter on a copy of a prepared data folder (copying is much quicker than creating a shop,
// which hashes the boss's password).
struct Desk
{
    QTemporaryDir dir;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<WindowRegistry> registry;

    explicit Desk(const QString& from)
    {
        if (!copyFolder(from, dir.path()))
            qFatal("cannot copy the shop");
        ctx = std::make_unique<AppContext>(dir.path(), std::make_shared<FixedClock>(kNow));
        registry = std::make_unique<WindowRegistry>(*ctx);
        registerDeskWindows(*registry);
        ctx->currentOperator = QStringLiteral("登陆用户:老板");
        if (!ctx->store().checkTables().isEmpty()) // as after a login
            qFatal("a table of the shop is damaged");
    }
    ~Desk()
    {
        closeAllWindows();
        registry.reset();
        ctx.reset();
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;
    QWidget* open(const QString& window) { return openWindow(*ctx, window, false); }
};

} // namespace

class TestDeskCrash : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_template;
    Tables m_before;

    QProcess* startChild(const QString& dir, int killAt, const QString& action = QStringLiteral("return"))
    {
        auto* p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setStandardErrorFile(QProcess::nullDevice());
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--child"), action, dir, QString::number(killAt)});
        return p;
    }

    // The states of the two members, as on disk.
    static QStringList memberStates(const Tables& tables)
    {
        QStringList out;
        for (const QStringList& r : tables.at(0))
            out << r.at(0);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(createShopData(m_template.path(), QStringLiteral("boss")), QString());
        {
            RecordStore s(m_template.path());
            fillShop(s);
            m_before = readTables(s);
        }
    }

    void aKilledReturnIsWholeOrAbsent()
    {
        QTemporaryDir full;
        QVERIFY(copyFolder(m_template.path(), full.path()));
        std::unique_ptr<QProcess> counting(startChild(full.path(), 0));
        QVERIFY(counting->waitForFinished(60000));
        QCOMPARE(counting->exitStatus(), QProcess::NormalExit);
        QCOMPARE(counting->exitCode(), 0);
        const int operations = QString::fromUtf8(counting->readAllStandardOutput()).trimmed().toInt();
        QVERIFY2(operations > 4, qPrintable(QString::number(operations)));
        const Tables after = readTables(full.path());
        QVERIFY(after != m_before);
        QCOMPARE(after.at(1).size(), 2); // two journal records
        QCOMPARE(after.at(3).at(0).at(14), QStringLiteral("已还"));

        int whole = 0;
        int absent = 0;
        // Every moment of the return's file work, one run each.
        for (int at = 1; at <= operations; ++at) {
            QTemporaryDir dir;
            QVERIFY(copyFolder(m_template.path(), dir.path()));
            std::unique_ptr<QProcess> child(startChild(dir.path(), at));
            QVERIFY(child->waitForFinished(60000));
            QVERIFY2(child->exitStatus() == QProcess::CrashExit,
                     qPrintable(QStringLiteral("not killed at %1").arg(at)));
            const Tables found = readTables(dir.path());
            if (found == after)
                ++whole;
            else if (found == m_before)
                ++absent;
            else
                QFAIL(qPrintable(QStringLiteral("half a return after a kill at operation %1 of %2")
                                     .arg(at)
                                     .arg(operations)));
        }
        qInfo("%d kills: %d left the whole return, %d none of it", operations, whole, absent);
        QVERIFY(absent > 0);
    }

    // The member state goes with the rental: no kill leaves a rental of a member still "未借书".
    void aKilledRentalIsWholeWithItsStateOrAbsent()
    {
        QTemporaryDir full;
        QVERIFY(copyFolder(m_template.path(), full.path()));
        std::unique_ptr<QProcess> counting(startChild(full.path(), 0, QStringLiteral("rent")));
        QVERIFY(counting->waitForFinished(60000));
        QCOMPARE(counting->exitStatus(), QProcess::NormalExit);
        QCOMPARE(counting->exitCode(), 0);
        const int operations = QString::fromUtf8(counting->readAllStandardOutput()).trimmed().toInt();
        QVERIFY2(operations > 4, qPrintable(QString::number(operations)));
        const Tables after = readTables(full.path());
        QCOMPARE(after.at(3).size(), 2);
        QCOMPARE(after.at(3).at(1).at(6), idleMember().name);
        QCOMPARE(memberStates(after), (QStringList{QStringLiteral("借书中"), QStringLiteral("借书中")}));

        int whole = 0;
        int absent = 0;
        for (int at = 1; at <= operations; ++at) {
            QTemporaryDir dir;
            QVERIFY(copyFolder(m_template.path(), dir.path()));
            std::unique_ptr<QProcess> child(startChild(dir.path(), at, QStringLiteral("rent")));
            QVERIFY(child->waitForFinished(60000));
            QVERIFY2(child->exitStatus() == QProcess::CrashExit,
                     qPrintable(QStringLiteral("not killed at %1").arg(at)));
            const Tables found = readTables(dir.path());
            if (found == after)
                ++whole;
            else if (found == m_before)
                ++absent;
            else
                QFAIL(
                    qPrintable(QStringLiteral("half a rental after a kill at operation %1 of %2; states %3, "
                                              "%4 rentals")
                                   .arg(at)
                                   .arg(operations)
                                   .arg(memberStates(found).join(QLatin1Char(',')))
                                   .arg(found.at(3).size())));
        }
        qInfo("%d kills: %d left the whole rental, %d none of it", operations, whole, absent);
        QVERIFY(absent > 0);
        QVERIFY(whole > 0);
    }

    // Each write of the rental fails in turn: the failure is reported and neither the rental nor
    // the state is written. A disk that fills after the rental, when the window closes, no longer
    // matters: the state was written with the rental.
    void aFailedRentalLeavesNeitherRentalNorState()
    {
        int writes = 0;
        for (int at = 0; at == 0 || at <= writes; ++at) {
            Desk desk(m_template.path());
            QWidget* w = desk.open(QStringLiteral("RentBooksWindow"));
            BoxWatcher boxes;
            g_fault = at == 0 ? Fault::None : Fault::FailWrite;
            g_at = at;
            rentToIdleMember(w);
            g_fault = Fault::None;
            if (at == 0) {
                writes = g_writes;
                QVERIFY(writes > 2);
                QCOMPARE(boxes.texts().size(), 1);
                const Tables written = readTables(desk.dir.path());
                QCOMPARE(written.at(3).size(), 2);
                QCOMPARE(memberStates(written),
                         (QStringList{QStringLiteral("借书中"), QStringLiteral("借书中")}));
                // Every write fails from now on: closing must neither need one nor lose the state.
                g_fault = Fault::FailWrite;
                g_at = 1;
                g_ops = g_writes = 0;
                g_armed = true;
                w->close();
                QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
                g_armed = false;
                g_fault = Fault::None;
                QCOMPARE(boxes.texts().size(), 1);
                QCOMPARE(readTables(desk.dir.path()), written);
                continue;
            }
            QCOMPARE(boxes.texts().size(), 2); // the question, then the failure; no success
            QVERIFY2(boxes.texts().at(1).startsWith(QStringLiteral("数据保存失败：")),
                     qPrintable(QStringLiteral("write %1 of %2 failed: ").arg(at).arg(writes) + boxes.texts().at(1)));
            QCOMPARE(boxes.boxes.at(1).icon, QMessageBox::Critical);
            QCOMPARE(readTables(desk.ctx->store()), m_before);
            QCOMPARE(readTables(desk.dir.path()), m_before);
            ListModel* model = need<ListView>(w, QStringLiteral("超级列表框1"))->listModel();
            QCOMPARE(model->count(), 1);
            QVERIFY(!model->isChecked(0));
            QCOMPARE(need<QLabel>(w, QStringLiteral("可租借本数"))->text(), QStringLiteral("0/5"));
            // Closing now finds nothing out and writes nothing.
            w->close();
            QTRY_VERIFY(!findWindow(QStringLiteral("RentBooksWindow")));
            QCOMPARE(readTables(desk.dir.path()), m_before);
        }
    }

    void aFailedWriteIsReportedAndUndone()
    {
        // Fault 0 counts the writes of a return; then each write fails in turn.
        int writes = 0;
        for (int at = 0; at == 0 || at <= writes; ++at) {
            Desk desk(m_template.path());
            QWidget* w = desk.open(QStringLiteral("ReturnBooksWindow"));
            BoxWatcher boxes;
            g_fault = at == 0 ? Fault::None : Fault::FailWrite;
            g_at = at;
            returnTheRental(w, boxes);
            g_fault = Fault::None;
            if (at == 0) {
                writes = g_writes;
                QVERIFY(writes > 2);
                QCOMPARE(boxes.texts().size(), 2);
                QVERIFY(readTables(desk.dir.path()) != m_before);
                continue;
            }
            QCOMPARE(boxes.texts().size(), 2); // the question, then the failure; no success
            QVERIFY2(boxes.texts().at(1).startsWith(QStringLiteral("数据保存失败：")),
                     qPrintable(QStringLiteral("write %1 of %2 failed: ").arg(at).arg(writes) + boxes.texts().at(1)));
            QCOMPARE(boxes.boxes.at(1).icon, QMessageBox::Critical);
            QCOMPARE(readTables(desk.ctx->store()), m_before);
            QCOMPARE(readTables(desk.dir.path()), m_before);
            ListModel* model = need<ListView>(w, QStringLiteral("超级列表框1"))->listModel();
            QCOMPARE(model->count(), 1);
            QVERIFY(!model->isChecked(0));
            QCOMPARE(need<QLineEdit>(w, QStringLiteral("卡金额"))->text(), QStringLiteral("￥100"));
        }
    }

    void aFailedRentalIsReportedAndUndone()
    {
        // Fault 0 counts the writes of a rental; then each write fails in turn.
        int writes = 0;
        for (int at = 0; at == 0 || at <= writes; ++at) {
            Desk desk(m_template.path());
            QWidget* w = desk.open(QStringLiteral("RentBooksWindow"));
            BoxWatcher boxes; // the open rental is overdue: a warning at the lookup
            typeText(need<QLineEdit>(w, QStringLiteral("会员查找")), Member().id, true);
            typeText(need<QLineEdit>(w, QStringLiteral("图书查找")), Book().barcode, true);
            QCOMPARE(boxes.texts().size(), 1);
            boxes.clear();
            ListModel* model = need<ListView>(w, QStringLiteral("超级列表框1"))->listModel();
            g_fault = at == 0 ? Fault::None : Fault::FailWrite;
            g_at = at;
            g_ops = g_writes = 0;
            g_armed = true;
            model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            g_armed = false;
            g_fault = Fault::None;
            if (at == 0) {
                writes = g_writes;
                QVERIFY(writes > 2);
                QCOMPARE(boxes.texts().size(), 1);
                QCOMPARE(readTables(desk.dir.path()).at(3).size(), 2);
                continue;
            }
            QCOMPARE(boxes.texts().size(), 2);
            QVERIFY(boxes.texts().at(1).startsWith(QStringLiteral("数据保存失败：")));
            QCOMPARE(readTables(desk.ctx->store()), m_before);
            QCOMPARE(readTables(desk.dir.path()), m_before);
            QCOMPARE(model->count(), 1);
            QVERIFY(!model->isChecked(0));
            QCOMPARE(need<QLabel>(w, QStringLiteral("可租借本数"))->text(), QStringLiteral("1/5"));
            QCOMPARE(need<QLabel>(w, QStringLiteral("已租借总价"))->text(), QStringLiteral("30"));
        }
    }
};

int main(int argc, char** argv)
{
    installFaultyVfs();
    if (argc >= 5 && std::strcmp(argv[1], "--child") == 0)
        return runChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]),
                        argc, argv);
    QApplication app(argc, argv);
    TestDeskCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_desk_crash.moc"
