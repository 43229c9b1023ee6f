// The garbage collector: marks everything reachable from the roots, slides the surviving
// strings and blocks of the current regions to the start of their regions, updates every
// reference to them and frees the co-expressions that nothing reaches; also collect().
//
// Marks. A block of the current block region is marked by threading: its title is replaced
// by the address of a word that refers to it, that word takes the old title (or the previous
// chain head), and so on, so that the chain from the title runs through every reference and
// ends with the type code. A title above MAXTITLE is therefore a chain head. Blocks of the
// other block regions are marked with TITLE_MARK in the title; a co-expression block (outside
// every region) by replacing its title with the address of the descriptor that reached it.
//
// Marking is not recursive: a block is marked when it is first reached and its fields are
// scanned later from an explicit stack, so long chains of blocks cost heap, not machine stack.
// In a large structure nearly every block reached is a cache miss, so a reference is queued
// with a prefetch of its block and marked a few references later, when the block has arrived.
#include "rmemmgt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "init.h"
#include "interp.h"
#include "qualsort.h"
#include "rcoexpr.h"

dptr *quallist, *qualfree, *equallist;
uword qualsize = 5000;
bool qualfail;
void *(*qualmem)(void *old, size_t nbytes) = realloc;
word coll_tot, coll_stat, coll_str, coll_blk;
void (*window_roots)();
uword gc_stress_every;

namespace {

// Titles at or below this are type codes; above it they head a chain or carry TITLE_MARK.
constexpr title_t MAXTITLE = NTYPECODES;
// Mark of a block outside the current block region.
constexpr title_t TITLE_MARK = 0x8000;

// The words of a chain are of several C++ types (a title, a block pointer field, the vword of
// a descriptor); all are pointer-sized and are read and written as plain bits.
using cell = uintptr_t;
static_assert(sizeof(cell) == sizeof(title_t) && sizeof(cell) == sizeof(union block *));
cell load(const void *p) {
    cell v;
    memcpy(&v, p, sizeof v);
    return v;
}
void store(void *p, cell v) {
    memcpy(p, &v, sizeof v);
}

// ---- Block geometry ----

// Byte size of block bp of type t. A corrupt title or size would make the walks over a
// region run wild, so it stops the program instead.
uword size_of(const union block *bp, title_t t) {
    int bsz = t >= 0 && t < NTYPECODES ? bsizes[t] : -1;
    if (bsz == 0) bsz = bp->bignum.blksize;
    if (bsz <= 0) syserr("invalid block during collection");
    return static_cast<uword>(bsz);
}

bool in_use(const region *r, const void *p) {
    const char *c = static_cast<const char *>(p);
    return r->base <= c && c < r->free;
}

// The older region that held the block marked last, or null; reset by every collection.
// Blocks reached one after another mostly lie in the same region (the elements of one
// structure), so it is tried before the walk over the list of regions.
region *last_older;

// The block region other than the current one that holds p, or null (a static block).
region *older_region(const void *p) {
    if (last_older != nullptr && in_use(last_older, p)) return last_older;
    for (region *r = curblock->Gnext; r != nullptr; r = r->Gnext)
        if (in_use(r, p)) return last_older = r;
    for (region *r = curblock->Gprev; r != nullptr; r = r->Gprev)
        if (in_use(r, p)) return last_older = r;
    return nullptr;
}

// ---- The stack of blocks marked but not yet scanned ----

struct pending {
    union block *bp;
    title_t type; // the block's type code, which its title no longer shows
};
pending *mstack, *mstacktop, *mstackend;
constexpr size_t MSTACK_FIRST = 1024;
// When the stack cannot grow, blocks are scanned by recursion instead, this deep at most:
// few enough for the machine stack of any co-expression.
constexpr int MAX_RECURSION = 1000;
int recursion;

void scan(union block *bp, title_t t);

// Doubles the stack (or makes its first one); false when there is no memory for it.
[[gnu::noinline]] bool grow_mstack() {
    size_t n = static_cast<size_t>(mstackend - mstack);
    size_t want = n == 0 ? MSTACK_FIRST : 2 * n;
    auto *p = static_cast<pending *>(realloc(mstack, want * sizeof(pending)));
    if (p == nullptr) return false;
    mstack = p;
    mstacktop = p + n;
    mstackend = p + want;
    return true;
}

// Schedules block bp of type t for scanning. Kept small so that it is inlined into the
// marking loop; growing the stack is out of line.
inline void defer(union block *bp, title_t t) {
    if (mstacktop == mstackend && !grow_mstack()) [[unlikely]] {
        if (++recursion > MAX_RECURSION) syserr("no memory left to mark reachable blocks");
        scan(bp, t);
        --recursion;
        return;
    }
    *mstacktop++ = pending{bp, t};
}

// ---- References whose block is being fetched ----

// A word that refers to block b and is to be threaded into b's chain.
struct reference {
    void *ref;
    union block *b;
};
// How many references wait for their block: enough to cover a miss to memory.
constexpr unsigned LOOKAHEAD = 16;
static_assert((LOOKAHEAD & (LOOKAHEAD - 1)) == 0);
reference inflight[LOOKAHEAD];
unsigned inflight_next;  // where the next reference goes; the oldest is just after it
unsigned inflight_count; // references waiting, at most LOOKAHEAD

void mark_now(void *ref, union block *b);

// Queues the reference at ref to block b; marks the oldest waiting one when the queue is
// full. Waiting is safe: the word at ref belongs to a block (or root) that has already been
// scanned, and each word is reached once, so nothing reads or writes it meanwhile.
void mark_ref(void *ref, union block *b) {
    // Also the line 32 bytes on: an element block that straddles two lines has its member there.
    __builtin_prefetch(b, 1);
    __builtin_prefetch(reinterpret_cast<char *>(b) + 32, 1);
    reference &slot = inflight[inflight_next];
    reference oldest = slot;
    slot = reference{ref, b};
    inflight_next = (inflight_next + 1) % LOOKAHEAD;
    if (inflight_count < LOOKAHEAD)
        ++inflight_count;
    else
        mark_now(oldest.ref, oldest.b);
}

// Marks the oldest waiting reference; false when none waits.
bool mark_oldest() {
    if (inflight_count == 0) return false;
    const reference &r = inflight[(inflight_next - inflight_count--) % LOOKAHEAD];
    mark_now(r.ref, r.b);
    return true;
}

// Scans until no block is left to scan and no reference waits. Blocks waiting to be scanned
// were read when they were marked, but that may be long ago (a hash segment marks all its
// chain heads at once), so the block LOOKAHEAD places below the top is fetched again early.
void drain() {
    do {
        while (mstacktop != mstack) {
            if (mstacktop - mstack > static_cast<ptrdiff_t>(LOOKAHEAD))
                __builtin_prefetch(mstacktop[-static_cast<ptrdiff_t>(LOOKAHEAD)].bp);
            pending w = *--mstacktop;
            scan(w.bp, w.type);
        }
    } while (mark_oldest());
}

// ---- The blocks reached in the current block region ----

// Marking lists the blocks of the current block region it reaches, up to LISTED_MAX of them.
// When no more are reached, as when the region is full of short-lived values, adjusting and
// compacting visit those blocks in address order instead of every block of the region.
constexpr size_t LISTED_MAX = 4096;
union block *listed[LISTED_MAX + 1]; // the last entry is written by the one too many
size_t nlisted; // blocks listed; LISTED_MAX + 1 once there are too many, and then no longer counted

// Lists block b, which marking has just reached, when `first` (it was not reached before).
inline void list_reached(union block *b, bool first) {
    if (nlisted > LISTED_MAX) return;
    listed[nlisted] = b;
    nlisted += first;
}

// ---- Marking ----

// A type code that no block has: what mark_only returns for a block it leaves alone.
constexpr title_t NOT_NEW = -1;

// Marks block b, which the word at ref refers to, and returns its type code when it still has
// to be scanned: b was not marked before and lies in a block region. ref joins b's chain when
// b is in the current block region, and then holds a chain link until the block is adjusted.
inline title_t mark_only(void *ref, union block *b) {
    if (in_use(curblock, b)) {
        title_t t = b->title;
        store(ref, static_cast<cell>(t));
        b->title = static_cast<title_t>(reinterpret_cast<cell>(ref));
        list_reached(b, t <= MAXTITLE);
        return t <= MAXTITLE ? t : NOT_NEW;
    }
    if (older_region(b) == nullptr) return NOT_NEW; // only region blocks are read
    title_t t = b->title;
    if (t > MAXTITLE) return NOT_NEW;
    b->title = t | TITLE_MARK;
    return t;
}

// Marks block b, referred to by the word at ref, and schedules it for scanning.
void mark_now(void *ref, union block *b) {
    title_t t = mark_only(ref, b);
    if (t != NOT_NEW) defer(b, t);
}

// markptr: the block pointer held in the word at ptr (a field of a block).
void markptr(void *ptr) {
    auto *b = reinterpret_cast<union block *>(load(ptr));
    if (b != nullptr) mark_ref(ptr, b);
}

// A descriptor found in a root, a block or a stack: strings are posted, pointers marked.
void mark_desc(dptr dp) {
    if (is_string(*dp))
        postqual(dp);
    else if (is_pointer(*dp))
        markblock(dp);
}

// Marks co-expression ce, reached through the descriptor at dp; scan() visits its contents.
void mark_coexpr(dptr dp, b_coexpr *ce) {
    ce->title = static_cast<title_t>(reinterpret_cast<cell>(dp));
    defer(as_block(ce), TC_COEXPR);
}

void sweep_stk(b_coexpr *ce);

// sweep: the tended records of ce, then its stack.
void sweep(b_coexpr *ce) {
    for (tend_desc *t = ce->es_tend; t != nullptr; t = t->previous)
        for (int i = 0; i < t->num; ++i) {
            dptr d = &t->d[i];
            if (is_string(*d))
                postqual(d);
            else if (is_pointer(*d) && d->vword.bptr != nullptr)
                markblock(d);
        }
    sweep_stk(ce);
}

stkword *last_of(void *marker, int slots) {
    return static_cast<stkword *>(marker) + slots - 1;
}
stkword *below(void *marker) {
    return static_cast<stkword *>(marker) - 1;
}

// sweep_stk: walks ce's stack down from its top to its first slot (just after the block's
// fields), stepping over frame markers, and marks every descriptor. Walking to the bottom
// rather than stopping below the outermost procedure's arguments also keeps what lies under
// it: the procedure value, and on &main what start-up pushes before main has a frame.
void sweep_stk(b_coexpr *ce) {
    stkword *bottom = reinterpret_cast<stkword *>(ce + 1);
    stkword *s = ce->es_sp;
    pf_marker *pf = ce->es_pfp;
    ef_marker *ef = ce->es_efp;
    gf_marker *gf = ce->es_gfp;
    while (s != nullptr && s >= bottom) {
        if (pf != nullptr && s == last_of(pf, PF_SLOTS)) {
            ef = pf->pf_efp;
            gf = pf->pf_gfp;
            s = below(pf);
            pf = pf->pf_pfp;
        } else if (gf != nullptr && s == last_of(gf, gf_slots(gf->gf_gentype))) {
            if (gf->gf_gentype == GF_PSUSP) pf = gf->gf_pfp;
            ef = gf->gf_efp;
            s = below(gf);
            gf = gf->gf_gfp;
        } else if (ef != nullptr && s == last_of(ef, EF_SLOTS)) {
            gf = ef->ef_gfp;
            s = below(ef);
            ef = ef->ef_efp;
        } else {
            mark_desc(desc_at(s));
            s -= DESC_SLOTS;
        }
    }
}

// ---- Hash chains ----

// How many chains of a hash segment are walked side by side. Each step along a chain is a
// cache miss that depends on the one before; this many walks keep as many misses in flight.
constexpr int WALKS = 32;

// Fetches the words of chain element e that marking reads (it may straddle two lines).
inline void fetch_element(const union block *e) {
    __builtin_prefetch(e, 1);
    __builtin_prefetch(reinterpret_cast<const char *>(e) + sizeof(b_selem) - 1, 1);
}

// Set and table elements agree in their chain link and in where their member or key lies.
static_assert(offsetof(b_selem, clink) == offsetof(b_telem, clink) &&
              offsetof(b_selem, setmem) == offsetof(b_telem, tref));

// Marks element b of a chain, reached through the word at ref, and scans its member (or key
// and value) at once, while its lines are in the cache. Returns the link to follow next: b's
// clink, or null when the chain ends here for this walk (b was reached before, through
// another word, and is scanned from there). Elements come only from the allocators, so b
// lies in a block region and needs no search for it. Whether b lies in the current region
// varies from one element to the next at random, so both kinds of mark are computed and
// the right one is stored without a branch: a block of another region keeps its reference
// (stored back unchanged) and gets TITLE_MARK, which an already marked one has already.
// LIST: the list of reached blocks may still take b (see list_reached).
template <bool LIST>
union block **mark_element(void *ref, union block *b) {
    title_t t = b->title;
    bool current = in_use(curblock, b);
    cell threaded = reinterpret_cast<cell>(ref);
    b->title = current ? static_cast<title_t>(threaded) : t | TITLE_MARK;
    store(ref, current ? static_cast<cell>(t) : reinterpret_cast<cell>(b));
    if constexpr (LIST) list_reached(b, current && t <= MAXTITLE);
    if (t > MAXTITLE) [[unlikely]]
        return nullptr;
    if (t != TC_SELEM && t != TC_TELEM) [[unlikely]] { // not an element: scanned as any block
        defer(b, t);
        return nullptr;
    }
    mark_desc(&b->selem.setmem);
    if (t == TC_TELEM) mark_desc(&b->telem.tval);
    return &b->selem.clink;
}

// Marks the chains headed by heads[0 .. n-1], the slots of a hash segment, WALKS at a time.
// Each walk holds the next element of its chain with the word that refers to it; the element
// was fetched a round of walks ago. A walk whose chain ends takes the next chain.
// Once the list of reached blocks is given up, the elements of a large table are marked
// without looking at it.
template <bool LIST>
void mark_chains(union block **heads, uword n) {
    reference walk[WALKS];
    int live = 0;
    uword next = 0;
    // The next non-empty chain as a walk, fetched; false when there is none.
    auto start = [&](reference &w) {
        for (; next < n; ++next)
            if (union block *e = heads[next]) {
                fetch_element(e);
                w = reference{&heads[next++], e};
                return true;
            }
        return false;
    };
    while (live < WALKS && start(walk[live]))
        ++live;
    while (live > 0) {
        for (int i = 0; i < live;) {
            reference &w = walk[i];
            union block **link = mark_element<LIST>(w.ref, w.b);
            if (link != nullptr && *link != nullptr) {
                w = reference{link, *link};
                fetch_element(w.b);
            } else if (!start(w)) {
                w = walk[--live]; // this walk ends; the last one takes its place
                continue;
            }
            ++i;
        }
    }
}

// Scans block bp of type t: its run of block pointers, then its run of descriptors. A
// co-expression stands for its stack, its activators and its refresh block; a hash segment
// for its chains.
void scan(union block *bp, title_t t) {
    if (t == TC_SLOTS) {
        b_slots &sg = bp->slots;
        size_t nslots =
            (static_cast<size_t>(sg.blksize) - offsetof(b_slots, hslots)) / sizeof(cell);
        if (nlisted > LISTED_MAX)
            mark_chains<false>(sg.hslots, static_cast<uword>(nslots));
        else
            mark_chains<true>(sg.hslots, static_cast<uword>(nslots));
        return;
    }
    if (t == TC_COEXPR) {
        b_coexpr *ce = &bp->coexpr;
        sweep(ce);
        for (astkblk *a = ce->es_actstk; a != nullptr; a = a->astk_nxt)
            for (int i = 0; i < a->nactivators; ++i) {
                descrip act = mk_block(DW_COEXPR, as_block(a->arec[i].activator));
                markblock(&act);
            }
        if (is_pointer(ce->freshblk)) markblock(&ce->freshblk);
        return;
    }
    char *b = reinterpret_cast<char *>(bp);
    char *end = b + size_of(bp, t);
    if (firstp[t] > 0) {
        char *p = b + firstp[t];
        char *pend = ptrno[t] > 0 ? p + static_cast<size_t>(ptrno[t]) * sizeof(cell) : end;
        for (; p < pend; p += sizeof(cell))
            markptr(p);
    }
    if (firstd[t] > 0)
        for (char *d = b + firstd[t]; d < end; d += sizeof(descrip))
            mark_desc(reinterpret_cast<dptr>(d));
}

// Every descriptor of [first, last).
void mark_range(dptr first, dptr last) {
    if (first == nullptr) return; // no program loaded
    for (dptr d = first; d < last; ++d)
        mark_desc(d);
}

// The roots of a collection, in this order.
void mark_roots() {
    markblock(&k_main);
    markblock(&k_current);
    mark_desc(&k_subject);
    mark_desc(&k_progname);
    mark_desc(&maps2);
    mark_desc(&maps3);
    if (window_roots != nullptr) window_roots();
    mark_range(globals, eglobals);
    mark_range(statics, estatics);
    if (k_window[0].dword == DW_FILE) markblock(&k_window[0]);
    // An error recorded by an allocator or getimage may still be waiting for its report.
    for (dptr d : {&k_errorvalue, &t_errorvalue, &k_eventcode, &k_eventsource, &k_eventvalue})
        mark_desc(d);
    drain();
}

// ---- Reclaiming ----

// cofree: releases the co-expressions that were not reached and unmarks the others.
void cofree() {
    k_main.vword.bptr->title = TC_COEXPR;
    coexp_live = 0;
    for (b_coexpr **pp = &stklist; *pp != nullptr;) {
        b_coexpr *ce = *pp;
        if (ce->title != TC_COEXPR) {
            ce->title = TC_COEXPR;
            ++coexp_live;
            pp = &ce->nextstk;
            continue;
        }
        *pp = ce->nextstk;
        for (astkblk *a = ce->es_actstk; a != nullptr;) {
            astkblk *next = a->astk_nxt;
            free(a);
            a = next;
        }
        co_release(ce);
        free(ce);
    }
}

void mvc(size_t n, const char *src, char *dest) {
    if (n != 0 && src != dest) memmove(dest, src, n);
}

// scollect: slides the posted strings of the current string region to its start. Strings
// that overlap or touch form one run and move together, so shared characters stay shared.
// The qualifiers are visited in the order of their characters (qualsort.h); without room
// for that order the region stays as it is, as when the qualifier list could not grow.
void scollect() {
    region *r = curstring;
    size_t n = static_cast<size_t>(qualfree - quallist);
    if (n == 0) {
        r->free = r->base;
        return;
    }
    qual_key *keys = qual_key_space(n);
    if (keys == nullptr) {
        qualfail = true;
        return;
    }
    for (size_t i = 0; i < n; ++i)
        keys[i] = qual_key{static_cast<uint64_t>(quallist[i]->vword.sptr - r->base), quallist[i]};
    keys = sort_qual_keys(keys, keys + n, n);
    char *out = r->base;
    char *p = r->base + keys[0].off;
    char *cend = p;
    for (size_t i = 0; i < n; ++i) {
        dptr d = keys[i].d;
        if (i != 0 && d == keys[i - 1].d) continue;
        char *s = r->base + keys[i].off;
        if (s > cend) {
            mvc(static_cast<size_t>(cend - p), p, out);
            out += cend - p;
            p = cend = s;
        }
        char *e = s + d->dword;
        if (e > cend) cend = e;
        d->vword.sptr = out + (s - p);
    }
    mvc(static_cast<size_t>(cend - p), p, out);
    r->free = out + (cend - p);
}

// How many blocks ahead adjust fetches the first word of a block's chain.
constexpr uword ADJUST_AHEAD = 32;

// adjust: gives every reference to a reached block of the current block region the
// address the block will have after compaction, and restores its title with TITLE_MARK.
// The words of a chain lie anywhere, so each is a cache miss. Blocks of one structure tend
// to lie in runs of one size, so the chain head of the block ADJUST_AHEAD blocks on, if the
// run goes on, is fetched early; when it does not, the word read there is still inside the
// region and fetching whatever it points at does no harm.
// The reached blocks before the first one that is not stay where they are: they get their
// plain title back at once, and the address of that first block left is returned, where
// compaction starts (the region's free pointer when every block was reached).
char *adjust(char *source, char *dest) {
    char *end = curblock->free;
    char *first_left = nullptr;
    for (char *p = source; p < end;) {
        auto *bp = reinterpret_cast<union block *>(p);
        title_t t = bp->title;
        bool reached = t > MAXTITLE;
        while (t > MAXTITLE) {
            auto *ref = reinterpret_cast<void *>(static_cast<cell>(t));
            t = static_cast<title_t>(load(ref));
            store(ref, reinterpret_cast<cell>(dest));
        }
        uword sz = size_of(bp, t);
        if (reached) {
            bp->title = first_left != nullptr ? t | TITLE_MARK : t;
            dest += sz;
        } else if (first_left == nullptr) {
            first_left = p;
        }
        size_t ahead = size_t{ADJUST_AHEAD} * sz;
        if (static_cast<size_t>(end - p) > ahead)
            __builtin_prefetch(reinterpret_cast<void *>(load(p + ahead)), 1);
        p += sz;
    }
    return first_left != nullptr ? first_left : end;
}

// adjust over the listed blocks only, when every reached block is listed; the result is
// adjust's: the first block not reached, or the region's free pointer.
char *adjust_listed(char *dest) {
    std::sort(listed, listed + nlisted);
    char *first_left = nullptr;
    char *next = curblock->base; // just after the last reached block
    for (size_t i = 0; i < nlisted; ++i) {
        union block *bp = listed[i];
        char *p = reinterpret_cast<char *>(bp);
        if (first_left == nullptr && p != next) first_left = next;
        title_t t = bp->title;
        while (t > MAXTITLE) {
            auto *ref = reinterpret_cast<void *>(static_cast<cell>(t));
            t = static_cast<title_t>(load(ref));
            store(ref, reinterpret_cast<cell>(dest));
        }
        uword sz = size_of(bp, t);
        bp->title = first_left != nullptr ? t | TITLE_MARK : t;
        dest += sz;
        next = p + sz;
    }
    return first_left != nullptr ? first_left : next;
}

// compact over the listed blocks only: those from source on move, in runs of neighbours.
void compact_listed(char *source) {
    char *run = nullptr; // the run of marked blocks not yet moved, and its length
    size_t runlen = 0;
    for (size_t i = 0; i < nlisted; ++i) {
        union block *bp = listed[i];
        char *p = reinterpret_cast<char *>(bp);
        if (p < source) continue;
        title_t t = bp->title & ~TITLE_MARK;
        uword sz = size_of(bp, t);
        bp->title = t;
        if (runlen != 0 && run + runlen == p) {
            runlen += sz;
            continue;
        }
        mvc(runlen, run, source);
        source += runlen;
        run = p;
        runlen = sz;
    }
    mvc(runlen, run, source);
    curblock->free = source + runlen;
}

// compact: moves every marked block of the current block region from source on to its new
// address, the first at source; everything before source stays. Neighbouring marked blocks
// move together, as one run.
void compact(char *source) {
    char *run = nullptr; // the run of marked blocks not yet moved, and its length
    size_t runlen = 0;
    for (char *p = source; p < curblock->free;) {
        auto *bp = reinterpret_cast<union block *>(p);
        title_t t = bp->title & ~TITLE_MARK;
        uword sz = size_of(bp, t);
        if (bp->title & TITLE_MARK) {
            bp->title = t;
            if (runlen == 0) run = p;
            runlen += sz;
        } else if (runlen != 0) {
            mvc(runlen, run, source);
            source += runlen;
            runlen = 0;
        }
        p += sz;
    }
    mvc(runlen, run, source);
    curblock->free = source + runlen;
}

void reclaim() {
    cofree();
    if (!qualfail) scollect();
    if (nlisted <= LISTED_MAX)
        compact_listed(adjust_listed(curblock->base));
    else
        compact(adjust(curblock->base, curblock->base));
    curblock->reached = static_cast<uword>(curblock->free - curblock->base);
}

// Clears TITLE_MARK in every block of region r, and records in r->reached the run of marked
// blocks that starts at base, when no block after that run was marked.
void unmark_region(region *r) {
    char *run_end = nullptr; // the first block not marked, once one is found
    bool beyond = false;     // a marked block follows it
    for (char *p = r->base; p < r->free;) {
        auto *bp = reinterpret_cast<union block *>(p);
        if (bp->title & TITLE_MARK) {
            bp->title &= ~TITLE_MARK;
            beyond |= run_end != nullptr;
        } else if (run_end == nullptr) {
            run_end = p;
        }
        p += size_of(bp, bp->title);
    }
    if (run_end == nullptr) run_end = r->free;
    r->reached = beyond ? NOT_A_RUN : static_cast<uword>(run_end - r->base);
}

void unmark_older_regions() {
    for (region *r = curblock->Gnext; r != nullptr; r = r->Gnext)
        unmark_region(r);
    for (region *r = curblock->Gprev; r != nullptr; r = r->Gprev)
        unmark_region(r);
}

} // namespace

void markblock(dptr dp) {
    if (is_var(*dp)) {
        if (is_tvar(*dp)) {
            word tc = type_of(*dp);
            if (tc != TC_TVTBL && tc != TC_TVSUBS) return; // keywords are roots of their own
        } else if (var_offset(*dp) == 0) {
            return; // the named descriptor is marked where it lives
        }
    }
    union block *b = dp->vword.bptr;
    if (b == nullptr) return;
    // Co-expression blocks live outside the regions. They are recognised by the descriptor,
    // not by reading the block: a stack walk can meet the words of an expression marker that
    // a limitation left below its result, and those must never be followed as a pointer.
    if (dp->dword == DW_COEXPR) {
        if (b->title == TC_COEXPR) mark_coexpr(dp, &b->coexpr); // otherwise reached already
        return;
    }
    mark_ref(&dp->vword, b);
}

void postqual(dptr dp) {
    char *s = dp->vword.sptr;
    if (s < curstring->base || s > curstring->free) return;
    if (qualfree == equallist) {
        size_t n = static_cast<size_t>(qualfree - quallist);
        // Twice the size, and room for at least one more entry whatever QLSIZE was.
        uint64_t bigger = std::max<uint64_t>(uint64_t{qualsize} * 2, (n + 1) * sizeof(dptr));
        void *p = bigger <= UINT32_MAX ? qualmem(quallist, bigger) : nullptr;
        if (p == nullptr) {
            qualfail = true;
            return;
        }
        qualsize = static_cast<uword>(bigger);
        quallist = static_cast<dptr *>(p);
        qualfree = quallist + n;
        equallist = quallist + qualsize / sizeof(dptr);
    }
    *qualfree++ = dp;
}

namespace {

// Counts a collection under region code rg, which ends the reservations of the current
// regions.
void count_collection(int rg) {
    curstring->reserved = nullptr;
    curblock->reserved = nullptr;
    ++coll_tot;
    if (rg == RG_STATIC)
        ++coll_stat;
    else if (rg == RG_STRING)
        ++coll_str;
    else if (rg == RG_BLOCK)
        ++coll_blk;
    alcnum = 0;
}

} // namespace

int collect(int rg) {
    count_collection(rg);
    if (sp == nullptr) return 0; // before start-up there is nothing to mark

    b_coexpr *cur = &k_current.vword.bptr->coexpr;
    cur->es_tend = tend;
    cur->es_pfp = pfp;
    cur->es_gfp = gfp;
    cur->es_efp = efp;
    cur->es_sp = sp;

    qualfree = quallist;
    qualfail = false;
    last_older = nullptr;
    nlisted = 0;
    mark_roots();
    reclaim();
    unmark_older_regions();
    return 1;
}

int recollect(int rg) {
    // What the last collection found reachable still is, and nothing else. When the blocks it
    // reached in the current block region form one run from the region's start, and every
    // qualifier was recorded (so the string region was compacted then), collecting would
    // move nothing: it would only drop the blocks after that run.
    if (rg == RG_BLOCK && sp != nullptr && !qualfail && curblock->reached != NOT_A_RUN) {
        count_collection(rg);
        curblock->free = curblock->base + curblock->reached;
        return 1;
    }
    return collect(rg);
}

void set_gc_stress(const char *v) {
    gc_stress = v != nullptr;
    long n = v != nullptr ? strtol(v, nullptr, 10) : 0;
    gc_stress_every = n > 1 && n <= INT32_MAX ? static_cast<uword>(n) : 1;
}

bool stress_due() {
    static uword count;
    if (++count < gc_stress_every) return false;
    count = 0;
    return true;
}

// collect(i, j): region code i (default 0), j bytes wanted (default 0) for codes 2 and 3.
signal_t Zcollect(int, dptr cargp) {
    C_integer i, j;
    if (!def_c_int(&cargp[1], 0, &i)) return fail_with(101, &cargp[1]);
    if (!def_c_int(&cargp[2], 0, &j)) return fail_with(101, &cargp[2]);
    if (j < 0) return ifail_with(205, j);
    if (i < 0 || i > RG_BLOCK) return ifail_with(205, i);
    if (i == RG_STRING || i == RG_BLOCK) {
        region *r = i == RG_STRING ? curstring : curblock;
        if (r->end - r->free >= j)
            collect(i);
        else if (reserve(i, static_cast<uword>(j)) == nullptr)
            return SIGNAL_FAIL;
    } else {
        collect(i);
    }
    cargp[0] = nulldesc;
    return SIGNAL_RETURN;
}
