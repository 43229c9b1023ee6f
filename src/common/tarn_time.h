// Time as programs see it: processor time since start-up and the local-time formats of
// &clock, &date and &dateline. (Named so that it cannot shadow the system's time header.)
#pragma once

#include <cstddef>
#include <ctime>

// Milliseconds of user plus system processor time used by the process since the first
// call, truncated toward zero. The first call (at the end of start-up) returns 0.
long millisec();

// Each formatter writes t into buf (n > 0 bytes, NUL-terminated, cut short if it does not
// fit) and returns the length written.

// "hh:mm:ss": 8 characters.
size_t fmt_clock(const std::tm &t, char *buf, size_t n);

// "yyyy/mm/dd": 10 characters.
size_t fmt_date(const std::tm &t, char *buf, size_t n);

// "Weekday, Month d, yyyy  h:mm am": the hour on a 12-hour clock, 0 shown as 12 am and
// 12 as 12 pm.
size_t fmt_dateline(const std::tm &t, char *buf, size_t n);

// The local time now.
std::tm local_now();
