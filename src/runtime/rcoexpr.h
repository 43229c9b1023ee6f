// Co-expressions: creation and refreshing, activation and the switch between contexts,
// the activator stacks, and the machine stacks that co-expressions run on.
#pragma once

#include "interp.h"

// Words of a co-expression's cstate. The context switch itself uses only the first two;
// the others keep what belongs to the co-expression's machine stack and stack limits.
enum : int {
    CS_SP = 0,        // saved machine stack pointer (before the first run: the stack top)
    CS_FP = 1,        // saved frame pointer
    CS_STACK = 2,     // lowest address of the mapped machine stack (its guard page), or null
    CS_STKLIMIT = 3,  // stklimit while the co-expression is not running
    CS_CSTKLIMIT = 4, // cstklimit while the co-expression is not running
};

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

// Releases the machine stack of ce, if it has one; the collector calls it before freeing
// an unreachable co-expression block.
void co_release(b_coexpr *ce);

extern "C" {
// The machine context switch (assembly): saves the stack and frame pointers of the running
// context in cur[CS_SP], cur[CS_FP]; with first 0 starts new_context(0, null) on the stack
// whose top is next[CS_SP], otherwise resumes the context saved in next.
void coswitch(void **cur, void **next, int first);
// The first routine on a new machine stack: runs interp(fsig, cargp), which never returns.
[[noreturn]] void new_context(int fsig, dptr cargp);
}
