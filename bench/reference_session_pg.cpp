// The reference for `tarnwick-bench --server`: the same session done with nothing but
// libpq (and libxlsxwriter for the export) on a shop imported into a PostgreSQL database, reporting
// the same figures in the same form. It reads the rows the program's lists show with one statement
// a list, and makes the commits the program's actions make, as the program makes them on a server:
// one connection that listens on the shop's channel, statements prepared once, one transaction an
// action under the same advisory lock, the limits, balances and stock it writes read inside that
// transaction, the same notification before COMMIT, and the server's own synchronous_commit.
// Indexes are whatever the database holds; none is created here.
//
//   reference_session_pg --server CONNINFO --out RESULT_FILE
//
// The plan (members, books, goods, search text, amount, alarm thresholds) comes from the file named
// by TARNWICK_BENCH_PLAN (scripts/bench-plan.sh), the launch time from TARNWICK_BENCH_LAUNCHED_NS.
// Each step is timed from the moment the clerk's key would go in to the end of its SQL work and, for
// the export, of the workbook.

#include <libpq-fe.h>
#include <sodium.h>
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

// The lock every business action of the program holds until it commits, and the channel its
// counters listen on.
constexpr const char* kActionLock = "SELECT pg_advisory_xact_lock(7368244531)";
constexpr const char* kChannel = "tarnwick";

// The test that the server's indexes answer. They are on (left(field, 400), k), as the program makes
// them, so an equality reaches them only through the same prefix.
std::string is(const std::string& field, const std::string& value)
{
    return "left(" + field + ", 400) = left(" + value + ", 400) AND " + field + " = " + value;
}

struct ResultFree
{
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

class Db
{
public:
    explicit Db(const std::string& conninfo)
    {
        const char* keys[] = {"client_encoding", "dbname", nullptr};
        const char* values[] = {"UTF8", conninfo.c_str(), nullptr};
        m_conn = PQconnectdbParams(keys, values, 1);
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK)
            fail("cannot connect: " + std::string(m_conn ? PQerrorMessage(m_conn) : "out of memory"));
        exec("SET client_min_messages=warning; LISTEN tarnwick", PGRES_COMMAND_OK);
    }
    ~Db() { PQfinish(m_conn); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // One or more statements of fixed text; the result of the last must have this status.
    void exec(const char* sql, ExecStatusType expected)
    {
        Result r(PQexec(m_conn, sql));
        if (PQresultStatus(r.get()) != expected)
            fail(std::string(sql) + ": " + PQerrorMessage(m_conn));
    }

    // Runs a statement with text arguments; every row with every column as text.
    std::vector<Row> rows(const std::string& sql, const std::vector<std::string>& args = {})
    {
        Result r = run(sql, args);
        const int n = PQntuples(r.get()), columns = PQnfields(r.get());
        std::vector<Row> out;
        out.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            Row row;
            row.reserve(size_t(columns));
            for (int c = 0; c < columns; ++c)
                row.emplace_back(PQgetvalue(r.get(), i, c), size_t(PQgetlength(r.get(), i, c)));
            out.push_back(std::move(row));
        }
        return out;
    }
    // A write of exactly one row, as every write of an action is.
    void changeOne(const std::string& sql, const std::vector<std::string>& args)
    {
        if (std::strcmp(PQcmdTuples(run(sql, args).get()), "1") != 0)
            fail(sql + ": no row or more than one");
    }
    std::optional<Row> first(const std::string& sql, const std::vector<std::string>& args = {})
    {
        std::vector<Row> r = rows(sql, args);
        if (r.empty())
            return std::nullopt;
        return r.front();
    }

    // A business action: the program's transaction, its lock first, its notification last.
    void begin() { exec((std::string("BEGIN; ") + kActionLock).c_str(), PGRES_TUPLES_OK); }
    void commit(const std::string& tables)
    {
        // The notification goes in the same round trip as the COMMIT.
        char* literal = PQescapeLiteral(m_conn, tables.c_str(), tables.size());
        if (!literal)
            fail(std::string("notify: ") + PQerrorMessage(m_conn));
        const std::string text = std::string("SELECT pg_notify('") + kChannel + "', " + literal + "); COMMIT";
        PQfreemem(literal);
        Result r(PQexec(m_conn, text.c_str()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK || std::strcmp(PQcmdStatus(r.get()), "COMMIT") != 0)
            fail(std::string("COMMIT: ") + PQerrorMessage(m_conn));
    }

private:
    // Statements are prepared once, as the program keeps its own.
    Result run(const std::string& sql, const std::vector<std::string>& args)
    {
        auto it = m_prepared.find(sql);
        if (it == m_prepared.end()) {
            const std::string name = "r" + std::to_string(m_prepared.size() + 1);
            Result p(PQprepare(m_conn, name.c_str(), sql.c_str(), 0, nullptr));
            if (PQresultStatus(p.get()) != PGRES_COMMAND_OK)
                fail(sql + ": " + PQerrorMessage(m_conn));
            it = m_prepared.emplace(sql, name).first;
        }
        std::vector<const char*> values;
        values.reserve(args.size());
        for (const std::string& a : args)
            values.push_back(a.c_str());
        Result r(PQexecPrepared(m_conn, it->second.c_str(), int(values.size()), values.data(), nullptr,
                                nullptr, 0));
        const ExecStatusType status = PQresultStatus(r.get());
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            fail(sql + ": " + PQerrorMessage(m_conn));
        return r;
    }

    PGconn* m_conn = nullptr;
    std::map<std::string, std::string> m_prepared;
};

// ---- the session

// A member's record as the desk windows read it: f1 to f16, in this order.
const char* const kPeople = "f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16";

class Session : public SessionPlan
{
public:
    Session(std::string conninfo, std::map<std::string, std::string> plan)
        : SessionPlan(std::move(plan), "reference-pg-export-"), m_conninfo(std::move(conninfo))
    {
    }

private:
    void connect() override
    {
        m_db = std::make_unique<Db>(m_conninfo);
        m_db->rows("SELECT f1 FROM system ORDER BY k");
    }

    std::vector<Row> bossDigest() override { return m_db->rows("SELECT f2 FROM system ORDER BY k LIMIT 1"); }

    std::vector<Row> searchBooks(const std::string& text) override
    {
        return m_db->rows("SELECT f1, f2, f3, f4, f5, f7, f8, f9, f11 FROM book "
                          "WHERE strpos(f1, $1) > 0 OR strpos(f2, $1) > 0 ORDER BY k",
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
        std::unordered_map<std::string, Open> open;
        for (const Row& r :
             m_db->rows("SELECT f7, f5 FROM borrow WHERE " + is("f15", "'未还'") + " ORDER BY k")) {
            Open& o = open[r[0]];
            o.sum += toNumber(r[1]);
            ++o.count;
        }
        m_memberList.clear();
        long lowBalance = 0;
        for (const Row& p :
             m_db->rows("SELECT f1, f2, f3, f4, f5, f6, f7, f9, f12, f16 FROM people ORDER BY k")) {
            const auto it = open.find(p[1]);
            const Open o = it == open.end() ? Open{} : it->second;
            const bool low = toNumber(p[6]) < m_balanceAlarm - 1e-7;
            lowBalance += low;
            std::string expiry = "已到期";
            if (const std::optional<long> issued = dayOf(p[8])) {
                const long end = *issued + long(toNumber(p[7]));
                if (end - m_today.day >= 0) {
                    int y, m, d;
                    civilFromDays(end, &y, &m, &d);
                    expiry = std::to_string(y) + "年" + std::to_string(m) + "月" + std::to_string(d) + "日";
                }
            }
            std::string note = p[0] == "未借书" ? "该会员闲置" : p[0] == "借书中" ? "正常租借" : "";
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
        const long total = std::atol(m_db->rows("SELECT count(*) FROM borrow")[0][0].c_str());
        m_rentalList.clear();
        if (total > 500)
            return;
        for (Row& r : m_db->rows("SELECT f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15 "
                                 "FROM borrow ORDER BY k")) {
            const std::optional<long> day = dayOf(r[7]);
            if (r[14] == "未还" && day && double(m_today.day - *day) > m_overdueDays)
                ++m_warnings;
            m_rentalList.push_back(std::move(r));
        }
    }

    void loadBookList() override
    {
        m_bookList = m_db->rows("SELECT f1, f2, f3, f4, f5, f7, f8, f11, f9 FROM book ORDER BY k");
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
        const std::optional<Row> p = m_db->first(std::string("SELECT ") + kPeople + " FROM people WHERE " +
                                                     is("f4", "$1") + " ORDER BY k LIMIT 1",
                                                 {m.id});
        if (!p || (*p)[1] != m.name)
            fail("no member with ID number " + m.id);
        return *p;
    }

    // The number and the total price of a member's open rentals.
    std::pair<long, double> openRentals(const std::string& name)
    {
        double total = 0;
        long count = 0;
        for (const Row& r : m_db->rows("SELECT f1, f8, f5 FROM borrow WHERE " + is("f7", "$1") + " AND " +
                                           is("f15", "'未还'") + " ORDER BY k",
                                       {name})) {
            total += toNumber(r[2]);
            ++count;
        }
        return {count, total};
    }

    void rent(int n, const std::string& nth) override
    {
        const Member& m = m_members[n];
        Time t = Clock::now();
        const Row member = lookUp(m);
        // The card's open rentals: their number, total price and the first of them.
        openRentals(m.name);
        record("lookup_" + nth, msBetween(t, Clock::now()));

        const std::optional<Row> book = m_db->first("SELECT f1, f2, f3, f4, f7, f5, f11 FROM book WHERE " +
                                                        is("f1", "$1") + " ORDER BY k LIMIT 1",
                                                    {m_books[n]});
        if (!book)
            fail("no book " + m_books[n]);

        t = Clock::now();
        const Row& b = *book;
        m_db->begin();
        // The card's limits and the book's stock, read again under the lock before anything is written.
        const auto [countNow, totalNow] = openRentals(m.name);
        const std::optional<Row> stock =
            m_db->first("SELECT k, f4 FROM book WHERE " + is("f2", "$1") + " ORDER BY k LIMIT 1", {b[1]});
        if (countNow + 1 > toNumber(member[9]) || totalNow + toNumber(b[4]) > toNumber(member[10]) ||
            !stock || toNumber((*stock)[1]) < 1)
            fail("the rental of " + b[1] + " is refused");
        m_db->changeOne(
            "INSERT INTO borrow (f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, '待归还', '0', '0', '未还')",
            {b[1], b[0], b[2], number(toNumber(b[3]) - 1), b[4], member[5], m.name, m_today.stamp,
             "￥" + b[6], member[3], m_today.clock});
        m_db->changeOne("UPDATE book SET f4 = $2 WHERE k = $1",
                        {(*stock)[0], number(toNumber((*stock)[1]) - 1)});
        setState(m.name, "借书中");
        m_db->commit("people,borrow,book");
        record("rental_" + nth, msBetween(t, Clock::now()));
        // The window closes: the member is out with a book.
        m_db->first("SELECT k FROM borrow WHERE " + is("f7", "$1") + " AND " + is("f15", "'未还'") +
                        " ORDER BY k LIMIT 1",
                    {m.name});
    }

    void setState(const std::string& name, const std::string& state)
    {
        const std::optional<Row> p =
            m_db->first("SELECT k, f1 FROM people WHERE " + is("f2", "$1") + " ORDER BY k LIMIT 1", {name});
        if (p && (*p)[1] != state)
            m_db->changeOne("UPDATE people SET f1 = $2 WHERE k = $1", {(*p)[0], state});
    }

    void giveBack(int n, const std::string& nth) override
    {
        const Member& m = m_members[n];
        const Row member = lookUp(m);
        const std::vector<Row> open =
            m_db->rows("SELECT f8, f1, f2, f3, f4, f5, f6, f9 FROM borrow "
                       "WHERE " +
                           is("f7", "$1") + " AND " + is("f15", "'未还'") + " ORDER BY k",
                       {m.name});
        const auto out =
            std::find_if(open.begin(), open.end(), [&](const Row& r) { return r[2] == m_books[n]; });
        if (out == open.end())
            fail(m.name + " does not have " + m_books[n]);
        const Row& rental = *out;

        const Time t = Clock::now();
        const std::optional<long> day = dayOf(rental[0]);
        const long days = std::max(1L, day ? m_today.day - *day : 1L);
        const double rent = double(days) * toNumber(withoutYuan(rental[7]));
        const std::string charge = number(rent);
        m_db->begin();
        // The card and the rental, found under the lock.
        const std::optional<Row> card = m_db->first("SELECT k, f7, f16, f3, f5 FROM people WHERE " +
                                                        is("f2", "$1") + " ORDER BY k LIMIT 1",
                                                    {m.name});
        const std::optional<Row> row =
            m_db->first("SELECT k FROM borrow WHERE " + is("f7", "$1") + " AND " + is("f15", "'未还'") +
                            " AND " + is("f1", "$2") + " AND " + is("f8", "$3") +
                            " "
                            "ORDER BY k LIMIT 1",
                        {m.name, rental[1], rental[0]});
        if (!card || !row)
            fail("the return of " + rental[1] + " finds nothing");
        m_db->changeOne("UPDATE people SET f7 = $2, f16 = $3 WHERE k = $1",
                        {(*card)[0], number(toNumber((*card)[1]) - rent),
                         number(std::floor(toNumber((*card)[2]) + rent))});
        m_db->changeOne(
            "INSERT INTO kalirun (f1, f2, f3, f4, f5, f6) VALUES ('日租金收入', $1, $2, $3, $4, $5)",
            {m.name, (*card)[3], charge, (*card)[4], m_today.stamp});
        if (const std::optional<Row> stock = m_db->first(
                "SELECT k, f4 FROM book WHERE " + is("f2", "$1") + " ORDER BY k LIMIT 1", {rental[1]}))
            m_db->changeOne("UPDATE book SET f4 = $2 WHERE k = $1",
                            {(*stock)[0], number(toNumber((*stock)[1]) + 1)});
        m_db->changeOne("UPDATE borrow SET f12 = $2, f13 = '0', f14 = $3, f15 = '已还' WHERE k = $1",
                        {(*row)[0], m_today.stamp + " " + m_today.clock, charge});
        if (!m_db->first("SELECT k FROM borrow WHERE " + is("f7", "$1") + " AND " + is("f15", "'未还'") +
                             " ORDER BY k LIMIT 1",
                         {m.name}))
            setState(m.name, "未借书");
        m_db->commit("people,kalirun,book,borrow");
        record("return_" + nth, msBetween(t, Clock::now()));
    }

    void sell(int n, const std::string& nth) override
    {
        const Member& m = m_members[n];
        const Row member = lookUp(m);
        const std::string code = need("goods_code");
        const std::optional<Row> goods = m_db->first(
            "SELECT f1, f2, f4, f3 FROM fwjg WHERE " + is("f1", "$1") + " ORDER BY k LIMIT 1", {code});
        m_db->rows("SELECT f1, f2, f3, f4, f7, f5 FROM book WHERE " + is("f1", "$1") + " ORDER BY k", {code});
        if (!goods)
            fail("no goods " + code);

        const Time t = Clock::now();
        const std::string discount = member[14].empty() ? "1" : member[14];
        const double amount = toNumber((*goods)[3]);
        const double received = amount * toNumber(discount);
        m_db->begin();
        m_db->changeOne("INSERT INTO sell (f1, f2, f3, f4, f5, f6, f7, f8, f9) "
                        "VALUES ($1, $2, '1', $3, $4, $5, $6, $7, $8)",
                        {(*goods)[0], (*goods)[1], "￥" + (*goods)[3], number(amount), discount,
                         number(received), m_today.stamp, m.name});
        if (const std::optional<Row> card = m_db->first(
                "SELECT k, f7, f16 FROM people WHERE " + is("f2", "$1") + " ORDER BY k LIMIT 1", {m.name}))
            m_db->changeOne("UPDATE people SET f7 = $2, f16 = $3 WHERE k = $1",
                            {(*card)[0], number(toNumber((*card)[1]) - received),
                             number(toNumber((*card)[2]) + std::floor(received))});
        if (const std::optional<Row> stock = m_db->first(
                "SELECT k, f4 FROM fwjg WHERE " + is("f2", "$1") + " ORDER BY k LIMIT 1", {(*goods)[1]}))
            m_db->changeOne("UPDATE fwjg SET f4 = $2 WHERE k = $1",
                            {(*stock)[0], number(toNumber((*stock)[1]) - 1)});
        m_db->commit("sell,people,fwjg");
        record("sale_" + nth, msBetween(t, Clock::now()));
    }

    void topUp(int n, const std::string& nth) override
    {
        const Member& m = m_members[n];
        const Row member = lookUp(m);
        const std::string amount = need("topup_amount");

        const Time t = Clock::now();
        m_db->begin();
        // The balance, read under the lock.
        const std::optional<Row> card =
            m_db->first("SELECT k, f7 FROM people WHERE " + is("f2", "$1") + " ORDER BY k LIMIT 1", {m.name});
        if (!card)
            fail("no member " + m.name);
        m_db->changeOne("UPDATE people SET f7 = $2 WHERE k = $1",
                        {(*card)[0], number(toNumber((*card)[1]) + toNumber(amount))});
        m_db->changeOne(
            "INSERT INTO kalirun (f1, f2, f3, f4, f5, f6) VALUES ('会员充值收入', $1, $2, $3, $4, $5)",
            {m.name, member[2], amount, member[4], m_today.stamp});
        m_db->commit("people,kalirun");
        record("topup_" + nth, msBetween(t, Clock::now()));
    }

    std::string m_conninfo;
    std::unique_ptr<Db> m_db;
    std::string m_totals;
    long m_warnings = 0;
};

} // namespace

int main(int argc, char** argv)
{
    return runReference(argc, argv, "--server", "reference_session_pg --server CONNINFO --out RESULT_FILE",
                        [](const std::string& shop, std::map<std::string, std::string> plan) {
                            return std::make_unique<Session>(shop, std::move(plan));
                        });
}
