// Built-in functions that work on values of any type: sort, sortf, copy, type, image, serial,
// args, char, ord, the bit functions, seq, name, variable, function, display, runerr and
// errorclear; and the variable-name routines behind name and variable.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "init.h"
#include "interp.h"
#include "opcode.h"
#include "ralc.h"
#include "rcomp.h"
#include "rdebug.h"
#include "rlrgint.h"
#include "rmisc.h"
#include "rstruct.h"

namespace {

descrip str_of(const char *s) {
    return mk_str(static_cast<word>(std::strlen(s)), s);
}

// ---- Sorting ----

// Makes *res a new list of n null elements held in one element block, slots 0 .. n-1.
// RC_OK or RC_PENDING_ERROR.
rc_t new_list(word n, dptr res) {
    b_list *l = alclist(n);
    if (l == nullptr) return RC_PENDING_ERROR;
    TendedBlock<b_list> lp(l, DW_LIST);
    b_lelem *bp = alclstb(n > 0 ? n : MINLISTSLOTS, 0, n);
    if (bp == nullptr) return RC_PENDING_ERROR;
    lp->listhead = lp->listtail = as_block(bp);
    *res = lp.desc();
    return RC_OK;
}

// The slots of a list made by new_list or cplist.
dptr slots_of(const descrip &l) {
    return l.vword.bptr->list.listhead->lelem.lslots;
}

// Applies f to every element of set or table pb in gathering order: segment by segment,
// within a segment from the highest slot down, along each chain. f must not allocate.
template <class F>
void each_member(union block *pb, F f) {
    b_set &h = pb->set;
    for (int i = 0; i < HSEGS && h.hdir[i] != nullptr; ++i)
        for (uword j = segsize[i]; j-- > 0;)
            for (union block *e = h.hdir[i]->hslots[j]; e != nullptr; e = e->selem.clink)
                f(e);
}

// Makes *res a new unsorted list of the elements of the list, record or set *x (tended by
// the caller's stack slot). RC_OK or RC_PENDING_ERROR.
rc_t gather(dptr x, dptr res) {
    if (x->dword == DW_LIST) return cplist(x, res, 1, x->vword.bptr->list.size + 1);
    Tended<1> t;
    t[0] = *x;
    word n =
        x->dword == DW_RECORD ? x->vword.bptr->record.recdesc->nparam : x->vword.bptr->set.size;
    if (new_list(n, res) != RC_OK) return RC_PENDING_ERROR;
    dptr out = slots_of(*res);
    union block *bp = t[0].vword.bptr;
    if (t[0].dword == DW_RECORD)
        std::memcpy(static_cast<void *>(out), bp->record.fields, count_of(n) * sizeof(descrip));
    else
        each_member(bp, [&](union block *e) { *out++ = e->selem.setmem; });
    return RC_OK;
}

// A key and its value, sorted as a unit.
struct dpair {
    descrip dr;
    descrip dv;
};
static_assert(sizeof(dpair) == 2 * sizeof(descrip));

int cmp_desc(const void *a, const void *b) {
    return anycmp(static_cast<dptr>(const_cast<void *>(a)),
                  static_cast<dptr>(const_cast<void *>(b)));
}
int trcmp3(const void *a, const void *b) {
    return anycmp(&static_cast<dpair *>(const_cast<void *>(a))->dr,
                  &static_cast<dpair *>(const_cast<void *>(b))->dr);
}
int tvcmp4(const void *a, const void *b) {
    return anycmp(&static_cast<dpair *>(const_cast<void *>(a))->dv,
                  &static_cast<dpair *>(const_cast<void *>(b))->dv);
}

// Makes *res the flat list key, value, key, value ... of table *x with the pairs sorted by
// key (by_value false) or by value. RC_OK or RC_PENDING_ERROR.
rc_t sorted_pairs(dptr x, bool by_value, dptr res) {
    Tended<1> t;
    t[0] = *x;
    word n = x->vword.bptr->table.size;
    if (new_list(2 * n, res) != RC_OK) return RC_PENDING_ERROR;
    dpair *out = reinterpret_cast<dpair *>(slots_of(*res));
    each_member(t[0].vword.bptr, [&](union block *e) { *out++ = {e->telem.tref, e->telem.tval}; });
    std::qsort(slots_of(*res), count_of(n), sizeof(dpair), by_value ? tvcmp4 : trcmp3);
    return RC_OK;
}

// Makes *res the list of two-element lists [key, value] of the sorted flat list *flat.
rc_t pair_lists(dptr flat, dptr res) {
    Tended<3> t; // the flat list, the result, the pair being made
    t[0] = *flat;
    word n = flat->vword.bptr->list.size / 2;
    if (new_list(n, &t[1]) != RC_OK) return RC_PENDING_ERROR;
    for (word k = 0; k < n; ++k) {
        if (new_list(2, &t[2]) != RC_OK) return RC_PENDING_ERROR;
        std::memcpy(static_cast<void *>(slots_of(t[2])), &slots_of(t[0])[2 * k],
                    2 * sizeof(descrip));
        slots_of(t[1])[k] = t[2];
    }
    *res = t[1];
    return RC_OK;
}

// The field of sortf.
word sort_field;

// The sort_field-th field of a record or element of a list, or null when it has none.
dptr nth(dptr d) {
    union block *bp = d->vword.bptr;
    word n = d->dword == DW_RECORD ? bp->record.recdesc->nparam : bp->list.size;
    word p = cvpos(sort_field, n);
    if (p == CVT_FAIL || p > n) return nullptr;
    return d->dword == DW_RECORD ? &bp->record.fields[p - 1] : list_slot(&bp->list, p);
}

// Orders by the sort_field-th fields; elements without one come first; otherwise by value.
int nthcmp(const void *a, const void *b) {
    dptr d1 = static_cast<dptr>(const_cast<void *>(a)),
         d2 = static_cast<dptr>(const_cast<void *>(b));
    if (d1->dword == d2->dword && (d1->dword == DW_RECORD || d1->dword == DW_LIST)) {
        dptr f1 = nth(d1), f2 = nth(d2);
        if (f1 != nullptr && f2 == nullptr) return 1;
        if (f1 == nullptr && f2 != nullptr) return -1;
        if (f1 != nullptr) {
            int c = anycmp(f1, f2);
            if (c != 0) return c;
        }
    }
    return anycmp(d1, d2);
}

bool is_sortable(const descrip &d) {
    return d.dword == DW_LIST || d.dword == DW_RECORD || d.dword == DW_SET;
}

// Sorts the n integers d[0 .. n) by value, through a copy that pairs each with its value;
// false, with nothing done, when one does not fit in 64 bits or memory runs out.
bool sort_integers(descrip *d, size_t n) {
    struct keyed {
        int64_t v;
        descrip d;
    };
    auto *k = static_cast<keyed *>(std::malloc(n * sizeof(keyed)));
    if (k == nullptr) return false;
    for (size_t i = 0; i < n; ++i) {
        k[i].d = d[i];
        if (d[i].dword == DW_INTEGER) {
            k[i].v = d[i].vword.integr;
        } else if (!big_to_int64(d[i], &k[i].v)) {
            std::free(k);
            return false;
        }
    }
    std::sort(k, k + n, [](const keyed &a, const keyed &b) { return a.v < b.v; });
    for (size_t i = 0; i < n; ++i)
        d[i] = k[i].d;
    std::free(k);
    return true;
}

// Sorts d[0 .. n) as qsort with cmp_desc would, without a call for each comparison, when the
// values are all strings or all integers of up to 64 bits; false, with nothing done,
// otherwise. Equal strings, like equal integers, are the same value, so the order among them
// that qsort would leave cannot be told from any other.
bool sort_by_kind(descrip *d, size_t n) {
    bool words = true, integers = true, strings = true;
    for (size_t i = 0; i < n && (integers || strings); ++i) {
        words = words && d[i].dword == DW_INTEGER;
        integers = integers && (d[i].dword == DW_INTEGER || d[i].dword == DW_LARGEINT);
        strings = strings && is_string(d[i]);
    }
    if (strings) {
        std::sort(d, d + n, [](descrip &a, descrip &b) { return lexcmp(&a, &b) < 0; });
        return true;
    }
    if (words) {
        std::sort(d, d + n, [](const descrip &a, const descrip &b) {
            return a.vword.integr < b.vword.integr;
        });
        return true;
    }
    return integers && sort_integers(d, n);
}

// Sorts the elements of the list in cargp[0] with cmp.
void sort_result(dptr cargp, int (*cmp)(const void *, const void *)) {
    descrip *d = slots_of(cargp[0]);
    size_t n = count_of(cargp[0].vword.bptr->list.size);
    if (cmp == cmp_desc && sort_by_kind(d, n)) return;
    std::qsort(d, n, sizeof(descrip), cmp);
}

// sort of a table in mode i (1 to 4).
signal_t sort_table(dptr cargp, word i) {
    if (sorted_pairs(&cargp[1], i == 2 || i == 4, &cargp[0]) != RC_OK) return fail_with(0, nullptr);
    if (i <= 2 && pair_lists(&cargp[0], &cargp[0]) != RC_OK) return fail_with(0, nullptr);
    return SIGNAL_RETURN;
}

// ---- Bits ----

// Converts cargp[1 .. n] to integers of either size in place; false after error 101.
bool int_args(dptr cargp, int n) {
    for (int k = 1; k <= n; ++k)
        if (!cnv_int(&cargp[k], &cargp[k])) {
            err_msg(101, &cargp[k]);
            return false;
        }
    return true;
}

// A bitwise function of two integers: op on two words, big otherwise.
signal_t bitwise(dptr cargp, word (*op)(word, word), rc_t (*big)(dptr, dptr, dptr)) {
    if (!int_args(cargp, 2)) return SIGNAL_FAIL;
    if (is_integer(cargp[1]) && is_integer(cargp[2]))
        return give(cargp, mk_int(op(cargp[1].vword.integr, cargp[2].vword.integr)));
    if (big(&cargp[1], &cargp[2], &cargp[0]) != RC_OK) return fail_with(0, nullptr);
    return SIGNAL_RETURN;
}

// i shifted by j bits when the shift stays within a word; false when it needs bigshift.
bool word_shift(word i, word j, word *r) {
    if (j > 31) return false;
    if (i != 0 && j > 0 && static_cast<uword>(i) >= (uword{1} << (31 - j))) return false;
    if (j < -31)
        *r = i < 0 ? -1 : 0;
    else if (j >= 0)
        *r = static_cast<word>(static_cast<uword>(i) << j);
    else if (i < 0)
        *r = ~(static_cast<word>(~static_cast<uword>(i) >> -j));
    else
        *r = i >> -j;
    return true;
}

} // namespace

// ---- Sorting and copying ----

signal_t Zsort(int, dptr cargp) {
    if (cargp[1].dword == DW_TABLE) {
        C_integer i;
        if (!def_c_int(&cargp[2], 1, &i)) return fail_with(101, &cargp[2]);
        if (i < 1 || i > 4) return ifail_with(205, i);
        return sort_table(cargp, i);
    }
    if (!is_sortable(cargp[1])) return fail_with(115, &cargp[1]);
    if (gather(&cargp[1], &cargp[0]) != RC_OK) return fail_with(0, nullptr);
    sort_result(cargp, cmp_desc);
    return SIGNAL_RETURN;
}

signal_t Zsortf(int, dptr cargp) {
    if (!is_sortable(cargp[1])) return fail_with(125, &cargp[1]);
    C_integer i;
    if (!def_c_int(&cargp[2], 1, &i)) return fail_with(101, &cargp[2]);
    if (i == 0) return ifail_with(205, 0);
    if (gather(&cargp[1], &cargp[0]) != RC_OK) return fail_with(0, nullptr);
    sort_field = i;
    sort_result(cargp, nthcmp);
    return SIGNAL_RETURN;
}

signal_t Zcopy(int, dptr cargp) {
    dptr x = &cargp[1];
    rc_t rc = RC_OK;
    switch (x->dword) {
    case DW_LIST:
        rc = cplist(x, &cargp[0], 1, x->vword.bptr->list.size + 1);
        break;
    case DW_SET:
    case DW_TABLE:
        rc = cpset(x, &cargp[0], x->vword.bptr->set.size);
        break;
    case DW_RECORD: {
        b_record *rp =
            alcrecd(x->vword.bptr->record.recdesc->nparam, x->vword.bptr->record.recdesc);
        if (rp == nullptr) return fail_with(0, nullptr);
        // x lies on the interpreter stack, so it was updated if the record moved.
        const b_record &old = x->vword.bptr->record;
        std::memcpy(static_cast<void *>(rp->fields), old.fields,
                    count_of(old.recdesc->nparam) * sizeof(descrip));
        return give(cargp, mk_block(DW_RECORD, as_block(rp)));
    }
    default:
        // Values up to procedures and co-expressions are their own copies; anything else
        // (external values, internal blocks) has none.
        if (is_string(*x) || (!is_var(*x) && (type_of(*x) <= TC_PROC || x->dword == DW_COEXPR)))
            return give(cargp, *x);
        return fail_with(123, x);
    }
    return rc == RC_OK ? SIGNAL_RETURN : fail_with(0, nullptr);
}

// ---- Types, images and serial numbers ----

signal_t Ztype(int, dptr cargp) {
    static constexpr const char *names[NTYPECODES] = {
        "null",  "integer", "integer", "real",  "cset",          "file",     "procedure",
        nullptr, "list",    nullptr,   "set",   nullptr,         "table",    nullptr,
        nullptr, nullptr,   nullptr,   nullptr, "co-expression", "external",
    };
    const descrip &x = cargp[1];
    if (is_string(x)) return give(cargp, lit_desc("string"));
    const char *name = is_typed(x) && !is_var(x) ? names[type_of(x)] : nullptr;
    if (x.dword == DW_RECORD) return give(cargp, x.vword.bptr->record.recdesc->pname);
    if (x.dword == DW_FILE && (x.vword.bptr->file.status & FST_WINDOW)) name = "window";
    if (name == nullptr) return fail_with(123, &cargp[1]);
    return give(cargp, str_of(name));
}

signal_t Zimage(int, dptr cargp) {
    if (getimage(&cargp[1], &cargp[0]) != RC_OK) return fail_with(0, nullptr);
    return SIGNAL_RETURN;
}

signal_t Zserial(int, dptr cargp) {
    union block *bp = cargp[1].vword.bptr;
    switch (cargp[1].dword) {
    case DW_RECORD:
        return give(cargp, mk_int(bp->record.id));
    case DW_LIST:
        return give(cargp, mk_int(bp->list.id));
    case DW_SET:
        return give(cargp, mk_int(bp->set.id));
    case DW_TABLE:
        return give(cargp, mk_int(bp->table.id));
    case DW_COEXPR:
        return give(cargp, mk_int(bp->coexpr.id));
    case DW_FILE: {
        long canvas, context;
        descrip label;
        if (!window_ident(&bp->file, &canvas, &context, &label)) return SIGNAL_FAIL;
        return give(cargp, mk_int(static_cast<word>(canvas)));
    }
    default:
        return SIGNAL_FAIL;
    }
}

signal_t Zargs(int, dptr cargp) {
    if (cargp[1].dword != DW_PROC) return fail_with(106, &cargp[1]);
    return give(cargp, mk_int(cargp[1].vword.bptr->proc.nparam));
}

// ---- Characters ----

signal_t Zchar(int, dptr cargp) {
    C_integer i;
    if (!cnv_c_int(&cargp[1], &i)) return fail_with(101, &cargp[1]);
    if (i < 0 || i > 255) return ifail_with(205, i);
    return give(cargp, mk_str(1, &allchars[i]));
}

signal_t Zord(int, dptr cargp) {
    char sbuf[MAX_CVT];
    descrip s;
    if (!cnv_tstr(sbuf, &cargp[1], &s)) return fail_with(103, &cargp[1]);
    if (s.dword != 1) {
        // The offending value must outlive sbuf.
        if (!cnv_str(&cargp[1], &cargp[1])) return fail_with(103, &cargp[1]);
        return fail_with(205, &cargp[1]);
    }
    return give(cargp, mk_int(static_cast<unsigned char>(s.vword.sptr[0])));
}

// ---- Bit operations ----

signal_t Ziand(int, dptr cargp) {
    return bitwise(
        cargp, [](word a, word b) { return a & b; }, bigand);
}
signal_t Zior(int, dptr cargp) {
    return bitwise(
        cargp, [](word a, word b) { return a | b; }, bigor);
}
signal_t Zixor(int, dptr cargp) {
    return bitwise(
        cargp, [](word a, word b) { return a ^ b; }, bigxor);
}

signal_t Zicom(int, dptr cargp) {
    if (!int_args(cargp, 1)) return SIGNAL_FAIL;
    if (is_integer(cargp[1])) return give(cargp, mk_int(~cargp[1].vword.integr));
    descrip minus1 = mk_int(-1);
    if (bigsub(&minus1, &cargp[1], &cargp[0]) != RC_OK) return fail_with(0, nullptr);
    return SIGNAL_RETURN;
}

signal_t Zishift(int, dptr cargp) {
    if (!int_args(cargp, 2)) return SIGNAL_FAIL;
    if (!is_integer(cargp[2])) return fail_with(101, &cargp[2]);
    word r;
    if (is_integer(cargp[1]) && word_shift(cargp[1].vword.integr, cargp[2].vword.integr, &r))
        return give(cargp, mk_int(r));
    if (bigshift(&cargp[1], &cargp[2], &cargp[0]) != RC_OK) return fail_with(0, nullptr);
    return SIGNAL_RETURN;
}

// ---- Generators ----

signal_t Zseq(int, dptr cargp) {
    C_integer i, j;
    if (!def_c_int(&cargp[1], 1, &i)) return fail_with(101, &cargp[1]);
    if (!def_c_int(&cargp[2], 1, &j)) return fail_with(101, &cargp[2]);
    if (j == 0) return ifail_with(211, 0);
    for (;;) {
        cargp[0] = mk_int(i);
        signal_t sig = interp(GF_CSUSP, cargp);
        if (sig != SIGNAL_FAIL) return sig;
        i = static_cast<word>(static_cast<uword>(i) + static_cast<uword>(j));
        if (j > 0 ? i < INT32_MIN + j : i > INT32_MAX + j) break;
    }
    // The overflow belongs to the call of seq itself in the traceback.
    lastop = OP_INVOKE;
    xnargs = 2;
    xargp = cargp;
    cargp[0] = mk_block(DW_PROC, as_block(&Bseq));
    return fail_with(203, nullptr);
}

signal_t Zfunction(int, dptr cargp) {
    for (const pstrnm *p = pntab; p->pstrep != nullptr; ++p) {
        cargp[0] = str_of(p->pstrep);
        signal_t sig = interp(GF_CSUSP, cargp);
        if (sig != SIGNAL_FAIL) return sig;
    }
    return SIGNAL_FAIL;
}

// ---- Variables and their names ----

signal_t Zname(int, dptr cargp) {
    if (!is_var(cargp[1])) return fail_with(111, &cargp[1]);
    if (get_name(&cargp[1], &cargp[0]) == RC_PENDING_ERROR) return fail_with(0, nullptr);
    return SIGNAL_RETURN;
}

signal_t Zvariable(int, dptr cargp) {
    descrip s;
    if (!cnv_c_str(&cargp[1], &s)) return fail_with(103, &cargp[1]);
    if (getvar(s.vword.sptr, &cargp[0]) == RC_ERROR) return SIGNAL_FAIL;
    return SIGNAL_RETURN;
}

signal_t Zdisplay(int, dptr cargp) {
    C_integer i;
    if (!def_c_int(&cargp[1], k_level, &i)) return fail_with(101, &cargp[1]);
    if (is_null(cargp[2])) cargp[2] = mk_block(DW_FILE, as_block(&k_errout));
    if (cargp[2].dword != DW_FILE) return fail_with(105, &cargp[2]);
    const b_file &fb = cargp[2].vword.bptr->file;
    if ((fb.status & FST_WRITE) == 0 || (fb.status & FST_WINDOW) != 0)
        return fail_with(213, &cargp[2]);
    if (i < 0) return ifail_with(205, i);
    if (i > k_level) i = k_level;
    FILE *f = fb.fd.fp;
    const b_coexpr &ce = k_current.vword.bptr->coexpr;
    std::fprintf(f, "co-expression_%ld(%ld)\n\n", static_cast<long>(ce.id),
                 static_cast<long>(ce.size));
    std::fflush(f);
    if (xdisp(pfp, glbl_argp, i, f) != RC_OK) return fail_with(305, nullptr);
    return give(cargp, nulldesc);
}

// ---- Errors ----

signal_t Zrunerr(int nargs, dptr cargp) {
    C_integer i;
    if (!cnv_c_int(&cargp[1], &i)) return fail_with(101, &cargp[1]);
    if (i <= 0) return ifail_with(205, i);
    return fail_with(i, nargs >= 2 ? &cargp[2] : nullptr);
}

signal_t Zerrorclear(int, dptr cargp) {
    k_errornumber = 0;
    k_errortext = "";
    k_errorvalue = nulldesc;
    have_errval = 0;
    return give(cargp, nulldesc);
}
