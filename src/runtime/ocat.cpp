// Concatenation of strings (||) and of lists (|||).
#include <cstdint>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"
#include "rstruct.h"

signal_t Ocater(int, dptr cargp) {
    // A number or cset operand is written into a local buffer, not the string region:
    // its text is copied into the result anyway, and leaving it out of the region keeps
    // the left operand the newest string, so that s ||:= "w" || i still appends in place.
    // The collector ignores strings outside its region, so the slots may point here.
    char sbuf[2][MAX_CVT];
    for (int i = 1; i <= 2; ++i) {
        if (!cnv_tstr(sbuf[i - 1], &cargp[i], &cargp[i])) return fail_with(103, &cargp[i]);
    }
    descrip &s1 = cargp[1], &s2 = cargp[2];
    uword len1 = static_cast<uword>(s1.dword), len2 = static_cast<uword>(s2.dword);
    // A string is at most 2147483647 bytes long; a longer result cannot be stored.
    if (len1 + len2 > static_cast<uword>(INT32_MAX)) return fail_with(306, nullptr);
    char *start;
    if (s1.vword.sptr + len1 == s2.vword.sptr) {
        start = s1.vword.sptr; // adjacent: nothing to copy
    } else if (s1.vword.sptr + len1 == curstring->free &&
               static_cast<uword>(curstring->end - curstring->free) > len2 &&
               has_room(curstring, len2)) {
        // s1 is the newest string: s2 is appended to it. has_room promises that alcstr
        // collects nothing, which would move s1 away from the free pointer.
        start = s1.vword.sptr;
        if (!alcstr(s2.vword.sptr, len2)) return fail_with(0, nullptr);
    } else {
        // Both operands are on the stack, so they stay valid across a collection.
        start = alcstr(nullptr, len1 + len2);
        if (!start) return fail_with(0, nullptr);
        std::memcpy(start, s1.vword.sptr, len1);
        std::memcpy(start + len1, s2.vword.sptr, len2);
    }
    cargp[0] = mk_str(static_cast<word>(len1 + len2), start);
    return SIGNAL_RETURN;
}

// L1 ||| L2: a new list whose one element block holds exactly the elements of L1 and
// then of L2 (the descriptors themselves, not copies of what they point at).
signal_t Olconcat(int, dptr cargp) {
    for (int i = 1; i <= 2; ++i) {
        if (cargp[i].dword != DW_LIST) return fail_with(108, &cargp[i]);
    }
    word n1 = cargp[1].vword.bptr->list.size, n2 = cargp[2].vword.bptr->list.size;
    if (n1 > INT32_MAX - n2) return fail_with(306, nullptr);
    word n = n1 + n2;
    b_list *l = alclist(n);
    if (!l) return fail_with(0, nullptr);
    // The operands are tended by the stack; the new header must be tended until linked.
    TendedBlock<b_list> lp(l, DW_LIST);
    b_lelem *ep = alclstb(n, 0, n);
    if (!ep) return fail_with(0, nullptr);
    lp->listhead = lp->listtail = as_block(ep);
    cpslots(&cargp[1], ep->lslots, 1, n1 + 1);
    cpslots(&cargp[2], ep->lslots + n1, 1, n2 + 1);
    cargp[0] = lp.desc();
    return SIGNAL_RETURN;
}
