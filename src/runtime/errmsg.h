// Run-time errors and the end of the process: the error table, the error state behind
// &errornumber, &errortext and &errorvalue, the four kinds of error report, and c_exit.
#pragma once

#include <cstdio>

#include "descrip.h"
#include "interp.h"

// One entry of the error table.
struct errtab_entry {
    int err_no;
    const char *errmsg;
};

// Every run-time error in ascending order of number, ended by {0, ""} (from errdefs.def).
extern const errtab_entry errtab[];

// The message of error n, or "" when n is not in the table.
const char *errtext(int n);

// ---- Error state ----

extern int k_errornumber;       // &errornumber: number of the last run-time error
extern const char *k_errortext; // &errortext: its message ("" when not in the table)
extern descrip k_errorvalue;    // &errorvalue: its offending value, null when none
extern int have_errval;         // non-zero when k_errorvalue is meaningful

// An error recorded by a routine that cannot report it itself (the allocators, getimage),
// for its caller to report with err_msg(0, ...).
extern int t_errornumber;
extern descrip t_errorvalue;
extern int t_have_val;

// Records error n with the offending value *v (null: none) for a later err_msg(0, ...).
void rec_error(int n, const descrip *v);

extern int dodump;   // TARNCORE: end every error report with an abort (core image)
extern int noerrbuf; // NOERRBUF: standard error is unbuffered

// ---- Reports ----

// Run-time error n with offending value *v (v null: none); n 0 reports the error
// recorded in t_errornumber, t_errorvalue, t_have_val. Returns only when the error is
// converted into failure (a procedure is active and &error is non-zero, which it then
// decrements); the caller then fails. Otherwise writes the report and ends the process.
[[gnu::cold]] void err_msg(int n, dptr v);

// Run-time error n with the integer offending value i.
[[gnu::cold]] void irunerr(int n, word i);

// Run-time error n with the real offending value r (allocated as a real block; when that
// allocation fails, the allocator's recorded error is reported instead).
[[gnu::cold]] void drunerr(int n, double r);

// The common ending of a run-time routine that meets error n: reports it with offending
// value v (ifail_with: the integer i, dfail_with: the real r) and gives the routine's
// failure signal, which is what it returns when &error turned the error into failure.
inline signal_t fail_with(int n, dptr v) {
    err_msg(n, v);
    return SIGNAL_FAIL;
}
inline signal_t ifail_with(int n, word i) {
    irunerr(n, i);
    return SIGNAL_FAIL;
}
inline signal_t dfail_with(int n, double r) {
    drunerr(n, r);
    return SIGNAL_FAIL;
}

// A run-time error that is never converted into failure: sets &error to 0 and reports.
[[noreturn]] void fatalerr(int n, dptr v);

// Start-up error: "error in startup code", then s2, prefixed by "s1: " when s1 is not null.
[[noreturn]] void error(const char *s1, const char *s2);

// Internal inconsistency: "System error", where it happened, then s.
[[noreturn]] void syserr(const char *s);

// The operator-table entry of opcodes that have no routine: a system error.
signal_t err(int nargs, dptr cargp);

// Ends the process with status i, after the termination dump when &dump is set and the
// program has started.
[[noreturn]] void c_exit(int i);

// Gives standard error its buffering: none when NOERRBUF was set, otherwise an
// 8192-byte buffer (fatal error 305 when that cannot be obtained).
void set_errbuf();

// Handlers for SIGFPE (fatal error 204) and SIGSEGV (fatal error 302; a second violation
// during that report ends the process after "[Traceback failed]").
void fpetrap(int sig);
void segvtrap(int sig);

// True in a build with the address sanitizer: memory faults are left to it, since its report
// shows where the fault happened and error 302 would hide that.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool faults_to_sanitizer = true;
#elif defined(__has_feature)
constexpr bool faults_to_sanitizer = __has_feature(address_sanitizer);
#else
constexpr bool faults_to_sanitizer = false;
#endif
