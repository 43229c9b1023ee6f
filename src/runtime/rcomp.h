// Sameness, order and hash numbers of values: equivalence (===, table keys, set members),
// the total order over all types (sort) and the hash numbers that place keys in tables.
#pragma once

#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "descrip.h"

// 1 when the dereferenced values *dp1 and *dp2 are equivalent, else 0: the same descriptor,
// equal strings, or equal values of one numeric or cset type.
int equiv(dptr dp1, dptr dp2);

// -1, 0 or 1: the place of *dp1 relative to *dp2 in the total order over all values.
int anycmp(dptr dp1, dptr dp2);

// Rank of the type of *dp in the total order (0 null ... 12 external).
int order(dptr dp);

// -1, 0 or 1 comparing two strings byte by byte as unsigned values, shorter first on a
// common prefix.
int lexcmp(dptr dp1, dptr dp2);

// -1, 0 or 1 comparing two cset maps as the strings of their members would compare.
int csetcmp(const uint32_t *cs1, const uint32_t *cs2);

// True when strings a and b have the same length and bytes.
inline bool eq(const descrip &a, const descrip &b) {
    return a.dword == b.dword &&
           std::memcmp(a.vword.sptr, b.vword.sptr, static_cast<size_t>(a.dword)) == 0;
}

// Hash number of *dp; equivalent values have equal hash numbers.
uword hash(dptr dp);

// Hash of a serial number or word integer, before the shift.
inline uword scaled(word v) {
    return static_cast<uword>(v) * 13255u;
}

// hash() of word integer v, in line for the lookups of integer members.
inline uword int_hash(word v) {
    return scaled(v) >> 10;
}
