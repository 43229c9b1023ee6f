// Storage regions: start-up allocation, the search for room with its growth policy, new
// regions, giving a block back, and the static storage of co-expressions.
#include "ralc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "errmsg.h"
#include "rmemmgt.h"

region rootstring = {500000, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
region rootblock = {500000, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
region *curstring = &rootstring;
region *curblock = &rootblock;
word memcushion = 10;
word memgrowth = 200;
uword stksize = 2000;
char *code;
uint64_t strtotal, blktotal, stattotal;
word alcnum;
word coexp_live;
word list_ser = 1, set_ser = 1, table_ser = 1, coexp_ser = 2;
b_coexpr *stklist;
bool gc_stress;
void *(*sysmem)(size_t nbytes) = malloc;

// The smallest region ever created.
constexpr uword MINREGION = 5000;
// The share of the newest region, in percent, that a collection must leave free at least,
// whatever memcushion says: a region mostly full of live data would be collected again soon,
// and a collection costs in proportion to what is live (every live string qualifier is
// sorted, every live block marked and moved), so it is cheaper to grow. With half left free
// a program whose live data only grows (a table filled with millions of keys) has each of
// its blocks marked about twice over all its collections.
constexpr word REGION_CUSHION = 50;
// alccoexp collects first once more co-expression blocks have been allocated since the last
// collection than this, or than that collection left alive, whichever is more. A collection
// scans every live co-expression, so waiting for as many new ones as there are live ones keeps
// the cost of creation constant on average, while at most about twice as many blocks as are
// live (and at least this many) are kept before the dead ones are released.
constexpr word COEXP_BEFORE_COLLECT = 25;

// Gives rp an area of `size` bytes from the system; false when it is refused. Regions take
// the system's own page policy: asking for huge pages made each first touch of a large region
// cost a whole huge page made up on the spot, which varied from run to run by more than the
// fewer translation misses gained.
static bool give_area(region *rp, uword size) {
    char *area = static_cast<char *>(sysmem(size));
    if (area == nullptr) return false;
    *rp = region{size, area, area + size, area, nullptr, nullptr, nullptr, nullptr, 0};
    return true;
}

// The first region of a chain, with size bytes; a start-up error `msg` when refused.
static region *first_region(uword size, const char *msg) {
    region *rp = static_cast<region *>(malloc(sizeof(region)));
    if (rp == nullptr || !give_area(rp, size)) error(nullptr, msg);
    return rp;
}

void initalloc(uword codesize) {
    code = static_cast<char *>(malloc(codesize));
    if (code == nullptr)
        error(nullptr, "insufficient memory, corrupted icode file, or wrong platform");
    set_gc_stress(getenv("TARN_GC_STRESS"));
    curstring = first_region(curstring->size, "insufficient memory for string region");
    curblock = first_region(curblock->size, "insufficient memory for block region");
    quallist = static_cast<dptr *>(malloc(qualsize));
    if (quallist == nullptr) error(nullptr, "insufficient memory for qualifier list");
    qualfree = quallist;
    equallist = quallist + qualsize / sizeof(dptr);
}

static uword free_bytes(const region *r) {
    return static_cast<uword>(r->end - r->free);
}

// The first region with nbytes free: r and the older ones through prev, then the newer
// ones through next.
static region *findgap(region *r, uword nbytes) {
    for (region *p = r; p != nullptr; p = p->prev)
        if (free_bytes(p) >= nbytes) return p;
    for (region *p = r->next; p != nullptr; p = p->next)
        if (free_bytes(p) >= nbytes) return p;
    return nullptr;
}

// Links the new region nr after curr, the newest region of its chain.
static void link_region(region *curr, region *nr) {
    nr->prev = curr;
    nr->next = nullptr;
    curr->next = nr;
    nr->Gnext = curr;
    nr->Gprev = curr->Gprev;
    if (curr->Gprev != nullptr) curr->Gprev->Gnext = nr;
    curr->Gprev = nr;
}

// percent % of size (size / 100 first), at least nbytes, never beyond a region's size.
static uword percent_of(uword size, word percent, uword nbytes) {
    uint64_t v = static_cast<uint64_t>(size / 100) * static_cast<uint64_t>(percent);
    v = std::min<uint64_t>(v, UINT32_MAX);
    return std::max(static_cast<uword>(v), nbytes);
}

static void record_exhaustion(int rg) {
    int n = rg != RG_STRING ? 307 : qualfail ? 304 : 306;
    rec_error(n, nullptr);
}

// reserve without recording the reservation.
static char *find_room(int rg, uword nbytes) {
    region **pcurr = rg == RG_STRING ? &curstring : &curblock;
    if (gc_stress && stress_due()) collect(rg);
    region *curr = *pcurr;
    if (free_bytes(curr) >= nbytes) return curr->free;
    if (region *gap = findgap(curr, nbytes)) return (*pcurr = gap)->free;

    while (curr->next != nullptr)
        curr = curr->next;
    word cushion = std::max(memcushion, REGION_CUSHION);
    uword want = percent_of(curr->size, cushion, nbytes);
    bool collected = false; // by this search: later collections can be recollect()s
    auto collect_next = [&](region *r) {
        *pcurr = r;
        collected ? recollect(rg) : collect(rg);
        collected = true;
    };
    for (region *r = curr; r != nullptr; r = r->prev) {
        if (r->size < want) continue;
        collect_next(r);
        if (free_bytes(r) >= want) return r->free;
    }

    uword newsize = std::max(percent_of(curr->size, memgrowth, nbytes), MINREGION);
    if (region *nr = newregion(nbytes, newsize)) {
        link_region(curr, nr);
        return (*pcurr = nr)->free;
    }

    for (region *r = curr; r != nullptr; r = r->prev)
        if (r->size < want) collect_next(r);
    if (region *gap = findgap(*pcurr, nbytes)) return (*pcurr = gap)->free;
    record_exhaustion(rg);
    return nullptr;
}

char *reserve(int rg, uword nbytes) {
    char *p = find_room(rg, nbytes);
    if (p != nullptr) (rg == RG_STRING ? curstring : curblock)->reserved = p + nbytes;
    return p;
}

region *newregion(uword nbytes, uword stdsize) {
    uword min_size = std::max(MINREGION, nbytes);
    uword size = stdsize;
    if (size < nbytes) {
        size = nbytes + stdsize;
        if (size < nbytes) size = nbytes; // the sum wrapped
    }
    region *rp = static_cast<region *>(malloc(sizeof(region)));
    if (rp == nullptr) return nullptr;
    while (!give_area(rp, size)) {
        // Ask for half the way down towards nbytes; 64-bit so the sum cannot wrap.
        uint64_t next = (static_cast<uint64_t>(size) + nbytes) / 2;
        if (next == 0 || next - 1 < min_size) {
            free(rp);
            return nullptr;
        }
        size = static_cast<uword>(next - 1);
    }
    return rp;
}

bool make_room(int rg, size_t n, descrip *keep, int nkeep) {
    if (n > UINT32_MAX) {
        record_exhaustion(rg);
        return false;
    }
    tend_desc rec{tend, nkeep, keep};
    tend = &rec;
    char *p = reserve(rg, static_cast<uword>(n));
    tend = rec.previous;
    return p != nullptr;
}

uword blocksize(const union block *bp) {
    int bsz = bsizes[bp->title & ~title_t{0x8000}];
    return bsz != 0 ? static_cast<uword>(bsz) : static_cast<uword>(bp->bignum.blksize);
}

// The region of the chain of r whose free pointer equals `end`: r, the newer ones through
// next, then the older ones through prev.
static region *region_ending_at(region *r, const char *end) {
    for (region *p = r; p != nullptr; p = p->next)
        if (p->free == end) return p;
    for (region *p = r->prev; p != nullptr; p = p->prev)
        if (p->free == end) return p;
    return nullptr;
}

void deallocate(union block *bp) {
    uword sz = blocksize(bp);
    char *start = reinterpret_cast<char *>(bp);
    region *r = region_ending_at(curblock, start + sz);
    if (r == nullptr) syserr("deallocation botch");
    r->free = start;
    blktotal -= sz;
}

// Applies f to every region of the chain of r, r itself first.
template <class F>
static uint64_t sum_regions(const region *r, F f) {
    uint64_t total = 0;
    for (const region *p = r; p != nullptr; p = p->next)
        total += f(p);
    for (const region *p = r->prev; p != nullptr; p = p->prev)
        total += f(p);
    return total;
}

uint64_t regions_size(const region *r) {
    return sum_regions(r, [](const region *p) { return static_cast<uint64_t>(p->end - p->base); });
}

uint64_t regions_used(const region *r) {
    return sum_regions(r, [](const region *p) { return static_cast<uint64_t>(p->free - p->base); });
}

b_coexpr *alccoexp() {
    // The block must at least hold its own fields, however small COEXPSIZE is.
    size_t sz = std::max<size_t>(stksize, sizeof(b_coexpr));
    bool collected = alcnum > std::max(COEXP_BEFORE_COLLECT, coexp_live);
    if (collected) collect(RG_STATIC);
    void *p = sysmem(sz);
    if (p == nullptr && !collected) {
        collect(RG_STATIC);
        p = sysmem(sz);
    }
    if (p == nullptr) {
        rec_error(305, nullptr);
        return nullptr;
    }
    b_coexpr *ce = static_cast<b_coexpr *>(p);
    memset(static_cast<void *>(ce), 0, sizeof(b_coexpr));
    ce->title = TC_COEXPR;
    ce->id = take_serial(coexp_ser);
    ce->freshblk = descrip{DW_NULL, {0}};
    ce->nextstk = stklist;
    stklist = ce;
    ++alcnum;
    return ce;
}

astkblk *alcactiv() {
    void *p = sysmem(sizeof(astkblk));
    if (p == nullptr) {
        collect(RG_STATIC);
        p = sysmem(sizeof(astkblk));
    }
    if (p == nullptr) {
        rec_error(305, nullptr);
        return nullptr;
    }
    astkblk *ap = static_cast<astkblk *>(p);
    ap->nactivators = 0;
    ap->astk_nxt = nullptr;
    return ap;
}
