// External functions: loadfunc opens a shared library, finds a function in it and wraps the
// function in a procedure block whose routine, glue, calls it under the external interface.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "munix.h"

namespace {

// An external function: argv[0] is the result slot (null on entry), argv[1..argc] the
// dereferenced arguments. 0: success, the result in argv[0]; negative: failure; positive n:
// run-time error n, offending value argv[0] unless it is null.
using extfunc_t = int (*)(int argc, dptr argv);

// The library opened last and the name it was opened with. A different name replaces the
// cache; the library it held stays open, as every loaded function may still need it.
void *dl_handle = nullptr;
char *dl_name = nullptr;

// Byte size of the block of a loaded function: the fixed fields and one local name.
constexpr word EXT_BLKSIZE = static_cast<word>(offsetof(b_proc, lnames) + sizeof(descrip));

// Every function block made so far. The blocks live for the rest of the run; this list keeps
// them reachable from a process-wide root, as values in the heap do not count for leak checks.
b_proc **fblocks = nullptr;
size_t nfblocks = 0, fblocks_room = 0;

// Adds p to fblocks; false when there is no memory for it.
bool keep_block(b_proc *p) {
    if (nfblocks == fblocks_room) {
        size_t room = fblocks_room == 0 ? 16 : 2 * fblocks_room;
        auto *q = static_cast<b_proc **>(std::realloc(fblocks, room * sizeof(b_proc *)));
        if (q == nullptr) return false;
        fblocks = q;
        fblocks_room = room;
    }
    fblocks[nfblocks++] = p;
    return true;
}

// The handle of library `lib`, opened unless it is the cached one; null when it cannot be
// opened (the cache then holds null, so the next call tries again).
void *open_library(const char *lib) {
    if (dl_handle == nullptr || dl_name == nullptr || std::strcmp(dl_name, lib) != 0) {
        std::free(dl_name);
        dl_name = salloc(lib);
        dl_handle = dlopen(lib, RTLD_LAZY);
    }
    return dl_handle;
}

// Function `name` of the library with handle h, or, failing that, "_" followed by the name.
void *find_function(void *h, const char *name) {
    void *f = dlsym(h, name);
    if (f != nullptr) return f;
    size_t n = std::strlen(name);
    char *alt = static_cast<char *>(std::malloc(n + 2));
    if (alt == nullptr) return nullptr;
    alt[0] = '_';
    std::memcpy(alt + 1, name, n + 1);
    f = dlsym(h, alt);
    std::free(alt);
    return f;
}

// The function stored in the block of a loaded function.
extfunc_t function_of(const b_proc &p) {
    return reinterpret_cast<extfunc_t>(p.lnames[0].vword.sptr);
}

// The routine of every loaded function (any number of dereferenced arguments).
signal_t glue(int argc, dptr dargv) {
    Tended<2> t; // [0] the function value, [1] the offending value of an error
    t[0] = dargv[0];
    extfunc_t f = function_of(t[0].vword.bptr->proc);
    dargv[0] = nulldesc;
    int r = f(argc, dargv);
    if (r == 0) return SIGNAL_RETURN;
    if (r < 0) return SIGNAL_FAIL;
    t[1] = dargv[0];
    dargv[0] = t[0]; // the traceback shows the call of the function
    return fail_with(r, is_null(t[1]) ? nullptr : &t[1]);
}

// Makes *d the function value of `func` under `name`: a procedure block from the system
// allocator, kept for the rest of the run. 1, or 0 when there is no memory for the block.
int makefunc(dptr d, const char *name, void *func) {
    auto *p = static_cast<b_proc *>(std::calloc(1, static_cast<size_t>(EXT_BLKSIZE)));
    if (p == nullptr) return 0;
    if (!keep_block(p)) {
        std::free(p);
        return 0;
    }
    p->title = TC_PROC;
    p->blksize = EXT_BLKSIZE;
    p->entryp.ccode = glue;
    p->nparam = -1;
    p->ndynam = -1;
    p->nstatic = 0;
    p->fstatic = 0;
    p->pname = mk_str(static_cast<word>(std::strlen(name)), salloc(name));
    p->lnames[0].dword = 0;
    p->lnames[0].vword.sptr = static_cast<char *>(func);
    *d = mk_block(DW_PROC, as_block(p));
    return 1;
}

} // namespace

signal_t Zloadfunc(int, dptr cargp) {
    Tended<2> t; // the library and function names as C strings
    if (!cnv_c_str(&cargp[1], &t[0])) return fail_with(103, &cargp[1]);
    if (!cnv_c_str(&cargp[2], &t[1])) return fail_with(103, &cargp[2]);
    // Both copies are in place now: no allocation can move them before they are used.
    const char *lib = t[0].vword.sptr;
    const char *name = t[1].vword.sptr;
    void *h = open_library(lib);
    void *f = h != nullptr ? find_function(h, name) : nullptr;
    if (f == nullptr) {
        const char *why = dlerror();
        std::fflush(stdout);
        std::fprintf(stderr, "\nloadfunc(\"%s\",\"%s\"): %s\n", lib, name,
                     why != nullptr ? why : "no reason given");
        return fail_with(216, nullptr);
    }
    if (!makefunc(&cargp[0], name, f)) return fail_with(305, nullptr);
    return SIGNAL_RETURN;
}
