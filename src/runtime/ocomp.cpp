// Comparison operators: numeric (word integers, large integers, reals), lexical and value
// identity. On success the result is the right operand, converted as the comparison saw it.
#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"
#include "rcomp.h"
#include "rlrgint.h"

namespace {

// The relation is a template argument of numcmp, so each numeric operator gets its own
// instantiation with the test fixed at compile time.
enum class Rel { eq, ne, lt, le, gt, ge };

// One relation serves word integers, 64-bit integers, doubles and the sign of a bigcmp result.
// With a NaN operand every relation but ne is false, so those comparisons fail without an error.
template <Rel R, typename T>
bool holds(T x, T y) {
    if constexpr (R == Rel::eq)
        return x == y;
    else if constexpr (R == Rel::ne)
        return x != y; // also true with a NaN operand
    else if constexpr (R == Rel::lt)
        return x < y;
    else if constexpr (R == Rel::le)
        return x <= y;
    else if constexpr (R == Rel::gt)
        return x > y;
    else
        return x >= y;
}

template <Rel R>
signal_t numcmp(dptr cargp) {
    C_integer a, b;
    if (cnv_ec_int(&cargp[1], &a) && cnv_ec_int(&cargp[2], &b)) {
        if (!holds<R>(a, b)) return SIGNAL_FAIL;
        cargp[0] = mk_int(b);
        return SIGNAL_RETURN;
    }
    if (cnv_eint(&cargp[1], &cargp[1]) && cnv_eint(&cargp[2], &cargp[2])) {
        int64_t x, y;
        bool fit = big_to_int64(cargp[1], &x) && big_to_int64(cargp[2], &y);
        if (!(fit ? holds<R>(x, y) : holds<R>(bigcmp(&cargp[1], &cargp[2]), 0))) return SIGNAL_FAIL;
        cargp[0] = cargp[2];
        return SIGNAL_RETURN;
    }
    double x, y;
    for (int i = 1; i <= 2; ++i) {
        if (!cnv_c_dbl(&cargp[i], i == 1 ? &x : &y)) return fail_with(102, &cargp[i]);
    }
    if (!holds<R>(x, y)) return SIGNAL_FAIL;
    b_real *rp = alcreal(y);
    if (!rp) return fail_with(307, nullptr);
    cargp[0] = mk_block(DW_REAL, as_block(rp));
    return SIGNAL_RETURN;
}

// A lexical comparison: `holds` decides from the two lengths and lexcmp.
template <typename Holds>
signal_t lexop(dptr cargp, Holds holds) {
    char buf1[MAX_CVT], buf2[MAX_CVT];
    // A large integer's text is a new string: the first may move while the second is made.
    Tended<2> text;
    dptr s1 = &text[0], s2 = &text[1];
    if (!cnv_tstr(buf1, &cargp[1], s1)) return fail_with(103, &cargp[1]);
    if (!cnv_tstr(buf2, &cargp[2], s2)) return fail_with(103, &cargp[2]);
    if (!holds(s1->dword == s2->dword, lexcmp(s1, s2))) return SIGNAL_FAIL;
    // A string given, or the new string of a large integer's text, is the result as it stands.
    if (is_string(cargp[2]) || cargp[2].dword == DW_LARGEINT) {
        cargp[0] = *s2;
        return SIGNAL_RETURN;
    }
    // Other text is in buf2, which does not outlive this call.
    char *p = alcstr(s2->vword.sptr, static_cast<uword>(s2->dword));
    if (!p) return fail_with(0, nullptr);
    cargp[0] = mk_str(s2->dword, p);
    return SIGNAL_RETURN;
}

} // namespace

signal_t Onumeq(int, dptr cargp) {
    return numcmp<Rel::eq>(cargp);
}
signal_t Onumne(int, dptr cargp) {
    return numcmp<Rel::ne>(cargp);
}
signal_t Onumlt(int, dptr cargp) {
    return numcmp<Rel::lt>(cargp);
}
signal_t Onumle(int, dptr cargp) {
    return numcmp<Rel::le>(cargp);
}
signal_t Onumgt(int, dptr cargp) {
    return numcmp<Rel::gt>(cargp);
}
signal_t Onumge(int, dptr cargp) {
    return numcmp<Rel::ge>(cargp);
}

signal_t Olexeq(int, dptr cargp) {
    return lexop(cargp, [](bool same_len, int c) { return same_len && c == 0; });
}
signal_t Olexne(int, dptr cargp) {
    return lexop(cargp, [](bool same_len, int c) { return !same_len || c != 0; });
}
signal_t Olexge(int, dptr cargp) {
    return lexop(cargp, [](bool, int c) { return c >= 0; });
}
signal_t Olexgt(int, dptr cargp) {
    return lexop(cargp, [](bool, int c) { return c > 0; });
}
signal_t Olexle(int, dptr cargp) {
    return lexop(cargp, [](bool, int c) { return c <= 0; });
}
signal_t Olexlt(int, dptr cargp) {
    return lexop(cargp, [](bool, int c) { return c < 0; });
}

signal_t Oeqv(int, dptr cargp) {
    if (!equiv(&cargp[1], &cargp[2])) return SIGNAL_FAIL;
    cargp[0] = cargp[2];
    return SIGNAL_RETURN;
}
signal_t Oneqv(int, dptr cargp) {
    if (equiv(&cargp[1], &cargp[2])) return SIGNAL_FAIL;
    cargp[0] = cargp[2];
    return SIGNAL_RETURN;
}
