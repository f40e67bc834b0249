/*
 * Shared by the two reference programs: they play the same counter session against their own
 * engines and time it. runReference takes the launch time first, reads the command line and the
 * key=value plan, and builds a session through the caller's factory. It then calls run and write.
 * SessionPlan::run calls the subclass's steps in a fixed order, timing each with the steady clock
 * into named figures. write prints those figures one JSON object a line, with peak resident memory
 * last. The text and date helpers format numbers, stamps and days the same way each time.
 */
#pragma once

// What the two session references share: the plan file and the session it drives, the clock, the
// texts and dates the program writes, the peak memory and the command line. Each reference includes it once.

#include <sodium.h>
#include <xlsxwriter.h>

#include <cerrno>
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

namespace {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Row = std::vector<std::string>;

double msBetween(Time from, Time to)
{
    // A double millisecond count keeps fractions, so 1500 µs gives 1.5.
    return std::chrono::duration<double, std::milli>(to - from).count();
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

std::map<std::string, std::string> readPlan(const char* path)
{
    // A null path becomes "", which cannot open, so an unset TARNWICK_BENCH_PLAN ends in the same
    // failure.
    std::ifstream in(path ? path : "");
    if (!in)
        fail("TARNWICK_BENCH_PLAN names no readable plan file");
    std::map<std::string, std::string> plan;
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        // Lines with no '=' or starting with '=' are skipped, and a repeated key keeps its last
        // value. The value is everything after the first '=', so "a=b=c" gives a → "b=c".
        if (eq != std::string::npos && eq > 0)
            plan[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return plan;
}

// ---- texts as the program writes them

std::string number(double value)
{
    // NaN and infinities come out as "0".
    if (!std::isfinite(value))
        return "0";
    char buf[64];
    // Ten decimals are printed, then trailing zeros and a bare point are trimmed: 2.5 gives "2.5"
    // and 3.0 gives "3".
    std::snprintf(buf, sizeof buf, "%.10f", value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    // A tiny negative such as -1e-12 trims to "-0", which is written as "0".
    return s == "-0" ? "0" : s;
}

double toNumber(const std::string& text)
{
    // Unparseable text gives 0, and a leading number is taken from text that follows it, so
    // "12abc" gives 12.
    return std::strtod(text.c_str(), nullptr);
}

// The text without its first "￥".
std::string withoutYuan(std::string text)
{
    const size_t at = text.find("￥");
    // Only the first sign is removed; strlen gives its byte length in the source's encoding.
    if (at != std::string::npos)
        text.erase(at, std::strlen("￥"));
    return text;
}

// Days since 1970-01-01 of a civil date.
long daysFromCivil(int y, int m, int d)
{
    // Counting years from March puts the leap day last in the year. A 400-year era holds 146097
    // days, and 719468 moves the origin to 1970-1-1, so (1970, 1, 1) gives 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(long z, int* y, int* m, int* d)
{
    // This is the inverse of daysFromCivil: 0 gives 1970, 1, 1.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *d = int(doy - (153 * mp + 2) / 5 + 1);
    *m = int(mp < 10 ? mp + 3 : mp - 9);
    *y = int(yoe + era * 400 + (*m <= 2));
}

// "2024-6-28", "2024年6月28日" or "2024/6/28"; nothing for anything else.
std::optional<long> dayOf(const std::string& text)
{
    int parts[3] = {0, 0, 0};
    int n = 0;
    bool inNumber = false;
    // Each separate run of digits fills the next of year, month and day, so any separator works:
    // "2024年6月28日" gives 2024, 6, 28.
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (!inNumber && n < 3)
                ++n;
            inNumber = true;
            if (n <= 3)
                parts[n - 1] = parts[n - 1] * 10 + (c - '0');
        } else {
            inNumber = false;
        }
    }
    // The day is checked only against 1–31, not against its month, so "2024-2-31" is counted as
    // 2024-3-2.
    if (n < 3 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31)
        return std::nullopt;
    return daysFromCivil(parts[0], parts[1], parts[2]);
}

struct Today
{
    long day = 0;
    std::string stamp; // "2024-6-28"
    std::string clock; // "18:5"
};

Today today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Today t;
    t.day = daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // Month, day, hour and minute are not zero-padded, so 18:05 is written "18:5".
    t.stamp = std::to_string(local.tm_year + 1900) + "-" + std::to_string(local.tm_mon + 1) + "-" +
              std::to_string(local.tm_mday);
    t.clock = std::to_string(local.tm_hour) + ":" + std::to_string(local.tm_min);
    return t;
}

double peakRssMegabytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // VmHWM is in kB, so dividing by 1024 gives MiB; strtod skips the spaces after the tag.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    // -1 when the field is absent.
    return -1;
}

// ---- the session

struct Member
{
    std::string name, id;
};

// The session both references time, as the plan names its members, books and alarms: start-up, the
// login and the three lists, two rentals, returns, sales and top-ups, the reloads, the export and the
// search, each recorded as a figure. A reference says how each step reads and writes its engine.
class SessionPlan
{
public:
    // `exportName`: how the workbook the export writes (and removes again) begins.
    SessionPlan(std::map<std::string, std::string> plan, std::string exportName)
        : m_plan(std::move(plan)), m_today(today()), m_exportName(std::move(exportName))
    {
        for (int n = 0; n < 2; ++n) {
            const std::string k = std::to_string(n + 1);
            // Keys member1_name, member1_id, book1_barcode and so on for members 1 and 2; an empty
            // or missing one aborts through need.
            m_members[n] = {need("member" + k + "_name"), need("member" + k + "_id")};
            m_books[n] = need("book" + k + "_barcode");
        }
        // The alarm values are optional: a missing key reads as an empty string and so as 0.
        m_balanceAlarm = toNumber(m_plan["balance_alarm"]);
        m_overdueDays = toNumber(m_plan["overdue_days"]);
        m_stockAlarm = toNumber(m_plan["stock_alarm"]);
    }
    virtual ~SessionPlan() = default;
    SessionPlan(const SessionPlan&) = delete;
    SessionPlan& operator=(const SessionPlan&) = delete;

    void run(std::optional<Time> launched)
    {
        connect();
        if (launched)
            record("launch_to_login", msBetween(*launched, Clock::now()));

        // This figure includes the Argon2id check, whose cost comes from the parameters stored in
        // the digest string.
        Time t = Clock::now();
        // The password check, as the program makes it: the boss's Argon2id digest verified.
        const std::vector<Row> digests = bossDigest();
        const char* password = std::getenv("TARNWICK_BENCH_PASSWORD");
        // "bench" is used when the variable is unset.
        const std::string typed = password ? password : "bench";
        // A failed library init or an empty result aborts just as a wrong password does.
        if (sodium_init() < 0 || digests.empty() || digests.front().empty() ||
            crypto_pwhash_str_verify(digests.front().front().c_str(), typed.c_str(), typed.size()) != 0)
            fail("the boss's password does not match");
        loadMemberList();
        loadRentalList();
        loadBookList();
        record("login_to_lists", msBetween(t, Clock::now()));

        const char* nth[2] = {"first", "second"};
        // Each kind of action is done for both members before the next kind starts; n indexes
        // m_members and m_books.
        for (int n = 0; n < 2; ++n)
            rent(n, nth[n]);
        for (int n = 0; n < 2; ++n)
            giveBack(n, nth[n]);
        for (int n = 0; n < 2; ++n)
            sell(n, nth[n]);
        for (int n = 0; n < 2; ++n)
            topUp(n, nth[n]);

        reloads("member_reload", [this] { loadMemberList(); });
        t = Clock::now();
        // exportMemberList loads the list again itself, so this figure includes a fresh read.
        exportMemberList();
        record("export_member_list", msBetween(t, Clock::now()));
        reloads("book_reload", [this] { loadBookList(); });

        t = Clock::now();
        m_search = searchBooks(need("book_search"));
        record("book_search", msBetween(t, Clock::now()));
    }

    void write(const std::string& file) const
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        if (!out)
            fail("cannot write " + file);
        for (const auto& [name, ms] : m_figures)
            std::fprintf(out, "{\"figure\": \"%s\", \"ms\": %.3f}\n", name.c_str(), ms);
        std::fprintf(out, "{\"figure\": \"peak_rss_mb\", \"mb\": %.1f}\n", peakRssMegabytes());
        // Buffered writes can fail only at close, so the close result is checked too.
        if (std::fclose(out) != 0)
            fail("cannot write " + file);
    }

protected:
    // Start-up: the connection, and the operators the login window lists.
    virtual void connect() = 0;
    // The boss's stored digest: field 2 of the first `system` record.
    virtual std::vector<Row> bossDigest() = 0;
    virtual void loadMemberList() = 0;
    virtual void loadRentalList() = 0;
    virtual void loadBookList() = 0;
    virtual void rent(int n, const std::string& nth) = 0;
    virtual void giveBack(int n, const std::string& nth) = 0;
    virtual void sell(int n, const std::string& nth) = 0;
    virtual void topUp(int n, const std::string& nth) = 0;
    // The books whose barcode or title holds the text.
    virtual std::vector<Row> searchBooks(const std::string& text) = 0;

    std::string need(const std::string& key)
    {
        // operator[] inserts a missing key, and an empty value counts as missing.
        const std::string value = m_plan[key];
        if (value.empty())
            fail("the plan has no " + key);
        return value;
    }

    void record(const std::string& name, double ms)
    {
        m_figures.emplace_back(name, ms);
        // Each figure is also echoed to stderr as it is taken.
        std::fprintf(stderr, "reference: %s %.3f ms\n", name.c_str(), ms);
    }

    template <typename F> void reloads(const std::string& figure, F reload)
    {
        std::vector<double> times;
        for (int i = 0; i < 10; ++i) {
            const Time t = Clock::now();
            reload();
            times.push_back(msBetween(t, Clock::now()));
        }
        // The first run shows a cold load and the tenth a settled one.
        record(figure + "_first", times.front());
        record(figure + "_10th", times.back());
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        // The median of ten values is the mean of the 5th and 6th sorted: times 1 to 10 give 5.5.
        record(figure + "_median", (sorted[4] + sorted[5]) / 2);
    }

    // The member list read afresh and written as the program writes it: titles, then every row.
    void exportMemberList()
    {
        loadMemberList();
        const char* dir = std::getenv("TARNWICK_BENCH_EXPORT_DIR");
        // For example /tmp/NAME12345.xlsx; the process id keeps runs at the same time apart.
        const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/" + m_exportName +
                                 std::to_string(getpid()) + ".xlsx";
        lxw_workbook_options options{};
        // In constant-memory mode rows must be written in ascending order, which is kept here:
        // titles in row 0, then the list from row 1.
        options.constant_memory = LXW_TRUE;
        lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
        if (!book)
            fail("cannot create " + path);
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        const char* titles[] = {"  状 态",  "姓名",   "性别",     "证件号码", "手机",     "卡类型",
                                "到期日期", "卡余额", "未还总价", "未还本数", "会员积分", "备 注"};
        for (int c = 0; c < 12; ++c)
            worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c], nullptr);
        for (size_t r = 0; r < m_memberList.size(); ++r) {
            for (size_t c = 0; c < m_memberList[r].size(); ++c)
                worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), m_memberList[r][c].c_str(),
                                       nullptr);
        }
        if (workbook_close(book) != LXW_NO_ERROR)
            fail("cannot write " + path);
        // The workbook is removed again, so only the time of writing it remains.
        std::remove(path.c_str());
    }

    std::map<std::string, std::string> m_plan;
    Today m_today;
    Member m_members[2];
    std::string m_books[2];
    double m_balanceAlarm = 0, m_overdueDays = 0, m_stockAlarm = 0;
    // Filled by the subclass's loads and search; export writes whatever m_memberList holds after
    // loadMemberList.
    std::vector<Row> m_memberList, m_rentalList, m_bookList, m_search;

private:
    std::string m_exportName;
    std::vector<std::pair<std::string, double>> m_figures;
};

// How long ago this process was launched: the launcher's wall-clock stamp, else the kernel's.
std::optional<Time> launchTime()
{
    // One "now" serves both branches, so the launch is placed on the steady clock.
    const Time now = Clock::now();
    timespec ts{};
    if (const char* env = std::getenv("TARNWICK_BENCH_LAUNCHED_NS"); env && *env) {
        clock_gettime(CLOCK_REALTIME, &ts);
        // Age is wall-clock now minus the stamp; a launch 250 ms ago gives now − 250 ms.
        const long long age = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec - std::atoll(env);
        return now - std::chrono::nanoseconds(age);
    }
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The last ')' ends the command name, which may itself hold spaces or parentheses; the text
    // after ") " starts at field 3.
    const size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    // The loop only reads; it stops with field 22, the start time in clock ticks since boot.
    for (int i = 3; i <= 22 && fields >> field; ++i) {
    }
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const long hz = sysconf(_SC_CLK_TCK);
    // The boot-time clock shares the start time's base. At 100 ticks a second each tick is 10 ms,
    // hence the hundredth-of-a-second precision.
    const long long age = static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec -
                          std::atoll(field.c_str()) * (1000000000LL / hz);
    return now - std::chrono::nanoseconds(age);
}

// The command line both references take: OPTION (the shop) and --out RESULT_FILE; the session is made
// from the shop and the plan, run and its figures written.
template <typename MakeSession>
int runReference(int argc, char** argv, const char* option, const char* usage, MakeSession makeSession)
{
    // Taken before anything else so that parsing is counted in the start-up figure.
    const std::optional<Time> launched = launchTime();
    std::string shop, out;
    // Arguments are read in pairs: an unknown option is skipped with its value, a trailing odd one
    // is ignored, and a repeat overrides.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], option) == 0)
            shop = argv[i + 1];
        else if (std::strcmp(argv[i], "--out") == 0)
            out = argv[i + 1];
    }
    // Exit code 2 is for usage; a failure in the plan, run or write exits with 1 through fail.
    if (shop.empty() || out.empty()) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const auto session = makeSession(shop, readPlan(std::getenv("TARNWICK_BENCH_PLAN")));
    session->run(launched);
    session->write(out);
    return 0;
}

} // namespace
