// Defaults: each routine gives its default when the argument is null and otherwise
// converts the argument like the conversion of the same name.
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "ralc.h"

int def_c_dbl(dptr s, double df, double *d) {
    if (!is_null(*s)) return cnv_c_dbl(s, d);
    *d = df;
    return 1;
}

int def_c_int(dptr s, C_integer df, C_integer *d) {
    if (!is_null(*s)) return cnv_c_int(s, d);
    *d = df;
    return 1;
}

int def_ec_int(dptr s, C_integer df, C_integer *d) {
    if (!is_null(*s)) return cnv_ec_int(s, d);
    *d = df;
    return 1;
}

int def_c_str(dptr s, const char *df, dptr d) {
    if (!is_null(*s)) return cnv_c_str(s, d);
    *d = mk_str(static_cast<word>(strlen(df)), df);
    return 1;
}

int def_str(dptr s, dptr df, dptr d) {
    if (!is_null(*s)) return cnv_str(s, d);
    *d = *df;
    return 1;
}

int def_tstr(char *sbuf, dptr s, dptr df, dptr d) {
    if (!is_null(*s)) return cnv_tstr(sbuf, s, d);
    *d = *df;
    return 1;
}

int def_cset(dptr s, b_cset *df, dptr d) {
    if (!is_null(*s)) return cnv_cset(s, d);
    *d = mk_block(DW_CSET, as_block(df));
    return 1;
}

int def_tcset(b_cset *cbuf, dptr s, b_cset *df, dptr d) {
    if (!is_null(*s)) return cnv_tcset(cbuf, s, d);
    *d = mk_block(DW_CSET, as_block(df));
    return 1;
}

int def_int(dptr s, C_integer df, dptr d) {
    if (!is_null(*s)) return cnv_int(s, d);
    *d = mk_int(df);
    return 1;
}

int def_eint(dptr s, C_integer df, dptr d) {
    if (!is_null(*s)) return cnv_eint(s, d);
    *d = mk_int(df);
    return 1;
}

int def_real(dptr s, double df, dptr d) {
    if (!is_null(*s)) return cnv_real(s, d);
    b_real *rp = alcreal(df);
    if (rp == nullptr) fatalerr(0, nullptr);
    *d = mk_block(DW_REAL, as_block(rp));
    return 1;
}
