// Stand-in routines for the operator, keyword and scanning entry points
// that other modules define. Each is weak, so the module's own definition replaces it.
#include <cstdio>

#include "errmsg.h"
#include "interp.h"

namespace {

[[noreturn]] int not_implemented(const char *what) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "%s is not implemented yet", what);
    syserr(msg);
}

} // namespace

#define OPDEF(opc, name, rtn, sym, n, prep, kind)                                                  \
    __attribute__((weak)) int rtn(int, dptr) {                                                     \
        return not_implemented("operator " sym);                                                   \
    }
#include "odefs.def"
#undef OPDEF

#define KDEF(num, name, kind, graphics)                                                            \
    __attribute__((weak)) int K##name(int, dptr) {                                                 \
        return not_implemented("keyword &" #name);                                                 \
    }
#include "keywords.def"
#undef KDEF

__attribute__((weak)) int Obscan(int, dptr) {
    return not_implemented("string scanning");
}
__attribute__((weak)) int Oescan(int, dptr) {
    return not_implemented("string scanning");
}

// Without a window system there are no events to process.
__attribute__((weak)) int pollevent() {
    return 400;
}
