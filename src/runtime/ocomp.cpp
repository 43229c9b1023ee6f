// Numeric comparison operators: on success the result is the right operand, converted.
#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"

namespace {

enum class Rel { eq, ne, lt, le, gt, ge };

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
int numcmp(dptr cargp) {
    C_integer a, b;
    if (cnv_ec_int(&cargp[1], &a) && cnv_ec_int(&cargp[2], &b)) {
        if (!holds<R>(a, b)) return SIGNAL_FAIL;
        cargp[0] = mk_int(b);
        return SIGNAL_RETURN;
    }
    descrip e1, e2;
    if (cnv_eint(&cargp[1], &e1) && cnv_eint(&cargp[2], &e2))
        syserr("large-integer comparison is not implemented yet");
    double x, y;
    for (int i = 1; i <= 2; ++i) {
        if (!cnv_c_dbl(&cargp[i], i == 1 ? &x : &y)) {
            err_msg(102, &cargp[i]);
            return SIGNAL_FAIL;
        }
    }
    if (!holds<R>(x, y)) return SIGNAL_FAIL;
    b_real *rp = alcreal(y);
    if (!rp) {
        err_msg(307, nullptr);
        return SIGNAL_FAIL;
    }
    cargp[0] = mk_block(DW_REAL, as_block(rp));
    return SIGNAL_RETURN;
}

} // namespace

int Onumeq(int, dptr cargp) {
    return numcmp<Rel::eq>(cargp);
}
int Onumne(int, dptr cargp) {
    return numcmp<Rel::ne>(cargp);
}
int Onumlt(int, dptr cargp) {
    return numcmp<Rel::lt>(cargp);
}
int Onumle(int, dptr cargp) {
    return numcmp<Rel::le>(cargp);
}
int Onumgt(int, dptr cargp) {
    return numcmp<Rel::gt>(cargp);
}
int Onumge(int, dptr cargp) {
    return numcmp<Rel::ge>(cargp);
}
