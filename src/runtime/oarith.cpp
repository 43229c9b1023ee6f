// Arithmetic operators.
#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"

int Oplus(int, dptr cargp) {
    C_integer a, b;
    if (cnv_ec_int(&cargp[1], &a) && cnv_ec_int(&cargp[2], &b)) {
        word sum;
        if (__builtin_add_overflow(a, b, &sum)) [[unlikely]]
            syserr("large-integer arithmetic is not implemented yet");
        cargp[0] = mk_int(sum);
        return SIGNAL_RETURN;
    }
    descrip e1, e2;
    if (cnv_eint(&cargp[1], &e1) && cnv_eint(&cargp[2], &e2))
        syserr("large-integer arithmetic is not implemented yet");
    double x, y;
    for (int i = 1; i <= 2; ++i) {
        if (!cnv_c_dbl(&cargp[i], i == 1 ? &x : &y)) {
            err_msg(102, &cargp[i]);
            return SIGNAL_FAIL;
        }
    }
    b_real *rp = alcreal(x + y);
    if (!rp) {
        err_msg(307, nullptr);
        return SIGNAL_FAIL;
    }
    cargp[0] = mk_block(DW_REAL, as_block(rp));
    return SIGNAL_RETURN;
}
