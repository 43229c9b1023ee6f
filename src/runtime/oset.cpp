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

// Calls f(e) for every element e of the set `from`, in the operators' order: the segments in
// order, each from its last slot down to its first, each chain in order. f must not
// allocate: the elements are held by address.
template <class F>
void each_member(union block *from, F f) {
    b_set &h = from->set;
    for (int i = 0; i < HSEGS && h.hdir[i] != nullptr; ++i)
        for (word j = static_cast<word>(segsize[i]) - 1; j >= 0; --j)
            for (union block *e = h.hdir[i]->hslots[j]; e != nullptr; e = e->selem.clink)
                f(&e->selem);
}

// True when *x (hash hn) is a member of set pb.
bool in_set(union block *pb, dptr x, uword hn) {
    int found;
    memb(pb, x, hn, &found);
    return found != 0;
}

// The set form of the two-operand operators; cargp[1] and cargp[2] are sets. The result is
// made with room for every member it can receive, so that no collection moves the sets
// while their members are visited.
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
    // The set visited (for union the smaller, now second; for intersection the smaller,
    // the first on a tie) and the set its members are looked up in.
    int visit = op == SetOp::uni || (op == SetOp::inter && s2 < s1) ? 2 : 1;
    if (!block_room(count_of(cargp[visit].vword.bptr->set.size) * sizeof(b_selem)))
        return fail_with(0, nullptr);
    union block *from = cargp[visit].vword.bptr, *other = cargp[3 - visit].vword.bptr;
    union block *res = cargp[0].vword.bptr;
    each_member(from, [&](b_selem *e) {
        if (op != SetOp::uni && in_set(other, &e->setmem, e->hashnum) != (op == SetOp::inter))
            return;
        int found; // only a union's result can hold the member already
        union block **link = memb(res, &e->setmem, e->hashnum, &found);
        if (!found) add_in_room(res, &e->setmem, e->hashnum, link);
    });
    if (op == SetOp::uni)
        hgrow_if_full(res);
    else
        hshrink(res);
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
