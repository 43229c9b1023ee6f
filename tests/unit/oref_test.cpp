// The random-number generator behind &random, and random selection from sets and tables,
// whose order of elements a program cannot observe directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "oref.h"
#include "ralc.h"
#include "rcomp.h"
#include "rstruct.h"
#include "test_regions.h"

namespace {

TEST(RandomGenerator, SeedsFollowTheLinearCongruence) {
    // Negative seeds and the largest seed wrap modulo 2^32 before the top bit is dropped.
    struct Case {
        word seed;
        word next[3];
    } cases[] = {
        {0, {453816694, 885666996, 678165018}},
        {1, {1557331939, 2003619613, 686405327}},
        {-1, {1497785097, 1915198027, 669924709}},
        {2147483647, {1497785097, 1915198027, 669924709}},
        {-2147483647 - 1, {453816694, 885666996, 678165018}},
    };
    for (const Case &c : cases) {
        k_random = mk_int(c.seed);
        for (word want : c.next) {
            double f = rand_draw();
            EXPECT_EQ(k_random.vword.integr, want) << "seed " << c.seed;
            EXPECT_DOUBLE_EQ(f, want * 4.65661286e-10);
            EXPECT_LT(f, 1.0);
        }
    }
}

TEST(RandomGenerator, IndexTruncatesTheScaledFraction) {
    k_random = mk_int(2147483647);
    // The draw from this seed is 1497785097: its fraction times 10 is 6.97...
    EXPECT_EQ(rand_index(10), 6);
    // Every index lies in 0 .. n - 1.
    for (word n : {1, 2, 1000, 2147483647}) {
        k_random = mk_int(0);
        for (int k = 0; k < 100; ++k) {
            word i = rand_index(n);
            EXPECT_GE(i, 0);
            EXPECT_LT(i, n);
        }
    }
}

class RandomHashed : public ::testing::Test {
  protected:
    OwnRegions regions{1 << 20, 16u << 20};
    void SetUp() override { ASSERT_TRUE(regions.ok()); }

    // The elements of set or table pb in the order random selection numbers them: the
    // segments in order, the slots of each from the last down, each chain in order.
    static std::vector<union block *> selection_order(union block *pb) {
        std::vector<union block *> v;
        b_set &h = pb->set;
        for (int s = 0; s < HSEGS && h.hdir[s] != nullptr; ++s)
            for (word k = static_cast<word>(segsize[s]) - 1; k >= 0; --k)
                for (union block *e = h.hdir[s]->hslots[k]; e != nullptr; e = e->selem.clink)
                    v.push_back(e);
        return v;
    }

    // ?x for value x, from seed: the routine's result and signal.
    static signal_t select(const descrip &x, word seed, descrip *res) {
        descrip a[3] = {nulldesc, x, nulldesc};
        k_random = mk_int(seed);
        signal_t sig = Orandom(2, a);
        *res = a[0];
        return sig;
    }
};

TEST_F(RandomHashed, SetAndTableSelectionFollowsTheSlotWalk) {
    // 200 members need more than one segment, so the walk crosses segments.
    Tended<2> t;
    t[0] = mk_block(DW_SET, hmake(TC_SET, 0, 0));
    t[1] = mk_block(DW_TABLE, hmake(TC_TABLE, 0, 0));
    for (word i = 1; i <= 200; ++i) {
        descrip k = mk_int(i * 7919), v = mk_int(-i);
        ASSERT_EQ(set_insert(&t[0], &k), RC_OK);
        ASSERT_EQ(table_insert(&t[1], &k, &v), RC_OK);
    }
    ASSERT_NE(t[0].vword.bptr->set.hdir[1], nullptr);
    std::vector<union block *> members = selection_order(t[0].vword.bptr);
    std::vector<union block *> elems = selection_order(t[1].vword.bptr);
    ASSERT_EQ(members.size(), 200u);
    for (word seed : {0, 1, 12345, 2147483647}) {
        k_random = mk_int(seed);
        word want = rand_index(200);
        descrip r;
        ASSERT_EQ(select(t[0], seed, &r), SIGNAL_RETURN);
        EXPECT_EQ(r.dword, DW_INTEGER);
        EXPECT_EQ(r.vword.integr, members[static_cast<size_t>(want)]->selem.setmem.vword.integr);

        ASSERT_EQ(select(t[1], seed, &r), SIGNAL_RETURN);
        ASSERT_EQ(r.dword, DW_TVTBL);
        const b_telem &e = elems[static_cast<size_t>(want)]->telem;
        EXPECT_EQ(r.vword.bptr->tvtbl.tref.vword.integr, e.tref.vword.integr);
        EXPECT_EQ(r.vword.bptr->tvtbl.hashnum, e.hashnum);
        EXPECT_EQ(r.vword.bptr->tvtbl.clink, t[1].vword.bptr);
        descrip val;
        deref(&r, &val);
        EXPECT_EQ(val.vword.integr, e.tval.vword.integr);
    }
}

TEST_F(RandomHashed, EmptyStructuresFailWithoutADraw) {
    Tended<1> t;
    for (word tc : {TC_SET, TC_TABLE}) {
        t[0] = mk_block(tc == TC_SET ? DW_SET : DW_TABLE, hmake(tc, 0, 0));
        descrip r;
        EXPECT_EQ(select(t[0], 77, &r), SIGNAL_FAIL);
        EXPECT_EQ(k_random.vword.integr, 77);
    }
}

} // namespace
