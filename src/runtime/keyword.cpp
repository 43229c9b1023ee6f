// The keywords: the table keytab (built from keywords.def) and the routines K<name> of every
// keyword but &pos and &subject (which belong to string scanning).
#include <sys/utsname.h>

#include <cstring>

#include "errmsg.h"
#include "init.h"
#include "interp.h"
#include "ralc.h"
#include "rcoexpr.h"
#include "rdebug.h"
#include "rlrgint.h"
#include "rmemmgt.h"
#include "tarn_time.h"
#include "version.h"

const routine_t keytab[KEYTAB_SIZE] = {
    err,
#define KDEF(num, name, kind, graphics) K##name,
#include "keywords.def"
#undef KDEF
};

// ---- State of the last window event ----
// The window system defines these; without it no event ever arrives, so lastEventWin stays
// null and the keywords that describe an event report error 140.
__attribute__((weak)) descrip amperX = {DW_INTEGER, {0}};
__attribute__((weak)) descrip amperY = {DW_INTEGER, {0}};
__attribute__((weak)) descrip amperCol = {DW_INTEGER, {0}};
__attribute__((weak)) descrip amperRow = {DW_INTEGER, {0}};
__attribute__((weak)) descrip amperInterval = {DW_INTEGER, {0}};
__attribute__((weak)) int xmod_control = 0;
__attribute__((weak)) int xmod_shift = 0;
__attribute__((weak)) int xmod_meta = 0;
__attribute__((weak)) descrip lastEventWin = {DW_NULL, {0}};

namespace {

// ---- Results ----

inline signal_t file_value(dptr cargp, b_file &f) {
    return give(cargp, mk_block(DW_FILE, as_block(&f)));
}

// A copy of the len characters at s in the string region (allocator's error, then failure).
signal_t new_string(dptr cargp, const char *s, size_t len) {
    char *p = alcstr(s, static_cast<uword>(len));
    if (p == nullptr) return fail_with(0, nullptr);
    return give(cargp, mk_str(static_cast<word>(len), p));
}

// The local time now in the form of `format`, as a new string.
signal_t local_time(dptr cargp, size_t (*format)(const std::tm &, char *, size_t)) {
    char buf[64];
    size_t n = format(local_now(), buf, sizeof buf);
    return new_string(cargp, buf, n);
}

// The counter n as an integer in *d: a large integer beyond the word range. False after
// reporting an allocation failure.
bool count_value(uint64_t n, dptr d) {
    if (n <= static_cast<uint64_t>(INT32_MAX)) {
        *d = mk_int(static_cast<word>(n));
        return true;
    }
    constexpr int ndig = 64 / 16; // digits of 16 bits, most significant first
    b_bignum *b = alcbignum(ndig);
    if (b == nullptr) {
        err_msg(0, nullptr);
        return false;
    }
    for (int i = ndig - 1; i >= 0; --i, n >>= 16)
        b->digits[i] = static_cast<DIGIT>(n & 0xffff);
    mkdesc(b, d);
    return true;
}

// Generates v[0 .. n-1]: suspends each but the last, which it returns. An unwinding signal
// from a resumption is passed back unchanged.
signal_t generate(dptr cargp, const uint64_t *v, int n) {
    for (int i = 0;; ++i) {
        if (!count_value(v[i], cargp)) return SIGNAL_FAIL;
        if (i == n - 1) return SIGNAL_RETURN;
        signal_t sig = interp(GF_CSUSP, cargp);
        if (sig != SIGNAL_FAIL) return sig;
    }
}

// The keywords that describe the last window event need one: error 140 with the null
// value of lastEventWin until then.
bool have_event() {
    if (!is_null(lastEventWin)) return true;
    err_msg(140, &lastEventWin);
    return false;
}

signal_t event_int(dptr cargp, dptr target) {
    return have_event() ? keyword_var(cargp, DW_KWINT, target) : SIGNAL_FAIL;
}

signal_t modifier(dptr cargp, int flag) {
    return have_event() && flag != 0 ? give(cargp, nulldesc) : SIGNAL_FAIL;
}

// ---- Constants ----

b_real real_e = {TC_REAL, 2.718281828459045};
b_real real_phi = {TC_REAL, 1.618033988749895};
b_real real_pi = {TC_REAL, 3.141592653589793};
b_cset cset_ascii = {TC_CSET, 128, {~0u, ~0u, ~0u, ~0u, 0, 0, 0, 0}};

inline signal_t real_value(dptr cargp, b_real &r) {
    return give(cargp, mk_block(DW_REAL, as_block(&r)));
}
inline signal_t cset_value(dptr cargp, b_cset &c) {
    return give(cargp, mk_block(DW_CSET, as_block(&c)));
}
inline signal_t coexpr_value(dptr cargp, b_coexpr *ce) {
    return give(cargp, mk_block(DW_COEXPR, as_block(ce)));
}

// The mouse and resize event codes.
enum : word {
    EV_LPRESS = -1,
    EV_MPRESS = -2,
    EV_RPRESS = -3,
    EV_LRELEASE = -4,
    EV_MRELEASE = -5,
    EV_RRELEASE = -6,
    EV_LDRAG = -7,
    EV_MDRAG = -8,
    EV_RDRAG = -9,
    EV_RESIZE = -10,
};

// What this build can do, in the order &features names it.
struct Feature {
    const char *name;
    bool graphics; // present only when the window system is built in
};
constexpr Feature features[] = {
    {"UNIX", false},
    {"ASCII", false},
    {"co-expressions", false},
    {"dynamic loading", false},
    {"environment variables", false},
    {"keyboard functions", false},
    {"large integers", false},
    {"pipes", false},
    {"system function", false},
    {"graphics", true},
    {"X Windows", true},
};
#ifdef TARN_GRAPHICS
constexpr bool graphics_built = true;
#else
constexpr bool graphics_built = false;
#endif

// An address inside the OP_KEYWORD instruction being executed: ipc has already moved past
// its operand, onto the next instruction, which may belong to another source line.
inline const word *keyword_instruction() {
    return ipc - 1;
}

bool in_code(const word *p) {
    const char *c = reinterpret_cast<const char *>(p);
    return code != nullptr && c >= code && c < ecode;
}

} // namespace

// ---- The keyword routines, in keyword order ----

signal_t Kallocated(int, dptr cargp) {
    const uint64_t v[] = {stattotal + strtotal + blktotal, stattotal, strtotal, blktotal};
    return generate(cargp, v, 4);
}
signal_t Kascii(int, dptr cargp) {
    return cset_value(cargp, cset_ascii);
}
signal_t Kclock(int, dptr cargp) {
    return local_time(cargp, fmt_clock);
}
signal_t Kcol(int, dptr cargp) {
    return event_int(cargp, &amperCol);
}
signal_t Kcollections(int, dptr cargp) {
    const uint64_t v[] = {static_cast<uword>(coll_tot), static_cast<uword>(coll_stat),
                          static_cast<uword>(coll_str), static_cast<uword>(coll_blk)};
    return generate(cargp, v, 4);
}
signal_t Kcolumn(int, dptr) {
    return SIGNAL_FAIL;
}
signal_t Kcontrol(int, dptr cargp) {
    return modifier(cargp, xmod_control);
}
signal_t Kcset(int, dptr cargp) {
    return cset_value(cargp, fullcs);
}
signal_t Kcurrent(int, dptr cargp) {
    return give(cargp, k_current);
}
signal_t Kdate(int, dptr cargp) {
    return local_time(cargp, fmt_date);
}
signal_t Kdateline(int, dptr cargp) {
    return local_time(cargp, fmt_dateline);
}
signal_t Kdigits(int, dptr cargp) {
    return cset_value(cargp, k_digits);
}
signal_t Kdump(int, dptr cargp) {
    return keyword_var(cargp, DW_KWINT, &k_dump);
}
signal_t Ke(int, dptr cargp) {
    return real_value(cargp, real_e);
}
signal_t Kerror(int, dptr cargp) {
    return keyword_var(cargp, DW_KWINT, &k_error);
}
signal_t Kerrornumber(int, dptr cargp) {
    return k_errornumber > 0 ? give(cargp, mk_int(k_errornumber)) : SIGNAL_FAIL;
}
signal_t Kerrortext(int, dptr cargp) {
    if (k_errornumber <= 0) return SIGNAL_FAIL;
    return give(cargp, mk_str(static_cast<word>(std::strlen(k_errortext)), k_errortext));
}
signal_t Kerrorvalue(int, dptr cargp) {
    return have_errval ? give(cargp, k_errorvalue) : SIGNAL_FAIL;
}
signal_t Kerrout(int, dptr cargp) {
    return file_value(cargp, k_errout);
}
signal_t Keventcode(int, dptr cargp) {
    return keyword_var(cargp, DW_KWEVENT, &k_eventcode);
}
signal_t Keventsource(int, dptr cargp) {
    return keyword_var(cargp, DW_KWEVENT, &k_eventsource);
}
signal_t Keventvalue(int, dptr cargp) {
    return keyword_var(cargp, DW_KWEVENT, &k_eventvalue);
}
signal_t Kfail(int, dptr) {
    return SIGNAL_FAIL;
}
// Suspends every feature and then fails, so even the last one is a suspension.
signal_t Kfeatures(int, dptr cargp) {
    for (const Feature &f : features) {
        if (f.graphics && !graphics_built) continue;
        cargp[0] = mk_str(static_cast<word>(std::strlen(f.name)), f.name);
        signal_t sig = interp(GF_CSUSP, cargp);
        if (sig != SIGNAL_FAIL) return sig;
    }
    return SIGNAL_FAIL;
}
signal_t Kfile(int, dptr cargp) {
    const word *at = keyword_instruction();
    if (!in_code(at)) return SIGNAL_FAIL;
    const char *f = findfile(at);
    return give(cargp, mk_str(static_cast<word>(std::strlen(f)), f));
}
signal_t Khost(int, dptr cargp) {
    utsname u;
    if (uname(&u) != 0) u.nodename[0] = '\0';
    return new_string(cargp, u.nodename, strnlen(u.nodename, sizeof u.nodename));
}
signal_t Kinput(int, dptr cargp) {
    return file_value(cargp, k_input);
}
signal_t Kinterval(int, dptr cargp) {
    return event_int(cargp, &amperInterval);
}
signal_t Klcase(int, dptr cargp) {
    return cset_value(cargp, k_lcase);
}
signal_t Kldrag(int, dptr cargp) {
    return give(cargp, mk_int(EV_LDRAG));
}
signal_t Kletters(int, dptr cargp) {
    return cset_value(cargp, k_letters);
}
signal_t Klevel(int, dptr cargp) {
    return give(cargp, mk_int(k_level));
}
signal_t Kline(int, dptr cargp) {
    return give(cargp, mk_int(findline(keyword_instruction())));
}
signal_t Klpress(int, dptr cargp) {
    return give(cargp, mk_int(EV_LPRESS));
}
signal_t Klrelease(int, dptr cargp) {
    return give(cargp, mk_int(EV_LRELEASE));
}
signal_t Kmain(int, dptr cargp) {
    return give(cargp, k_main);
}
signal_t Kmdrag(int, dptr cargp) {
    return give(cargp, mk_int(EV_MDRAG));
}
signal_t Kmeta(int, dptr cargp) {
    return modifier(cargp, xmod_meta);
}
signal_t Kmpress(int, dptr cargp) {
    return give(cargp, mk_int(EV_MPRESS));
}
signal_t Kmrelease(int, dptr cargp) {
    return give(cargp, mk_int(EV_MRELEASE));
}
signal_t Knull(int, dptr cargp) {
    return give(cargp, nulldesc);
}
signal_t Koutput(int, dptr cargp) {
    return file_value(cargp, k_output);
}
signal_t Kphi(int, dptr cargp) {
    return real_value(cargp, real_phi);
}
signal_t Kpi(int, dptr cargp) {
    return real_value(cargp, real_pi);
}
signal_t Kprogname(int, dptr cargp) {
    return keyword_var(cargp, DW_KWSTRING, &k_progname);
}
signal_t Krandom(int, dptr cargp) {
    return keyword_var(cargp, DW_KWINT, &k_random);
}
signal_t Krdrag(int, dptr cargp) {
    return give(cargp, mk_int(EV_RDRAG));
}
signal_t Kregions(int, dptr cargp) {
    const uint64_t v[] = {0, regions_size(curstring), regions_size(curblock)};
    return generate(cargp, v, 3);
}
signal_t Kresize(int, dptr cargp) {
    return give(cargp, mk_int(EV_RESIZE));
}
signal_t Krow(int, dptr cargp) {
    return event_int(cargp, &amperRow);
}
signal_t Krpress(int, dptr cargp) {
    return give(cargp, mk_int(EV_RPRESS));
}
signal_t Krrelease(int, dptr cargp) {
    return give(cargp, mk_int(EV_RRELEASE));
}
signal_t Kshift(int, dptr cargp) {
    return modifier(cargp, xmod_shift);
}
signal_t Ksource(int, dptr cargp) {
    return coexpr_value(cargp, topact(&k_current.vword.bptr->coexpr));
}
signal_t Kstorage(int, dptr cargp) {
    const uint64_t v[] = {0, regions_used(curstring), regions_used(curblock)};
    return generate(cargp, v, 3);
}
signal_t Ktime(int, dptr cargp) {
    return count_value(static_cast<uint64_t>(millisec()), cargp) ? SIGNAL_RETURN : SIGNAL_FAIL;
}
signal_t Ktrace(int, dptr cargp) {
    return keyword_var(cargp, DW_KWINT, &k_trace);
}
signal_t Kucase(int, dptr cargp) {
    return cset_value(cargp, k_ucase);
}
signal_t Kversion(int, dptr cargp) {
    static const char version[] = TARN_VERSION_TEXT;
    return give(cargp, mk_str(sizeof version - 1, version));
}
signal_t Kwindow(int, dptr cargp) {
    return keyword_var(cargp, DW_KWWINDOW, &k_window[0]);
}
signal_t Kx(int, dptr cargp) {
    return event_int(cargp, &amperX);
}
signal_t Ky(int, dptr cargp) {
    return event_int(cargp, &amperY);
}
