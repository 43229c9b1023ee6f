// The garbage collector. For now only the bookkeeping of a collection is here: a stub
// that reclaims nothing, so that allocation can be built and tested on top of it.
#include "rmemmgt.h"

#include "interp.h"

dptr *quallist, *qualfree, *equallist;
uword qualsize = 5000;
bool qualfail;
word coll_tot, coll_stat, coll_str, coll_blk;

// STUB: counts the collection and starts a new co-expression allocation count; marking
// and compaction are still to be written. Under gc_stress reserve calls this before every
// allocation, so the stress mode becomes effective once it reclaims.
int collect(int rg) {
  ++coll_tot;
  if (rg == RG_STATIC) ++coll_stat;
  else if (rg == RG_STRING) ++coll_str;
  else if (rg == RG_BLOCK) ++coll_blk;
  alcnum = 0;
  if (sp == nullptr) return 0;  // before start-up there is nothing to mark
  return 1;
}
