// Type conversion and defaults: conversions between strings, csets, integers, large integers
// and reals, the numeric-literal parser, the text of numbers, positions and dereferencing.
#pragma once

#include <cstdint>

#include "blocks.h"
#include "descrip.h"
#include "results.h"

// Result of cvpos when the position is unacceptable.
constexpr int CVT_FAIL = -2;

// Bytes of a conversion buffer: the text of any word, real or cset with a NUL.
constexpr int MAX_CVT = 257;

// The value of a number's text: the member named by its numeral_t.
union numeric {
    word integer;
    double real;
    b_bignum *big;
};

// Added to every real before it is formatted, so that -0.0 is written as 0.0.
extern double dblZero;
// The text of the one word whose negation does not fit.
extern const char maxneg[];

// ---- Conversions: s is dereferenced, d may be s; 1 on success, 0 when s does not convert.
// Storage exhaustion inside a conversion is a fatal error, never a failure. ----

// A double in *d from an integer, large integer, real, or the text of a cset or string.
int cnv_c_dbl(dptr s, double *d);
// A word in *d from an integer, a real within the word range (truncated toward zero) or
// text holding either; large integers fail.
inline int cnv_c_int(dptr s, C_integer *d);
// A word in *d from an integer or text holding an integer; reals fail.
inline int cnv_ec_int(dptr s, C_integer *d);
// An integer of either size from an integer or text holding one; reals fail.
int cnv_eint(dptr s, dptr d);
// An integer of either size from an integer, a real (truncated) or text holding either.
inline int cnv_int(dptr s, dptr d);
// A real block from what cnv_c_dbl accepts; a real is returned unchanged.
int cnv_real(dptr s, dptr d);
// A string: a string unchanged, other convertible values as new text in the string region.
inline int cnv_str(dptr s, dptr d);
// A string followed by a NUL, whose length in *d counts the NUL.
int cnv_c_str(dptr s, dptr d);
// A cset: a cset unchanged, otherwise a new cset of the characters of the value's text.
int cnv_cset(dptr s, dptr d);
// A string that may lie in the caller's MAX_CVT-byte buffer sbuf.
inline int cnv_tstr(char *sbuf, dptr s, dptr d);
// A cset that may be the caller's cset buffer cbuf (only its bits are set); valid while
// cbuf exists.
int cnv_tcset(b_cset *cbuf, dptr s, dptr d);

// ---- Supporting routines ----

// The text of s in *d: a string as is; an integer, real or cset written into sbuf (MAX_CVT
// bytes); a large integer as new text in the string region. 0 for any other type.
int tmp_str(char *sbuf, dptr s, dptr d);
// The decimal text of num, written to end at s[MAX_CVT - 1] (a NUL); *dp qualifies it.
void itos(C_integer num, dptr dp, char *s);
// The text of real n in s (from s + 1, so that a "0" can go in front); *dp qualifies it.
void rtos(double n, dptr dp, char *s);
// The members of cset bits cs in increasing code, NUL-terminated in s; *dp qualifies them.
void cstos(const uint32_t *cs, dptr dp, char *s);
// Parses the text *sp as a number: NUM_INTEGER, NUM_LARGEINT or NUM_REAL with the value in
// *result, or NUM_NONE when the text is not a number. Exhausted storage is a fatal error.
numeral_t ston(dptr sp, numeric *result);
// The double in the real block of real descriptor dp.
inline double getdbl(dptr dp) {
    return dp->vword.bptr->real.realval;
}

// Position pos of a string or list of length len as a positive position 1 .. len + 1, or
// CVT_FAIL when it lies outside: 1 .. len + 1 count from the left, 0 .. -len from the right.
// A position that would not fit in a word is outside too.
inline word cvpos(word pos, word len) {
    int64_t p = pos, n = len;
    if (p < -n || p > n + 1) return CVT_FAIL;
    if (p <= 0) p += n + 1;
    return p > INT32_MAX ? CVT_FAIL : static_cast<word>(p);
}

// The value variable *s names, or a copy of *s when it is not a variable. A substring of a
// value that is not a string (103) or no longer long enough (205) is a fatal error.
inline void deref(dptr s, dptr d);

// ---- Defaults: when *s is null the result is the default df, otherwise the conversion. ----

int def_c_int(dptr s, C_integer df, C_integer *d);
int def_tstr(char *sbuf, dptr s, dptr df, dptr d);
int def_tcset(b_cset *cbuf, dptr s, b_cset *df, dptr d);

// ---- Slow paths of the inline conversions (cnv.cpp) ----

int cnv_c_int_other(dptr s, C_integer *d);
int cnv_ec_int_other(dptr s, C_integer *d);
int cnv_int_other(dptr s, dptr d);
int cnv_str_other(dptr s, dptr d);
void deref_trapped(dptr s, dptr d);

// ---- Fast paths: the value already has the wanted type ----

inline int cnv_c_int(dptr s, C_integer *d) {
    if (is_integer(*s)) {
        *d = s->vword.integr;
        return 1;
    }
    return cnv_c_int_other(s, d);
}

inline int cnv_ec_int(dptr s, C_integer *d) {
    if (is_integer(*s)) {
        *d = s->vword.integr;
        return 1;
    }
    return cnv_ec_int_other(s, d);
}

inline int cnv_int(dptr s, dptr d) {
    if (is_integer(*s) || s->dword == DW_LARGEINT) {
        *d = *s;
        return 1;
    }
    return cnv_int_other(s, d);
}

inline int cnv_str(dptr s, dptr d) {
    if (is_string(*s)) {
        *d = *s;
        return 1;
    }
    return cnv_str_other(s, d);
}

inline int cnv_tstr(char *sbuf, dptr s, dptr d) {
    if (is_string(*s)) {
        *d = *s;
        return 1;
    }
    return tmp_str(sbuf, s, d);
}

// deref, calling before_trapped() first when *s is a trapped variable, whose value may take
// a look-up or end the run: the instruction loop brings its registers up to date there.
template <typename F>
inline void deref_with(dptr s, dptr d, F &&before_trapped) {
    if (!is_var(*s))
        *d = *s;
    else if (!is_tvar(*s))
        *d = *var_target(*s);
    else {
        before_trapped();
        deref_trapped(s, d);
    }
}

inline void deref(dptr s, dptr d) {
    deref_with(s, d, [] {});
}
