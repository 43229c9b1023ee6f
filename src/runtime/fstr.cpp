// String-building functions: a string in a padded field, tab expansion and compression,
// character mapping, replication, reversal and trimming.
#include "fstr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "ralc.h"

namespace {

signal_t ret_str(dptr cargp, word len, const char *s) {
    cargp[0] = mk_str(len, s);
    return SIGNAL_RETURN;
}

// Converts argument *a to a string in place (error 103). A number or cset is written into
// the caller's buffer sbuf (MAX_CVT bytes), not the string region: these functions only
// read their arguments, and leaving the region alone keeps the string before the call the
// newest one, so that a concatenation with the result can still append in place. The
// collector ignores strings outside its region, so the slot may point into sbuf.
bool str_arg(char *sbuf, dptr a) {
    if (cnv_tstr(sbuf, a, a)) return true;
    err_msg(103, a);
    return false;
}

// True when p lies in (or just past) the conversion buffer sbuf.
bool in_buffer(const char *p, const char *sbuf) {
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(sbuf) <= MAX_CVT;
}

// Returns the part [s, s + len) of an argument as the result: as it is when it lies in the
// string region, copied there when it lies in the conversion buffer sbuf, which does not
// outlive the call.
signal_t ret_part(dptr cargp, word len, const char *s, const char *sbuf) {
    if (!in_buffer(s, sbuf)) return ret_str(cargp, len, s);
    char *p = alcstr(s, static_cast<uword>(len));
    if (p == nullptr) return fail_with(0, nullptr);
    return ret_str(cargp, len, p);
}

// Gives the last n bytes allocated in the string region back.
void give_back(uword n) {
    curstring->free -= n;
    strtotal -= n;
}

inline bool printable(unsigned char c) {
    return c >= 32 && c <= 126;
}

// ---- center, left, right ----

// p[0 .. n-1] filled with copies of pad starting at the left end.
void fill_from_left(char *p, word n, const descrip &pad) {
    word plen = pad.dword;
    for (word k = 0; k < n; ++k)
        p[k] = pad.vword.sptr[k % plen];
}

// p[0 .. n-1] filled with copies of pad ending at the right end.
void fill_from_right(char *p, word n, const descrip &pad) {
    word plen = pad.dword;
    for (word k = 0; k < n; ++k)
        p[n - 1 - k] = pad.vword.sptr[plen - 1 - k % plen];
}

enum class Align { left, right, center };

// Where s1 of length slen goes in a field of width w, once the field is filled.
word field_offset(Align a, word slen, word w) {
    switch (a) {
    case Align::left:
        return 0;
    case Align::right:
        return w - slen;
    case Align::center:
        break;
    }
    // An uneven split leaves the extra pad character on the right.
    word b = (w % 2 == 0 && slen % 2 == 1) ? 1 : 0;
    return w / 2 - slen / 2 - b;
}

// Offset of the part of s1 (slen >= w) that is the result.
word cut_offset(Align a, word slen, word w) {
    switch (a) {
    case Align::left:
        return 0;
    case Align::right:
        return slen - w;
    case Align::center:
        break;
    }
    // An odd number of characters cut loses the extra one on the left.
    return static_cast<word>((static_cast<int64_t>(slen) - w + 1) / 2);
}

// Fills the field p of width w with copies of pad as alignment a asks.
void fill_field(Align a, char *p, word w, const descrip &pad) {
    switch (a) {
    case Align::left:
        fill_from_right(p, w, pad);
        return;
    case Align::right:
        fill_from_left(p, w, pad);
        return;
    case Align::center:
        break;
    }
    word h = w / 2;
    fill_from_left(p, h, pad);
    fill_from_right(p + h, w - h, pad);
}

// center(s1, i, s2), left(...), right(...): s1 in a field of width i (default 1) padded
// with copies of s2 (default a blank; an empty s2 counts as a blank).
signal_t positioned(dptr cargp, Align a) {
    char sbuf[MAX_CVT];
    if (!str_arg(sbuf, &cargp[1])) return SIGNAL_FAIL;
    C_integer w;
    if (!def_c_int(&cargp[2], 1, &w)) return fail_with(101, &cargp[2]);
    char padbuf[MAX_CVT];
    Tended<1> pad;
    if (!def_tstr(padbuf, &cargp[3], &blank, &pad[0])) return fail_with(103, &cargp[3]);
    if (w < 0) return ifail_with(205, w);
    if (pad[0].dword == 0) pad[0] = blank;
    word slen = cargp[1].dword;
    if (slen >= w) return ret_part(cargp, w, cargp[1].vword.sptr + cut_offset(a, slen, w), sbuf);
    char *p = alcstr(nullptr, static_cast<uword>(w));
    if (p == nullptr) return fail_with(0, nullptr);
    fill_field(a, p, w, pad[0]);
    std::copy_n(cargp[1].vword.sptr, slen, p + field_offset(a, slen, w));
    return ret_str(cargp, w, p);
}

// ---- Tab stops ----

// The tab stops of detab and entab: the integer arguments [first, end), then stops
// `interval` apart, aligned on `last`.
struct TabStops {
    dptr first, end;
    dptr next;     // the next stop argument not yet passed
    int64_t last;  // the previous stop, 1 before any
    word interval; // the distance between stops past the last argument

    void reset() {
        next = first;
        last = 1;
    }

    // The first stop after column col.
    int64_t after(int64_t col) {
        while (next < end && col >= next->vword.integr) {
            word stop = next->vword.integr;
            if (++next == end)
                interval = static_cast<word>(stop - last);
            else
                last = stop;
        }
        if (next < end) return next->vword.integr;
        return col + interval - (col - last) % interval;
    }
};

// Converts the stops cargp[2 .. nargs] to integers in place and checks that they ascend
// from a first stop above 1 (errors 101, 210); sets up *ts.
bool tab_stops(int nargs, dptr cargp, TabStops *ts) {
    for (int k = 2; k <= nargs; ++k) {
        C_integer t;
        if (!cnv_c_int(&cargp[k], &t)) {
            err_msg(101, &cargp[k]);
            return false;
        }
        cargp[k] = mk_int(t);
        if (t <= (k == 2 ? 1 : cargp[k - 1].vword.integr)) {
            irunerr(210, t);
            return false;
        }
    }
    ts->first = &cargp[2];
    ts->end = &cargp[nargs + 1];
    ts->interval = 8;
    ts->reset();
    return true;
}

// Cursor state shared by detab and entab for the characters other than tab and blank:
// backspace, newline and return reset the stops; printable characters advance a column.
void track(unsigned char c, int64_t *col, TabStops *ts) {
    switch (c) {
    case '\b':
        --*col;
        ts->reset();
        return;
    case '\n':
    case '\r':
        *col = 1;
        ts->reset();
        return;
    default:
        if (printable(c)) ++*col;
    }
}

// The expansion of s (n bytes) with tabs replaced by blanks. Writes it to out unless out is
// null; returns its length and counts the tabs in *ntabs.
int64_t expand_tabs(const char *s, word n, TabStops *ts, char *out, word *ntabs) {
    ts->reset();
    int64_t col = 1, len = 0;
    *ntabs = 0;
    for (word k = 0; k < n; ++k) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c != '\t') {
            if (out) out[len] = static_cast<char>(c);
            ++len;
            track(c, &col, ts);
            continue;
        }
        ++*ntabs;
        int64_t target = ts->after(col);
        if (out) std::fill_n(out + len, target - col, ' ');
        len += target - col;
        col = target;
    }
    return len;
}

// The compression of s (n bytes) into out (room for n bytes): runs of blanks that reach a
// tab stop become tabs. Returns the length written and counts the tabs in *ntabs.
word compress_blanks(const char *s, word n, TabStops *ts, char *out, word *ntabs) {
    ts->reset();
    int64_t col = 1;
    word len = 0;
    *ntabs = 0;
    for (word k = 0; k < n;) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c == '\t') {
            out[len++] = '\t';
            col = ts->after(col);
            ++k;
            continue;
        }
        if (c != ' ') {
            out[len++] = static_cast<char>(c);
            track(c, &col, ts);
            ++k;
            continue;
        }
        word run = 1;
        while (k + run < n && s[k + run] == ' ')
            ++run;
        k += run;
        int64_t target = col + run;
        if (run > 1) {
            int64_t nt = ts->after(col);
            if (nt == col + 1) {
                // The first blank alone reaches a stop: it stays a blank unless the run
                // goes on to the stop after.
                int64_t nt1 = ts->after(nt);
                if (target < nt1) {
                    out[len++] = ' ';
                    ++col;
                    nt = nt1;
                }
            }
            for (; nt <= target; nt = ts->after(nt)) {
                out[len++] = '\t';
                ++*ntabs;
                col = nt;
            }
        }
        for (; col < target; ++col)
            out[len++] = ' ';
    }
    return len;
}

// ---- map ----

// The translation table built for maps2 and maps3.
unsigned char maptab[256];

// Makes maptab translate s2 into s3 (equal lengths).
void build_map(const descrip &s2, const descrip &s3) {
    for (int c = 0; c < 256; ++c)
        maptab[c] = static_cast<unsigned char>(c);
    for (word k = 0; k < s2.dword; ++k)
        maptab[static_cast<unsigned char>(s2.vword.sptr[k])] =
            static_cast<unsigned char>(s3.vword.sptr[k]);
}

bool same_desc(const descrip &a, const descrip &b) {
    return a.dword == b.dword && a.vword.sptr == b.vword.sptr;
}

// Makes maptab translate cargp[2] into cargp[3] (null: the capital and the small letters),
// reusing the table when they are the arguments it was built for (errors 103, 208). The
// cache keeps the arguments as they were given, before conversion: a cset such as &lcase
// is the same descriptor at every call, while its conversion would be a new string each
// time. Every value that converts is immutable and the cache is a root of the collector,
// so the same descriptor always stands for the same text. The text is needed only while
// the table is built, so it is converted into buffers here.
bool map_table(dptr cargp) {
    if (is_null(cargp[2])) cargp[2] = ucase;
    if (is_null(cargp[3])) cargp[3] = lcase;
    if (same_desc(cargp[2], maps2) && same_desc(cargp[3], maps3)) return true;
    char buf[2][MAX_CVT];
    Tended<2> text; // a large integer's text is a new string, so the first may move
    for (int k = 0; k < 2; ++k) {
        if (!cnv_tstr(buf[k], &cargp[2 + k], &text[k])) {
            err_msg(103, &cargp[2 + k]);
            return false;
        }
    }
    if (text[0].dword != text[1].dword) {
        err_msg(208, nullptr);
        return false;
    }
    build_map(text[0], text[1]);
    maps2 = cargp[2];
    maps3 = cargp[3];
    return true;
}

// Translates the n bytes at s through maptab into p.
void translate(const char *s, word n, char *p) {
    auto tr = [](char c) { return static_cast<char>(maptab[static_cast<unsigned char>(c)]); };
    word k = 0;
    for (; n - k >= 4; k += 4) {
        p[k] = tr(s[k]);
        p[k + 1] = tr(s[k + 1]);
        p[k + 2] = tr(s[k + 2]);
        p[k + 3] = tr(s[k + 3]);
    }
    for (; k < n; ++k)
        p[k] = tr(s[k]);
}

// The longest string repl may build.
constexpr int64_t MAX_REPL = 0x7ffffff;

// ---- reverse ----

// Writes the n bytes at s into p (elsewhere) in reverse order: eight at a time with a byte
// swap while at least eight remain, then four the same way, then one by one.
void reverse_copy(const char *s, word n, char *p) {
    const char *e = s + n;
    for (; n >= 8; n -= 8, p += 8) {
        e -= 8;
        uint64_t w;
        std::memcpy(&w, e, 8);
        w = __builtin_bswap64(w);
        std::memcpy(p, &w, 8);
    }
    if (n >= 4) {
        e -= 4;
        uint32_t w;
        std::memcpy(&w, e, 4);
        w = __builtin_bswap32(w);
        std::memcpy(p, &w, 4);
        n -= 4;
        p += 4;
    }
    while (n-- > 0)
        *p++ = *--e;
}

} // namespace

signal_t Zleft(int, dptr cargp) {
    return positioned(cargp, Align::left);
}

signal_t Zright(int, dptr cargp) {
    return positioned(cargp, Align::right);
}

signal_t Zcenter(int, dptr cargp) {
    return positioned(cargp, Align::center);
}

signal_t Zdetab(int nargs, dptr cargp) {
    char sbuf[MAX_CVT];
    if (!str_arg(sbuf, &cargp[1])) return SIGNAL_FAIL;
    TabStops ts;
    if (!tab_stops(nargs, cargp, &ts)) return SIGNAL_FAIL;
    // A first pass measures the expansion, so that it is allocated exactly, in one piece.
    word ntabs;
    int64_t len = expand_tabs(cargp[1].vword.sptr, cargp[1].dword, &ts, nullptr, &ntabs);
    if (ntabs == 0) return ret_part(cargp, cargp[1].dword, cargp[1].vword.sptr, sbuf);
    if (len > INT32_MAX) return fail_with(306, nullptr);
    char *p = alcstr(nullptr, static_cast<uword>(len));
    if (p == nullptr) return fail_with(0, nullptr);
    expand_tabs(cargp[1].vword.sptr, cargp[1].dword, &ts, p, &ntabs);
    return ret_str(cargp, static_cast<word>(len), p);
}

signal_t Zentab(int nargs, dptr cargp) {
    char sbuf[MAX_CVT];
    if (!str_arg(sbuf, &cargp[1])) return SIGNAL_FAIL;
    TabStops ts;
    if (!tab_stops(nargs, cargp, &ts)) return SIGNAL_FAIL;
    word n = cargp[1].dword;
    char *p = alcstr(nullptr, static_cast<uword>(n));
    if (p == nullptr) return fail_with(0, nullptr);
    word ntabs;
    word len = compress_blanks(cargp[1].vword.sptr, n, &ts, p, &ntabs);
    if (ntabs == 0) {
        give_back(static_cast<uword>(n));
        return ret_part(cargp, n, cargp[1].vword.sptr, sbuf);
    }
    give_back(static_cast<uword>(n - len));
    return ret_str(cargp, len, p);
}

signal_t Zmap(int, dptr cargp) {
    char sbuf[MAX_CVT];
    if (!str_arg(sbuf, &cargp[1])) return SIGNAL_FAIL;
    if (!map_table(cargp)) return SIGNAL_FAIL;
    word n = cargp[1].dword;
    if (n == 0) return ret_str(cargp, 0, emptystr.vword.sptr);
    char *p = alcstr(nullptr, static_cast<uword>(n));
    if (p == nullptr) return fail_with(0, nullptr);
    translate(cargp[1].vword.sptr, n, p);
    return ret_str(cargp, n, p);
}

signal_t Zrepl(int, dptr cargp) {
    char sbuf[MAX_CVT];
    if (!str_arg(sbuf, &cargp[1])) return SIGNAL_FAIL;
    C_integer count;
    if (!cnv_c_int(&cargp[2], &count)) return fail_with(101, &cargp[2]);
    if (count < 0) return ifail_with(205, count);
    word slen = cargp[1].dword;
    if (count == 0 || slen == 0) return ret_str(cargp, 0, emptystr.vword.sptr);
    int64_t len = static_cast<int64_t>(slen) * count;
    if (len > MAX_REPL) return ifail_with(205, count);
    char *p = alcstr(nullptr, static_cast<uword>(len));
    if (p == nullptr) return fail_with(0, nullptr);
    const char *s = cargp[1].vword.sptr;
    if (slen == 1)
        std::fill_n(p, len, *s);
    else
        for (word k = 0; k < count; ++k)
            std::copy_n(s, slen, p + static_cast<int64_t>(k) * slen);
    return ret_str(cargp, static_cast<word>(len), p);
}

signal_t Zreverse(int, dptr cargp) {
    char sbuf[MAX_CVT];
    if (!str_arg(sbuf, &cargp[1])) return SIGNAL_FAIL;
    word n = cargp[1].dword;
    char *p = alcstr(nullptr, static_cast<uword>(n));
    if (p == nullptr) return fail_with(0, nullptr);
    // The argument is read only now: the allocation may have moved it.
    reverse_copy(cargp[1].vword.sptr, n, p);
    return ret_str(cargp, n, p);
}

signal_t Ztrim(int, dptr cargp) {
    char sbuf[MAX_CVT];
    if (!str_arg(sbuf, &cargp[1])) return SIGNAL_FAIL;
    b_cset cbuf;
    descrip cs;
    if (!def_tcset(&cbuf, &cargp[2], &blankcs, &cs)) return fail_with(104, &cargp[2]);
    const uint32_t *bits = cs.vword.bptr->cset.bits;
    const char *s = cargp[1].vword.sptr;
    word n = cargp[1].dword;
    while (n > 0) {
        unsigned char c = static_cast<unsigned char>(s[n - 1]);
        if ((bits[c >> 5] & (1u << (c & 31))) == 0) break;
        --n;
    }
    return ret_part(cargp, n, s, sbuf);
}
