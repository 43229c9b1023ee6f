// Mathematical functions: trigonometry, exponential, logarithm, square root and the
// conversions between degrees and radians, each giving a new real.
#include <cerrno>
#include <cmath>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "ralc.h"

namespace {

constexpr double PI = 3.141592653589793;

// Converts argument *a to a double (error 102). A real needs no conversion routine.
bool real_arg(dptr a, double *r) {
    if (a->dword == DW_REAL) [[likely]] {
        *r = a->vword.bptr->real.realval;
        return true;
    }
    if (cnv_c_dbl(a, r)) return true;
    err_msg(102, a);
    return false;
}

// Returns a new real holding r (error 307 when there is no room for it).
signal_t ret_real(dptr cargp, double r) {
    b_real *bp = alcreal(r);
    if (bp == nullptr) return fail_with(307, nullptr);
    cargp[0] = mk_block(DW_REAL, as_block(bp));
    return SIGNAL_RETURN;
}

// The argument test before a one-argument function is computed, and the errno test after.
enum class Domain { any, unit, nonnegative };
enum class Check { none, range, domain };

// A one-argument mathematical function: f of cargp[1], with its domain tested first (error
// 205 with the argument; a NaN passes) and errno tested after (range: 204, domain: 205). Each
// function has its own copy, in which f is computed in place.
template <class F>
signal_t unary(dptr cargp, F f, Domain dom, Check chk) {
    double x;
    if (!real_arg(&cargp[1], &x)) return SIGNAL_FAIL;
    if ((dom == Domain::unit && (x < -1.0 || x > 1.0)) || (dom == Domain::nonnegative && x < 0.0))
        return dfail_with(205, x);
    if (chk != Check::none) errno = 0;
    double y = f(x);
    if (chk == Check::range && errno == ERANGE) return fail_with(204, nullptr);
    if (chk == Check::domain && errno == EDOM) return fail_with(205, nullptr);
    return ret_real(cargp, y);
}

// The base of the last logarithm computed with one, and its natural logarithm.
double lastbase = 0.0;
double divisor = 0.0;

} // namespace

signal_t Zsin(int, dptr cargp) {
    return unary(
        cargp, [](double x) { return std::sin(x); }, Domain::any, Check::none);
}

signal_t Zcos(int, dptr cargp) {
    return unary(
        cargp, [](double x) { return std::cos(x); }, Domain::any, Check::none);
}

signal_t Ztan(int, dptr cargp) {
    return unary(
        cargp, [](double x) { return std::tan(x); }, Domain::any, Check::range);
}

signal_t Zasin(int, dptr cargp) {
    return unary(
        cargp, [](double x) { return std::asin(x); }, Domain::unit, Check::domain);
}

signal_t Zacos(int, dptr cargp) {
    return unary(
        cargp, [](double x) { return std::acos(x); }, Domain::unit, Check::domain);
}

signal_t Zexp(int, dptr cargp) {
    return unary(
        cargp, [](double x) { return std::exp(x); }, Domain::any, Check::range);
}

// The domain test leaves no argument for which the square root sets errno.
signal_t Zsqrt(int, dptr cargp) {
    return unary(
        cargp, [](double x) { return std::sqrt(x); }, Domain::nonnegative, Check::none);
}

signal_t Zdtor(int, dptr cargp) {
    return unary(
        cargp, [](double x) { return x * PI / 180; }, Domain::any, Check::none);
}

signal_t Zrtod(int, dptr cargp) {
    return unary(
        cargp, [](double x) { return x * 180 / PI; }, Domain::any, Check::none);
}

// atan(r1) or, with r2, the angle of the point (r2, r1).
signal_t Zatan(int, dptr cargp) {
    double y, x;
    if (!real_arg(&cargp[1], &y)) return SIGNAL_FAIL;
    if (is_null(cargp[2])) return ret_real(cargp, std::atan(y));
    if (!real_arg(&cargp[2], &x)) return SIGNAL_FAIL;
    return ret_real(cargp, std::atan2(y, x));
}

// log(r1) or, with r2, the logarithm to base r2; the logarithm of the base is kept for the
// next call with the same base.
signal_t Zlog(int, dptr cargp) {
    double x, base;
    if (!real_arg(&cargp[1], &x)) return SIGNAL_FAIL;
    if (x <= 0.0) return dfail_with(205, x);
    if (is_null(cargp[2])) return ret_real(cargp, std::log(x));
    if (!real_arg(&cargp[2], &base)) return SIGNAL_FAIL;
    if (base <= 1.0) return dfail_with(205, base);
    // A NaN base never equals lastbase, so it is always recomputed.
    if (base != lastbase) {
        divisor = std::log(base);
        lastbase = base;
    }
    return ret_real(cargp, std::log(x) / divisor);
}
