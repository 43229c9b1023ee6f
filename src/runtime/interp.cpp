// The instruction loop: fetch and dispatch, constants and variables, operator calls, frames,
// suspension, failure and the unwinding of nested activations.
#include "interp.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cnv.h"
#include "errmsg.h"
#include "fscan.h"
#include "graphics.h"
#include "init.h"
#include "opcode.h"
#include "oref.h"
#include "ovalue.h"
#include "ralc.h"
#include "rcoexpr.h"
#include "rcomp.h"
#include "verify.h"

// Computed goto is a GCC and Clang extension; other compilers dispatch with the switch.
#if !defined(__GNUC__) && !defined(TARN_SWITCH_DISPATCH)
#define TARN_SWITCH_DISPATCH
#endif

word *ipc;
stkword *sp;
ef_marker *efp;
gf_marker *gfp;
pf_marker *pfp;
dptr glbl_argp;
int ilevel;
word lastop;
dptr xargp;
word xnargs;
int pollctr;
word k_level;
descrip value_tmp;
stkword *stack;
stkword *stackend;
stkword *stklimit;
char *cstklimit;

namespace {

// The value carried by OP_ERET across the activations it unwinds.
descrip eret_tmp;

// Words of the code area are little-endian; on a little-endian host they are read as is.
inline word code_word(const word *p) {
    if constexpr (std::endian::native == std::endian::little)
        return *p;
    else
        return static_cast<word>(__builtin_bswap32(static_cast<uint32_t>(*p)));
}
inline void set_code_word(word *p, word v) {
    if constexpr (std::endian::native == std::endian::little)
        *p = v;
    else
        *p = static_cast<word>(__builtin_bswap32(static_cast<uint32_t>(v)));
}

// The start-up sequence and the failure address of the bottom expression frame.
word startup_code[4];
word quit_word;

// ---- Stack room ----

// Ends the run with an overflow of the interpreter stack. The instruction loop keeps its
// instruction pointer and stack top in locals; the report needs both.
[[noreturn, gnu::cold]] void overflow_at(word *pc, stkword *s) {
    ipc = pc;
    sp = s;
    stack_overflow();
}

// Makes sure that n more slots fit above s below the limit lim, for the instruction loop
// at pc.
inline void need(stkword *s, ptrdiff_t n, word *pc, stkword *lim = stklimit) {
    if (no_room(s, n, lim)) [[unlikely]] {
        lastop = OP_NOOP; // a push or a copy, no operation to report
        overflow_at(pc, s);
    }
}

// ---- Suspension regions ----

// The two slots at p as one descriptor, read slot by slot.
inline descrip slot_pair(const stkword *p) {
    static_assert(DESC_SLOTS == 2 && EF_SLOTS % 2 == 0 && GF_SHORT_SLOTS % 2 == 0 &&
                      GF_LONG_SLOTS % 2 == 0 && PF_SLOTS % 2 == 0,
                  "every frame marker is a whole number of slot pairs");
    return mk_desc_bits(p[0], p[1]);
}

// Where the region above the last frame of the context (e, g) begins.
stkword *region_start(ef_marker *e, gf_marker *g) {
    if (g) return reinterpret_cast<stkword *>(g) + gf_slots(g->gf_gentype);
    return reinterpret_cast<stkword *>(e) + EF_SLOTS;
}

// Copies slots `from` to `last` onto the stack above s; returns the new stack top.
//
// The region was mostly written just before, markers slot by slot and descriptors 16 bytes
// at a time, and the copy is soon read the same ways. It is therefore read one slot at a
// time and written in pairs of slots: a read spanning several earlier writes, as memcpy's
// wide reads do, would wait for those writes to reach the cache, and so would a 16-byte read
// of a descriptor written as two slots. Markers and descriptors are all pairs of slots.
inline stkword *copy_slots(stkword *s, const stkword *from, const stkword *last, word *pc) {
    ptrdiff_t n = last - from + 1;
    if (n <= 0) return s;
    need(s, n, pc);
    for (ptrdiff_t i = 0; i < n; i += DESC_SLOTS)
        *desc_at(s + DESC_SLOTS + i) = slot_pair(from + i);
    return s + n;
}

// The copy for a context with neither an expression nor a generator frame: the own level of
// the procedure whose frame is pf and whose arguments are at argp, whose region begins above
// its locals. Outside every procedure (the bottom of a co-expression) there is none.
[[gnu::noinline, gnu::cold]] stkword *copy_level(stkword *s, pf_marker *pf, dptr argp,
                                                 stkword *last, word *pc) {
    if (!pf || !argp) return s;
    auto *from = reinterpret_cast<stkword *>(pf->pf_locals() + argp->vword.bptr->proc.ndynam);
    return copy_slots(s, from, last, pc);
}

// Copies the region above the last frame of (e, g) up to and including slot `last` onto the
// stack above s; returns the new stack top. The context is the current procedure's, or with
// CALLER its caller's.
template <bool CALLER = false>
[[gnu::always_inline]] inline stkword *copy_region(stkword *s, ef_marker *e, gf_marker *g,
                                                   stkword *last, word *pc) {
    if (!e && !g) [[unlikely]] {
        if constexpr (CALLER) return copy_level(s, pfp->pf_pfp, pfp->pf_argp, last, pc);
        return copy_level(s, pfp, glbl_argp, last, pc);
    }
    return copy_slots(s, region_start(e, g), last, pc);
}

// Pushes a generator marker of the given kind, resuming at pc, from the current registers;
// returns it.
gf_marker *push_gframe(stkword *&s, intptr_t kind, word *pc) {
    int n = gf_slots(kind);
    need(s, n, pc);
    auto *g = reinterpret_cast<gf_marker *>(s + 1);
    g->gf_gentype = kind;
    g->gf_efp = efp;
    g->gf_gfp = gfp;
    g->gf_ipc = pc;
    if (kind == GF_PSUSP) {
        g->gf_pfp = pfp;
        g->gf_argp = glbl_argp;
    }
    s += n;
    return g;
}

// Pushes an expression marker failing to `failure` and makes it current; the caller has
// made room.
inline void push_eframe(stkword *&s, word *failure) {
    auto *e = reinterpret_cast<ef_marker *>(s + 1);
    e->ef_failure = failure;
    e->ef_efp = efp;
    e->ef_gfp = gfp;
    e->ef_ilevel = ilevel;
    efp = e;
    gfp = nullptr;
    s += EF_SLOTS;
}

// The limitation counter of the current expression frame.
inline dptr limit_counter() {
    return reinterpret_cast<dptr>(efp) - 1;
}

// The procedure block of the procedure value at ap.
inline b_proc *proc_of(const descrip *ap) {
    return &ap->vword.bptr->proc;
}

// Pushes a copy of d above s; the caller has made room.
inline void push(stkword *&s, const descrip &d) {
    s += DESC_SLOTS;
    *desc_at(s) = d;
}

// Records the arguments of the operation in progress, for an error report.
inline void note_args(dptr args, word n) {
    xargp = args;
    xnargs = n;
}
// Records the operation in progress, its opcode and arguments, for an error report.
inline void note_operation(word op, dptr args, word n) {
    lastop = op;
    note_args(args, n);
}

// Makes the caller of the current procedure frame current again, with its generator frame
// too when WITH_GFP, and sets pc to where the caller resumes.
template <bool WITH_GFP>
[[gnu::always_inline]] inline void leave_pframe(word *&pc) {
    efp = pfp->pf_efp;
    if constexpr (WITH_GFP) gfp = pfp->pf_gfp;
    pc = pfp->pf_ipc;
    glbl_argp = pfp->pf_argp;
    pfp = pfp->pf_pfp;
}

// The event poll of OP_NOOP and of every activation's entry.
void poll() {
    if (pollctr == 0) {
        pollctr = pollevent();
        if (pollctr < 0) {
            lastop = OP_NOOP; // no operation to report
            fatalerr(141, nullptr);
        }
    } else {
        --pollctr;
    }
}

// ---- Self-rewriting instructions ----

[[noreturn]] void bad_operand() {
    syserr("invalid instruction operand");
}

// The instruction a relative offset denotes (`after` is the word after the operand), or
// null when it lies outside the instruction section.
word *code_target(word *after, word rel) {
    char *t = reinterpret_cast<char *>(after) + rel;
    if ((rel & 3) != 0 || t < code || t >= ecode) return nullptr;
    return reinterpret_cast<word *>(t);
}

// The same for an operand that must be sound.
word *rel_target(word *after, word rel) {
    word *t = code_target(after, rel);
    if (t == nullptr) bad_operand();
    return t;
}

inline word code_offset(const void *p) {
    return static_cast<word>(static_cast<const char *>(p) - code);
}

// Rewrites the `global` or `mark` at w into its settled form, as it does the first time it
// runs, and returns that form; 0, leaving the words as they are, when its operand is unsound.
word settle_operand(word *w) {
    word t = code_word(w);
    if (reinterpret_cast<const char *>(w + 2) > ecode) return 0;
    word operand = code_word(w + 1);
    if (t == OP_GLOBAL) {
        if (operand < 0 || operand >= n_globals) return 0;
    } else {
        word *target = code_target(w + 2, operand);
        if (target == nullptr) return 0;
        set_code_word(w + 1, code_offset(target));
    }
    word settled = op_info(t).rewrite;
    set_code_word(w, settled);
    return settled;
}
inline word *code_addr(word off) {
    return reinterpret_cast<word *>(code + off);
}

// Native constant blocks built from the csets and reals of the instruction section, one per
// file block, numbered per kind in order of first use. A deque keeps every block in place.
// Large-integer literals, which the instructions give as text, are made once too (see
// large_literal).
struct ConstBlocks {
    std::deque<b_cset> csets;
    std::deque<b_real> reals;
    std::vector<std::unique_ptr<uint64_t[]>> bigs;
    std::unordered_map<word, word> number; // code offset of the file block -> its number

    void clear() {
        csets.clear();
        reals.clear();
        bigs.clear();
        number.clear();
    }
};
ConstBlocks consts;

// The members are counted from the map: the file's count of them is not trusted.
b_cset make_const(const word *fblk, b_cset *) {
    b_cset cs{};
    cs.title = TC_CSET;
    for (int i = 0; i < CSET_WORDS; ++i) {
        cs.bits[i] = static_cast<uint32_t>(code_word(fblk + FC_BITS + i));
        cs.size += std::popcount(cs.bits[i]);
    }
    return cs;
}

b_real make_const(const word *fblk, b_real *) {
    uint64_t bits = static_cast<uint32_t>(code_word(fblk + FR_LOW)) |
                    static_cast<uint64_t>(static_cast<uint32_t>(code_word(fblk + FR_HIGH))) << 32;
    return b_real{TC_REAL, std::bit_cast<double>(bits)};
}

// The number of the native block made from the file block at fblk, which must be a whole
// block of type tc (nwords long) in the instruction section.
template <typename B>
word const_block(std::deque<B> &blocks, word *fblk, word tc, int nwords) {
    word off = code_offset(fblk);
    auto it = consts.number.find(off);
    if (it != consts.number.end()) return it->second;
    if (reinterpret_cast<char *>(fblk + nwords) > ecode || code_word(fblk) != tc) bad_operand();
    blocks.push_back(make_const(fblk, static_cast<B *>(nullptr)));
    word n = static_cast<word>(blocks.size() - 1);
    consts.number.emplace(off, n);
    return n;
}

// `str s; number` is how a literal beyond a word reaches the machine: the number of a
// large-integer constant equal to what that `number` makes of the len characters at s,
// kept outside the regions like the other constants, or -1 when the text makes anything
// else (a word-sized integer, a real, an error). Large integers are never changed in
// place, so every evaluation can share the one block. A safepoint.
word large_literal(word len, char *s) {
    descrip text = mk_str(len, s); // in the code area, which never moves
    C_integer small;
    if (cnv_ec_int(&text, &small)) return -1;
    Tended<1> big;
    if (!cnv_eint(&text, &big[0]) || big[0].dword != DW_LARGEINT) return -1;
    const b_bignum &b = big[0].vword.bptr->bignum;
    size_t nbytes = static_cast<size_t>(b.blksize);
    auto copy = std::make_unique<uint64_t[]>((nbytes + 7) / 8);
    std::memcpy(copy.get(), &b, nbytes);
    consts.bigs.push_back(std::move(copy));
    return static_cast<word>(consts.bigs.size() - 1);
}

// Integer sequences run in the loop (i to j by k of word integers): r[1..3] hold i, j and
// k, the current value replacing i. Whether value v lies past j, and producing v.
inline bool toby_past(const descrip *r, word v) {
    return r[3].vword.integr > 0 ? v > r[2].vword.integr : v < r[2].vword.integr;
}
inline void toby_produce(dptr r, word v) {
    r[1] = mk_int(v);
    r[0] = r[1];
}

// What the instruction just before an operator, which pushed its last operand, makes known
// about that operand: nothing, that it is a word integer (a constant), or where its value
// lies (an argument or a local, named by the variable pushed); or, after two arguments or
// locals, where the values of both operands lie.
enum class Known { nothing, integer, value, values };

// The operators whose operands the instruction would dereference first, and whose fast path
// reads their values where they lie instead: the loop dereferences them only when the
// routine runs.
constexpr bool reads_operands(int opc) {
    return opc == OP_PLUS || opc == OP_MINUS || opc == OP_MULT || opc == OP_DIV || opc == OP_MOD ||
           opc == OP_LEXEQ || opc == OP_LEXNE || (opc >= OP_NUMEQ && opc <= OP_NUMNE);
}

// What fast_op gives when it cannot do the operation itself: no routine returns it.
constexpr signal_t NEEDS_ROUTINE = static_cast<signal_t>(0);

// The value of a real or a word integer as a double, as the routines convert it; false for
// any other value.
inline bool real_operand(const descrip &d, double *v) {
    if (d.dword == DW_REAL) {
        *v = d.vword.bptr->real.realval;
        return true;
    }
    if (!is_integer(d)) return false;
    *v = d.vword.integr;
    return true;
}

// The real r as the result c[0], from room the block region has without a collection.
inline signal_t real_result_now(dptr c, double r) {
    b_real *rp = alcreal_now(r);
    if (rp == nullptr) return NEEDS_ROUTINE;
    c[0] = mk_block(DW_REAL, as_block(rp));
    return SIGNAL_RETURN;
}

// The word-integer and simple-variable cases of the commonest operators, done without a
// call; NEEDS_ROUTINE when the operands need the routine. The results are exactly the routines'.
// They neither fail with an error nor dereference a trapped variable, so the loop need not bring
// its registers up to date for them. With K == Known::value, `known` is the last operand's
// value.
[[gnu::always_inline]] inline bool value_only(const word *next);
bool assigned_and_dropped(const word *next);
word opcode_at(const word *w);

// x[y] (the operands' values; c the operator's slots) when x is a table, or a string held by
// a variable and y a word integer, and the result is used only as a value (value_only(next)):
// the element's value, or the character, instead of a trapped variable. NEEDS_ROUTINE
// otherwise.
[[gnu::noinline]] signal_t value_subscript(dptr c, const descrip &x, const descrip &y,
                                           const word *next) {
    if (x.dword == DW_TABLE) {
        descrip k = y;
        if (value_only(next)) {
            c[0] = table_value(x.vword.bptr, &k, hash(&k));
            return SIGNAL_RETURN;
        }
        // An element only assigned: the variable of its value, as good as a trapped variable,
        // which would update the element just the same. A new key assigned a constant or a
        // plain variable (nothing else runs before the assignment) is added at once with the
        // null value, which the assignment then replaces; an augmented assignment to a new
        // key keeps the trapped variable, since its operator may fail or report an error
        // before anything is assigned.
        if (!assigned_and_dropped(next)) return NEEDS_ROUTINE;
        int found;
        uword hn = hash(&k);
        union block **link = memb(x.vword.bptr, &k, hn, &found);
        union block *e = *link;
        if (!found) {
            if (opcode_at(next) == OP_DUP) return NEEDS_ROUTINE;
            e = as_block(table_add_now(x.vword.bptr, &k, hn, link));
            if (e == nullptr) return NEEDS_ROUTINE;
        }
        c[0] = mk_offvar(e, static_cast<word>(offsetof(b_telem, tval) / VAR_SLOT));
        return SIGNAL_RETURN;
    }
    if (!is_integer(y) || !is_string(x) || !is_var(c[1]) || !value_only(next)) return NEEDS_ROUTINE;
    word p = cvpos(y.vword.integr, x.dword);
    if (p == CVT_FAIL || p > x.dword) return SIGNAL_FAIL;
    c[0] = mk_str(1, x.vword.sptr + p - 1);
    return SIGNAL_RETURN;
}

// `next` is the instruction after the operator's, for a subscript, which gives the value of a
// table element instead of a trapped variable where value_only(next) holds. With DROPPED, the
// instruction after an assignment drops its result, which is then not written. With
// Known::values, known_x is where the first operand's value lies, and neither operand's slot
// has been written.
template <int OPC, Known K = Known::nothing, bool DROPPED = false>
inline signal_t fast_op(dptr c, const descrip *known = nullptr, const word *next = nullptr,
                        const descrip *known_x = nullptr) {
    constexpr bool KNOWN_INT = K == Known::integer;
    constexpr bool KNOWN_Y = K == Known::value || K == Known::values;
    static_assert(K != Known::values || (reads_operands(OPC) && OPC != OP_SUBSC),
                  "only the operators that read nothing but the two values know both");
    // Whether an operand is a trapped variable, whose value takes a routine.
    auto trapped = [c] {
        return (K != Known::values && is_tvar(c[1])) || (K == Known::nothing && is_tvar(c[2]));
    };
    // The operands' values, read where they lie (or where they are known).
    auto x1 = [=]() -> const descrip & { // [=]: known_x is read only when K says so
        if constexpr (K == Known::values) return *known_x;
        return is_var(c[1]) ? *var_target(c[1]) : c[1];
    };
    auto y2 = [=]() -> const descrip & { // [=]: known is read only when K says so
        if constexpr (KNOWN_Y) return *known;
        return K == Known::nothing && is_var(c[2]) ? *var_target(c[2]) : c[2];
    };
    if constexpr (OPC == OP_ASGN) {
        if (!is_var(c[1]) || trapped()) return NEEDS_ROUTINE;
        *var_target(c[1]) = y2();
        if constexpr (!DROPPED) c[0] = c[1];
        return SIGNAL_RETURN;
    } else if constexpr (OPC == OP_NULL || OPC == OP_NONNULL) {
        if (is_tvar(c[1])) return NEEDS_ROUTINE;
        return null_test(c, OPC == OP_NULL);
    } else if constexpr (reads_operands(OPC) || OPC == OP_SUBSC) {
        if (trapped()) return NEEDS_ROUTINE;
        const descrip &x = x1();
        const descrip &y = y2();
        bool int2 = KNOWN_INT || is_integer(y);
        // Two reals, or a real and a word integer (two words have been dealt with when this
        // runs): the operation in doubles, as the routine computes it.
        double u, v;
        auto reals = [&] { return real_operand(x, &u) && real_operand(y, &v); };
        if constexpr (OPC == OP_PLUS || OPC == OP_MINUS || OPC == OP_MULT) {
            if (is_integer(x) && int2) {
                word a = x.vword.integr, b = y.vword.integr, r;
                bool over = OPC == OP_PLUS    ? __builtin_add_overflow(a, b, &r)
                            : OPC == OP_MINUS ? __builtin_sub_overflow(a, b, &r)
                                              : __builtin_mul_overflow(a, b, &r);
                if (over) return NEEDS_ROUTINE;
                c[0] = mk_int(r);
                return SIGNAL_RETURN;
            }
            if (!reals()) return NEEDS_ROUTINE;
            return real_result_now(c, OPC == OP_PLUS ? u + v : OPC == OP_MINUS ? u - v : u * v);
        } else if constexpr (OPC == OP_DIV || OPC == OP_MOD) {
            // Only a positive divisor: it cannot be 0 or overflow, and then truncating
            // division and its remainder (with the dividend's sign) are C's own.
            if (is_integer(x) && int2) {
                if (y.vword.integr <= 0) return NEEDS_ROUTINE;
                word a = x.vword.integr, b = y.vword.integr;
                c[0] = mk_int(OPC == OP_DIV ? a / b : a % b);
                return SIGNAL_RETURN;
            }
            // A real quotient by anything but 0 (an error the routine reports).
            if (OPC == OP_MOD || !reals() || v == 0.0) return NEEDS_ROUTINE;
            return real_result_now(c, u / v);
        } else if constexpr (OPC == OP_LEXEQ || OPC == OP_LEXNE) {
            if (!is_string(x) || !is_string(y)) return NEEDS_ROUTINE;
            if (eq(x, y) != (OPC == OP_LEXEQ)) return SIGNAL_FAIL;
            c[0] = y;
            return SIGNAL_RETURN;
        } else if constexpr (OPC == OP_SUBSC) {
            // An integer subscript of a list, or one whose value alone may do (out of line, so
            // that the list's path stays short). The routine, when it runs instead,
            // dereferences the operands itself.
            if (int2 && x.dword == DW_LIST) [[likely]]
                return list_subscript(&x.vword.bptr->list, y.vword.integr, &c[0]);
            return value_subscript(c, x, y, next);
        } else {
            static_assert(OPC >= OP_NUMEQ && OPC <= OP_NUMNE);
            // Word integers, or a word and a large integer: a large integer lies beyond the
            // word range, on the side its sign gives.
            auto rel = [](auto u, auto v) {
                return OPC == OP_NUMEQ   ? u == v
                       : OPC == OP_NUMGE ? u >= v
                       : OPC == OP_NUMGT ? u > v
                       : OPC == OP_NUMLE ? u <= v
                       : OPC == OP_NUMLT ? u < v
                                         : u != v;
            };
            bool holds;
            if (is_integer(x) && int2)
                holds = rel(x.vword.integr, y.vword.integr);
            else if (x.dword == DW_LARGEINT && int2)
                holds = rel(x.vword.bptr->bignum.sign ? -1 : 1, 0);
            else if (!KNOWN_INT && is_integer(x) && y.dword == DW_LARGEINT)
                holds = rel(0, y.vword.bptr->bignum.sign ? -1 : 1);
            else if (y.dword == DW_REAL && reals())
                // The result is the real y, which a new block of the same value would only copy.
                holds = rel(u, v);
            else
                return NEEDS_ROUTINE;
            if (!holds) return SIGNAL_FAIL;
            c[0] = y;
            return SIGNAL_RETURN;
        }
    } else {
        // No fast path. Nothing is read: not even the slot of a second operand, which a
        // unary operator does not have, and which may hold anything.
        return NEEDS_ROUTINE;
    }
}

// Operators: how the instruction prepares the operands.
enum class OpPrep { none, deref, null };
enum class OpKind { cond, gen };

// What the instruction of operator opcode i needs to know about it, entry 0 unused.
struct OpRow {
    routine_t rtn;
    int n; // operands
    OpPrep prep;
    OpKind kind;
};
constexpr OpRow op_rows[] = {
    {nullptr, 0, OpPrep::none, OpKind::cond},
#define OPDEF(opc, name, rtn, sym, n, prep, kind) {rtn, n, OpPrep::prep, OpKind::kind},
#include "odefs.def"
#undef OPDEF
};
constexpr bool is_operator(word op) {
    return op >= 1 && op <= N_OPERATORS;
}
// The row of op; an empty one for an instruction that is no operator.
constexpr OpRow op_row(word op) {
    return is_operator(op) ? op_rows[op] : op_rows[0];
}
// Whether an operator after an argument or local reads its last operand where the variable
// lies (Known::value), so that the variable need not be written to the slot first.
constexpr bool reads_known_value(word op) {
    return is_operator(op) && op_row(op).n == 2;
}

// The file's opcode of the instruction at w; 0 past the end of the instructions.
word opcode_at(const word *w) {
    return reinterpret_cast<const char *>(w + 1) <= ecode ? file_opcode(code_word(w)) : 0;
}

// Whether an instruction drops the result on the stack top without reading it: pop, the end
// of a bounded expression, or failure.
constexpr bool drops(word op) {
    return op == OP_POP || op == OP_UNMARK || op == OP_EFAIL;
}

// Whether an instruction only pushes a constant or a plain variable, changing no value.
constexpr bool pushes_only(word op) {
    switch (op) {
    case OP_INT:
    case OP_STR:
    case OP_ASTR:
    case OP_CSET:
    case OP_ACSET:
    case OP_REAL:
    case OP_AREAL:
    case OP_ARG:
    case OP_LOCAL:
    case OP_GLOBAL:
    case OP_AGLOBAL:
    case OP_STATIC:
    case OP_ASTATIC:
        return true;
    default:
        return false;
    }
}

// Whether the result of a subscript, whose next instruction is at `next`, is used only as a
// value, at once: dropped, as the value assigned, as the operand of a null test whose result
// is dropped, or as an operand of an operator that dereferences all of them, either its last
// or, with one constant or variable pushed in between, the one before.
[[gnu::always_inline]] inline bool value_only(const word *next) {
    word t = opcode_at(next);
    if (t == OP_ASGN || drops(t)) return true;
    if (t == OP_NULL || t == OP_NONNULL) return drops(opcode_at(next + 1));
    int before = 0;
    if (pushes_only(t)) {
        t = opcode_at(next + 1 + op_info(t).noperands);
        before = 1;
    }
    return op_row(t).prep == OpPrep::deref && op_row(t).n > before;
}

// Whether the result of a subscript, whose next instruction is at `next`, is only assigned a
// value and then dropped, nothing in between looking at the structure: a constant or plain
// variable pushed and assigned, or (an augmented assignment) the result duplicated, combined
// by an operator that runs no program code with a constant or plain variable, and assigned.
bool assigned_and_dropped(const word *next) {
    word t = opcode_at(next);
    bool augmented = t == OP_DUP;
    if (augmented) t = opcode_at(++next);
    if (!pushes_only(t)) return false;
    next += 1 + op_info(t).noperands;
    if (augmented && !reads_operands(opcode_at(next++))) return false;
    return opcode_at(next) == OP_ASGN && drops(opcode_at(next + 1));
}

} // namespace

bool on_main() {
    return k_current.vword.bptr == k_main.vword.bptr;
}

void stack_overflow() {
    fatalerr(on_main() ? 301 : 308, nullptr);
}

// retderef, inlined into the returns and suspensions of the instruction loop.
[[gnu::always_inline]] inline void deref_leaving(dptr valp, stkword *low, stkword *high) {
    if (!is_var(*valp)) return;
    const descrip *v = valp;
    if (is_tvar(*v)) {
        if (type_of(*v) != TC_TVSUBS) return;
        v = &v->vword.bptr->tvsubs.ssvar;
        if (is_tvar(*v)) return;
    }
    auto *loc = reinterpret_cast<stkword *>(var_target(*v));
    if (loc >= low && loc < high) deref(valp, valp);
}

void retderef(dptr valp, stkword *low, stkword *high) {
    deref_leaving(valp, low, high);
}

signal_t Olimit(int, dptr cargp) {
    deref(cargp, cargp);
    C_integer n;
    if (!cnv_c_int(cargp, &n)) return fail_with(101, cargp);
    *cargp = mk_int(n);
    if (n < 0) return fail_with(205, cargp);
    return n == 0 ? SIGNAL_FAIL : SIGNAL_RETURN;
}

FieldMemo *field_memo;
uword n_field_memos;

namespace {
// The memo of the loaded program's fields: an entry for each, and one for field number -1.
std::vector<FieldMemo> field_memos;
} // namespace

word field_slots(word fnum, const b_record &rec, uword k) {
    word nrecs = records[0];
    word rnum = rec.recdesc->nstatic;
    // Unsigned comparisons: a negative number fails the test of its upper bound as well.
    word i = static_cast<uword>(fnum) < static_cast<uword>(efnames - fnames) &&
                     static_cast<uword>(rnum) - 1u < static_cast<uword>(nrecs)
                 ? ftabp[fnum * nrecs + rnum - 1]
                 : -1;
    if (static_cast<uword>(i) >= static_cast<uword>(rec.recdesc->nparam)) return -1;
    auto off =
        reinterpret_cast<const char *>(&rec.fields[i]) - reinterpret_cast<const char *>(&rec);
    auto slots = static_cast<word>(off / VAR_SLOT);
    if (k < n_field_memos) field_memo[k] = {rec.recdesc, slots};
    return slots;
}

signal_t start_program(stkword *base, stkword *end, int nargs, char **args) {
    stack = base;
    stackend = end;
    stklimit = end;
    set_code_word(&startup_code[0], OP_NOOP);
    set_code_word(&startup_code[1], OP_INVOKE);
    set_code_word(&startup_code[2], 1);
    set_code_word(&startup_code[3], OP_QUIT);
    set_code_word(&quit_word, OP_QUIT);
    consts.clear(); // a program loaded before this one had its own constants and records
    field_memos.assign(static_cast<size_t>(efnames - fnames) + 1, FieldMemo{nullptr, 0});
    field_memo = field_memos.data();
    n_field_memos = static_cast<uword>(field_memos.size());

    // The bottom expression frame: its failure ends the program.
    auto *e = reinterpret_cast<ef_marker *>(base);
    e->ef_failure = &quit_word;
    e->ef_efp = nullptr;
    e->ef_gfp = nullptr;
    e->ef_ilevel = 1;
    efp = e;
    gfp = nullptr;
    stkword *s = base + EF_SLOTS - 1;
    ipc = startup_code;
    pfp = nullptr;
    ilevel = 0;

    if (n_globals < 1 || globals[0].dword != DW_PROC) fatalerr(117, nullptr);
    push(s, globals[0]);
    push(s, nulldesc);
    glbl_argp = desc_at(s);
    if (globals[0].vword.bptr->proc.nparam > 0) {
        for (int i = 0; i < nargs; ++i) {
            need_slots(s, DESC_SLOTS);
            sp = s;
            word len = static_cast<word>(std::strlen(args[i]));
            char *chars = alcstr(args[i], len);
            if (!chars) fatalerr(0, nullptr);
            push(s, mk_str(len, chars));
        }
        sp = s;
        if (Ollist(nargs, glbl_argp) == SIGNAL_FAIL) fatalerr(0, nullptr);
    }
    sp = last_slot(glbl_argp);
    glbl_argp = nullptr;
    ixinited = 1;
    return co_run_main();
}

// ---- Fused pairs ----
// Some instructions are nearly always followed by one of a few others. The first time such
// a head instruction runs it looks at the instruction after it and rewrites its own opcode
// word into an internal form: either the pair, which does the head's work and jumps straight
// to the second instruction's code, one indirect dispatch fewer, or the head alone, which no
// longer looks. The second instruction's words are left alone, so a jump to it still works;
// an instruction that has still to rewrite itself (global, mark ...) is waited for. The
// internal opcodes follow the file's own numbers; only the loop writes them (in a file the
// verifier takes them for no instruction).
// clang-format off
#define FUSION_HEADS(X) \
    X(PNULL) X(AMARK) X(MARK0) X(AGLOBAL) X(LOCAL) X(ARG) X(INT) X(POP) X(UNMARK) X(ASGN)        \
    X(SUBSC) X(NULL) X(PLUS) X(MINUS) X(MULT) X(DIV)
#define FUSED_PAIRS(X) \
    X(PNULL, PNULL) X(PNULL, LOCAL) X(PNULL, ARG) X(PNULL, AGLOBAL) X(PNULL, INT) X(AMARK, PNULL)  \
    X(AMARK, AMARK) X(AMARK, MARK0) X(AMARK, ARG) X(AMARK, LOCAL) X(MARK0, PNULL) X(MARK0, AMARK)  \
    X(MARK0, MARK0) X(MARK0, AGLOBAL) X(AGLOBAL, PNULL) X(AGLOBAL, ARG) X(AGLOBAL, LOCAL)          \
    X(AGLOBAL, INT) X(AGLOBAL, AGLOBAL) X(LOCAL, LOCAL) X(LOCAL, INT) X(LOCAL, PNULL)              \
    X(LOCAL, ARG) X(LOCAL, AGLOBAL) X(LOCAL, INVOKE) X(LOCAL, SUBSC) X(LOCAL, MULT)                \
    X(LOCAL, SIZE) X(LOCAL, DUP) X(LOCAL, FIELD) X(ARG, INT) X(ARG, ARG) X(ARG, PNULL)             \
    X(ARG, LOCAL) X(ARG, INVOKE) X(ARG, SUBSC) X(ARG, PLUS) X(ARG, MINUS) X(ARG, MOD)              \
    X(ARG, FIELD) X(INT, PLUS) X(INT, MINUS) X(INT, MULT) X(INT, MOD) X(INT, NUMLT) X(INT, NUMLE)  \
    X(INT, NUMEQ) X(INT, NUMGT) X(INT, ASGN) X(INT, SUBSC) X(INT, DIV) X(POP, MARK0)               \
    X(POP, PNULL) X(POP, AMARK) X(UNMARK, AMARK) X(UNMARK, EFAIL) X(UNMARK, UNMARK)                \
    X(UNMARK, PNULL) X(ASGN, POP) X(ASGN, UNMARK) X(ASGN, EFAIL) X(SUBSC, INT) X(SUBSC, NULL)      \
    X(NULL, POP)
// Three instructions fused the same way: the first one's code, then the second's, then straight
// into the third's.
#define FUSED_TRIPLES(X) \
    X(PNULL, LOCAL, FIELD) X(PNULL, ARG, FIELD) X(PLUS, ASGN, UNMARK) X(MINUS, ASGN, UNMARK)      \
    X(MULT, ASGN, UNMARK) X(DIV, ASGN, UNMARK)
// And four, of two kinds: the result slot, two arguments or locals and an operator that reads
// their values where they lie (KNOWN); or each instruction's code in turn, then straight into
// the fourth's (PLAIN), such as the start of an assignment to a local of a value pushed next.
#define FUSED_QUADS(X) X(KNOWN, PNULL, LOCAL, LOCAL, MULT) X(PLAIN, AMARK, PNULL, LOCAL, PNULL)
// clang-format on

namespace {

enum : word {
    OPF_BEFORE = OPCODE_END - 1,
#define HEAD(h) OPF_##h,
    FUSION_HEADS(HEAD)
#undef HEAD
#define PAIR(h, t) OPF_##h##_##t,
        FUSED_PAIRS(PAIR)
#undef PAIR
#define TRIPLE(h, m, t) OPF_##h##_##m##_##t,
            FUSED_TRIPLES(TRIPLE)
#undef TRIPLE
#define QUAD(k, h, a, b, t) OPF_##h##_##a##_##b##_##t,
                FUSED_QUADS(QUAD)
#undef QUAD
                    OPF_END,
    // A large-integer literal, rewritten from `str` (large_literal): the constant's number
    // and a word left over, then the `number` it replaces the operand of.
    OP_ALRGINT = OPF_END,
    OPI_END
};

// The stack slots that the body of instruction op pushes after one check of the room; 0
// for an instruction that checks for itself, if it pushes at all.
constexpr ptrdiff_t pushed(word op) {
    switch (op) {
    case OP_PNULL:
    case OP_ARG:
    case OP_LOCAL:
    case OP_AGLOBAL:
    case OP_INT:
        return DESC_SLOTS;
    case OP_AMARK:
    case OP_MARK0:
        return EF_SLOTS;
    default:
        return 0;
    }
}

// The settled form of head instruction op, or 0 when op heads no pair.
constexpr word settled_form(word op) {
#define HEAD(h)                                                                                    \
    if (op == OP_##h) return OPF_##h;
    FUSION_HEADS(HEAD)
#undef HEAD
    return 0;
}

// The opcode of the instruction at w, which lies inside the instruction section, once it
// has rewritten itself. `global` and `mark` with a sound operand are rewritten here, as
// they would rewrite themselves when they run, so that the instruction before them can
// fuse with them at once; with an unsound one they are left to report it. 0 for another
// instruction that has still to rewrite itself.
word settled_ahead(word *w) {
    word t = code_word(w);
    if (t == OP_GLOBAL || t == OP_MARK) return settle_operand(w);
    return op_info(t).rewrite != OP_NONE ? 0 : t;
}

// The second instruction of fused pair f; 0 for any other opcode.
constexpr word pair_tail(word f) {
#define PAIR(h, tl)                                                                                \
    if (f == OPF_##h##_##tl) return OP_##tl;
    FUSED_PAIRS(PAIR)
#undef PAIR
    return 0;
}

word fused_form(word op, word alone, word *next, bool look_further = true);

// Whether the tail of a pair is an instruction that reads the value its head pushed: an
// operator, or a field reference.
constexpr bool reads_pushed(word tail) {
    return is_operator(tail) || tail == OP_FIELD;
}

// Whether the head instruction at w, settled as t, pairs or will pair with an operator or a
// field reference.
bool pairs_with_reader(word *w, word t) {
    if (t != file_opcode(t)) return reads_pushed(pair_tail(t));
    return reads_pushed(
        pair_tail(fused_form(t, settled_form(t), w + 1 + op_info(t).noperands, false)));
}

// Whether f is the form of a triple or of four instructions.
constexpr bool fuses_more(word f) {
#define TRIPLE(h, m, t)                                                                            \
    if (f == OPF_##h##_##m##_##t) return true;
    FUSED_TRIPLES(TRIPLE)
#undef TRIPLE
#define QUAD(k, h, a, b, t)                                                                        \
    if (f == OPF_##h##_##a##_##b##_##t) return true;
    FUSED_QUADS(QUAD)
#undef QUAD
    return false;
}

// The form a head instruction `op` (`alone` being its settled form) takes when `next` is the
// word after its operands; 0 while that instruction has still to rewrite itself. A head
// followed by a constant, argument or local that pairs with an operator or a field reference
// stays alone: the dispatches are as many, and the pair knows its operand. So does a head
// followed by a pnull that begins a triple or a four, which would otherwise run as its tail.
word fused_form(word op, word alone, word *next, bool look_further) {
    if (reinterpret_cast<const char *>(next) >= ecode) return alone;
    word t = settled_ahead(next);
    if (t == 0) return 0;
    word ft = file_opcode(t);
    // The file's opcode of the k-th instruction after the one at next (0 when there is none,
    // or it has still to rewrite itself).
    auto ahead = [&](int k) {
        word *w = next;
        word fw = ft;
        for (int i = 0; i < k; ++i) {
            w += 1 + op_info(fw).noperands;
            if (reinterpret_cast<const char *>(w) >= ecode) return word{0};
            word tw = settled_ahead(w);
            if (tw == 0) return word{0};
            fw = file_opcode(tw);
        }
        return fw;
    };
#define TRIPLE(h, m, tl)                                                                           \
    if (op == OP_##h && ft == OP_##m && ahead(1) == OP_##tl) return OPF_##h##_##m##_##tl;
    FUSED_TRIPLES(TRIPLE)
#undef TRIPLE
#define QUAD(k, h, a, b, tl)                                                                       \
    if (op == OP_##h && ft == OP_##a && ahead(1) == OP_##b && ahead(2) == OP_##tl)                 \
        return OPF_##h##_##a##_##b##_##tl;
    FUSED_QUADS(QUAD)
#undef QUAD
    if (look_further && (ft == OP_INT || ft == OP_ARG || ft == OP_LOCAL) &&
        pairs_with_reader(next, t))
        return alone;
    if (look_further && ft == OP_PNULL &&
        fuses_more(t != ft
                       ? t
                       : fused_form(ft, settled_form(ft), next + 1 + op_info(ft).noperands, false)))
        return alone;
#define PAIR(h, tl)                                                                                \
    if (op == OP_##h && t == OP_##tl) return OPF_##h##_##tl;
    FUSED_PAIRS(PAIR)
#undef PAIR
    return alone;
}

} // namespace

word file_opcode(word op) {
    switch (op) {
#define HEAD(h)                                                                                    \
    case OPF_##h:                                                                                  \
        return OP_##h;
        FUSION_HEADS(HEAD)
#undef HEAD
#define PAIR(h, t)                                                                                 \
    case OPF_##h##_##t:                                                                            \
        return OP_##h;
        FUSED_PAIRS(PAIR)
#undef PAIR
#define TRIPLE(h, m, t)                                                                            \
    case OPF_##h##_##m##_##t:                                                                      \
        return OP_##h;
        FUSED_TRIPLES(TRIPLE)
#undef TRIPLE
#define QUAD(k, h, a, b, t)                                                                        \
    case OPF_##h##_##a##_##b##_##t:                                                                \
        return OP_##h;
        FUSED_QUADS(QUAD)
#undef QUAD
    default:
        return op;
    }
}

#ifdef TARN_INSN_BUDGET
int64_t insn_budget = INT64_MAX;

void budget_spent() {
    c_exit(0);
}
#endif

signal_t interp(int fsig, dptr cargp) {
    // The jump table, filled on the first entry from the instruction list (entry 0, which
    // is no instruction, is set then too and marks the table as filled).
#ifndef TARN_SWITCH_DISPATCH
    static void *dispatch[OPI_END];
    if (!dispatch[0]) [[unlikely]] {
        for (auto &d : dispatch)
            d = &&L_unimplemented;
#define OPCODE(num, name, mnem, nops, k1, k2, rw, effect) dispatch[num] = &&L_##name;
#include "opcodes.def"
#undef OPCODE
#define HEAD(h) dispatch[OPF_##h] = &&body_##h;
        FUSION_HEADS(HEAD)
#undef HEAD
#define PAIR(h, t) dispatch[OPF_##h##_##t] = &&L_##h##_##t;
        FUSED_PAIRS(PAIR)
#undef PAIR
#define TRIPLE(h, m, t) dispatch[OPF_##h##_##m##_##t] = &&L_##h##_##m##_##t;
        FUSED_TRIPLES(TRIPLE)
#undef TRIPLE
#define QUAD(k, h, a, b, t) dispatch[OPF_##h##_##a##_##b##_##t] = &&L_##h##_##a##_##b##_##t;
        FUSED_QUADS(QUAD)
#undef QUAD
        dispatch[OP_ALRGINT] = &&L_ALRGINT;
    }
#define INSTR(name) L_##name
#else
#define INSTR(name) case OP_##name
#endif
    // A head instruction's first executions choose its form (see fused_form).
#define FUSE_HEAD_OP(opc)                                                                          \
    if constexpr (settled_form(opc) != 0) {                                                        \
        if (word f = fused_form(opc, settled_form(opc), pc + op_info(opc).noperands); f != 0)      \
            set_code_word(pc - 1, f);                                                              \
    }
#define FUSE_HEAD(h) FUSE_HEAD_OP(OP_##h)
    // Operators have a body label whether or not a pair jumps to it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-label"

    stkword *rsp = sp;
    // What a variable pushed by the head of a pair names; only an argument or local head
    // declares its own (see BODY_ARG).
    [[maybe_unused]] constexpr dptr pushed_var = nullptr;
    // The second instruction of the pair whose head's body is being run; none in a head alone.
    [[maybe_unused]] constexpr word paired_with = 0;
    signal_t sig;
    invoke_t how;       // what invoke found to call
    coswitch_t co_kind; // the switch of a co-expression instruction
    dptr rargp;         // result slot of the routine whose signal is being dispatched
    int nargs;

    // Room for the first pushes on the interpreter stack, and for one more nested activation
    // on the machine stack.
    if (no_room(sp, STACK_MARGIN, stklimit)) [[unlikely]]
        stack_overflow();
    if (static_cast<char *>(__builtin_frame_address(0)) < cstklimit) [[unlikely]]
        stack_overflow();
    poll();
    ++ilevel;
    if (fsig == GF_CSUSP) {
        // A run-time routine suspends cargp[0]: its generator frame, then a copy of the
        // enclosing context's region up to the result, as after an ordinary return.
        ef_marker *e = efp;
        gf_marker *g = gfp;
        gf_marker *ng = push_gframe(rsp, GF_CSUSP, ipc);
        rsp = copy_region(rsp, e, g, last_slot(cargp), ipc);
        gfp = ng;
    }

    // The instruction pointer lives in a register while the loop runs: `ipc` is brought up
    // to date before every call that may read it (errors, tracing, suspension, invocation)
    // and read back after every call that may move it.
    word *pc = ipc;
    // An activation runs on one co-expression from its start to its end, so the stack limit
    // stays the same throughout; a local keeps it out of memory.
    stkword *const lim = stklimit;
#define NEED(n) need(rsp, n, pc, lim)
#define SAVE_REGS() (sp = rsp, ipc = pc)
    // A trace line, when &trace asks for one, with the registers brought up to date.
#define TRACE(line)                                                                                \
    do {                                                                                           \
        if (trace_due()) {                                                                         \
            SAVE_REGS();                                                                           \
            line;                                                                                  \
        }                                                                                          \
    } while (0)
    // The event poll, with the registers brought up to date only when it is due.
#define POLL()                                                                                     \
    do {                                                                                           \
        if (pollctr == 0) [[unlikely]] {                                                           \
            SAVE_REGS();                                                                           \
            poll();                                                                                \
        } else {                                                                                   \
            --pollctr;                                                                             \
        }                                                                                          \
    } while (0)

    // A fuzzing build counts every dispatch against its instruction budget and ends the run
    // when it is spent; in every other build this is nothing at all.
#ifdef TARN_INSN_BUDGET
#define SPEND_DISPATCH()                                                                           \
    if (--insn_budget < 0) [[unlikely]] {                                                          \
        SAVE_REGS();                                                                               \
        budget_spent();                                                                            \
    }
#else
#define SPEND_DISPATCH()
#endif

    // Every instruction ends with its own copy of the fetch and dispatch. The opcode is not
    // kept for error reports here: an instruction whose errors name an operation records it
    // in lastop itself, where it may report one.
    // The opcode needs no range test: every word the loop can reach is either one that the
    // verifier walked at load time (an instruction of the file, or 0 where it found none)
    // or one that the run-time system wrote itself (the start-up sequence, a co-expression's
    // return, a rewritten form), and all of them have an entry in the table. The debugging
    // builds check that proof.
#ifndef TARN_SWITCH_DISPATCH
#define NEXT                                                                                       \
    do {                                                                                           \
        SPEND_DISPATCH()                                                                           \
        word op = code_word(pc++);                                                                 \
        assert(static_cast<uword>(op) < OPI_END);                                                  \
        goto *dispatch[op];                                                                        \
    } while (0)
#else
#define NEXT continue
#endif

    for (;;) {
    fetch:
#ifndef TARN_SWITCH_DISPATCH
        NEXT;
#endif
        // With computed goto the switch holds only the labels the table jumps to.
#ifdef TARN_SWITCH_DISPATCH
        SPEND_DISPATCH()
#endif
        switch (code_word(pc++)) {
#ifdef TARN_SWITCH_DISPATCH
            // The internal forms of the fused heads and pairs, as the jump table has them.
#define HEAD(h)                                                                                    \
    case OPF_##h:                                                                                  \
        goto body_##h;
            FUSION_HEADS(HEAD)
#undef HEAD
#define PAIR(h, t)                                                                                 \
    case OPF_##h##_##t:                                                                            \
        goto L_##h##_##t;
            FUSED_PAIRS(PAIR)
#undef PAIR
#define TRIPLE(h, m, t)                                                                            \
    case OPF_##h##_##m##_##t:                                                                      \
        goto L_##h##_##m##_##t;
            FUSED_TRIPLES(TRIPLE)
#undef TRIPLE
#define QUAD(k, h, a, b, t)                                                                        \
    case OPF_##h##_##a##_##b##_##t:                                                                \
        goto L_##h##_##a##_##b##_##t;
            FUSED_QUADS(QUAD)
#undef QUAD
#endif

            // ---- Operators: result slot, operands, then the routine (op_rows) ----
            // CONT continues after a conditional operator's success. K and KNOWN: what the
            // instruction before, which pushed the last operand, tells about it (see fast_op).
#define OPERATOR_BODY(opc, ...)                                                                    \
    OPERATOR_BODY_K(opc, Known::nothing, static_cast<dptr>(nullptr), __VA_ARGS__)
#define OPERATOR_BODY_K(opc, K, KNOWN, ...)                                                        \
    OPERATOR_BODY_KX(opc, K, static_cast<dptr>(nullptr), KNOWN, __VA_ARGS__)
#define OPERATOR_BODY_KX(opc, K, KNOWN_X, KNOWN, ...)                                              \
    {                                                                                              \
        constexpr OpPrep p = op_row(opc).prep;                                                     \
        constexpr int n = op_row(opc).n;                                                           \
        constexpr int nr = n + (p == OpPrep::null);                                                \
        /* the fast path of a subscript needs no extra null: it is pushed if the routine runs */   \
        /* (the room is checked first all the same, so that an overflow is reported where it */    \
        /* always was) */                                                                          \
        constexpr bool null_later = opc == OP_SUBSC;                                               \
        if constexpr (p == OpPrep::null) NEED(DESC_SLOTS);                                         \
        if constexpr (p == OpPrep::null && !null_later) push(rsp, nulldesc);                       \
        /* a local of the handler's own, which the compiler can keep in a register */              \
        dptr const ra = desc_at(rsp) - nr + null_later;                                            \
        /* the operation an error report names: lastop is not set at dispatch */                   \
        auto operation = [&] {                                                                     \
            note_operation(opc, ra, n);                                                            \
            SAVE_REGS();                                                                           \
        };                                                                                         \
        /* the variables of known values, which were left out of their slots, for the routine */   \
        auto put_known_var = [&] {                                                                 \
            if constexpr (K == Known::values) ra[1] = mk_var(KNOWN_X);                             \
            if constexpr (K == Known::value || K == Known::values) ra[n] = mk_var(KNOWN);          \
        };                                                                                         \
        /* the operands dereferenced where they lie, before the routine sees them */               \
        auto deref_operands = [&] {                                                                \
            put_known_var();                                                                       \
            for (int i = 1; i <= n - (K != Known::nothing); ++i)                                   \
                deref_with(&ra[i], &ra[i], operation);                                             \
            if constexpr (K == Known::value || K == Known::values) ra[n] = *(KNOWN);               \
        };                                                                                         \
        if constexpr (p == OpPrep::deref && !reads_operands(opc)) deref_operands();                \
        if constexpr (opc == OP_TOBY) {                                                            \
            if (is_integer(ra[1]) && is_integer(ra[2]) && is_integer(ra[3]) &&                     \
                ra[3].vword.integr != 0) {                                                         \
                rargp = ra;                                                                        \
                goto toby_first;                                                                   \
            }                                                                                      \
        } else if constexpr (opc == OP_RASGN) {                                                    \
            if (is_var(ra[1]) && !is_tvar(ra[1]) && !is_tvar(ra[2])) {                             \
                rargp = ra;                                                                        \
                goto rasgn_first;                                                                  \
            }                                                                                      \
        }                                                                                          \
        sig = fast_op<opc, K, drops(paired_with)>(ra, KNOWN, pc, KNOWN_X);                         \
        if (sig == NEEDS_ROUTINE) {                                                                \
            if constexpr (p != OpPrep::deref) put_known_var();                                     \
            if constexpr (null_later) push(rsp, nulldesc);                                         \
            if constexpr (p == OpPrep::deref && reads_operands(opc)) deref_operands();             \
            operation();                                                                           \
            sig = op_row(opc).rtn(nr, ra);                                                         \
        }                                                                                          \
        if constexpr (op_row(opc).kind == OpKind::cond) {                                          \
            if (sig == SIGNAL_FAIL) goto efail;                                                    \
            rsp = last_slot(ra);                                                                   \
            __VA_ARGS__;                                                                           \
        }                                                                                          \
        rargp = ra;                                                                                \
        goto dispatch_signal;                                                                      \
    }
// The instruction name goes straight to ## so that a name such as NULL is not expanded.
#ifndef TARN_SWITCH_DISPATCH
#define OPDEF(opc, name, rtn, sym, n, prep, kind)                                                  \
    L_##name : FUSE_HEAD_OP(opc);                                                                  \
    body_##name : checked_##name : OPERATOR_BODY(opc, NEXT)
#else
#define OPDEF(opc, name, rtn, sym, n, prep, kind)                                                  \
    case OP_##name:                                                                                \
        FUSE_HEAD_OP(opc);                                                                         \
        body_##name : checked_##name : OPERATOR_BODY(opc, NEXT)
#endif
#include "odefs.def"
#undef OPDEF

            // ---- Generators suspended without a nested activation ----
            // Two operators whose routines only suspend one or more results, in their
            // commonest case; the operands stay below the generator marker and keep the state.
            {
                word cur;
                intptr_t kind;
                int nops;
                // i to j by k of word integers (see toby_past); the sequence ends where the next
                // value would pass j.
            toby_first:
                cur = rargp[1].vword.integr;
                if (toby_past(rargp, cur)) goto efail;
                toby_produce(rargp, cur);
                kind = GF_TOBY;
                nops = 3;
                goto suspend_native;
            toby_resume:
                cur = rargp[1].vword.integr;
                if (__builtin_add_overflow(cur, rargp[3].vword.integr, &cur) ||
                    toby_past(rargp, cur))
                    goto efail;
                toby_produce(rargp, cur);
                // Resumed, the sequence finds its marker as it left it: failure restored the
                // registers from it and nothing has written there since. Only the region
                // above it is copied again.
                {
                    POLL();
                    ef_marker *e = efp;
                    gf_marker *g = gfp;
                    auto *same = reinterpret_cast<gf_marker *>(rsp + 1);
                    rsp += gf_slots(GF_TOBY);
                    // The value dropped at once (every i to j), or v := i to j and that
                    // dropped (every v := ...): the copy would end with what the pop, or the
                    // assignment and the pop, take off again. So v is assigned here and
                    // those descriptors are not copied.
                    dptr last = rargp;
                    word next = code_word(pc);
                    if (!e && !g) {
                        // the procedure's own level: copied as it is
                    } else if (next == OPF_ASGN_POP &&
                               reinterpret_cast<stkword *>(rargp - 2) >= region_start(e, g) &&
                               is_var(rargp[-1]) && !is_tvar(rargp[-1])) {
                        *var_target(rargp[-1]) = rargp[0];
                        last = rargp - 3;
                        pc += 2;
                    } else if (file_opcode(next) == OP_POP) {
                        last = rargp - 1;
                        pc += 1;
                    }
                    rsp = copy_region(rsp, e, g, last_slot(last), pc);
                    gfp = same;
                    NEXT;
                }

                // x <- y of an ordinary variable x: rargp[2] keeps the value x had, put back
                // when the assignment is resumed.
            rasgn_first : {
                dptr target = var_target(rargp[1]);
                descrip v = is_var(rargp[2]) ? *var_target(rargp[2]) : rargp[2];
                rargp[2] = *target;
                *target = v;
                rargp[0] = rargp[1];
                kind = GF_RASGN;
                nops = 2;
            }
            suspend_native:
                POLL();
                rsp = last_slot(rargp + nops);
                ef_marker *e = efp;
                gf_marker *g = gfp;
                gf_marker *ng = push_gframe(rsp, kind, pc);
                rsp = copy_region(rsp, e, g, last_slot(rargp), pc);
                gfp = ng;
                NEXT;
            }

            // ---- Bodies of the head instructions of fused pairs; CONT continues ----
            // The stack check is not part of a body: a pair makes one check for both of its
            // instructions, and when that fails runs the head alone, whose own check then
            // fails where it would have without the pair.
#define BODY_PNULL(...)                                                                            \
    {                                                                                              \
        push(rsp, nulldesc);                                                                       \
        __VA_ARGS__;                                                                               \
    }
            // pushed_var: what the variable pushed names, for the instruction after it in a pair.
            // A field reference or an operator that knows the value (see PAIR_TAIL) after it
            // writes the variable into its slot only when it needs its routine.
#define BODY_VAR(where, ...)                                                                       \
    {                                                                                              \
        dptr const pushed_var = where;                                                             \
        if constexpr (paired_with == OP_FIELD) {                                                   \
        } else if constexpr (reads_known_value(paired_with)) {                                     \
            rsp += DESC_SLOTS;                                                                     \
        } else {                                                                                   \
            push(rsp, mk_var(pushed_var));                                                         \
        }                                                                                          \
        __VA_ARGS__;                                                                               \
    }
            // What an argument or a local instruction names, reading its operand.
#define VAR_ARG (&glbl_argp[1 + code_word(pc++)])
#define VAR_LOCAL (&pfp->pf_locals()[code_word(pc++)])
#define BODY_ARG(...) BODY_VAR(VAR_ARG, __VA_ARGS__)
#define BODY_LOCAL(...) BODY_VAR(VAR_LOCAL, __VA_ARGS__)
            // The field reference of the record at r as the variable in slot `slot`, when r is a
            // record whose type has the field; then `done` and the next instruction.
#define FIELD_IN_PLACE(r, slot, done)                                                              \
    if ((r)->dword == DW_RECORD && field_var(code_word(pc), (r)->vword.bptr, slot)) {              \
        ++pc;                                                                                      \
        done;                                                                                      \
        NEXT;                                                                                      \
    }
#define BODY_AGLOBAL(...)                                                                          \
    {                                                                                              \
        push(rsp, mk_var(&globals[code_word(pc++)]));                                              \
        __VA_ARGS__;                                                                               \
    }
#define BODY_INT(...)                                                                              \
    {                                                                                              \
        push(rsp, mk_int(code_word(pc++)));                                                        \
        __VA_ARGS__;                                                                               \
    }
#define BODY_MARK0(...)                                                                            \
    {                                                                                              \
        push_eframe(rsp, nullptr);                                                                 \
        __VA_ARGS__;                                                                               \
    }
#define BODY_ASGN(...) OPERATOR_BODY(OP_ASGN, __VA_ARGS__)
#define BODY_SUBSC(...) OPERATOR_BODY(OP_SUBSC, __VA_ARGS__)
#define BODY_NULL(...) OPERATOR_BODY(OP_NULL, __VA_ARGS__)
#define BODY_PLUS(...) OPERATOR_BODY(OP_PLUS, __VA_ARGS__)
#define BODY_MINUS(...) OPERATOR_BODY(OP_MINUS, __VA_ARGS__)
#define BODY_MULT(...) OPERATOR_BODY(OP_MULT, __VA_ARGS__)
#define BODY_DIV(...) OPERATOR_BODY(OP_DIV, __VA_ARGS__)
#define BODY_POP(...)                                                                              \
    {                                                                                              \
        rsp -= DESC_SLOTS;                                                                         \
        __VA_ARGS__;                                                                               \
    }
#define BODY_AMARK(...)                                                                            \
    {                                                                                              \
        push_eframe(rsp, code_addr(code_word(pc)));                                                \
        ++pc;                                                                                      \
        __VA_ARGS__;                                                                               \
    }
            // The frame goes; a frame of an outer activation is removed by that activation.
#define UNMARK_REST(...)                                                                           \
    if (efp->ef_ilevel < ilevel) {                                                                 \
        sig = SIGNAL_UNMARK;                                                                       \
        goto leave;                                                                                \
    }                                                                                              \
    efp = efp->ef_efp;                                                                             \
    __VA_ARGS__;
#define BODY_UNMARK(...)                                                                           \
    {                                                                                              \
        gfp = efp->ef_gfp;                                                                         \
        rsp = reinterpret_cast<stkword *>(efp) - 1;                                                \
        UNMARK_REST(__VA_ARGS__)                                                                   \
    }

            // The handler of a head instruction: its first executions choose its form; body_ is
            // where its settled form starts, checked_ where a pair that made the check enters.
#define HEAD_HANDLER(h)                                                                            \
    INSTR(h) : fuse_##h : FUSE_HEAD(h);                                                            \
    body_##h : if constexpr (pushed(OP_##h) > 0) NEED(pushed(OP_##h));                             \
    checked_##h : BODY_##h(NEXT)

            // The fused pairs: the head, then straight into the second instruction's code.
#define PAIR(h, t)                                                                                 \
    L_##h##_##t : {                                                                                \
        [[maybe_unused]] constexpr word paired_with = OP_##t;                                      \
        if constexpr (pushed(OP_##h) + pushed(OP_##t) > 0) {                                       \
            if (no_room(rsp, pushed(OP_##h) + pushed(OP_##t), lim)) [[unlikely]]                   \
                goto body_##h;                                                                     \
        }                                                                                          \
        BODY_##h(++pc; PAIR_LASTOP(OP_##t); PAIR_TAIL(OP_##h, OP_##t, checked_##t))                \
    }
            // An error report names the operation in progress by lastop. An operator sets it itself
            // when it calls its routine, and the other tails but a call report no operation, so
            // only a call sets it here.
#define PAIR_LASTOP(top)                                                                           \
    if constexpr (top == OP_INVOKE) lastop = top
            // The tail's code, or for an operator whose last operand the head pushed a copy of the
            // operator that knows it: an integer constant, or an argument or local (a simple
            // variable, whose value is then read where it lies). A field of an argument or
            // local is found where the variable lies; the variable is pushed only for the routine.
#define PAIR_TAIL(hop, top, checked)                                                               \
    if constexpr (hop == OP_INT && is_operator(top))                                               \
        OPERATOR_BODY_K(top, Known::integer, &ra[op_row(top).n], NEXT)                             \
    else if constexpr ((hop == OP_ARG || hop == OP_LOCAL) && reads_known_value(top))               \
        OPERATOR_BODY_K(top, Known::value, pushed_var, NEXT)                                       \
    else if constexpr (top == OP_FIELD) {                                                          \
        FIELD_IN_PLACE(pushed_var, desc_at(rsp), (void)0)                                          \
        push(rsp, mk_var(pushed_var));                                                             \
        goto checked;                                                                              \
    } else                                                                                         \
        goto checked
            FUSED_PAIRS(PAIR)
#undef PAIR
            // The triples: the first instruction, the second, then into the third's code, which
            // knows what the second pushed as a pair's tail knows what its head pushed.
#define TRIPLE(h, m, t)                                                                            \
    L_##h##_##m##_##t : {                                                                          \
        [[maybe_unused]] constexpr word paired_with = OP_##t;                                      \
        constexpr ptrdiff_t room = pushed(OP_##h) + pushed(OP_##m) + pushed(OP_##t);               \
        if constexpr (room > 0) {                                                                  \
            if (no_room(rsp, room, lim)) [[unlikely]]                                              \
                goto body_##h;                                                                     \
        }                                                                                          \
        BODY_##h(++pc; BODY_##m(++pc; PAIR_TAIL(OP_##m, OP_##t, checked_##t)))                     \
    }
            FUSED_TRIPLES(TRIPLE)
#undef TRIPLE
            // The fours. KNOWN: the first instruction, then the operator, which reads the values
            // of the two variables where they lie; they are written to their slots only for its
            // routine. PLAIN: the first three in turn, then into the fourth's code.
#define QUAD_KNOWN(h, a, b, t)                                                                     \
    BODY_##h(++pc; dptr const known_x = VAR_##a; ++pc; dptr const known_y = VAR_##b;               \
             rsp += 2 * DESC_SLOTS; ++pc;                                                          \
             OPERATOR_BODY_KX(OP_##t, Known::values, known_x, known_y, NEXT))
#define QUAD_PLAIN(h, a, b, t)                                                                     \
    BODY_##h(++pc; BODY_##a(++pc; BODY_##b(++pc; PAIR_TAIL(OP_##b, OP_##t, checked_##t))))
#define QUAD(k, h, a, b, t)                                                                        \
    L_##h##_##a##_##b##_##t : {                                                                    \
        [[maybe_unused]] constexpr word paired_with = OP_##t;                                      \
        if (no_room(rsp, pushed(OP_##h) + pushed(OP_##a) + pushed(OP_##b) + pushed(OP_##t), lim))  \
            [[unlikely]]                                                                           \
            goto body_##h;                                                                         \
        QUAD_##k(h, a, b, t)                                                                       \
    }
            FUSED_QUADS(QUAD)
#undef QUAD
#undef QUAD_KNOWN
#undef QUAD_PLAIN

            // ---- Constants ----
            HEAD_HANDLER(INT)
            INSTR(PUSH1) : {
                NEED(DESC_SLOTS);
                push(rsp, mk_int(1));
                NEXT;
            }
            INSTR(PUSHN1) : {
                NEED(DESC_SLOTS);
                push(rsp, mk_int(-1));
                NEXT;
            }
            HEAD_HANDLER(PNULL)
            INSTR(STR) : {
                ipc = pc;
                word len = code_word(pc);
                word off = code_word(pc + 1);
                if (len < 0 || off < 0) bad_operand();
                set_code_word(pc + 1, code_offset(strcons + off));
                if (reinterpret_cast<char *>(pc + 3) <= ecode && code_word(pc + 2) == OP_NUMBER) {
                    SAVE_REGS();
                    if (word n = large_literal(len, strcons + off); n >= 0) {
                        set_code_word(pc, n);
                        set_code_word(pc - 1, OP_ALRGINT);
                        goto L_ALRGINT_body;
                    }
                }
                set_code_word(pc - 1, OP_ASTR);
                goto L_ASTR_body;
            }
            INSTR(ASTR) : {
            L_ASTR_body:
                word len = code_word(pc);
                word off = code_word(pc + 1);
                pc += 2;
                NEED(DESC_SLOTS);
                push(rsp, mk_str(len, code + off));
                NEXT;
            }
            INSTR(ALRGINT) : {
            L_ALRGINT_body:
                word n = code_word(pc);
                if (static_cast<uword>(n) >= consts.bigs.size()) bad_operand();
                pc += 2;
                NEED(DESC_SLOTS);
                push(rsp,
                     mk_block(DW_LARGEINT, as_block(consts.bigs[static_cast<size_t>(n)].get())));
                NEXT;
            }
            INSTR(CSET) : {
                ipc = pc;
                word *blk = rel_target(pc + 1, code_word(pc));
                set_code_word(pc, const_block(consts.csets, blk, TC_CSET, FC_NWORDS));
                set_code_word(pc - 1, OP_ACSET);
                goto L_ACSET_body;
            }
            INSTR(ACSET) : {
            L_ACSET_body:
                NEED(DESC_SLOTS);
                push(rsp, mk_block(DW_CSET,
                                   as_block(&consts.csets[static_cast<size_t>(code_word(pc++))])));
                NEXT;
            }
            INSTR(REAL) : {
                ipc = pc;
                word *blk = rel_target(pc + 1, code_word(pc));
                set_code_word(pc, const_block(consts.reals, blk, TC_REAL, FR_NWORDS));
                set_code_word(pc - 1, OP_AREAL);
                goto L_AREAL_body;
            }
            INSTR(AREAL) : {
            L_AREAL_body:
                NEED(DESC_SLOTS);
                push(rsp, mk_block(DW_REAL,
                                   as_block(&consts.reals[static_cast<size_t>(code_word(pc++))])));
                NEXT;
            }

            // ---- Variables ----
            HEAD_HANDLER(ARG)
            HEAD_HANDLER(LOCAL)
            INSTR(GLOBAL) : {
                ipc = pc;
                if (settle_operand(pc - 1) == 0) bad_operand();
                goto fuse_AGLOBAL;
            }
            HEAD_HANDLER(AGLOBAL)
            INSTR(STATIC) : {
                ipc = pc;
                word i = code_word(pc);
                if (i < 0 || i >= n_statics) bad_operand();
                set_code_word(pc - 1, OP_ASTATIC);
                goto L_ASTATIC_body;
            }
            INSTR(ASTATIC) : {
            L_ASTATIC_body:
                NEED(DESC_SLOTS);
                push(rsp, mk_var(&statics[code_word(pc++)]));
                NEXT;
            }
            INSTR(KEYWORD) : {
                lastop = OP_KEYWORD;
                word k = code_word(pc++);
                NEED(DESC_SLOTS);
                push(rsp, nulldesc);
                rargp = desc_at(rsp);
                SAVE_REGS();
                sig = (k > 0 && k < KEYTAB_SIZE ? keytab[k] : keytab[0])(0, rargp);
                goto dispatch_signal;
            }

            // ---- Stack shuffles ----
            HEAD_HANDLER(POP)
            INSTR(SDUP) : {
                NEED(DESC_SLOTS);
                descrip t = *desc_at(rsp);
                push(rsp, t);
                NEXT;
            }
            INSTR(DUP) : checked_DUP : {
                NEED(2 * DESC_SLOTS);
                descrip t = *desc_at(rsp);
                push(rsp, nulldesc);
                push(rsp, t);
                NEXT;
            }
            INSTR(CCASE) : {
                NEED(2 * DESC_SLOTS);
                descrip t = *desc_at(reinterpret_cast<stkword *>(efp) - 1);
                push(rsp, nulldesc);
                push(rsp, t);
                NEXT;
            }

            // ---- Control ----
            INSTR(GOTO) : {
                ipc = pc;
                word *t = rel_target(pc + 1, code_word(pc));
                set_code_word(pc, code_offset(t));
                set_code_word(pc - 1, OP_AGOTO);
                pc = t;
                NEXT;
            }
            INSTR(AGOTO) : {
                pc = code_addr(code_word(pc));
                NEXT;
            }
            INSTR(INIT) : {
                set_code_word(pc - 1, OP_GOTO);
                ++pc;
                NEXT;
            }
            INSTR(CHFAIL) : {
                ipc = pc;
                efp->ef_failure = rel_target(pc + 1, code_word(pc));
                ++pc;
                NEXT;
            }
            INSTR(NOOP) : INSTR(NOOP_B) : {
                POLL();
                NEXT;
            }
            INSTR(NOOP_C) : NEXT;
            INSTR(QUIT) : {
                SAVE_REGS();
                if (--ilevel != 0) syserr("interp: termination with inactive generators.");
                return SIGNAL_QUIT;
            }

            // ---- Expression frames ----
            INSTR(MARK) : {
                ipc = pc;
                if (settle_operand(pc - 1) == 0) bad_operand();
                goto fuse_AMARK;
            }
            HEAD_HANDLER(AMARK)
            HEAD_HANDLER(MARK0)
            HEAD_HANDLER(UNMARK)
        unmark_check:
            UNMARK_REST(NEXT)
            INSTR(EFAIL) : checked_EFAIL : goto efail;
            INSTR(ERET) : {
                eret_tmp = *desc_at(rsp);
                gfp = efp->ef_gfp;
            eret_check:
                if (efp->ef_ilevel < ilevel) {
                    sig = SIGNAL_ERET;
                    goto leave;
                }
                rsp = reinterpret_cast<stkword *>(efp) - 1;
                efp = efp->ef_efp;
                push(rsp, eret_tmp);
                NEXT;
            }
            INSTR(ESUSP) : {
                dptr v = desc_at(rsp);
                ef_marker *e = efp;
                gf_marker *ng = push_gframe(rsp, GF_ESUSP, pc);
                rsp =
                    copy_region(rsp, e->ef_efp, e->ef_gfp, reinterpret_cast<stkword *>(e) - 1, pc);
                gfp = ng;
                efp = e->ef_efp;
                NEED(DESC_SLOTS);
                push(rsp, *v);
                NEXT;
            }
            INSTR(LIMIT) : {
                lastop = OP_LIMIT;
                SAVE_REGS();
                if (Olimit(0, desc_at(rsp)) == SIGNAL_FAIL) goto efail;
                NEED(EF_SLOTS);
                push_eframe(rsp, nullptr);
                NEXT;
            }
            INSTR(LSUSP) : {
                // The limit counter lies directly below the expression marker.
                if (--limit_counter()->vword.integr > 0) {
                    descrip v = *desc_at(rsp);
                    rsp -= DESC_SLOTS;
                    ef_marker *e = efp;
                    rsp = copy_region(rsp, e->ef_efp, e->ef_gfp,
                                      reinterpret_cast<stkword *>(limit_counter()) - 1, pc);
                    if (!gfp) gfp = e->ef_gfp;
                    efp = e->ef_efp;
                    NEED(DESC_SLOTS);
                    push(rsp, v);
                    NEXT;
                }
                *limit_counter() = *desc_at(rsp);
                gfp = efp->ef_gfp;
            lsusp_check:
                if (efp->ef_ilevel < ilevel) {
                    sig = SIGNAL_LSUSP;
                    goto leave;
                }
                rsp = reinterpret_cast<stkword *>(efp) - 1;
                efp = efp->ef_efp;
                NEXT;
            }

            // ---- Procedure frames ----
            INSTR(PRET) : {
                {
                    b_proc *bp = proc_of(glbl_argp);
                    glbl_argp[0] = *desc_at(rsp);
                    deref_leaving(glbl_argp, reinterpret_cast<stkword *>(glbl_argp), rsp);
                    --k_level;
                    TRACE(rtrace(&bp->pname, glbl_argp));
                }
            pret_check:
                if (pfp->pf_ilevel < ilevel) {
                    sig = SIGNAL_PRET;
                    goto leave;
                }
                rsp = last_slot(glbl_argp);
                leave_pframe<true>(pc);
                NEXT;
            }
            INSTR(PFAIL) : {
                --k_level;
                TRACE(failtrace(&proc_of(glbl_argp)->pname));
            pfail_check:
                if (pfp->pf_ilevel < ilevel) {
                    sig = SIGNAL_PFAIL;
                    goto leave;
                }
                leave_pframe<true>(pc);
                goto efail;
            }
            INSTR(PSUSP) : {
                dptr v = desc_at(rsp);
                deref_leaving(v, reinterpret_cast<stkword *>(glbl_argp), rsp);
                gf_marker *ng = push_gframe(rsp, GF_PSUSP, pc);
                rsp = copy_region<true>(rsp, pfp->pf_efp, pfp->pf_gfp,
                                        reinterpret_cast<stkword *>(glbl_argp) - 1, pc);
                NEED(DESC_SLOTS);
                push(rsp, *v);
                gfp = ng;
                --k_level;
                TRACE(strace(&proc_of(glbl_argp)->pname, desc_at(rsp)));
                if (pfp->pf_scan) exchange_env(pfp->pf_scan);
                leave_pframe<false>(pc);
                NEXT;
            }

            // ---- Invocation ----
            INSTR(APPLY) : {
                lastop = OP_APPLY;
                SAVE_REGS();
                nargs = apply_spread();
                rsp = sp;
                if (nargs < 0) goto efail;
                goto invoke_n;
            }
            INSTR(INVOKE) : lastop = OP_INVOKE;
        checked_INVOKE : {
            nargs = code_word(pc++);
        invoke_n:
            // The common cases, a call of a procedure with a fixed number of parameters
            // or of a built-in function when no call is traced, are done here; invoke has
            // every other.
            {
                dptr ap = desc_at(rsp) - nargs;
                auto call = [&] {
                    note_args(ap, nargs);
                    SAVE_REGS();
                };
                // The called value, read where the variable names it; it replaces the
                // variable, as invoke does. A trapped variable is left to invoke.
                const descrip *called = ap;
                if (is_var(*ap)) {
                    if (is_tvar(*ap)) goto invoke_general;
                    called = var_target(*ap);
                }
                if (called->dword == DW_PROC && k_trace.vword.integr == 0) [[likely]] {
                    b_proc *bp = proc_of(called);
                    *ap = *called;
                    word np = bp->nparam;
                    // Ends the run unless `room` slots are free above the stack top.
#define NEED_ROOM(room)                                                                            \
    if (no_room(rsp, room, lim)) [[unlikely]] {                                                    \
        call();                                                                                    \
        overflow_at(pc, rsp);                                                                      \
    }
                    // Enters the Tarn procedure with its np arguments in place.
#define ENTER()                                                                                    \
    push_pframe(ap, static_cast<int>(np), bp, rsp, pc);                                            \
    pc = bp->entryp.icode;                                                                         \
    ++k_level
                    // The commonest call, a Tarn procedure given as many arguments as it
                    // has parameters. A trapped variable among them is left to invoke,
                    // which dereferences the arguments in the same order.
                    if (np == nargs && bp->ndynam >= 0) {
                        for (dptr a = ap + 1, last = ap + nargs; a <= last; ++a) {
                            if (!is_var(*a)) continue;
                            if (is_tvar(*a)) goto invoke_general;
                            *a = *var_target(*a);
                        }
                        rsp = last_slot(ap + nargs);
                        NEED_ROOM(pframe_room(bp));
                        ENTER();
                        NEXT;
                    }
                    // Dereferences the arguments and pads them with nulls to `want`
                    // (fewer are dropped), with `extra` slots of room beyond them.
                    auto take_args = [&](word want, ptrdiff_t extra) {
                        if (bp->nstatic >= 0)
                            for (dptr a = ap + 1, last = ap + nargs; a <= last; ++a)
                                deref_with(a, a, call);
                        word given = nargs;
                        ptrdiff_t room = extra;
                        if (nargs != want) [[unlikely]] {
                            given = std::min<word>(nargs, want);
                            room += DESC_SLOTS * (want - given);
                        }
                        rsp = last_slot(ap + given);
                        NEED_ROOM(room);
                        for (word i = given; i < want; ++i)
                            push(rsp, nulldesc);
                    };
                    // A Tarn procedure that gathers its last arguments into a list, an
                    // operator (which may get an extra null) and a record constructor are
                    // left to invoke.
                    word want = args_wanted(bp, nargs);
                    if (bp->ndynam >= 0 && want >= 0) {
                        take_args(want, pframe_room(bp));
                        ENTER();
                        NEXT;
                    }
                    if (bp->ndynam == -1 && !is_operator_block(bp)) {
                        take_args(want, 0);
                        call(); // the built-in's errors report these arguments
                        rargp = ap;
                        nargs = static_cast<int>(want);
                        goto call_builtin;
                    }
                }
            }
        invoke_general:
            SAVE_REGS();
            {
                // Locals for the results, so that no address of the loop's own variables
                // is taken and the compiler may keep them in registers.
                dptr called;
                int given;
                how = invoke(nargs, &called, &given);
                rargp = called;
                nargs = given;
            }
            rsp = sp;
            pc = ipc;
            if (how == INVOKE_FAIL) goto efail;
            if (how == INVOKE_CONTINUE) NEXT;
        call_builtin:
            pollctr >>= 1;
            if (pollctr == 0) poll();
            sig = rargp->vword.bptr->proc.entryp.ccode(nargs, rargp);
            goto dispatch_signal;
        }
            INSTR(LLIST) : {
                word n = code_word(pc++);
                rargp = desc_at(rsp) - n;
                note_operation(OP_LLIST, rargp, n);
                SAVE_REGS();
                for (word i = 1; i <= n; ++i)
                    deref(&rargp[i], &rargp[i]);
                sig = Ollist(n, rargp);
                goto dispatch_signal;
            }
            INSTR(FIELD) : {
                // A record read where it lies, in place or through a plain variable, needs no
                // routine; anything else (a trapped variable, no record, no such field) goes
                // to Ofield, which reports it.
                {
                    dptr top = desc_at(rsp);
                    const descrip *r = top;
                    if (is_var(*r)) r = is_tvar(*r) ? nullptr : var_target(*r);
                    if (r) FIELD_IN_PLACE(r, top - 1, rsp -= DESC_SLOTS);
                }
            checked_FIELD:
                NEED(DESC_SLOTS);
                push(rsp, mk_int(code_word(pc++)));
                rargp = desc_at(rsp) - 2;
                note_operation(OP_FIELD, rargp, 2);
                SAVE_REGS();
                sig = Ofield(2, rargp);
                goto dispatch_signal;
            }

            // ---- String scanning and co-expressions: routines written with those modules ----
            INSTR(BSCAN) : {
                NEED(2 * DESC_SLOTS);
                push(rsp, k_subject);
                push(rsp, mk_int(k_pos.vword.integr));
                rargp = desc_at(rsp) - 2;
                note_operation(OP_BSCAN, rargp, 2);
                SAVE_REGS();
                sig = Obscan(2, rargp);
                goto dispatch_signal;
            }
            INSTR(ESCAN) : {
                rargp = desc_at(rsp) - 1;
                note_operation(OP_ESCAN, rargp, 1);
                SAVE_REGS();
                sig = Oescan(1, rargp);
                goto dispatch_signal;
            }
            INSTR(CREATE) : {
                lastop = OP_CREATE;
                ipc = pc;
                word *entry = rel_target(pc + 1, code_word(pc));
                ++pc;
                NEED(DESC_SLOTS);
                push(rsp, nulldesc);
                rargp = desc_at(rsp);
                SAVE_REGS();
                sig = Ocreate(entry, rargp);
                goto dispatch_signal;
            }
            INSTR(COACT) : co_kind = CO_ACTIVATE;
            lastop = OP_COACT;
            goto co_switch;
            INSTR(CORET) : co_kind = CO_RETURN;
            lastop = OP_CORET;
            goto co_switch;
            INSTR(COFAIL) : co_kind = CO_FAIL;
            lastop = OP_COFAIL;
            goto co_switch;

        default:
            goto L_unimplemented;
        }
    }

// ---- Signals of routines, failure and leaving the activation ----
dispatch_signal:
    rsp = sp;
    pc = ipc;
    switch (sig) {
    case SIGNAL_FAIL:
        goto efail;
    case SIGNAL_PRET:
        goto pret_check;
    case SIGNAL_UNMARK:
        goto unmark_check;
    case SIGNAL_PFAIL:
        goto pfail_check;
    case SIGNAL_LSUSP:
        goto lsusp_check;
    case SIGNAL_ERET:
        goto eret_check;
    default:
        rsp = last_slot(rargp);
        goto fetch;
    }

// The three co-expression instructions switch from this one place (see co_instr), so that
// both sides of every switch leave the loop through the same call.
co_switch:
    SAVE_REGS();
    sig = co_instr(co_kind);
    rsp = sp;
    pc = ipc;
    if (sig == SIGNAL_FAIL) goto efail;
    goto fetch;

efail:
    for (;;) {
        if (!gfp) {
            if (!efp) [[unlikely]]
                syserr("failure outside every expression frame");
            pc = efp->ef_failure;
            gfp = efp->ef_gfp;
            rsp = reinterpret_cast<stkword *>(efp) - 1;
            efp = efp->ef_efp;
            if (pc) goto fetch;
            continue;
        }
        gf_marker *g = gfp;
        intptr_t kind = g->gf_gentype;
        if (kind == GF_PSUSP) {
            glbl_argp = g->gf_argp;
            TRACE(atrace(&proc_of(glbl_argp)->pname));
        }
        pc = g->gf_ipc;
        efp = g->gf_efp;
        gfp = g->gf_gfp;
        rsp = reinterpret_cast<stkword *>(g) - 1;
        // The commonest kinds first.
        if (kind == GF_TOBY) {
            rargp = desc_at(rsp) - 3;
            goto toby_resume;
        }
        if (kind == GF_RASGN) {
            rargp = desc_at(rsp) - 2;
            *var_target(rargp[1]) = rargp[2];
            continue;
        }
        if (kind == GF_PSUSP) {
            pfp = g->gf_pfp;
            if (pfp->pf_scan) exchange_env(pfp->pf_scan);
            ++k_level;
            goto fetch;
        }
        if (kind == GF_CSUSP) {
            sig = SIGNAL_FAIL;
            goto leave;
        }
        // GF_ESUSP: failure goes on inside the expression that suspended.
    }

leave:
    --ilevel;
    SAVE_REGS();
    return sig;

L_unimplemented : {
    // Every way here has just fetched the opcode word.
    lastop = marked_opcode(pc - 1);
    char msg[64];
    std::snprintf(msg, sizeof msg, "unimplemented opcode: %ld (0x%08x)\n",
                  static_cast<long>(lastop), static_cast<unsigned>(lastop));
    SAVE_REGS();
    syserr(msg);
}
}
#pragma GCC diagnostic pop
#undef NEED
#undef NEED_ROOM
#undef ENTER
#undef SAVE_REGS
#undef POLL
#undef NEXT
#undef SPEND_DISPATCH
#undef FUSE_HEAD
#undef BODY_PNULL
#undef BODY_VAR
#undef FIELD_IN_PLACE
#undef BODY_ARG
#undef BODY_LOCAL
#undef BODY_AGLOBAL
#undef BODY_POP
#undef BODY_INT
#undef BODY_MARK0
#undef BODY_ASGN
#undef BODY_SUBSC
#undef BODY_NULL
#undef BODY_PLUS
#undef BODY_MINUS
#undef BODY_MULT
#undef BODY_DIV
#undef OPERATOR_BODY
#undef BODY_AMARK
#undef UNMARK_REST
#undef BODY_UNMARK
#undef HEAD_HANDLER
#undef INSTR
#undef FUSE_HEAD_OP
#undef OPERATOR_BODY_K
#undef PAIR_LASTOP
#undef PAIR_TAIL
#undef TRACE
#undef FUSION_HEADS
#undef FUSED_PAIRS
#undef FUSED_TRIPLES
#undef FUSED_QUADS
#undef VAR_ARG
#undef VAR_LOCAL
#undef TARN_SWITCH_DISPATCH
