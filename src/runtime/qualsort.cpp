// Sorting the qualifier keys: least significant digit first, one counting pass per
// 11-bit digit of the offsets, only as many digits as the largest offset has, and none at
// all when the keys arrive in order. Keys of equal offset are put in descriptor order
// afterwards; such groups are short (a string and the substrings that start with it).
#include "qualsort.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int DIGIT_BITS = 11;
constexpr size_t BUCKETS = size_t{1} << DIGIT_BITS;

bool before(const qual_key &a, const qual_key &b) {
    return a.off != b.off ? a.off < b.off : a.d < b.d;
}

// One stable counting pass over the digit at shift, from src into dst. False (and dst
// untouched) when every key has the same digit there.
bool digit_pass(const qual_key *src, qual_key *dst, size_t n, int shift) {
    size_t count[BUCKETS] = {};
    for (size_t i = 0; i < n; ++i)
        ++count[(src[i].off >> shift) & (BUCKETS - 1)];
    if (count[(src[0].off >> shift) & (BUCKETS - 1)] == n) return false;
    size_t sum = 0;
    for (size_t &c : count) {
        size_t k = c;
        c = sum;
        sum += k;
    }
    for (size_t i = 0; i < n; ++i)
        dst[count[(src[i].off >> shift) & (BUCKETS - 1)]++] = src[i];
    return true;
}

} // namespace

qual_key *qual_key_space(size_t n) {
    static qual_key *space;
    static size_t room; // keys, both halves
    if (n > SIZE_MAX / (2 * sizeof(qual_key))) return nullptr;
    if (2 * n > room) {
        size_t want = std::max(2 * n, 2 * room);
        if (want > SIZE_MAX / sizeof(qual_key)) want = 2 * n;
        // Nothing in it outlives a collection, so the old keys need not be copied.
        free(space);
        space = static_cast<qual_key *>(malloc(want * sizeof(qual_key)));
        room = space != nullptr ? want : 0;
        if (space == nullptr) return nullptr;
    }
    return space;
}

qual_key *sort_qual_keys(qual_key *keys, qual_key *tmp, size_t n) {
    uint64_t most = 0;
    bool ordered = true;
    for (size_t i = 0; i < n; ++i) {
        most = std::max(most, keys[i].off);
        if (i != 0 && before(keys[i], keys[i - 1])) ordered = false;
    }
    if (ordered) return keys;
    for (int shift = 0; shift < 64 && (most >> shift) != 0; shift += DIGIT_BITS)
        if (digit_pass(keys, tmp, n, shift)) std::swap(keys, tmp);
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && keys[j].off == keys[i].off)
            ++j;
        if (j - i > 1) std::sort(keys + i, keys + j, before);
        i = j;
    }
    return keys;
}
