// The miscellaneous functions in process: sort against a model of the total order over
// many mixed values and over lists of several element blocks, tables in every mode at
// sizes that span several hash segments, copies of tables element by element, and ishift
// at every boundary between word and large results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "ralc.h"
#include "rcomp.h"
#include "rlrgint.h"
#include "rstruct.h"

namespace {

// Each test gets a fresh string region and block region. The tests keep descriptors in plain
// locals and vectors, which are not among the collector's roots, so a collection halfway through
// would leave them pointing at moved or reclaimed storage. The regions are therefore large enough
// for a test to run without one.
class Fmisc : public ::testing::Test {
  protected:
    region *sreg = nullptr, *breg = nullptr;
    void SetUp() override {
        sreg = newregion(0, 16u << 20);
        breg = newregion(0, 256u << 20);
        ASSERT_TRUE(sreg && breg);
        curstring = sreg;
        curblock = breg;
        // Stress mode collects before allocating, which would move values that the tests hold only
        // in locals.
        gc_stress = false;
        t_errornumber = 0;
    }
    void TearDown() override {
        for (region *r : {sreg, breg}) {
            // The base address is read from the region record, so the record has to be freed last.
            free(r->base);
            free(r);
        }
    }

    // Calls fixed-arity routine r with args as its arguments; its result goes to *res.
    static signal_t call(routine_t r, std::vector<descrip> args, descrip *res) {
        // Slot 0 is where a routine leaves its result and arguments start at slot 1. With two
        // arguments the vector has three entries and the routine is told 2.
        args.insert(args.begin(), nulldesc);
        signal_t sig = r(static_cast<int>(args.size()) - 1, args.data());
        *res = args[0];
        return sig;
    }
    static descrip call_ok(routine_t r, std::vector<descrip> args) {
        descrip res;
        EXPECT_EQ(call(r, std::move(args), &res), SIGNAL_RETURN);
        return res;
    }

    static descrip new_list() { return call_ok(Zlist, {zerodesc, nulldesc}); }
    static descrip new_table() { return call_ok(Ztable, {nulldesc}); }

    // The elements of list l in order.
    static std::vector<descrip> elements(const descrip &l) {
        std::vector<descrip> v(static_cast<size_t>(l.vword.bptr->list.size));
        // The bounds are one-based and the upper one is exclusive: a list of three elements is
        // copied with 1 and 4.
        cpslots(const_cast<descrip *>(&l), v.data(), 1, static_cast<word>(v.size()) + 1);
        return v;
    }

    static descrip str(const std::string &s) {
        char *p = alcstr(s.data(), static_cast<uword>(s.size()));
        return mk_str(static_cast<word>(s.size()), p);
    }
    static std::string text(descrip d) {
        // A large integer is turned into its decimal string within the local copy, so it falls
        // through to the string case below and the caller's descriptor keeps its value.
        if (d.dword == DW_LARGEINT) {
            EXPECT_EQ(bigtos(&d, &d), RC_OK);
        }
        if (is_integer(d)) return std::to_string(d.vword.integr);
        return std::string(d.vword.sptr, static_cast<size_t>(d.dword));
    }
};

// A result list holds its elements in one element block, in order.
void expect_one_block(const descrip &l) {
    const b_list &lp = l.vword.bptr->list;
    ASSERT_EQ(lp.listhead, lp.listtail);
    EXPECT_EQ(lp.listhead->lelem.nused, lp.size);
    EXPECT_EQ(lp.listhead->lelem.first, 0);
}

TEST_F(Fmisc, SortAgreesWithTheTotalOrderOnMixedValues) {
    // The fixed seed makes every run sort the same values.
    std::mt19937 rng(7);
    descrip l = new_list();
    std::vector<descrip> model;
    for (int k = 0; k < 5000; ++k) {
        descrip v;
        switch (rng() % 4) {
        case 0:
            v = mk_int(static_cast<word>(rng() % 2000) - 1000);
            break;
        case 1: {
            // Bit 30 is forced on, so a positive factor is at least 2^30 and its product with 2^20
            // at least 2^50, well past a word.
            descrip a = mk_int(static_cast<word>(rng() | 0x40000000u)), b = mk_int(1 << 20);
            EXPECT_EQ(bigmul(&a, &b, &v), RC_OK);
            if (rng() % 2) {
                EXPECT_EQ(bigneg(&v, &v), RC_OK);
            }
            break;
        }
        // One to three copies of a single character, either 'a' to 'c' or codes 247 to 249, where
        // signed and unsigned character comparison would disagree.
        case 2:
            v = str(
                std::string(1 + rng() % 3, static_cast<char>('a' + rng() % 3 + (rng() % 2) * 150)));
            break;
        default:
            v = nulldesc;
        }
        model.push_back(v);
        // Insertions at the front make the list span several element blocks.
        EXPECT_EQ(list_push(&l, &v), RC_OK);
    }
    // Each push went to the front of the list, so the model has to be reversed to match the list's
    // order. The copy is taken before the model is sorted, for the later check that sort left its
    // argument alone.
    std::reverse(model.begin(), model.end());
    const std::vector<descrip> unsorted = model;
    descrip s = call_ok(Zsort, {l, nulldesc});
    expect_one_block(s);
    std::vector<descrip> got = elements(s);
    ASSERT_EQ(got.size(), model.size());
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end(),
                               [](descrip a, descrip b) { return anycmp(&a, &b) < 0; }));
    // The same values in the same order as a stable sort of the model; the original untouched.
    std::stable_sort(model.begin(), model.end(),
                     [](descrip a, descrip b) { return anycmp(&a, &b) < 0; });
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(anycmp(&got[k], &model[k]), 0) << k;
    std::vector<descrip> orig = elements(l);
    ASSERT_EQ(orig.size(), unsorted.size());
    for (size_t k = 0; k < orig.size(); ++k)
        ASSERT_TRUE(equiv(&orig[k], const_cast<descrip *>(&unsorted[k]))) << k;
}

TEST_F(Fmisc, TablesInEveryModeAcrossManySegments) {
    descrip t = new_table();
    const word n = 3000; // far more keys than one segment holds
    // 7919 and 3000 share no factor, so the keys are 0 to 2999, each once, in scattered order.
    // Each value is 3000 minus its key: k = 1 gives key 1919 and value 1081.
    for (word k = 0; k < n; ++k) {
        descrip key = mk_int(k * 7919 % n), val = mk_int(n - k * 7919 % n);
        ASSERT_EQ(table_insert(&t, &key, &val), RC_OK);
    }
    for (word mode = 1; mode <= 4; ++mode) {
        descrip s = call_ok(Zsort, {t, mk_int(mode)});
        expect_one_block(s);
        std::vector<descrip> got = elements(s);
        // Modes 1 and 2 give a list of two-element lists, modes 3 and 4 one flat list of
        // alternating keys and values, here 6000 long. Even modes order by value.
        bool pairs = mode <= 2, by_value = mode % 2 == 0;
        ASSERT_EQ(got.size(), static_cast<size_t>(pairs ? n : 2 * n)) << mode;
        for (word k = 0; k < n; ++k) {
            word key, val;
            if (pairs) {
                ASSERT_EQ(got[k].dword, DW_LIST);
                std::vector<descrip> kv = elements(got[k]);
                ASSERT_EQ(kv.size(), 2u);
                key = kv[0].vword.integr;
                val = kv[1].vword.integr;
            } else {
                key = got[2 * k].vword.integr;
                val = got[2 * k + 1].vword.integr;
            }
            ASSERT_EQ(val, n - key) << "mode " << mode << " pair " << k;
            // Keys run from 0 and values from 1, so position k holds key k or value k + 1. By
            // value, the first pair is key 2999 with value 1.
            ASSERT_EQ(by_value ? val : key, by_value ? k + 1 : k) << "mode " << mode;
        }
    }
}

TEST_F(Fmisc, TableCopyHasNewElementsInTheSameChains) {
    descrip t = new_table();
    t.vword.bptr->table.defvalue = mk_int(99);
    for (word k = 0; k < 500; ++k) {
        descrip key = mk_int(k), val = mk_int(-k);
        ASSERT_EQ(table_insert(&t, &key, &val), RC_OK);
    }
    descrip c = call_ok(Zcopy, {t});
    const b_table &a = t.vword.bptr->table, &b = c.vword.bptr->table;
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.mask, b.mask);
    EXPECT_EQ(b.defvalue.vword.integr, 99);
    // The segment directory is filled from the front, so the first null entry ends the walk.
    for (int i = 0; i < HSEGS && a.hdir[i] != nullptr; ++i) {
        ASSERT_NE(b.hdir[i], nullptr);
        for (uword j = 0; j < segsize[i]; ++j) {
            union block *x = a.hdir[i]->hslots[j], *y = b.hdir[i]->hslots[j];
            // The chains are walked in step until either runs out. If one were shorter, the other
            // pointer would still be non-null and the comparison after the loop would fail.
            for (; x != nullptr && y != nullptr; x = x->telem.clink, y = y->telem.clink) {
                ASSERT_NE(x, y);
                ASSERT_EQ(x->telem.hashnum, y->telem.hashnum);
                ASSERT_TRUE(equiv(&x->telem.tref, &y->telem.tref));
                ASSERT_TRUE(equiv(&x->telem.tval, &y->telem.tval));
            }
            ASSERT_EQ(x, y); // both chains end together
        }
    }
}

TEST_F(Fmisc, IshiftAtTheWordBoundaries) {
    const int64_t is[] = {0,          1,         -1,        2,           -2,
                          3,          5,         -8,        255,         0x3fffffff,
                          0x40000000, INT32_MAX, INT32_MIN, -0x40000000, -0x40000001};
    for (int64_t i : is) {
        // Shift counts go past 32 both ways, so shifts by more than the width of a word are
        // covered too.
        for (word j = -40; j <= 40; ++j) {
            descrip res;
            ASSERT_EQ(call(Zishift, {mk_int(static_cast<word>(i)), mk_int(j)}, &res),
                      SIGNAL_RETURN);
            // The widest result, INT32_MIN shifted left by 40, is -2^71, which needs more than 64
            // bits. Right shifts keep the sign, so -1 stays -1 at every negative j.
            __int128 want = j >= 0 ? static_cast<__int128>(i) << j : static_cast<__int128>(i) >> -j;
            // The result must be a word integer exactly when it fits: -1 shifted by 31 is
            // INT32_MIN and stays a word, while 1 shifted by 31 is one past INT32_MAX and becomes
            // large.
            bool fits = want >= INT32_MIN && want <= INT32_MAX;
            ASSERT_EQ(res.dword, fits ? DW_INTEGER : DW_LARGEINT) << i << " " << j;
            std::string w;
            // Digits are built by hand, lowest first, because std::to_string has no 128-bit
            // overload. The test for an empty string lets zero produce one digit.
            for (__int128 m = want < 0 ? -want : want; m != 0 || w.empty(); m /= 10)
                w.insert(w.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
            if (want < 0) w.insert(w.begin(), '-');
            ASSERT_EQ(text(res), w) << i << " " << j;
        }
    }
}

} // namespace
