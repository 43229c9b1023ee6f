// The collector: what survives a collection and where it ends up, what is reclaimed, the
// roots it scans (keywords, tended records, interpreter stacks, co-expressions), older
// regions, long pointer chains, the qualifier list and collect().
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "init.h"
#include "interp.h"
#include "ralc.h"
#include "rcomp.h"
#include "rmemmgt.h"
#include "rstruct.h"
#include "test_regions.h"

namespace {

constexpr int NGLOBALS = 128;
constexpr int MAIN_SLOTS = 256;
descrip gl[NGLOBALS];

// A record constructor outside every region, as the linker makes them.
b_proc recproc = {TC_PROC, static_cast<word>(offsetof(b_proc, lnames)), {nullptr}, 3, -2, 1, 1,
                  {0, {0}}};

std::string text(const descrip &d) {
    return std::string(d.vword.sptr, static_cast<size_t>(d.dword));
}

descrip str(const char *s) {
    word n = static_cast<word>(strlen(s));
    return mk_str(n, alcstr(s, static_cast<uword>(n)));
}

// Unreferenced strings and blocks, so that what is allocated after them has to move.
void junk_str(const char *s) {
    ASSERT_NE(alcstr(s, static_cast<uword>(strlen(s))), nullptr);
}
void junk_blk(double v = -1.0) {
    ASSERT_NE(alcreal(v), nullptr);
}

size_t str_used() {
    return static_cast<size_t>(curstring->free - curstring->base);
}
size_t blk_used() {
    return static_cast<size_t>(curblock->free - curblock->base);
}
union block *blk_base() {
    return as_block(curblock->base);
}

void *refuse(void *, size_t) {
    return nullptr;
}
void *refuse_sys(size_t) {
    return nullptr;
}

class Gc : public ::testing::Test {
  protected:
    CollectableWorld world{gl, NGLOBALS, MAIN_SLOTS};

    region *fresh_region(uword size) { return world.fresh_region(size); }
    // A fresh region of `size` bytes linked after *cur as the newest of its chain, and made
    // current (cur is curblock or curstring).
    region *newer_region(region *&cur, uword size) {
        region *nw = fresh_region(size);
        cur->next = nw;
        nw->prev = cur;
        nw->Gnext = cur;
        cur->Gprev = nw;
        return cur = nw;
    }
    stkword *stack_base() { return world.stack_base(); }

    void SetUp() override {
        curstring = fresh_region(1 << 16);
        curblock = fresh_region(1 << 20);
    }

    void TearDown() override {
        while (stklist != nullptr) { // what a test left reachable
            b_coexpr *next = stklist->nextstk;
            free(stklist->es_actstk);
            free(stklist);
            stklist = next;
        }
        for (descrip *d : {&k_errorvalue, &t_errorvalue, &k_eventcode, &k_eventsource,
                           &k_eventvalue, &maps2, &maps3, &k_window[0]})
            *d = nulldesc;
        k_subject = k_progname = emptystr;
    }
};

TEST_F(Gc, SubstringsKeepSharingTheirStringAfterCompaction) {
    junk_str("garbage");
    descrip whole = str("hello world");
    gl[0] = whole;
    gl[1] = mk_str(5, whole.vword.sptr + 6); // "world"
    junk_str("junk");
    descrip ab = str("abcdef"); // two abutting pieces whose whole is not referenced
    gl[2] = mk_str(3, ab.vword.sptr);
    gl[3] = mk_str(3, ab.vword.sptr + 3);
    gl[4] = mk_str(2, whole.vword.sptr + 3); // "lo", inside the same string
    junk_str("tail");

    ASSERT_EQ(collect(RG_STRING), 1);
    EXPECT_EQ(str_used(), 17u); // "hello world" and "abcdef", each once
    EXPECT_EQ(gl[0].vword.sptr, curstring->base);
    EXPECT_EQ(text(gl[0]), "hello world");
    EXPECT_EQ(gl[1].vword.sptr, gl[0].vword.sptr + 6);
    EXPECT_EQ(gl[4].vword.sptr, gl[0].vword.sptr + 3);
    EXPECT_EQ(text(gl[2]), "abc");
    EXPECT_EQ(text(gl[3]), "def");
    EXPECT_EQ(gl[3].vword.sptr, gl[2].vword.sptr + 3);

    for (int i = 0; i < 5; ++i)
        gl[i] = nulldesc;
    collect(RG_STRING);
    EXPECT_EQ(str_used(), 0u);
}

// A list holds a record whose fields hold a table (whose element holds the list again), an
// offset variable naming the list's slot and a trapped variable of the table.
TEST_F(Gc, CyclesAreKeptWhileReachableAndReclaimedAfter) {
    b_real *junk = alcreal(1.0);
    size_t junk_size = blk_used();
    ASSERT_NE(junk, nullptr);
    b_list *l = alclist(1);
    b_lelem *e = alclstb(1, 0, 1);
    l->listhead = l->listtail = as_block(e);
    b_table *t = &alchash(TC_TABLE)->table;
    b_slots *seg = alcsegment(4);
    t->hdir[0] = seg;
    b_telem *te = alctelem();
    seg->hslots[1] = as_block(te);
    te->tref = str("key");
    te->tval = mk_block(DW_LIST, as_block(l));
    t->size = 1;
    descrip tdesc = mk_block(DW_TABLE, as_block(t));
    descrip key = str("other");
    b_tvtbl *tv = alctvtbl(&tdesc, &key, 7);
    b_record *r = alcrecd(3, &recproc);
    word slot0 = static_cast<word>(offsetof(b_lelem, lslots) / VAR_SLOT);
    r->fields[0] = tdesc;
    r->fields[1] = mk_offvar(as_block(e), slot0);
    r->fields[2] = mk_block(DW_TVTBL, as_block(tv));
    e->lslots[0] = mk_block(DW_RECORD, as_block(r));
    gl[0] = mk_block(DW_LIST, as_block(l));
    size_t live = blk_used() - junk_size;
    junk_blk(2.0);

    collect(RG_BLOCK);
    EXPECT_EQ(blk_used(), live);
    b_list *l2 = &gl[0].vword.bptr->list;
    ASSERT_EQ(as_block(l2), blk_base());
    EXPECT_EQ(l2->title, TC_LIST);
    b_lelem *e2 = &l2->listhead->lelem;
    EXPECT_EQ(l2->listtail, as_block(e2));
    ASSERT_EQ(e2->lslots[0].dword, DW_RECORD);
    b_record *r2 = &e2->lslots[0].vword.bptr->record;
    EXPECT_EQ(r2->recdesc, &recproc);
    b_table *t2 = &r2->fields[0].vword.bptr->table;
    b_telem *te2 = &t2->hdir[0]->hslots[1]->telem;
    EXPECT_EQ(text(te2->tref), "key");
    EXPECT_EQ(te2->tval.vword.bptr, as_block(l2)); // the cycle closes on the moved list
    EXPECT_EQ(var_target(r2->fields[1]), &e2->lslots[0]);
    b_tvtbl *tv2 = &r2->fields[2].vword.bptr->tvtbl;
    EXPECT_EQ(tv2->clink, as_block(t2));
    EXPECT_EQ(text(tv2->tref), "other");
    for (union block *bp :
         {as_block(l2), as_block(e2), as_block(r2), as_block(t2), as_block(te2), as_block(tv2)})
        EXPECT_LT(bp->title, NTYPECODES); // every title is a plain type code again

    gl[0] = nulldesc;
    collect(RG_BLOCK);
    EXPECT_EQ(blk_used(), 0u);
    EXPECT_EQ(str_used(), 0u);
}

TEST_F(Gc, TendedDescriptorsFollowTheirBlocksAndStrings) {
    junk_blk(0.0);
    junk_str("garbage");
    Tended<3> td;
    td[0] = mk_block(DW_REAL, as_block(alcreal(2.5)));
    td[1] = mk_block(DW_BLOCKREF, as_block(alccset()));
    td[1].vword.bptr->cset.size = 42;
    td[2] = str("kept");
    collect(RG_BLOCK);
    EXPECT_EQ(td[0].vword.bptr, blk_base());
    EXPECT_EQ(td[0].vword.bptr->real.realval, 2.5);
    EXPECT_EQ(td[1].vword.bptr->cset.size, 42);
    EXPECT_EQ(td[2].vword.sptr, curstring->base);
    EXPECT_EQ(text(td[2]), "kept");

    // A tended block reference reads the block where the collection moved it.
    junk_blk(0.0);
    b_cset *cs = alccset();
    cs->size = 7;
    TendedBlock<b_cset> ref(cs);
    collect(RG_BLOCK);
    EXPECT_NE(ref.get(), cs);
    EXPECT_EQ(ref->size, 7);
    EXPECT_EQ(ref.desc().dword, DW_BLOCKREF);
}

// Blocks and strings of regions that are not current are marked but never moved; their
// pointers into the current region are updated.
TEST_F(Gc, BlocksAndStringsOfOlderRegionsStayPut) {
    region *old = curblock;
    b_record *a = alcrecd(1, &recproc);
    b_real *dead = alcreal(1.0);
    char *oldstr = alcstr("old", 3);
    char *old_free = old->free;
    newer_region(curblock, 1 << 16);
    newer_region(curstring, 1 << 16);

    junk_blk(0.0);
    b_real *c = alcreal(2.5);
    a->fields[0] = mk_block(DW_REAL, as_block(c));
    gl[0] = mk_block(DW_RECORD, as_block(a));
    gl[1] = mk_str(3, oldstr);

    collect(RG_BLOCK);
    EXPECT_EQ(gl[0].vword.bptr, as_block(a));
    EXPECT_EQ(a->title, TC_RECORD); // the mark is cleared again
    EXPECT_EQ(old->free, old_free);
    EXPECT_EQ(dead->title, TC_REAL); // unreachable, but older regions are not swept
    EXPECT_EQ(a->fields[0].vword.bptr, blk_base());
    EXPECT_EQ(a->fields[0].vword.bptr->real.realval, 2.5);
    EXPECT_EQ(gl[1].vword.sptr, oldstr);
    EXPECT_EQ(text(gl[1]), "old");
}

// A search for room collects one region after another with nothing run in between. Each of
// those later collections frees what the first one found unreachable in its region; one
// whose region holds nothing else changes nothing but the counters.
TEST_F(Gc, RecollectionFreesWhatTheLastCollectionFoundDead) {
    region *old = curblock;
    b_record *a = alcrecd(1, &recproc);
    b_real *dead = alcreal(1.0);
    b_real *kept = alcreal(3.5);
    a->fields[0] = mk_block(DW_REAL, as_block(kept));
    char *old_free = old->free;
    region *nw = newer_region(curblock, 1 << 16);
    junk_blk(0.0);
    b_record *b = alcrecd(1, &recproc);
    b->fields[0] = mk_block(DW_RECORD, as_block(a));
    gl[0] = mk_block(DW_RECORD, as_block(b));

    word before = coll_blk;
    collect(RG_BLOCK);
    char *nw_free = nw->free;
    curblock = old;
    recollect(RG_BLOCK); // the dead real goes, the live one moves down over it
    EXPECT_EQ(old->free, old_free - sizeof(b_real));
    ASSERT_EQ(a->fields[0].vword.bptr, as_block(dead));
    EXPECT_EQ(a->fields[0].vword.bptr->real.realval, 3.5);
    curblock = nw;
    recollect(RG_BLOCK);
    EXPECT_EQ(coll_blk, before + 3);
    EXPECT_EQ(nw->free, nw_free);
    EXPECT_EQ(gl[0].vword.bptr, as_block(nw->base));
    EXPECT_EQ(gl[0].vword.bptr->record.fields[0].vword.bptr, as_block(a));
    EXPECT_EQ(gl[0].vword.bptr->record.title, TC_RECORD);
    EXPECT_EQ(a->title, TC_RECORD);
}

// When the blocks the last collection reached in a region are one run from its start, a
// later collection of that region in the same search drops what follows the run and moves
// nothing.
TEST_F(Gc, RecollectionDropsWhatFollowsTheReachedRun) {
    region *old = curblock;
    b_record *a = alcrecd(1, &recproc);
    b_real *kept = alcreal(3.5);
    a->fields[0] = mk_block(DW_REAL, as_block(kept));
    char *run_end = old->free;
    junk_blk(1.0);
    junk_blk(2.0);
    char *old_free = old->free;
    newer_region(curblock, 1 << 16);
    gl[0] = mk_block(DW_RECORD, as_block(a));

    collect(RG_BLOCK);
    EXPECT_EQ(old->free, old_free); // older regions are not swept
    word before = coll_blk;
    curblock = old;
    recollect(RG_BLOCK);
    EXPECT_EQ(coll_blk, before + 1);
    EXPECT_EQ(old->free, run_end);
    EXPECT_EQ(gl[0].vword.bptr, as_block(a));
    EXPECT_EQ(a->fields[0].vword.bptr, as_block(kept));
    EXPECT_EQ(a->title, TC_RECORD);
    EXPECT_EQ(kept->title, TC_REAL);
}

// The chains of a large set run through elements of an older region and of the current
// one, which are marked several chains at a time. Members that are blocks of the current
// region follow their elements, and an element that a root reaches too is kept once.
TEST_F(Gc, SetChainsThroughTwoRegionsKeepEveryMember) {
    constexpr int NMEMBERS = 3000;
    auto add = [](descrip *set, double v) {
        descrip m = mk_block(DW_REAL, as_block(alcreal(v)));
        ASSERT_EQ(set_insert(set, &m), RC_OK);
    };
    auto find = [](const descrip &set, double v) {
        b_real probe{TC_REAL, v};
        descrip m = mk_block(DW_REAL, as_block(&probe));
        int found;
        union block **link = memb(set.vword.bptr, &m, hash(&m), &found);
        return found ? *link : nullptr;
    };
    region *old = curblock;
    gl[0] = mk_block(DW_SET, hmake(TC_SET, 0, 0));
    for (int i = 0; i < NMEMBERS / 2; ++i)
        add(&gl[0], i);
    newer_region(curblock, 1 << 20);
    junk_blk(-1.0);
    for (int i = NMEMBERS / 2; i < NMEMBERS; ++i) {
        add(&gl[0], i);
        if (i % 7 == 0) junk_blk(-1.0);
    }
    union block *shared = find(gl[0], NMEMBERS - 10);
    ASSERT_NE(shared, nullptr);
    gl[1] = mk_block(DW_BLOCKREF, shared);
    size_t used = blk_used();

    collect(RG_BLOCK);
    EXPECT_LT(blk_used(), used);
    EXPECT_EQ(gl[0].vword.bptr->set.size, NMEMBERS);
    for (int i = 0; i < NMEMBERS; ++i) {
        union block *e = find(gl[0], i);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(e->title, TC_SELEM);
        EXPECT_EQ(e->selem.setmem.vword.bptr->real.realval, i);
    }
    EXPECT_EQ(gl[1].vword.bptr, find(gl[0], NMEMBERS - 10));
    for (char *p = old->base; p < old->free; p += blocksize(as_block(p)))
        ASSERT_LE(as_block(p)->title, TC_SLOTS) << "a mark was left in the older region";
}

// Chains far longer than any native stack could follow recursively.
TEST_F(Gc, LongChainsAreMarkedWithoutDeepRecursion) {
    constexpr int NRECS = 1000000, NLISTS = 100000;
    curblock =
        fresh_region(NRECS * record_bytes(1) + NLISTS * (sizeof(b_list) + lelem_bytes(1)) + 4096);
    junk_blk(0.0);
    descrip next = nulldesc;
    for (int i = 0; i < NRECS; ++i) {
        b_record *r = alcrecd(1, &recproc);
        r->fields[0] = next;
        next = mk_block(DW_RECORD, as_block(r));
    }
    gl[0] = next;
    next = nulldesc;
    for (int i = 0; i < NLISTS; ++i) {
        b_list *l = alclist(1);
        b_lelem *e = alclstb(1, 0, 1);
        l->listhead = l->listtail = as_block(e);
        e->lslots[0] = next;
        next = mk_block(DW_LIST, as_block(l));
    }
    gl[1] = next;

    collect(RG_BLOCK);
    int n = 0;
    for (descrip d = gl[0]; d.dword == DW_RECORD; d = d.vword.bptr->record.fields[0])
        ++n;
    EXPECT_EQ(n, NRECS);
    n = 0;
    for (descrip d = gl[1]; d.dword == DW_LIST; d = d.vword.bptr->list.listhead->lelem.lslots[0])
        ++n;
    EXPECT_EQ(n, NLISTS);
    EXPECT_EQ(blk_used(), NRECS * record_bytes(1) + NLISTS * (sizeof(b_list) + lelem_bytes(1)));
}

// Keyword and cache roots, each made after some garbage so that every one of them moves.
TEST_F(Gc, KeywordAndCacheRootsSurvive) {
    struct Root {
        descrip *d;
        const char *s; // a string root, or null for a real block
    };
    const Root roots[] = {
        {&k_subject, "subject"}, {&k_progname, "prog"},    {&maps2, "from"},
        {&maps3, "to"},          {&k_errorvalue, nullptr}, {&t_errorvalue, nullptr},
        {&k_eventcode, nullptr}, {&k_eventsource, "src"},  {&k_eventvalue, nullptr}};
    size_t live_blk = 0, live_str = 0;
    double v = 0;
    for (const Root &r : roots) {
        junk_str("garbage");
        junk_blk(-1.0);
        if (r.s != nullptr) {
            *r.d = str(r.s);
            live_str += strlen(r.s);
        } else {
            *r.d = mk_block(DW_REAL, as_block(alcreal(v += 1)));
            live_blk += sizeof(b_real);
        }
    }
    descrip fname = str("win");
    k_window[0] = mk_block(DW_FILE, as_block(alcfile(nullptr, FST_WINDOW, &fname)));
    live_blk += sizeof(b_file);
    live_str += 3;

    collect(RG_STRING);
    EXPECT_EQ(blk_used(), live_blk);
    EXPECT_EQ(str_used(), live_str);
    v = 0;
    for (const Root &r : roots) {
        if (r.s != nullptr)
            EXPECT_EQ(text(*r.d), r.s);
        else
            EXPECT_EQ(r.d->vword.bptr->real.realval, v += 1);
    }
    EXPECT_EQ(text(k_window[0].vword.bptr->file.fname), "win");
}

// The main stack: a procedure frame with one argument and a local, an expression frame, a
// descriptor, a suspended expression's generator frame and the copy above it.
TEST_F(Gc, InterpreterStackIsWalkedFrameByFrame) {
    stkword *s = stack_base();
    auto put = [&](const descrip &d) {
        *reinterpret_cast<descrip *>(s) = d;
        s += DESC_SLOTS;
    };
    junk_blk(0.0);
    junk_str("garbage");
    put(nulldesc);                                  // the procedure value
    put(mk_block(DW_REAL, as_block(alcreal(1.0)))); // its argument
    auto *pf = reinterpret_cast<pf_marker *>(s);
    *pf = pf_marker{1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr};
    s += PF_SLOTS;
    put(str("local"));
    auto *ef = reinterpret_cast<ef_marker *>(s);
    *ef = ef_marker{nullptr, nullptr, nullptr, 1};
    s += EF_SLOTS;
    put(mk_block(DW_REAL, as_block(alcreal(2.0))));
    auto *gf = reinterpret_cast<gf_marker *>(s);
    // A resumption address that, read as a descriptor, would be a string in the region.
    auto *ipc_in_region = reinterpret_cast<word *>(curstring->base + 3);
    *gf = gf_marker{GF_ESUSP, ef, nullptr, ipc_in_region, nullptr, nullptr};
    s += GF_SHORT_SLOTS;
    put(str("copy"));
    sp = s - 1;
    pfp = pf;
    efp = nullptr;
    gfp = gf;

    collect(RG_BLOCK);
    auto at = [&](int slot) { return reinterpret_cast<descrip *>(stack_base() + slot); };
    EXPECT_EQ(at(2)->vword.bptr, blk_base());
    EXPECT_EQ(at(2)->vword.bptr->real.realval, 1.0);
    EXPECT_EQ(text(*at(2 + 2 + PF_SLOTS)), "local");
    descrip *second = at(2 + 2 + PF_SLOTS + 2 + EF_SLOTS);
    EXPECT_EQ(second->vword.bptr->real.realval, 2.0);
    EXPECT_EQ(text(*at(2 + 2 + PF_SLOTS + 2 + EF_SLOTS + 2 + GF_SHORT_SLOTS)), "copy");
    EXPECT_EQ(blk_used(), 2 * sizeof(b_real));
    EXPECT_EQ(str_used(), 9u);
    EXPECT_EQ(pf->pf_nargs, 1); // markers are left as they were
    EXPECT_EQ(gf->gf_efp, ef);
    EXPECT_EQ(gf->gf_ipc, ipc_in_region);
}

// Start-up pushes values on &main before any procedure frame exists.
TEST_F(Gc, MainStackBelowTheFirstFrameIsScanned) {
    stkword *s = stack_base();
    auto *ef = reinterpret_cast<ef_marker *>(s);
    *ef = ef_marker{nullptr, nullptr, nullptr, 1};
    s += EF_SLOTS;
    junk_str("garbage");
    *reinterpret_cast<descrip *>(s) = str("argument");
    sp = s + DESC_SLOTS - 1;
    efp = ef;
    collect(RG_STRING);
    EXPECT_EQ(text(*reinterpret_cast<descrip *>(s)), "argument");
    EXPECT_EQ(reinterpret_cast<descrip *>(s)->vword.sptr, curstring->base);
}

// A suspended limitation leaves its expression marker below its result, reachable from no
// frame register, so the stack walk reads the marker's words as descriptors: the low half of
// a 64-bit pointer as a type word, the next word as a block pointer. Such a "block" outside
// every region must never be read, not even to see whether it is a co-expression: here one
// looks like a co-expression block (its first word is the title 18), the other is memory that
// faults when touched.
TEST_F(Gc, MarkerWordsReadAsDescriptorsAreNeverFollowedOutOfTheRegions) {
    static b_coexpr lookalike; // zeroed: nothing to sweep if it were taken for one
    lookalike.title = TC_COEXPR;
    long page = sysconf(_SC_PAGESIZE);
    void *guard =
        mmap(nullptr, static_cast<size_t>(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    // A pointer-sized word whose low half is the type word of a block descriptor.
    auto looks_like = [](word dw) {
        return (uintptr_t{0x00007ffd} << 32) | static_cast<uint32_t>(dw);
    };
    const uintptr_t marker[] = {looks_like(DW_RECORD), reinterpret_cast<uintptr_t>(&lookalike),
                                looks_like(DW_LIST), reinterpret_cast<uintptr_t>(guard)};
    stkword *s = stack_base();
    junk_blk(0.0);
    *reinterpret_cast<descrip *>(s) = mk_block(DW_REAL, as_block(alcreal(3.0)));
    s += DESC_SLOTS;
    for (uintptr_t w : marker)
        std::memcpy(s++, &w, sizeof w);
    *reinterpret_cast<descrip *>(s) = mk_block(DW_REAL, as_block(alcreal(4.0))); // the result
    sp = s + DESC_SLOTS - 1;

    collect(RG_BLOCK);
    EXPECT_EQ(lookalike.title, TC_COEXPR);
    EXPECT_EQ(std::memcmp(stack_base() + DESC_SLOTS, marker, sizeof marker), 0);
    auto *below = reinterpret_cast<descrip *>(stack_base());
    auto *result = reinterpret_cast<descrip *>(s);
    EXPECT_EQ(below->vword.bptr, blk_base());
    EXPECT_EQ(below->vword.bptr->real.realval, 3.0);
    EXPECT_EQ(result->vword.bptr->real.realval, 4.0);
    EXPECT_EQ(blk_used(), 2 * sizeof(b_real));
    munmap(guard, static_cast<size_t>(page));
}

TEST_F(Gc, QualifierListDoublesAndFailureLeavesStringsInPlace) {
    qualsize = 2 * sizeof(dptr);
    equallist = quallist + 2;
    for (int i = 0; i < 100; ++i) {
        junk_str("xx");
        gl[i] = str(std::to_string(i).c_str());
    }
    collect(RG_STRING);
    EXPECT_FALSE(qualfail);
    EXPECT_GE(qualsize, 100 * sizeof(dptr));
    size_t live = str_used();
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(text(gl[i]), std::to_string(i));

    // Refused to grow: the string region is left exactly as it is.
    qualmem = refuse;
    equallist = qualfree = quallist + 2;
    qualsize = 2 * sizeof(dptr);
    junk_str("garbage");
    char *first = gl[0].vword.sptr;
    collect(RG_STRING);
    EXPECT_TRUE(qualfail);
    EXPECT_EQ(gl[0].vword.sptr, first);
    EXPECT_EQ(str_used(), live + 7);

    // And a string that then finds no room is reported as a qualifier-list shortage.
    sysmem = refuse_sys;
    t_errornumber = 0;
    EXPECT_EQ(alcstr(nullptr, 1 << 17), nullptr);
    EXPECT_EQ(t_errornumber, 304);
}

TEST_F(Gc, UnreachableCoexpressionsAreReleased) {
    stksize = sizeof(b_coexpr) + 64 * sizeof(stkword);
    b_coexpr *kept = alccoexp();
    b_coexpr *activator = alccoexp();
    b_coexpr *lost = alccoexp();
    ASSERT_NE(lost, nullptr);
    kept->es_actstk = alcactiv();
    kept->es_actstk->arec[0] = {1, activator};
    kept->es_actstk->nactivators = 1;
    junk_blk(0.0);
    kept->freshblk = mk_block(DW_REFRESH, as_block(alcrefresh(nullptr, 1, 0)));
    gl[0] = mk_block(DW_COEXPR, as_block(kept));

    collect(RG_STATIC);
    std::vector<b_coexpr *> left;
    for (b_coexpr *ce = stklist; ce != nullptr; ce = ce->nextstk) {
        left.push_back(ce);
        EXPECT_EQ(ce->title, TC_COEXPR);
    }
    EXPECT_EQ(left, (std::vector<b_coexpr *>{activator, kept}));
    EXPECT_EQ(kept->freshblk.vword.bptr, blk_base());
    EXPECT_EQ(world.mainblk->title, TC_COEXPR);

    gl[0] = nulldesc;
    collect(RG_STATIC);
    EXPECT_EQ(stklist, nullptr);
    EXPECT_EQ(blk_used(), 0u);
}

// A co-expression that is not running keeps its own stack and tended records.
TEST_F(Gc, StackAndTendedRecordsOfOtherCoexpressionsAreRoots) {
    stksize = sizeof(b_coexpr) + 64 * sizeof(stkword);
    b_coexpr *ce = alccoexp();
    ASSERT_NE(ce, nullptr);
    gl[0] = mk_block(DW_COEXPR, as_block(ce));
    junk_str("garbage");
    junk_blk();
    auto *bottom = reinterpret_cast<descrip *>(ce + 1);
    bottom[0] = str("on its stack");
    ce->es_sp = last_slot(&bottom[0]);
    descrip held = mk_block(DW_BLOCKREF, as_block(alcreal(4.5)));
    tend_desc rec{nullptr, 1, &held};
    ce->es_tend = &rec;

    collect(RG_BLOCK);
    EXPECT_EQ(text(bottom[0]), "on its stack");
    EXPECT_EQ(bottom[0].vword.sptr, curstring->base);
    EXPECT_EQ(held.vword.bptr, blk_base());
    EXPECT_EQ(held.vword.bptr->real.realval, 4.5);
}

TEST_F(Gc, StressModeCollectsBeforeAllocating) {
    junk_str("garbage");
    gc_stress = true;
    word before = coll_str;
    char *p = alcstr("x", 1);
    EXPECT_EQ(coll_str, before + 1);
    EXPECT_EQ(p, curstring->base); // the garbage was gone before the new string was placed
    EXPECT_EQ(str_used(), 1u);

    gc_stress_every = 3;
    std::vector<bool> due;
    for (int i = 0; i < 6; ++i)
        due.push_back(stress_due());
    EXPECT_EQ(due, (std::vector<bool>{false, false, true, false, false, true}));
}

TEST_F(Gc, CollectFunctionCountsByRegionAndMakesRoom) {
    struct Case {
        word i;
        word *counter;
    };
    for (const Case &c :
         {Case{0, &coll_tot}, Case{1, &coll_stat}, Case{2, &coll_str}, Case{3, &coll_blk}}) {
        descrip args[3] = {mk_int(5), mk_int(c.i), nulldesc};
        word before = *c.counter;
        EXPECT_EQ(Zcollect(2, args), SIGNAL_RETURN);
        EXPECT_TRUE(is_null(args[0]));
        EXPECT_EQ(*c.counter, before + 1) << "region " << c.i;
    }
    // More bytes than the current string region has free: room is made for them.
    descrip args[3] = {nulldesc, mk_int(RG_STRING), mk_int(1 << 20)};
    EXPECT_EQ(Zcollect(2, args), SIGNAL_RETURN);
    EXPECT_GE(curstring->end - curstring->free, 1 << 20);
    world.regions.push_back(curstring);
}

} // namespace
