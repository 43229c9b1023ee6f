// Arithmetic operators: word integers with overflow into large integers, large integers,
// and reals.
#include <climits>
#include <cmath>

#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"
#include "rlrgint.h"

namespace {

// How the operands of an arithmetic operator are computed with.
enum class Operands { words, large, reals, failed };

// Classifies the operands cargp[1], cargp[2]: both word integers (in a, b); else both
// integers of either size (converted in their slots); else both reals (in x, y). An
// operand that is no number is error 102, and then `failed`.
Operands classify(dptr c, C_integer &a, C_integer &b, double &x, double &y) {
    // A real with a real or a word, the common case of real arithmetic, is known at once:
    // the integer conversions below could only fail on it.
    bool r1 = c[1].dword == DW_REAL, r2 = c[2].dword == DW_REAL;
    if ((r1 || r2) && (r1 || is_integer(c[1])) && (r2 || is_integer(c[2]))) {
        x = r1 ? getdbl(&c[1]) : c[1].vword.integr;
        y = r2 ? getdbl(&c[2]) : c[2].vword.integr;
        return Operands::reals;
    }
    if (cnv_ec_int(&c[1], &a) && cnv_ec_int(&c[2], &b)) return Operands::words;
    if (cnv_eint(&c[1], &c[1]) && cnv_eint(&c[2], &c[2])) return Operands::large;
    for (int i = 1; i <= 2; ++i) {
        if (!cnv_c_dbl(&c[i], i == 1 ? &x : &y)) {
            err_msg(102, &c[i]);
            return Operands::failed;
        }
    }
    return Operands::reals;
}

signal_t word_result(dptr c, word r) {
    c[0] = mk_int(r);
    return SIGNAL_RETURN;
}

signal_t real_result(dptr c, double r) {
    b_real *rp = alcreal(r);
    if (!rp) return fail_with(307, nullptr);
    c[0] = mk_block(DW_REAL, as_block(rp));
    return SIGNAL_RETURN;
}

// The outcome of a large-integer routine that left its result in cargp[0].
signal_t big_result(rc_t rc) {
    if (rc == RC_PENDING_ERROR) return fail_with(0, nullptr);
    return SIGNAL_RETURN;
}

using big_op = rc_t (*)(dptr, dptr, dptr);

// The exact result r of an operation on two words: a word, or a large integer made at once
// when it overflowed.
signal_t wide_result(dptr c, int64_t r) {
    if (r >= INT32_MIN && r <= INT32_MAX) return word_result(c, static_cast<word>(r));
    return big_result(big_from_int64(r, &c[0]));
}

// x + y, x - y, x * y: `wop` computes the result of two 64-bit integers and reports its
// overflow. Integers of up to 64 bits, which most large integers in programs are, are
// computed with in 64 bits; only larger ones go to the large-integer routine.
template <typename WideOp, typename RealOp>
signal_t arith(dptr c, WideOp wop, big_op bop, RealOp rop) {
    C_integer a, b;
    double x, y;
    int64_t wa, wb, r;
    switch (classify(c, a, b, x, y)) {
    case Operands::words:
        wop(int64_t{a}, int64_t{b}, &r); // cannot overflow
        return wide_result(c, r);
    case Operands::large:
        if (big_to_int64(c[1], &wa) && big_to_int64(c[2], &wb) && !wop(wa, wb, &r))
            return wide_result(c, r);
        return big_result(bop(&c[1], &c[2], &c[0]));
    case Operands::reals:
        return real_result(c, rop(x, y));
    case Operands::failed:
        break;
    }
    return SIGNAL_FAIL;
}

inline bool is_zero_int(const descrip &d) {
    return is_integer(d) && d.vword.integr == 0;
}

// Truncating quotient (QUOTIENT) or remainder with the dividend's sign of the integers in
// c[1] and c[2], either size, when both fit in 64 bits and the divisor is neither 0 nor a
// -1 that would overflow; false otherwise, for the large-integer routine.
template <bool QUOTIENT>
bool wide_divide(dptr c, signal_t *sig) {
    int64_t a, b;
    if (!big_to_int64(c[1], &a) || !big_to_int64(c[2], &b) || b == 0 || b == -1) return false;
    *sig = wide_result(c, QUOTIENT ? a / b : a % b);
    return true;
}

// Remainder of truncating division, with the sign of a; b is not 0.
word mod3(word a, word b) {
    if (b == INT_MIN) return a == INT_MIN ? 0 : a;
    return a % (b < 0 ? -b : b);
}

// r ^ n for a real r and a word integer n, by repeated squaring.
signal_t ripow(dptr c, double r, C_integer n) {
    if (r == 0.0 && n <= 0) return fail_with(204, nullptr);
    double result = 1.0;
    if (n < 0) {
        r = 1.0 / r;
        n = ~n;
        result = r;
    }
    for (; n > 0; n >>= 1) {
        if (n & 1) result *= r;
        r *= r;
    }
    return real_result(c, result);
}

} // namespace

signal_t Oplus(int, dptr cargp) {
    return arith(
        cargp, [](int64_t a, int64_t b, int64_t *r) { return __builtin_add_overflow(a, b, r); },
        bigadd, [](double x, double y) { return x + y; });
}

signal_t Ominus(int, dptr cargp) {
    return arith(
        cargp, [](int64_t a, int64_t b, int64_t *r) { return __builtin_sub_overflow(a, b, r); },
        bigsub, [](double x, double y) { return x - y; });
}

signal_t Omult(int, dptr cargp) {
    return arith(
        cargp, [](int64_t a, int64_t b, int64_t *r) { return __builtin_mul_overflow(a, b, r); },
        bigmul, [](double x, double y) { return x * y; });
}

signal_t Odivide(int, dptr cargp) {
    C_integer a, b;
    double x, y;
    switch (classify(cargp, a, b, x, y)) {
    case Operands::words:
        if (b == 0) break;
        return wide_result(cargp, int64_t{a} / b);
    case Operands::large: {
        if (is_zero_int(cargp[2])) break;
        signal_t sig;
        if (wide_divide<true>(cargp, &sig)) return sig;
        return big_result(bigdiv(&cargp[1], &cargp[2], &cargp[0]));
    }
    case Operands::reals:
        if (y == 0.0) return fail_with(204, nullptr);
        return real_result(cargp, x / y);
    case Operands::failed:
        return SIGNAL_FAIL;
    }
    return fail_with(201, nullptr);
}

signal_t Omod(int, dptr cargp) {
    C_integer a, b;
    double x, y;
    switch (classify(cargp, a, b, x, y)) {
    case Operands::words:
        if (b == 0) break;
        return word_result(cargp, mod3(a, b));
    case Operands::large: {
        if (is_zero_int(cargp[2])) break;
        signal_t sig;
        if (wide_divide<false>(cargp, &sig)) return sig;
        return big_result(bigmod(&cargp[1], &cargp[2], &cargp[0]));
    }
    case Operands::reals: {
        if (y == 0.0) return fail_with(204, nullptr);
        double r = std::fmod(x, y);
        if (x < 0 && r > 0)
            r -= std::fabs(y);
        else if (x >= 0 && r < 0)
            r += std::fabs(y);
        return real_result(cargp, r);
    }
    case Operands::failed:
        return SIGNAL_FAIL;
    }
    return ifail_with(202, 0);
}

signal_t Opowr(int, dptr cargp) {
    C_integer n;
    double x, y;
    if (cnv_ec_int(&cargp[2], &n)) {
        cargp[2] = mk_int(n);
        if (cnv_eint(&cargp[1], &cargp[1]))
            return big_result(bigpow(&cargp[1], &cargp[2], &cargp[0]));
        if (cnv_c_dbl(&cargp[1], &x)) return ripow(cargp, x, n);
        return fail_with(102, &cargp[1]);
    }
    if (cnv_eint(&cargp[2], &cargp[2])) {
        if (cnv_eint(&cargp[1], &cargp[1]))
            return big_result(bigpow(&cargp[1], &cargp[2], &cargp[0]));
        if (cnv_c_dbl(&cargp[1], &x)) return big_result(bigpowri(x, &cargp[2], &cargp[0]));
        return fail_with(102, &cargp[1]);
    }
    for (int i = 1; i <= 2; ++i) {
        if (!cnv_c_dbl(&cargp[i], i == 1 ? &x : &y)) return fail_with(102, &cargp[i]);
    }
    if (x == 0.0 && y < 0) return fail_with(204, nullptr);
    if (x < 0) return fail_with(206, nullptr);
    return real_result(cargp, std::pow(x, y));
}

signal_t Oneg(int, dptr cargp) {
    C_integer a;
    double x;
    if (cnv_ec_int(&cargp[1], &a)) {
        if (a == INT_MIN) {
            cargp[1] = mk_int(a);
            return big_result(bigneg(&cargp[1], &cargp[0]));
        }
        return word_result(cargp, -a);
    }
    if (cnv_eint(&cargp[1], &cargp[1])) return big_result(bigneg(&cargp[1], &cargp[0]));
    if (cnv_c_dbl(&cargp[1], &x)) return real_result(cargp, -x);
    return fail_with(102, &cargp[1]);
}

signal_t Onumber(int, dptr cargp) {
    C_integer a;
    double x;
    if (cnv_ec_int(&cargp[1], &a)) return word_result(cargp, a);
    if (cnv_eint(&cargp[1], &cargp[0])) return SIGNAL_RETURN;
    if (cnv_c_dbl(&cargp[1], &x)) return real_result(cargp, x);
    return fail_with(102, &cargp[1]);
}
