// Time as programs see it: processor time since start-up and the local-time formats of
// &clock, &date and &dateline. (Named so that it cannot shadow the system's time header.)
#pragma once

#include <cstddef>
#include <ctime>

// Milliseconds of user plus system processor time used by the process since the first
// call, truncated toward zero. The first call (at the end of start-up) returns 0.
long millisec();

// Writes "hh:mm:ss" (8 characters for a valid t) into buf, which has room for 9 bytes.
void fmt_clock(const std::tm &t, char *buf);

// Writes "yyyy/mm/dd" (10 characters for a valid t) into buf, which has room for 11 bytes.
void fmt_date(const std::tm &t, char *buf);

// Writes the long form "Weekday, Month d, yyyy  h:mm am" of t into buf (n bytes) and
// returns its length; hour 0 shows as 12 am and hour 12 as 12 pm.
size_t fmt_dateline(const std::tm &t, char *buf, size_t n);

// The local time now.
std::tm local_now();
