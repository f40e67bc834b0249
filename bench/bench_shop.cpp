// The work a shop waits for, on generated shops of 10,000, 100,000 and 1,000,000 records, each
// figure next to a reference measured in the same run on a copy of the same files: the SQLite C API
// doing the same reads, aggregates and durable writes, and libxlsxwriter alone writing the same cells.
//
//   tarnwick_bench                                  every figure at every size
//   TW_BENCH_SIZES=10000,100000 tarnwick_bench      fewer sizes
//   tarnwick_bench --benchmark_filter=Reload        some figures
//
// The shops are generated once into $TW_BENCH_CACHE (default /tmp/tarnwick-bench-cache) and reused;
// every run works on fresh copies, since the counter actions write. At the end a table of the
// figures and their ratios is printed in Markdown.

#include "config/AppContext.h"
#include "desk/core/DeskRules.h"
#include "generator/core/ShopGenerator.h"
#include "main/ListPages.h"
#include "main/MainWindow.h"
#include "members/core/MemberCards.h"
#include "platform/ExportList.h"
#include "platform/ListView.h"
#include "platform/Platform.h"
#include "platform/WindowRegistry.h"
#include "platform/core/Conversions.h"
#include "sales/IncomeDetailsWindow.h"
#include "sales/core/Income.h"
#include "sales/core/Sale.h"
#include "store/RecordStore.h"
#include "store/TableCheck.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <vector>
#include <xlsxwriter.h>

using namespace tw;

namespace {

// The generated shops end at this moment; the counter actions happen at it.
const QDateTime kNow(QDate(2024, 6, 28), QTime(18, 0));
const QStringList kTables = {QStringLiteral("people"), QStringLiteral("book"),    QStringLiteral("borrow"),
                             QStringLiteral("kalirun"), QStringLiteral("sell"),   QStringLiteral("fwjg"),
                             QStringLiteral("kaleixing"), QStringLiteral("leixing"), QStringLiteral("zujin"),
                             QStringLiteral("hjwz"),     QStringLiteral("system"), QStringLiteral("yanse")};

// The tables the reference reads and writes (SQLite attaches at most ten files).
const QStringList kReferenceTables = {QStringLiteral("people"), QStringLiteral("book"), QStringLiteral("borrow"),
                                      QStringLiteral("kalirun"), QStringLiteral("sell"), QStringLiteral("fwjg")};

// Every setup or check error ends the whole run here with status 1, so no figure is ever recorded
// from a partly prepared shop or a wrong result.
[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "tarnwick_bench: %s\n", qPrintable(what));
    std::exit(1);
}

// An unset or empty TW_BENCH_CACHE falls back to the fixed default directory.
QString cacheRoot()
{
    const QByteArray env = qgetenv("TW_BENCH_CACHE");
    return env.isEmpty() ? QStringLiteral("/tmp/tarnwick-bench-cache") : QString::fromLocal8Bit(env);
}

// All the fresh copies live under this one directory in the system temp path. Each copyShop clears
// its target first, so the copies of an earlier run are replaced, never merged.
QString workRoot()
{
    return QDir::tempPath() + QStringLiteral("/tarnwick-bench-work");
}

// The generated shop of that size, made once with the real generator and kept.
QString shopCache(int size)
{
    const QString dir = cacheRoot() + QStringLiteral("/") + QString::number(size);
    // The marker is written only after generateShop has succeeded. A directory without it is
    // therefore a generation that stopped partway, and it is removed and made again.
    if (QFile::exists(dir + QStringLiteral("/complete")))
        return dir;
    QDir(dir).removeRecursively();
    ShopSize s;
    // The size goes through the generator's own parser, so a size the generator cannot make stops
    // the run before anything is written.
    if (!parseShopSize(QString::number(size), &s))
        fail(QStringLiteral("bad size"));
    std::fprintf(stderr, "generating the %d-record shop into %s ...\n", size, qPrintable(dir));
    QElapsedTimer t;
    t.start();
    // The shop is generated at kNow, the same moment the fixed clocks of the counter actions use,
    // so its dates line up with "today" in every figure.
    const QString error = generateShop(dir, QStringLiteral("bench"), s, kNow);
    if (!error.isEmpty())
        fail(error);
    // Only the marker's existence matters: it is created empty and closed when `done` goes out of
    // scope.
    QFile done(dir + QStringLiteral("/complete"));
    if (!done.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write ") + done.fileName());
    std::fprintf(stderr, "generated in %.1f s\n", double(t.elapsed()) / 1000);
    return dir;
}

// The target is removed first, so nothing a previous run wrote survives. Only plain files directly
// in `from` are copied, and the completion marker is left behind. The target is freshly created,
// so QFile::copy, which does not overwrite, never meets an existing file.
void copyShop(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    if (!QDir().mkpath(to))
        fail(QStringLiteral("cannot create ") + to);
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files)) {
        if (f.fileName() == QStringLiteral("complete"))
            continue;
        if (!QFile::copy(f.filePath(), to + QStringLiteral("/") + f.fileName()))
            fail(QStringLiteral("cannot copy ") + f.filePath());
    }
}

// Sums the sizes of the .bbr table files. The memory figure prints this total in its reference
// column.
qint64 tableBytes(const QString& dir)
{
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(dir).entryInfoList({QStringLiteral("*.bbr")}, QDir::Files))
        bytes += f.size();
    return bytes;
}

// Reads the resident set size from the Linux /proc status file, which gives it in kB. For "VmRSS:
// 204800 kB", mid(6) and trimmed give "204800 kB", the first word is 204800, and 204800 / 1024 =
// 200 MB. The result is 0 where the file cannot be opened or has no such line.
double rssMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// ---- the reference: one SQLite connection with every table file attached, as the program writes
// them (rollback journal, synchronous=EXTRA), with a page cache large enough to hold them warm.

class Reference
{
public:
    explicit Reference(const QString& dir)
    {
        if (sqlite3_open(":memory:", &m_db) != SQLITE_OK)
            fail(QStringLiteral("sqlite open"));
        for (const QString& t : kReferenceTables) {
            // %2 fills both the file name and the schema name, so the six attached schemas carry
            // the same names as kReferenceTables.
            exec(QStringLiteral("ATTACH '%1/%2.bbr' AS %2").arg(dir, t));
            exec(QStringLiteral("PRAGMA %1.journal_mode=DELETE; PRAGMA %1.synchronous=EXTRA; "
                                "PRAGMA %1.cache_size=-262144")
                     .arg(t));
        }
    }
    // The cached statements are finalized before the connection is closed, because SQLite keeps a
    // connection with unfinalized statements open.
    ~Reference()
    {
        for (auto& [sql, st] : m_statements)
            sqlite3_finalize(st);
        sqlite3_close(m_db);
    }
    // Copying is deleted because the object owns the connection and every cached statement, and a
    // copy would finalize and close them twice.
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    void exec(const QString& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK)
            fail(sql + QStringLiteral(": ") + QString::fromUtf8(error));
    }
    // Statements are cached by their SQL text. operator[] inserts a null pointer on first use, and
    // only that first call prepares. Every later call resets and clears the bindings, so no
    // previous step or argument carries over. Because each figure repeats the same SQL, only the
    // first reference iteration pays for parsing. The pointer stays owned by the cache: callers
    // must not finalize it.
    sqlite3_stmt* statement(const QString& sql)
    {
        sqlite3_stmt*& st = m_statements[sql.toStdString()];
        if (!st && sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK)
            fail(sql + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return st;
    }
    // Steps through every row, reading every column as text; returns the number of rows.
    qint64 rows(const QString& sql, const QStringList& args = {})
    {
        sqlite3_stmt* st = statement(sql);
        // Arguments bind by position from 1. A ?1 that appears twice in the SQL takes the same
        // argument both times.
        for (int i = 0; i < args.size(); ++i) {
            const QByteArray a = args.at(i).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `a` is
            // destroyed at the end of each loop turn.
            sqlite3_bind_text(st, i + 1, a.constData(), int(a.size()), SQLITE_TRANSIENT);
        }
        qint64 n = 0;
        qint64 bytes = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++n;
            for (int c = 0, cols = sqlite3_column_count(st); c < cols; ++c) {
                // Asking for text converts every column the way the program's own records are read
                // as text. The byte counts are summed and handed to DoNotOptimize, so the reads
                // cannot be dropped.
                sqlite3_column_text(st, c);
                bytes += sqlite3_column_bytes(st, c);
            }
        }
        benchmark::DoNotOptimize(bytes);
        return n;
    }
    // Also used for INSERT and UPDATE: their single step does the write and yields no rows.
    void run(const QString& sql, const QStringList& args = {}) { rows(sql, args); }

private:
    sqlite3* m_db = nullptr;
    // Owned statements, keyed by SQL text. Each is finalized once in the destructor.
    std::map<std::string, sqlite3_stmt*> m_statements;
};

// Builds an inclusive, comma-joined list of quoted day stamps for SQL IN lists. From June 26 to
// June 28 it gives three entries. It is empty when from is after to.
QString dayList(const QDate& from, const QDate& to)
{
    QStringList days;
    for (QDate d = from; d <= to; d = d.addDays(1))
        days << QStringLiteral("'") + dayStamp(d) + QStringLiteral("'");
    return days.join(QLatin1Char(','));
}

// The Enter key in an edit box, as the user presses it.
void pressEnter(QWidget* widget)
{
    // Only the key press is sent, and sendEvent delivers it synchronously, so the search it starts
    // has finished when the timed lambda returns.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

// Answers every message box (Yes to a question) as soon as it shows, and closes the warnings window.
class BoxAnswerer : public QObject
{
public:
    // The zero-interval timer fires whenever an event loop is idle, for example inside a message
    // box's own modal loop. It clicks Yes on every visible QMessageBox that has one and accepts
    // any other. The timer is a member, so answering stops when the object goes out of scope.
    BoxAnswerer()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                        yes->click();
                    else
                        box->accept();
                }
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// ---- one generated shop, loaded as the program loads it, and its reference copy

struct OpenRental
{
    // Filled from the sample query in pickSamples: member is borrow.f7, sex and mobile are
    // people.f3 and f5, book is borrow.f1, day is borrow.f8, dailyRent is borrow.f9 with a ￥
    // prefix, and barcode is borrow.f2.
    QString member, sex, mobile, book, day, dailyRent, barcode;
};

// One shop size, with our side and the reference on separate copies of the same files. The counter
// figures write, so each side finds the data the other side started from. fixture() builds it anew
// only when the size changes.
struct Fixture
{
    int size = 0;
    // workDir is read and written by ctx, refDir by ref, and smallDir by both smallCtx and
    // smallRef.
    QString workDir, refDir, smallDir;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<AppContext> smallCtx; // a shop whose rentals stay within the list's 500 limit
    std::unique_ptr<Reference> ref;
    std::unique_ptr<Reference> smallRef;
    std::unique_ptr<WindowRegistry> registry;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QWidget> smallWindow;
    // Set by hostWindow: members and books belong to `window` on the full shop, and rentals
    // belongs to `smallWindow` on the 500-rental shop.
    ListPage* members = nullptr;
    ListPage* rentals = nullptr;
    ListPage* books = nullptr;
    // memberNames and bookRows hold 400 samples each. open holds around 200 open rentals.
    QStringList memberNames;
    QList<QStringList> bookRows; // renting list cells
    QList<OpenRental> open;
    int next = 0;

    explicit Fixture(int n) : size(n)
    {
        const QString cache = shopCache(n);
        workDir = workRoot() + QStringLiteral("/shop");
        refDir = workRoot() + QStringLiteral("/reference");
        smallDir = workRoot() + QStringLiteral("/rentals500");
        copyShop(cache, workDir);
        copyShop(cache, refDir);
        copyShop(cache, smallDir);
        {
            // the latest 500 rentals only
            Reference small(smallDir);
            // Keeps only rows whose rowid is above max(rowid) - 500. With a highest rowid of 12000
            // and contiguous rowids, rows 1 to 11500 go and 500 remain. With 500 rows or fewer the
            // bound is zero or below and nothing is deleted. The surrounding block closes this
            // connection before smallCtx and smallRef open the same files.
            small.exec(QStringLiteral("DELETE FROM borrow.borrow WHERE rowid <= (SELECT max(rowid) - 500 FROM "
                                      "borrow.borrow)"));
        }
        // One fixed clock is shared by both contexts, so now() is always kNow.
        auto clock = std::make_shared<FixedClock>(kNow);
        ctx = std::make_unique<AppContext>(workDir, clock);
        ctx->currentOperator = operatorPrefix() + QStringLiteral("老板");
        smallCtx = std::make_unique<AppContext>(smallDir, clock);
        registry = std::make_unique<WindowRegistry>(*ctx);
        // Window kinds are registered on the full shop's context only.
        registerMainWindows(*registry);
        registerSalesWindows(*registry);
        ref = std::make_unique<Reference>(refDir);
        smallRef = std::make_unique<Reference>(smallDir);

        window = hostWindow(*ctx, &members, &books, nullptr);
        smallWindow = hostWindow(*smallCtx, nullptr, nullptr, &rentals);

        // Load every table once, as the first list load after a login does.
        for (const QString& t : kTables) {
            ctx->store().selectTable(t);
            ctx->store().openTable(t + QStringLiteral(".bbr"));
        }
        // Samples are read from the work copy and the reference copy before any figure has written
        // to either, while the two are still identical.
        pickSamples();
    }

    // Builds a shown, fixed-size host of 1150 by 700. Every list page is given the same 1140 by
    // 560 area, so both shops lay out the same visible rows. Only the pages whose out-pointer is
    // non-null are created.
    std::unique_ptr<QWidget> hostWindow(AppContext& c, ListPage** memberPage, ListPage** bookPage,
                                        ListPage** rentalPage)
    {
        auto w = std::make_unique<QWidget>();
        w->setObjectName(QStringLiteral("MainWindow"));
        w->resize(1150, 700);
        auto* progress = new QProgressBar(w.get());
        progress->hide();
        auto* loading = new QLabel(w.get());
        // The progress bar and the label go to the pages through the host, hidden or empty, as on
        // screen before a load.
        const ListPageHost h{&c, w.get(), progress, loading};
        if (memberPage)
            *memberPage = createMemberListPage(h, w.get());
        if (bookPage)
            *bookPage = createBookListPage(h, w.get());
        if (rentalPage)
            *rentalPage = createRentalListPage(h, w.get());
        for (ListPage* p : w->findChildren<ListPage*>())
            p->setGeometry(0, 90, 1140, 560);
        w->show();
        return w;
    }

    // The stride primes spread the 400 picks over the file. The record numbers start at 1. With
    // 10,000 people, i = 2 gives 15838 % 10000 = 5838, which is record 5839. With fewer than 400
    // records the picks repeat.
    void pickSamples()
    {
        RecordStore& s = ctx->store();
        s.selectTable(QStringLiteral("people"));
        s.goFirst();
        const int people = s.recordCount();
        for (int i = 0; i < 400 && people > 0; ++i) {
            s.goToRecord(1 + int((qint64(i) * 7919) % people));
            // Field 2 is the same key that the lookups match with findNext(2, name), and that the
            // SQL joins on as people.f2.
            memberNames << s.readField(2);
        }
        s.selectTable(QStringLiteral("book"));
        const int books = s.recordCount();
        for (int i = 0; i < 400 && books > 0; ++i) {
            s.goToRecord(1 + int((qint64(i) * 4099) % books));
            // These are the cells recordRental and rentalRecord take. Their second cell is matched
            // against book.f2 when stock changes.
            bookRows << bookRowCells(s);
        }
        // Open rentals spread over the file, oldest first, for the returns.
        sqlite3_stmt* st = ref->statement(QStringLiteral(
            "SELECT b.f7, p.f3, p.f5, b.f1, b.f8, b.f9, b.f2 FROM borrow.borrow b JOIN people.people p ON p.f2 = b.f7 "
            "WHERE b.f15 = '未还' AND p.f14 = '1' ORDER BY b.rowid"));
        // Collects every row the query yields: rentals whose f15 is '未还', joined to their renter's
        // card, in file order.
        QList<OpenRental> all;
        while (sqlite3_step(st) == SQLITE_ROW) {
            auto text = [st](int c) {
                return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
            };
            // The daily rent gets a ￥ prefix before it is passed to returnCharge.
            all.append({text(0), text(1), text(2), text(3), text(4), QStringLiteral("￥") + text(5), text(6)});
        }
        // The stride is max(1, count / 200): 1000 open rentals give a stride of 5 and 200 samples,
        // 450 give 2 and 225, and 150 give 1 and all 150.
        for (int i = 0; i < all.size(); i += std::max<int>(1, int(all.size() / 200)))
            open.append(all.at(i));
    }
};

std::unique_ptr<Fixture> g_fixture;

// The old fixture is destroyed before the new one is built. Its stores and windows then let go of
// the work copies before copyShop removes those directories. Figures are registered size by size,
// so each size's fixture is built once and carries the writes of the figures before.
Fixture& fixture(int size)
{
    if (!g_fixture || g_fixture->size != size) {
        g_fixture.reset();
        g_fixture = std::make_unique<Fixture>(size);
    }
    return *g_fixture;
}

// ---- measuring

double timeMs(const std::function<void()>& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// For an even count this takes the upper middle: {1, 2, 3, 4} gives 3. An empty list gives 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ms and refMs are milliseconds, except in the memory figure, where both are megabytes.
struct Figure
{
    std::string name;
    int size;
    double ms;
    double refMs;
    std::string note;
};
std::vector<Figure> g_figures;
// Read by memberLookup right after its compare, to put the first lookup's time in the note.
double g_firstMs = 0; // the first iteration of the last comparison

// Sets the counters google benchmark prints and keeps the figure for the closing Markdown table.
// x_ref is 0 when the reference took no measurable time.
void record(benchmark::State& state, const std::string& name, int size, double ms, double refMs,
            const std::string& note = {})
{
    state.counters["ms"] = ms;
    state.counters["ref_ms"] = refMs;
    state.counters["x_ref"] = refMs > 0 ? ms / refMs : 0;
    g_figures.push_back({name, size, ms, refMs, note});
}

// Times `ours` once per iteration and `reference` as often afterwards; reports both medians.
void compare(benchmark::State& state, const std::string& name, int size, const std::function<void()>& ours,
             const std::function<void()>& reference, const std::string& note = {})
{
    std::vector<double> a;
    for (auto _ : state) {
        const double ms = timeMs(ours);
        // With UseManualTime, the framework's reported time is only the time of our side.
        state.SetIterationTime(ms / 1000);
        a.push_back(ms);
    }
    // Kept before the reference loop runs, so it is our side's first iteration.
    g_firstMs = a.empty() ? 0 : a.front();
    std::vector<double> b;
    // The reference runs as many times as our side, all after our side and outside the state loop,
    // so it never enters the framework's own timing.
    for (size_t i = 0; i < a.size(); ++i)
        b.push_back(timeMs(reference));
    record(state, name, size, median(a), median(b), note);
}

// Large shops get three iterations, smaller ones five.
int iterationsFor(int size)
{
    return size >= 1000000 ? 3 : 5;
}

// ---- the figures

// The member list: every member with the totals of their open rentals.
void membersReload(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    compare(
        state, "member list reload", f.size, [&] { f.members->reload(); },
        [&] {
            // The reference has to compute the open-rental count, sum and first rowid per member,
            // then read the 16 people columns, to give what one row of the list shows.
            f.ref->run(QStringLiteral("SELECT f7, count(*), sum(f5), min(rowid) FROM borrow.borrow WHERE f15 = "
                                      "'未还' GROUP BY f7"));
            f.ref->run(QStringLiteral("SELECT f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13,f14,f15,f16 FROM "
                                      "people.people"));
        });
}

void booksReload(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    compare(
        state, "book warehouse reload", f.size, [&] { f.books->reload(); },
        [&] {
            f.ref->run(QStringLiteral("SELECT f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11 FROM book.book"));
            f.ref->run(QStringLiteral("SELECT sum(f4), sum(f7) FROM book.book"));
        });
}

// Both sides read the shop cut to its latest 500 rentals, through smallWindow and smallRef.
void rentalsReload(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    compare(
        state, "rental list reload (500)", f.size, [&] { f.rentals->reload(); },
        [&] {
            f.smallRef->run(QStringLiteral("SELECT f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13,f14,f15 FROM "
                                           "borrow.borrow"));
        },
        "the latest 500 rentals");
}

void memberSearch(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    // Setting the text outside the timed part means each iteration times only the Enter press and
    // the search it runs.
    auto* find = f.members->findChild<QLineEdit*>(QStringLiteral("会员查找"));
    const QString text = QStringLiteral("王伟1");
    find->setText(text);
    compare(
        state, "member search (substring)", f.size, [&] { pressEnter(find); },
        [&] {
            f.ref->run(QStringLiteral("SELECT f7, count(*), sum(f5), min(rowid) FROM borrow.borrow WHERE f15 = "
                                      "'未还' GROUP BY f7"));
            // instr returns 0 when the text is not found, so a row matches when either f2 or f4
            // contains it.
            f.ref->run(QStringLiteral("SELECT * FROM people.people WHERE instr(f2, ?1) OR instr(f4, ?1)"), {text});
        });
}

void bookSearch(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    auto* find = f.books->findChild<QLineEdit*>(QStringLiteral("图书查找"));
    const QString text = QStringLiteral("春夜");
    find->setText(text);
    // Lives through both loops, so a message box the search shows never leaves the run waiting for
    // a click.
    BoxAnswerer answer;
    compare(
        state, "book search (substring)", f.size, [&] { pressEnter(find); },
        [&] { f.ref->run(QStringLiteral("SELECT * FROM book.book WHERE instr(f1, ?1) OR instr(f2, ?1)"), {text}); });
}

// What the rental desk reads when a member is looked up by name: the card and their open rentals.
void memberLookup(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    // Our side and the reference advance the same counter. After 20 of our lookups, the reference
    // takes the next 20 names of the sample, not the same ones.
    int i = 0;
    QString name;
    compare(
        state, "member lookup at the rental desk", f.size,
        [&] {
            name = f.memberNames.at(i++ % f.memberNames.size());
            // goFirst makes findNext search from the first record on every lookup, not from
            // wherever the last one stopped.
            RecordStore& s = f.ctx->store();
            s.selectTable(QStringLiteral("people"));
            s.goFirst();
            if (!s.findNext(2, name))
                fail(QStringLiteral("no member ") + name);
            benchmark::DoNotOptimize(readRecord(s, 16));
            benchmark::DoNotOptimize(openRentalsOf(s, name));
        },
        [&] {
            name = f.memberNames.at(i++ % f.memberNames.size());
            f.ref->run(QStringLiteral("SELECT * FROM people.people WHERE f2 = ?1 LIMIT 1"), {name});
            f.ref->run(QStringLiteral("SELECT count(*), sum(f5), min(rowid) FROM borrow.borrow WHERE f7 = ?1 AND "
                                      "f15 = '未还'"),
                       {name});
        });
    // g_firstMs still holds this figure's first iteration, because compare has only just set it.
    char note[120];
    std::snprintf(note, sizeof note, "the first lookup, which builds the search index, took %.1f ms", g_firstMs);
    g_figures.back().note = note;
}

void rental(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    int i = 0;
    compare(
        state, "rental (one commit)", f.size,
        [&] {
            const QStringList& cells = f.bookRows.at(i % f.bookRows.size());
            const QString name = f.memberNames.at(i++ % f.memberNames.size());
            // The same fixed card type and code are used on both sides, and the rental is stamped
            // with the fixed clock's kNow.
            recordRental(f.ctx->store(), cells, Renter{name, QStringLiteral("普通卡"), QStringLiteral("330100")},
                         f.ctx->now());
        },
        [&] {
            const QStringList& cells = f.bookRows.at(i % f.bookRows.size());
            const QString name = f.memberNames.at(i++ % f.memberNames.size());
            // rentalRecord gives the 15 fields that are bound into one borrow row below.
            const QStringList r =
                rentalRecord(cells, Renter{name, QStringLiteral("普通卡"), QStringLiteral("330100")}, f.ctx->now());
            // The insert and the stock decrement form one transaction, so the reference also pays
            // one durable commit per rental, as "one commit" in the figure name says.
            f.ref->exec(QStringLiteral("BEGIN"));
            f.ref->run(QStringLiteral("INSERT INTO borrow.borrow VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,"
                                      "?14,?15)"),
                       r);
            // Stock f4 is taken from the first book row whose f2 matches the rented book's second
            // cell.
            f.ref->run(QStringLiteral("UPDATE book.book SET f4 = f4 - 1 WHERE rowid = (SELECT min(rowid) FROM "
                                      "book.book WHERE f2 = ?1)"),
                       {cells.value(1)});
            f.ref->exec(QStringLiteral("COMMIT"));
        });
}

// A book handed back is scanned at the returning desk: its open rentals by barcode, then the
// card of the member who has it out.
void returnScan(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    // Separate counters let the reference scan the same rentals as our side. The scan writes
    // nothing, so they stay open for the Return figure registered after it.
    int i = 0;
    int j = 0;
    compare(
        state, "return scan (open rentals of a barcode, the renter's card)", f.size,
        [&] {
            const OpenRental& r = f.open.at(i++ % f.open.size());
            const QList<BarcodeRental> found = openRentalsOfBarcode(f.ctx->store(), r.barcode);
            if (found.isEmpty())
                fail(QStringLiteral("the scan of %1 found no open rental").arg(r.barcode));
            // The member named in the first open rental found is then looked up by field 2,
            // searching from the first record, as the desk does.
            RecordStore& s = f.ctx->store();
            s.selectTable(QStringLiteral("people"));
            s.goFirst();
            if (!s.findNext(2, found.first().member))
                fail(QStringLiteral("no member ") + found.first().member);
            benchmark::DoNotOptimize(readRecord(s, 16));
        },
        [&] {
            const OpenRental& r = f.open.at(j++ % f.open.size());
            f.ref->run(QStringLiteral("SELECT * FROM borrow.borrow WHERE f2 = ?1 AND f15 = '未还'"), {r.barcode});
            f.ref->run(QStringLiteral("SELECT * FROM people.people WHERE f2 = ?1 LIMIT 1"), {r.member});
        });
}

void giveBack(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    // Separate counters again. Each side closes the same sampled rentals in its own copy, so each
    // finds them still open.
    int i = 0;
    int j = 0;
    compare(
        state, "return (one commit)", f.size,
        [&] {
            const OpenRental& r = f.open.at(i++ % f.open.size());
            // The charge is figured the same way for both sides, from the rental's day and daily
            // rent up to kNow's date.
            const ReturnCharge charge = returnCharge(true, QStringLiteral("0"), r.day, r.dailyRent, kNow.date());
            const ReturnOutcome out =
                recordReturn(f.ctx->store(), {r.member, r.sex, r.mobile, r.book, r.day}, charge, kNow);
            // Anything other than Done means the sampled rental was not open in the work copy,
            // which would make the timing meaningless.
            if (out.result != ReturnResult::Done)
                fail(QStringLiteral("the return of %1 by %2 found no open rental").arg(r.book, r.member));
        },
        [&] {
            const OpenRental& r = f.open.at(j++ % f.open.size());
            const ReturnCharge charge = returnCharge(true, QStringLiteral("0"), r.day, r.dailyRent, kNow.date());
            // The two reads the return makes before writing: the renter's card and the matching
            // open rental.
            f.ref->run(QStringLiteral("SELECT rowid FROM people.people WHERE f2 = ?1 LIMIT 1"), {r.member});
            f.ref->run(QStringLiteral("SELECT rowid FROM borrow.borrow WHERE f7 = ?1 AND f15 = '未还' AND f1 = ?2 "
                                      "AND f8 = ?3 LIMIT 1"),
                       {r.member, r.book, r.day});
            f.ref->exec(QStringLiteral("BEGIN"));
            // The write transaction deducts the charge from people.f7, journals the income in
            // kalirun and puts one copy back in stock. It then marks the rental row '已还' with
            // today's stamp and the charge, and counts what the member still has open.
            f.ref->run(QStringLiteral("UPDATE people.people SET f7 = f7 - ?2 WHERE rowid = (SELECT min(rowid) FROM "
                                      "people.people WHERE f2 = ?1)"),
                       {r.member, charge.charge});
            f.ref->run(QStringLiteral("INSERT INTO kalirun.kalirun VALUES('日租金收入', ?1, ?2, ?3, ?4, ?5)"),
                       {r.member, r.sex, charge.charge, r.mobile, dayStamp(kNow.date())});
            f.ref->run(QStringLiteral("UPDATE book.book SET f4 = f4 + 1 WHERE rowid = (SELECT min(rowid) FROM "
                                      "book.book WHERE f2 = ?1)"),
                       {r.book});
            f.ref->run(QStringLiteral("UPDATE borrow.borrow SET f12 = ?4, f13 = '0', f14 = ?5, f15 = '已还' WHERE "
                                      "rowid = (SELECT min(rowid) FROM borrow.borrow WHERE f7 = ?1 AND f15 = '未还' "
                                      "AND f1 = ?2 AND f8 = ?3)"),
                       {r.member, r.book, r.day, dayStamp(kNow.date()), charge.charge});
            f.ref->run(QStringLiteral("SELECT count(*) FROM borrow.borrow WHERE f7 = ?1 AND f15 = '未还'"),
                       {r.member});
            f.ref->exec(QStringLiteral("COMMIT"));
        });
}

void sale(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    int i = 0;
    // A fixed line of two items. The reference lowers fwjg.f4 by the same 2.
    const SaleLine line{QStringLiteral("6900000000003"), QStringLiteral("书签"), QStringLiteral("￥1.5"), 2};
    compare(
        state, "sale to a member (one commit)", f.size,
        [&] {
            const QString name = f.memberNames.at(i++ % f.memberNames.size());
            // Both sides figure the sale with the member flag set and the rate "0.9". The
            // reference binds the received amount and the points from these figures.
            const SaleFigures fig = figureSale(line, true, QStringLiteral("0.9"));
            const SaleOutcome out =
                recordSale(f.ctx->store(), line, fig, true, QStringLiteral("0.9"), name, kNow.date());
            // Both flags are required: a sale that charged nothing or found no stock row did
            // different work from the reference.
            if (!out.charged || !out.stockFound)
                fail(QStringLiteral("the sale to %1 was not charged").arg(name));
        },
        [&] {
            const QString name = f.memberNames.at(i++ % f.memberNames.size());
            const SaleFigures fig = figureSale(line, true, QStringLiteral("0.9"));
            f.ref->exec(QStringLiteral("BEGIN"));
            f.ref->run(QStringLiteral("INSERT INTO sell.sell VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"),
                       sellRecord(line, fig, kNow.date(), true, QStringLiteral("0.9"), name));
            f.ref->run(QStringLiteral("UPDATE people.people SET f7 = f7 - ?2, f16 = f16 + ?3 WHERE rowid = (SELECT "
                                      "min(rowid) FROM people.people WHERE f2 = ?1)"),
                       {name, numberToText(fig.received), QString::number(fig.points)});
            f.ref->run(QStringLiteral("UPDATE fwjg.fwjg SET f4 = f4 - 2 WHERE rowid = (SELECT min(rowid) FROM "
                                      "fwjg.fwjg WHERE f2 = ?1)"),
                       {line.name});
            f.ref->exec(QStringLiteral("COMMIT"));
        });
}

void topUp(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    int i = 0;
    compare(
        state, "top-up (one commit)", f.size,
        [&] {
            const QString name = f.memberNames.at(i++ % f.memberNames.size());
            // The store must be on the member's record before topUpCard writes to it. A name not
            // found ends the run.
            if (!positionOnMember(f.ctx->store(), name))
                fail(QStringLiteral("no member ") + name);
            benchmark::DoNotOptimize(topUpCard(f.ctx->store(), name, QStringLiteral("男"),
                                                   QStringLiteral("13900000000"), QStringLiteral("50"), kNow.date()));
        },
        [&] {
            const QString name = f.memberNames.at(i++ % f.memberNames.size());
            f.ref->exec(QStringLiteral("BEGIN"));
            f.ref->run(QStringLiteral("UPDATE people.people SET f7 = f7 + 50 WHERE rowid = (SELECT min(rowid) FROM "
                                      "people.people WHERE f2 = ?1)"),
                       {name});
            // The reference journals the same fixed 50 with the same fixed sex and mobile our side
            // passes.
            f.ref->run(QStringLiteral("INSERT INTO kalirun.kalirun VALUES('会员充值收入', ?1, '男', '50', "
                                      "'13900000000', ?2)"),
                       {name, dayStamp(kNow.date())});
            f.ref->exec(QStringLiteral("COMMIT"));
        });
}

// The income window opens on the card totals and today's journal.
void incomeDay(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    const QString today = dayStamp(kNow.date());
    compare(
        state, "income window, today", f.size,
        [&] {
            // Both building and destroying the window are timed. By the comment above, building it
            // reads the card totals and today's journal.
            auto* w = new IncomeDetailsWindow(*f.ctx);
            delete w;
        },
        [&] {
            f.ref->run(QStringLiteral("SELECT sum(f7), sum(f8) FROM people.people"));
            f.ref->run(QStringLiteral("SELECT * FROM kalirun.kalirun WHERE f6 = ?1"), {today});
        });
}

// A month of the journal and a month of sales.
void incomeRange(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    // Built once outside the timed part. Only the two query buttons are clicked in each iteration.
    auto* w = new IncomeDetailsWindow(*f.ctx);
    // From May 28 to June 28, inclusive, which gives a list of 32 day stamps for the reference.
    const QDate from = kNow.date().addMonths(-1);
    const QDate to = kNow.date();
    for (const char* box : {"日期框1", "日期框3"})
        w->findChild<QDateEdit*>(QString::fromUtf8(box))->setDate(from);
    for (const char* box : {"日期框2", "日期框4"})
        w->findChild<QDateEdit*>(QString::fromUtf8(box))->setDate(to);
    auto* journalQuery = w->findChild<QAbstractButton*>(QStringLiteral("按钮1"));
    auto* salesQuery = w->findChild<QAbstractButton*>(QStringLiteral("按钮4"));
    const QString days = dayList(from, to);
    compare(
        state, "income window, a month's journal and sales", f.size,
        [&] {
            // Both clicks run synchronously, so their queries are done when the lambda returns.
            journalQuery->click();
            salesQuery->click();
        },
        [&] {
            f.ref->run(QStringLiteral("SELECT * FROM kalirun.kalirun WHERE f6 IN (%1)").arg(days));
            f.ref->run(QStringLiteral("SELECT * FROM sell.sell WHERE f8 IN (%1)").arg(days));
        });
    delete w;
}

// The member list (one row per member: 100,000 rows at 1,000,000 records) into a workbook.
void exportList(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    QStringList exported;
    // The opener is replaced by a recorder, so no viewer is launched. The paths it would have
    // opened are collected and their directories removed afterwards.
    setDesktopOpener([&exported](const QString& path) {
        exported << path;
        return true;
    });
    ListModel* model = f.members->listView()->listModel();
    f.members->reload(); // the whole list, not what a search left in it
    const int rows = model->count();
    const int cols = model->columnCount();
    // The reference writes the same cells, taken from the list once beforehand.
    std::vector<QByteArray> cells;
    cells.reserve(size_t(rows) * size_t(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            cells.push_back(model->cell(r, c).toUtf8());
    const QByteArray refPath = (workRoot() + QStringLiteral("/reference.xlsx")).toUtf8();
    compare(
        state, "export of the member list", f.size,
        [&] {
            if (!ExportListToExcel(nullptr, f.members->listView()))
                fail(QStringLiteral("export failed"));
        },
        [&] {
            // constant_memory makes libxlsxwriter flush each row as the next begins. This holds
            // because both loops write row by row, in order.
            lxw_workbook_options options{};
            options.constant_memory = LXW_TRUE;
            lxw_workbook* book = workbook_new_opt(refPath.constData(), &options);
            lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
            // The header goes in row 0, and data row r goes in sheet row r + 1.
            for (int c = 0; c < cols; ++c)
                worksheet_write_string(sheet, 0, lxw_col_t(c),
                                       model->headerData(c, Qt::Horizontal).toString().toUtf8().constData(), nullptr);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c),
                                           cells[size_t(r) * size_t(cols) + size_t(c)].constData(), nullptr);
            // workbook_close writes the file and frees the workbook and sheet.
            if (workbook_close(book) != LXW_NO_ERROR)
                fail(QStringLiteral("libxlsxwriter failed"));
        },
        std::to_string(rows) + " rows");
    for (const QString& path : exported)
        QDir(QFileInfo(path).path()).removeRecursively();
    setDesktopOpener({});
}

// Deleting the sales of the first year: once per run, it changes the shop.
void deleteYear(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    // 730 days before June 28, 2024 is June 29, 2022, and 364 days later is June 28, 2023: 365
    // days in all.
    const QDate from = kNow.date().addDays(-730);
    const QDate to = from.addDays(364);
    const QString days = dayList(from, to);
    int deleted = 0;
    // One iteration only: a second would find that year's sales already gone. The reference
    // deletes the same days in its own copy.
    compare(
        state, "deletion of a year of sales", f.size,
        [&] {
            RecordStore& s = f.ctx->store();
            s.selectTable(QStringLiteral("sell"));
            // Field 8 is the sale's day, the same column the reference filters as f8.
            deleted = s.deleteWhere([&s, &from, &to] { return isInRange(s.readField(8), from, to); });
        },
        [&] {
            f.ref->exec(QStringLiteral("BEGIN"));
            f.ref->exec(QStringLiteral("DELETE FROM sell.sell WHERE f8 IN (%1)").arg(days));
            f.ref->exec(QStringLiteral("COMMIT"));
        });
    g_figures.back().note = std::to_string(deleted) + " sales";
}

// Memory of a program that has the shop loaded, measured in a process of its own.
void memory(benchmark::State& state)
{
    const int size = int(state.range(0));
    const QString cache = shopCache(size);
    double rss = 0;
    double base = 0;
    // Each iteration is a fresh process of this same program. It prints the RSS before and after
    // loading, and the last iteration's pair is kept. The iteration time is fixed at one second
    // because only the megabytes are reported.
    for (auto _ : state) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-probe"), cache});
        p.waitForFinished(-1);
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        base = out.value(0).toDouble();
        rss = out.value(1).toDouble();
        state.SetIterationTime(1);
    }
    const double files = double(tableBytes(cache)) / (1024 * 1024);
    state.counters["rss_MB"] = rss;
    state.counters["files_MB"] = files;
    // The name starts with "memory", so printTable prints MB. The ratio is RSS over the table
    // files' total size.
    g_figures.push_back({"memory with the shop loaded (MB, vs table files)", size, rss, files,
                         "RSS " + std::to_string(int(rss)) + " MB, of which " + std::to_string(int(base)) +
                             " MB before loading"});
}

// Start-up to the login window, each in a fresh process, against a minimal Qt window: from the
// start of the process (the moment it is launched) to the window being shown.
void startUp(benchmark::State& state)
{
    // A copy of its own, because the login start-up is given the shop directory and may write to
    // it.
    const QString cache = workRoot() + QStringLiteral("/startup");
    copyShop(shopCache(int(state.range(0))), cache);
    auto probe = [&](const QString& what, double* inProcess) {
        QProcess p;
        // The child measures against the same steady clock, so the launch stamp passed as an
        // argument lets it time from before its own start.
        const qint64 launched = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--startup-probe"), what, cache, QString::number(launched)});
        p.waitForFinished(-1);
        const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
        *inProcess = out.value(1).toDouble();
        return out.value(0).toDouble();
    };
    // a, b and c are launch-to-show times for the main program, the bare QWidget and the QLabel.
    // ai, bi and ci are the same runs timed from after QApplication exists.
    std::vector<double> a, b, c, ai, bi, ci;
    for (auto _ : state) {
        double in = 0;
        a.push_back(probe(QStringLiteral("main"), &in));
        ai.push_back(in);
        b.push_back(probe(QStringLiteral("minimal"), &in));
        bi.push_back(in);
        c.push_back(probe(QStringLiteral("label"), &in));
        ci.push_back(in);
        // The framework times each iteration by the main program's launch-to-show.
        state.SetIterationTime(a.back() / 1000);
    }
    char note[200];
    std::snprintf(note, sizeof note, "from launch; after QApplication exists: %.1f ms vs %.1f ms", median(ai),
                  median(bi));
    // Two figures with the same time for our side: one against the bare window, one against a
    // window that draws text.
    record(state, "start-up to the login window, vs an empty QWidget", int(state.range(0)), median(a), median(b),
           note);
    std::snprintf(note, sizeof note, "from launch; after QApplication exists: %.1f ms vs %.1f ms", median(ai),
                  median(ci));
    record(state, "start-up to the login window, vs a QLabel with one line of Chinese", int(state.range(0)),
           median(a), median(c), note);
}

// The check of the table files when a program starts: the first opening of every table after a
// crash (every file checked in full by SQLite) against the same after a clean close (the stamps are
// trusted, nothing is checked). Both on one copy of the shop, each in a fresh store as at a start,
// in interleaved rounds whose order alternates; the files are in the page cache for both.
void tableCheck(benchmark::State& state)
{
    const int size = int(state.range(0));
    const QString dir = workRoot() + QStringLiteral("/check");
    copyShop(shopCache(size), dir);
    // Per the comment above, removing this stamps file is what makes the next opening behave as
    // after a crash.
    const QString stamps = QDir(dir).filePath(TableCheck::recordFileName());
    // Per-table opening times in milliseconds: index 0 after a crash, 1 after a clean close.
    std::map<QString, std::vector<double>> perTable[2];
    // Opens every table, as the first list loads after a login do, and closes them cleanly.
    auto openAll = [&](int kind) {
        // The clock starts before the store is built, so its construction counts. Closing comes
        // after the total is taken and is not counted.
        const auto start = std::chrono::steady_clock::now();
        RecordStore store(dir);
        for (const QString& t : kTables) {
            const double ms = timeMs([&] {
                store.selectTable(t);
                store.openTable(t + QStringLiteral(".bbr"));
            });
            // Kind -1 is the warm-up round, whose times are not kept.
            if (kind >= 0)
                perTable[kind][t].push_back(ms);
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!store.closeAllTables())
            fail(QStringLiteral("the tables of %1 did not close").arg(dir));
        return ms;
    };
    // The first round then starts from no stamps. Its clean close leaves stamps for the first
    // clean round.
    QFile::remove(stamps);
    openAll(-1); // warms the page cache and leaves the stamps of a clean close
    std::vector<double> crashed, clean;
    int round = 0;
    for (auto _ : state) {
        auto afterCrash = [&] {
            if (!QFile::remove(stamps))
                fail(QStringLiteral("no stamps after a clean close in ") + dir);
            crashed.push_back(openAll(0));
        };
        auto afterCleanClose = [&] {
            if (!QFile::exists(stamps))
                fail(QStringLiteral("no stamps after a clean close in ") + dir);
            clean.push_back(openAll(1));
        };
        // Even rounds open after a crash first and odd rounds after a clean close first, so
        // neither kind always runs on a cache the other has just warmed.
        if (round++ % 2 == 0) {
            afterCrash();
            afterCleanClose();
        } else {
            afterCleanClose();
            afterCrash();
        }
        // The framework's time per iteration is the opening after a crash.
        state.SetIterationTime(crashed.back() / 1000);
    }
    // What the check adds to the three tables it costs most on.
    std::vector<std::pair<double, QString>> added;
    for (const QString& t : kTables)
        added.emplace_back(median(perTable[0][t]) - median(perTable[1][t]), t);
    // Reverse iterators sort the pairs from the largest added time down.
    std::sort(added.rbegin(), added.rend());
    std::string note = "the check adds";
    for (size_t i = 0; i < 3 && i < added.size(); ++i) {
        char part[80];
        // The first part gets an empty prefix and later parts a comma, giving "the check adds
        // borrow 12 ms, people 8 ms, book 3 ms".
        std::snprintf(part, sizeof part, "%s %s %.0f ms", i ? "," : "", qPrintable(added[i].second),
                      added[i].first);
        note += part;
    }
    record(state, "first opening of every table after a crash (full check), vs after a clean close", size,
           median(crashed), median(clean), note);
    QDir(dir).removeRecursively();
}

// ---- probes run in a process of their own

int startupProbe(int argc, char** argv)
{
    // The in-process timer starts once QApplication exists. The launch stamp covers everything
    // before that.
    QApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    const QString what = QString::fromLocal8Bit(argv[2]);
    // Installed on the application, the filter sees the Show event of every object. On the first
    // Show of the object named `name`, it prints the time since launch and since QApplication,
    // then ends the process at once with _Exit, skipping destructors.
    struct ShowWatcher : QObject
    {
        QElapsedTimer* timer;
        QString name;
        qint64 launched = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && o->objectName() == name) {
                const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count();
                std::printf("%.3f %.3f\n", double(now - launched) / 1e6, double(timer->nsecsElapsed()) / 1e6);
                std::fflush(stdout);
                std::_Exit(0);
            }
            return false;
        }
    } watcher;
    watcher.timer = &timer;
    // Without a launch stamp it is 0, and the first printed value is then meaningless.
    watcher.launched = argc >= 5 ? QByteArray(argv[4]).toLongLong() : 0;
    // There is no event loop here. The filter must catch the Show during these calls and exit from
    // inside it, so `return 1` is reached only when no matching Show came.
    if (what == QStringLiteral("minimal")) {
        watcher.name = QStringLiteral("minimal");
        app.installEventFilter(&watcher);
        QWidget w;
        w.setObjectName(QStringLiteral("minimal"));
        w.resize(400, 300);
        w.show();
        return 1;
    }
    if (what == QStringLiteral("label")) {
        // The smallest window that draws text: it loads the font database as every real window does.
        watcher.name = QStringLiteral("label");
        app.installEventFilter(&watcher);
        QLabel w(QStringLiteral("登陆用户:老板"));
        w.setObjectName(QStringLiteral("label"));
        w.show();
        return 1;
    }
    const QString dir = QString::fromLocal8Bit(argv[3]);
    // The watched name is LoginWindow, so the process ends when a window of that object name is
    // first shown during start-up.
    watcher.name = QStringLiteral("LoginWindow");
    app.installEventFilter(&watcher);
    AppContext ctx(dir, std::make_shared<FixedClock>(kNow));
    WindowRegistry registry(ctx);
    registerMainWindows(registry);
    // Never deleted: the filter ends the process with _Exit.
    auto* window = new MainWindow(ctx);
    window->show();
    window->setProgramEnd([](int) {});
    window->startUp();
    return 1;
}

int memoryProbe(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Taken once QApplication exists and before any table is opened, so it is the "before loading"
    // figure in the note.
    const double base = rssMegabytes();
    const QString dir = workRoot() + QStringLiteral("/memory");
    // Works on a copy, so the probe never touches the cached shop. The copy is removed before
    // returning.
    copyShop(QString::fromLocal8Bit(argv[2]), dir);
    AppContext ctx(dir, std::make_shared<FixedClock>(kNow));
    for (const QString& t : kTables) {
        ctx.store().selectTable(t);
        ctx.store().openTable(t + QStringLiteral(".bbr"));
    }
    QWidget w;
    // The pages are created on a widget that is never shown, with no progress bar or label. The
    // figure is the memory held after their loads, not drawing.
    const ListPageHost h{&ctx, &w, nullptr, nullptr};
    ListPage* members = createMemberListPage(h, &w);
    ListPage* books = createBookListPage(h, &w);
    members->reload();
    books->reload();
    // A first desk lookup and sale: the searches a working day makes.
    ctx.store().selectTable(QStringLiteral("people"));
    // The lookup name is read from record 1, then found again from the first record, as the desk
    // does.
    ctx.store().goToRecord(1);
    const QString name = ctx.store().readField(2);
    ctx.store().goFirst();
    ctx.store().findNext(2, name);
    benchmark::DoNotOptimize(openRentalsOf(ctx.store(), name));
    ctx.store().selectTable(QStringLiteral("book"));
    ctx.store().goFirst();
    ctx.store().findNext(2, QStringLiteral("?"));
    // Prints "base rss" in MB on one line, which is the format memory() splits on a space.
    std::printf("%.1f %.1f\n", base, rssMegabytes());
    QDir(dir).removeRecursively();
    return 0;
}

std::vector<int> sizes()
{
    QByteArray env = qgetenv("TW_BENCH_SIZES");
    if (env.isEmpty())
        env = "10000,100000,1000000";
    std::vector<int> out;
    // Entries that are not positive numbers are skipped, since toInt gives 0 for them:
    // "10000,x,0,500" gives 10000 and 500.
    for (const QByteArray& s : env.split(','))
        if (s.toInt() > 0)
            out.push_back(s.toInt());
    return out;
}

void printTable()
{
    std::printf("\n| Figure | Records | Tarnwick | Reference | Ratio | Note |\n|---|---:|---:|---:|---:|---|\n");
    for (const Figure& f : g_figures) {
        // rfind at position 0 tests whether the name starts with "memory". Such figures are shown
        // in MB.
        const bool memoryFigure = f.name.rfind("memory", 0) == 0;
        const char* unit = memoryFigure ? " MB" : " ms";
        // Values under 10 get two decimals and others one. A time of 4.321 ms against 2.0 ms
        // prints "4.32 ms | 2.00 ms | 2.16x". The ratio prints 0 when the reference is 0.
        std::printf("| %s | %d | %.*f%s | %.*f%s | %.2fx | %s |\n", f.name.c_str(), f.size, f.ms < 10 ? 2 : 1,
                    f.ms, unit, f.refMs < 10 ? 2 : 1, f.refMs, unit, f.refMs > 0 ? f.ms / f.refMs : 0.0,
                    f.note.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Offscreen unless a platform is already set. The probes started with QProcess inherit this
    // environment, so they run without a display too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The probe modes are checked before benchmark::Initialize, so their arguments are never read
    // as benchmark flags.
    if (argc >= 3 && std::string(argv[1]) == "--startup-probe")
        return startupProbe(argc, argv);
    if (argc >= 3 && std::string(argv[1]) == "--memory-probe")
        return memoryProbe(argc, argv);
    // Fills the shop cache for one size and stops, without running any figure.
    if (argc >= 3 && std::string(argv[1]) == "--generate-only") {
        QCoreApplication app(argc, argv);
        shopCache(std::atoi(argv[2]));
        return 0;
    }

    // Initialize removes the flags it knows, such as --benchmark_filter, from argc and argv.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    using Fn = void (*)(benchmark::State&);
    const std::vector<std::pair<const char*, Fn>> reads = {
        {"MemberListReload", membersReload}, {"BookWarehouseReload", booksReload},
        {"RentalListReload500", rentalsReload}, {"MemberSearch", memberSearch},
        {"BookSearch", bookSearch},           {"IncomeToday", incomeDay},
        {"IncomeMonth", incomeRange},         {"ExportMemberList", exportList}};
    // Twenty iterations per side stay inside the samples: 400 names, around 200 open rentals and
    // 400 book rows.
    const std::vector<std::pair<const char*, Fn>> counter = {{"MemberLookup", memberLookup},
                                                             {"Rental", rental},
                                                             {"ReturnScan", returnScan},
                                                             {"Return", giveBack},
                                                             {"Sale", sale},
                                                             {"TopUp", topUp}};
    // Within each size the figures run in registration order. The counter figures come after the
    // reads, the year's deletion after the counter figures because it changes the shop, and memory
    // last. All of them except start-up, the table check and memory share that size's fixture.
    for (int size : sizes()) {
        benchmark::RegisterBenchmark("StartUp", startUp)->Arg(size)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("TableCheck", tableCheck)
            ->Arg(size)
            ->Iterations(iterationsFor(size))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        for (const auto& [name, fn] : reads)
            benchmark::RegisterBenchmark(name, fn)
                ->Arg(size)
                ->Iterations(iterationsFor(size))
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        for (const auto& [name, fn] : counter)
            benchmark::RegisterBenchmark(name, fn)->Arg(size)->Iterations(20)->UseManualTime()->Unit(
                benchmark::kMillisecond);
        benchmark::RegisterBenchmark("DeleteYearOfSales", deleteYear)
            ->Arg(size)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        // Memory has one iteration, and its figures are the RSS counters, not the time.
        benchmark::RegisterBenchmark("Memory", memory)->Arg(size)->Iterations(1)->UseManualTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the fixture's windows and stores while the QApplication still exists.
    g_fixture.reset();
    printTable();
    return 0;
}
