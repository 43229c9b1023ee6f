// The cset and set operators: complement ~c, and difference, intersection and union, which
// work on two sets or on two values that convert to csets.
#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"
#include "rcomp.h"
#include "rstruct.h"

namespace {

enum class SetOp { diff, inter, uni };

// A new cset in cargp[0] whose bit words are op of the words of a and b.
template <class Op>
signal_t new_cset(dptr cargp, const uint32_t *a, const uint32_t *b, Op op) {
    b_cset *cs = alccset();
    if (cs == nullptr) return fail_with(0, nullptr);
    for (int w = 0; w < CSET_WORDS; ++w)
        cs->bits[w] = op(a[w], b[w]);
    cargp[0] = mk_block(DW_CSET, as_block(cs));
    return SIGNAL_RETURN;
}

// The 256 bits of *v converted to a cset, copied into bits (a converted operand may be a
// block that a later conversion's collection moves). False when *v does not convert.
bool cset_bits(dptr v, uint32_t *bits) {
    b_cset buf;
    descrip c;
    if (!cnv_tcset(&buf, v, &c)) return false;
    for (int w = 0; w < CSET_WORDS; ++w)
        bits[w] = c.vword.bptr->cset.bits[w];
    return true;
}

// The cset form of the two-operand operators.
signal_t cset_op(dptr cargp, SetOp op) {
    uint32_t a[CSET_WORDS], b[CSET_WORDS];
    if (!cset_bits(&cargp[1], a)) return fail_with(120, &cargp[1]);
    if (!cset_bits(&cargp[2], b)) return fail_with(120, &cargp[2]);
    switch (op) {
    case SetOp::diff:
        return new_cset(cargp, a, b, [](uint32_t x, uint32_t y) { return x & ~y; });
    case SetOp::inter:
        return new_cset(cargp, a, b, [](uint32_t x, uint32_t y) { return x & y; });
    default:
        return new_cset(cargp, a, b, [](uint32_t x, uint32_t y) { return x | y; });
    }
}

// Calls f(member) for every member of the set *sp: the segments in order, each from its
// last slot down to its first, each chain in order. f may allocate; *sp must be where a
// collection updates it. Stops at the first result of f other than RC_OK and returns it.
template <class F>
rc_t each_member(dptr sp, F f) {
    Tended<1> t; // the element being visited
    for (int i = 0; i < HSEGS && sp->vword.bptr->set.hdir[i] != nullptr; ++i) {
        for (word j = static_cast<word>(segsize[i]) - 1; j >= 0; --j) {
            for (t[0] = mk_block(DW_BLOCKREF, sp->vword.bptr->set.hdir[i]->hslots[j]);
                 t[0].vword.bptr != nullptr; t[0].vword.bptr = t[0].vword.bptr->selem.clink) {
                rc_t rc = f(&t[0].vword.bptr->selem);
                if (rc != RC_OK) return rc;
            }
        }
    }
    return RC_OK;
}

// True when *x (hash hn) is a member of set *sp.
bool in_set(dptr sp, dptr x, uword hn) {
    int found;
    memb(sp->vword.bptr, x, hn, &found);
    return found != 0;
}

// Builds in cargp[0] the set of the members of `from` for which keep(member) holds, added
// to the set that cargp[0] already holds, with the tended *spare as the spare element.
template <class Keep>
rc_t add_members(dptr cargp, dptr from, descrip *spare, Keep keep) {
    return each_member(from, [&](b_selem *e) {
        if (!keep(e)) return RC_OK;
        return set_add_spare(&cargp[0], &e->setmem, e->hashnum, spare);
    });
}

// The set form of the two-operand operators; cargp[1] and cargp[2] are sets.
signal_t set_op(dptr cargp, SetOp op) {
    word s1 = cargp[1].vword.bptr->set.size, s2 = cargp[2].vword.bptr->set.size;
    if (op == SetOp::uni) {
        if (s1 < s2) {
            descrip d = cargp[1];
            cargp[1] = cargp[2];
            cargp[2] = d;
        }
        int64_t room = int64_t{s1} + s2;
        if (cpset(&cargp[1], &cargp[0], room > INT32_MAX ? INT32_MAX : static_cast<word>(room)) !=
            RC_OK)
            return fail_with(0, nullptr);
    } else {
        union block *pb = hmake(TC_SET, 0, op == SetOp::diff ? s1 : (s1 < s2 ? s1 : s2));
        if (pb == nullptr) return fail_with(0, nullptr);
        cargp[0] = mk_block(DW_SET, pb);
    }
    Tended<1> t;
    b_selem *se = alcselem(&nulldesc, 0);
    if (se == nullptr) return fail_with(0, nullptr);
    t[0] = mk_block(DW_BLOCKREF, as_block(se));
    // The set visited (for union the smaller, now second; for intersection the smaller,
    // the first on a tie) and the set its members are looked up in.
    int visit = op == SetOp::uni || (op == SetOp::inter && s2 < s1) ? 2 : 1;
    dptr from = &cargp[visit], other = &cargp[3 - visit];
    rc_t rc = add_members(cargp, from, &t[0], [&](b_selem *e) {
        if (op == SetOp::uni) return true;
        bool in = in_set(other, &e->setmem, e->hashnum);
        return op == SetOp::diff ? !in : in;
    });
    if (rc != RC_OK) return fail_with(0, nullptr);
    deallocate(t[0].vword.bptr);
    if (op == SetOp::uni)
        hgrow_if_full(cargp[0].vword.bptr);
    else
        hshrink(cargp[0].vword.bptr);
    return SIGNAL_RETURN;
}

signal_t two_op(dptr cargp, SetOp op) {
    if (cargp[1].dword == DW_SET && cargp[2].dword == DW_SET) return set_op(cargp, op);
    return cset_op(cargp, op);
}

} // namespace

signal_t Ocompl(int, dptr cargp) {
    uint32_t bits[CSET_WORDS];
    if (!cset_bits(&cargp[1], bits)) return fail_with(104, &cargp[1]);
    return new_cset(cargp, bits, bits, [](uint32_t x, uint32_t) { return ~x; });
}

signal_t Odiff(int, dptr cargp) {
    return two_op(cargp, SetOp::diff);
}
signal_t Ointer(int, dptr cargp) {
    return two_op(cargp, SetOp::inter);
}
signal_t Ounion(int, dptr cargp) {
    return two_op(cargp, SetOp::uni);
}
