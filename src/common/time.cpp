// Processor time since start-up and the formats of the local date and time.
#include "tarn_time.h"

#include <sys/times.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Clock ticks of user plus system time used so far.
long long cpu_ticks() {
    tms t;
    times(&t);
    return static_cast<long long>(t.tms_utime) + t.tms_stime;
}

constexpr const char *month_names[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
constexpr const char *day_names[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// v limited to 0 .. hi, so that a field out of its range cannot index past a name table.
int clamp(int v, int hi) {
    return v < 0 ? 0 : v > hi ? hi : v;
}

// The length snprintf left in a buffer of n > 0 bytes after reporting len.
size_t written(int len, size_t n) {
    return len < 0 ? 0 : static_cast<size_t>(len) < n ? static_cast<size_t>(len) : n - 1;
}

} // namespace

long millisec() {
    static const long long start = cpu_ticks();
    static const long long hz = sysconf(_SC_CLK_TCK);
    return static_cast<long>((cpu_ticks() - start) * 1000 / hz);
}

size_t fmt_clock(const std::tm &t, char *buf, size_t n) {
    return written(std::snprintf(buf, n, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec), n);
}

size_t fmt_date(const std::tm &t, char *buf, size_t n) {
    return written(
        std::snprintf(buf, n, "%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), n);
}

size_t fmt_dateline(const std::tm &t, char *buf, size_t n) {
    const char *half = t.tm_hour < 12 ? "am" : "pm";
    int hour = t.tm_hour % 12;
    if (hour == 0) hour = 12;
    int len = std::snprintf(buf, n, "%s, %s %d, %d  %d:%02d %s", day_names[clamp(t.tm_wday, 6)],
                            month_names[clamp(t.tm_mon, 11)], t.tm_mday, t.tm_year + 1900, hour,
                            t.tm_min, half);
    return written(len, n);
}

std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}
