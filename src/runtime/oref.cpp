// Reaching into values: subscripts x[i], sections x[i:j], element generation !x and random
// selection ?x, with the variables they produce, and the random-number generator of &random.
#include "oref.h"

#include <utility>

#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"
#include "rcomp.h"
#include "rlrgint.h"
#include "rstruct.h"
#include "rsys.h"

double rand_draw() {
    // The arithmetic is unsigned 32-bit, so it wraps modulo 2^32; the seed keeps 31 bits.
    uword x = static_cast<uword>(k_random.vword.integr) * 1103515245u + 453816694u;
    k_random.vword.integr = static_cast<word>(x & 0x7fffffffu);
    return k_random.vword.integr * 4.65661286e-10;
}

word rand_index(word n) {
    return static_cast<word>(n * rand_draw());
}

namespace {

// Each operator receives one scratch slot after its operands (the instruction pushes a null
// there); it lies on the interpreter stack, so the collector keeps it up to date, and holds
// the dereferenced operand.

// Converts the position operand *d to a word in *i. False when the operator must fail: a
// large integer (out of range), or anything else after error 101 has been reported.
bool position_operand(dptr d, word *i) {
    if (cnv_c_int(d, i)) return true;
    descrip big;
    if (!cnv_int(d, &big)) err_msg(101, d);
    return false;
}

// The one-character string holding byte c, from allchars: nothing is allocated.
descrip one_char(char c) {
    return mk_str(1, &allchars[static_cast<unsigned char>(c)]);
}

// Makes *res a substring trapped variable of len characters at position pos of the value of
// variable *var. A substring of a substring is made on the underlying variable, so that ssvar
// is never itself a substring. False after reporting an allocation failure.
bool substring_var(dptr var, word pos, word len, dptr res) {
    if (var->dword == DW_TVSUBS) {
        pos += var->vword.bptr->tvsubs.sspos - 1;
        var = &var->vword.bptr->tvsubs.ssvar;
    }
    b_tvsubs *bp = alcsubs(len, pos, var);
    if (bp == nullptr) {
        err_msg(0, nullptr);
        return false;
    }
    *res = mk_block(DW_TVSUBS, as_block(bp));
    return true;
}

// Makes *res a table-element trapped variable for key *key of table *tbl. False after
// reporting an allocation failure.
bool table_var(dptr tbl, dptr key, uword hn, dptr res) {
    b_tvtbl *bp = alctvtbl(tbl, key, hn);
    if (bp == nullptr) {
        err_msg(0, nullptr);
        return false;
    }
    *res = mk_block(DW_TVTBL, as_block(bp));
    return true;
}

// An offset variable naming field k (0-based) of record rp.
descrip field_var(b_record *rp, word k) {
    size_t off = offsetof(b_record, fields) + static_cast<size_t>(k) * sizeof(descrip);
    return mk_offvar(as_block(rp), static_cast<word>(off / VAR_SLOT));
}

// An offset variable naming slot s of element block bp.
descrip slot_var(b_lelem *bp, word s) {
    size_t off = offsetof(b_lelem, lslots) + static_cast<size_t>(s) * sizeof(descrip);
    return mk_offvar(as_block(bp), static_cast<word>(off / VAR_SLOT));
}

// Suspends the result in cargp[0]: true when the generation is resumed; otherwise *sig is
// the signal to pass back.
bool resumed(dptr cargp, signal_t *sig) {
    *sig = interp(GF_CSUSP, cargp);
    return *sig == SIGNAL_FAIL;
}

// Field k (1-based) of record *rec whose name is the string *s, or 0 when no field has it.
word field_named(const b_record &rec, const descrip &s) {
    const b_proc &cons = *rec.recdesc;
    for (word k = 0; k < cons.nparam; ++k) {
        const descrip &nm = cons.lnames[k];
        if (eq(nm, s)) return k + 1;
    }
    return 0;
}

// x[i] on the record in cargp[3] with subscript cargp[2]: a field by position or by name.
signal_t record_subscript(dptr cargp) {
    word nf = cargp[3].vword.bptr->record.recdesc->nparam;
    word k;
    if (cnv_c_int(&cargp[2], &k)) {
        k = cvpos(k, nf);
        if (k == CVT_FAIL || k > nf) return SIGNAL_FAIL;
    } else {
        char sbuf[MAX_CVT];
        descrip s;
        if (!cnv_tstr(sbuf, &cargp[2], &s)) return fail_with(101, &cargp[2]);
        // The conversion may have moved the record: it is read again from its slot.
        k = field_named(cargp[3].vword.bptr->record, s);
        if (k == 0) return SIGNAL_FAIL;
    }
    cargp[0] = field_var(&cargp[3].vword.bptr->record, k - 1);
    return SIGNAL_RETURN;
}

// x[i] on anything but a list, table or record: a character of a string. A string held by
// a variable gives a substring variable of length 1.
signal_t string_subscript(dptr cargp) {
    bool as_var = is_var(cargp[1]) && is_string(cargp[3]);
    char sbuf[MAX_CVT];
    if (!as_var && !cnv_tstr(sbuf, &cargp[3], &cargp[3])) return fail_with(114, &cargp[3]);
    word i;
    if (!position_operand(&cargp[2], &i)) return SIGNAL_FAIL;
    word len = cargp[3].dword;
    word p = cvpos(i, len);
    if (p == CVT_FAIL || p > len) return SIGNAL_FAIL;
    if (as_var) return substring_var(&cargp[1], p, 1, &cargp[0]) ? SIGNAL_RETURN : SIGNAL_FAIL;
    cargp[0] = one_char(cargp[3].vword.sptr[p - 1]);
    return SIGNAL_RETURN;
}

// Converts the bounds cargp[2], cargp[3] of a section of something of length len into
// ordered positions *i <= *j. False when the section must fail.
bool section_bounds(dptr cargp, word len, word *i, word *j) {
    if (!position_operand(&cargp[2], i) || !position_operand(&cargp[3], j)) return false;
    *i = cvpos(*i, len);
    *j = cvpos(*j, len);
    if (*i == CVT_FAIL || *j == CVT_FAIL) return false;
    if (*i > *j) std::swap(*i, *j);
    return true;
}

// ---- Element generation ----

// The characters of the string variable cargp[1] as substring variables. The variable is
// read again at every step, so that assignments through the results are seen.
signal_t bang_string_var(dptr cargp) {
    signal_t sig;
    for (word k = 1;; ++k) {
        deref(&cargp[1], &cargp[2]);
        if (!is_string(cargp[2])) return fail_with(103, &cargp[2]);
        if (k > cargp[2].dword) return SIGNAL_FAIL;
        if (!substring_var(&cargp[1], k, 1, &cargp[0])) return SIGNAL_FAIL;
        if (!resumed(cargp, &sig)) return sig;
    }
}

// The fields of the record in cargp[2] as variables; the count is taken once.
signal_t bang_record(dptr cargp) {
    signal_t sig;
    word nf = cargp[2].vword.bptr->record.recdesc->nparam;
    for (word k = 0; k < nf; ++k) {
        cargp[0] = field_var(&cargp[2].vword.bptr->record, k);
        if (!resumed(cargp, &sig)) return sig;
    }
    return SIGNAL_FAIL;
}

// The elements of the list in cargp[2] as variables. Each element block's count and link
// are read again after every resumption, so elements added at the end are generated too.
signal_t bang_list(dptr cargp) {
    signal_t sig;
    Tended<1> blk; // the element block being walked
    blk[0] = mk_block(DW_BLOCKREF, cargp[2].vword.bptr->list.listhead);
    while (blk[0].vword.bptr != nullptr) {
        for (word j = 0; j < blk[0].vword.bptr->lelem.nused; ++j) {
            b_lelem *bp = &blk[0].vword.bptr->lelem;
            cargp[0] = slot_var(bp, ring_slot(bp, bp->first + j));
            if (!resumed(cargp, &sig)) return sig;
        }
        blk[0].vword.bptr = blk[0].vword.bptr->lelem.listnext;
    }
    return SIGNAL_FAIL;
}

// The lines of the file in cargp[2] (the entries of a directory), read as read reads them.
// The file is checked again before every line, since the loop body may close it.
signal_t bang_file(dptr cargp) {
    // Typed lines of a window come through the window system, which is not linked in here.
    if (cargp[2].vword.bptr->file.status & FST_WINDOW) return SIGNAL_FAIL;
    signal_t sig;
    for (;;) {
        if (file_line(&cargp[2], &cargp[0], ELEM_CHUNK) != SIGNAL_RETURN) return SIGNAL_FAIL;
        if (!resumed(cargp, &sig)) return sig;
    }
}

// The characters of the value in cargp[2], which is not a string variable, as one-character
// strings; error 116 when it has no text.
signal_t bang_chars(dptr cargp) {
    char sbuf[MAX_CVT]; // lives as long as the generation
    if (!cnv_tstr(sbuf, &cargp[2], &cargp[2])) return fail_with(116, &cargp[2]);
    signal_t sig;
    for (word k = 0; k < cargp[2].dword; ++k) {
        cargp[0] = one_char(cargp[2].vword.sptr[k]);
        if (!resumed(cargp, &sig)) return sig;
    }
    return SIGNAL_FAIL;
}

// ---- Random selection ----

// Element number k (0-based) of set or table pb, counting the segments in order, the slots
// of each from the last down, and each chain in order; null when there are fewer.
union block *hash_element(union block *pb, word k) {
    b_set &h = pb->set; // a table header has the same leading fields
    for (int s = 0; s < HSEGS && h.hdir[s] != nullptr; ++s) {
        for (word slot = static_cast<word>(segsize[s]) - 1; slot >= 0; --slot) {
            for (union block *ep = h.hdir[s]->hslots[slot]; ep != nullptr; ep = ep->selem.clink)
                if (k-- == 0) return ep;
        }
    }
    return nullptr;
}

// ?L: a variable for a random element of the list in cargp[2].
signal_t random_list(dptr cargp) {
    b_list &l = cargp[2].vword.bptr->list;
    if (l.size == 0) return SIGNAL_FAIL;
    word i = rand_index(l.size);
    for (union block *b = l.listhead; b != nullptr; b = b->lelem.listnext) {
        b_lelem *bp = &b->lelem;
        if (i < bp->nused) {
            cargp[0] = slot_var(bp, ring_slot(bp, bp->first + i));
            return SIGNAL_RETURN;
        }
        i -= bp->nused;
    }
    syserr("list reference out of bounds in random");
}

// ?S and ?T: a random member of the set, or a variable for a random element of the table,
// in cargp[2].
signal_t random_hashed(dptr cargp) {
    bool tbl = cargp[2].dword == DW_TABLE;
    word n = cargp[2].vword.bptr->set.size;
    if (n == 0) return SIGNAL_FAIL;
    union block *ep = hash_element(cargp[2].vword.bptr, rand_index(n));
    if (ep == nullptr)
        syserr(tbl ? "table reference out of bounds in random"
                   : "set reference out of bounds in random");
    if (!tbl) {
        cargp[0] = ep->selem.setmem;
        return SIGNAL_RETURN;
    }
    return table_var(&cargp[2], &ep->telem.tref, ep->telem.hashnum, &cargp[0]) ? SIGNAL_RETURN
                                                                               : SIGNAL_FAIL;
}

// ?i for the integer value of cargp[2]; error 113 for values that are not integers.
signal_t random_number(dptr cargp) {
    descrip v;
    if (!cnv_int(&cargp[2], &v)) return fail_with(113, &cargp[2]);
    if (v.dword == DW_LARGEINT) {
        if (v.vword.bptr->bignum.sign != 0) return fail_with(205, &v);
        cargp[2] = v;
        if (bigrand(&cargp[2], &cargp[0]) == RC_OK) return SIGNAL_RETURN;
        return fail_with(0, nullptr);
    }
    word m = v.vword.integr;
    if (m < 0) return fail_with(205, &v);
    if (m > 0) {
        cargp[0] = mk_int(rand_index(m) + 1);
        return SIGNAL_RETURN;
    }
    b_real *rp = alcreal(rand_draw());
    if (rp == nullptr) return fail_with(0, nullptr);
    cargp[0] = mk_block(DW_REAL, as_block(rp));
    return SIGNAL_RETURN;
}

// ?c: one of the members of the cset in cargp[2], as a one-character string.
signal_t random_cset(dptr cargp) {
    char sbuf[MAX_CVT];
    descrip s;
    cstos(cargp[2].vword.bptr->cset.bits, &s, sbuf);
    if (s.dword == 0) return SIGNAL_FAIL;
    cargp[0] = one_char(s.vword.sptr[rand_index(s.dword)]);
    return SIGNAL_RETURN;
}

} // namespace

// cargp[1] x, cargp[2] i, cargp[3] scratch.
signal_t Osubsc(int, dptr cargp) {
    deref(&cargp[2], &cargp[2]);
    deref(&cargp[1], &cargp[3]);
    switch (cargp[3].dword) {
    case DW_LIST: {
        word i;
        if (!position_operand(&cargp[2], &i)) return SIGNAL_FAIL;
        return list_subscript(&cargp[3].vword.bptr->list, i, &cargp[0]);
    }
    case DW_TABLE:
        return table_var(&cargp[3], &cargp[2], hash(&cargp[2]), &cargp[0]) ? SIGNAL_RETURN
                                                                           : SIGNAL_FAIL;
    case DW_RECORD:
        return record_subscript(cargp);
    default:
        return string_subscript(cargp);
    }
}

// cargp[1] x, cargp[2] i, cargp[3] j, cargp[4] scratch.
signal_t Osect(int, dptr cargp) {
    deref(&cargp[3], &cargp[3]);
    deref(&cargp[2], &cargp[2]);
    deref(&cargp[1], &cargp[4]);
    word i, j;
    if (cargp[4].dword == DW_LIST) {
        if (!section_bounds(cargp, cargp[4].vword.bptr->list.size, &i, &j)) return SIGNAL_FAIL;
        if (cplist(&cargp[4], &cargp[0], i, j) == RC_OK) return SIGNAL_RETURN;
        return fail_with(0, nullptr);
    }
    bool as_var = is_var(cargp[1]) && is_string(cargp[4]);
    if (!as_var && !cnv_str(&cargp[4], &cargp[4])) return fail_with(110, &cargp[4]);
    if (!section_bounds(cargp, cargp[4].dword, &i, &j)) return SIGNAL_FAIL;
    if (as_var) return substring_var(&cargp[1], i, j - i, &cargp[0]) ? SIGNAL_RETURN : SIGNAL_FAIL;
    cargp[0] = mk_str(j - i, cargp[4].vword.sptr + i - 1);
    return SIGNAL_RETURN;
}

// cargp[1] x, cargp[2] scratch.
signal_t Obang(int, dptr cargp) {
    deref(&cargp[1], &cargp[2]);
    if (is_var(cargp[1]) && is_string(cargp[2])) return bang_string_var(cargp);
    switch (cargp[2].dword) {
    case DW_FILE:
        return bang_file(cargp);
    case DW_RECORD:
        return bang_record(cargp);
    case DW_LIST:
        return bang_list(cargp);
    case DW_SET:
    case DW_TABLE:
        // The hash generator takes the structure from cargp[1].
        cargp[1] = cargp[2];
        return hgen(cargp, cargp[2].dword == DW_SET ? HGen::member : HGen::variable);
    default:
        return bang_chars(cargp);
    }
}

// cargp[1] x, cargp[2] scratch.
signal_t Orandom(int, dptr cargp) {
    deref(&cargp[1], &cargp[2]);
    if (is_string(cargp[2])) {
        word n = cargp[2].dword;
        if (n == 0) return SIGNAL_FAIL;
        word k = rand_index(n);
        if (!is_var(cargp[1])) {
            cargp[0] = mk_str(1, cargp[2].vword.sptr + k);
            return SIGNAL_RETURN;
        }
        return substring_var(&cargp[1], k + 1, 1, &cargp[0]) ? SIGNAL_RETURN : SIGNAL_FAIL;
    }
    switch (cargp[2].dword) {
    case DW_CSET:
        return random_cset(cargp);
    case DW_RECORD: {
        b_record *rp = &cargp[2].vword.bptr->record;
        word n = rp->recdesc->nparam;
        if (n == 0) return SIGNAL_FAIL;
        cargp[0] = field_var(rp, rand_index(n));
        return SIGNAL_RETURN;
    }
    case DW_LIST:
        return random_list(cargp);
    case DW_SET:
    case DW_TABLE:
        return random_hashed(cargp);
    default:
        return random_number(cargp);
    }
}
