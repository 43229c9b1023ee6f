// Assignment, reversible assignment, exchange and reversible exchange, with the one
// assignment step that stores through every kind of variable, and assignment to substrings.
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "graphics.h"
#include "interp.h"
#include "ralc.h"
#include "rstruct.h"

rc_t subs_asgn(dptr dest, dptr src);

namespace {

// Records error n with the offending value v (null: none) for the caller to report.
rc_t pending(int n, dptr v) {
    rec_error(n, v);
    return RC_PENDING_ERROR;
}

// The assignment step: stores the value *v into the variable *x. RC_OK; RC_ERROR when the
// assignment fails without an error (&pos out of range); RC_PENDING_ERROR with the error
// recorded. A failing step leaves the variable as it was.
rc_t asgn_step(dptr x, dptr v) {
    if (!is_tvar(*x)) {
        *var_target(*x) = *v;
        return RC_OK;
    }
    dptr kw = x->vword.descptr;
    switch (type_of(*x)) {
    case TC_TVTBL:
        return tvtbl_asgn(x, v);
    case TC_TVSUBS:
        return subs_asgn(x, v);
    case TC_KWINT: {
        C_integer i;
        if (!cnv_c_int(v, &i)) return pending(101, v);
        kw->vword.integr = i;
        xyrowcol(kw);
        return RC_OK;
    }
    case TC_KWPOS: {
        C_integer i;
        if (!cnv_c_int(v, &i)) return pending(101, v);
        word p = cvpos(i, k_subject.dword);
        if (p == CVT_FAIL) return RC_ERROR;
        k_pos.vword.integr = p;
        return RC_OK;
    }
    case TC_KWSUBJECT: {
        descrip s;
        if (!cnv_str(v, &s)) return pending(103, v);
        k_subject = s;
        k_pos.vword.integr = 1;
        return RC_OK;
    }
    case TC_KWWINDOW:
        if (!is_null(*v) && (v->dword != DW_FILE || (v->vword.bptr->file.status & FST_WINDOW) == 0))
            return pending(140, v);
        *kw = *v;
        return RC_OK;
    case TC_KWSTRING: {
        descrip s;
        if (!cnv_str(v, &s)) return pending(103, v);
        *kw = s;
        return RC_OK;
    }
    case TC_KWEVENT:
        *kw = *v;
        return RC_OK;
    default:
        syserr("assignment to an unknown kind of variable");
    }
}

// Runs the assignment step for an operator: false when the operator must fail (an error
// that &error converted into failure, or a failed store).
bool store(dptr x, dptr v) {
    rc_t rc = asgn_step(x, v);
    if (rc == RC_PENDING_ERROR) err_msg(0, nullptr);
    return rc == RC_OK;
}

inline void deref_in_place(dptr d) {
    if (is_var(*d)) deref(d, d);
}

// x and y are substring trapped variables of the same variable, whose positions an
// exchange must correct.
bool same_subject(const descrip &x, const descrip &y) {
    if (x.dword != DW_TVSUBS || y.dword != DW_TVSUBS) return false;
    const descrip &a = x.vword.bptr->tvsubs.ssvar, &b = y.vword.bptr->tvsubs.ssvar;
    return a.vword.bptr == b.vword.bptr && (a.dword & DF_OFFSETMASK) == (b.dword & DF_OFFSETMASK);
}

inline b_tvsubs &subs(dptr d) {
    return d->vword.bptr->tvsubs;
}

// The two stores of an exchange of cargp[1] and cargp[2], whose values are in vals
// (x's, then y's). adj1 and adj2 are the position corrections made for substrings of one
// variable. False when the exchange fails.
bool exchange(dptr c, descrip *vals, word &adj1, word &adj2) {
    vals[0] = c[1];
    vals[1] = c[2];
    deref_in_place(&vals[0]);
    deref_in_place(&vals[1]);
    for (int i = 1; i <= 2; ++i) {
        if (!is_var(c[i])) {
            err_msg(111, &c[i]);
            return false;
        }
    }
    adj1 = adj2 = 0;
    if (same_subject(c[1], c[2])) {
        if (subs(&c[2]).sspos < subs(&c[1]).sspos)
            adj1 = subs(&c[1]).sslen - subs(&c[2]).sslen;
        else if (subs(&c[1]).sspos < subs(&c[2]).sspos)
            adj2 = subs(&c[2]).sslen - subs(&c[1]).sslen;
    }
    if (!store(&c[1], &vals[1])) return false;
    if (adj2 != 0) subs(&c[2]).sspos += adj2;
    if (!store(&c[2], &vals[0])) return false;
    if (adj1 != 0) subs(&c[1]).sspos += adj1;
    return true;
}

} // namespace

rc_t subs_asgn(dptr dest, dptr src) {
    char sbuf[MAX_CVT];
    // The text to insert, the variable's current string, the variable, the new string:
    // tended, since each allocation may move them.
    Tended<4> t;
    if (!cnv_tstr(sbuf, src, &t[0])) return pending(103, src);
    t[2] = subs(dest).ssvar;
    deref(&t[2], &t[1]);
    if (!is_string(t[1])) return pending(103, &t[1]);
    word pos = subs(dest).sspos, len = subs(dest).sslen;
    if (t[1].dword < pos + len - 1) return pending(205, nullptr);
    word newlen = t[1].dword - len + t[0].dword;
    char *p = alcstr(nullptr, static_cast<uword>(newlen));
    if (!p) return RC_PENDING_ERROR;
    std::memcpy(p, t[1].vword.sptr, static_cast<size_t>(pos - 1));
    std::memcpy(p + pos - 1, t[0].vword.sptr, static_cast<size_t>(t[0].dword));
    std::memcpy(p + pos - 1 + t[0].dword, t[1].vword.sptr + pos - 1 + len,
                static_cast<size_t>(t[1].dword - (pos - 1 + len)));
    t[3] = mk_str(newlen, p);
    descrip &var = t[2];
    if (var.dword == DW_TVTBL) {
        rc_t rc = tvtbl_asgn(&var, &t[3]);
        if (rc != RC_OK) return rc;
    } else if (var.dword == DW_KWSUBJECT) {
        k_subject = t[3];
        k_pos.vword.integr = 1;
    } else if (is_tvar(var)) {
        *var.vword.descptr = t[3];
    } else {
        *var_target(var) = t[3];
    }
    subs(dest).sslen = t[0].dword;
    return RC_OK;
}

signal_t Oasgn(int, dptr cargp) {
    deref_in_place(&cargp[2]);
    if (!is_var(cargp[1])) return fail_with(111, &cargp[1]);
    if (!store(&cargp[1], &cargp[2])) return SIGNAL_FAIL;
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}

signal_t Orasgn(int, dptr cargp) {
    deref_in_place(&cargp[2]);
    Tended<1> saved;
    deref(&cargp[1], &saved[0]);
    if (!is_var(cargp[1])) return fail_with(111, &cargp[1]);
    if (!store(&cargp[1], &cargp[2])) return SIGNAL_FAIL;
    cargp[0] = cargp[1];
    signal_t sig = interp(GF_CSUSP, cargp);
    if (sig != SIGNAL_FAIL) return sig;
    // Putting the old value back; a position that no longer fits &subject stays unrestored.
    if (asgn_step(&cargp[1], &saved[0]) == RC_PENDING_ERROR) err_msg(0, nullptr);
    return SIGNAL_FAIL;
}

signal_t Oswap(int, dptr cargp) {
    Tended<2> vals;
    word adj1, adj2;
    if (!exchange(cargp, vals.d, adj1, adj2)) return SIGNAL_FAIL;
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}

signal_t Orswap(int, dptr cargp) {
    Tended<2> vals;
    word adj1, adj2;
    if (!exchange(cargp, vals.d, adj1, adj2)) return SIGNAL_FAIL;
    cargp[0] = cargp[1];
    signal_t sig = interp(GF_CSUSP, cargp);
    if (sig != SIGNAL_FAIL) return sig;
    if (store(&cargp[1], &vals[0]) && adj2 != 0) subs(&cargp[2]).sspos -= adj2;
    if (store(&cargp[2], &vals[1]) && adj1 != 0) subs(&cargp[1]).sspos -= adj1;
    return SIGNAL_FAIL;
}
