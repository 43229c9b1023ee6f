// Type conversion: the slow paths of the conversions, the numeric-literal parser, the text
// of integers, reals and csets, and dereferencing of trapped variables.
#include "cnv.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errmsg.h"
#include "ralc.h"
#include "rlrgint.h"
#include "rmisc.h"
#include "rstruct.h"

double dblZero = 0.0;
const char maxneg[] = "-2147483648";

namespace {

constexpr double TWO53 = 9007199254740992.0; // mantissa digits beyond this are not exact
constexpr double MAXWORD = 2147483647.0;
constexpr double MINWORD = -2147483648.0;
constexpr int MAX_DECEXP = 309; // beyond this decimal magnitude a real overflows

// Storage ran out inside a conversion: the recorded allocation error ends the program.
[[noreturn]] void no_storage() {
    fatalerr(0, nullptr);
}

bool in_word_range(double x) {
    return x >= MINWORD && x <= MAXWORD;
}

// A real within the word range, truncated toward zero, into *d.
int real_to_word(double x, C_integer *d) {
    if (!in_word_range(x)) return 0;
    *d = static_cast<C_integer>(x);
    return 1;
}

// A real of any finite size, truncated toward zero, as an integer of either size.
int real_to_int(double x, dptr d) {
    if (in_word_range(x)) {
        *d = mk_int(static_cast<word>(x));
        return 1;
    }
    if (!std::isfinite(x)) return 0;
    // realtobig reads the value before it allocates, so a block on the stack will do.
    b_real r{TC_REAL, x};
    descrip rd = mk_block(DW_REAL, as_block(&r));
    return realtobig(&rd, d) == RC_OK;
}

// What ston finds in the text of string or cset *s, NUM_NONE for any other type.
numeral_t text_number(dptr s, numeric *n) {
    if (!is_string(*s) && s->dword != DW_CSET) return NUM_NONE;
    char sbuf[MAX_CVT];
    descrip t;
    tmp_str(sbuf, s, &t);
    return ston(&t, n);
}

void set_members(uint32_t *bits, const descrip &text) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.vword.sptr);
    for (word i = 0; i < text.dword; ++i)
        bits[p[i] >> 5] |= 1u << (p[i] & 31);
}

// 5^e in double arithmetic by repeated squaring.
double five_to(long e) {
    double power = 5.0, fiveto = 1.0;
    for (; e != 0; e >>= 1) {
        if (e & 1) fiveto *= power;
        power *= power;
    }
    return fiveto;
}

// The digit text [s, e) in radix r through bigradix. The text is copied first because
// bigradix allocates before it reads, and a collection may move the string.
numeral_t parse_radix(int sign, int r, const char *s, const char *e, numeric *result) {
    size_t n = static_cast<size_t>(e - s);
    char local[MAX_CVT];
    char *copy = n <= sizeof local ? local : static_cast<char *>(malloc(n));
    if (copy == nullptr) fatalerr(305, nullptr);
    memcpy(copy, s, n);
    numeral_t kind = bigradix(sign, r, copy, copy + n, result);
    if (copy != local) free(copy);
    if (kind == NUM_NO_STORAGE) no_storage();
    return kind;
}

// The value of text that is only an optional sign and one to nine decimal digits, the
// usual text of an integer, read without the general parser's real arithmetic; false for
// any other text. Nine digits always fit in a word.
bool plain_integer(const char *s, word len, word *v) {
    word i = len > 0 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (len - i < 1 || len - i > 9) return false;
    word n = 0;
    for (word k = i; k < len; ++k) {
        unsigned d = static_cast<unsigned char>(s[k]) - unsigned{'0'};
        if (d > 9) return false;
        n = n * 10 + static_cast<word>(d);
    }
    *v = i == 1 && s[0] == '-' ? -n : n;
    return true;
}

} // namespace

// ---- Numeric text ----

numeral_t ston(dptr sp, numeric *result) {
    const char *s = sp->vword.sptr;
    word len = sp->dword;
    if (plain_integer(s, len, &result->integer)) return NUM_INTEGER;
    // Reading past the end yields a blank, so the end acts as trailing white space.
    auto at = [&](word k) { return k < len ? static_cast<unsigned char>(s[k]) : ' '; };
    word i = 0;
    while (i < len && isspace(at(i)))
        ++i;
    if (i == len) return NUM_NONE;
    int msign = '+';
    if (at(i) == '+' || at(i) == '-') msign = s[i++];

    double mantissa = 0.0;
    uword lresult = 0; // the exact word value while it fits; wraps harmlessly otherwise
    long digits = 0, sdigits = 0, scale = 0;
    bool realflag = false;
    word dstart = i;
    for (; isdigit(at(i)); ++i) {
        int c = at(i) - '0';
        ++digits;
        if (mantissa < TWO53) {
            mantissa = mantissa * 10 + c;
            lresult = lresult * 10 + static_cast<uword>(c);
            if (mantissa > 0) ++sdigits;
        } else {
            ++scale;
        }
    }
    word dend = i;

    if (at(i) == 'r' || at(i) == 'R') {
        int radix = mantissa > 36 ? 0 : static_cast<int>(mantissa);
        return parse_radix(msign, radix, s + i + 1, s + len, result);
    }
    if (at(i) == '.') {
        realflag = true;
        for (++i; isdigit(at(i)); ++i) {
            ++digits;
            if (mantissa < TWO53) {
                mantissa = mantissa * 10 + (at(i) - '0');
                --scale;
                if (mantissa > 0) ++sdigits;
            }
        }
    }
    if (digits == 0) return NUM_NONE;
    if (at(i) == 'e' || at(i) == 'E') {
        realflag = true;
        int esign = '+';
        ++i;
        if (at(i) == '+' || at(i) == '-') esign = s[i++];
        if (!isdigit(at(i))) return NUM_NONE;
        long exponent = 0;
        // Saturate: any exponent this large already decides overflow or underflow.
        for (; isdigit(at(i)); ++i)
            if (exponent < 1000000) exponent = exponent * 10 + (at(i) - '0');
        scale += esign == '-' ? -exponent : exponent;
    }
    while (i < len && isspace(at(i)))
        ++i;
    if (i < len) return NUM_NONE;

    if (!realflag) {
        if (scale == 0 && mantissa <= MAXWORD) {
            result->integer = static_cast<word>(msign == '-' ? 0u - lresult : lresult);
            return NUM_INTEGER;
        }
        return parse_radix(msign, 10, s + dstart, s + dend, result);
    }
    if (sdigits + scale > MAX_DECEXP) return NUM_NONE;
    if (sdigits + scale < -MAX_DECEXP) {
        result->real = 0.0;
        return NUM_REAL;
    }
    double fiveto = five_to(scale < 0 ? -scale : scale);
    mantissa = scale > 0 ? mantissa * fiveto : mantissa / fiveto;
    mantissa = ldexp(mantissa, static_cast<int>(scale));
    if (std::isinf(mantissa)) return NUM_NONE;
    result->real = msign == '-' ? -mantissa : mantissa;
    return NUM_REAL;
}

// ---- Text of values ----

namespace {

// The two-digit texts "00" to "99" in order: one division by 100 yields two digits.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text{} {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs digit_pairs;

// The magnitude of num; that of the most negative word fits unsigned.
uint32_t magnitude(C_integer num) {
    return num < 0 ? 0u - static_cast<uint32_t>(num) : static_cast<uint32_t>(num);
}

// Writes the decimal text of num so that it ends just before end; returns its first byte.
char *decimal_before(C_integer num, char *end) {
    if (num == INT32_MIN) {
        char *p = end - (sizeof maxneg - 1);
        memcpy(p, maxneg, sizeof maxneg - 1);
        return p;
    }
    uint32_t n = magnitude(num);
    char *p = end;
    for (; n >= 100; n /= 100) {
        p -= 2;
        memcpy(p, &digit_pairs.text[2 * (n % 100)], 2);
    }
    if (n >= 10) {
        p -= 2;
        memcpy(p, &digit_pairs.text[2 * n], 2);
    } else {
        *--p = static_cast<char>('0' + n);
    }
    if (num < 0) *--p = '-';
    return p;
}

constexpr uint32_t powers_of_ten[] = {1,      10,      100,      1000,      10000,
                                      100000, 1000000, 10000000, 100000000, 1000000000};

// The length of the decimal text of num. With t = floor(bits * log10 2), where 1233 / 4096
// stands for log10 2 closely enough for 32 bits, n has t or t + 1 digits, and one comparison
// with 10^t decides. (n | 1 lets 0 count as one digit.)
uword decimal_length(C_integer num) {
    uint32_t n = magnitude(num) | 1;
    int bits = 32 - __builtin_clz(n);
    int t = (bits * 1233) >> 12;
    uword digits = static_cast<uword>(t + (n >= powers_of_ten[t] ? 1 : 0));
    return num < 0 ? digits + 1 : digits;
}

} // namespace

void itos(C_integer num, dptr dp, char *s) {
    char *end = s + MAX_CVT - 1;
    *end = '\0';
    char *p = decimal_before(num, end);
    *dp = mk_str(static_cast<word>(end - p), p);
}

void rtos(double n, dptr dp, char *s) {
    char *p = s + 1;
    snprintf(p, MAX_CVT - 1, "%.*g", 10, n + dblZero);
    while (*p == ' ')
        ++p;
    if (*p == '.')
        *--p = '0';
    else if (strpbrk(p, ".eE") == nullptr)
        strcat(p, ".0");
    size_t len = strlen(p);
    if (p[len - 1] == '.') strcpy(p + len++, "0");
    *dp = mk_str(static_cast<word>(len), p);
}

void cstos(const uint32_t *cs, dptr dp, char *s) {
    char *p = s;
    // Member by member, lowest bit first, rather than bit by bit over all 256 codes.
    for (int w = 0; w < 8; ++w)
        for (uint32_t bits = cs[w]; bits != 0; bits &= bits - 1)
            *p++ = static_cast<char>(w * 32 + __builtin_ctz(bits));
    *p = '\0';
    *dp = mk_str(static_cast<word>(p - s), s);
}

int tmp_str(char *sbuf, dptr s, dptr d) {
    if (is_string(*s)) {
        *d = *s;
        return 1;
    }
    switch (s->dword) {
    case DW_INTEGER:
        itos(s->vword.integr, d, sbuf);
        return 1;
    case DW_REAL:
        rtos(getdbl(s), d, sbuf);
        return 1;
    case DW_CSET:
        cstos(s->vword.bptr->cset.bits, d, sbuf);
        return 1;
    case DW_LARGEINT:
        bigtos(s, d);
        return 1;
    default:
        return 0;
    }
}

// ---- Conversions ----

int cnv_c_dbl(dptr s, double *d) {
    numeric n;
    switch (s->dword) {
    case DW_INTEGER:
        *d = s->vword.integr;
        return 1;
    case DW_LARGEINT:
        *d = bigtoreal(s);
        return 1;
    case DW_REAL:
        *d = getdbl(s);
        return 1;
    default:
        break;
    }
    switch (text_number(s, &n)) {
    case NUM_INTEGER:
        *d = n.integer;
        return 1;
    case NUM_LARGEINT: {
        descrip b = mk_block(DW_LARGEINT, as_block(n.big));
        *d = bigtoreal(&b);
        return 1;
    }
    case NUM_REAL:
        *d = n.real;
        return 1;
    default:
        return 0;
    }
}

int cnv_c_int_other(dptr s, C_integer *d) {
    if (s->dword == DW_REAL) return real_to_word(getdbl(s), d);
    numeric n;
    switch (text_number(s, &n)) {
    case NUM_INTEGER:
        *d = n.integer;
        return 1;
    case NUM_REAL:
        return real_to_word(n.real, d);
    default:
        return 0;
    }
}

int cnv_ec_int_other(dptr s, C_integer *d) {
    numeric n;
    if (text_number(s, &n) != NUM_INTEGER) return 0;
    *d = n.integer;
    return 1;
}

namespace {

// *d the integer a number's text held, n of kind k: 1, or 0 when it held no integer.
int integer_of(numeral_t k, const numeric &n, dptr d) {
    switch (k) {
    case NUM_INTEGER:
        *d = mk_int(n.integer);
        return 1;
    case NUM_LARGEINT:
        *d = mk_block(DW_LARGEINT, as_block(n.big));
        return 1;
    default:
        return 0;
    }
}

} // namespace

int cnv_eint(dptr s, dptr d) {
    if (is_integer(*s) || s->dword == DW_LARGEINT) {
        *d = *s;
        return 1;
    }
    numeric n;
    return integer_of(text_number(s, &n), n, d);
}

int cnv_int_other(dptr s, dptr d) {
    if (s->dword == DW_REAL) return real_to_int(getdbl(s), d);
    numeric n;
    numeral_t k = text_number(s, &n);
    return k == NUM_REAL ? real_to_int(n.real, d) : integer_of(k, n, d);
}

int cnv_real(dptr s, dptr d) {
    if (s->dword == DW_REAL) {
        *d = *s;
        return 1;
    }
    double x;
    if (!cnv_c_dbl(s, &x)) return 0;
    b_real *rp = alcreal(x);
    if (rp == nullptr) no_storage();
    *d = mk_block(DW_REAL, as_block(rp));
    return 1;
}

int cnv_str_other(dptr s, dptr d) {
    if (s->dword == DW_INTEGER) {
        // The digits go straight into the region, without a buffer to copy them from.
        C_integer num = s->vword.integr;
        uword len = decimal_length(num);
        char *p = alcstr(nullptr, len);
        if (p == nullptr) no_storage();
        decimal_before(num, p + len);
        *d = mk_str(static_cast<word>(len), p);
        return 1;
    }
    char sbuf[MAX_CVT];
    descrip t;
    if (!tmp_str(sbuf, s, &t)) return 0;
    char *p = alcstr(t.vword.sptr, static_cast<uword>(t.dword));
    if (p == nullptr) no_storage();
    *d = mk_str(t.dword, p);
    return 1;
}

int cnv_c_str(dptr s, dptr d) {
    if (!cnv_str(s, d)) return 0;
    word n = d->dword;
    if (d->vword.sptr + n == curstring->free && curstring->free < curstring->end) {
        // The string is the newest in the region: its NUL can simply follow it.
        *curstring->free++ = '\0';
        ++strtotal;
    } else {
        Tended<1> t;
        t[0] = *d;
        char *p = alcstr(nullptr, static_cast<uword>(n) + 1);
        if (p == nullptr) no_storage();
        memcpy(p, t[0].vword.sptr, static_cast<size_t>(n));
        p[n] = '\0';
        d->vword.sptr = p;
    }
    d->dword = n + 1;
    return 1;
}

int cnv_cset(dptr s, dptr d) {
    if (s->dword == DW_CSET) {
        *d = *s;
        return 1;
    }
    char sbuf[MAX_CVT];
    Tended<1> t; // the text may lie in the string region while the cset is allocated
    if (!tmp_str(sbuf, s, &t[0])) return 0;
    b_cset *cs = alccset();
    if (cs == nullptr) no_storage();
    set_members(cs->bits, t[0]);
    *d = mk_block(DW_CSET, as_block(cs));
    return 1;
}

int cnv_tcset(b_cset *cbuf, dptr s, dptr d) {
    if (s->dword == DW_CSET) {
        *d = *s;
        return 1;
    }
    char sbuf[MAX_CVT];
    descrip t;
    if (!tmp_str(sbuf, s, &t)) return 0;
    memset(cbuf->bits, 0, sizeof cbuf->bits);
    set_members(cbuf->bits, t);
    *d = mk_block(DW_CSET, as_block(cbuf));
    return 1;
}

// ---- Dereferencing ----

void deref_trapped(dptr s, dptr d) {
    union block *bp = s->vword.bptr;
    switch (type_of(*s)) {
    case TC_TVSUBS: {
        const b_tvsubs &ss = bp->tvsubs;
        descrip v;
        deref(const_cast<dptr>(&ss.ssvar), &v);
        if (!is_string(v)) fatalerr(103, &v);
        if (static_cast<int64_t>(ss.sspos) + ss.sslen - 1 > v.dword) fatalerr(205, nullptr);
        *d = mk_str(ss.sslen, v.vword.sptr + ss.sspos - 1);
        return;
    }
    case TC_TVTBL: {
        b_tvtbl &tv = bp->tvtbl;
        *d = table_value(tv.clink, &tv.tref, tv.hashnum);
        return;
    }
    case TC_KWINT:
    case TC_KWPOS:
    case TC_KWSUBJECT:
    case TC_KWWINDOW:
    case TC_KWSTRING:
    case TC_KWEVENT:
        *d = *s->vword.descptr;
        return;
    default:
        syserr("deref: unknown trapped variable");
    }
}
