// Diagnostics of a running program: where an instruction came from in the source, the trace
// lines of &trace, the traceback of a run-time error, the display of identifiers and the
// names of variables.
#include "rdebug.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "icode.h"
#include "init.h"
#include "interp.h"
#include "opcode.h"
#include "ralc.h"
#include "rcomp.h"
#include "rmisc.h"

namespace {

// The line and file tables stay in the code area, as little-endian 32-bit words.
inline word le_word(const word *p) {
    if constexpr (std::endian::native == std::endian::little)
        return *p;
    else
        return static_cast<word>(__builtin_bswap32(static_cast<uint32_t>(*p)));
}

// The byte offset of p in the instruction section, or -1 when p lies outside it.
long code_offset(const word *p) {
    const char *c = reinterpret_cast<const char *>(p);
    return code != nullptr && c >= code && c < ecode ? static_cast<long>(c - code) : -1;
}

// The line-table entry that applies to a position: the last one whose key is not above
// `key`, or the first when key precedes them all. The table must not be empty.
template <class Key>
const ipc_line *bisect(long key, Key key_of) {
    const ipc_line *base = ilines;
    long size = elines - ilines;
    while (size > 1) {
        long half = size / 2;
        if (key < key_of(base[half]))
            size = half;
        else {
            base += half;
            size -= half;
        }
    }
    return base;
}

// Writes a counted string.
void put_str(FILE *f, const descrip &s) {
    std::fwrite(s.vword.sptr, 1, static_cast<size_t>(s.dword), f);
}

// Writes the images of the n values at args separated by ",".
void put_args(int n, dptr args) {
    for (int i = 0; i < n; ++i) {
        if (i > 0) std::fputc(',', stderr);
        outimage(stderr, &args[i], 0);
    }
}

// The start of every procedure trace line: position of p, then the nesting level.
void trace_head(const word *p) {
    showline(findfile(p), findline(p));
    showlevel(k_level);
}

// Ends a trace line.
void trace_end() {
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The events that report the position of the instruction just executed (ipc has moved on).
void trace_after(dptr name, const char *what, dptr value) {
    trace_head(ipc - 1);
    put_str(stderr, *name);
    std::fputs(what, stderr);
    if (value != nullptr) outimage(stderr, value, 0);
    trace_end();
}

// The name of procedure value *dp, or its image when it holds no procedure.
void put_proc(dptr dp) {
    if (dp->dword == DW_PROC)
        put_str(stderr, dp->vword.bptr->proc.pname);
    else
        outimage(stderr, dp, 0);
}

// The number of parameters a procedure block names.
word nparams(const b_proc &p) {
    return p.nparam < 0 ? -p.nparam : p.nparam;
}

// ---- The failed operation ----

// The image of an operand: the value of a simple variable, as the operation saw it. A
// trapped variable keeps its own image, because dereferencing it may itself be an error.
void put_operand(dptr dp) {
    descrip d = *dp;
    if (is_var(d) && (d.dword & DF_TYPED) == 0) d = *var_target(d);
    outimage(stderr, &d, 0);
}

// The name and operand count of an operator, for the generic form of the last traceback
// line. Only the operators and the end of scanning have one.
struct OperatorName {
    const descrip *name;
    word nparam;
};
OperatorName operator_name(word op) {
    static const descrip escan_name = {1, {.sptr = const_cast<char *>("?")}};
    if (op >= 1 && op <= N_OPERATORS)
        return {&operator_blocks[op - 1].pname, operator_blocks[op - 1].nparam};
    if (op == OP_ESCAN) return {&escan_name, 1};
    return {nullptr, 0};
}

// "{" operand(s) and operator name "}" for an operator without a form of its own.
void put_operator(const OperatorName &op) {
    std::fputc('{', stderr);
    if (op.nparam < 2 || lastop == OP_BANG || lastop == OP_RANDOM) {
        put_str(stderr, *op.name);
        put_operand(&xargp[1]);
    } else {
        put_operand(&xargp[1]);
        std::fputc(' ', stderr);
        put_str(stderr, *op.name);
        std::fputc(' ', stderr);
        put_operand(&xargp[2]);
    }
    std::fputc('}', stderr);
}

// "{" r " . " field name "}" for a field reference; xargp[2] holds the field number.
void put_field() {
    std::fputc('{', stderr);
    put_operand(&xargp[1]);
    std::fputs(" . ", stderr);
    word fno = xargp[2].vword.integr;
    if (fno >= 0 && fno < efnames - fnames)
        put_str(stderr, fnames[fno]);
    else
        std::fputs("field", stderr);
    std::fputc('}', stderr);
}

// Writes values between literal pieces: pieces[0] v[0] pieces[1] v[1] ... pieces[n].
void put_form(const char *const *pieces, dptr v, int n) {
    for (int i = 0; i < n; ++i) {
        std::fputs(pieces[i], stderr);
        put_operand(&v[i]);
    }
    std::fputs(pieces[n], stderr);
}

// The description of the operation in progress, without its position.
void put_failed_operation() {
    static const char *const sect[] = {"{", "[", ":", "]}"};
    static const char *const subsc[] = {"{", "[", "]}"};
    static const char *const toby[] = {"{", " to ", " by ", "}"};
    static const char *const bscan[] = {"{", " ? ..}"};
    static const char *const coact[] = {"{", " @ ", "}"};
    static const char *const limit[] = {"limit counter: ", ""};
    static const char *const apply[] = {"", " ! ", ""};
    switch (lastop) {
    case OP_SECT:
        put_form(sect, xargp + 1, 3);
        return;
    case OP_SUBSC:
        put_form(subsc, xargp + 1, 2);
        return;
    case OP_TOBY:
        put_form(toby, xargp + 1, 3);
        return;
    case OP_BSCAN:
        put_form(bscan, xargp, 1);
        return;
    case OP_COACT:
        put_form(coact, xargp, 2);
        return;
    case OP_CREATE:
        std::fputs("{create ..}", stderr);
        return;
    case OP_FIELD:
        put_field();
        return;
    case OP_INVOKE:
        put_proc(xargp);
        std::fputc('(', stderr);
        put_args(xnargs, xargp + 1);
        std::fputc(')', stderr);
        return;
    case OP_KEYWORD:
        std::fputs("bad keyword reference", stderr);
        return;
    // The limit is the stack top: the instruction converts it in place.
    case OP_LIMIT:
        put_form(limit, desc_at(sp), 1);
        return;
    case OP_LLIST:
        std::fputs("[ ... ]", stderr);
        return;
    case OP_APPLY: {
        descrip pv[2] = {xargp[0], value_tmp};
        put_form(apply, pv, 2);
        return;
    }
    default:
        // Anything else that fails without an operator block (a constant push interrupted
        // by a signal, say) shows nothing but its position.
        if (OperatorName op = operator_name(lastop); op.name != nullptr) put_operator(op);
        return;
    }
}

// ---- Display ----

// Writes "   name = image" for each of the n values at vals, named by names.
void show_vars(FILE *f, const descrip *names, dptr vals, word n) {
    for (word k = 0; k < n; ++k) {
        std::fputs("   ", f);
        put_str(f, names[k]);
        std::fputs(" = ", f);
        outimage(f, &vals[k], 0);
        std::fputc('\n', f);
    }
}

// The parameters, locals and statics of the frame fp of procedure *dp.
void show_frame(pf_marker *fp, dptr dp, FILE *f) {
    const b_proc &p = dp->vword.bptr->proc;
    put_str(f, p.pname);
    std::fputs(" local identifiers:\n", f);
    word np = nparams(p);
    show_vars(f, p.lnames, dp + 1, np);
    show_vars(f, p.lnames + np, fp->pf_locals(), p.ndynam);
    show_vars(f, p.lnames + np + p.ndynam, statics + p.fstatic, p.nstatic);
}

// ---- Names of variables ----

// Makes *out a new string: a, then b, then c. RC_OK or RC_PENDING_ERROR.
rc_t new_name(descrip a, descrip b, descrip c, dptr out) {
    Tended<3> t;
    t[0] = a;
    t[1] = b;
    t[2] = c;
    uword n = 0;
    for (const descrip &d : t.d)
        n += static_cast<uword>(d.dword);
    char *p = alcstr(nullptr, n);
    if (p == nullptr) return RC_PENDING_ERROR;
    *out = mk_str(static_cast<word>(n), p);
    for (const descrip &d : t.d) {
        std::memcpy(p, d.vword.sptr, static_cast<size_t>(d.dword));
        p += d.dword;
    }
    return RC_OK;
}

// A string descriptor for a NUL-terminated text that outlives it.
descrip text(const char *s) {
    return mk_str(static_cast<word>(std::strlen(s)), s);
}

// The keywords that are variables, with the descriptors they trap.
struct KeywordVar {
    const char *name;
    word dword;
    dptr target;
};
const KeywordVar keyword_vars[] = {
    {"&error", DW_KWINT, &k_error},
    {"&pos", DW_KWPOS, &k_pos},
    {"&progname", DW_KWSTRING, &k_progname},
    {"&random", DW_KWINT, &k_random},
    {"&subject", DW_KWSUBJECT, &k_subject},
    {"&trace", DW_KWINT, &k_trace},
    {"&dump", DW_KWINT, &k_dump},
    {"&window", DW_KWWINDOW, &k_window[0]},
};

// The name of a keyword variable (a trapped variable other than a substring or table
// element).
const char *keyword_name(const descrip &v) {
    word tc = type_of(v);
    if (tc == TC_KWEVENT) syserr("name: unknown event keyword variable");
    for (const KeywordVar &k : keyword_vars)
        if (k.dword == v.dword && (tc != TC_KWINT || k.target == v.vword.descptr)) return k.name;
    syserr("name: unknown integer keyword variable");
}

// The name of an offset variable into a list-element, table-element or record block.
rc_t element_name(const descrip &v, dptr dp0) {
    union block *bp = v.vword.bptr;
    size_t off = static_cast<size_t>(var_offset(v)) * VAR_SLOT;
    switch (bp->title) {
    case TC_LELEM: {
        const b_lelem &b = bp->lelem;
        word slot = static_cast<word>((off - offsetof(b_lelem, lslots)) / sizeof(descrip));
        long pos = (slot - b.first + b.nslots) % b.nslots + 1;
        for (union block *p = b.listprev; p != nullptr; p = p->lelem.listprev)
            pos += p->lelem.nused;
        char buf[32];
        std::snprintf(buf, sizeof buf, "L[%ld]", pos);
        return new_name(text(buf), emptystr, emptystr, dp0);
    }
    case TC_TELEM:
        return keyref(bp, dp0);
    case TC_RECORD: {
        const b_proc &rc = *bp->record.recdesc;
        size_t field = (off - offsetof(b_record, fields)) / sizeof(descrip);
        return new_name(rc.pname, lit_desc("."), rc.lnames[field], dp0);
    }
    default:
        syserr("name: invalid structure reference");
    }
}

// The name of a simple variable: a global, or an identifier of the current procedure.
rc_t identifier_name(dptr target, dptr dp0) {
    if (target >= globals && target < eglobals) {
        *dp0 = gnames[target - globals];
        return RC_OK;
    }
    if (pfp == nullptr) syserr("name: cannot determine variable name");
    const b_proc &p = glbl_argp->vword.bptr->proc;
    word np = nparams(p);
    if (target >= statics && target < estatics) {
        long k = (target - statics) - p.fstatic;
        if (k < 0 || k >= p.nstatic) syserr("name: unreferencable static variable");
        *dp0 = p.lnames[np + p.ndynam + k];
        return RC_OK;
    }
    if (target > glbl_argp && target <= glbl_argp + np) {
        *dp0 = p.lnames[target - glbl_argp - 1];
        return RC_OK;
    }
    dptr locals = pfp->pf_locals();
    if (target >= locals && target < locals + p.ndynam) {
        *dp0 = p.lnames[np + (target - locals)];
        return RC_OK;
    }
    syserr("name: cannot determine variable name");
}

// True when the counted string name spells the NUL-terminated s.
bool spells(const descrip &name, const char *s) {
    return std::strlen(s) == static_cast<size_t>(name.dword) &&
           std::memcmp(name.vword.sptr, s, static_cast<size_t>(name.dword)) == 0;
}

} // namespace

// ---- Source positions ----

word findloc(const word *p) {
    long o = code_offset(p);
    if (o < 0 || ilines >= elines) return 0;
    return le_word(&bisect(o, [](const ipc_line &e) { return le_word(&e.ipc); })->line);
}

int findline(const word *p) {
    return position_line(findloc(p));
}

const char *findfile(const word *p) {
    long o = code_offset(p);
    // A program that carries no file names at all (the assembler writes none unless asked)
    // has no known source file; only a table that exists but misses the code is corrupt.
    if (o < 0 || filenms >= efilenms) return "?";
    for (const ipc_fname *f = efilenms; f > filenms;) {
        --f;
        if (le_word(&f->ipc) <= o) return strcons + le_word(&f->fname);
    }
    std::fputs("bad ipc/file name table\n", stderr);
    std::fflush(stderr);
    c_exit(1);
}

// ---- Trace lines ----

void showline(const char *f, int l) {
    constexpr size_t FILE_COLUMNS = 13;
    size_t n = std::strlen(f);
    if (n > FILE_COLUMNS) f += n - FILE_COLUMNS;
    if (l <= 0)
        std::fputs("             :       ", stderr);
    else
        std::fprintf(stderr, "%-13s: %4d  ", f, l);
}

void showlevel(word n) {
    for (word i = 0; i < n; ++i)
        std::fputs("| ", stderr);
}

void ctrace(dptr name, int nargs, dptr args) {
    trace_head(ipc);
    put_str(stderr, *name);
    std::fputc('(', stderr);
    put_args(nargs, args);
    std::fputc(')', stderr);
    trace_end();
}

void rtrace(dptr name, dptr rslt) {
    trace_after(name, " returned ", rslt);
}

void failtrace(dptr name) {
    trace_after(name, " failed", nullptr);
}

void strace(dptr name, dptr rslt) {
    trace_after(name, " suspended ", rslt);
}

void atrace(dptr name) {
    trace_after(name, " resumed", nullptr);
}

void cotrace(b_coexpr *ccp, b_coexpr *ncp, coswitch_t swtch_typ, dptr valloc) {
    spend_trace();
    if (valloc == nullptr) valloc = &nulldesc;
    trace_head(ipc - 1);
    // A co-expression whose body has returned from its procedure level runs in no procedure.
    if (glbl_argp != nullptr) put_proc(glbl_argp);
    std::fprintf(stderr, "; co-expression_%ld ", static_cast<long>(ccp->id));
    if (swtch_typ == CO_RETURN) {
        std::fputs("returned ", stderr);
        outimage(stderr, valloc, 0);
        std::fputs(" to ", stderr);
    } else if (swtch_typ == CO_FAIL) {
        std::fputs("failed to ", stderr);
    } else {
        std::fputs(": ", stderr);
        outimage(stderr, valloc, 0);
        std::fputs(" @ ", stderr);
    }
    std::fprintf(stderr, "co-expression_%ld\n", static_cast<long>(ncp->id));
    std::fflush(stderr);
}

// ---- Traceback ----

void tracebk(pf_marker *lcl_pfp, dptr) {
    // Turn the caller chain around so that it can be walked from main's frame inwards;
    // pf_efp of each frame becomes the link to the frame it called.
    pf_marker *called = nullptr;
    for (pf_marker *f = lcl_pfp; f != nullptr; f = f->pf_pfp) {
        f->pf_efp = reinterpret_cast<ef_marker *>(called);
        called = f;
    }
    for (pf_marker *f = called; f != nullptr; f = reinterpret_cast<pf_marker *>(f->pf_efp)) {
        int nargs = static_cast<int>(f->pf_nargs);
        dptr args = reinterpret_cast<dptr>(f) - nargs;
        const word *site = f->pf_ipc - 2;
        xtrace(args - 1, nargs, args, findline(site), findfile(site));
    }
    ttrace();
}

void xtrace(dptr procval, int nargs, dptr arg, int pline, const char *pfile) {
    if (procval == nullptr) {
        std::fputs("????", stderr);
    } else {
        put_proc(procval);
        std::fputc('(', stderr);
        put_args(nargs, arg);
        std::fputc(')', stderr);
    }
    if (pline != 0) std::fprintf(stderr, " from line %d in %s", pline, pfile);
    trace_end();
}

void ttrace() {
    put_failed_operation();
    if (ipc != nullptr) std::fprintf(stderr, " from line %d in %s", findline(ipc), findfile(ipc));
    trace_end();
}

// ---- Display ----

int glbcmp(const void *pi, const void *pj) {
    return lexcmp(&gnames[*static_cast<const word *>(pi)], &gnames[*static_cast<const word *>(pj)]);
}

rc_t xdisp(pf_marker *fp, dptr dp, word count, FILE *f) {
    for (; count > 0 && fp != nullptr; --count) {
        show_frame(fp, dp, f);
        dp = fp->pf_argp;
        fp = fp->pf_pfp;
    }
    std::fputs("\nglobal identifiers:\n", f);
    size_t n = static_cast<size_t>(n_globals);
    word *order = static_cast<word *>(std::malloc(n * sizeof(word) + 1));
    if (order == nullptr) return RC_ERROR;
    for (word g = 0; g < n_globals; ++g)
        order[g] = g;
    std::qsort(order, n, sizeof(word), glbcmp);
    for (size_t g = 0; g < n; ++g)
        show_vars(f, &gnames[order[g]], &globals[order[g]], 1);
    std::free(order);
    std::fflush(f);
    return RC_OK;
}

// ---- Names of variables ----

rc_t keyref(union block *bp, dptr dp) {
    Tended<1> t;
    descrip key = bp->title == TC_TELEM ? bp->telem.tref : bp->tvtbl.tref;
    if (getimage(&key, &t[0]) != RC_OK) return RC_PENDING_ERROR;
    return new_name(lit_desc("T["), t[0], lit_desc("]"), dp);
}

rc_t get_name(dptr dp1, dptr dp0) {
    descrip v = *dp1;
    if (!is_tvar(v)) {
        if (var_offset(v) != 0) return element_name(v, dp0);
        return identifier_name(v.vword.descptr, dp0);
    }
    if (v.dword == DW_TVTBL) return keyref(v.vword.bptr, dp0);
    if (v.dword != DW_TVSUBS) {
        *dp0 = text(keyword_name(v));
        return RC_OK;
    }
    const b_tvsubs &ss = v.vword.bptr->tvsubs;
    char range[48];
    std::snprintf(range, sizeof range, "[%ld:%ld]", static_cast<long>(ss.sspos),
                  static_cast<long>(ss.sspos) + ss.sslen);
    Tended<1> t;
    descrip inner = ss.ssvar;
    if (get_name(&inner, &t[0]) == RC_PENDING_ERROR) return RC_PENDING_ERROR;
    // The range text is copied before anything else can be allocated.
    return new_name(t[0], text(range), emptystr, dp0);
}

rc_t getvar(const char *s, dptr vp) {
    if (s[0] == '&') {
        for (const KeywordVar &k : keyword_vars)
            if (std::strcmp(s, k.name) == 0) {
                vp->dword = k.dword;
                vp->vword.descptr = k.target;
                return RC_OK;
            }
        return RC_ERROR;
    }
    if (pfp != nullptr) {
        const b_proc &p = glbl_argp->vword.bptr->proc;
        word np = nparams(p);
        for (word k = 0; k < np + p.ndynam + p.nstatic; ++k) {
            if (!spells(p.lnames[k], s)) continue;
            if (k < np) {
                *vp = mk_var(&glbl_argp[1 + k]);
                return RC_OK;
            }
            if (k < np + p.ndynam) {
                *vp = mk_var(&pfp->pf_locals()[k - np]);
                return RC_OK;
            }
            *vp = mk_var(&statics[p.fstatic + k - np - p.ndynam]);
            return RC_OK;
        }
    }
    for (word g = 0; g < n_globals; ++g)
        if (spells(gnames[g], s)) {
            *vp = mk_var(&globals[g]);
            return RC_OK;
        }
    return RC_ERROR;
}
