// The keyword table: keytab[k] is the routine of keyword number k (OP_KEYWORD k).
#include "errmsg.h"
#include "interp.h"

const routine_t keytab[KEYTAB_SIZE] = {
    err,
#define KDEF(num, name, kind, graphics) K##name,
#include "keywords.def"
#undef KDEF
};

// The table is in keyword-number order with nothing missing.
static_assert([] {
    int expect = 1;
#define KDEF(num, name, kind, graphics)                                                            \
    if (num != expect++) return false;
#include "keywords.def"
#undef KDEF
    return expect == KEYTAB_SIZE;
}());
