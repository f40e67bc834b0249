#pragma once

// What the two session references share: the plan file, the clock, the texts and dates the program
// writes, and the peak memory. Each reference includes it once.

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
    return std::chrono::duration<double, std::milli>(to - from).count();
}

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    std::exit(1);
}

std::map<std::string, std::string> readPlan(const char* path)
{
    std::ifstream in(path ? path : "");
    if (!in)
        fail("TARNWICK_BENCH_PLAN names no readable plan file");
    std::map<std::string, std::string> plan;
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0)
            plan[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return plan;
}

// ---- texts as the program writes them

std::string number(double value)
{
    if (!std::isfinite(value))
        return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10f", value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0')
            s.pop_back();
        if (!s.empty() && s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

double toNumber(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

// The text without its first "￥".
std::string withoutYuan(std::string text)
{
    const size_t at = text.find("￥");
    if (at != std::string::npos)
        text.erase(at, std::strlen("￥"));
    return text;
}

// Days since 1970-01-01 of a civil date.
long daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(long z, int* y, int* m, int* d)
{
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
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024;
    }
    return -1;
}

} // namespace
