// Conversion functions: abs, cset, integer, real, string, numeric and proc, which apply the
// run-time conversions to a value and fail when it does not convert.
#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "ralc.h"
#include "rlrgint.h"

namespace {

// cargp[1] converted by conv into cargp[0], or failure when it does not convert.
signal_t converted(dptr cargp, int (*conv)(dptr, dptr)) {
    return conv(&cargp[1], &cargp[0]) ? SIGNAL_RETURN : SIGNAL_FAIL;
}

// -*dp into cargp[0].
signal_t negated(dptr cargp, dptr dp) {
    if (bigneg(dp, &cargp[0]) != RC_OK) return fail_with(0, nullptr);
    return SIGNAL_RETURN;
}

bool negative(const descrip &n) {
    return is_integer(n) ? n.vword.integr < 0 : n.vword.bptr->bignum.sign != 0;
}

} // namespace

signal_t Zabs(int, dptr cargp) {
    descrip n;
    if (cnv_eint(&cargp[1], &n)) {
        if (!negative(n)) {
            cargp[0] = n;
            return SIGNAL_RETURN;
        }
        return negated(cargp, &n);
    }
    double r;
    if (cnv_c_dbl(&cargp[1], &r)) {
        // -0.0 is not below zero and is returned as it is.
        b_real *bp = alcreal(r < 0 ? -r : r);
        if (bp == nullptr) return fail_with(0, nullptr);
        cargp[0] = mk_block(DW_REAL, as_block(bp));
        return SIGNAL_RETURN;
    }
    return fail_with(102, &cargp[1]);
}

signal_t Zcset(int, dptr cargp) {
    return converted(cargp, cnv_cset);
}

signal_t Zinteger(int, dptr cargp) {
    return converted(cargp, [](dptr s, dptr d) { return cnv_int(s, d); });
}

signal_t Zreal(int, dptr cargp) {
    return converted(cargp, cnv_real);
}

signal_t Zstring(int, dptr cargp) {
    return converted(cargp, [](dptr s, dptr d) { return cnv_str(s, d); });
}

signal_t Znumeric(int, dptr cargp) {
    return converted(cargp, [](dptr s, dptr d) -> int { return cnv_eint(s, d) || cnv_real(s, d); });
}

// proc(x, i): x itself when it is a procedure; otherwise the procedure named by x for i
// arguments (default 1: globals, built-ins, operators), or with i = 0 the built-in function
// of that name only.
signal_t Zproc(int, dptr cargp) {
    if (cargp[1].dword == DW_PROC) {
        cargp[0] = cargp[1];
        return SIGNAL_RETURN;
    }
    char sbuf[MAX_CVT];
    descrip name;
    if (!cnv_tstr(sbuf, &cargp[1], &name)) return SIGNAL_FAIL;
    C_integer arity;
    if (!def_c_int(&cargp[2], 1, &arity)) return fail_with(101, &cargp[2]);
    if (arity < 0 || arity > 3) return ifail_with(205, arity);
    union block *bp = arity == 0 ? bi_strprc(&name, 0) : strprc(&name, arity);
    if (bp == nullptr) return SIGNAL_FAIL;
    cargp[0] = mk_block(DW_PROC, bp);
    return SIGNAL_RETURN;
}
