// The static procedure blocks of the built-in functions and the sorted name table behind
// invocation by name.
#include "fdefs.h"

#include <cstdlib>
#include <cstring>

#include "interp.h"
#include "rcomp.h"

namespace {

// A built-in block covers its fixed fields and its name: it has no local names.
constexpr word IPROC_SIZE = static_cast<word>(offsetof(b_proc, lnames));

} // namespace

#define FDEF(name, nparam, underef)                                                                \
    b_proc B##name = {TC_PROC, IPROC_SIZE,     {.ccode = Z##name}, nparam, -1, (underef) ? -1 : 0, \
                      0,       lit_desc(#name)};
#include "fdefs.def"
#ifdef TARN_GRAPHICS
#define GDEF FDEF
#include "gdefs.def"
#undef GDEF
#endif
#undef FDEF

pstrnm pntab[] = {
#define FDEF(name, nparam, underef) {#name, &B##name},
#ifdef TARN_GRAPHICS
#define GDEF FDEF
#include "gdefs.def"
#undef GDEF
#endif
#include "fdefs.def"
#undef FDEF
    {nullptr, nullptr},
};
const int pnsize = static_cast<int>(sizeof(pntab) / sizeof(pntab[0])) - 1;

void sort_pntab() {
    std::qsort(pntab, pnsize, sizeof(pstrnm), [](const void *a, const void *b) {
        return std::strcmp(static_cast<const pstrnm *>(a)->pstrep,
                           static_cast<const pstrnm *>(b)->pstrep);
    });
}

namespace {

// Byte-wise comparison of a NUL-terminated name with a counted string, shorter first on a
// common prefix.
int pnmcmp(const char *name, const descrip *s) {
    size_t nlen = std::strlen(name);
    size_t slen = static_cast<size_t>(s->dword);
    size_t n = nlen < slen ? nlen : slen;
    int c = std::memcmp(name, s->vword.sptr, n);
    if (c != 0) return c;
    return nlen < slen ? -1 : nlen > slen ? 1 : 0;
}

bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An operator symbol: the first operator block in table order with that symbol that takes
// `arity` arguments (or any number).
union block *op_strprc(const descrip *s, word arity) {
    for (b_proc &op : operator_blocks)
        if (eq(op.pname, *s) && (op.nparam == arity || op.nparam == -1)) return as_block(&op);
    return nullptr;
}

} // namespace

union block *bi_strprc(const descrip *s, word arity) {
    if (!is_string(*s) || s->dword == 0) return nullptr;
    if (!is_letter(static_cast<unsigned char>(s->vword.sptr[0]))) return op_strprc(s, arity);
    int lo = 0, hi = pnsize - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = pnmcmp(pntab[mid].pstrep, s);
        if (c == 0) return as_block(pntab[mid].pblock);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}
