// Invocation: procedure calls, built-in routines, record constructors, mutual evaluation,
// invocation by name, OP_APPLY's spreading of lists and records, and field references.

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "init.h"
#include "interp.h"
#include "ralc.h"
#include "rcomp.h"
#include "rstruct.h"

namespace {

inline dptr top_desc() {
    return desc_at(sp);
}

// Pushes null values until the arguments above ap number `want`; returns the new count.
int pad_args(dptr ap, int nargs, int want) {
    if (want > nargs) {
        need_slots(sp, DESC_SLOTS * static_cast<ptrdiff_t>(want - nargs));
        for (int i = nargs + 1; i <= want; ++i)
            ap[i] = nulldesc;
        nargs = want;
    }
    // Setting sp even when nothing was padded is what drops surplus arguments: with five arguments
    // for three parameters, invoke lowers nargs to 3 and the stack top falls by two descriptors.
    sp = last_slot(ap + nargs);
    return nargs;
}

// Mutual evaluation: the value applied is an integer position among the arguments.
invoke_t mutual_eval(dptr ap, int nargs, const descrip &iv) {
    if (iv.dword != DW_INTEGER) return INVOKE_FAIL; // a large integer is out of range
    word p = cvpos(iv.vword.integr, nargs);
    if (p == CVT_FAIL || p > nargs) return INVOKE_FAIL;
    ap[0] = ap[p];
    sp = last_slot(ap);
    return INVOKE_CONTINUE;
}

// A Tarn procedure with k = -nparam parameters, the last gathering the rest in a list.
// Returns the new argument count, or -1 when the list cannot be made.
int gather_args(dptr ap, int nargs, int k) {
    // With k = 2 and four arguments, Ollist gets a count of 3 and &ap[1], so it collects ap[2] to
    // ap[4] and puts the list in ap[1]. That overwrites the first argument, which is why it is
    // saved, then put back once the list has moved to ap[2]. With k = 1 the value saved is the
    // procedure in ap[0].
    nargs = pad_args(ap, nargs, k - 1);
    Tended<1> saved;
    saved[0] = ap[k - 1];
    if (Ollist(nargs - (k - 1), &ap[k - 1]) == SIGNAL_FAIL) return -1;
    ap[k] = ap[k - 1];
    ap[k - 1] = saved[0];
    sp = last_slot(ap + k);
    return k;
}

// Builds the procedure frame of bp for the arguments above ap and enters its code.
invoke_t call_procedure(dptr ap, int nargs, b_proc *bp) {
    need_slots(sp, pframe_room(bp));
    push_pframe(ap, nargs, bp, sp, ipc);
    if (trace_due()) ctrace(&bp->pname, nargs, ap + 1);
    ipc = bp->entryp.icode;
    ++k_level;
    return INVOKE_CONTINUE;
}

// True for an operator block whose instruction pushes an extra null argument.
bool wants_extra_null(const b_proc *bp) {
    static constexpr bool extra[N_OPERATORS] = {
#define OPDEF(opc, name, rtn, sym, n, prep, kind) OpPrepIs##prep,
#define OpPrepIsnone false
#define OpPrepIsderef false
#define OpPrepIsnull true
#include "odefs.def"
#undef OpPrepIsnone
#undef OpPrepIsderef
#undef OpPrepIsnull
#undef OPDEF
    };
    return is_operator_block(bp) && extra[bp - operator_blocks];
}

} // namespace

invoke_t invoke(int nargs, dptr *cargp, int *n) {
    dptr ap = top_desc() - nargs;
    xnargs = nargs;
    xargp = ap;
    deref(ap, ap);

    if (ap->dword != DW_PROC) {
        Tended<1> t;
        if (cnv_int(ap, &t[0])) return mutual_eval(ap, nargs, t[0]);
        union block *found = nullptr;
        if (cnv_str(ap, &t[0])) found = strprc(&t[0], nargs);
        if (!found) {
            err_msg(106, ap);
            return INVOKE_FAIL;
        }
        *ap = mk_block(DW_PROC, found);
    }

    b_proc *bp = &ap->vword.bptr->proc;
    if (bp->nstatic >= 0)
        for (int i = 1; i <= nargs; ++i)
            deref(&ap[i], &ap[i]);

    if (word want = args_wanted(bp, nargs); want >= 0) {
        nargs = pad_args(ap, nargs < want ? nargs : want, want);
    } else {
        nargs = gather_args(ap, nargs, -bp->nparam);
        if (nargs < 0) return INVOKE_FAIL;
    }

    if (bp->ndynam >= 0) return call_procedure(ap, nargs, bp);

    if (wants_extra_null(bp)) {
        need_slots(sp, DESC_SLOTS);
        ap[nargs + 1] = nulldesc;
        sp = last_slot(ap + nargs + 1);
    }
    *cargp = ap;
    *n = nargs;
    return bp->nparam < 0 || bp->ndynam == -2 ? INVOKE_VARARG : INVOKE_BUILTIN;
}

union block *strprc(dptr s, word arity) {
    for (word i = 0; i < n_globals; ++i) {
        if (eq(gnames[i], *s)) return globals[i].dword == DW_PROC ? globals[i].vword.bptr : nullptr;
    }
    return bi_strprc(s, arity);
}

int apply_spread() {
    dptr x = top_desc();
    // The copy is needed because the operand is popped and the first element pushed overwrites its
    // slot.
    value_tmp = *x;
    deref(&value_tmp, &value_tmp);
    if (value_tmp.dword == DW_LIST) {
        sp -= DESC_SLOTS;
        b_list *lp = &value_tmp.vword.bptr->list;
        // One check covers every push below, so size must equal the sum of nused over the element
        // blocks. An empty list pushes nothing and returns 0.
        need_slots(sp, DESC_SLOTS * static_cast<ptrdiff_t>(lp->size));
        int count = 0;
        for (union block *eb = lp->listhead; eb; eb = eb->lelem.listnext) {
            b_lelem &le = eb->lelem;
            for (word j = 0; j < le.nused; ++j) {
                sp += DESC_SLOTS;
                *top_desc() = le.lslots[ring_slot(&le, le.first + j)];
                ++count;
            }
        }
        return count;
    }
    if (value_tmp.dword == DW_RECORD) {
        sp -= DESC_SLOTS;
        b_record &rec = value_tmp.vword.bptr->record;
        word nf = rec.recdesc->nparam;
        need_slots(sp, DESC_SLOTS * static_cast<ptrdiff_t>(nf));
        for (word i = 0; i < nf; ++i) {
            sp += DESC_SLOTS;
            *top_desc() = rec.fields[i];
        }
        return nf;
    }
    xargp = x - 1;
    err_msg(126, &value_tmp);
    return -1;
}

signal_t Ofield(int, dptr cargp) {
    deref(&cargp[1], &cargp[1]);
    if (cargp[1].dword != DW_RECORD) return fail_with(107, &cargp[1]);
    if (!field_var(cargp[2].vword.integr, cargp[1].vword.bptr, &cargp[0]))
        return fail_with(207, &cargp[1]);
    return SIGNAL_RETURN;
}

signal_t Omkrec(int nargs, dptr cargp) {
    b_proc *bp = &cargp[0].vword.bptr->proc;
    word nf = bp->nparam;
    b_record *rp = alcrecd(nf, bp);
    if (!rp) return fail_with(0, nullptr);
    for (word i = 0; i < nf; ++i) {
        if (i < nargs) deref(&cargp[i + 1], &rp->fields[i]);
    }
    cargp[0] = mk_block(DW_RECORD, as_block(rp));
    return SIGNAL_RETURN;
}

namespace {

constexpr word OP_BLKSIZE = static_cast<word>(offsetof(b_proc, lnames));

} // namespace

b_proc operator_blocks[N_OPERATORS] = {
#define OPDEF(opc, name, rtn, sym, n, prep, kind)                                                  \
    {TC_PROC, OP_BLKSIZE, {.ccode = rtn}, n, -1, OpArgs##prep, 0, lit_desc(sym)},
#define OpArgsnone (-1)
#define OpArgsderef 0
#define OpArgsnull (-1)
#include "odefs.def"
#undef OpArgsnone
#undef OpArgsderef
#undef OpArgsnull
#undef OPDEF
};
