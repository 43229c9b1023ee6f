// Stand-in routines for the operators, keywords, scanning, co-expression and tracing entry
// points that other modules define. Each is weak, so the module's own definition replaces it.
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
__attribute__((weak)) int Ocreate(word *, dptr) {
    return not_implemented("create");
}
__attribute__((weak)) int activate(dptr, b_coexpr *, dptr) {
    return not_implemented("co-expression activation");
}
__attribute__((weak)) b_coexpr *popact(b_coexpr *) {
    not_implemented("co-expression return");
}
__attribute__((weak)) int co_chng(b_coexpr *, dptr, dptr, int, int) {
    return not_implemented("co-expression switching");
}

// Without a window system there are no events to process.
__attribute__((weak)) int pollevent() {
    return 400;
}

// Procedure tracing writes nothing until the traceback module provides it.
__attribute__((weak)) void ctrace(dptr, int, dptr) {}
__attribute__((weak)) void rtrace(dptr, dptr) {}
__attribute__((weak)) void failtrace(dptr) {}
__attribute__((weak)) void strace(dptr, dptr) {}
__attribute__((weak)) void atrace(dptr) {}
