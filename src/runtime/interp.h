// The interpreter: its process-wide registers, the signals of run-time routines, the
// routine calling convention, and the entry points of the instruction loop and invocation.
#pragma once

#include <limits>

#include "blocks.h"
#include "deflists.h"
#include "descrip.h"
#include "frame.h"
#include "init.h"
#include "results.h"

// Calling convention of every run-time routine (routine_t, blocks.h: operators, keywords,
// built-in functions, record constructors): cargp[0] is the result slot, cargp[1..nargs] the
// arguments, dereferenced unless the routine's block or instruction says otherwise; missing
// arguments are null. It returns SIGNAL_RETURN with the result in cargp[0], SIGNAL_FAIL, or,
// after suspending through interp(GF_CSUSP, cargp), whatever signal other than SIGNAL_FAIL
// interp gave it. Fixed-arity routines receive their declared parameter count in nargs.

// The usual ending of a routine that succeeds: the result d in the result slot.
inline signal_t give(dptr cargp, const descrip &d) {
    cargp[0] = d;
    return SIGNAL_RETURN;
}
// The same with a keyword's trapped variable as the result: the variable of type dw naming
// the global *target (assignment through it keeps the keyword's value valid).
inline signal_t keyword_var(dptr cargp, word dw, dptr target) {
    cargp[0].dword = dw;
    cargp[0].vword.descptr = target;
    return SIGNAL_RETURN;
}

// ---- Interpreter registers (saved and restored per co-expression) ----
extern word *ipc;      // next instruction word to fetch
extern stkword *sp;    // last slot in use on the interpreter stack
extern ef_marker *efp; // current expression frame
extern gf_marker *gfp; // most recent generator frame, or null
extern pf_marker *pfp; // current procedure frame, or null before main runs
extern dptr glbl_argp; // current procedure value; its arguments follow it
extern int ilevel;     // number of active interp activations on this co-expression
extern word lastop;    // the operation an error report names (set by the instructions that
                       // may report one, not at every dispatch)
extern dptr xargp;     // arguments of the operation in progress, for the traceback
extern word xnargs;
extern int pollctr;       // countdown to the next event poll
extern word k_level;      // procedure nesting depth (&level)
extern descrip value_tmp; // the operand of OP_APPLY, for its error report

// The interpreter stack of &main: its first usable slot and the first address past it.
extern stkword *stack;
extern stkword *stackend;
// First address past the usable interpreter stack of the running co-expression (stackend
// on &main); every push and copy stays below it (error 301 on &main, 308 elsewhere).
// Like the registers above, it belongs to the running co-expression.
extern stkword *stklimit;
// Lowest machine-stack address a nested interp activation of the running co-expression
// may start at, leaving room for an error report below it; per co-expression as well.
extern char *cstklimit;

// True while &main is the running co-expression.
bool on_main();

// ---- The stack as descriptors ----

// The descriptor whose last slot is s (the stack top's descriptor is desc_at(sp)).
inline dptr desc_at(stkword *s) {
    return reinterpret_cast<dptr>(s - (DESC_SLOTS - 1));
}
// The last slot of the descriptor at d.
inline stkword *last_slot(dptr d) {
    return reinterpret_cast<stkword *>(d) + (DESC_SLOTS - 1);
}
// Ends the run: the interpreter stack of the running co-expression is full.
[[noreturn]] void stack_overflow();
// True when the n slots above s do not all lie below lim: the one test of stack room, as
// one addition and one comparison of addresses.
inline bool no_room(const stkword *s, ptrdiff_t n, const stkword *lim) {
    return reinterpret_cast<uintptr_t>(s) + static_cast<uintptr_t>(n) * sizeof(stkword) >=
           reinterpret_cast<uintptr_t>(lim);
}
// Makes sure that n more slots fit above s.
inline void need_slots(stkword *s, ptrdiff_t n) {
    if (no_room(s, n, stklimit)) [[unlikely]]
        stack_overflow();
}

// The number of arguments block bp receives when it is called with nargs: its parameter
// count (surplus arguments are dropped, missing ones are null), or, for a built-in routine
// with a variable count, all of them but at least the fixed ones; -1 for a Tarn procedure
// that gathers the arguments after its fixed ones into a list.
inline word args_wanted(const b_proc *bp, word nargs) {
    if (bp->nparam >= 0) return bp->nparam;
    if (bp->ndynam >= 0) return -1;
    return nargs > -bp->nparam - 1 ? nargs : -bp->nparam - 1;
}

// Slots kept free above a new procedure frame and at the start of an interp activation, for
// the first pushes there.
constexpr ptrdiff_t STACK_MARGIN = 25;

// Room a procedure call needs above its arguments: the marker, the locals, and the margin
// for the first instructions of the body.
inline ptrdiff_t pframe_room(const b_proc *bp) {
    return PF_SLOTS + DESC_SLOTS * static_cast<ptrdiff_t>(bp->ndynam) + STACK_MARGIN;
}

// Pushes the procedure frame of bp above s for the nargs arguments above ap (the caller has
// made room, see pframe_room), with null locals, and makes it current. `ret` is where the
// caller resumes. The caller then counts the level and enters the code.
inline void push_pframe(dptr ap, int nargs, b_proc *bp, stkword *&s, word *ret) {
    auto *pf = reinterpret_cast<pf_marker *>(s + 1);
    pf->pf_nargs = nargs;
    pf->pf_pfp = pfp;
    pf->pf_efp = efp;
    pf->pf_gfp = gfp;
    pf->pf_argp = glbl_argp;
    pf->pf_ipc = ret;
    pf->pf_ilevel = ilevel;
    pf->pf_scan = nullptr;
    glbl_argp = ap;
    pfp = pf;
    efp = nullptr;
    gfp = nullptr;
    dptr locals = pf->pf_locals();
    for (word i = 0; i < bp->ndynam; ++i)
        locals[i] = nulldesc;
    s += PF_SLOTS + DESC_SLOTS * bp->ndynam;
}

// ---- Entry points ----

// Start-up hand-over, called once after the program is linked. `base` is the first slot of
// the main interpreter stack (after the &main block), `end` the first address past it.
// Builds the bottom expression frame (failure address: an OP_QUIT word), checks that global
// main holds a procedure (fatal error 117), pushes it and, when it has parameters, a list
// of the `nargs` strings `args` (the command-line arguments after the icode file name);
// then runs the start-up sequence OP_NOOP, OP_INVOKE 1, OP_QUIT through interp and returns
// interp's result (SIGNAL_QUIT). The caller then ends the process with c_exit(0).
signal_t start_program(stkword *base, stkword *end, int nargs, char **args);

#ifdef TARN_INSN_BUDGET
// Only in a fuzzing build: the dispatches the loop may still make (no limit unless set).
// When they are spent the run ends at once, as after a normal termination (budget_spent).
extern int64_t insn_budget;
[[noreturn]] void budget_spent();
#endif

// The instruction loop. fsig 0: execute from ipc. fsig GF_CSUSP: a run-time routine
// suspends the result in cargp[0]. Returns SIGNAL_QUIT at OP_QUIT, SIGNAL_FAIL to resume the
// suspended routine, or an unwinding signal for a frame of an outer activation.
signal_t interp(int fsig, dptr cargp);

// The opcode, as a file has it, of the first instruction in a code word that the loop may
// have rewritten into one of its internal fused forms; any other opcode is returned as it is.
word file_opcode(word op);

// Invocation of the value lying nargs descriptors below the stack top with the nargs
// descriptors above it. For a built-in routine stores its argument pointer in *cargp and
// its argument count in *n and returns INVOKE_BUILTIN or INVOKE_VARARG.
invoke_t invoke(int nargs, dptr *cargp, int *n);

// Dereferences *valp in place when it is a variable naming a location in [low, high).
void retderef(dptr valp, stkword *low, stkword *high);

// The procedure block named by string s for a call with `arity` arguments, or null:
// a global of that name first (null if it holds no procedure), then built-ins.
union block *strprc(dptr s, word arity);

// OP_APPLY: replaces the list or record on the stack top by its elements or fields and
// returns how many it pushed; error 126 (then -1: the instruction fails) for other values.
int apply_spread();

// Converts the limit of a limitation in cargp[0] (error 101, 205); SIGNAL_RETURN or FAIL.
signal_t Olimit(int nargs, dptr cargp);
// The list constructor: a new list of the nargs values cargp[1..nargs] in cargp[0].
signal_t Ollist(int nargs, dptr cargp);
// Field reference: cargp[1] a record, cargp[2] the field number from OP_FIELD.
signal_t Ofield(int nargs, dptr cargp);
// What the last look-up of field number f found, kept in field_memo[f + 1] (f may be -1, the
// number of a field that no record has): the constructor of the record's type, and where the
// field lies in records of that type, in the units of an offset variable. Start-up sizes the
// table for the program's fields.
struct FieldMemo {
    const b_proc *recdesc;
    word slots;
};
extern FieldMemo *field_memo;
extern uword n_field_memos;
// Where field fnum lies in the record rec (as in FieldMemo), from the field table, memoised in
// entry k of field_memo when there is one; -1 when the record's type has no such field.
word field_slots(word fnum, const b_record &rec, uword k);
// Makes *var the variable of field fnum of the record at rp; false (and *var untouched) when
// the record's type has no such field. The one look-up of Ofield and OP_FIELD's fast path: a
// field met again in a record of the type it was last found in is found from the memo.
inline bool field_var(word fnum, union block *rp, descrip *var) {
    const b_record &rec = rp->record;
    uword k = static_cast<uword>(fnum) + 1u;
    word slots;
    if (k < n_field_memos && field_memo[k].recdesc == rec.recdesc) [[likely]]
        slots = field_memo[k].slots;
    else if ((slots = field_slots(fnum, rec, k)) < 0)
        return false;
    *var = mk_offvar(rp, slots);
    return true;
}
// The routine of every record constructor; cargp[0] holds the constructor.
signal_t Omkrec(int nargs, dptr cargp);

// ---- Operator routines of opcodes 1 to N_OPERATORS and their blocks ----
#define OPDEF(opcode, name, rtn, sym, n, prep, kind) signal_t rtn(int nargs, dptr cargp);
#include "odefs.def"
#undef OPDEF

// The operator blocks in the order of odefs.def, for invocation by name. An operator whose
// instruction pushes an extra null argument gets one also when invoked by name.
extern b_proc operator_blocks[N_OPERATORS];
// True when bp is one of the operator blocks.
inline bool is_operator_block(const b_proc *bp) {
    return bp >= operator_blocks && bp < operator_blocks + N_OPERATORS;
}

// Routines called by the string-scanning instructions and create (written elsewhere).
signal_t Obscan(int nargs, dptr cargp);
signal_t Oescan(int nargs, dptr cargp);
signal_t Ocreate(word *entryp, dptr cargp);

// ---- Keyword routines: keytab[k] is the routine of keyword k (1 to N_KEYWORDS), entry 0 err ----
#define KDEF(num, name, kind, graphics) signal_t K##name(int nargs, dptr cargp);
#include "keywords.def"
#undef KDEF
constexpr int KEYTAB_SIZE = N_KEYWORDS + 1;
extern const routine_t keytab[KEYTAB_SIZE];

// ---- Procedure tracing (written with the traceback): name is the procedure's name ----
void ctrace(dptr name, int nargs, dptr args); // a call with its arguments
void rtrace(dptr name, dptr rslt);            // a return
void failtrace(dptr name);                    // a failure
void strace(dptr name, dptr rslt);            // a suspension
void atrace(dptr name);                       // a resumption

// Counts one trace event off &trace. A negative &trace traces without end; at its most
// negative value it stays there instead of wrapping to the largest positive one.
inline void spend_trace() {
    word &t = k_trace.vword.integr;
    if (t != std::numeric_limits<word>::min()) --t;
}
// True when &trace asks for one more trace line, which it then counts.
inline bool trace_due() {
    if (k_trace.vword.integr == 0) return false;
    spend_trace();
    return true;
}
