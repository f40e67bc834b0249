// The record store at the size of a shop that has rented for years: 1,000,000 rentals.
//
// Scans and totals run over the records held in memory; the same reads are measured through the
// sqlite3 C API and the sqlite3 shell on the same file, for reference. Writes are durable (one
// synced commit each), as the program makes them.
//
//   tarnwick_bench                       every benchmark
//   tarnwick_bench --benchmark_filter=Scan

#include "platform/core/Conversions.h"
#include "store/RecordStore.h"
#include "store/ShopData.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <sqlite3.h>

using namespace tw;

namespace {

// Builds a temporary shop folder with a million-row borrow.bbr and times the record store against
// SQLite on that same file. setUp must run before any benchmark: it creates the shop data, fills
// borrow.bbr through the sqlite3 C API, adds one people and one book record, then loads the shared
// store held in shop. Read benchmarks rewind that shared store with use() on every iteration. They
// check their match counts against numbers that follow from how writeRentals builds the rows, and
// the process exits on any mismatch. The SQLite readers open the same file read-only, while the
// write benchmarks append to or modify the shared store's tables.
constexpr int rentals = 1'000'000;
// Member names cycle through 1000 values, so each name lands on rentals / members = 1000 rows.
constexpr int members = 1000;

// Member 42 has 1,000 rentals; 100,000 rentals are open.
const QString wantedMember = QStringLiteral("会员0042");
// Field 15 holds this text only on open rentals; both store predicates and SQL queries match it
// exactly.
const QString openState = QStringLiteral("未还");

// Only set once setUp has run; path() dereferences it, and resetting it at the end of main removes
// the folder.
std::unique_ptr<QTemporaryDir> dataDir;
std::unique_ptr<RecordStore> shop; // borrow.bbr open, loaded once

QString memberName(int i)
{
    // Takes i % members padded to four digits, so i = 42, 1042 and 2042 all yield wantedMember.
    return QStringLiteral("会员%1").arg(i % members, 4, 10, QLatin1Char('0'));
}

QString path(const QString& file)
{
    return QDir(dataDir->path()).filePath(file);
}

// Rewinds to the first record and returns the store so a call such as appendRecord can chain on;
// every read benchmark calls it per iteration to restart its scan.
RecordStore& use(RecordStore& s, const QString& alias)
{
    s.selectTable(alias);
    s.openTable(alias + QStringLiteral(".bbr"));
    s.goFirst();
    return s;
}

void check(bool ok, const char* what)
{
    // Exits the whole process with status 1, so one failed check ends every remaining benchmark.
    if (!ok) {
        std::fprintf(stderr, "tarnwick_bench: %s\n", what);
        std::exit(1);
    }
}

// Writes the rentals straight into borrow.bbr in one transaction, in the table file format.
void writeRentals(const QString& file)
{
    // Synchronous writes are off and all rows share one transaction, keeping the million inserts
    // fast; only setup speed depends on this.
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK, "open borrow.bbr");
    check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    sqlite3_stmt* st = nullptr;
    // The borrow table must already exist in the file, which is why setUp calls createShopData
    // first.
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO borrow(f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11,f12,f13,f14,f15) "
                             "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                             -1, &st, nullptr) == SQLITE_OK,
          "prepare insert");
    for (int i = 0; i < rentals; ++i) {
        // Rows come in blocks of 1000, and every tenth block is open: i in 0..999, 10000..10999
        // and so on, 100,000 rows in all.
        const bool open = (i / members) % 10 == 0;
        // 400 rentals per day, so i = 999,999 falls 2499 days after the start date.
        const QDate day = QDate(2010, 1, 1).addDays(i / 400);
        // List order maps to f1..f15, and readField counts from 1 in this order: the member is
        // seventh, so it is readField(7) and f7. For i = 7 the sale price is 17.5.
        const QStringList values{
            QStringLiteral("97873%1").arg(i % 20000, 8, 10, QLatin1Char('0')), // barcode
            QStringLiteral("书名%1").arg(i % 20000),                           // title
            QStringLiteral("小说"),                                            // type
            QStringLiteral("0.5"),                                             // daily rent
            numberToText(10 + i % 50 + 0.5),                                   // sale price
            dayStamp(day),                                                     // rental date
            memberName(i),                                                     // member
            clockStamp(QTime(9 + i % 10, i % 60)),                             // rental time
            QStringLiteral("1"),
            open ? QString() : dayStamp(day.addDays(3)),
            open ? QString() : QStringLiteral("1.5"),
            open ? QStringLiteral("待归还") : QStringLiteral("已归还"),
            QString(),
            QStringLiteral("老板"),
            open ? openState : QStringLiteral("已还"),
        };
        for (int f = 0; f < values.size(); ++f) {
            const QByteArray utf8 = values.at(f).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed at the end
            // of each pass.
            sqlite3_bind_text(st, f + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        check(sqlite3_step(st) == SQLITE_DONE, "insert");
        // Reset lets the prepared statement be reused; all 15 parameters are bound again on the
        // next row.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
    check(sqlite3_close(db) == SQLITE_OK, "close");
}

void setUp()
{
    dataDir = std::make_unique<QTemporaryDir>();
    check(dataDir->isValid(), "temporary folder");
    // An empty result counts as success.
    check(createShopData(dataDir->path(), QStringLiteral("bench")).isEmpty(), "create shop data");
    QElapsedTimer timer;
    timer.start();
    // The rows go in before any RecordStore opens the folder, so the later load sees all of them.
    writeRentals(path(QStringLiteral("borrow.bbr")));
    std::fprintf(stderr, "wrote %d rentals in %lld ms (%.0f MB) into %s\n", rentals, timer.elapsed(),
                 double(QFile(path(QStringLiteral("borrow.bbr"))).size()) / 1e6, qPrintable(dataDir->path()));
    {
        // Scoped so these tables are closed before the shared store loads.
        RecordStore s(dataDir->path());
        use(s, QStringLiteral("people"))
            .appendRecord({QStringLiteral("借书中"), wantedMember, {}, {}, {}, {}, QStringLiteral("1000")});
        use(s, QStringLiteral("book"))
            .appendRecord({QStringLiteral("0001"), QStringLiteral("9787300000001"), QStringLiteral("书名1"),
                           QStringLiteral("100")});
        check(s.closeAllTables(), "close tables");
    }
    shop = std::make_unique<RecordStore>(dataDir->path());
    timer.restart();
    use(*shop, QStringLiteral("borrow"));
    // Confirms the store loaded every row written above.
    check(shop->recordCount() == rentals, "load");
    std::fprintf(stderr, "loaded them in %lld ms\n", timer.elapsed());
}

// ---- the store: reads over the records held in memory

void BM_OpenTable(benchmark::State& state)
{
    for (auto _ : state) {
        // A fresh store on every iteration, so each one times a full load of the million rows.
        RecordStore s(dataDir->path());
        use(s, QStringLiteral("borrow"));
        benchmark::DoNotOptimize(s.recordCount());
    }
    state.SetItemsProcessed(state.iterations() * rentals);
}
// Fixed at three iterations, since each one loads the whole table.
BENCHMARK(BM_OpenTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Listing by search: GoFirst, then FindNext with a predicate and Skip after each match.
void BM_Scan_FindNextPredicate(benchmark::State& state)
{
    RecordStore& s = *shop;
    for (auto _ : state) {
        use(s, QStringLiteral("borrow"));
        int found = 0;
        // skip() steps off the match so the next findNext moves on; the loop ends once findNext
        // returns false.
        while (s.findNext([&] { return s.readField(7) == wantedMember; })) {
            ++found;
            s.skip();
        }
        check(found == rentals / members, "matches");
    }
    state.SetItemsProcessed(state.iterations() * rentals);
}
BENCHMARK(BM_Scan_FindNextPredicate)->Unit(benchmark::kMillisecond);

// A predicate over two fields, combined with "and", as the member list asks for open rentals.
void BM_Scan_FindNextTwoFields(benchmark::State& state)
{
    RecordStore& s = *shop;
    for (auto _ : state) {
        use(s, QStringLiteral("borrow"));
        int found = 0;
        // && short-circuits, so field 15 is compared only on the member's 1000 rows.
        while (s.findNext([&] { return s.fieldEquals(7, wantedMember) && s.fieldEquals(15, openState); })) {
            ++found;
            s.skip();
        }
        // Of the member's 1000 rows, one in ten sits in an open block: 100.
        check(found == rentals / members / 10, "matches");
    }
    state.SetItemsProcessed(state.iterations() * rentals);
}
BENCHMARK(BM_Scan_FindNextTwoFields)->Unit(benchmark::kMillisecond);

// The exact-text lookup.
void BM_Scan_FindNextField(benchmark::State& state)
{
    RecordStore& s = *shop;
    for (auto _ : state) {
        use(s, QStringLiteral("borrow"));
        int found = 0;
        while (s.findNext(7, wantedMember)) {
            ++found;
            s.skip();
        }
        check(found == rentals / members, "matches");
    }
    state.SetItemsProcessed(state.iterations() * rentals);
}
BENCHMARK(BM_Scan_FindNextField)->Unit(benchmark::kMillisecond);

// A lookup that finds nothing: the whole table.
void BM_Scan_FindNextNoMatch(benchmark::State& state)
{
    RecordStore& s = *shop;
    // memberName always yields the member prefix plus four digits, so no generated row carries
    // this name.
    const QString nobody = QStringLiteral("无此会员");
    for (auto _ : state) {
        use(s, QStringLiteral("borrow"));
        check(!s.findNext([&] { return s.readField(7) == nobody; }), "no match");
    }
    state.SetItemsProcessed(state.iterations() * rentals);
}
BENCHMARK(BM_Scan_FindNextNoMatch)->Unit(benchmark::kMillisecond);

// Totals: the sale price of every open rental, and the number of them.
void BM_SumWhere(benchmark::State& state)
{
    RecordStore& s = *shop;
    double sum = 0;
    for (auto _ : state) {
        use(s, QStringLiteral("borrow"));
        // Each open block of 1000 runs i % 50 twenty times: 20 × (50 × 10.5 + 1225) = 35,000, so
        // 100 blocks give 3,500,000.
        sum = s.sumWhere([&] { return textToNumber(s.readField(5)); },
                         [&] { return s.readField(15) == openState; });
        benchmark::DoNotOptimize(sum);
    }
    // Reports the last iteration's result beside the timing.
    state.counters["sum"] = sum;
    state.SetItemsProcessed(state.iterations() * rentals);
}
BENCHMARK(BM_SumWhere)->Unit(benchmark::kMillisecond);

void BM_SumWhereAll(benchmark::State& state)
{
    RecordStore& s = *shop;
    double sum = 0;
    for (auto _ : state) {
        use(s, QStringLiteral("borrow"));
        // With no filter, 20,000 cycles of 1750 give 35,000,000.
        sum = s.sumWhere([&] { return textToNumber(s.readField(5)); });
        benchmark::DoNotOptimize(sum);
    }
    state.counters["sum"] = sum;
    state.SetItemsProcessed(state.iterations() * rentals);
}
BENCHMARK(BM_SumWhereAll)->Unit(benchmark::kMillisecond);

void BM_CountWhere(benchmark::State& state)
{
    RecordStore& s = *shop;
    for (auto _ : state) {
        use(s, QStringLiteral("borrow"));
        check(s.countWhere([&] { return s.readField(7) == wantedMember; }) == rentals / members, "count");
    }
    state.SetItemsProcessed(state.iterations() * rentals);
}
BENCHMARK(BM_CountWhere)->Unit(benchmark::kMillisecond);

// ---- the same reads through SQLite on the same file, for reference

struct SqliteReader
{
    sqlite3* db = nullptr;
    // Read-only, on the file the store has loaded.
    SqliteReader()
    {
        check(sqlite3_open_v2(QFile::encodeName(path(QStringLiteral("borrow.bbr"))).constData(), &db,
                              SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK,
              "open for reading");
    }
    ~SqliteReader() { sqlite3_close(db); }
    // Prepares on every call, so the prepare cost falls inside the timed loop; column 0 is read as
    // a double, which carries the count exactly.
    double single(const char* sql, const QString& value)
    {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK, "prepare");
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(st, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        check(sqlite3_step(st) == SQLITE_ROW, "step");
        const double result = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
        return result;
    }
};

void BM_Sqlite_Count(benchmark::State& state)
{
    SqliteReader reader;
    for (auto _ : state)
        check(reader.single("SELECT count(*) FROM borrow WHERE f7=?", wantedMember) == rentals / members,
              "count");
    state.SetItemsProcessed(state.iterations() * rentals);
}
BENCHMARK(BM_Sqlite_Count)->Unit(benchmark::kMillisecond);

void BM_Sqlite_Sum(benchmark::State& state)
{
    SqliteReader reader;
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.single("SELECT sum(f5) FROM borrow WHERE f15=?", openState));
    state.SetItemsProcessed(state.iterations() * rentals);
}
BENCHMARK(BM_Sqlite_Sum)->Unit(benchmark::kMillisecond);

// The sqlite3 shell as a shop would run it: a new process for each query.
void shellQuery(benchmark::State& state, const QString& sql)
{
    // Searches PATH; without the shell, the benchmark is reported as skipped.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        state.SkipWithError("no sqlite3 shell");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        // The shell receives the database file and the SQL as two arguments and runs that single
        // query.
        p.start(shell, {path(QStringLiteral("borrow.bbr")), sql});
        // A run that exceeds 60 seconds or exits nonzero ends the program.
        check(p.waitForFinished(60000) && p.exitCode() == 0, "sqlite3 shell");
        benchmark::DoNotOptimize(p.readAllStandardOutput());
    }
    state.SetItemsProcessed(state.iterations() * rentals);
}

void BM_Shell_Count(benchmark::State& state)
{
    // The value is spliced into the SQL between single quotes rather than bound.
    shellQuery(state, QStringLiteral("SELECT count(*) FROM borrow WHERE f7='%1'").arg(wantedMember));
}
// Real time, because the work happens in the child process and not on this thread.
BENCHMARK(BM_Shell_Count)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Shell_Sum(benchmark::State& state)
{
    shellQuery(state, QStringLiteral("SELECT sum(f5) FROM borrow WHERE f15='%1'").arg(openState));
}
BENCHMARK(BM_Shell_Sum)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- durable writes: each one synced to disk before it returns

void BM_Append(benchmark::State& state)
{
    RecordStore& s = *shop;
    int i = 0;
    // ++i makes the fourth field differ on each appended record.
    for (auto _ : state)
        use(s, QStringLiteral("kalirun"))
            .appendRecord(
                {QStringLiteral("日租金收入"), wantedMember, QStringLiteral("1.5"), QString::number(++i)});
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AppendTo1M(benchmark::State& state)
{
    RecordStore& s = *shop;
    // Only two fields are given per row, and each one grows borrow past the million rows.
    for (auto _ : state)
        use(s, QStringLiteral("borrow"))
            .appendRecord({QStringLiteral("9787300000001"), QStringLiteral("书名1")});
}
BENCHMARK(BM_AppendTo1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// Modify a record in the middle of the 1M table, found with the exact-text lookup.
void BM_ModifyIn1M(benchmark::State& state)
{
    RecordStore& s = *shop;
    use(s, QStringLiteral("borrow"));
    // Positioned once, at record 500,000; the loop then modifies this same record every time.
    s.goToRecord(rentals / 2);
    int i = 0;
    for (auto _ : state) {
        // selectTable without use(), so no goFirst moves the cursor off the record.
        s.selectTable(QStringLiteral("borrow"));
        s.modifyRecord({{13, QString::number(++i)}, {15, QStringLiteral("已还")}});
    }
}
BENCHMARK(BM_ModifyIn1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// One return: the member's balance, the journal, the stock and the rental, in one commit.
void BM_GroupedCommit4Tables(benchmark::State& state)
{
    RecordStore& s = *shop;
    int i = 0;
    for (auto _ : state) {
        ++i;
        // The four changes below lie between creating action and action.commit().
        StoreAction action(s);
        // Changes the record that goFirst lands on in people.
        use(s, QStringLiteral("people")).modifyRecord({{7, QString::number(1000 - i)}});
        use(s, QStringLiteral("kalirun"))
            .appendRecord({QStringLiteral("日租金收入"), wantedMember, QStringLiteral("1.5")});
        use(s, QStringLiteral("book")).modifyRecord({{4, QString::number(100 + i)}});
        RecordStore& b = use(s, QStringLiteral("borrow"));
        // Record 333,333, chosen by position and not by search.
        b.goToRecord(rentals / 3);
        b.modifyRecord({{10, QStringLiteral("2014-10-9")}, {15, QStringLiteral("已还")}});
        action.commit();
    }
}
BENCHMARK(BM_GroupedCommit4Tables)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: one INSERT committed by SQLite alone, with the store's durability settings.
void BM_Sqlite_DurableInsert(benchmark::State& state)
{
    const QString file = path(QStringLiteral("reference.db"));
    sqlite3* db = nullptr;
    check(sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK, "open reference");
    // DELETE journal and EXTRA sync, in a separate reference.db so borrow.bbr is left untouched.
    check(sqlite3_exec(
              db,
              "PRAGMA journal_mode=DELETE; PRAGMA synchronous=EXTRA; CREATE TABLE IF NOT EXISTS t(f1,f2,f3)",
              nullptr, nullptr, nullptr) == SQLITE_OK,
          "reference table");
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES('日租金收入','会员0042','1.5')", -1, &st, nullptr) ==
              SQLITE_OK,
          "prepare");
    for (auto _ : state) {
        // With no BEGIN, each step is its own committed transaction.
        check(sqlite3_step(st) == SQLITE_DONE, "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_Sqlite_DurableInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Consumes the benchmark flags; any argument left over makes the program return 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Runs even when a filter selects only a few benchmarks, since they all need the shared data.
    setUp();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The store is released before the folder is removed.
    shop.reset();
    dataDir.reset();
    return 0;
}
