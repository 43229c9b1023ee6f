// Co-expressions: creation and refreshing, activation and the switch between contexts,
// the activator stacks, and the machine stacks that co-expressions run on.
#pragma once

#include "interp.h"

// Words of a co-expression's cstate. The context switch itself uses only the first two;
// the others keep what belongs to the co-expression's machine stack and stack limits, and
// how it is to resume.
enum : int {
    CS_SP = 0,        // saved machine stack pointer (before the first run: the stack top)
    CS_FP = 1,        // saved frame pointer
    CS_STACK = 2,     // lowest address of the co-expression's machine stack, or null
    CS_STKLIMIT = 3,  // stklimit of the co-expression, set once
    CS_CSTKLIMIT = 4, // cstklimit of the co-expression, set once
    CS_AWAITS = 5,    // whether it left awaiting the result of an activation (rcoexpr.cpp)
};

// Removes and returns the newest activator of ce.
b_coexpr *popact(b_coexpr *ce);
// Switches to ncp transmitting *valloc (null: nothing); rsltloc is null, or the slot just
// below the stack top where a value transmitted back is to go. Returns, when &current is
// resumed, SIGNAL_FAIL when it awaits a result and the switch back was a failure, otherwise
// SIGNAL_RETURN.
signal_t co_chng(b_coexpr *ncp, dptr valloc, dptr rsltloc, coswitch_t swtch_typ, int first);

// Reserves the area of the main stack, `bytes` of address space whose pages cost memory only
// once touched; null when the system refuses.
void *co_map_main(uint64_t bytes);
// Runs the program, interp(0, null) on &main, on a machine stack of its own that is mapped
// for the run (no room for it: fatal error 303), and returns interp's signal once the program
// ends. The registers and stklimit of &main must be set.
signal_t co_run_main();

// Sets up block sblkp, whose freshblk holds a refresh block, to start from that block's
// state: the procedure value, arguments, frame marker and locals at the base of its
// interpreter stack, then two null values. The machine stack is obtained on the first
// activation. Fatal error 308 when the initial state does not fit in the block.
void co_init(b_coexpr *sblkp);

// Records actvtr as the newest activator of ce (an activation by the newest activator again
// only counts up its record); no memory for a new record block is fatal error 0.
void pushact(b_coexpr *ce, b_coexpr *actvtr);
// The newest activator of ce, without removing it; system error when there is none.
b_coexpr *topact(b_coexpr *ce);

// The instructions OP_COACT (kind CO_ACTIVATE), OP_CORET (CO_RETURN) and OP_COFAIL
// (CO_FAIL), entered with the registers stored (sp the stack top, ipc past the
// instruction); error 118 when OP_COACT finds no co-expression. Returns SIGNAL_RETURN
// when the instruction continues, with sp the new stack top, or SIGNAL_FAIL when it fails.
// Meant to be called from one place in interp for all three instructions: then both
// sides of every switch left the interpreter through the same call sites, and the
// returns after a switch go where the processor's return prediction expects them. With
// a call per instruction the first return after every switch is mispredicted.
signal_t co_instr(coswitch_t kind);

// Releases the machine stack of ce, if it has one; the collector calls it before freeing
// an unreachable co-expression block.
void co_release(b_coexpr *ce);

extern "C" {
// The machine context switch (assembly): saves the stack and frame pointers of the running
// context in cur[CS_SP], cur[CS_FP]; with first 0 starts new_context(0, null) on the stack
// whose top is next[CS_SP], otherwise resumes the context saved in next, whose own call of
// coswitch then returns handed. Returns, when the running context is resumed in turn, the
// value handed by the coswitch call that resumes it.
int coswitch(void **cur, void **next, int first, int handed);
// The first routine on a new machine stack: runs interp(fsig, cargp), which never returns.
[[noreturn]] void new_context(int fsig, dptr cargp);
}
