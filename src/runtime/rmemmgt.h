// The garbage collector: marking from the roots, compaction of the current string and
// block regions, release of unreachable co-expressions, the qualifier list and the
// collection counters behind &collections.
#pragma once

#include "ralc.h"

// One collection; rg (0 to 3, RG_ codes) selects the counter it is counted under.
// Returns 1, or 0 when the evaluation stack does not exist yet.
int collect(int rg);
// A collection that follows the last one with nothing run in between (another region of the
// same search for room): when it would change nothing, only the counters change.
int recollect(int rg);

// The qualifier list: pointers to the string descriptors that point into the current
// string region, gathered while marking. qualsize is its size in bytes (QLSIZE).
extern dptr *quallist, *qualfree, *equallist;
extern uword qualsize;
extern bool qualfail; // the last collection could not record every qualifier

// Resizes the qualifier list when it fills up; tests replace it to refuse.
extern void *(*qualmem)(void *old, size_t nbytes);

// Collections in total and by region code (&collections).
extern word coll_tot, coll_stat, coll_str, coll_blk;

// ---- Marking, for roots kept by other modules ----

// Marks what *dp reaches (a value, an offset variable or a table-element or substring
// trapped variable; other variables are ignored) and, for a block of the current block
// region, links dp into the block's chain so that it is relocated. Valid only during a
// collection, from window_roots.
void markblock(dptr dp);
// Records *dp in the qualifier list when its characters lie in the current string region.
void postqual(dptr dp);

// Marks the roots held by the window system (every window state's file and list, the
// window of the last event) with markblock and postqual; null while there are no windows.
extern void (*window_roots)();

// ---- Stress mode ----

// In stress mode (gc_stress), how many allocations pass between collections: 1 (or 0, as
// before start-up) collects at every allocation, N at every N-th.
extern uword gc_stress_every;
// Sets stress mode from the value v of TARN_GC_STRESS (null: unset): on when it is set,
// collecting at every N-th allocation for a number N > 1, otherwise at every one.
void set_gc_stress(const char *v);
// True when this allocation of stress mode is one that must collect first.
bool stress_due();
