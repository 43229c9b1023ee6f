// Structure internals: list element blocks (growth and shrinking at both ends, addressing,
// copying sections) and the segmented hash tables behind sets and tables (lookup, insertion,
// growth without rehashing, shrinking, generation that survives growth, copying).
#pragma once

#include "blocks.h"
#include "descrip.h"
#include "results.h"

// ---- Lists ----

// Slot index k, that is `first` plus an offset of at most nslots, wrapped round the circular
// block bp. As first < nslots, k < 2 * nslots and one subtraction is enough: cheaper than
// the division it replaces on every subscript.
inline word ring_slot(const b_lelem *bp, word k) {
    return k < bp->nslots ? k : k - bp->nslots;
}

// The element block holding element *i (1 <= *i <= size) of list lp; *i becomes the
// element's position within that block (1-based).
inline b_lelem *list_block(b_list *lp, word *i) {
    b_lelem *bp = &lp->listhead->lelem;
    while (*i > bp->nused) {
        *i -= bp->nused;
        bp = &bp->listnext->lelem;
    }
    return bp;
}

// The slot of element i (1 <= i <= size) of list lp.
inline dptr list_slot(b_list *lp, word i) {
    b_lelem *bp = list_block(lp, &i);
    return &bp->lslots[ring_slot(bp, bp->first + i - 1)];
}

// An offset variable naming element i (1 <= i <= size) of list lp.
inline descrip list_var(b_list *lp, word i) {
    b_lelem *bp = list_block(lp, &i);
    size_t off = offsetof(b_lelem, lslots) +
                 static_cast<size_t>(ring_slot(bp, bp->first + i - 1)) * sizeof(descrip);
    return mk_offvar(as_block(bp), static_cast<word>(off / VAR_SLOT));
}

// Adds *val at the end (c_put) or the front (c_push) of list *l, adding an element block
// when the end block is full. Running out of storage is fatal.
void c_put(dptr l, dptr val);
void c_push(dptr l, dptr val);

// Adds *val at the front or the end of list *l through a new element block, the end block
// being full: RC_OK, or RC_PENDING_ERROR when no block could be obtained.
rc_t list_add_block(dptr l, dptr val, bool front);

// Adds *val at the front or the end of list *l, in the end block while it has room (the
// common case, kept inline for put and push).
inline rc_t list_add(dptr l, dptr val, bool front) {
    b_list *lp = &l->vword.bptr->list;
    b_lelem *bp = &(front ? lp->listhead : lp->listtail)->lelem;
    if (bp->nused >= bp->nslots) [[unlikely]]
        return list_add_block(l, val, front);
    if (front) {
        bp->first = (bp->first == 0 ? bp->nslots : bp->first) - 1;
        bp->lslots[bp->first] = *val;
    } else {
        bp->lslots[ring_slot(bp, bp->first + bp->nused)] = *val;
    }
    ++bp->nused;
    ++lp->size;
    return RC_OK;
}

// The same as c_put and c_push, but RC_OK, or RC_PENDING_ERROR when no element block could
// be obtained.
inline rc_t list_put(dptr l, dptr val) {
    return list_add(l, val, false);
}
inline rc_t list_push(dptr l, dptr val) {
    return list_add(l, val, true);
}

// Removes the first (c_get) or last (c_pull) element of list hp into *res: 1, or 0 when the
// list is empty. Never allocates. An emptied end block is dropped only when the next
// element is taken from that end.
inline int c_get(b_list *hp, dptr res) {
    if (hp->size <= 0) return 0;
    b_lelem *bp = &hp->listhead->lelem;
    if (bp->nused <= 0) {
        hp->listhead = bp->listnext;
        bp = &hp->listhead->lelem;
        bp->listprev = nullptr;
    }
    *res = bp->lslots[bp->first];
    bp->first = ring_slot(bp, bp->first + 1);
    --bp->nused;
    --hp->size;
    return 1;
}
inline int c_pull(b_list *hp, dptr res) {
    if (hp->size <= 0) return 0;
    b_lelem *bp = &hp->listtail->lelem;
    if (bp->nused <= 0) {
        hp->listtail = bp->listprev;
        bp = &hp->listtail->lelem;
        bp->listnext = nullptr;
    }
    *res = bp->lslots[ring_slot(bp, bp->first + bp->nused - 1)];
    --bp->nused;
    --hp->size;
    return 1;
}

// Makes *dp2 a new list of elements i .. j-1 of list *dp1 (1 <= i <= j <= size + 1), sharing
// their descriptors. RC_OK, or RC_PENDING_ERROR when storage is exhausted.
rc_t cplist(dptr dp1, dptr dp2, word i, word j);

// Copies the descriptors of elements i .. j-1 of list *dp1 to slotptr[0 .. j-i-1].
void cpslots(dptr dp1, dptr slotptr, word i, word j);

// ---- Sets and tables ----

// Chain heads of hash segment i: 16 for i = 0, 16 << (i - 1) above.
extern const uword segsize[HSEGS];

// Where an element generator stands: the slot it is in, the mask when it produced its
// last element, and for segments added since the generation began, the mask and the hash
// number at the moment of growth.
struct hgstate {
    int segnum;
    word slotnum;
    word tmask;
    word sgmask[HSEGS];
    uword sghash[HSEGS];
};

// The elements per chain beyond which a set or table grows.
constexpr int LOAD_FACTOR = 5;

// A new empty set (TC_SET) or table (TC_TABLE) with at least nslots chains, or when nslots
// is 0 enough for nelem elements at LOAD_FACTOR a chain; room for nelem elements is reserved.
// Null with the error recorded when storage is exhausted.
union block *hmake(word tcode, word nslots, word nelem);

// Address of the chain head for hash number hn in set or table pb.
union block **hchain(union block *pb, uword hn);

// Looks up *x with hash number hn in set or table pb. Found: *res = 1 and the link that
// points at the element; otherwise *res = 0 and the link before which it belongs. The link
// lies inside a block: nothing may allocate before it is used.
union block **memb(union block *pb, dptr x, uword hn, int *res);

// The value of key *x with hash number hn in table tbl: its element's value, or the table's
// default when the key is absent. Never allocates.
descrip table_value(union block *tbl, dptr x, uword hn);

// Links element pe (a set or table element) into pb at link pl (from memb); size + 1.
void addmem(union block *pb, union block *pe, union block **pl);

// Adds key *k (hash number hn, absent from table tbl, whose place memb gave as link) with
// the null value, when that can be done without a collection: the region has room for the
// element and the table need not grow. The new element, or null when a collection might be
// needed and nothing was done.
b_telem *table_add_now(union block *tbl, dptr k, uword hn, union block **link);

// Doubles the number of chains of pb (splitting every chain, nothing rehashed); does
// nothing at 20 segments or when the new segment cannot be had. May collect: the caller
// re-reads its own tended copy of pb afterwards.
void hgrow(union block *pb);

// Grows pb once when it holds more than LOAD_FACTOR elements per chain.
void hgrow_if_full(union block *pb);

// Halves the number of chains of pb while it has two segments or more and fewer elements
// than chains. Never allocates.
void hshrink(union block *pb);

// First and next element of set or table bp in generation order, or null at the end. ep
// is the element produced last; generation keeps its place when bp grows in between.
union block *hgfirst(union block *bp, hgstate *s);
union block *hgnext(union block *bp, hgstate *s, union block *ep);

// Makes *dp2 a copy of set or table *dp1 (new elements, the same member, key and value
// descriptors, a new serial number) with room for n elements, shrunk when sparse.
// RC_OK, or RC_PENDING_ERROR when storage is exhausted.
rc_t cpset(dptr dp1, dptr dp2, word n);

// Adds *x to set *sp unless it is a member. RC_OK or RC_PENDING_ERROR.
rc_t set_insert(dptr sp, dptr x);

// Links a new element for member *x (hash number hn) into set pb at link pl (from memb). The
// element is taken from room made before (block_room), so nothing collects: the callers add
// many members while holding the sets they read by address.
void add_in_room(union block *pb, const descrip *x, uword hn, union block **pl);

// Makes key *x of table *tp have value *y. RC_OK or RC_PENDING_ERROR.
rc_t table_insert(dptr tp, dptr x, dptr y);

// Removes member or key *x from set or table pb when present. Never allocates.
void hdelete(union block *pb, dptr x);

// Assignment of *src to the table-element trapped variable *dest (DW_TVTBL): replaces the
// element's value, or inserts the key with that value. RC_OK or RC_PENDING_ERROR.
rc_t tvtbl_asgn(dptr dest, dptr src);

// What an element generator of a set or table produces.
enum class HGen {
    member,   // the member of a set, the key of a table (!S, key(T))
    variable, // a table-element trapped variable for each key (!T)
};

// Generates the elements of the set or table in cargp[1], suspending each in cargp[0]
// through interp(GF_CSUSP, cargp); returns the first signal other than SIGNAL_FAIL, or
// SIGNAL_FAIL at the end (also after an allocation error converted into failure).
signal_t hgen(dptr cargp, HGen form);
