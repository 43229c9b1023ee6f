// The garbage collector's entry points and state: the qualifier list and the collection
// counters behind &collections.
#pragma once

#include "ralc.h"

// One collection; rg (0 to 3, RG_ codes) selects the counter it is counted under.
// Returns 1, or 0 when the evaluation stack does not exist yet.
int collect(int rg);

// The qualifier list: pointers to the string descriptors that point into the current
// string region, gathered while marking. qualsize is its size in bytes (QLSIZE).
extern dptr *quallist, *qualfree, *equallist;
extern uword qualsize;
extern bool qualfail;  // the last collection could not record every qualifier

// Collections in total and by region code (&collections).
extern word coll_tot, coll_stat, coll_str, coll_blk;
