// The reference for `tarnwick-bench`: the same session done with nothing but the SQLite C
// API (and libxlsxwriter for the export) on a copy of the same table files, reporting the same
// figures in the same form. It reads the rows the program's lists show and makes the durable
// commits the program's actions make: one connection on system.bbr with the written tables
// attached, so that an action commits across its files atomically, each file with a rollback
// journal and synchronous=EXTRA. Indexes are whatever the files hold; none is created here.
//
//   reference_session --data SHOP_FOLDER --out RESULT_FILE
//
// The plan (members, books, goods, search text, amount, alarm thresholds) comes from the file named
// by TARNWICK_BENCH_PLAN (scripts/bench-plan.sh), the launch time from TARNWICK_BENCH_LAUNCHED_NS.
// Each step is timed from the moment the clerk's key would go in to the end of its SQL work and, for
// the export, of the workbook. Where a query has more than one indexed field, the member's name leads
// (`+` keeps SQLite from choosing the index of the rental state, which most rentals share), as the
// program looks a member's rentals up by name.

#include <sodium.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "ReferenceCommon.h"

namespace {

// ---- the connection

class Db
{
public:
    // Opens system.bbr read-write without creating it, then attaches each table file under a
    // schema named like its table, so that one BEGIN…COMMIT covers writes to several files.
    // Journal mode and synchronous are set for each schema, because SQLite keeps them separately
    // for each attached database.
    explicit Db(const std::string& dir)
    {
        if (sqlite3_open_v2((dir + "/system.bbr").c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK)
            fail("cannot open system.bbr: " + std::string(sqlite3_errmsg(m_db)));
        exec("PRAGMA main.journal_mode=DELETE; PRAGMA main.synchronous=EXTRA;");
        for (const char* t : {"people", "book", "borrow", "kalirun", "sell", "fwjg"}) {
            // The file name is bound as a parameter; only the schema name is spliced into the SQL
            // text.
            sqlite3_stmt* st = prepare("ATTACH DATABASE ?1 AS " + std::string(t));
            const std::string file = dir + "/" + t + ".bbr";
            sqlite3_bind_text(st, 1, file.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) != SQLITE_DONE)
                fail("cannot attach " + file + ": " + sqlite3_errmsg(m_db));
            sqlite3_finalize(st);
            exec("PRAGMA " + std::string(t) + ".journal_mode=DELETE; PRAGMA " + t + ".synchronous=EXTRA;");
        }
    }
    ~Db()
    {
        // Every cached statement is finalized before the close, because SQLite will not close a
        // connection that still has unfinalized statements.
        for (auto& [sql, st] : m_cache)
            sqlite3_finalize(st);
        sqlite3_close(m_db);
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const std::string& sql)
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            fail(sql + ": " + (error ? error : "?"));
    }

    // Runs a statement with text arguments; every row with every column as text.
    std::vector<Row> rows(const std::string& sql, const std::vector<std::string>& args = {})
    {
        // Arguments bind in order to ?1, ?2 and so on, so SQL that uses ?1 twice gets the first
        // argument in both places. SQLITE_TRANSIENT makes SQLite copy each argument.
        sqlite3_stmt* st = cached(sql);
        for (size_t i = 0; i < args.size(); ++i)
            sqlite3_bind_text(st, int(i + 1), args[i].data(), int(args[i].size()), SQLITE_TRANSIENT);
        std::vector<Row> out;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(st);
            Row row;
            row.reserve(size_t(columns));
            for (int c = 0; c < columns; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                // The byte count keeps any embedded NUL, while a NULL column and an empty string
                // both come out as "".
                row.emplace_back(text ? text : "", text ? size_t(sqlite3_column_bytes(st, c)) : 0);
            }
            out.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            fail(sql + ": " + sqlite3_errmsg(m_db));
        // Resetting and clearing the bindings leaves the cached statement ready for the next call
        // with the same SQL.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return out;
    }
    void run(const std::string& sql, const std::vector<std::string>& args = {}) { rows(sql, args); }
    std::optional<Row> first(const std::string& sql, const std::vector<std::string>& args = {})
    {
        std::vector<Row> r = rows(sql, args);
        if (r.empty())
            return std::nullopt;
        return r.front();
    }

    // Statements are prepared once, as the program keeps its own.
    sqlite3_stmt* cached(const std::string& sql)
    {
        // The map entry starts as a null pointer on the first lookup of a text and is then filled
        // by prepare. The key is the exact SQL text, so two spellings of one query get two
        // statements.
        sqlite3_stmt*& st = m_cache[sql];
        if (!st)
            st = prepare(sql);
        return st;
    }

private:
    sqlite3_stmt* prepare(const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            fail(sql + ": " + sqlite3_errmsg(m_db));
        return st;
    }

    sqlite3* m_db = nullptr;
    std::map<std::string, sqlite3_stmt*> m_cache;
};

// ---- the session

class Session : public SessionPlan
{
public:
    Session(std::string dir, std::map<std::string, std::string> plan)
        : SessionPlan(std::move(plan), "reference-export-"), m_dir(std::move(dir))
    {
    }

private:
    void connect() override
    {
        m_db = std::make_unique<Db>(m_dir);
        // The f1 of every system row is read and thrown away; only the work of reading it counts.
        m_db->rows("SELECT f1 FROM main.system ORDER BY rowid");
    }

    std::vector<Row> bossDigest() override
    {
        return m_db->rows("SELECT f2 FROM main.system ORDER BY rowid LIMIT 1");
    }

    std::vector<Row> searchBooks(const std::string& text) override
    {
        // instr finds the text anywhere in f1 or f2, and one bound argument serves both tests
        // through ?1.
        return m_db->rows("SELECT f1, f2, f3, f4, f5, f7, f8, f9, f11 FROM book.book "
                          "WHERE instr(f1, ?1) > 0 OR instr(f2, ?1) > 0 ORDER BY rowid",
                          {text});
    }

    // The member list: every member with the sum, the number and the first of their open rentals.
    void loadMemberList() override
    {
        struct Open
        {
            double sum = 0;
            long count = 0;
        };
        // Groups open rentals by the name in borrow f7 and sums their f5 prices. The member pass
        // below joins on people f2, matching by that same name.
        std::unordered_map<std::string, Open> open;
        for (const Row& r :
             m_db->rows("SELECT f7, f5 FROM borrow.borrow WHERE f15 = '未还' ORDER BY rowid")) {
            Open& o = open[r[0]];
            o.sum += toNumber(r[1]);
            ++o.count;
        }
        m_memberList.clear();
        long lowBalance = 0;
        for (const Row& p :
             m_db->rows("SELECT f1, f2, f3, f4, f5, f6, f7, f9, f12, f16 FROM people.people ORDER BY "
                        "rowid")) {
            const auto it = open.find(p[1]);
            const Open o = it == open.end() ? Open{} : it->second;
            // A balance is low when it is below the alarm by more than 1e-7: with an alarm of 50,
            // a balance of 49.99 counts and one of exactly 50 does not.
            const bool low = toNumber(p[6]) < m_balanceAlarm - 1e-7;
            lowBalance += low;
            std::string expiry = "已到期";
            // The card ends f9 days (p[7]) after the day in f12 (p[8]). An unreadable date, or an
            // end before today, keeps the expired text; an end of today or later is shown as year,
            // month and day.
            if (const std::optional<long> issued = dayOf(p[8])) {
                const long end = *issued + long(toNumber(p[7]));
                if (end - m_today.day >= 0) {
                    int y, m, d;
                    civilFromDays(end, &y, &m, &d);
                    expiry = std::to_string(y) + "年" + std::to_string(m) + "月" + std::to_string(d) + "日";
                }
            }
            std::string note = p[0] == "未借书" ? "该会员闲置" : p[0] == "借书中" ? "正常租借" : "";
            // A low balance replaces whatever note the member's state gave.
            if (low)
                note = "卡内余额不足";
            m_memberList.push_back({p[0], p[1], p[2], p[3], p[4], p[5], expiry, "￥" + p[6],
                                    "￥" + number(o.sum), std::to_string(o.count) + "本", p[9], note});
        }
        m_warnings += lowBalance;
    }

    // The rental list: at most 500 rentals; above that it stays empty.
    void loadRentalList() override
    {
        // The rentals are counted first so that a big table is never read: above 500 rentals the
        // list stays empty and no overdue warnings are counted.
        const long total = std::atol(m_db->rows("SELECT count(*) FROM borrow.borrow")[0][0].c_str());
        m_rentalList.clear();
        if (total > 500)
            return;
        for (Row& r : m_db->rows("SELECT * FROM borrow.borrow ORDER BY rowid")) {
            const std::optional<long> day = dayOf(r[7]);
            // A rental is overdue when it is open (f15, r[14]) and its day in f8 lies more than
            // m_overdueDays before today: with a limit of 30, a rental 31 days old counts and one
            // 30 days old does not.
            if (r[14] == "未还" && day && double(m_today.day - *day) > m_overdueDays)
                ++m_warnings;
            m_rentalList.push_back(std::move(r));
        }
    }

    void loadBookList() override
    {
        // This column order puts copies (f4) at b[3] and price (f7) at b[5]. m_totals becomes
        // "copies/prices", each summed over all books.
        m_bookList = m_db->rows("SELECT f1, f2, f3, f4, f5, f7, f8, f11, f9 FROM book.book ORDER BY rowid");
        double copies = 0, prices = 0;
        for (const Row& b : m_bookList) {
            copies += toNumber(b[3]);
            prices += toNumber(b[5]);
            m_warnings += toNumber(b[3]) < m_stockAlarm - 1e-7;
        }
        m_totals = number(copies) + "/" + number(prices);
    }

    // What a desk window shows of the member found by ID number.
    Row lookUp(const Member& m)
    {
        // The member is found by the ID number in f4, taking the first by rowid, and the name in
        // f2 must also match the plan's name, or the lookup fails.
        const std::optional<Row> p =
            m_db->first("SELECT * FROM people.people WHERE f4 = ?1 ORDER BY rowid LIMIT 1", {m.id});
        if (!p || (*p)[1] != m.name)
            fail("no member with ID number " + m.id);
        return *p;
    }

    void rent(int n, const std::string& nth) override
    {
        const Member& m = m_members[n];
        // The lookup figure covers the member read and the open-rental read; the book read that
        // follows is outside both timed spans.
        Time t = Clock::now();
        const Row member = lookUp(m);
        // The card's open rentals: their number, total price and the first of them.
        double total = 0;
        long count = 0;
        for (const Row& r : m_db->rows("SELECT f1, f8, f5 FROM borrow.borrow WHERE f7 = ?1 AND +f15 = '未还' "
                                       "ORDER BY rowid",
                                       {m.name})) {
            total += toNumber(r[2]);
            ++count;
        }
        record("lookup_" + nth, msBetween(t, Clock::now()));

        const std::optional<Row> book =
            m_db->first("SELECT f1, f2, f3, f4, f7, f5, f11 FROM book.book WHERE f1 = ?1 "
                        "ORDER BY rowid LIMIT 1",
                        {m_books[n]});
        if (!book)
            fail("no book " + m_books[n]);

        t = Clock::now();
        const Row& b = *book;
        m_db->exec("BEGIN");
        // The new rental copies the book's f2, f1 and f3, its stock less one, its price f7 and its
        // per-day charge f11 with a yuan sign. It then adds the member's f6, name and ID number,
        // today's stamp and clock, and the fixed open state.
        m_db->run("INSERT INTO borrow.borrow VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, '待归还', "
                  "'0', '0', "
                  "'未还')",
                  {b[1], b[0], b[2], number(toNumber(b[3]) - 1), b[4], member[5], m.name, m_today.stamp,
                   "￥" + b[6], member[3], m_today.clock});
        // Stock is looked up again by the book's f2 inside the transaction and lowered by one; if
        // no book row is found, the rental is still written with no stock change.
        if (const std::optional<Row> stock =
                m_db->first("SELECT rowid, f4 FROM book.book WHERE f2 = ?1 ORDER BY rowid LIMIT 1", {b[1]}))
            m_db->run("UPDATE book.book SET f4 = ?2 WHERE rowid = ?1",
                      {(*stock)[0], number(toNumber((*stock)[1]) - 1)});
        setState(m.name, "借书中");
        m_db->exec("COMMIT");
        record("rental_" + nth, msBetween(t, Clock::now()));
        // The window closes: the member is out with a book.
        m_db->first("SELECT rowid FROM borrow.borrow WHERE f7 = ?1 AND +f15 = '未还' ORDER BY rowid LIMIT 1",
                    {m.name});
    }

    void setState(const std::string& name, const std::string& state)
    {
        const std::optional<Row> p =
            m_db->first("SELECT rowid, f1 FROM people.people WHERE f2 = ?1 ORDER BY rowid LIMIT 1", {name});
        // Writes only when the state differs, so an action that leaves the state as it was adds no
        // update.
        if (p && (*p)[1] != state)
            m_db->run("UPDATE people.people SET f1 = ?2 WHERE rowid = ?1", {(*p)[0], state});
    }

    void giveBack(int n, const std::string& nth) override
    {
        const Member& m = m_members[n];
        const Row member = lookUp(m);
        const std::vector<Row> open = m_db->rows("SELECT f8, f1, f2, f3, f4, f5, f6, f9 FROM borrow.borrow "
                                                 "WHERE f7 = ?1 AND +f15 = '未还' ORDER BY rowid",
                                                 {m.name});
        // Picks the open rental whose borrow f2 holds the plan's book code, taking the first such
        // rental by rowid.
        const auto out =
            std::find_if(open.begin(), open.end(), [&](const Row& r) { return r[2] == m_books[n]; });
        if (out == open.end())
            fail(m.name + " does not have " + m_books[n]);
        const Row& rental = *out;

        const Time t = Clock::now();
        const std::optional<long> day = dayOf(rental[0]);
        // Days run from the rental day in f8 to today, with a minimum of one. A book rented on day
        // 100 and returned on day 103 at ￥0.5 a day gives 3 × 0.5 = 1.5; a same-day return or an
        // unreadable date is charged one day.
        const long days = std::max(1L, day ? m_today.day - *day : 1L);
        const double rent = double(days) * toNumber(withoutYuan(rental[7]));
        const std::string charge = number(rent);
        const std::optional<Row> card = m_db->first(
            "SELECT rowid, f7, f16, f3, f5 FROM people.people WHERE f2 = ?1 ORDER BY rowid LIMIT 1",
            {m.name});
        // The rental row is found again by name, open state, book f1 and rental day f8, and the
        // first match by rowid is the one closed.
        const std::optional<Row> row = m_db->first(
            "SELECT rowid FROM borrow.borrow WHERE f7 = ?1 AND +f15 = '未还' AND +f1 = ?2 AND +f8 = ?3 "
            "ORDER BY rowid LIMIT 1",
            {m.name, rental[1], rental[0]});
        if (!card || !row)
            fail("the return of " + rental[1] + " finds nothing");
        m_db->exec("BEGIN");
        // The balance f7 drops by the rent, and the points f16 become the floor of the old points
        // plus the rent: 10 points and a rent of 1.5 give 11.
        m_db->run("UPDATE people.people SET f7 = ?2, f16 = ?3 WHERE rowid = ?1",
                  {(*card)[0], number(toNumber((*card)[1]) - rent),
                   number(std::floor(toNumber((*card)[2]) + rent))});
        m_db->run("INSERT INTO kalirun.kalirun VALUES ('日租金收入', ?1, ?2, ?3, ?4, ?5)",
                  {m.name, (*card)[3], charge, (*card)[4], m_today.stamp});
        if (const std::optional<Row> stock = m_db->first(
                "SELECT rowid, f4 FROM book.book WHERE f2 = ?1 ORDER BY rowid LIMIT 1", {rental[1]}))
            m_db->run("UPDATE book.book SET f4 = ?2 WHERE rowid = ?1",
                      {(*stock)[0], number(toNumber((*stock)[1]) + 1)});
        m_db->run("UPDATE borrow.borrow SET f12 = ?2, f13 = '0', f14 = ?3, f15 = '已还' WHERE rowid = ?1",
                  {(*row)[0], m_today.stamp + " " + m_today.clock, charge});
        // This read sees the update above, since it runs in the same transaction. So when the
        // returned book was the member's last open rental, the state is set back to '未借书'.
        if (!m_db->first(
                "SELECT rowid FROM borrow.borrow WHERE f7 = ?1 AND +f15 = '未还' ORDER BY rowid LIMIT 1",
                {m.name}))
            setState(m.name, "未借书");
        m_db->exec("COMMIT");
        record("return_" + nth, msBetween(t, Clock::now()));
    }

    void sell(int n, const std::string& nth) override
    {
        const Member& m = m_members[n];
        const Row member = lookUp(m);
        const std::string code = need("goods_code");
        const std::optional<Row> goods =
            m_db->first("SELECT f1, f2, f4, f3 FROM fwjg.fwjg WHERE f1 = ?1 ORDER BY rowid LIMIT 1", {code});
        // Book rows with the goods code are read and thrown away, before the timed span starts.
        m_db->rows("SELECT f1, f2, f3, f4, f7, f5 FROM book.book WHERE f1 = ?1 ORDER BY rowid", {code});
        if (!goods)
            fail("no goods " + code);

        const Time t = Clock::now();
        // The discount comes from the member's f15, and an empty value means 1, no discount. At
        // 0.8, a ￥20 item is received as 16.
        const std::string discount = member[14].empty() ? "1" : member[14];
        const double amount = toNumber((*goods)[3]);
        const double received = amount * toNumber(discount);
        m_db->exec("BEGIN");
        m_db->run("INSERT INTO sell.sell VALUES (?1, ?2, '1', ?3, ?4, ?5, ?6, ?7, ?8)",
                  {(*goods)[0], (*goods)[1], "￥" + (*goods)[3], number(amount), discount, number(received),
                   m_today.stamp, m.name});
        // Points grow here by the floor of the amount received alone: receiving 16.9 adds 16.
        if (const std::optional<Row> card = m_db->first(
                "SELECT rowid, f7, f16 FROM people.people WHERE f2 = ?1 ORDER BY rowid LIMIT 1", {m.name}))
            m_db->run("UPDATE people.people SET f7 = ?2, f16 = ?3 WHERE rowid = ?1",
                      {(*card)[0], number(toNumber((*card)[1]) - received),
                       number(toNumber((*card)[2]) + std::floor(received))});
        // Goods stock in fwjg f4 is found by the goods' f2 and lowered by one, inside the same
        // transaction.
        if (const std::optional<Row> stock = m_db->first(
                "SELECT rowid, f4 FROM fwjg.fwjg WHERE f2 = ?1 ORDER BY rowid LIMIT 1", {(*goods)[1]}))
            m_db->run("UPDATE fwjg.fwjg SET f4 = ?2 WHERE rowid = ?1",
                      {(*stock)[0], number(toNumber((*stock)[1]) - 1)});
        m_db->exec("COMMIT");
        record("sale_" + nth, msBetween(t, Clock::now()));
    }

    void topUp(int n, const std::string& nth) override
    {
        const Member& m = m_members[n];
        const Row member = lookUp(m);
        const std::string amount = need("topup_amount");

        const Time t = Clock::now();
        const std::optional<Row> card =
            m_db->first("SELECT rowid, f7 FROM people.people WHERE f2 = ?1 ORDER BY rowid LIMIT 1", {m.name});
        if (!card)
            fail("no member " + m.name);
        m_db->exec("BEGIN");
        // The amount text from the plan is added as a number to the balance, and stored exactly as
        // given in the income row.
        m_db->run("UPDATE people.people SET f7 = ?2 WHERE rowid = ?1",
                  {(*card)[0], number(toNumber((*card)[1]) + toNumber(amount))});
        m_db->run("INSERT INTO kalirun.kalirun VALUES ('会员充值收入', ?1, ?2, ?3, ?4, ?5)",
                  {m.name, member[2], amount, member[4], m_today.stamp});
        m_db->exec("COMMIT");
        record("topup_" + nth, msBetween(t, Clock::now()));
    }

    std::string m_dir;
    std::unique_ptr<Db> m_db;
    // The copies and prices summed by loadBookList, held as "copies/prices".
    std::string m_totals;
    // Only the three list loaders add to this: low balances, overdue rentals and low stock.
    long m_warnings = 0;
};

} // namespace

int main(int argc, char** argv)
{
    // --data names the shop folder, and the factory builds the SQLite session on that folder with
    // the plan.
    return runReference(argc, argv, "--data", "reference_session --data SHOP_FOLDER --out RESULT_FILE",
                        [](const std::string& shop, std::map<std::string, std::string> plan) {
                            return std::make_unique<Session>(shop, std::move(plan));
                        });
}
