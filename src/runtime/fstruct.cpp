// Built-in functions on structures: list, push, put, get, pop, pull, set, table, insert,
// delete, member and key.
#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "ralc.h"
#include "rcomp.h"
#include "rstruct.h"

namespace {

// Adds cargp[2 .. nargs] in order, or one null when there are none, to the front or the end
// of the list cargp[1].
template <bool FRONT>
signal_t add_all(int nargs, dptr cargp) {
    if (nargs < 1) return fail_with(108, &nulldesc);
    if (cargp[1].dword != DW_LIST) return fail_with(108, &cargp[1]);
    if (nargs < 2 && list_add(&cargp[1], &nulldesc, FRONT) != RC_OK) return fail_with(0, nullptr);
    // The arguments lie on the interpreter stack, where a collection updates them.
    for (int i = 2; i <= nargs; ++i)
        if (list_add(&cargp[1], &cargp[i], FRONT) != RC_OK) return fail_with(0, nullptr);
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}

// Removes an element of the list cargp[1] into cargp[0] with RM; fails when it is empty.
template <int (*RM)(b_list *, dptr)>
signal_t take(dptr cargp) {
    if (cargp[1].dword != DW_LIST) return fail_with(108, &cargp[1]);
    return RM(&cargp[1].vword.bptr->list, &cargp[0]) ? SIGNAL_RETURN : SIGNAL_FAIL;
}

bool is_hashed(const descrip &d) {
    return d.dword == DW_SET || d.dword == DW_TABLE;
}

// A new empty set or table in cargp[0]; a table gets the default value cargp[1].
signal_t new_hashed(dptr cargp, word tcode, word nelem) {
    union block *pb = hmake(tcode, 0, nelem);
    if (pb == nullptr) return fail_with(0, nullptr);
    if (tcode == TC_TABLE) pb->table.defvalue = cargp[1];
    cargp[0] = mk_block(tcode == TC_TABLE ? DW_TABLE : DW_SET, pb);
    return SIGNAL_RETURN;
}

// Adds every element of the list cargp[1] to the new set in cargp[0], which has room for
// them.
signal_t fill_set(dptr cargp) {
    if (!block_room(count_of(cargp[1].vword.bptr->list.size) * sizeof(b_selem)))
        return fail_with(0, nullptr);
    union block *pb = cargp[0].vword.bptr;
    for (union block *lb = cargp[1].vword.bptr->list.listhead; lb != nullptr;
         lb = lb->lelem.listnext) {
        b_lelem &b = lb->lelem;
        for (word j = 0; j < b.nused; ++j) {
            dptr x = &b.lslots[ring_slot(&b, b.first + j)];
            uword hn = hash(x);
            int found;
            union block **link = memb(pb, x, hn, &found);
            if (!found) add_in_room(pb, x, hn, link);
        }
    }
    return SIGNAL_RETURN;
}

} // namespace

signal_t Zlist(int, dptr cargp) {
    C_integer n;
    if (!def_c_int(&cargp[1], 0, &n)) return fail_with(101, &cargp[1]);
    if (n < 0) return fail_with(205, &cargp[1]);
    b_list *l = alclist(n);
    if (l == nullptr) return fail_with(0, nullptr);
    TendedBlock<b_list> lp(l, DW_LIST);
    b_lelem *bp = alclstb(n > 0 ? n : MINLISTSLOTS, 0, n);
    if (bp == nullptr) return fail_with(0, nullptr);
    lp->listhead = lp->listtail = as_block(bp);
    for (word i = 0; i < n; ++i)
        bp->lslots[i] = cargp[2]; // one descriptor, shared
    cargp[0] = lp.desc();
    return SIGNAL_RETURN;
}

signal_t Zpush(int nargs, dptr cargp) {
    return add_all<true>(nargs, cargp);
}
signal_t Zput(int nargs, dptr cargp) {
    return add_all<false>(nargs, cargp);
}
signal_t Zget(int, dptr cargp) {
    return take<c_get>(cargp);
}
signal_t Zpop(int, dptr cargp) {
    return take<c_get>(cargp);
}
signal_t Zpull(int, dptr cargp) {
    return take<c_pull>(cargp);
}

signal_t Zset(int, dptr cargp) {
    if (is_null(cargp[1])) return new_hashed(cargp, TC_SET, 0);
    if (cargp[1].dword != DW_LIST) return fail_with(108, &cargp[1]);
    signal_t sig = new_hashed(cargp, TC_SET, cargp[1].vword.bptr->list.size);
    return sig == SIGNAL_RETURN ? fill_set(cargp) : sig;
}

signal_t Ztable(int, dptr cargp) {
    return new_hashed(cargp, TC_TABLE, 0);
}

signal_t Zinsert(int, dptr cargp) {
    rc_t rc;
    if (cargp[1].dword == DW_SET)
        rc = set_insert(&cargp[1], &cargp[2]);
    else if (cargp[1].dword == DW_TABLE)
        rc = table_insert(&cargp[1], &cargp[2], &cargp[3]);
    else
        return fail_with(122, &cargp[1]);
    if (rc != RC_OK) return fail_with(0, nullptr);
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}

signal_t Zdelete(int, dptr cargp) {
    if (!is_hashed(cargp[1])) return fail_with(122, &cargp[1]);
    hdelete(cargp[1].vword.bptr, &cargp[2]);
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}

signal_t Zmember(int, dptr cargp) {
    if (!is_hashed(cargp[1])) return fail_with(122, &cargp[1]);
    int found;
    memb(cargp[1].vword.bptr, &cargp[2], hash(&cargp[2]), &found);
    if (!found) return SIGNAL_FAIL;
    cargp[0] = cargp[2];
    return SIGNAL_RETURN;
}

signal_t Zkey(int, dptr cargp) {
    if (cargp[1].dword != DW_TABLE) return fail_with(124, &cargp[1]);
    return hgen(cargp, HGen::member);
}
