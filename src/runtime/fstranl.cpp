// String analysis: any, bal, find, many, match and upto, which compute positions in a
// subject that defaults to &subject from &pos.
#include <cstring>
#include <utility>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "fscan.h"
#include "interp.h"

namespace {

// Positions in the subject after argument processing: i <= j, both in 1 .. length + 1.
struct Range {
    word i, j;
};

// Processes the subject args[0] and the range args[1], args[2] of an analysis function.
// The subject is left in its slot as a string (&subject when it was null), where the
// collector keeps it up to date while the function is suspended. A null i is &pos for the
// default subject and 1 otherwise; a null j is the end. False when the function must fail.
bool subject_range(dptr args, Range *r) {
    dptr s = &args[0], i = &args[1], j = &args[2];
    bool defaulted = is_null(*s);
    if (defaulted)
        *s = k_subject;
    else if (!str_arg(s))
        return false;
    word len = s->dword;
    if (is_null(*i))
        r->i = defaulted ? k_pos.vword.integr : 1;
    else if (!pos_arg(i, len, &r->i))
        return false;
    if (is_null(*j))
        r->j = len + 1;
    else if (!pos_arg(j, len, &r->j))
        return false;
    if (r->j < r->i) std::swap(r->i, r->j);
    return true;
}

// The character just after position p of string s.
inline unsigned char char_at(const descrip &s, word p) {
    return static_cast<unsigned char>(s.vword.sptr[p - 1]);
}

// True when the bytes of s from position p begin with those of pat (which must fit).
inline bool bytes_at(const descrip &s, word p, const descrip &pat) {
    return std::memcmp(s.vword.sptr + (p - 1), pat.vword.sptr, static_cast<size_t>(pat.dword)) == 0;
}

signal_t return_pos(dptr cargp, word p) {
    cargp[0] = mk_int(p);
    return SIGNAL_RETURN;
}

// Suspends position p; SIGNAL_FAIL asks for the next one, anything else is passed back.
signal_t suspend_pos(dptr cargp, word p) {
    cargp[0] = mk_int(p);
    return interp(GF_CSUSP, cargp);
}

} // namespace

// any(c, s, i, j)
signal_t Zany(int, dptr cargp) {
    Range r;
    b_cset c;
    if (!subject_range(&cargp[2], &r) || !cset_arg(&cargp[1], nullptr, &c)) return SIGNAL_FAIL;
    if (r.i >= r.j || !in_cset(c, char_at(cargp[2], r.i))) return SIGNAL_FAIL;
    return return_pos(cargp, r.i + 1);
}

// many(c, s, i, j)
signal_t Zmany(int, dptr cargp) {
    Range r;
    b_cset c;
    if (!subject_range(&cargp[2], &r) || !cset_arg(&cargp[1], nullptr, &c)) return SIGNAL_FAIL;
    word p = r.i;
    while (p < r.j && in_cset(c, char_at(cargp[2], p)))
        ++p;
    if (p == r.i) return SIGNAL_FAIL;
    return return_pos(cargp, p);
}

// upto(c, s, i, j)
signal_t Zupto(int, dptr cargp) {
    Range r;
    b_cset c;
    if (!subject_range(&cargp[2], &r) || !cset_arg(&cargp[1], nullptr, &c)) return SIGNAL_FAIL;
    for (word p = r.i; p < r.j; ++p) {
        // The subject is re-read from its slot: a suspension may have moved it.
        if (!in_cset(c, char_at(cargp[2], p))) continue;
        signal_t rc = suspend_pos(cargp, p);
        if (rc != SIGNAL_FAIL) return rc;
    }
    return SIGNAL_FAIL;
}

// find(s1, s2, i, j)
signal_t Zfind(int, dptr cargp) {
    Range r;
    if (!subject_range(&cargp[2], &r) || !str_arg(&cargp[1])) return SIGNAL_FAIL;
    for (word p = r.i; p <= r.j - cargp[1].dword; ++p) {
        if (!bytes_at(cargp[2], p, cargp[1])) continue;
        signal_t rc = suspend_pos(cargp, p);
        if (rc != SIGNAL_FAIL) return rc;
    }
    return SIGNAL_FAIL;
}

// match(s1, s2, i, j)
signal_t Zmatch(int, dptr cargp) {
    Range r;
    if (!subject_range(&cargp[2], &r)) return SIGNAL_FAIL;
    char sbuf[MAX_CVT];
    descrip pat;
    if (!cnv_tstr(sbuf, &cargp[1], &pat)) return fail_with(103, &cargp[1]);
    if (r.j - r.i < pat.dword || !bytes_at(cargp[2], r.i, pat)) return SIGNAL_FAIL;
    return return_pos(cargp, r.i + pat.dword);
}

// bal(c1, c2, c3, s, i, j): positions before a character of c1 at which the text from i is
// balanced in the openers c2 and closers c3; an unmatched closer ends the generation.
signal_t Zbal(int, dptr cargp) {
    Range r;
    b_cset c1, c2, c3;
    if (!subject_range(&cargp[4], &r) || !cset_arg(&cargp[1], &fullcs, &c1) ||
        !cset_arg(&cargp[2], &lparcs, &c2) || !cset_arg(&cargp[3], &rparcs, &c3))
        return SIGNAL_FAIL;
    word depth = 0;
    for (word p = r.i; p < r.j; ++p) {
        unsigned char ch = char_at(cargp[4], p);
        if (depth == 0 && in_cset(c1, ch)) {
            signal_t rc = suspend_pos(cargp, p);
            if (rc != SIGNAL_FAIL) return rc;
        }
        if (in_cset(c2, ch))
            ++depth;
        else if (in_cset(c3, ch))
            --depth;
        if (depth < 0) return SIGNAL_FAIL;
    }
    return SIGNAL_FAIL;
}
