// Miscellaneous operators: the list constructor and the integer sequence i to j by k.
#include <cstdint>

#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"

signal_t Ollist(int nargs, dptr cargp) {
    b_list *l = alclist(nargs);
    if (!l) return fail_with(0, nullptr);
    // alclist makes room for the element block too, so no collection moves the header
    // before the block is linked; it is tended all the same, so that nothing rests on it.
    TendedBlock<b_list> lp(l, DW_LIST);
    b_lelem *ep = alclstb(nargs > 0 ? nargs : MINLISTSLOTS, 0, nargs);
    if (!ep) return fail_with(0, nullptr);
    lp->listhead = lp->listtail = as_block(ep);
    for (int i = 0; i < nargs; ++i)
        ep->lslots[i] = cargp[i + 1];
    cargp[0] = lp.desc();
    return SIGNAL_RETURN;
}

signal_t Otoby(int, dptr cargp) {
    C_integer bound[3];
    for (int i = 0; i < 3; ++i) {
        if (!cnv_c_int(&cargp[i + 1], &bound[i])) return fail_with(101, &cargp[i + 1]);
    }
    C_integer from = bound[0], to = bound[1], by = bound[2];
    if (by == 0) return ifail_with(211, 0);
    // The sequence ends where its next value would leave the word range.
    for (int64_t i = from; by > 0 ? i <= to : i >= to; i += by) {
        cargp[0] = mk_int(static_cast<word>(i));
        signal_t sig = interp(GF_CSUSP, cargp);
        if (sig != SIGNAL_FAIL) return sig;
    }
    return SIGNAL_FAIL;
}
