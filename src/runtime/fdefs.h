// Built-in functions: their routines and static procedure blocks (from fdefs.def), the
// name table pntab and the look-up of built-in routines by name.
#pragma once

#include "blocks.h"
#include "descrip.h"

// Z<name> is the routine of built-in function <name>, B<name> its procedure block.
#define FDEF(name, nparam, underef)                                                                \
    signal_t Z##name(int nargs, dptr cargp);                                                       \
    extern b_proc B##name;
#include "fdefs.def"
#ifdef TARN_GRAPHICS
#define GDEF FDEF
#include "gdefs.def"
#undef GDEF
#endif
#undef FDEF

// One entry of the built-in name table: the NUL-terminated name and the block.
struct pstrnm {
    const char *pstrep;
    b_proc *pblock;
};

// Every built-in function, followed by a null entry; sorted by name by sort_pntab().
extern pstrnm pntab[];
extern const int pnsize;

// Sorts pntab by byte-wise comparison of names (done once at start-up).
void sort_pntab();

// The built-in function or operator block named by *s for a call with `arity` arguments, or
// null. Names starting with a letter are looked up in pntab (arity plays no part); operator
// symbols in operator_blocks, the first whose nparam is arity or -1.
union block *bi_strprc(const descrip *s, word arity);
