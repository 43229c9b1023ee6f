// Lists, sets and tables in process: element blocks at both ends, hash-table growth and
// shrinking, generation order (also while a table grows), the total order of values and
// hash numbers of equivalent values, and the set and cset operators.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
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

class Struct : public ::testing::Test {
  protected:
    OwnRegions regions{1 << 20, 256u << 20};
    void SetUp() override { ASSERT_TRUE(regions.ok()); }

    // Calls routine r with a[1 ..] as its arguments and a[0] as its result slot.
    static signal_t call(routine_t r, std::vector<descrip> &a) {
        return r(static_cast<int>(a.size()) - 1, a.data());
    }

    static descrip null_list(word n) {
        std::vector<descrip> a{nulldesc, mk_int(n), nulldesc};
        EXPECT_EQ(call(Zlist, a), SIGNAL_RETURN);
        return a[0];
    }
    static b_list &list_of(const descrip &d) { return d.vword.bptr->list; }
    static b_set &hdr(const descrip &d) { return d.vword.bptr->set; }

    static descrip new_set() {
        std::vector<descrip> a{nulldesc, nulldesc};
        EXPECT_EQ(call(Zset, a), SIGNAL_RETURN);
        return a[0];
    }
    static descrip new_table(descrip dflt) {
        std::vector<descrip> a{nulldesc, dflt};
        EXPECT_EQ(call(Ztable, a), SIGNAL_RETURN);
        return a[0];
    }
    static bool is_member(descrip s, descrip x) {
        int found;
        memb(s.vword.bptr, &x, hash(&x), &found);
        return found != 0;
    }
};

// Checks the chain invariants of list l and that its elements are exactly `want`.
void expect_list(const descrip &l, const std::deque<word> &want) {
    const b_list &lp = l.vword.bptr->list;
    ASSERT_EQ(lp.size, static_cast<word>(want.size()));
    ASSERT_EQ(lp.listhead->lelem.listprev, nullptr);
    ASSERT_EQ(lp.listtail->lelem.listnext, nullptr);
    word total = 0;
    for (union block *b = lp.listhead; b != nullptr; b = b->lelem.listnext) {
        const b_lelem &e = b->lelem;
        total += e.nused;
        if (b != lp.listhead && b != lp.listtail) {
            EXPECT_EQ(e.nused, e.nslots) << "inner block not full";
        }
        if (e.listnext != nullptr)
            EXPECT_EQ(e.listnext->lelem.listprev, b);
        else
            EXPECT_EQ(b, lp.listtail);
    }
    ASSERT_EQ(total, lp.size);
    std::vector<descrip> copy(want.size() + 1);
    cpslots(const_cast<dptr>(&l), copy.data(), 1, lp.size + 1);
    for (word i = 1; i <= lp.size; ++i) {
        ASSERT_EQ(list_slot(&l.vword.bptr->list, i)->vword.integr, want[i - 1]) << "element " << i;
        ASSERT_EQ(copy[i - 1].vword.integr, want[i - 1]);
        descrip v = list_var(&l.vword.bptr->list, i);
        ASSERT_EQ(var_target(v)->vword.integr, want[i - 1]);
    }
}

word list_of_size(const descrip &l) {
    return l.vword.bptr->list.size;
}

// Slot counts of the element blocks of l, head first.
std::vector<word> block_sizes(const descrip &l) {
    std::vector<word> n;
    for (union block *b = l.vword.bptr->list.listhead; b != nullptr; b = b->lelem.listnext)
        n.push_back(b->lelem.nslots);
    return n;
}

TEST_F(Struct, ListBlocksGrowByHalfTheSize) {
    descrip l = null_list(0);
    EXPECT_EQ(block_sizes(l), std::vector<word>{8});
    std::deque<word> want;
    for (word i = 1; i <= 100; ++i) {
        descrip v = mk_int(i);
        ASSERT_EQ(list_put(&l, &v), RC_OK);
        want.push_back(i);
        expect_list(l, want);
    }
    EXPECT_EQ(block_sizes(l), (std::vector<word>{8, 8, 8, 12, 18, 27, 40}));

    descrip three = null_list(3);
    EXPECT_EQ(block_sizes(three), std::vector<word>{3});
    descrip v = mk_int(1);
    ASSERT_EQ(list_put(&three, &v), RC_OK);
    EXPECT_EQ(block_sizes(three), (std::vector<word>{3, 8}));
}

TEST_F(Struct, PushFillsFromTheBackAndArgumentsGoInOrder) {
    std::vector<descrip> a{nulldesc, null_list(0), mk_int(1), mk_int(2), mk_int(3)};
    ASSERT_EQ(call(Zpush, a), SIGNAL_RETURN);
    expect_list(a[0], {3, 2, 1});
    EXPECT_EQ(list_of(a[0]).listhead->lelem.first, 5); // slots 7, 6, 5 of a fresh block
    std::vector<descrip> p{nulldesc, a[0], mk_int(4), mk_int(5)};
    ASSERT_EQ(call(Zput, p), SIGNAL_RETURN);
    expect_list(p[0], {3, 2, 1, 4, 5});
    std::vector<descrip> none{nulldesc, p[0]};
    ASSERT_EQ(call(Zput, none), SIGNAL_RETURN);
    EXPECT_EQ(list_of(p[0]).size, 6);
    EXPECT_TRUE(is_null(*list_slot(&list_of(p[0]), 6)));
}

TEST_F(Struct, BothEndsAgainstAModel) {
    // Random pushes, puts, gets and pulls across many block boundaries, the list emptied
    // several times; every element is checked after every step.
    std::mt19937 rng(7);
    descrip l = null_list(0);
    std::deque<word> want;
    word next = 0;
    for (int step = 0; step < 3000; ++step) {
        int r = static_cast<int>(rng() % 100);
        bool grow = (step / 500) % 2 == 0 ? r < 65 : r < 35; // phases of growth and shrinking
        descrip out;
        if (grow) {
            descrip v = mk_int(++next);
            if (rng() % 2) {
                ASSERT_EQ(list_push(&l, &v), RC_OK);
                want.push_front(next);
            } else {
                ASSERT_EQ(list_put(&l, &v), RC_OK);
                want.push_back(next);
            }
        } else if (rng() % 2) {
            ASSERT_EQ(c_get(&list_of(l), &out), want.empty() ? 0 : 1);
            if (!want.empty()) {
                EXPECT_EQ(out.vword.integr, want.front());
                want.pop_front();
            }
        } else {
            ASSERT_EQ(c_pull(&list_of(l), &out), want.empty() ? 0 : 1);
            if (!want.empty()) {
                EXPECT_EQ(out.vword.integr, want.back());
                want.pop_back();
            }
        }
        expect_list(l, want);
    }
}

TEST_F(Struct, EmptiedListKeepsABlockAndWorksAgain) {
    std::vector<descrip> a{nulldesc, null_list(0), mk_int(1), mk_int(2)};
    for (int i = 0; i < 10; ++i)
        a.push_back(mk_int(3 + i));
    ASSERT_EQ(call(Zput, a), SIGNAL_RETURN);
    descrip l = a[0];
    descrip out;
    std::vector<descrip> g{nulldesc, l};
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(call(Zget, g), SIGNAL_RETURN);
    EXPECT_EQ(call(Zpop, g), SIGNAL_FAIL);
    EXPECT_EQ(call(Zpull, g), SIGNAL_FAIL);
    ASSERT_NE(list_of(l).listhead, nullptr);
    descrip v = mk_int(42);
    ASSERT_EQ(list_push(&l, &v), RC_OK);
    expect_list(l, {42});
    ASSERT_EQ(c_pull(&list_of(l), &out), 1);
    EXPECT_EQ(out.vword.integr, 42);
}

TEST_F(Struct, ListOfSharedValueAndSections) {
    descrip shared = null_list(0);
    std::vector<descrip> a{nulldesc, mk_int(3), shared};
    ASSERT_EQ(call(Zlist, a), SIGNAL_RETURN);
    for (word i = 1; i <= 3; ++i)
        EXPECT_EQ(list_slot(&list_of(a[0]), i)->vword.bptr, shared.vword.bptr);

    // A section that spans blocks, of a list whose head has been partly used.
    descrip l = null_list(0);
    std::deque<word> want;
    for (word i = 1; i <= 40; ++i) {
        descrip v = mk_int(i);
        ASSERT_EQ(list_put(&l, &v), RC_OK);
    }
    descrip out;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(c_get(&list_of(l), &out), 1);
    descrip sect;
    ASSERT_EQ(cplist(&l, &sect, 3, 30), RC_OK);
    for (word i = 8; i < 35; ++i)
        want.push_back(i);
    expect_list(sect, want);
    EXPECT_NE(list_of(sect).id, list_of(l).id);
    EXPECT_EQ(block_sizes(sect), std::vector<word>{27});
    descrip empty;
    ASSERT_EQ(cplist(&l, &empty, 36, 36), RC_OK);
    EXPECT_EQ(block_sizes(empty), std::vector<word>{8});
    EXPECT_EQ(list_of(empty).size, 0);
}

// The elements of set or table d in generation order, as integers.
std::vector<word> generated(const descrip &d) {
    std::vector<word> out;
    hgstate st;
    for (union block *e = hgfirst(d.vword.bptr, &st); e != nullptr;
         e = hgnext(d.vword.bptr, &st, e))
        out.push_back(e->selem.setmem.vword.integr);
    return out;
}

// The generation order the layout determines: by slot (hash & mask), then by hash number,
// then in order of insertion.
std::vector<word> expected_order(const std::vector<word> &keys, word mask) {
    std::vector<word> k = keys;
    auto slot_hash = [&](word v) {
        descrip d = mk_int(v);
        uword h = hash(&d);
        return std::make_pair(h & static_cast<uword>(mask), h);
    };
    std::stable_sort(k.begin(), k.end(),
                     [&](word a, word b) { return slot_hash(a) < slot_hash(b); });
    return k;
}

TEST_F(Struct, TableGrowsAtFivePerSlotAndGeneratesInSlotOrder) {
    descrip t = new_table(nulldesc);
    std::vector<word> keys;
    std::map<word, word> growth; // size -> mask after the insertion
    for (word i = 0; i < 400; ++i) {
        word k = (i * 7919) % 100003; // spread, with some equal low bits
        descrip key = mk_int(k), val = mk_int(-k);
        ASSERT_EQ(table_insert(&t, &key, &val), RC_OK);
        keys.push_back(k);
        growth[hdr(t).size] = hdr(t).mask;
    }
    EXPECT_EQ(growth[80], 15);
    EXPECT_EQ(growth[81], 31);
    EXPECT_EQ(growth[160], 31);
    EXPECT_EQ(growth[161], 63);
    EXPECT_EQ(growth[321], 127);
    EXPECT_EQ(generated(t), expected_order(keys, hdr(t).mask));

    // Replacing a value adds nothing; deleting keeps the order of the rest and the mask.
    descrip key = mk_int(keys[10]), val = mk_int(99);
    ASSERT_EQ(table_insert(&t, &key, &val), RC_OK);
    EXPECT_EQ(hdr(t).size, 400);
    int found;
    union block **link = memb(t.vword.bptr, &key, hash(&key), &found);
    ASSERT_TRUE(found);
    EXPECT_EQ((*link)->telem.tval.vword.integr, 99);
    std::vector<word> kept;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i % 3 == 0) {
            descrip d = mk_int(keys[i]);
            hdelete(t.vword.bptr, &d);
        } else {
            kept.push_back(keys[i]);
        }
    }
    descrip missing = mk_int(-5);
    hdelete(t.vword.bptr, &missing);
    EXPECT_EQ(hdr(t).size, static_cast<word>(kept.size()));
    EXPECT_EQ(hdr(t).mask, 127);
    EXPECT_EQ(generated(t), expected_order(kept, 127));
}

// The word integer whose hash number is hn: hash numbers of integers are the integer times
// 13255, modulo 2^32, shifted right by 10 bits.
word integer_with_hash(uword hn) {
    uword inverse = 13255; // of 13255 modulo 2^32, by Newton's iteration
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - 13255 * inverse;
    return static_cast<word>((hn << 10) * inverse);
}

// A set of integers with a model of its members. It starts with -1 down to -90000: large
// enough for insertions along a progression to be looked up ahead, and far from its next
// growth (at 163841 members).
class ModelledSet {
  public:
    descrip s;
    std::set<word> model;

    explicit ModelledSet(descrip empty) : s(empty) {
        for (word v = -1; v >= -90000; --v)
            add(v);
    }
    void add(word v) {
        descrip d = mk_int(v);
        ASSERT_EQ(set_insert(&s, &d), RC_OK);
        model.insert(v);
    }
    // Checks that the set holds the model's members and no others, in chains ordered by hash
    // number.
    void expect_model() const {
        const b_set &h = s.vword.bptr->set;
        EXPECT_EQ(h.size, static_cast<word>(model.size()));
        for (word v : model) {
            descrip d = mk_int(v);
            int found;
            memb(s.vword.bptr, &d, hash(&d), &found);
            ASSERT_TRUE(found) << v;
        }
        size_t n = 0;
        for (int i = 0; i < HSEGS && h.hdir[i] != nullptr; ++i)
            for (uword j = 0; j < segsize[i]; ++j)
                for (union block *e = h.hdir[i]->hslots[j]; e != nullptr; e = e->selem.clink, ++n) {
                    if (e->selem.clink != nullptr) {
                        ASSERT_LE(e->selem.hashnum, e->selem.clink->selem.hashnum);
                    }
                }
        EXPECT_EQ(n, model.size());
    }
};

// Insertions along an arithmetic progression into a large set, with the chain changed just
// before the place of the next member: a member with a smaller hash number linked in there
// (not by set_insert), or the member before that place deleted.
TEST_F(Struct, ProgressionInsertionsSeeChangesNextToTheirPlace) {
    ModelledSet ms(new_set());
    const uword slots = static_cast<uword>(hdr(ms.s).mask) + 1;
    constexpr word N = 4000;
    auto member = [](word k) { return 7 + 11 * k; };
    // A member in the chain of member(k), with a smaller hash number; none when it would be
    // a member already or one of the progression.
    auto neighbour = [&](word k) -> std::optional<word> {
        descrip d = mk_int(member(k));
        if (hash(&d) < slots) return std::nullopt;
        word q = integer_with_hash(hash(&d) - slots);
        if ((q >= 7 && q < member(N)) || ms.model.count(q) != 0) return std::nullopt;
        return q;
    };
    // Half of the members are deleted from under the walks: their neighbours first join.
    for (word k = N / 2; k < N; k += 50)
        if (auto q = neighbour(k)) ms.add(*q);
    ASSERT_EQ(static_cast<uword>(hdr(ms.s).mask) + 1, slots);

    int linked = 0, deleted = 0;
    for (word k = 0; k < N; ++k) {
        descrip pd = mk_int(member(k));
        uword hn = hash(&pd);
        int found;
        union block **link = memb(ms.s.vword.bptr, &pd, hn, &found);
        ASSERT_FALSE(found);
        union block *before = link == hchain(ms.s.vword.bptr, hn)
                                  ? nullptr
                                  : reinterpret_cast<union block *>(reinterpret_cast<char *>(link) -
                                                                    offsetof(b_selem, clink));
        auto q = neighbour(k);
        if (k < N / 2 && k % 5 == 0 && q &&
            (before == nullptr || before->selem.hashnum < hn - slots)) {
            descrip qd = mk_int(*q);
            ASSERT_TRUE(block_room(sizeof(b_selem)));
            int dup;
            union block **at = memb(ms.s.vword.bptr, &qd, hn - slots, &dup);
            ASSERT_FALSE(dup);
            add_in_room(ms.s.vword.bptr, &qd, hn - slots, at);
            ms.model.insert(*q);
            ++linked;
        } else if (k >= N / 2 && k % 50 == 0 && before != nullptr) {
            descrip gone = before->selem.setmem;
            hdelete(ms.s.vword.bptr, &gone);
            ms.model.erase(gone.vword.integr);
            ++deleted;
        }
        ms.add(member(k));
    }
    EXPECT_GT(linked, 300);
    EXPECT_GT(deleted, 30);
    ASSERT_EQ(static_cast<uword>(hdr(ms.s).mask) + 1, slots) << "the set grew";
    ms.expect_model();
}

// Insertions along a progression into a large set where each member's chain already holds
// another member of the same hash number, then the same insertions again.
TEST_F(Struct, ProgressionInsertionsTellApartMembersOfOneHashNumber) {
    ModelledSet ms(new_set());
    constexpr word TWIN = 1620131; // 13255 * TWIN is -75 modulo 2^32
    int twins = 0;
    for (word v = 1; v <= 3000; ++v) {
        descrip d = mk_int(v), t = mk_int(v + TWIN);
        if (hash(&d) == hash(&t)) {
            ms.add(v + TWIN);
            ++twins;
        }
    }
    EXPECT_GT(twins, 2500);
    for (int round = 0; round < 2; ++round)
        for (word v = 1; v <= 3000; ++v)
            ms.add(v);
    ms.expect_model();
}

TEST_F(Struct, LargestTableFindsEverySlotAndGrowsNoFurther) {
    descrip t = mk_block(DW_TABLE, hmake(TC_TABLE, 8388608, 0));
    ASSERT_NE(t.vword.bptr, nullptr);
    ASSERT_EQ(hdr(t).mask, 8388607);
    ASSERT_NE(hdr(t).hdir[HSEGS - 1], nullptr);
    std::mt19937 rng(11);
    std::vector<word> keys;
    for (int i = 0; i < 3000; ++i) {
        descrip key = mk_int(static_cast<word>(rng())), val = mk_int(i);
        ASSERT_EQ(table_insert(&t, &key, &val), RC_OK);
        keys.push_back(key.vword.integr);
    }
    hgrow(t.vword.bptr);
    EXPECT_EQ(hdr(t).mask, 8388607);
    for (size_t i = 0; i < keys.size(); ++i) {
        descrip key = mk_int(keys[i]);
        int found;
        union block **link = memb(t.vword.bptr, &key, hash(&key), &found);
        ASSERT_TRUE(found) << keys[i];
        EXPECT_EQ((*link)->telem.tval.vword.integr, static_cast<word>(i));
    }
    EXPECT_EQ(generated(t), expected_order(keys, 8388607));
}

// A name for member d of a test set: an integer's digits, a string's text in quotes.
std::string name_of(const descrip &d) {
    return is_string(d) ? '"' + std::string(d.vword.sptr, d.dword) + '"'
                        : std::to_string(d.vword.integr);
}

TEST_F(Struct, GenerationSurvivesGrowth) {
    // After each element produced, enough new members are inserted to make the set grow
    // several times; every member present at the start comes out exactly once. Some start
    // members share one hash number (long strings alike in their first ten bytes), so growth
    // also strikes in the middle of a run of equal hash numbers.
    static std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i)
        texts.push_back("collision-" + std::to_string(100 + i));
    for (word start_size : {70, 300}) {
        descrip s = new_set();
        std::vector<std::string> start;
        for (word i = 0; i < start_size; ++i) {
            descrip x = mk_int(i * 3);
            ASSERT_EQ(set_insert(&s, &x), RC_OK);
            start.push_back(name_of(x));
        }
        for (const std::string &t : texts) {
            descrip x = mk_str(static_cast<word>(t.size()), t.c_str());
            ASSERT_EQ(set_insert(&s, &x), RC_OK);
            start.push_back(name_of(x));
        }
        word mask0 = hdr(s).mask;
        std::map<std::string, int> seen;
        hgstate st;
        word fresh = 1000000, stop = fresh + 40 * start_size;
        for (union block *e = hgfirst(s.vword.bptr, &st); e != nullptr;
             e = hgnext(s.vword.bptr, &st, e)) {
            ++seen[name_of(e->selem.setmem)];
            // Inserting stops at a bound: newly inserted members may be produced too.
            for (int k = 0; k < 40 && fresh < stop; ++k) {
                descrip x = mk_int(fresh++);
                ASSERT_EQ(set_insert(&s, &x), RC_OK);
            }
        }
        EXPECT_GE(hdr(s).mask, 16 * mask0);
        for (const std::string &k : start)
            EXPECT_EQ(seen[k], 1) << "member " << k;
        for (auto &kv : seen)
            EXPECT_EQ(kv.second, 1) << "produced twice: " << kv.first;
    }
}

TEST_F(Struct, SetOfListAndCopyShrinks) {
    descrip l = null_list(0);
    for (word i = 0; i < 100; ++i) {
        descrip v = mk_int(i % 60);
        ASSERT_EQ(list_put(&l, &v), RC_OK);
    }
    descrip one = mk_int(1);
    ASSERT_EQ(list_put(&l, &one), RC_OK);
    b_real *r = alcreal(1.0);
    descrip real_one = mk_block(DW_REAL, as_block(r));
    ASSERT_EQ(list_put(&l, &real_one), RC_OK);
    std::vector<descrip> a{nulldesc, l};
    ASSERT_EQ(call(Zset, a), SIGNAL_RETURN);
    descrip s = a[0];
    EXPECT_EQ(hdr(s).size, 61); // 0 .. 59 and the real 1.0
    EXPECT_EQ(hdr(s).mask, 31); // sized for the 102 elements of the list
    EXPECT_TRUE(is_member(s, real_one));
    EXPECT_TRUE(is_member(s, one));

    // Grown to 256 slots, emptied down to a few members: the copy shrinks to 16.
    for (word i = 100; i < 1200; ++i) {
        descrip x = mk_int(i);
        ASSERT_EQ(set_insert(&s, &x), RC_OK);
    }
    ASSERT_EQ(hdr(s).mask, 255);
    for (word i = 0; i < 1200; ++i)
        if (i % 200 != 7) {
            descrip x = mk_int(i);
            hdelete(s.vword.bptr, &x);
        }
    hdelete(s.vword.bptr, &real_one);
    ASSERT_EQ(hdr(s).size, 6);
    descrip c;
    ASSERT_EQ(cpset(&s, &c, hdr(s).size), RC_OK);
    EXPECT_EQ(hdr(c).mask, 15);
    EXPECT_EQ(hdr(s).mask, 255);
    EXPECT_NE(hdr(c).id, hdr(s).id);
    std::vector<word> g = generated(c);
    std::sort(g.begin(), g.end());
    EXPECT_EQ(g, (std::vector<word>{7, 207, 407, 607, 807, 1007}));
    EXPECT_EQ(generated(c), expected_order(g, 15));
}

TEST_F(Struct, TableCopyAndTrappedAssignment) {
    descrip t = new_table(mk_int(0));
    descrip key = mk_str(3, "abc"), v = mk_int(5);
    b_tvtbl *tv = alctvtbl(&t, &key, hash(&key));
    ASSERT_NE(tv, nullptr);
    descrip var = mk_block(DW_TVTBL, as_block(tv)), got;
    deref(&var, &got);
    EXPECT_EQ(got.vword.integr, 0); // the default until assigned
    EXPECT_EQ(hdr(t).size, 0);
    ASSERT_EQ(tvtbl_asgn(&var, &v), RC_OK);
    v = mk_int(6);
    ASSERT_EQ(tvtbl_asgn(&var, &v), RC_OK);
    EXPECT_EQ(hdr(t).size, 1);
    deref(&var, &got);
    EXPECT_EQ(got.vword.integr, 6);

    descrip c;
    ASSERT_EQ(cpset(&t, &c, 1), RC_OK);
    EXPECT_EQ(c.dword, DW_TABLE);
    EXPECT_EQ(c.vword.bptr->table.defvalue.vword.integr, 0);
    descrip other = mk_str(3, "abc"); // equal string, other storage
    int found;
    union block **link = memb(c.vword.bptr, &other, hash(&other), &found);
    ASSERT_TRUE(found);
    EXPECT_EQ((*link)->telem.tval.vword.integr, 6);
    EXPECT_NE(*link, *memb(t.vword.bptr, &other, hash(&other), &found));
}

// A large integer of the given base-65536 digits, most significant first.
descrip big(std::vector<DIGIT> d, bool negative) {
    b_bignum *b = alcbignum(static_cast<word>(d.size()));
    for (size_t i = 0; i < d.size(); ++i)
        b->digits[i] = d[i];
    b->sign = negative;
    return mk_block(DW_LARGEINT, as_block(b));
}

descrip cset_of(const std::string &members) {
    b_cset *c = alccset();
    for (unsigned char ch : members)
        c->bits[ch / 32] |= 1u << (ch % 32);
    return mk_block(DW_CSET, as_block(c));
}

TEST_F(Struct, TotalOrderOverAllTypes) {
    static b_file file;
    file.title = TC_FILE;
    file.fname = mk_str(1, "f");
    static b_coexpr ce;
    ce.title = TC_COEXPR;
    ce.id = 2;
    static b_proc rec_a, rec_b;
    rec_a.title = rec_b.title = TC_PROC;
    rec_a.pname = mk_str(1, "a");
    rec_b.pname = mk_str(1, "b");
    b_record *ra = alcrecd(0, &rec_a), *rb = alcrecd(0, &rec_b), *ra2 = alcrecd(0, &rec_a);
    descrip l1 = null_list(0), l2 = null_list(0);
    std::vector<descrip> ordered = {
        nulldesc,
        big({256, 0, 0}, true), // -2^40
        mk_int(2),
        mk_int(3),
        big({256, 0, 0}, false), // 2^40
        mk_block(DW_REAL, as_block(alcreal(1.5))),
        mk_str(1, "z"),
        mk_str(1, "\xc8"),
        cset_of("a"),
        cset_of("ac"),
        cset_of("b"),
        mk_block(DW_FILE, as_block(&file)),
        mk_block(DW_COEXPR, as_block(&ce)),
        mk_block(DW_PROC, as_block(&Blist)),
        l1,
        l2,
        new_set(),
        new_table(nulldesc),
        mk_block(DW_RECORD, as_block(ra)),
        mk_block(DW_RECORD, as_block(ra2)),
        mk_block(DW_RECORD, as_block(rb)),
    };
    for (size_t i = 0; i < ordered.size(); ++i)
        for (size_t j = 0; j < ordered.size(); ++j) {
            int want = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(anycmp(&ordered[i], &ordered[j]), want) << i << " vs " << j;
        }
    descrip ab = mk_str(2, "ab"), abc = mk_str(3, "abc");
    EXPECT_EQ(lexcmp(&ab, &abc), -1);
    EXPECT_EQ(order(&ordered[0]), 0);
    EXPECT_EQ(order(&ordered.back()), 11);
}

TEST_F(Struct, EquivalentValuesHashAlike) {
    struct Case {
        descrip a, b;
        bool equivalent;
    };
    std::string s1 = "0123456789abc", s2 = "0123456789xyz", hello = "hello";
    std::vector<Case> cases = {
        {mk_int(-17), mk_int(-17), true},
        {mk_block(DW_REAL, as_block(alcreal(2.25))), mk_block(DW_REAL, as_block(alcreal(2.25))),
         true},
        {mk_block(DW_REAL, as_block(alcreal(0.0))), mk_block(DW_REAL, as_block(alcreal(-0.0))),
         true},
        {cset_of("hello"), cset_of("oleh"), true},
        {mk_str(5, "hello"), mk_str(5, hello.c_str()), true},
        {big({1, 0, 5}, false), big({0, 1, 0, 5}, false), true}, // a leading zero digit aside
        {mk_str(13, s1.c_str()), mk_str(13, s2.c_str()), false}, // same first ten bytes
    };
    // Normalise the large integer with a leading zero as the large-integer routines would.
    cases[5].b.vword.bptr->bignum.msd = 1;
    for (size_t i = 0; i < cases.size(); ++i) {
        Case &c = cases[i];
        EXPECT_EQ(equiv(&c.a, &c.b), c.equivalent) << "case " << i;
        EXPECT_EQ(hash(&c.a), hash(&c.b)) << "case " << i;
    }
    descrip null1{DW_NULL, {0}}, null2{DW_NULL, {0}};
    null2.vword.bptr = as_block(&null1); // a null value's vword means nothing
    EXPECT_TRUE(equiv(&null1, &null2));
    EXPECT_EQ(hash(&null1), hash(&null2));
    descrip one = mk_int(1), real_one = mk_block(DW_REAL, as_block(alcreal(1.0)));
    EXPECT_FALSE(equiv(&one, &real_one));
    EXPECT_NE(hash(&one), hash(&real_one));
    descrip s = mk_str(2, "ab");
    EXPECT_EQ(hash(&s), ((97u * 37 + 98) * 37) + 2);
    descrip n = mk_int(1000);
    EXPECT_EQ(hash(&n), (1000u * 13255u) >> 10);
}

TEST_F(Struct, SetAndCsetOperators) {
    auto set_of = [&](std::vector<word> v) {
        descrip s = new_set();
        for (word x : v) {
            descrip d = mk_int(x);
            EXPECT_EQ(set_insert(&s, &d), RC_OK);
        }
        return s;
    };
    auto members = [&](descrip s) {
        std::vector<word> g = generated(s);
        std::sort(g.begin(), g.end());
        return g;
    };
    struct Case {
        routine_t op;
        std::vector<word> want;
    };
    for (const Case &c : {Case{Ounion, {1, 2, 3}}, Case{Ointer, {2}}, Case{Odiff, {1}}}) {
        descrip x = set_of({1, 2}), y = set_of({2, 3});
        std::vector<descrip> a{nulldesc, x, y};
        ASSERT_EQ(call(c.op, a), SIGNAL_RETURN);
        EXPECT_EQ(members(a[0]), c.want);
        EXPECT_EQ(members(x), (std::vector<word>{1, 2})); // operands unchanged
    }

    // A large union grows once at the end; a sparse difference is shrunk.
    std::vector<word> big_a, big_b;
    for (word i = 0; i < 200; ++i)
        big_a.push_back(i);
    for (word i = 100; i < 700; ++i)
        big_b.push_back(i);
    std::vector<descrip> u{nulldesc, set_of(big_a), set_of(big_b)};
    ASSERT_EQ(call(Ounion, u), SIGNAL_RETURN);
    EXPECT_EQ(hdr(u[0]).size, 700);
    EXPECT_EQ(members(u[0]).back(), 699);
    std::vector<descrip> d{nulldesc, set_of(big_b), set_of(big_a)};
    ASSERT_EQ(call(Odiff, d), SIGNAL_RETURN);
    EXPECT_EQ(hdr(d[0]).size, 500);
    EXPECT_EQ(hdr(d[0]).mask, 127); // sized for 600, not sparse
    std::vector<word> most(big_b.begin() + 5, big_b.end());
    std::vector<descrip> d2{nulldesc, set_of(big_b), set_of(most)};
    ASSERT_EQ(call(Odiff, d2), SIGNAL_RETURN);
    EXPECT_EQ(members(d2[0]), (std::vector<word>{100, 101, 102, 103, 104}));
    EXPECT_EQ(hdr(d2[0]).mask, 15); // sized for 600, then shrunk

    std::vector<descrip> cs{nulldesc, cset_of("abc"), mk_str(2, "cd")};
    ASSERT_EQ(call(Ounion, cs), SIGNAL_RETURN);
    descrip want = cset_of("abcd");
    EXPECT_TRUE(equiv(&cs[0], &want));
    cs = {nulldesc, cset_of("abc"), mk_str(2, "cd")};
    ASSERT_EQ(call(Ointer, cs), SIGNAL_RETURN);
    want = cset_of("c");
    EXPECT_TRUE(equiv(&cs[0], &want));
    cs = {nulldesc, mk_str(3, "abc"), mk_str(2, "cd")};
    ASSERT_EQ(call(Odiff, cs), SIGNAL_RETURN);
    want = cset_of("ab");
    EXPECT_TRUE(equiv(&cs[0], &want));
    std::vector<descrip> c1{nulldesc, cset_of("")};
    ASSERT_EQ(call(Ocompl, c1), SIGNAL_RETURN);
    for (uint32_t w : c1[0].vword.bptr->cset.bits)
        EXPECT_EQ(w, 0xffffffffu);
}

// The same operations with a collection at every allocation: what the routines hold across
// an allocation must be tended, or the values below come out wrong. The structures live in
// globals; arguments of routines lie on the interpreter stack, as the interpreter leaves them.
class StructGc : public ::testing::Test {
  protected:
    // Globals from FIRST_JUNK on hold blocks allocated before everything else; each hole()
    // drops one, so that the next collection moves every structure allocated after it.
    static constexpr int NGLOBALS = 1024, FIRST_JUNK = 16, MAIN_SLOTS = 64;
    int next_junk = FIRST_JUNK;
    descrip gl[NGLOBALS];
    CollectableWorld world{gl, NGLOBALS, MAIN_SLOTS};

    void SetUp() override {
        curstring = world.fresh_region(1u << 16);
        curblock = world.fresh_region(1u << 22);
        t_errornumber = 0;
        for (int i = FIRST_JUNK; i < NGLOBALS; ++i)
            gl[i] = mk_block(DW_REAL, as_block(alcreal(0.5)));
        gc_stress = true;
    }
    stkword *stack_base() { return world.stack_base(); }

    // Calls routine r with the given arguments placed on the interpreter stack; the result.
    descrip call_on_stack(routine_t r, std::vector<descrip> args, signal_t want = SIGNAL_RETURN) {
        dptr cargp = reinterpret_cast<dptr>(stack_base());
        cargp[0] = nulldesc;
        for (size_t i = 0; i < args.size(); ++i)
            cargp[i + 1] = args[i];
        sp = last_slot(cargp + args.size());
        EXPECT_EQ(r(static_cast<int>(args.size()), cargp), want);
        sp = stack_base() - 1;
        return cargp[0];
    }
    // A new string in the string region, which a collection may move.
    static descrip region_str(const std::string &s) {
        char *p = alcstr(s.data(), static_cast<uword>(s.size()));
        EXPECT_NE(p, nullptr);
        return mk_str(static_cast<word>(s.size()), p);
    }
    void hole() {
        ASSERT_LT(next_junk, NGLOBALS);
        gl[next_junk++] = nulldesc;
    }
};

TEST_F(StructGc, ListsKeepTheirElements) {
    gl[0] = call_on_stack(Zlist, {mk_int(2), mk_int(0)});
    union block *at_first = gl[0].vword.bptr;
    std::deque<word> want{0, 0};
    for (word i = 1; i <= 150; ++i) {
        hole();
        descrip v = mk_int(i);
        ASSERT_EQ(i % 3 ? list_put(&gl[0], &v) : list_push(&gl[0], &v), RC_OK);
        if (i % 3)
            want.push_back(i);
        else
            want.push_front(i);
    }
    EXPECT_NE(gl[0].vword.bptr, at_first) << "the collections moved nothing";
    descrip out;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(c_get(&gl[0].vword.bptr->list, &out), 1);
        want.pop_front();
    }
    expect_list(gl[0], want);
    hole();
    ASSERT_EQ(cplist(&gl[0], &gl[1], 10, 90), RC_OK);
    expect_list(gl[1], std::deque<word>(want.begin() + 9, want.begin() + 89));
    gl[2] = call_on_stack(Zput, {gl[1], mk_int(7), mk_int(8)});
    EXPECT_EQ(gl[2].vword.bptr, gl[1].vword.bptr);
    EXPECT_EQ(list_of_size(gl[1]), 82);
}

TEST_F(StructGc, TablesAndSetsKeepTheirElements) {
    gl[0] = call_on_stack(Ztable, {mk_int(-1)});
    for (int i = 0; i < 120; ++i) {
        // The arguments are made first: the hole is then closed by the routine's own
        // allocation, which moves the table under it.
        gl[14] = region_str(std::string("key").append(std::to_string(i)));
        gl[13] = region_str(std::string("v").append(std::to_string(i)));
        hole();
        ASSERT_EQ(table_insert(&gl[0], &gl[14], &gl[13]), RC_OK);
    }
    descrip key = region_str("key7");
    gl[1] = mk_block(DW_TVTBL, as_block(alctvtbl(&gl[0], &key, hash(&key))));
    gl[13] = region_str("seven");
    hole();
    ASSERT_EQ(tvtbl_asgn(&gl[1], &gl[13]), RC_OK);
    hole();
    ASSERT_EQ(cpset(&gl[0], &gl[2], 120), RC_OK);
    for (descrip *t : {&gl[0], &gl[2]}) {
        EXPECT_EQ(t->vword.bptr->table.size, 120);
        for (int i = 0; i < 120; ++i) {
            std::string k = "key" + std::to_string(i);
            descrip kd = mk_str(static_cast<word>(k.size()), k.c_str());
            int found;
            union block **link = memb(t->vword.bptr, &kd, hash(&kd), &found);
            ASSERT_TRUE(found) << k;
            descrip val = (*link)->telem.tval;
            EXPECT_EQ(std::string(val.vword.sptr, val.dword),
                      i == 7 ? "seven" : std::string("v").append(std::to_string(i)));
        }
    }

    gl[3] = call_on_stack(Zset, {gl[4] = call_on_stack(Zlist, {mk_int(0)})});
    for (int i = 0; i < 200; ++i) {
        gl[14] = region_str(std::to_string(i % 150));
        hole();
        ASSERT_EQ(set_insert(&gl[3], &gl[14]), RC_OK);
    }
    gl[5] = call_on_stack(Zset, {nulldesc});
    for (int i = 100; i < 220; ++i) {
        descrip x = region_str(std::to_string(i));
        ASSERT_EQ(set_insert(&gl[5], &x), RC_OK);
    }
    hole();
    gl[6] = call_on_stack(Ounion, {gl[3], gl[5]});
    hole();
    gl[7] = call_on_stack(Ointer, {gl[3], gl[5]});
    hole();
    gl[8] = call_on_stack(Odiff, {gl[3], gl[5]});
    hole();
    gl[9] = call_on_stack(Zset, {gl[10] = call_on_stack(Zlist, {mk_int(3), gl[5]})});
    struct Want {
        int set, size, lo, hi; // members are the numbers lo .. hi - 1
    } wants[] = {{3, 150, 0, 150}, {6, 220, 0, 220}, {7, 50, 100, 150}, {8, 100, 0, 100}};
    for (const Want &w : wants) {
        const descrip &s = gl[w.set];
        EXPECT_EQ(s.vword.bptr->set.size, w.size) << "set " << w.set;
        for (int i = w.lo; i < w.hi; ++i) {
            std::string m = std::to_string(i);
            descrip md = mk_str(static_cast<word>(m.size()), m.c_str());
            int found;
            memb(s.vword.bptr, &md, hash(&md), &found);
            EXPECT_TRUE(found) << "set " << w.set << " member " << m;
        }
    }
    EXPECT_EQ(gl[9].vword.bptr->set.size, 1); // three times the same set
}

} // namespace
