// String scanning: entering and leaving a scanning environment (s ? e), the reversible
// matching routines tab, move and =s, and pos.
#include "fscan.h"

#include <cstring>
#include <utility>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"

bool str_arg(dptr arg) {
    descrip s;
    if (!cnv_str(arg, &s)) {
        err_msg(103, arg);
        return false;
    }
    *arg = s;
    return true;
}

bool int_arg(dptr arg, C_integer *i) {
    if (cnv_c_int(arg, i)) return true;
    err_msg(101, arg);
    return false;
}

bool pos_arg(dptr arg, word len, word *pos) {
    C_integer i;
    if (!int_arg(arg, &i)) return false;
    *pos = cvpos(i, len);
    return *pos != CVT_FAIL;
}

bool cset_arg(dptr arg, const b_cset *df, b_cset *cs) {
    // A cset (the usual argument) or the default needs no conversion.
    const b_cset *given = nullptr;
    if (arg->dword == DW_CSET)
        given = &arg->vword.bptr->cset;
    else if (df && is_null(*arg))
        given = df;
    if (given) {
        std::memcpy(cs->bits, given->bits, sizeof cs->bits);
        return true;
    }
    descrip d;
    if (!cnv_tcset(cs, arg, &d)) {
        err_msg(104, arg);
        return false;
    }
    const b_cset *got = &d.vword.bptr->cset;
    if (got != cs) std::memcpy(cs->bits, got->bits, sizeof cs->bits);
    return true;
}

// While e runs the pair holds the environment outside the scan; while the scan's result is
// in use it holds the environment inside it.
void exchange_env(dptr pair) {
    descrip t = k_subject;
    k_subject = pair[0];
    pair[0] = t;
    word p = k_pos.vword.integr;
    k_pos.vword.integr = pair[1].vword.integr;
    pair[1].vword.integr = p;
}

namespace {

// A procedure frame remembers the outermost active scan inside it, so that its suspension
// can hand the caller's environment back (the interpreter exchanges through pf_scan).
void claim_scan(dptr pair) {
    if (pfp && !pfp->pf_scan) pfp->pf_scan = pair;
}
void release_scan(dptr pair) {
    if (pfp && pfp->pf_scan == pair) pfp->pf_scan = nullptr;
}

// The characters of &subject between positions a and b, in either order; no copy is made.
descrip subject_between(word a, word b) {
    if (a > b) std::swap(a, b);
    return mk_str(b - a, k_subject.vword.sptr + (a - 1));
}

// True when variable d names the scanning environment itself: &pos, &subject or a substring
// of &subject.
bool names_environment(const descrip &d) {
    if (d.dword == DW_KWPOS || d.dword == DW_KWSUBJECT) return true;
    return d.dword == DW_TVSUBS && d.vword.bptr->tvsubs.ssvar.dword == DW_KWSUBJECT;
}

// Suspends the match in cargp[0], made with &pos moved away from oldpos. On resumption
// &pos goes back to oldpos and the match fails, unless the subject has meanwhile become too
// short for oldpos (error 205 with &pos). Unwinding signals pass through unchanged.
signal_t suspend_match(dptr cargp, word oldpos) {
    signal_t rc = interp(GF_CSUSP, cargp);
    if (rc != SIGNAL_FAIL) return rc;
    if (oldpos > k_subject.dword + 1) return fail_with(205, &k_pos);
    k_pos.vword.integr = oldpos;
    return SIGNAL_FAIL;
}

// Moves &pos to newpos and suspends the characters passed over.
signal_t match_to(dptr cargp, word newpos) {
    word oldpos = k_pos.vword.integr;
    k_pos.vword.integr = newpos;
    cargp[0] = subject_between(oldpos, newpos);
    return suspend_match(cargp, oldpos);
}

} // namespace

// cargp[0]: the new subject; cargp[1], cargp[2]: the environment outside, pushed by the
// instruction. The result is a variable naming that pair, for Oescan.
signal_t Obscan(int, dptr cargp) {
    descrip s;
    deref(&cargp[0], &s);
    cargp[0] = s;
    if (!str_arg(&cargp[0])) return SIGNAL_FAIL;
    dptr pair = &cargp[1];
    pf_marker *entry = pfp;
    k_subject = cargp[0];
    k_pos.vword.integr = 1;
    claim_scan(pair);
    cargp[0] = mk_var(pair);
    signal_t rc = interp(GF_CSUSP, cargp);
    // A different frame means a procedure suspension or return passed through, which has
    // already dealt with the environment.
    if (pfp != entry) return rc;
    k_subject = pair[0];
    k_pos.vword.integr = pair[1].vword.integr;
    release_scan(pair);
    return rc;
}

// cargp[0]: the variable made by Obscan; cargp[1]: a result of e, which becomes the result
// of the scan with the outside environment in force. A result naming the environment is
// taken as its value inside the scan, before that environment is put away; other variables
// stay assignable.
signal_t Oescan(int, dptr cargp) {
    if (names_environment(cargp[1])) {
        descrip v;
        deref(&cargp[1], &v);
        cargp[1] = v;
    }
    std::swap(cargp[0], cargp[1]);
    // A hand-made icode file may end a scan that it never began.
    if (cargp[1].dword != DW_VARIABLE) syserr("end of a scan that was not begun");
    dptr pair = cargp[1].vword.descptr;
    pf_marker *entry = pfp;
    exchange_env(pair);
    release_scan(pair);
    signal_t rc = interp(GF_CSUSP, cargp);
    if (pfp != entry) return rc;
    // Back inside e (resumed, or on the way out through Obscan, which restores the outside).
    exchange_env(pair);
    claim_scan(pair);
    return rc;
}

signal_t Kpos(int, dptr cargp) {
    return keyword_var(cargp, DW_KWPOS, &k_pos);
}
signal_t Ksubject(int, dptr cargp) {
    return keyword_var(cargp, DW_KWSUBJECT, &k_subject);
}

signal_t Zmove(int, dptr cargp) {
    C_integer i;
    if (!int_arg(&cargp[1], &i)) return SIGNAL_FAIL;
    int64_t to = static_cast<int64_t>(k_pos.vword.integr) + i;
    if (to <= 0 || to > static_cast<int64_t>(k_subject.dword) + 1) return SIGNAL_FAIL;
    return match_to(cargp, static_cast<word>(to));
}

signal_t Ztab(int, dptr cargp) {
    word to;
    if (!pos_arg(&cargp[1], k_subject.dword, &to)) return SIGNAL_FAIL;
    return match_to(cargp, to);
}

signal_t Zpos(int, dptr cargp) {
    word p;
    if (!pos_arg(&cargp[1], k_subject.dword, &p) || p != k_pos.vword.integr) return SIGNAL_FAIL;
    cargp[0] = mk_int(p);
    return SIGNAL_RETURN;
}

// =s: the result is the converted s itself, not the matched part of the subject.
signal_t Otabmat(int, dptr cargp) {
    if (!str_arg(&cargp[1])) return SIGNAL_FAIL;
    word oldpos = k_pos.vword.integr;
    word n = cargp[1].dword;
    if (n > k_subject.dword - (oldpos - 1) ||
        std::memcmp(k_subject.vword.sptr + (oldpos - 1), cargp[1].vword.sptr,
                    static_cast<size_t>(n)) != 0)
        return SIGNAL_FAIL;
    k_pos.vword.integr = oldpos + n;
    cargp[0] = cargp[1];
    return suspend_match(cargp, oldpos);
}
