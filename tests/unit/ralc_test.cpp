// Allocation: the fields every allocator fills in, the growth policy of reserve and
// newregion, exhaustion errors, giving blocks back and static co-expression storage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "errmsg.h"
#include "ralc.h"
#include "rmemmgt.h"

namespace {

// When set, fake_sysmem acts like a collection that moves everything: every tended
// string is pointed at `moved_str` and every tended block pointer at `moved_blk`.
bool move_tended = false;
char moved_str[] = "MOVED";
union block *moved_blk;
void move_everything() {
    for (tend_desc *t = tend; t != nullptr; t = t->previous)
        for (int i = 0; i < t->num; ++i) {
            if (is_string(t->d[i]))
                t->d[i].vword.sptr = moved_str;
            else if (is_pointer(t->d[i]))
                t->d[i].vword.bptr = moved_blk;
        }
}

// A system allocator that records every request and refuses those above `limit`.
std::vector<size_t> asked;
size_t limit = SIZE_MAX;
// Everything fake_sysmem handed out, released after each test. Never destroyed, so that
// what a death test's child leaves behind at exit is still reachable.
std::vector<void *> &given = *new std::vector<void *>;
void *fake_sysmem(size_t n) {
    asked.push_back(n);
    if (move_tended) move_everything();
    void *p = n > limit ? nullptr : malloc(n);
    if (p != nullptr) given.push_back(p);
    return p;
}

// A region of `size` bytes with `used` of them taken.
std::vector<region *> &made = *new std::vector<region *>;
region *make(uword size, uword used) {
    region *r = newregion(0, size);
    r->free = r->base + used;
    made.push_back(r);
    return r;
}

// Releases every region record the test made or reached, and every area.
void release_all() {
    std::set<region *> recs;
    made.push_back(curstring);
    made.push_back(curblock);
    for (region *r : made) {
        for (region *p = r; p != nullptr; p = p->next)
            recs.insert(p);
        for (region *p = r; p != nullptr; p = p->prev)
            recs.insert(p);
    }
    for (region *r : recs)
        free(r);
    for (void *p : given)
        free(p);
    made.clear();
    given.clear();
}

class Alloc : public ::testing::Test {
  protected:
    void SetUp() override {
        sysmem = fake_sysmem;
        asked.clear();
        limit = SIZE_MAX;
        move_tended = false;
        curstring = make(100000, 0);
        curblock = make(100000, 0);
        memcushion = 10;
        memgrowth = 200;
        gc_stress = false;
        qualfail = false;
        t_errornumber = 0;
        asked.clear();
    }
    void TearDown() override {
        release_all();
        stklist = nullptr;
        sysmem = malloc;
    }
};

TEST_F(Alloc, StringsAreCopiedOrLeftForTheCaller) {
    uint64_t before = strtotal;
    char *a = alcstr("hello", 5);
    char *b = alcstr(nullptr, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a, 5), "hello");
    EXPECT_EQ(b, a + 5); // contiguous, reserved but not filled
    EXPECT_EQ(curstring->free, a + 8);
    EXPECT_EQ(strtotal, before + 8);
}

TEST_F(Alloc, NumericBlocks) {
    uint64_t before = blktotal;
    b_bignum *g = alcbignum(3);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->title, TC_LARGEINT);
    EXPECT_EQ(g->blksize % 8, 0);
    EXPECT_GE(static_cast<size_t>(g->blksize), offsetof(b_bignum, digits) + 3 * sizeof(DIGIT));
    EXPECT_EQ(g->msd, 0);
    EXPECT_EQ(g->lsd, 2);
    EXPECT_EQ(g->sign, 0);
    b_real *r = alcreal(2.5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(reinterpret_cast<char *>(r), reinterpret_cast<char *>(g) + g->blksize);
    EXPECT_EQ(r->title, TC_REAL);
    EXPECT_EQ(r->realval, 2.5);
    EXPECT_EQ(blktotal, before + g->blksize + sizeof(b_real));
    b_cset *c = alccset();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->title, TC_CSET);
    EXPECT_EQ(c->size, -1);
    for (uint32_t w : c->bits)
        EXPECT_EQ(w, 0u);
}

TEST_F(Alloc, FileBlock) {
    descrip name = mk_str(3, "out");
    b_file *f = alcfile(stdout, FST_WRITE, &name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->title, TC_FILE);
    EXPECT_EQ(f->fd.fp, stdout);
    EXPECT_EQ(f->status, FST_WRITE);
    EXPECT_EQ(f->fname.dword, 3);
    EXPECT_EQ(f->fname.vword.sptr, name.vword.sptr);
}

TEST_F(Alloc, HashHeadersTakeSerialsOfTheirKind) {
    word tser = table_ser, sser = set_ser;
    union block *t = alchash(TC_TABLE);
    union block *s = alchash(TC_SET);
    union block *t2 = alchash(TC_TABLE);
    ASSERT_TRUE(t && s && t2);
    EXPECT_EQ(t->table.title, TC_TABLE);
    EXPECT_EQ(t->table.id, tser);
    EXPECT_EQ(t2->table.id, tser + 1);
    EXPECT_EQ(s->set.title, TC_SET);
    EXPECT_EQ(s->set.id, sser);
    EXPECT_EQ(set_ser, sser + 1);
    EXPECT_EQ(t->table.size, 0);
    EXPECT_EQ(t->table.mask, 0);
    EXPECT_TRUE(is_null(t->table.defvalue));
    for (auto *h : t->table.hdir)
        EXPECT_EQ(h, nullptr);
    for (auto *h : s->set.hdir)
        EXPECT_EQ(h, nullptr);
    EXPECT_EQ(reinterpret_cast<char *>(s) + sizeof(b_set), reinterpret_cast<char *>(t2));

    b_slots *seg = alcsegment(16);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->title, TC_SLOTS);
    EXPECT_EQ(static_cast<size_t>(seg->blksize), slots_bytes(16));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(seg->hslots[i], nullptr);
}

TEST_F(Alloc, HashElements) {
    descrip m = mk_int(7), key = mk_str(1, "k");
    b_selem *se = alcselem(&m, 99u);
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->title, TC_SELEM);
    EXPECT_EQ(se->clink, nullptr);
    EXPECT_EQ(se->hashnum, 99u);
    EXPECT_EQ(se->setmem.vword.integr, 7);

    b_telem *te = alctelem();
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(te->title, TC_TELEM);
    EXPECT_EQ(te->clink, nullptr);
    EXPECT_EQ(te->hashnum, 0u);
    EXPECT_TRUE(is_null(te->tref));
    EXPECT_TRUE(is_null(te->tval));

    descrip tbl = mk_block(DW_TABLE, alchash(TC_TABLE));
    b_tvtbl *tv = alctvtbl(&tbl, &key, 1234u);
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(tv->title, TC_TVTBL);
    EXPECT_EQ(tv->clink, tbl.vword.bptr);
    EXPECT_EQ(tv->hashnum, 1234u);
    EXPECT_EQ(tv->tref.vword.sptr, key.vword.sptr);
}

TEST_F(Alloc, ListHeaderKeepsRoomForItsElementBlock) {
    // Room for the header alone: the list must move to a region that also has room for
    // its element block, so that no collection can come between the two.
    curblock->free = curblock->end - sizeof(b_list);
    word ser = list_ser;
    b_list *l = alclist(20);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->title, TC_LIST);
    EXPECT_EQ(l->size, 20);
    EXPECT_EQ(l->id, ser);
    EXPECT_EQ(list_ser, ser + 1);
    EXPECT_EQ(l->listhead, nullptr);
    EXPECT_EQ(l->listtail, nullptr);
    ASSERT_FALSE(asked.empty()); // a new region was needed
    asked.clear();
    b_lelem *e = alclstb(20, 2, 5);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(reinterpret_cast<char *>(e), reinterpret_cast<char *>(l) + sizeof(b_list));
    EXPECT_EQ(e->title, TC_LELEM);
    EXPECT_EQ(static_cast<size_t>(e->blksize), lelem_bytes(20));
    EXPECT_EQ(e->nslots, 20);
    EXPECT_EQ(e->first, 2);
    EXPECT_EQ(e->nused, 5);
    EXPECT_EQ(e->listprev, nullptr);
    EXPECT_EQ(e->listnext, nullptr);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(is_null(e->lslots[i]));
}

TEST_F(Alloc, RecordTakesItsSerialFromTheConstructor) {
    b_proc ctor{};
    ctor.title = TC_PROC;
    ctor.fstatic = 5;
    b_record *r1 = alcrecd(3, &ctor);
    b_record *r2 = alcrecd(0, &ctor);
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(r1->title, TC_RECORD);
    EXPECT_EQ(static_cast<size_t>(r1->blksize), record_bytes(3));
    EXPECT_EQ(r1->recdesc, &ctor);
    EXPECT_EQ(r1->id, 5);
    EXPECT_EQ(r2->id, 6);
    EXPECT_EQ(ctor.fstatic, 7);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(is_null(r1->fields[i]));
}

TEST_F(Alloc, RefreshAndSubstringBlocks) {
    word body[1] = {0};
    b_refresh *rb = alcrefresh(body, 3, 2);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->title, TC_REFRESH);
    EXPECT_EQ(static_cast<size_t>(rb->blksize), refresh_bytes(5));
    EXPECT_EQ(rb->ep, body);
    EXPECT_EQ(rb->numlocals, 2);

    descrip target = mk_str(5, "hello");
    descrip var = mk_var(&target);
    b_tvsubs *ts = alcsubs(2, 3, &var);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->title, TC_TVSUBS);
    EXPECT_EQ(ts->sslen, 2);
    EXPECT_EQ(ts->sspos, 3);
    EXPECT_EQ(ts->ssvar.dword, DW_VARIABLE);
    EXPECT_EQ(ts->ssvar.vword.descptr, &target);
}

// An allocator that has to reserve fills its block from its tended copies, which a
// collection may have changed, not from what its arguments pointed at before.
TEST_F(Alloc, AllocatorsFillFromTheirTendedCopies) {
    b_proc ctor{}, moved_ctor{};
    moved_ctor.fstatic = 40;
    moved_blk = as_block(&moved_ctor);
    descrip str = mk_str(5, "hello");
    descrip tbl = mk_block(DW_TABLE, as_block(&ctor));
    auto full = [] {
        curstring->free = curstring->end;
        curblock->free = curblock->end;
        move_tended = true;
    };
    full();
    char *s = alcstr(str.vword.sptr, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s, 5), "MOVED");
    full();
    b_file *f = alcfile(nullptr, FST_READ, &str);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fname.vword.sptr, moved_str);
    full();
    b_selem *se = alcselem(&str, 1);
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->setmem.vword.sptr, moved_str);
    full();
    b_tvsubs *ts = alcsubs(1, 1, &str);
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->ssvar.vword.sptr, moved_str);
    full();
    b_tvtbl *tv = alctvtbl(&tbl, &str, 1);
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(tv->clink, moved_blk);
    EXPECT_EQ(tv->tref.vword.sptr, moved_str);
    full();
    b_record *r = alcrecd(1, &ctor);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->recdesc, &moved_ctor);
    EXPECT_EQ(r->id, 40);
    EXPECT_EQ(tend, nullptr);
}

// The collector's view of a block: blocksize walks a region block by block.
TEST_F(Alloc, BlocksizeWalksARegion) {
    ASSERT_TRUE(alcreal(1.0) && alcbignum(5) && alclstb(3, 0, 0) && alctelem() && alcsegment(4));
    int n = 0;
    for (char *p = curblock->base; p < curblock->free; ++n)
        p += blocksize(reinterpret_cast<union block *>(p));
    EXPECT_EQ(n, 5);
}

TEST_F(Alloc, DeallocateGivesBackTheLastBlock) {
    b_telem *keep = alctelem();
    char *mark = curblock->free;
    uint64_t before = blktotal;
    b_lelem *e = alclstb(4, 0, 0);
    ASSERT_TRUE(keep && e);
    deallocate(as_block(e));
    EXPECT_EQ(curblock->free, mark);
    EXPECT_EQ(blktotal, before);

    // The last block of an older region can be given back too.
    region *old = curblock;
    b_telem *last = alctelem();
    curblock = make(10000, 0);
    old->next = curblock;
    curblock->prev = old;
    deallocate(as_block(last));
    EXPECT_EQ(old->free, mark);
}

TEST_F(Alloc, DeallocatingAnEarlierBlockIsABotch) {
    b_telem *first = alctelem();
    ASSERT_TRUE(first && alctelem());
    EXPECT_EXIT(deallocate(as_block(first)), ::testing::ExitedWithCode(1),
                "System error in startup code\ndeallocation botch\n");
}

// ---- Growth policy ----

struct Growth {
    const char *what;
    uword cur_size; // the only block region, full
    word growth;    // memgrowth
    uword nbytes;
    size_t refuse_above;
    std::vector<size_t> asked; // sizes asked of the system, in order
    uword result;              // size of the new current region; 0: none (307)
};

TEST_F(Alloc, GrowthPolicy) {
    const Growth cases[] = {
        {"doubles the newest region", 500000, 200, 100, SIZE_MAX, {1000000}, 1000000},
        {"other growth percentage", 500000, 50, 100, SIZE_MAX, {250000}, 250000},
        {"request beyond the growth", 500000, 200, 3000000, SIZE_MAX, {3000000}, 3000000},
        {"never smaller than 5000", 1000, 200, 10, SIZE_MAX, {5000}, 5000},
        {"refusal shrinks halfway", 500000, 200, 100, 600000, {1000000, 500049}, 500049},
        {"shrinks no lower than 5000",
         500000,
         200,
         100,
         0,
         {1000000, 500049, 250073, 125085, 62591, 31344, 15721, 7909},
         0},
        {"shrinks no lower than the request", 10000, 200, 20000, 0, {20000}, 0},
    };
    for (const Growth &c : cases) {
        SCOPED_TRACE(c.what);
        limit = SIZE_MAX;
        curblock = make(c.cur_size, c.cur_size);
        memgrowth = c.growth;
        limit = c.refuse_above;
        asked.clear();
        t_errornumber = 0;
        char *p = reserve(RG_BLOCK, c.nbytes);
        EXPECT_EQ(asked, c.asked);
        if (c.result == 0) {
            EXPECT_EQ(p, nullptr);
            EXPECT_EQ(t_errornumber, 307);
        } else {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(curblock->size, c.result);
            EXPECT_EQ(p, curblock->base);
            EXPECT_EQ(curblock->prev->size, c.cur_size);
        }
    }
}

TEST_F(Alloc, NewregionSizes) {
    limit = 0;
    EXPECT_EQ(newregion(8000, 6000), nullptr);
    EXPECT_EQ(asked, (std::vector<size_t>{14000, 10999, 9498, 8748, 8373, 8185, 8091, 8044, 8021,
                                          8009, 8003, 8000}));
    asked.clear();
    // nbytes + stdsize wraps around 32 bits: ask for nbytes alone.
    EXPECT_EQ(newregion(4000000000u, 1000000000u), nullptr);
    EXPECT_EQ(asked, std::vector<size_t>{4000000000u});
}

TEST_F(Alloc, GapInAnOlderRegionIsUsedFirst) {
    region *old = make(10000, 9000);
    region *cur = make(10000, 10000);
    old->next = cur;
    cur->prev = old;
    curblock = cur;
    asked.clear();
    word colls = coll_tot;
    EXPECT_EQ(reserve(RG_BLOCK, 800), old->base + 9000);
    EXPECT_EQ(curblock, old);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(coll_tot, colls);
}

TEST_F(Alloc, NewRegionsAreLinkedNewestFirstForTheCollector) {
    region *a = make(5000, 5000);
    curblock = a;
    ASSERT_NE(reserve(RG_BLOCK, 6000), nullptr);
    region *b = curblock;
    b->free = b->end;
    ASSERT_NE(reserve(RG_BLOCK, 30000), nullptr);
    region *c = curblock;
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(c->Gnext, b);
    EXPECT_EQ(b->Gnext, a);
    EXPECT_EQ(a->Gnext, nullptr);
    EXPECT_EQ(a->Gprev, b);
    EXPECT_EQ(b->Gprev, c);
    EXPECT_EQ(c->Gprev, nullptr);
    EXPECT_EQ(regions_size(b), 5000u + 10000u + 30000u);
    EXPECT_EQ(regions_used(a), 5000u + 10000u);
}

TEST_F(Alloc, ExhaustedRegionsRecordErrors) {
    curstring = make(5000, 4990);
    curblock = make(5000, 4990);
    limit = 0;
    word colls = coll_tot;
    EXPECT_EQ(alcstr("0123456789ab", 12), nullptr);
    EXPECT_EQ(t_errornumber, 306);
    EXPECT_EQ(t_have_val, 0);
    EXPECT_TRUE(is_null(t_errorvalue));
    qualfail = true;
    EXPECT_EQ(alcstr(nullptr, 12), nullptr);
    EXPECT_EQ(t_errornumber, 304);
    EXPECT_EQ(alcreal(1.0), nullptr);
    EXPECT_EQ(t_errornumber, 307);
    descrip name = mk_str(1, "f");
    EXPECT_EQ(alcfile(nullptr, 0, &name), nullptr);
    EXPECT_EQ(tend, nullptr);   // the tended copy is unlinked again
    EXPECT_GT(coll_tot, colls); // a collection was tried each time
    // Larger than any region can be.
    limit = SIZE_MAX;
    EXPECT_EQ(alclstb(0x7fffffff, 0, 0), nullptr);
    EXPECT_EQ(t_errornumber, 307);
    t_errornumber = 0;
    EXPECT_EQ(alcbignum(-1), nullptr); // a negative count must not wrap to a small size
    EXPECT_EQ(t_errornumber, 307);
    // The regions are still usable for what fits.
    EXPECT_NE(alcstr("x", 1), nullptr);
}

TEST_F(Alloc, EveryRegionIsCollectedBeforeGivingUp) {
    region *small = make(5000, 5000);
    region *big = make(200000, 200000);
    small->next = big;
    big->prev = small;
    curblock = big;
    limit = 0;
    word before = coll_blk;
    EXPECT_EQ(reserve(RG_BLOCK, 100), nullptr);
    // The big one for the cushion (20000 bytes), then the one too small for it.
    EXPECT_EQ(coll_blk, before + 2);
}

TEST_F(Alloc, StressModeCollectsAtEveryAllocation) {
    gc_stress = true;
    word before = coll_str;
    EXPECT_NE(alcstr("ab", 2), nullptr);
    EXPECT_NE(alcstr("cd", 2), nullptr);
    EXPECT_EQ(coll_str, before + 2);
}

// Stress mode keeps the promise of a reservation: the allocations it was made for start no
// collection, the first one beyond it does, and so does every one after a collection.
TEST_F(Alloc, StressModeHonoursReservations) {
    gc_stress = true;
    word before = coll_blk;
    b_list *l = alclist(20);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(coll_blk, before + 1);
    EXPECT_NE(alclstb(20, 0, 0), nullptr); // the element block alclist made room for
    EXPECT_EQ(coll_blk, before + 1);
    EXPECT_NE(alcreal(1.0), nullptr); // beyond the reservation
    EXPECT_EQ(coll_blk, before + 2);

    // Room for two reals at once: both fit, the third does not.
    ASSERT_NE(reserve(RG_BLOCK, 2 * sizeof(b_real)), nullptr);
    EXPECT_EQ(coll_blk, before + 3);
    EXPECT_NE(alcreal(2.0), nullptr);
    EXPECT_NE(alcreal(3.0), nullptr);
    EXPECT_EQ(coll_blk, before + 3);
    EXPECT_NE(alcreal(4.0), nullptr);
    EXPECT_EQ(coll_blk, before + 4);

    // A collection in between ends the reservation.
    ASSERT_NE(reserve(RG_BLOCK, 2 * sizeof(b_real)), nullptr);
    collect(RG_STRING);
    EXPECT_NE(alcreal(5.0), nullptr);
    EXPECT_EQ(coll_blk, before + 6);
}

TEST_F(Alloc, StartupAllocation) {
    rootstring.size = 7000;
    rootblock.size = 9000;
    qualsize = 800;
    curstring = &rootstring;
    curblock = &rootblock;
    initalloc(64);
    ASSERT_NE(code, nullptr);
    for (const region *r : {curstring, curblock}) {
        EXPECT_EQ(r->free, r->base);
        EXPECT_EQ(r->end, r->base + r->size);
        EXPECT_TRUE(!r->prev && !r->next && !r->Gprev && !r->Gnext);
    }
    EXPECT_EQ(curstring->size, 7000u);
    EXPECT_EQ(curblock->size, 9000u);
    EXPECT_EQ(qualfree, quallist);
    EXPECT_EQ(static_cast<size_t>(equallist - quallist), 800 / sizeof(dptr));
    free(code);
    free(quallist);

    made.push_back(curstring);
    made.push_back(curblock);
    curstring = &rootstring;
    curblock = &rootblock;
    limit = 8000;
    EXPECT_EXIT(initalloc(64), ::testing::ExitedWithCode(1),
                "^error in startup code\ninsufficient memory for block region\n");
    limit = 0;
    EXPECT_EXIT(initalloc(64), ::testing::ExitedWithCode(1),
                "^error in startup code\ninsufficient memory for string region\n");
    limit = SIZE_MAX;
    curstring = make(1000, 0); // the fixture releases what it can reach
    curblock = make(1000, 0);
}

// ---- Static storage ----

TEST_F(Alloc, CoexpressionBlocks) {
    alcnum = 0;
    stklist = nullptr;
    stksize = 4096;
    word ser = coexp_ser;
    word colls = coll_stat;
    b_coexpr *first = nullptr;
    for (int i = 0; i < 26; ++i) {
        b_coexpr *ce = alccoexp();
        ASSERT_NE(ce, nullptr);
        if (i == 0) first = ce;
    }
    EXPECT_EQ(coll_stat, colls);
    EXPECT_EQ(alcnum, 26);
    EXPECT_EQ(first->title, TC_COEXPR);
    EXPECT_EQ(first->id, ser);
    EXPECT_EQ(first->size, 0);
    EXPECT_EQ(first->es_actstk, nullptr);
    EXPECT_EQ(first->es_tend, nullptr);
    EXPECT_EQ(first->cstate[0], nullptr);
    EXPECT_EQ(first->cstate[1], nullptr);
    EXPECT_EQ(first->nextstk, nullptr);
    EXPECT_EQ(stklist->nextstk->id, ser + 24);
    b_coexpr *c27 = alccoexp(); // the 27th collects first
    ASSERT_NE(c27, nullptr);
    EXPECT_EQ(coll_stat, colls + 1);
    EXPECT_EQ(c27->id, ser + 26);
    EXPECT_EQ(stklist, c27);
    EXPECT_EQ(asked.back(), 4096u);

    // A refusal collects and tries once more; a second refusal is error 305.
    limit = 0;
    asked.clear();
    EXPECT_EQ(alccoexp(), nullptr);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(coll_stat, colls + 2);
    EXPECT_EQ(t_errornumber, 305);
}

// Creation waits for as many new blocks as the last collection left alive, and at least 25,
// before it collects again.
TEST_F(Alloc, CoexpressionCollectionWaitsForAsManyAsWereLeftAlive) {
    stksize = 64;
    for (word live : {0, 25, 26, 1000}) {
        stklist = nullptr;
        alcnum = 0;
        coexp_live = live;
        word colls = coll_stat;
        word made = 0;
        while (coll_stat == colls) {
            ASSERT_NE(alccoexp(), nullptr);
            ++made;
        }
        EXPECT_EQ(made, std::max<word>(25, live) + 2) << "live " << live;
    }
    coexp_live = 0;
}

TEST_F(Alloc, ActivatorStacks) {
    astkblk *a = alcactiv();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->nactivators, 0);
    EXPECT_EQ(a->astk_nxt, nullptr);
    limit = 0;
    word colls = coll_stat;
    asked.clear();
    EXPECT_EQ(alcactiv(), nullptr);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(coll_stat, colls + 1);
    EXPECT_EQ(t_errornumber, 305);
}

} // namespace
