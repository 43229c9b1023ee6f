// Defaults: each routine gives its default when the argument is null and otherwise
// converts the argument like the conversion of the same name.
#include "cnv.h"

int def_c_int(dptr s, C_integer df, C_integer *d) {
    if (!is_null(*s)) return cnv_c_int(s, d);
    *d = df;
    return 1;
}

int def_tstr(char *sbuf, dptr s, dptr df, dptr d) {
    if (!is_null(*s)) return cnv_tstr(sbuf, s, d);
    *d = *df;
    return 1;
}

int def_tcset(b_cset *cbuf, dptr s, b_cset *df, dptr d) {
    if (!is_null(*s)) return cnv_tcset(cbuf, s, d);
    *d = mk_block(DW_CSET, as_block(df));
    return 1;
}
