// Default routines of built-in functions that no module defines yet: each ends the run with a
// clear message. They are weak and live in the library linked after the run-time system, so
// a module defining the real routine always takes their place.
#include <cstdio>
#include <cstdlib>

#include "descrip.h"

namespace {

[[noreturn]] int not_implemented(const char *name) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarnx: built-in function %s is not implemented yet\n", name);
    std::exit(1);
}

} // namespace

#define FDEF(name, nparam, underef)                                                                \
    __attribute__((weak)) int Z##name(int, dptr) {                                                 \
        return not_implemented(#name);                                                             \
    }
#include "fdefs.def"
#undef FDEF

// The record constructor routine, until the invocation module defines it.
__attribute__((weak)) int Omkrec(int, dptr) {
    return not_implemented("record constructor");
}
