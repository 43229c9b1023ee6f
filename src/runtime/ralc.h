// Storage regions and allocation: the string and block regions, the allocators of every
// heap block kind (fast path inline here, slow path in ralc.cpp), static storage for
// co-expressions and activator stacks, and the storage counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "descrip.h"

// One region: [base, free) is in use, [free, end) is free. prev/next link the regions of
// one kind in order of creation; Gnext leads to the next older and Gprev to the next
// newer region, in the order the collector searches them.
struct region {
    uword size; // bytes in the area
    char *base;
    char *end; // base + size
    char *free;
    region *prev, *next;
    region *Gprev, *Gnext;
    // Block regions: when the blocks the last collection reached here are exactly those of
    // [base, base + reached), that length; NOT_A_RUN when some block it left lies among them.
    uword reached;
    // The end of the room the last reservation here made, [free, reserved) when free lies
    // below it; the allocations that room was reserved for take it without a collection,
    // also in stress mode. A collection ends every reservation.
    char *reserved = nullptr;
};
constexpr uword NOT_A_RUN = ~uword{0};

// Region codes of reserve and collect.
constexpr int RG_STATIC = 1;
constexpr int RG_STRING = 2;
constexpr int RG_BLOCK = 3;

extern region *curstring; // strings are allocated here
extern region *curblock;  // blocks are allocated here
// Until initalloc runs they carry the initial sizes (500000 bytes; STRSIZE and BLKSIZE
// replace them), and curstring and curblock point at them.
extern region rootstring, rootblock;

extern word memcushion; // percent of the newest region a collection must free (IXCUSHION)
extern word memgrowth;  // percent of the newest region's size for a new one (IXGROWTH)
extern uword stksize;   // bytes of a co-expression block with its stacks (from COEXPSIZE)
extern char *code;      // the code area, allocated by initalloc

// Bytes allocated since start-up (&allocated); never decreased by collection. 64 bits
// wide so that a long run cannot wrap them.
extern uint64_t strtotal, blktotal, stattotal;
extern word alcnum;     // co-expression blocks allocated since the last collection
extern word coexp_live; // co-expressions on stklist after the last collection

// Serial numbers given to the next list, set, table and co-expression.
extern word list_ser, set_ser, table_ser, coexp_ser;

// The serial number in n, which then moves on to the next one; past the largest word it
// wraps round (a record constructor's first serial number comes from the file).
inline word take_serial(word &n) {
    word s = n;
    n = static_cast<word>(static_cast<uword>(n) + 1);
    return s;
}

// Every co-expression block other than &main's, newest first, linked through nextstk.
extern b_coexpr *stklist;

// When set (environment variable TARN_GC_STRESS), every allocation takes the slow path,
// which collects before it looks for room, unless it lies inside room reserved before it
// (see has_room).
extern bool gc_stress;

// The system allocator behind region areas, co-expression blocks and activator stacks;
// tests replace it to refuse requests.
extern void *(*sysmem)(size_t nbytes);

// Start-up allocation: the code area of codesize bytes, the first string and block
// regions (sizes from curstring and curblock) and the qualifier list. Failures are
// start-up errors.
void initalloc(uword codesize);

// Makes sure the current region of kind `rg` (RG_STRING, otherwise the block region) has
// nbytes free and returns its free pointer; may collect or add a region. The allocations
// that take those bytes, until the next collection, start none. On failure records 304,
// 306 or 307 and returns null.
[[nodiscard]] char *reserve(int rg, uword nbytes);

// A new region record with an area of at least nbytes, preferably stdsize bytes, asking
// for less after each refusal of the system; null when even the minimum is refused.
[[nodiscard]] region *newregion(uword nbytes, uword stdsize);

// Gives back bp, which must be the block allocated last in its region ("deallocation
// botch" otherwise).
void deallocate(union block *bp);

// Byte size of block bp, from bsizes or from its blksize word.
uword blocksize(const union block *bp);

// Sum over every region of the chain of r of end - base (regions_size) or free - base
// (regions_used), for &regions and &storage.
uint64_t regions_size(const region *r);
uint64_t regions_used(const region *r);

// ---- Slow paths (ralc.cpp) ----

// Makes room for n bytes in the current region of kind rg, keeping keep[0..nkeep-1] valid
// across a collection (they are updated in place). Records 306 or 307 when n can never
// fit in a region. False when no room was found (the error is recorded).
[[nodiscard]] bool make_room(int rg, size_t n, descrip *keep, int nkeep);

// ---- Fast paths ----

// True when the n bytes at region r's free pointer lie inside its last reservation.
inline bool inside_reservation(const region *r, size_t n) {
    return reinterpret_cast<uintptr_t>(r->free) + n <= reinterpret_cast<uintptr_t>(r->reserved);
}

// True when region r has n bytes free and an allocation of them may take the fast path: in
// stress mode only when they lie inside room reserved before, which no collection may take
// from the allocations it was reserved for.
inline bool has_room(const region *r, size_t n) {
    return __builtin_expect(
        static_cast<size_t>(r->end - r->free) >= n && (!gc_stress || inside_reservation(r, n)), 1);
}

// Takes n bytes of the current block region, which has room for them.
template <class T>
inline T *take_block(size_t n) {
    char *p = curblock->free;
    curblock->free = p + n;
    blktotal += n;
    return reinterpret_cast<T *>(p);
}

// Room for n bytes of blocks, keeping keep[0..nkeep-1] valid; false with the error recorded.
[[nodiscard]] inline bool block_room(size_t n, descrip *keep = nullptr, int nkeep = 0) {
    return has_room(curblock, n) || make_room(RG_BLOCK, n, keep, nkeep);
}

// Sets d[0 .. n-1] to the null value.
inline void null_descrips(descrip *d, size_t n) {
    for (size_t i = 0; i < n; ++i)
        d[i] = descrip{DW_NULL, {0}};
}

// A count as a size: a negative count becomes a size no region can hold, never a
// small one that a multiplication wrapped around to.
constexpr size_t count_of(word n) {
    return static_cast<uword>(n);
}

// Block sizes; every block size is a multiple of 8 so that the next block stays aligned.
constexpr size_t round8(size_t n) {
    return (n + 7) & ~size_t{7};
}
constexpr size_t bignum_bytes(size_t ndigits) {
    return round8(offsetof(b_bignum, digits) + ndigits * sizeof(DIGIT));
}
constexpr size_t lelem_bytes(size_t nslots) {
    return offsetof(b_lelem, lslots) + nslots * sizeof(descrip);
}
constexpr size_t record_bytes(size_t nflds) {
    return offsetof(b_record, fields) + nflds * sizeof(descrip);
}
constexpr size_t slots_bytes(size_t nslots) {
    return offsetof(b_slots, hslots) + nslots * sizeof(union block *);
}
constexpr size_t refresh_bytes(size_t ndesc) {
    return offsetof(b_refresh, elems) + ndesc * sizeof(descrip);
}
// A list gets at least this many slots in its first element block.
constexpr word MINLISTSLOTS = 8;

// ---- Allocators: each returns the new string or block, or null with the error
// recorded in t_errornumber for the caller to report with err_msg(0, ...). ----

// slen bytes in the string region, copied from s, or left for the caller to fill when s
// is null. s may lie in the string region: it is kept valid across a collection.
[[nodiscard]] inline char *alcstr(const char *s, uword slen) {
    if (!has_room(curstring, slen)) {
        descrip q = mk_str(static_cast<word>(slen), s);
        if (!make_room(RG_STRING, slen, &q, s != nullptr)) return nullptr;
        s = q.vword.sptr;
    }
    char *p = curstring->free;
    curstring->free = p + slen;
    strtotal += slen;
    if (s != nullptr && slen > 0) memmove(p, s, slen);
    return p;
}

// A large integer of n digits: msd 0, lsd n - 1, sign 0, digits not set.
[[nodiscard]] inline b_bignum *alcbignum(word n) {
    size_t sz = bignum_bytes(count_of(n));
    if (!block_room(sz)) return nullptr;
    b_bignum *bp = take_block<b_bignum>(sz);
    bp->title = TC_LARGEINT;
    bp->blksize = static_cast<word>(sz);
    bp->msd = 0;
    bp->lsd = n - 1;
    bp->sign = 0;
    return bp;
}

// An empty cset with an uncounted size.
[[nodiscard]] inline b_cset *alccset() {
    if (!block_room(sizeof(b_cset))) return nullptr;
    b_cset *bp = take_block<b_cset>(sizeof(b_cset));
    bp->title = TC_CSET;
    bp->size = -1;
    memset(bp->bits, 0, sizeof bp->bits);
    return bp;
}

// A file block for stream fd with status bits `status` and the name *name.
[[nodiscard]] inline b_file *alcfile(FILE *fd, word status, const descrip *name) {
    descrip nm = *name;
    if (!block_room(sizeof(b_file), &nm, 1)) return nullptr;
    b_file *bp = take_block<b_file>(sizeof(b_file));
    bp->title = TC_FILE;
    bp->fd.fp = fd;
    bp->status = status;
    bp->fname = nm;
    return bp;
}

// An empty table (tcode TC_TABLE) or set header with the next serial number of its kind.
// A table's default value is null until the caller sets it.
[[nodiscard]] inline union block *alchash(word tcode) {
    bool tbl = tcode == TC_TABLE;
    size_t sz = tbl ? sizeof(b_table) : sizeof(b_set);
    if (!block_room(sz)) return nullptr;
    union block *bp = take_block<union block>(sz);
    if (tbl) {
        b_table &t = bp->table;
        t.title = TC_TABLE;
        t.id = take_serial(table_ser);
        t.size = 0;
        t.mask = 0;
        for (auto &h : t.hdir)
            h = nullptr;
        t.defvalue = descrip{DW_NULL, {0}};
    } else {
        b_set &s = bp->set;
        s.title = TC_SET;
        s.id = take_serial(set_ser);
        s.size = 0;
        s.mask = 0;
        for (auto &h : s.hdir)
            h = nullptr;
    }
    return bp;
}

// A hash segment of nslots empty chains.
[[nodiscard]] inline b_slots *alcsegment(word nslots) {
    size_t sz = slots_bytes(count_of(nslots));
    if (!block_room(sz)) return nullptr;
    b_slots *bp = take_block<b_slots>(sz);
    bp->title = TC_SLOTS;
    bp->blksize = static_cast<word>(sz);
    for (word i = 0; i < nslots; ++i)
        bp->hslots[i] = nullptr;
    return bp;
}

// An empty list header for `size` elements with the next list serial number. It first
// makes room for the header and an element block of max(size, MINLISTSLOTS) slots, so
// that the caller's element block follows without a collection in between.
[[nodiscard]] inline b_list *alclist(word size) {
    size_t nslots = count_of(size < MINLISTSLOTS ? MINLISTSLOTS : size);
    if (!block_room(sizeof(b_list) + lelem_bytes(nslots))) return nullptr;
    b_list *bp = take_block<b_list>(sizeof(b_list));
    bp->title = TC_LIST;
    bp->size = size;
    bp->id = take_serial(list_ser);
    bp->listhead = nullptr;
    bp->listtail = nullptr;
    return bp;
}

// A list element block of nslots null slots, nused of them in use from index first.
[[nodiscard]] inline b_lelem *alclstb(word nslots, word first, word nused) {
    size_t sz = lelem_bytes(count_of(nslots));
    if (!block_room(sz)) return nullptr;
    b_lelem *bp = take_block<b_lelem>(sz);
    bp->title = TC_LELEM;
    bp->blksize = static_cast<word>(sz);
    bp->listprev = nullptr;
    bp->listnext = nullptr;
    bp->nslots = nslots;
    bp->first = first;
    bp->nused = nused;
    null_descrips(bp->lslots, count_of(nslots));
    return bp;
}

// A real block taken from room the block region has now; null when that would take a
// collection (the caller then goes the way that may collect).
[[nodiscard]] inline b_real *alcreal_now(double val) {
    if (!has_room(curblock, sizeof(b_real))) return nullptr;
    b_real *bp = take_block<b_real>(sizeof(b_real));
    bp->title = TC_REAL;
    bp->realval = val;
    return bp;
}

[[nodiscard]] inline b_real *alcreal(double val) {
    if (!block_room(sizeof(b_real))) return nullptr;
    return alcreal_now(val);
}

// A record of nflds null fields made by constructor recptr, which gives it its serial
// number (the constructor's fstatic, then incremented).
[[nodiscard]] inline b_record *alcrecd(word nflds, b_proc *recptr) {
    size_t sz = record_bytes(count_of(nflds));
    if (!has_room(curblock, sz)) {
        descrip rp = mk_block(DW_BLOCKREF, as_block(recptr));
        if (!make_room(RG_BLOCK, sz, &rp, 1)) return nullptr;
        recptr = &rp.vword.bptr->proc;
    }
    b_record *bp = take_block<b_record>(sz);
    bp->title = TC_RECORD;
    bp->blksize = static_cast<word>(sz);
    bp->id = take_serial(recptr->fstatic);
    bp->recdesc = recptr;
    null_descrips(bp->fields, count_of(nflds));
    return bp;
}

// A refresh block for a co-expression body at entryx with na descriptors of procedure
// and arguments and nl locals, all null; the frame marker is left to the caller.
[[nodiscard]] inline b_refresh *alcrefresh(word *entryx, int na, int nl) {
    size_t ndesc = count_of(na) + count_of(nl);
    size_t sz = refresh_bytes(ndesc);
    if (!block_room(sz)) return nullptr;
    b_refresh *bp = take_block<b_refresh>(sz);
    bp->title = TC_REFRESH;
    bp->blksize = static_cast<word>(sz);
    bp->ep = entryx;
    bp->numlocals = nl;
    null_descrips(bp->elems, ndesc);
    return bp;
}

// A set element holding *mbr with hash number hn, not yet on a chain.
[[nodiscard]] inline b_selem *alcselem(const descrip *mbr, uword hn) {
    descrip m = *mbr;
    if (!block_room(sizeof(b_selem), &m, 1)) return nullptr;
    b_selem *bp = take_block<b_selem>(sizeof(b_selem));
    bp->title = TC_SELEM;
    bp->clink = nullptr;
    bp->hashnum = hn;
    bp->setmem = m;
    return bp;
}

// A substring trapped variable: len characters from position pos of variable *var.
[[nodiscard]] inline b_tvsubs *alcsubs(word len, word pos, const descrip *var) {
    descrip v = *var;
    if (!block_room(sizeof(b_tvsubs), &v, 1)) return nullptr;
    b_tvsubs *bp = take_block<b_tvsubs>(sizeof(b_tvsubs));
    bp->title = TC_TVSUBS;
    bp->sslen = len;
    bp->sspos = pos;
    bp->ssvar = v;
    return bp;
}

// A table element with null key and value, not yet on a chain.
[[nodiscard]] inline b_telem *alctelem() {
    if (!block_room(sizeof(b_telem))) return nullptr;
    b_telem *bp = take_block<b_telem>(sizeof(b_telem));
    bp->title = TC_TELEM;
    bp->clink = nullptr;
    bp->hashnum = 0;
    bp->tref = descrip{DW_NULL, {0}};
    bp->tval = descrip{DW_NULL, {0}};
    return bp;
}

// A table-element trapped variable for key *ref of table *tbl, with the key's hash.
[[nodiscard]] inline b_tvtbl *alctvtbl(const descrip *tbl, const descrip *ref, uword hashnum) {
    descrip keep[2] = {*tbl, *ref};
    if (!block_room(sizeof(b_tvtbl), keep, 2)) return nullptr;
    b_tvtbl *bp = take_block<b_tvtbl>(sizeof(b_tvtbl));
    bp->title = TC_TVTBL;
    bp->clink = keep[0].vword.bptr;
    bp->hashnum = hashnum;
    bp->tref = keep[1];
    return bp;
}

// A co-expression block of stksize bytes from the system allocator, put on stklist, with
// the next co-expression serial number and an empty saved state; records 305 on failure.
[[nodiscard]] b_coexpr *alccoexp();

// An empty activator-stack block from the system allocator; records 305 on failure.
[[nodiscard]] astkblk *alcactiv();
