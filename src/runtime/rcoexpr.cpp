// Co-expressions: create, refresh, activation, return and failure to the activator, the
// transmission of values, the activator stacks and the machine stacks they run on.
#include "rcoexpr.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "cnv.h"
#include "errmsg.h"
#include "init.h"
#include "opcode.h"
#include "ralc.h"
#include "rdebug.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARN_ASAN 1
#endif
#endif
#ifdef TARN_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The body of a co-expression runs in the procedure frame copied to the bottom of its
// stack, which has no caller: the creator's frames are on another stack. A suspension from
// that frame continues here, handing the value to the activator like a result of the body
// and resuming the body on the next activation (in code-area byte order). A return or a
// failure from it leaves the outermost interp activation (see new_context).
constexpr word code_order(word w) {
    if constexpr (std::endian::native == std::endian::little)
        return w;
    else
        return static_cast<word>(__builtin_bswap32(static_cast<uint32_t>(w)));
}
word suspended_code[2] = {code_order(OP_CORET), code_order(OP_EFAIL)};

// cstate[CS_AWAITS] of a co-expression that is not running: whether it left in an
// activation, awaiting the result in the slot below its saved stack top. Such a one resumes
// with that slot as its stack top, and fails when the co-expression it activated fails. One
// that left with a result or a failure goes on after its instruction however it is resumed.
enum : intptr_t { GOES_ON = 0, AWAITS_RESULT = 1 };

// ---- Machine stacks ----
//
// Each co-expression runs on a machine stack of its own: at the bottom the room for the error
// report and whatever a run-time routine may need below the lowest nested interp activation
// (the reserve), above it room for as many nested activations as the interpreter stack can
// hold. Every interp activation checks that it starts above the reserve (cstklimit), and
// nothing else recurses on a co-expression's stack without a bound, so a stack needs no guard
// page. That matters: a guard page splits its mapping in two, and a process may have only some
// 65,000 mappings. So the stacks are cut from large mappings (pools), each holding many, and
// pages that are never touched cost nothing. Released stacks are kept for reuse; all but a
// few of them have their pages given back to the system.

constexpr size_t CSTACK_RESERVE = 256 * 1024;
// Machine-stack bytes allowed per byte of interpreter stack: a nested interp activation
// takes at least a generator marker and a descriptor of interpreter stack, and its frame
// together with the routine that suspended is well under 32 times that. Built with the
// sanitizer and without optimisation, the instruction loop's frame alone is some 13 KB, so
// that build allows more: a program then runs out of interpreter stack first there too.
#ifdef TARN_ASAN
constexpr size_t CSTACK_PER_STACK_BYTE = 128;
#else
constexpr size_t CSTACK_PER_STACK_BYTE = 32;
#endif
// However large the interpreter stacks, the address space must hold many machine stacks.
constexpr size_t CSTACK_MAX = 64 * 1024 * 1024;
// Released stacks kept with their pages, ready for a new co-expression.
constexpr size_t SPARE_STACKS = 64;
// Pools grow from a few stacks to this size, so that a program with few co-expressions
// reserves little address space and one with many needs few mappings.
constexpr size_t FIRST_POOL_STACKS = 16;
constexpr size_t POOL_MAX = size_t{1} << 30;

// The part of the newest pool not yet handed out.
char *pool_next, *pool_end;
size_t pool_stacks = FIRST_POOL_STACKS;
// Released stacks, the most recent last.
char **released;
size_t nreleased, released_room;

size_t page_size() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Bytes of every machine stack, a whole number of pages.
size_t cstack_bytes() {
    static const size_t bytes = [] {
        size_t page = page_size();
        size_t want = std::min(CSTACK_MAX, CSTACK_RESERVE + static_cast<size_t>(stksize) *
                                                                CSTACK_PER_STACK_BYTE);
        return (want + page - 1) / page * page;
    }();
    return bytes;
}

// Maps a new pool, each one twice the stacks of the one before up to POOL_MAX bytes, or as
// many as the system allows; false when it refuses even one.
bool new_pool() {
    size_t bytes = cstack_bytes();
    size_t n = std::max<size_t>(1, std::min(pool_stacks, POOL_MAX / bytes));
    void *p;
    while ((p = mmap(nullptr, n * bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0)) ==
           MAP_FAILED) {
        if (n == 1) return false;
        n /= 2;
    }
#if defined(MADV_NOHUGEPAGE)
    // A huge page would make every stack that is touched cost 2 MB.
    madvise(p, n * bytes, MADV_NOHUGEPAGE);
#endif
    pool_next = static_cast<char *>(p);
    pool_end = pool_next + n * bytes;
    pool_stacks = 2 * n;
    return true;
}

// The memory the process may fill before new co-expressions are refused: half of the
// machine's memory, or of its control group's limit where that is lower. The stacks are
// mapped without reserving swap, so the system would otherwise let an endless chain of
// activations grow until it ends the process from outside.
uint64_t memory_ceiling() {
    static const uint64_t ceiling = [] {
        uint64_t total = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * page_size();
        for (const char *f :
             {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
            if (FILE *in = std::fopen(f, "r")) {
                unsigned long long limit;
                if (std::fscanf(in, "%llu", &limit) == 1 && limit > 0 && limit < total)
                    total = limit;
                std::fclose(in);
            }
        }
        return total / 2;
    }();
    return ceiling;
}

// Whether the process's resident memory has passed the ceiling. Reading it costs a system
// call, so it is looked at once every CHECK_EVERY new stacks.
constexpr unsigned CHECK_EVERY = 64;
bool memory_full() {
    static unsigned until_check;
    if (until_check-- != 0) return false;
    until_check = CHECK_EVERY - 1;
    FILE *in = std::fopen("/proc/self/statm", "r");
    if (in == nullptr) return false;
    unsigned long long size, resident;
    bool full = std::fscanf(in, "%llu %llu", &size, &resident) == 2 &&
                resident * page_size() > memory_ceiling();
    std::fclose(in);
    return full;
}

// A machine stack for ce; false when none can be mapped or memory is nearly full.
bool map_stack(b_coexpr *ce) {
    char *base;
    if (nreleased > 0) {
        base = released[--nreleased];
    } else {
        if (memory_full()) return false;
        if (pool_next == pool_end && !new_pool()) return false;
        base = pool_next;
        pool_next += cstack_bytes();
    }
    ce->cstate[CS_STACK] = base;
    ce->cstate[CS_SP] = base + cstack_bytes();
    ce->cstate[CS_CSTKLIMIT] = base + CSTACK_RESERVE;
    return true;
}

// Keeps the released stack at base for reuse; beyond the first few its pages go back to the
// system. Should there be no memory to remember it, it is only given back.
void keep_stack(char *base) {
    if (nreleased >= SPARE_STACKS) madvise(base, cstack_bytes(), MADV_DONTNEED);
    if (nreleased == released_room) {
        size_t room = released_room == 0 ? SPARE_STACKS : 2 * released_room;
        auto *p = static_cast<char **>(std::realloc(released, room * sizeof(char *)));
        if (p == nullptr) return;
        released = p;
        released_room = room;
    }
    released[nreleased++] = base;
}

// ---- The machine stack of &main ----
//
// The main program runs on a mapping of its own as well, as large as its interpreter stack
// can use (at least the 8 MB usual for a process stack), so that deep recursion through
// suspended generators ends in error 301 however small the system keeps the process stack.
// It is one mapping for the run with a guard page at its bottom. Start-up switches to it and
// is resumed when the program's outermost interp activation returns.

constexpr size_t MAIN_CSTACK_MIN = 8 * 1024 * 1024;
constexpr size_t MAIN_CSTACK_MAX = size_t{4} << 30;

void *startup_cstate[CSTATE_WORDS]; // the context of start-up while the program runs
char *main_stack;                   // the guard page of &main's machine stack, or null
size_t main_stack_bytes;            // bytes of that stack above its guard page

// Maps the machine stack of &main, as large as wanted or as the system allows, down to its
// least size; false when the system refuses even that.
bool map_main_stack() {
    size_t page = page_size();
    size_t want =
        CSTACK_RESERVE + std::min<uint64_t>(mstksize, MAIN_CSTACK_MAX) * CSTACK_PER_STACK_BYTE;
    size_t bytes = std::clamp(want, MAIN_CSTACK_MIN, MAIN_CSTACK_MAX) / page * page;
    void *p;
    while ((p = mmap(nullptr, page + bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0)) ==
           MAP_FAILED) {
        if (bytes <= MAIN_CSTACK_MIN / 8) return false;
        bytes = bytes / 2 / page * page;
    }
    main_stack = static_cast<char *>(p);
    if (mprotect(main_stack, page, PROT_NONE) != 0) {
        munmap(main_stack, page + bytes);
        return false;
    }
    main_stack_bytes = bytes;
    return true;
}

// ---- Address sanitizer builds ----
//
// The sanitizer has to be told when execution moves to another machine stack, and a stack
// that is given back must be cleared of the marks left by the frames abandoned on it.
// Without the sanitizer these do nothing, and switch_to calls no before_switch.
#ifdef TARN_ASAN
// The stack of start-up, learnt at the first switch, to &main's stack.
const void *startup_bottom;
size_t startup_size;

void start_switch(void **fake, const void *bottom, size_t size) {
    __sanitizer_start_switch_fiber(fake, bottom, size);
}
void before_switch(void **fake, b_coexpr *ncp) {
    if (ncp == mainhead)
        start_switch(fake, main_stack + page_size(), main_stack_bytes);
    else
        start_switch(fake, ncp->cstate[CS_STACK], cstack_bytes());
}
void after_switch(void *fake) {
    const void *bottom;
    size_t size;
    __sanitizer_finish_switch_fiber(fake, &bottom, &size);
    if (startup_bottom == nullptr) {
        startup_bottom = bottom;
        startup_size = size;
    }
}
void to_startup() {
    start_switch(nullptr, startup_bottom, startup_size); // &main's stack is left for good
}
void unpoison(void *base, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(base, bytes);
}
#else
inline void before_switch(void **, b_coexpr *) {}
inline void after_switch(void *) {}
inline void to_startup() {}
inline void unpoison(void *, size_t) {}
#endif

// The first address past the interpreter stack of ce (the end of its block).
stkword *stack_end(b_coexpr *ce) {
    // As alccoexp: the block holds at least its own fields, however small COEXPSIZE is.
    size_t bytes = std::max<size_t>(stksize, sizeof(b_coexpr));
    return reinterpret_cast<stkword *>(reinterpret_cast<char *>(ce) + bytes);
}

} // namespace

// ---- Activator stacks ----
//
// Every activation pushes a record and every return or failure pops one. An activation
// whose record fits in the first block adds it in line (add_activator); pushact is for the
// rest. popact releases an emptied block out of line.

namespace {

// Records actvtr on a, the first block of an activator stack, which has room for a record.
inline void add_activator(astkblk *a, b_coexpr *actvtr) {
    int n = a->nactivators;
    if (n > 0 && a->arec[n - 1].activator == actvtr) {
        ++a->arec[n - 1].acount;
        return;
    }
    a->arec[n] = {1, actvtr};
    a->nactivators = n + 1;
}

// Removes and returns the newest activator recorded in a, a block that holds records.
inline b_coexpr *take_activator(astkblk *a) {
    int n = a->nactivators;
    actrec &r = a->arec[n - 1];
    if (--r.acount == 0) a->nactivators = n - 1;
    return r.activator;
}

// Releases the empty first block of ce's activator stack; the next one must hold records.
[[gnu::noinline]] astkblk *pop_block(b_coexpr *ce) {
    astkblk *a = ce->es_actstk;
    astkblk *next = a->astk_nxt;
    if (next == nullptr || next->nactivators == 0) syserr("empty activator stack\n");
    std::free(a);
    ce->es_actstk = next;
    return next;
}

} // namespace

void pushact(b_coexpr *ce, b_coexpr *actvtr) {
    astkblk *a = ce->es_actstk;
    if (a->nactivators == NACTREC && a->arec[NACTREC - 1].activator != actvtr) {
        astkblk *n = alcactiv();
        if (n == nullptr) fatalerr(0, nullptr);
        n->astk_nxt = a;
        ce->es_actstk = a = n;
    }
    add_activator(a, actvtr);
}

b_coexpr *popact(b_coexpr *ce) {
    astkblk *a = ce->es_actstk;
    if (a == nullptr) [[unlikely]]
        syserr("empty activator stack\n");
    if (a->nactivators == 0) [[unlikely]]
        a = pop_block(ce);
    return take_activator(a);
}

b_coexpr *topact(b_coexpr *ce) {
    astkblk *a = ce->es_actstk;
    if (a != nullptr && a->nactivators == 0) a = a->astk_nxt;
    if (a == nullptr || a->nactivators == 0) syserr("empty activator stack\n");
    return a->arec[a->nactivators - 1].activator;
}

// ---- Creation and refreshing ----

void co_init(b_coexpr *sblkp) {
    b_refresh *r = &sblkp->freshblk.vword.bptr->refresh;
    intptr_t na = r->pfmkr.pf_nargs + 1;
    intptr_t nl = r->numlocals;
    stkword *base = reinterpret_cast<stkword *>(sblkp + 1);
    stkword *end = stack_end(sblkp);
    // Arguments, marker, locals and the two nulls must fit.
    ptrdiff_t need = (na + nl + 2) * DESC_SLOTS + PF_SLOTS;
    if (need > end - base) fatalerr(308, nullptr);

    auto *args = reinterpret_cast<dptr>(base);
    std::copy_n(r->elems, na, args);
    auto *pf = reinterpret_cast<pf_marker *>(args + na);
    *pf = r->pfmkr;
    // The creator's frames are not on this stack (see suspended_code).
    pf->pf_efp = nullptr;
    pf->pf_gfp = nullptr;
    pf->pf_argp = nullptr;
    pf->pf_ipc = suspended_code;
    pf->pf_ilevel = 0; // below every activation of the co-expression
    pf->pf_scan = nullptr;
    dptr locals = pf->pf_locals();
    std::copy_n(r->elems + na, nl, locals);
    locals[nl] = nulldesc;
    locals[nl + 1] = nulldesc;

    sblkp->es_argp = args;
    sblkp->es_pfp = pf;
    sblkp->es_sp = last_slot(&locals[nl + 1]);
    sblkp->es_ipc = r->ep;
    sblkp->es_efp = nullptr;
    sblkp->es_gfp = nullptr;
    sblkp->es_tend = nullptr;
    sblkp->tvalloc = nullptr;
    sblkp->es_ilevel = 0;
    sblkp->cstate[CS_STKLIMIT] = end;
    sblkp->cstate[CS_AWAITS] = reinterpret_cast<void *>(GOES_ON); // its first run starts the body
}

signal_t Ocreate(word *entryp, dptr cargp) {
    intptr_t na = pfp->pf_nargs + 1;
    word nl = glbl_argp->vword.bptr->proc.ndynam;
    // The new block is unreachable until it is the result: tend it while the refresh block
    // is allocated, or a collection there would release it.
    Tended<1> t;
    b_coexpr *ce = alccoexp();
    if (ce == nullptr) return fail_with(0, nullptr);
    t[0] = mk_block(DW_COEXPR, as_block(ce));
    b_refresh *r = alcrefresh(entryp, static_cast<int>(na), nl);
    if (r == nullptr) return fail_with(0, nullptr);
    ce->freshblk = mk_block(DW_REFRESH, as_block(r));
    r->pfmkr = *pfp;
    r->pfmkr.pf_pfp = nullptr;
    std::copy_n(glbl_argp, na, r->elems);
    std::copy_n(pfp->pf_locals(), nl, r->elems + na);
    co_init(ce);
    cargp[0] = t[0];
    return SIGNAL_RETURN;
}

signal_t Orefresh(int, dptr cargp) {
    if (cargp[1].dword != DW_COEXPR) return fail_with(118, &cargp[1]);
    if (cargp[1].vword.bptr->coexpr.freshblk.dword == DW_NULL) return fail_with(215, &cargp[1]);
    b_coexpr *ce = alccoexp();
    if (ce == nullptr) return fail_with(0, nullptr);
    // Read after the allocation: a collection there may have moved the refresh block.
    ce->freshblk = cargp[1].vword.bptr->coexpr.freshblk;
    co_init(ce);
    cargp[0] = mk_block(DW_COEXPR, as_block(ce));
    return SIGNAL_RETURN;
}

// ---- Activation and switching ----
//
// A round trip @c is two switches, and each costs what its bookkeeping costs. The common
// switch (no variable to dereference, no trace) makes no call: without the sanitizer,
// co_instr ends in a jump to coswitch, which returns straight to the interpreter of the side
// resumed, past that side's own call of co_instr. So each side of a switch has pushed one
// return address since it left the interpreter, at the same call site, and pops it when it
// is resumed. The processor predicts returns from one stack of addresses shared by all
// contexts; were the two sides to leave through unequal numbers of calls or through
// different call sites, the returns after every switch would be mispredicted. Hence nothing
// is left to do once coswitch returns: the side that switches hands the resumed one its
// stack top and the signal for its co_instr.

namespace {

// The switch from ccp (&current) to ncp once *valloc, if any, holds the value to hand
// over; rsltloc is the slot below the stack top where ccp awaits a result, or null. Stores
// the value where ncp awaits one, saves the registers of ccp, loads those of ncp and
// switches machine contexts. Returns, when ccp is resumed, the signal for its co_instr.
[[gnu::always_inline]] inline signal_t switch_to(b_coexpr *ccp, b_coexpr *ncp, dptr valloc,
                                                 dptr rsltloc, coswitch_t swtch_typ, int first) {
    if (valloc != nullptr && ncp->tvalloc != nullptr) *ncp->tvalloc = *valloc;
    // In this order a co-expression that activates itself, whose result is already in
    // place, is left awaiting nothing: a later switch to it must not store into that slot.
    ccp->tvalloc = rsltloc;
    ncp->tvalloc = nullptr;

    ccp->es_pfp = pfp;
    ccp->es_argp = glbl_argp;
    ccp->es_tend = tend;
    ccp->es_efp = efp;
    ccp->es_gfp = gfp;
    ccp->es_ipc = ipc;
    ccp->es_sp = sp;
    ccp->es_ilevel = ilevel;
    ccp->cstate[CS_AWAITS] = reinterpret_cast<void *>(rsltloc != nullptr ? AWAITS_RESULT : GOES_ON);

    // Read after the stores above: ncp may be ccp.
    bool awaits = reinterpret_cast<intptr_t>(ncp->cstate[CS_AWAITS]) != GOES_ON;
    pfp = ncp->es_pfp;
    glbl_argp = ncp->es_argp;
    tend = ncp->es_tend;
    efp = ncp->es_efp;
    gfp = ncp->es_gfp;
    ipc = ncp->es_ipc;
    sp = awaits ? ncp->es_sp - DESC_SLOTS : ncp->es_sp;
    ilevel = static_cast<int>(ncp->es_ilevel);
    // The stack limits of a co-expression are set once, when it gets its machine stack (those
    // of &main at start-up), so they are only loaded.
    stklimit = static_cast<stkword *>(ncp->cstate[CS_STKLIMIT]);
    cstklimit = static_cast<char *>(ncp->cstate[CS_CSTKLIMIT]);
    k_current.vword.bptr = as_block(ncp); // its dword stays DW_COEXPR

    // The signal travels through the machine switch as the number it stands for.
    int result = static_cast<int>(awaits && swtch_typ == CO_FAIL ? SIGNAL_FAIL : SIGNAL_RETURN);
#ifdef TARN_ASAN
    void *fake = nullptr;
    before_switch(&fake, ncp);
    result = coswitch(ccp->cstate, ncp->cstate, first, result);
    after_switch(fake);
#else
    result = coswitch(ccp->cstate, ncp->cstate, first, result);
#endif
    return static_cast<signal_t>(result);
}

// The switch when the value handed over is a variable or &trace is set: dereferences the
// value first and writes the trace line before the registers change.
[[gnu::noinline]] signal_t checked_switch(b_coexpr *ncp, dptr valloc, dptr rsltloc,
                                          coswitch_t swtch_typ, int first) {
    b_coexpr *ccp = &k_current.vword.bptr->coexpr;
    // A variable of the frame being left would name a location that can change before
    // the receiver looks at it.
    if (valloc != nullptr) retderef(valloc, reinterpret_cast<stkword *>(glbl_argp), sp);
    if (k_trace.vword.integr != 0) cotrace(ccp, ncp, swtch_typ, valloc);
    return switch_to(ccp, ncp, valloc, rsltloc, swtch_typ, first);
}

// co_chng.
[[gnu::always_inline]] inline signal_t change(b_coexpr *ncp, dptr valloc, dptr rsltloc,
                                              coswitch_t swtch_typ, int first) {
    if ((valloc != nullptr && is_var(*valloc)) || k_trace.vword.integr != 0) [[unlikely]]
        return checked_switch(ncp, valloc, rsltloc, swtch_typ, first);
    return switch_to(&k_current.vword.bptr->coexpr, ncp, valloc, rsltloc, swtch_typ, first);
}

// Readies ncp for an activation by cur when it is activated for the first time or its
// activator stack may need a new block (see ready).
[[gnu::noinline]] int ready_slowly(b_coexpr *ncp, b_coexpr *cur) {
    int first = 1;
    if (ncp->es_actstk == nullptr) {
        if (ncp->cstate[CS_STACK] == nullptr && !map_stack(ncp)) {
            rec_error(305, nullptr);
            err_msg(0, nullptr);
            return -1;
        }
        astkblk *a = alcactiv();
        if (a == nullptr) {
            err_msg(0, nullptr);
            return -1;
        }
        ncp->es_actstk = a;
        first = 0;
    }
    pushact(ncp, cur);
    return first;
}

// Readies ncp for an activation by cur: gives it its machine stack and activator stack on
// its first activation, then records cur as its newest activator. Returns co_chng's first
// argument for the switch (0 on the first activation), or -1 after reporting an error.
inline int ready(b_coexpr *ncp, b_coexpr *cur) {
    astkblk *a = ncp->es_actstk;
    if (a == nullptr || a->nactivators == NACTREC) [[unlikely]]
        return ready_slowly(ncp, cur);
    add_activator(a, cur);
    return 1;
}

} // namespace

void *co_map_main(uint64_t bytes) {
    if (bytes > SIZE_MAX) return nullptr;
    void *p = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
#ifdef TARN_ASAN
    // &main's block holds the only pointer to its activator stack.
    __lsan_register_root_region(p, std::min<size_t>(bytes, sizeof(b_coexpr)));
#endif
    return p;
}

signal_t co_run_main() {
    if (!map_main_stack()) fatalerr(303, nullptr);
    char *low = main_stack + page_size();
    cstklimit = low + CSTACK_RESERVE;
    mainhead->cstate[CS_SP] = low + main_stack_bytes;
    mainhead->cstate[CS_STKLIMIT] = stklimit;
    mainhead->cstate[CS_CSTKLIMIT] = cstklimit;
    void *fake = nullptr;
    before_switch(&fake, mainhead);
    int sig = coswitch(startup_cstate, mainhead->cstate, 0, 0);
    after_switch(fake);
    unpoison(low, main_stack_bytes);
    munmap(main_stack, page_size() + main_stack_bytes);
    main_stack = nullptr;
    return static_cast<signal_t>(sig);
}

signal_t co_chng(b_coexpr *ncp, dptr valloc, dptr rsltloc, coswitch_t swtch_typ, int first) {
    return change(ncp, valloc, rsltloc, swtch_typ, first);
}

namespace {

// co_instr in every case: the switches that co_instr leaves to it, and the errors.
[[gnu::noinline]] signal_t co_instr_slowly(coswitch_t kind) {
    dptr top = desc_at(sp);
    b_coexpr *cur = &k_current.vword.bptr->coexpr;
    b_coexpr *ncp;
    dptr val = nullptr;
    dptr result = nullptr;
    int first = 1;
    if (kind == CO_ACTIVATE) {
        // The co-expression on top, the value to transmit below it; the result replaces both.
        val = result = top - 1;
        deref(top, top);
        // The operands of an error report: the value and the co-expression. Also for the
        // errors of its first activation, which must not show an earlier operation's.
        xargp = val;
        if (top->dword != DW_COEXPR) return fail_with(118, top);
        ncp = &top->vword.bptr->coexpr;
        first = ready(ncp, cur);
        if (first < 0) return SIGNAL_FAIL;
    } else {
        ncp = popact(cur);
        if (kind == CO_RETURN) {
            ++cur->size;
            val = top;
        }
    }
    return change(ncp, val, result, kind, first);
}

} // namespace

// Without a call but the jump into the switch, except on a first activation, with an
// activator block to add or release, with a trapped variable to dereference and on errors,
// which co_instr_slowly handles from the start.
signal_t co_instr(coswitch_t kind) {
    dptr top = desc_at(sp);
    b_coexpr *cur = &k_current.vword.bptr->coexpr;
    if (kind == CO_ACTIVATE) {
        // The operand's value, read where its variable names it.
        const descrip *v = top;
        if (is_var(*top)) {
            if (is_tvar(*top)) [[unlikely]]
                return co_instr_slowly(kind);
            v = var_target(*top);
        }
        if (v->dword != DW_COEXPR) [[unlikely]]
            return co_instr_slowly(kind);
        *top = *v;
        b_coexpr *ncp = &v->vword.bptr->coexpr;
        astkblk *a = ncp->es_actstk;
        if (a == nullptr || a->nactivators == NACTREC) [[unlikely]]
            return co_instr_slowly(kind);
        add_activator(a, cur);
        // The switch is the last thing done (see the header).
        return change(ncp, top - 1, top - 1, kind, 1);
    }
    astkblk *a = cur->es_actstk;
    if (a == nullptr || a->nactivators == 0) [[unlikely]]
        return co_instr_slowly(kind);
    b_coexpr *ncp = take_activator(a);
    dptr val = nullptr;
    if (kind == CO_RETURN) {
        ++cur->size;
        val = top;
    }
    return change(ncp, val, nullptr, kind, 1);
}

extern "C" void new_context(int fsig, dptr cargp) {
    after_switch(nullptr);
    signal_t sig = interp(fsig, cargp);
    if (on_main()) {
        // The program has ended: back to start-up with the signal, for good.
        to_startup();
        coswitch(mainhead->cstate, startup_cstate, 1, static_cast<int>(sig));
    }
    if (sig != SIGNAL_PRET && sig != SIGNAL_PFAIL) syserr("interp() returned in coswitch");
    // The body returned or failed from its bottom frame. A returned value is the last
    // result; then the co-expression fails on every activation, with an empty stack.
    b_coexpr *ce = &k_current.vword.bptr->coexpr;
    auto *base = reinterpret_cast<dptr>(ce + 1);
    if (sig == SIGNAL_PRET) base[0] = glbl_argp[0];
    pfp = nullptr;
    efp = nullptr;
    gfp = nullptr;
    glbl_argp = nullptr;
    tend = nullptr;
    if (sig == SIGNAL_PRET) {
        sp = last_slot(base);
        ++ce->size;
        co_chng(popact(ce), base, nullptr, CO_RETURN, 1);
    }
    sp = reinterpret_cast<stkword *>(base) - 1;
    for (;;)
        co_chng(popact(ce), nullptr, nullptr, CO_FAIL, 1);
}

void co_release(b_coexpr *ce) {
    auto *base = static_cast<char *>(ce->cstate[CS_STACK]);
    if (base == nullptr) return;
    ce->cstate[CS_STACK] = nullptr;
    unpoison(base, cstack_bytes());
    keep_stack(base);
}
