// The order of the qualifier keys for string compaction: by offset, then by descriptor,
// with descriptors posted twice next to each other, whatever the input order and however
// many digits the offsets have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "qualsort.h"

namespace {

descrip pool[64];

bool key_before(const qual_key &a, const qual_key &b) {
    return a.off != b.off ? a.off < b.off : a.d < b.d;
}

// Sorts a copy of keys with sort_qual_keys and compares it with the reference order.
void expect_sorted(std::vector<qual_key> keys) {
    std::vector<qual_key> want = keys;
    std::sort(want.begin(), want.end(), key_before);
    std::vector<qual_key> tmp(keys.size());
    qual_key *got = sort_qual_keys(keys.data(), tmp.data(), keys.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].off, want[i].off) << "at " << i;
        EXPECT_EQ(got[i].d, want[i].d) << "at " << i;
    }
}

// n keys with offsets below `range`, each drawn from a pool of `distinct` offsets, the
// descriptors from a pool of `ndesc`; `twice` of them posted a second time.
std::vector<qual_key> random_keys(size_t n, uint64_t range, size_t distinct, size_t ndesc,
                                  size_t twice, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::vector<uint64_t> offs(distinct);
    for (uint64_t &o : offs)
        o = gen() % range;
    std::vector<qual_key> keys;
    for (size_t i = 0; i < n; ++i)
        keys.push_back({offs[gen() % distinct], &pool[gen() % ndesc]});
    for (size_t i = 0; i < twice; ++i)
        keys.push_back(keys[gen() % n]);
    std::shuffle(keys.begin(), keys.end(), gen);
    return keys;
}

TEST(QualSort, OrdersByOffsetThenDescriptor) {
    struct Case {
        const char *what;
        std::vector<qual_key> keys;
    };
    const Case cases[] = {
        {"one key", {{7, &pool[0]}}},
        {"reversed", {{30, &pool[0]}, {20, &pool[1]}, {10, &pool[2]}, {0, &pool[3]}}},
        {"equal offsets, descriptors reversed",
         {{5, &pool[3]}, {5, &pool[2]}, {1, &pool[9]}, {5, &pool[1]}}},
        {"a descriptor posted twice around another",
         {{8, &pool[4]}, {8, &pool[2]}, {8, &pool[4]}, {0, &pool[1]}}},
        {"offsets with a high digit only", {{uint64_t{3} << 22, &pool[0]}, {1u << 22, &pool[1]}}},
        {"offsets beyond 32 bits",
         {{uint64_t{1} << 40, &pool[0]}, {(uint64_t{1} << 40) - 1, &pool[1]}, {2, &pool[2]}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        expect_sorted(c.keys);
    }
    struct Random {
        const char *what;
        size_t n;
        uint64_t range;
        size_t distinct, ndesc, twice;
    };
    const Random randoms[] = {
        {"small region, many equal offsets", 5000, 1u << 12, 300, 64, 200},
        {"one digit", 3000, 1u << 11, 3000, 64, 0},
        {"three digits", 20000, uint64_t{1} << 32, 20000, 64, 500},
        {"every key distinct", 70000, 15000000, 70000, 1, 0},
    };
    for (const Random &r : randoms) {
        SCOPED_TRACE(r.what);
        expect_sorted(random_keys(r.n, r.range, r.distinct, r.ndesc, r.twice, 11));
    }
}

TEST(QualSort, KeysInOrderStayWhereTheyAre) {
    std::vector<qual_key> keys = {{0, &pool[1]}, {0, &pool[2]}, {4, &pool[0]}, {9, &pool[5]}};
    std::vector<qual_key> tmp(keys.size(), qual_key{99, nullptr});
    EXPECT_EQ(sort_qual_keys(keys.data(), tmp.data(), keys.size()), keys.data());
    EXPECT_EQ(tmp[0].off, 99u); // the scratch was not needed
}

TEST(QualSort, KeySpaceGrowsAndRefusesWhatCannotBeAddressed) {
    qual_key *small = qual_key_space(10);
    ASSERT_NE(small, nullptr);
    qual_key *big = qual_key_space(100000);
    ASSERT_NE(big, nullptr);
    big[2 * 100000 - 1] = qual_key{1, nullptr}; // both halves are there
    EXPECT_EQ(qual_key_space(SIZE_MAX / 8), nullptr);
    EXPECT_NE(qual_key_space(10), nullptr);
}

} // namespace
