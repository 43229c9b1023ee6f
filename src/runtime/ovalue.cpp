// The value operators: the size *x, the null tests \x and /x, and the dereference .x.
#include "ovalue.h"
#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "rmisc.h"

// Size by type: a string's length, a cset's member count, a record's field count, the
// element count of a list, set or table, the results of a co-expression; any other value
// must convert to a string, whose length it is (*123 is 3).
signal_t Osize(int, dptr cargp) {
    dptr x = &cargp[1];
    word n;
    if (is_string(*x)) {
        n = x->dword;
    } else {
        union block *bp = x->vword.bptr;
        switch (x->dword) {
        case DW_CSET:
            n = bp->cset.size >= 0 ? bp->cset.size : cssize(x);
            break;
        case DW_RECORD:
            n = bp->record.recdesc->nparam;
            break;
        case DW_LIST:
            n = bp->list.size;
            break;
        case DW_SET:
            n = bp->set.size;
            break;
        case DW_TABLE:
            n = bp->table.size;
            break;
        case DW_COEXPR:
            n = bp->coexpr.size;
            break;
        default: {
            char sbuf[MAX_CVT];
            descrip s;
            if (!cnv_tstr(sbuf, x, &s)) return fail_with(112, x);
            n = s.dword;
        }
        }
    }
    cargp[0] = mk_int(n);
    return SIGNAL_RETURN;
}

signal_t Onull(int, dptr cargp) {
    return null_test(cargp, true);
}

signal_t Ononnull(int, dptr cargp) {
    return null_test(cargp, false);
}

signal_t Ovalue(int, dptr cargp) {
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}
