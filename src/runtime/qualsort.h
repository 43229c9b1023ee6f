// Ordering the qualifier list for the compaction of the string region: each posted
// descriptor is paired with the offset of its characters, and the pairs are sorted by
// offset, then by the descriptor's own address, so that a descriptor posted twice lands
// next to itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "descrip.h"

struct qual_key {
    uint64_t off; // of the characters, from the start of the string region
    dptr d;
};

// Room for n keys and as many for scratch, kept from one collection to the next; null
// when the system refuses it.
qual_key *qual_key_space(size_t n);

// Sorts the n keys at keys, using tmp (room for n more) as scratch, and returns the one of
// the two that holds the sorted keys. Keys already in order are left where they are.
qual_key *sort_qual_keys(qual_key *keys, qual_key *tmp, size_t n);
