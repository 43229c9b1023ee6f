// Run-time errors and termination: the error table, conversion of errors into failure,
// the error reports on standard error, and the end of the process.
#include "errmsg.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "blocks.h"
#include "init.h"
#include "interp.h"
#include "ralc.h"
#include "rdebug.h"
#include "rmisc.h"

const errtab_entry errtab[] = {
#define ERRDEF(n, msg) {n, msg},
#include "errdefs.def"
#undef ERRDEF
    {0, ""},
};

int k_errornumber;
const char *k_errortext = "";
descrip k_errorvalue = {DW_NULL, {0}};
int have_errval;
int t_errornumber;
descrip t_errorvalue = {DW_NULL, {0}};
int t_have_val;
int dodump;
int noerrbuf;

const char *errtext(int n) {
    for (const errtab_entry *e = errtab; e->err_no > 0; ++e)
        if (e->err_no == n) return e->errmsg;
    return "";
}

void rec_error(int n, const descrip *v) {
    t_errornumber = n;
    t_errorvalue = v != nullptr ? *v : descrip{DW_NULL, {0}};
    t_have_val = v != nullptr;
}

// ---- Hooks into the diagnostics of other subsystems ----
// Each is the one place where a report asks the tracing module for something.

// The source file and line of the instruction at ipc.
static void source_position(const char *&file, long &line) {
    file = findfile(ipc);
    line = findline(ipc);
}

// The procedure frames from pfp outwards, after the "Traceback:" header.
static void traceback() {
    tracebk(pfp, glbl_argp);
}

// The termination dump: the running co-expression, then the identifiers of the k_level
// innermost procedure frames and the globals.
static void termination_dump() {
    fputs("\nTermination dump:\n\n", stderr);
    fflush(stderr);
    const b_coexpr &ce = k_current.vword.bptr->coexpr;
    fprintf(stderr, "co-expression #%ld(%ld)\n", static_cast<long>(ce.id),
            static_cast<long>(ce.size));
    fflush(stderr);
    xdisp(pfp, glbl_argp, k_level, stderr);
}

// ---- Reports ----

// Ends a report: a core image under TARNCORE, otherwise exit status 1. Standard error is
// flushed first because abort() does not flush buffered streams.
[[noreturn]] static void end_report() {
    fflush(stderr);
    if (dodump) abort();
    c_exit(1);
}

// Step one of every run-time error: the state behind &errornumber, &errortext, &errorvalue.
static void set_error_state(int n, const descrip *v) {
    if (n == 0) {
        k_errornumber = t_errornumber;
        k_errorvalue = t_errorvalue;
        have_errval = t_have_val;
    } else {
        k_errornumber = n;
        k_errorvalue = v != nullptr ? *v : descrip{DW_NULL, {0}};
        have_errval = v != nullptr;
    }
    k_errortext = errtext(k_errornumber);
}

// The report of the error in the error state, then the end of the process.
[[noreturn]] static void report_error() {
    if (pfp != nullptr) {
        const char *file;
        long line;
        source_position(file, line);
        fprintf(stderr, "\nRun-time error %d\nFile %s; Line %ld\n", k_errornumber, file, line);
    } else {
        fprintf(stderr, "\nRun-time error %d in startup code\n", k_errornumber);
    }
    fprintf(stderr, "%s\n", k_errortext);
    if (have_errval) {
        fputs("offending value: ", stderr);
        outimage(stderr, &k_errorvalue, 0);
        fputc('\n', stderr);
    }
    if (pfp != nullptr) {
        fputs("Traceback:\n", stderr);
        traceback();
    }
    end_report();
}

void err_msg(int n, dptr v) {
    set_error_state(n, v);
    word &conv = k_error.vword.integr;
    if (pfp != nullptr && conv != 0) {
        // A negative &error converts every error: it stops at the smallest word instead of
        // wrapping round to positive values and on to 0.
        if (conv != INT32_MIN) --conv;
        return;
    }
    report_error();
}

void irunerr(int n, word i) {
    descrip d = mk_int(i);
    err_msg(n, &d);
}

void drunerr(int n, double r) {
    b_real *rp = alcreal(r);
    if (rp == nullptr) {
        err_msg(0, nullptr);
        return;
    }
    descrip d = mk_block(DW_REAL, as_block(rp));
    err_msg(n, &d);
}

void fatalerr(int n, dptr v) {
    set_error_state(n, v);
    k_error.vword.integr = 0;
    report_error();
}

void error(const char *s1, const char *s2) {
    if (s1 == nullptr)
        fprintf(stderr, "error in startup code\n%s\n", s2);
    else
        fprintf(stderr, "error in startup code\n%s: %s\n", s1, s2);
    end_report();
}

void syserr(const char *s) {
    fputs("System error", stderr);
    if (pfp == nullptr)
        fputs(" in startup code", stderr);
    else {
        const char *file;
        long line;
        source_position(file, line);
        fprintf(stderr, " at line %ld in %s", line, file);
    }
    fprintf(stderr, "\n%s\n", s);
    end_report();
}

signal_t err(int, dptr) {
    syserr("call to 'err'\n");
}

void c_exit(int i) {
    if (k_dump.vword.integr != 0 && ixinited) termination_dump();
    exit(i);
}

void set_errbuf() {
    if (noerrbuf) {
        setvbuf(stderr, nullptr, _IONBF, 0);
        return;
    }
    constexpr size_t ERRBUF_SIZE = 8192;
    char *buf = static_cast<char *>(sysmem(ERRBUF_SIZE));
    if (buf == nullptr) fatalerr(305, nullptr);
    setvbuf(stderr, buf, _IOFBF, ERRBUF_SIZE);
}

void fpetrap(int) {
    fatalerr(204, nullptr);
}

void segvtrap(int) {
    static volatile sig_atomic_t reporting = 0;
    // The signal is blocked while its handler runs; a second violation during the report
    // must reach this handler again instead of killing the process.
    sigset_t segv;
    sigemptyset(&segv);
    sigaddset(&segv, SIGSEGV);
    sigprocmask(SIG_UNBLOCK, &segv, nullptr);
    if (reporting) {
        fputs("[Traceback failed]\n", stderr);
        fflush(stderr);
        exit(1);
    }
    reporting = 1;
    fatalerr(302, nullptr);
}
