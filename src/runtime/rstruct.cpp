// Structure internals: list element blocks used as circular buffers, and the segmented hash
// tables of sets and tables. Every routine that allocates keeps what it holds on the tend
// chain and re-reads it afterwards.
#include "rstruct.h"

#include <array>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"
#include "rcomp.h"
#include "rmemmgt.h"

// Sets and tables share one lookup: their headers agree up to hdir, and their elements in
// clink, hashnum and the key.
static_assert(offsetof(b_set, size) == offsetof(b_table, size) &&
              offsetof(b_set, mask) == offsetof(b_table, mask) &&
              offsetof(b_set, hdir) == offsetof(b_table, hdir));
static_assert(offsetof(b_selem, clink) == offsetof(b_telem, clink) &&
              offsetof(b_selem, hashnum) == offsetof(b_telem, hashnum) &&
              offsetof(b_selem, setmem) == offsetof(b_telem, tref));

// ---- Lists ----

namespace {

// A new, empty element block for a list of `size` elements: half that size, at least the
// minimum, asking for a quarter as much after each refusal. Null with the error recorded.
b_lelem *new_lelem(word size) {
    word n = size / 2 > MINLISTSLOTS ? size / 2 : MINLISTSLOTS;
    for (;;) {
        b_lelem *bp = alclstb(n, 0, 0);
        if (bp != nullptr || n / 4 < MINLISTSLOTS) return bp;
        n /= 4;
    }
}

} // namespace

rc_t list_add_block(dptr l, dptr val, bool front) {
    Tended<2> t;
    t[0] = *l;
    t[1] = *val;
    b_lelem *nb = new_lelem(l->vword.bptr->list.size);
    if (nb == nullptr) return RC_PENDING_ERROR;
    b_list *lp = &t[0].vword.bptr->list;
    if (front) {
        lp->listhead->lelem.listprev = as_block(nb);
        nb->listnext = lp->listhead;
        lp->listhead = as_block(nb);
    } else {
        lp->listtail->lelem.listnext = as_block(nb);
        nb->listprev = lp->listtail;
        lp->listtail = as_block(nb);
    }
    return list_add(&t[0], &t[1], front);
}

void c_put(dptr l, dptr val) {
    if (list_put(l, val) != RC_OK) fatalerr(0, nullptr);
}

void c_push(dptr l, dptr val) {
    if (list_push(l, val) != RC_OK) fatalerr(0, nullptr);
}

void cpslots(dptr dp1, dptr slotptr, word i, word j) {
    if (j <= i) return;
    b_list *lp = &dp1->vword.bptr->list;
    word k = i;
    b_lelem *bp = list_block(lp, &k);
    for (word n = 0; n < j - i; ++n, ++k) {
        while (k > bp->nused) {
            bp = &bp->listnext->lelem;
            k = 1;
        }
        slotptr[n] = bp->lslots[ring_slot(bp, bp->first + k - 1)];
    }
}

rc_t cplist(dptr dp1, dptr dp2, word i, word j) {
    word size = j - i;
    Tended<1> src;
    src[0] = *dp1;
    b_list *l = alclist(size);
    if (l == nullptr) return RC_PENDING_ERROR;
    TendedBlock<b_list> lp(l, DW_LIST);
    b_lelem *bp = alclstb(size > 0 ? size : MINLISTSLOTS, 0, size);
    if (bp == nullptr) return RC_PENDING_ERROR;
    lp->listhead = lp->listtail = as_block(bp);
    cpslots(&src[0], bp->lslots, i, j);
    *dp2 = lp.desc();
    return RC_OK;
}

// ---- Sets and tables ----

const uword segsize[HSEGS] = {16,     16,     32,     64,      128,     256,    512,
                              1024,   2048,   4096,   8192,    16384,   32768,  65536,
                              131072, 262144, 524288, 1048576, 2097152, 4194304};
static_assert(4194304 == 16u << (HSEGS - 2));

namespace {

// log2h[i]: the number of significant bits of i (0 for 0).
constexpr std::array<unsigned char, 512> log2h = [] {
    std::array<unsigned char, 512> a{};
    for (unsigned i = 1; i < a.size(); ++i)
        a[i] = static_cast<unsigned char>(a[i / 2] + 1);
    return a;
}();

// The element after e in its chain.
inline union block *&next_of(union block *e) {
    return e->selem.clink;
}
inline uword hnum(const union block *e) {
    return e->selem.hashnum;
}

// How many slots ahead each_slot fetches the first element of a chain.
constexpr uword SLOTS_AHEAD = 8;

// Applies f(head, k) to the chain head of every slot k of header h in slot order. f walks
// the chain, a cache miss per element, so the first element of a later chain is fetched
// meanwhile.
template <class F>
void each_slot(b_set &h, int nsegs, F f) {
    uword k = 0;
    for (int i = 0; i < nsegs; ++i) {
        union block **heads = h.hdir[i]->hslots;
        for (uword j = 0; j < segsize[i]; ++j) {
            if (j + SLOTS_AHEAD < segsize[i]) __builtin_prefetch(heads[j + SLOTS_AHEAD], 1);
            f(&heads[j], k++);
        }
    }
}

// Number of segments present.
int segments(const b_set &h) {
    int n = 0;
    while (n < HSEGS && h.hdir[n] != nullptr)
        ++n;
    return n;
}

// How many chains hgrow splits side by side. Each step along a chain is a cache miss that
// depends on the step before; this many walks keep as many misses in flight.
constexpr int SPLITS = 16;

// Fetches the words of element e that a split reads and writes: clink and hashnum, which
// may lie on two lines.
inline void fetch_links(const union block *e) {
    const char *c = reinterpret_cast<const char *>(e);
    __builtin_prefetch(c + offsetof(b_selem, clink), 1);
    __builtin_prefetch(c + offsetof(b_selem, hashnum) + sizeof(uword) - 1, 1);
}

// One chain being split: the element to place next, fetched a round of walks ago, and the
// links at which the elements that stay and those that move are appended.
struct split_walk {
    union block *e;
    union block **stay, **moved;
};

// Splits the chain of every slot k of the first nsegs segments of h: the elements with
// `bit` set in their hash move, in order, to slot k of ns (empty before); the others stay,
// in order. SPLITS chains are split at a time, a step of each in turn.
void split_chains(b_set &h, int nsegs, b_slots *ns, uword bit) {
    split_walk walk[SPLITS];
    int live = 0;
    int seg = 0;
    uword j = 0, k = 0; // the next slot: its index in segment seg, its number in h
    // The next non-empty chain as a walk, its first element fetched; false when none is left.
    auto start = [&](split_walk &w) {
        for (; seg < nsegs; ++seg, j = 0) {
            union block **heads = h.hdir[seg]->hslots;
            for (; j < segsize[seg]; ++j, ++k)
                if (heads[j] != nullptr) {
                    fetch_links(heads[j]);
                    w = split_walk{heads[j], &heads[j], &ns->hslots[k]};
                    ++j, ++k;
                    return true;
                }
        }
        return false;
    };
    while (live < SPLITS && start(walk[live]))
        ++live;
    while (live > 0) {
        for (int i = 0; i < live;) {
            split_walk &w = walk[i];
            union block *e = w.e;
            union block **&to = (hnum(e) & bit) ? w.moved : w.stay;
            *to = e;
            to = &next_of(e);
            w.e = next_of(e);
            if (w.e != nullptr) {
                fetch_links(w.e);
            } else {
                *w.stay = nullptr;
                *w.moved = nullptr;
                if (!start(w)) {
                    w = walk[--live]; // this walk ends; the last one takes its place
                    continue;
                }
            }
            ++i;
        }
    }
}

// Merges chain b into the chain at *head by hash number, b's element first on a tie.
void merge_chain(union block **head, union block *b) {
    union block *a = *head;
    union block **out = head;
    while (a != nullptr && b != nullptr) {
        union block *&pick = hnum(b) <= hnum(a) ? b : a;
        *out = pick;
        out = &next_of(pick);
        pick = next_of(pick);
    }
    *out = a != nullptr ? a : b;
}

} // namespace

union block *hmake(word tcode, word nslots, word nelem) {
    int64_t want = nslots != 0 ? nslots : (int64_t{nelem} + LOAD_FACTOR - 1) / LOAD_FACTOR;
    int seg = 0;
    for (int64_t total = segsize[0]; total < want && seg < HSEGS - 1;)
        total += segsize[++seg];
    bool tbl = tcode == TC_TABLE;
    size_t bytes = (tbl ? sizeof(b_table) : sizeof(b_set)) +
                   count_of(nelem) * (tbl ? sizeof(b_telem) : sizeof(b_selem));
    for (int i = 0; i <= seg; ++i)
        bytes += slots_bytes(segsize[i]);
    if (!block_room(bytes)) return nullptr;
    union block *b = alchash(tcode);
    if (b == nullptr) return nullptr;
    TendedBlock<b_set> pb(&b->set); // a table header starts like a set header
    for (int i = seg; i >= 0; --i) {
        b_slots *sg = alcsegment(static_cast<word>(segsize[i]));
        if (sg == nullptr) return nullptr;
        pb->hdir[i] = sg;
    }
    pb->mask = (16 << seg) - 1;
    return as_block(pb.get());
}

// Segment 0 holds the slots below 2^SEG0_BITS, segment k > 0 those from 2^(SEG0_BITS + k - 1):
// the segment of slot s is the number of significant bits of s >> SEG0_BITS. hchain reads it
// from log2h while that number is within the table, otherwise for the number HIGH_SHIFT bits
// shorter, which every slot number keeps within it.
constexpr int SEG0_BITS = 4;
constexpr int HIGH_SHIFT = 10;
// A number past the table has at least HIGH_SHIFT significant bits, so they may be dropped;
// the slots of all segments together number (segment 0's) << (HSEGS - 1).
static_assert((size_t{1} << (HIGH_SHIFT - 1)) <= log2h.size());
static_assert((((1u << SEG0_BITS) << (HSEGS - 1)) >> (SEG0_BITS + HIGH_SHIFT)) <= log2h.size());

union block **hchain(union block *pb, uword hn) {
    b_set &h = pb->set;
    uword s = hn & static_cast<uword>(h.mask);
    int seg = s < log2h.size() << SEG0_BITS ? log2h[s >> SEG0_BITS]
                                            : log2h[s >> (SEG0_BITS + HIGH_SHIFT)] + HIGH_SHIFT;
    return &h.hdir[seg]->hslots[hn & (segsize[seg] - 1)];
}

namespace {

// equiv(m, x) without a call for the commonest members, word integers.
inline bool same_member(dptr m, dptr x) {
    if (m->dword == DW_INTEGER) return x->dword == DW_INTEGER && m->vword.integr == x->vword.integr;
    return equiv(m, x) != 0;
}

} // namespace

union block **memb(union block *pb, dptr x, uword hn, int *res) {
    union block **link = hchain(pb, hn);
    for (union block *e; (e = *link) != nullptr && hnum(e) <= hn; link = &next_of(e)) {
        if (hnum(e) == hn && same_member(&e->selem.setmem, x)) {
            *res = 1;
            return link;
        }
    }
    *res = 0;
    return link;
}

descrip table_value(union block *tbl, dptr x, uword hn) {
    int found;
    union block **link = memb(tbl, x, hn, &found);
    return found ? (*link)->telem.tval : tbl->table.defvalue;
}

void addmem(union block *pb, union block *pe, union block **pl) {
    next_of(pe) = *pl;
    *pl = pe;
    ++pb->set.size;
}

void hgrow(union block *pb) {
    if (pb->set.hdir[HSEGS - 1] != nullptr) return;
    Tended<1> t;
    t[0] = mk_block(DW_BLOCKREF, pb);
    b_slots *ns = alcsegment(pb->set.mask + 1);
    if (ns == nullptr) return; // the chains just get longer
    b_set &h = t[0].vword.bptr->set;
    int n = segments(h);
    uword bit = static_cast<uword>(h.mask) + 1;
    split_chains(h, n, ns, bit);
    h.hdir[n] = ns;
    h.mask = 2 * h.mask + 1;
}

namespace {

// Whether h, holding `size` elements, is past its load and has a segment left to grow by.
bool grows_at(const b_set &h, int64_t size) {
    return size > LOAD_FACTOR * (int64_t{h.mask} + 1) && h.hdir[HSEGS - 1] == nullptr;
}

} // namespace

void hgrow_if_full(union block *pb) {
    if (grows_at(pb->set, pb->set.size)) hgrow(pb);
}

void hshrink(union block *pb) {
    b_set &h = pb->set;
    while (h.hdir[1] != nullptr && h.size < h.mask + 1) {
        int top = segments(h) - 1;
        b_slots *old = h.hdir[top];
        h.hdir[top] = nullptr;
        each_slot(h, top, [&](union block **head, uword k) { merge_chain(head, old->hslots[k]); });
        h.mask >>= 1;
    }
}

union block *hgfirst(union block *bp, hgstate *s) {
    s->segnum = 0;
    s->slotnum = -1;
    s->tmask = bp->set.mask;
    for (int i = 0; i < HSEGS; ++i) {
        s->sgmask[i] = 0;
        s->sghash[i] = 0;
    }
    return hgnext(bp, s, nullptr);
}

union block *hgnext(union block *bp, hgstate *s, union block *ep) {
    b_set &h = bp->set;
    union block *e = nullptr;
    if (ep != nullptr) {
        e = next_of(ep);
        if (h.mask != s->tmask && (e == nullptr || hnum(e) != hnum(ep))) {
            // The table grew since ep was produced: note, for each segment added since, where
            // the generation stood, then resume this slot after ep's hash number.
            uword hn = hnum(ep);
            for (int i = 1; i < HSEGS; ++i) {
                if ((16 << (i - 1)) > s->tmask) {
                    s->sgmask[i] = s->tmask;
                    s->sghash[i] = hn;
                }
            }
            s->tmask = h.mask;
            e = h.hdir[s->segnum]->hslots[s->slotnum];
            while (e != nullptr && hnum(e) <= hn)
                e = next_of(e);
        }
    }
    while (e == nullptr) {
        if (++s->slotnum >= static_cast<word>(segsize[s->segnum])) {
            s->slotnum = 0;
            if (++s->segnum >= HSEGS || h.hdir[s->segnum] == nullptr) return nullptr;
        }
        e = h.hdir[s->segnum]->hslots[s->slotnum];
        // A slot of a segment added during the generation holds elements split off a slot
        // that may have been generated already, wholly or up to a hash number.
        for (int i = s->segnum; i > 0 && s->sgmask[i] != 0; --i) {
            uword m = static_cast<uword>(s->sgmask[i]);
            uword here = m & static_cast<uword>(s->slotnum), then = m & s->sghash[i];
            if (here < then) {
                e = nullptr;
                break;
            }
            if (here == then)
                while (e != nullptr && hnum(e) <= s->sghash[i])
                    e = next_of(e);
        }
    }
    return e;
}

namespace {

// Replaces the elements of every chain of h, a copy whose slots still lead to the original's
// elements, by new ones in the same order. The room for them has been made: nothing collects.
void copy_chains(b_set &h, bool tbl) {
    size_t bytes = tbl ? sizeof(b_telem) : sizeof(b_selem);
    each_slot(h, segments(h), [&](union block **link, uword) {
        for (union block *old; (old = *link) != nullptr; link = &next_of(*link)) {
            union block *ne = take_block<union block>(bytes);
            if (tbl) {
                ne->telem.tref = old->telem.tref;
                ne->telem.tval = old->telem.tval;
            } else {
                ne->selem.setmem = old->selem.setmem;
            }
            ne->title = tbl ? TC_TELEM : TC_SELEM;
            ne->selem.hashnum = hnum(old);
            next_of(ne) = next_of(old);
            *link = ne;
        }
    });
}

} // namespace

rc_t cpset(dptr dp1, dptr dp2, word n) {
    Tended<2> t;
    t[0] = *dp1;
    bool tbl = dp1->dword == DW_TABLE;
    union block *pb = hmake(tbl ? TC_TABLE : TC_SET, dp1->vword.bptr->set.mask + 1, n);
    if (pb == nullptr) return RC_PENDING_ERROR;
    t[1] = mk_block(t[0].dword, pb);
    // hmake made room for n elements; the copy takes one for each of the original's.
    size_t ebytes = tbl ? sizeof(b_telem) : sizeof(b_selem);
    if (!block_room(count_of(t[0].vword.bptr->set.size) * ebytes)) return RC_PENDING_ERROR;
    b_set &src = t[0].vword.bptr->set, &dst = t[1].vword.bptr->set;
    dst.size = src.size;
    dst.mask = src.mask;
    if (tbl) t[1].vword.bptr->table.defvalue = t[0].vword.bptr->table.defvalue;
    int nsegs = segments(src);
    for (int i = 0; i < nsegs; ++i)
        std::memcpy(dst.hdir[i]->hslots, src.hdir[i]->hslots, segsize[i] * sizeof(union block *));
    copy_chains(dst, tbl);
    hshrink(t[1].vword.bptr);
    *dp2 = t[1];
    return RC_OK;
}

namespace {

// True when an element of `bytes` bytes can be allocated without a collection. Then a new
// member or key is looked up first and its element allocated only when it is new: the same
// outcome as allocating first and giving the element back when it is not needed.
bool room_for_element(size_t bytes) {
    return has_room(curblock, bytes);
}

// Integer members are often inserted in arithmetic progressions (a loop over a range). Each
// lookup then misses the cache on its chain head and on most elements it visits, one after
// the other. Once two steps agree, insertion guesses the next AHEAD members of the
// progression and takes each guessed lookup's walk one element further every PACE
// insertions, fetching that element, so that by the time a guessed member arrives its walk
// is in the cache. A wrong guess costs only the fetches. A walk that reaches the place
// where its lookup stops before the member arrives is that lookup, as long as the chain has
// not changed there since.
//
// A step reads the element that the walk's previous step fetched. One insertion takes less
// time than a miss, so a walk stepped on every insertion would wait for that miss on every
// insertion; PACE insertions give the fetch time to arrive. A walk fetches DEPTH lines ahead
// of its own lookup, its chain head and the elements after it: with up to five members per
// slot on average a lookup visits three or four elements, but one in fifty visits ten or
// more, and each element not fetched ahead is a full miss.
constexpr int PACE = 3;
constexpr int DEPTH = 10;
constexpr int AHEAD = PACE * DEPTH;
// Members a set must hold before its insertions are followed: a smaller set stays in the
// caches, where the fetches would only cost time.
constexpr word FOLLOW_FROM = 1 << 16;
// Room for the walks: one bit of a word each, so that the ring wraps round with a mask and
// the walks still under way are a set of bits.
constexpr int RING = 32;
static_assert(AHEAD <= RING && (RING & (RING - 1)) == 0);
using ring_bits = uint32_t;
static_assert(sizeof(ring_bits) * 8 == RING);

// due[n], with n walks in the ring: the walks, counted from the front, that take a step
// when another member arrives, those started a multiple of PACE insertions ago.
constexpr std::array<ring_bits, AHEAD + 1> due = [] {
    std::array<ring_bits, AHEAD + 1> d{};
    for (int n = 0; n <= AHEAD; ++n)
        for (int i = n - PACE; i >= 0; i -= PACE)
            d[n] |= ring_bits{1} << i;
    return d;
}();

// The walk of one guessed lookup.
struct guessed {
    uword hn;           // the guessed member's hash number
    union block **link; // the link holding the element the walk stands on; at first the head
    union block *at;    // *link as last read, fetched then; null at the end of the chain
    bool read;          // whether the head has been read yet
};

// The progression being followed. The walks hold raw element addresses, which stay valid
// blocks until the next collection (chain elements are never given back), and links that
// stay in their chains while no member is deleted and the set does not grow; so they are
// dropped when the set, its mask or the collection count differs, and by a deletion.
struct progression {
    union block *set;
    word colls, mask;
    uword last, step;
    int front, count; // the walks, circularly, of last + step, last + 2 * step, ...
    ring_bits going;  // the walks that have not yet reached where their lookups stop
    guessed walks[RING];
};
progression prog;

// Fetches the words of element e that a lookup reads (it may straddle two lines).
void fetch_element(union block *e) {
    const char *c = reinterpret_cast<const char *>(e);
    __builtin_prefetch(c + offsetof(b_selem, clink));
    __builtin_prefetch(c + sizeof(b_selem) - 1);
}

// Takes walk g one element further, reading the element fetched at its previous step.
// False when the walk has got where its lookup stops, at g.at: it takes no more steps.
bool advance(guessed &g) {
    if (g.read) {
        if (g.at == nullptr || hnum(g.at) >= g.hn) return false;
        g.link = &next_of(g.at);
    }
    g.read = true;
    g.at = *g.link;
    if (g.at == nullptr) return false;
    fetch_element(g.at);
    return true;
}

// The lookup of member x (hash number g.hn) that walk g has made: the link memb would return,
// with *found set; null when the walk has not got as far as the lookup goes, when elements
// with x's hash number follow that are not x, or when an element has been linked in since
// where the walk stopped.
union block **walked_lookup(const guessed &g, dptr x, int *found) {
    if (!g.read || *g.link != g.at) return nullptr;
    if (g.at == nullptr || hnum(g.at) > g.hn) {
        *found = 0;
        return g.link;
    }
    if (hnum(g.at) < g.hn || !same_member(&g.at->selem.setmem, x)) return nullptr;
    *found = 1;
    return g.link;
}

// Starts the walk of member y of set pb: only its chain head is fetched yet.
guessed start_walk(union block *pb, uword y) {
    uword hn = int_hash(static_cast<word>(y));
    union block **link = hchain(pb, hn);
    __builtin_prefetch(link);
    return guessed{hn, link, nullptr, false};
}

// Records integer member *x about to be looked up in set pb and fetches ahead. Returns the
// lookup when x's walk has made it (see walked_lookup), else null.
union block **follow_progression(union block *pb, dptr x, int *found) {
    progression &p = prog;
    uword ux = static_cast<uword>(x->vword.integr); // wraps round; a wrapped guess is merely wrong
    if (pb != p.set || p.colls != coll_tot || p.mask != pb->set.mask) {
        p = progression{pb, coll_tot, pb->set.mask, ux, 0, 0, 0, 0, {}};
        return nullptr;
    }
    uword step = ux - p.last;
    p.last = ux;
    if (step != p.step) {
        p.step = step;
        p.count = 0;
        p.going = 0;
        return nullptr;
    }
    if (step == 0) return nullptr;
    union block **link = nullptr;
    if (p.count > 0) { // the front walk is x's own
        link = walked_lookup(p.walks[p.front], x, found);
        p.going &= ~(ring_bits{1} << p.front);
        p.front = (p.front + 1) & (RING - 1);
        --p.count;
    }
    // The walk i places behind the front was started count - i insertions ago; those
    // started a multiple of PACE insertions ago and still going take their next step.
    for (ring_bits m = std::rotl(due[p.count], p.front) & p.going; m != 0; m &= m - 1) {
        int w = std::countr_zero(m);
        if (!advance(p.walks[w])) p.going &= ~(ring_bits{1} << w);
    }
    for (; p.count < AHEAD; ++p.count) {
        int w = (p.front + p.count) & (RING - 1);
        p.walks[w] = start_walk(pb, ux + p.step * static_cast<uword>(p.count + 1));
        p.going |= ring_bits{1} << w;
    }
    return link;
}

// Drops the walks along set pb, whose links may lead out of its chains once a member goes.
void forget_walks(union block *pb) {
    if (prog.set == pb) prog.set = nullptr;
}

} // namespace

rc_t set_insert(dptr sp, dptr x) {
    if (room_for_element(sizeof(b_selem))) {
        uword hn = x->dword == DW_INTEGER ? int_hash(x->vword.integr) : hash(x);
        union block *pb = sp->vword.bptr;
        int found;
        union block **link = nullptr;
        if (x->dword == DW_INTEGER && pb->set.size > FOLLOW_FROM)
            link = follow_progression(pb, x, &found);
        if (link == nullptr) link = memb(pb, x, hn, &found);
        if (!found) {
            add_in_room(pb, x, hn, link);
            hgrow_if_full(pb);
        }
        return RC_OK;
    }
    Tended<2> t;
    t[0] = *sp;
    t[1] = *x;
    uword hn = hash(&t[1]);
    b_selem *se = alcselem(&t[1], hn);
    if (se == nullptr) return RC_PENDING_ERROR;
    union block *pb = t[0].vword.bptr;
    int found;
    union block **link = memb(pb, &t[1], hn, &found);
    if (found) {
        deallocate(as_block(se));
    } else {
        addmem(pb, as_block(se), link);
        hgrow_if_full(pb);
    }
    return RC_OK;
}

void add_in_room(union block *pb, const descrip *x, uword hn, union block **pl) {
    b_selem *se = take_block<b_selem>(sizeof(b_selem));
    se->title = TC_SELEM;
    se->hashnum = hn;
    se->setmem = *x;
    addmem(pb, as_block(se), pl);
}

namespace {

// A table element from room that the insertion found before its lookup; the caller fills
// it in.
b_telem *telem_in_room() {
    b_telem *te = take_block<b_telem>(sizeof(b_telem));
    te->title = TC_TELEM;
    return te;
}

// Fills in element te with key *k (hash hn) and value *v and links it into pb at link.
void link_telem(union block *pb, b_telem *te, dptr k, uword hn, dptr v, union block **link) {
    te->hashnum = hn;
    te->tref = *k;
    te->tval = *v;
    addmem(pb, as_block(te), link);
}

// Gives key *k (hash hn) of table pb the value *v. te is a fresh element, linked when the
// key is new and given back otherwise; or null when the region has room for one, which is
// then allocated only for a new key. *k and *v may lie in blocks: nothing collects before
// they are copied.
void table_store(union block *pb, dptr k, uword hn, dptr v, b_telem *te) {
    int found;
    union block **link = memb(pb, k, hn, &found);
    if (found) {
        (*link)->telem.tval = *v;
        if (te != nullptr) deallocate(as_block(te));
        return;
    }
    link_telem(pb, te != nullptr ? te : telem_in_room(), k, hn, v, link);
    hgrow_if_full(pb);
}

} // namespace

b_telem *table_add_now(union block *tbl, dptr k, uword hn, union block **link) {
    if (grows_at(tbl->set, tbl->set.size + 1) || !room_for_element(sizeof(b_telem))) return nullptr;
    b_telem *te = telem_in_room();
    link_telem(tbl, te, k, hn, &nulldesc, link);
    return te;
}

rc_t table_insert(dptr tp, dptr x, dptr y) {
    if (room_for_element(sizeof(b_telem))) {
        table_store(tp->vword.bptr, x, hash(x), y, nullptr);
        return RC_OK;
    }
    Tended<3> t;
    t[0] = *tp;
    t[1] = *x;
    t[2] = *y;
    b_telem *te = alctelem();
    if (te == nullptr) return RC_PENDING_ERROR;
    table_store(t[0].vword.bptr, &t[1], hash(&t[1]), &t[2], te);
    return RC_OK;
}

rc_t tvtbl_asgn(dptr dest, dptr src) {
    if (room_for_element(sizeof(b_telem))) {
        b_tvtbl &tv = dest->vword.bptr->tvtbl;
        table_store(tv.clink, &tv.tref, tv.hashnum, src, nullptr);
        return RC_OK;
    }
    Tended<2> t;
    t[0] = *dest;
    t[1] = *src;
    b_telem *te = alctelem();
    if (te == nullptr) return RC_PENDING_ERROR;
    b_tvtbl &tv = t[0].vword.bptr->tvtbl;
    table_store(tv.clink, &tv.tref, tv.hashnum, &t[1], te);
    return RC_OK;
}

void hdelete(union block *pb, dptr x) {
    int found;
    union block **link = memb(pb, x, hash(x), &found);
    if (!found) return;
    forget_walks(pb);
    *link = next_of(*link);
    --pb->set.size;
}

signal_t hgen(dptr cargp, HGen form) {
    Tended<2> t; // the structure and the element produced last
    t[0] = cargp[1];
    hgstate st;
    for (union block *ep = hgfirst(t[0].vword.bptr, &st); ep != nullptr;
         ep = hgnext(t[0].vword.bptr, &st, t[1].vword.bptr)) {
        t[1] = mk_block(DW_BLOCKREF, ep);
        if (form == HGen::variable) {
            b_tvtbl *tv = alctvtbl(&t[0], &ep->telem.tref, hnum(ep));
            if (tv == nullptr) return fail_with(0, nullptr);
            cargp[0] = mk_block(DW_TVTBL, as_block(tv));
        } else {
            cargp[0] = ep->selem.setmem;
        }
        signal_t sig = interp(GF_CSUSP, cargp);
        if (sig != SIGNAL_FAIL) return sig;
    }
    return SIGNAL_FAIL;
}
