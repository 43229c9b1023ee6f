// Activator stacks of co-expressions: repeated activations share one record, records
// spill into new blocks and come back off them newest first, and an empty stack is a
// system error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ralc.h"
#include "rcoexpr.h"

namespace {

// A co-expression block with an activator stack, outside every region.
struct Coexpr {
    b_coexpr b;
    Coexpr() {
        std::memset(static_cast<void *>(&b), 0, sizeof b);
        b.title = TC_COEXPR;
        b.es_actstk = alcactiv();
    }
    ~Coexpr() {
        for (astkblk *a = b.es_actstk; a != nullptr;) {
            astkblk *next = a->astk_nxt;
            std::free(a);
            a = next;
        }
    }
};

int blocks(const b_coexpr &ce) {
    int n = 0;
    for (astkblk *a = ce.es_actstk; a != nullptr; a = a->astk_nxt)
        ++n;
    return n;
}

TEST(ActivatorStack, RepeatedActivationsCountUpOneRecord) {
    Coexpr ce, act;
    for (int i = 0; i < 1000; ++i)
        pushact(&ce.b, &act.b);
    ASSERT_EQ(ce.b.es_actstk->nactivators, 1);
    EXPECT_EQ(ce.b.es_actstk->arec[0].acount, 1000);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(topact(&ce.b), &act.b);
        ASSERT_EQ(popact(&ce.b), &act.b);
    }
    EXPECT_EQ(ce.b.es_actstk->nactivators, 0);
}

TEST(ActivatorStack, AlternatingActivatorsSpillIntoNewBlocksAndPopNewestFirst) {
    Coexpr ce, x, y;
    // Each activation alternates, so each takes a record of its own: 60 records.
    std::vector<b_coexpr *> pushed;
    for (int i = 0; i < 60; ++i) {
        b_coexpr *who = i % 2 == 0 ? &x.b : &y.b;
        pushact(&ce.b, who);
        pushed.push_back(who);
    }
    pushact(&ce.b, &y.b); // the same as the newest: counted, not a new record
    pushed.push_back(&y.b);
    EXPECT_EQ(blocks(ce.b), 3);
    EXPECT_EQ(ce.b.es_actstk->nactivators, 60 - 2 * NACTREC);
    for (size_t i = pushed.size(); i-- > 0;) {
        ASSERT_EQ(topact(&ce.b), pushed[i]) << i;
        ASSERT_EQ(popact(&ce.b), pushed[i]) << i;
    }
    // Emptied blocks are released as the records below them are reached.
    EXPECT_EQ(blocks(ce.b), 1);
}

TEST(ActivatorStack, AFullBlockCountsUpItsNewestRecordBeforeSpilling) {
    Coexpr ce, x, y;
    for (int i = 0; i < NACTREC; ++i)
        pushact(&ce.b, i % 2 == 0 ? &x.b : &y.b);
    b_coexpr *newest = (NACTREC - 1) % 2 == 0 ? &x.b : &y.b;
    b_coexpr *other = newest == &x.b ? &y.b : &x.b;
    pushact(&ce.b, newest);
    EXPECT_EQ(blocks(ce.b), 1);
    EXPECT_EQ(ce.b.es_actstk->arec[NACTREC - 1].acount, 2);
    pushact(&ce.b, other);
    EXPECT_EQ(blocks(ce.b), 2);
    EXPECT_EQ(popact(&ce.b), other);
    EXPECT_EQ(popact(&ce.b), newest);
    EXPECT_EQ(popact(&ce.b), newest);
    EXPECT_EQ(topact(&ce.b), other);
    EXPECT_EQ(blocks(ce.b), 1);
}

TEST(ActivatorStackDeath, PoppingAnEmptyStackIsASystemError) {
    Coexpr ce, act;
    pushact(&ce.b, &act.b);
    popact(&ce.b);
    EXPECT_DEATH(popact(&ce.b), "empty activator stack");
    EXPECT_DEATH(topact(&ce.b), "empty activator stack");
}

} // namespace
