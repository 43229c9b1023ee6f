// Images of values: outimage for diagnostics, getimage for image(), the character escapes,
// the names of the standard csets and the serial-number naming of structures.
#include "rmisc.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "ralc.h"
#include "rlrgint.h"
#include "rstruct.h"

namespace {

constexpr word OUT_STRMAX = 16; // characters of a string or cset that outimage shows
constexpr word OUT_LISTMAX = 6; // a longer list shows its first and last three elements
constexpr long BIG_EXACT = 30;  // large integers from this decimal exponent are approximated

// Control characters with a letter of their own; the others are written in hexadecimal.
constexpr struct {
    int code;
    char letter;
} NAMED_ESCAPES[] = {{8, 'b'},  {9, 't'},  {10, 'n'}, {11, 'v'},
                     {12, 'f'}, {13, 'r'}, {27, 'e'}, {127, 'd'}};

// The text of character c inside an image quoted by q, into out (4 bytes); its length.
int escape(int c, int q, char *out) {
    // The rules are tried in order: printable characters stand as they are, then the lettered
    // control characters, then two hexadecimal digits. So 10 becomes \n and 200 (0xc8) becomes
    // \xc8. The result has no terminating null, so callers must go by the returned length, which
    // is at most 4.
    if (printable(c)) {
        int n = 0;
        // A backslash is doubled whatever q is. A quote is escaped only when it is the one that
        // encloses the image: " inside a cset image, quoted by ', stays bare. With q = 0 no quote
        // is escaped.
        if (c == '\\' || (c == q && (q == '"' || q == '\''))) out[n++] = '\\';
        out[n++] = static_cast<char>(c);
        return n;
    }
    out[0] = '\\';
    for (const auto &e : NAMED_ESCAPES)
        if (e.code == c) {
            out[1] = e.letter;
            return 2;
        }
    static const char hex[] = "0123456789abcdef";
    out[1] = 'x';
    out[2] = hex[(c >> 4) & 0xf];
    out[3] = hex[c & 0xf];
    return 4;
}

bool member(const b_cset &cs, int c) {
    // c must be in 0..255. Its upper bits choose one of the 32-bit words and its low five the bit:
    // 'a' is 97, so word 3, bit 1.
    return (cs.bits[c >> 5] >> (c & 31)) & 1;
}

word field_count(const b_record &r) {
    // A record block ends with its last field, so the count follows from the block size: whatever
    // lies past the start of fields, divided by the size of a descriptor.
    return static_cast<word>((static_cast<size_t>(r.blksize) - offsetof(b_record, fields)) /
                             sizeof(descrip));
}

const char *proc_kind(const b_proc &p) {
    // ndynam doubles as a marker here: the negative values -2 and -1 tell constructors and
    // functions apart, and any other value counts as a procedure.
    return p.ndynam == -2 ? "record constructor" : p.ndynam == -1 ? "function" : "procedure";
}

// The standard name of a file whose stream is a standard stream, or null.
const char *std_file_name(const b_file &f) {
    // Windows and directories must leave before the stream comparisons below, which make sense
    // only for a file that holds a stdio stream in fd.fp.
    if (f.status & (FST_WINDOW | FST_DIRECTORY)) return nullptr;
    if (f.fd.fp == stdin) return "&input";
    if (f.fd.fp == stdout) return "&output";
    if (f.fd.fp == stderr) return "&errout";
    return nullptr;
}

// "kind_id(size)" of a list, set, table or co-expression into buf; its length, or 0 for
// other values.
int serial_image(const descrip &v, char *buf, size_t n) {
    const union block *bp = v.vword.bptr;
    const char *kind;
    long id, size;
    switch (v.dword) {
    case DW_LIST:
        kind = "list", id = bp->list.id, size = bp->list.size;
        break;
    case DW_SET:
        kind = "set", id = bp->set.id, size = bp->set.size;
        break;
    case DW_TABLE:
        kind = "table", id = bp->table.id, size = bp->table.size;
        break;
    case DW_COEXPR:
        kind = "co-expression", id = bp->coexpr.id, size = bp->coexpr.size;
        break;
    // buf is left untouched here, so a caller that prints it regardless of the result must already
    // have sorted out the type, as outimage and image_pieces do.
    default:
        return 0;
    }
    return snprintf(buf, n, "%s_%ld(%ld)", kind, id, size);
}

// ---- Streams ----

void put_escaped(FILE *f, const char *s, word len, int q) {
    // The length ends the loop, not a null byte, so a zero byte inside the text comes out as \x00
    // and the rest still follows.
    for (word i = 0; i < len; ++i)
        printimage(f, static_cast<unsigned char>(s[i]), q);
}

void put_string(FILE *f, const descrip &s) {
    fputc('"', f);
    put_escaped(f, s.vword.sptr, s.dword < OUT_STRMAX ? s.dword : OUT_STRMAX, '"');
    // The dots appear only when something was left out: 16 characters print whole, while 17 print
    // as the first 16 and the dots, inside the quotes.
    if (s.dword > OUT_STRMAX) fputs("...", f);
    fputc('"', f);
}

void put_cset(FILE *f, dptr dp) {
    // A standard cset prints as its keyword, without quotes. csname may also store the member
    // count in the block.
    if (const char *name = csname(dp)) {
        fputs(name, f);
        return;
    }
    const b_cset &cs = dp->vword.bptr->cset;
    fputc('\'', f);
    word shown = 0;
    for (int c = 0; c < 256; ++c) {
        if (!member(cs, c)) continue;
        // The test is made on reaching a further member, so a cset of exactly 16 shows them all
        // and the dots wait for a seventeenth.
        if (shown++ == OUT_STRMAX) {
            fputs("...", f);
            break;
        }
        printimage(f, c, '\'');
    }
    fputc('\'', f);
}

void put_file(FILE *f, const b_file &fb) {
    long canvas, context;
    descrip label;
    if (const char *name = std_file_name(fb)) {
        fputs(name, f);
    } else if (window_ident(&fb, &canvas, &context, &label)) {
        fprintf(f, "window_%ld:%ld(", canvas, context);
        put_escaped(f, label.vword.sptr, label.dword, 0);
        fputc(')', f);
    } else {
        fputs("file(", f);
        put_escaped(f, fb.fname.vword.sptr, fb.fname.dword, 0);
        fputc(')', f);
    }
}

// Images of elements may allocate (large integers), so structures are re-read through a
// tended descriptor after each one.
void put_record(FILE *f, union block *bp, int noimage) {
    const b_record &r = bp->record;
    fputs("record ", f);
    put_escaped(f, r.recdesc->pname.vword.sptr, r.recdesc->pname.dword, 0);
    fprintf(f, "_%ld", static_cast<long>(r.id));
    // Taken before any element is printed, because r is a plain reference into the block and may
    // be stale once an element's image has allocated. The loop below goes through rec instead.
    word n = field_count(r);
    // A record without fields prints "()" at every level. Otherwise a nested one with two fields
    // ends in "(2)", and one at the top in the images of both fields.
    if (n == 0) {
        fputs("()", f);
    } else if (noimage > 0) {
        fprintf(f, "(%ld)", static_cast<long>(n));
    } else {
        TendedBlock<b_record> rec(&bp->record, DW_RECORD);
        fputc('(', f);
        for (word i = 0; i < n; ++i) {
            if (i > 0) fputc(',', f);
            outimage(f, &rec->fields[i], noimage + 1);
        }
        fputc(')', f);
    }
}

// Element i (0-based) of list *lp.
dptr list_element(b_list *lp, word i) {
    union block *bp = lp->listhead;
    // Each block passed takes its used count off i: with blocks holding 8 and 4 elements, i = 10
    // becomes 2 in the second. Blocks with no elements are stepped over. i must be below the
    // list's size, or the walk runs off the chain.
    while (i >= bp->lelem.nused) {
        i -= bp->lelem.nused;
        bp = bp->lelem.listnext;
    }
    b_lelem &le = bp->lelem;
    // The elements of a block start at first and may wrap round its end, so the index has to go
    // through ring_slot.
    return &le.lslots[ring_slot(&le, le.first + i)];
}

// The value of variable *v without the fatal errors of deref: false when it names a
// substring that no longer exists.
bool peek(dptr v, dptr out) {
    if (!is_tvar(*v) || type_of(*v) != TC_TVSUBS) {
        deref(v, out);
        return true;
    }
    const b_tvsubs &ss = v->vword.bptr->tvsubs;
    descrip u;
    // The variable may itself be a substring, hence the recursion. The string may also have been
    // replaced since by a shorter one or by another type, so the end is checked against its
    // present length: position 3 and length 2 need 4 characters. The sum is made in 64 bits so
    // that it cannot overflow.
    if (!peek(const_cast<dptr>(&ss.ssvar), &u) || !is_string(u) ||
        static_cast<int64_t>(ss.sspos) + ss.sslen - 1 > u.dword)
        return false;
    *out = mk_str(ss.sslen, u.vword.sptr + ss.sspos - 1);
    return true;
}

void put_substring(FILE *f, dptr dp, int noimage) {
    Tended<1> t; // the underlying value's image may allocate
    t[0] = *dp;
    const descrip &var = dp->vword.bptr->tvsubs.ssvar;
    // Only the name is wanted before the subscript. Passing this variable to outimage would print
    // its value here as well.
    if (var.dword == DW_KWSUBJECT) {
        fputs("&subject", f);
        fflush(f);
    } else if (is_var(var) && !is_tvar(var)) {
        // Going straight to the target leaves out the "(variable = ...)" wrapping that
        // put_variable would add.
        outimage(f, var_target(var), noimage);
    } else {
        outimage(f, const_cast<dptr>(&var), noimage); // a trapped variable shows itself
    }
    // Read again through t, since the image printed above may have moved the block. A single
    // character at 3 is written [3], and two characters from there [3+:2].
    const b_tvsubs &ss = t[0].vword.bptr->tvsubs;
    if (ss.sslen == 1)
        fprintf(f, "[%ld]", static_cast<long>(ss.sspos));
    else
        fprintf(f, "[%ld+:%ld]", static_cast<long>(ss.sspos), static_cast<long>(ss.sslen));
    descrip s;
    // When the substring no longer fits its string the image simply ends after the subscript. s
    // needs no tending, because it is a string and printing one allocates nothing.
    if (peek(&t[0], &s)) {
        fputs(" = ", f);
        outimage(f, &s, noimage);
    }
}

// The prefix of an integer keyword variable's image, or "" for those shown by value only.
const char *kwint_name(const descrip *target) {
    // The variable is recognized by the address it refers to, not by its value, so the argument
    // must be the keyword's own descriptor.
    if (target == &k_random) return "&random = ";
    if (target == &k_trace) return "&trace = ";
    if (target == &k_dump) return "&dump = ";
    if (target == &k_error) return "&error = ";
    return "";
}

void put_variable(FILE *f, dptr dp, int noimage) {
    const char *prefix;
    // -1 stands for an ordinary variable, which has no type code of its own to switch on.
    switch (is_tvar(*dp) ? type_of(*dp) : -1) {
    case TC_TVTBL: {
        // tv stays good after the table is printed: a table's image is just its serial name and
        // size, which allocates nothing. The key's image may allocate, so it comes last and tv is
        // not used after it.
        b_tvtbl &tv = dp->vword.bptr->tvtbl;
        descrip t = mk_block(DW_TABLE, tv.clink);
        outimage(f, &t, noimage);
        fputc('[', f);
        outimage(f, &tv.tref, noimage);
        fputc(']', f);
        return;
    }
    case TC_TVSUBS:
        put_substring(f, dp, noimage);
        return;
    case TC_KWPOS:
        prefix = "&pos = ";
        break;
    case TC_KWSUBJECT:
        prefix = "&subject = ";
        break;
    case TC_KWWINDOW:
        prefix = "&window = ";
        break;
    case TC_KWINT:
        prefix = kwint_name(dp->vword.descptr);
        break;
    case TC_KWSTRING:
    case TC_KWEVENT:
        prefix = "";
        break;
    case -1:
        fputs("(variable = ", f);
        // The level is passed on unchanged, as going from a variable to its value is not nesting:
        // a list held in a variable still shows its elements at the top level.
        outimage(f, var_target(*dp), noimage);
        fputc(')', f);
        return;
    default:
        syserr("outimage: unknown type");
    }
    fputs(prefix, f);
    outimage(f, dp->vword.descptr, noimage);
}

// ---- Strings ----

// Where getimage writes: counts the bytes when p is null, otherwise stores them.
struct Sink {
    char *p;
    // Bytes put so far. In the writing pass this is also the offset at which the next piece goes,
    // so both passes can run the same code.
    size_t n;
    void put(const char *s, size_t k) {
        if (p != nullptr) memcpy(p + n, s, k);
        n += k;
    }
    void put(const char *s) { put(s, strlen(s)); }
    void put(const descrip &s) { put(s.vword.sptr, static_cast<size_t>(s.dword)); }
    void esc(int c, int q) {
        char b[4];
        put(b, static_cast<size_t>(escape(c, q, b)));
    }
    void esc(const descrip &s, int q) {
        for (word i = 0; i < s.dword; ++i)
            esc(static_cast<unsigned char>(s.vword.sptr[i]), q);
    }
};

// The image of v for the types whose image getimage builds piece by piece.
void image_pieces(const descrip &v, Sink &k) {
    // Room for the longest text built here, a co-expression's: with 64-bit longs, 13 letters, two
    // numbers of up to 20 characters, three marks and the null make 57 bytes.
    char num[64];
    if (is_string(v)) {
        k.put("\"");
        k.esc(v, '"');
        k.put("\"");
        return;
    }
    const union block *bp = v.vword.bptr;
    switch (v.dword) {
    case DW_CSET:
        k.put("'");
        for (int c = 0; c < 256; ++c)
            if (member(bp->cset, c)) k.esc(c, '\'');
        k.put("'");
        return;
    case DW_FILE: {
        long canvas, context;
        descrip label;
        if (window_ident(&bp->file, &canvas, &context, &label)) {
            snprintf(num, sizeof num, "window_%ld:%ld(", canvas, context);
            k.put(num);
            k.esc(label, 0);
        } else {
            k.put("file(");
            k.esc(bp->file.fname, 0);
        }
        k.put(")");
        return;
    }
    case DW_PROC:
        k.put(proc_kind(bp->proc));
        k.put(" ");
        k.put(bp->proc.pname);
        return;
    case DW_RECORD:
        k.put("record ");
        k.put(bp->record.recdesc->pname);
        snprintf(num, sizeof num, "_%ld(%ld)", static_cast<long>(bp->record.id),
                 static_cast<long>(field_count(bp->record)));
        k.put(num);
        return;
    case DW_EXTERNAL:
        snprintf(num, sizeof num, "external(%ld)", static_cast<long>(bp->external.blksize));
        k.put(num);
        return;
    // getimage lets only lists, sets, tables and co-expressions get this far, and serial_image
    // fills num for all four. A type newly admitted there needs a case here, or num would be read
    // unset.
    default:
        serial_image(v, num, sizeof num);
        k.put(num);
        return;
    }
}

// A static string as an image: no allocation.
rc_t static_image(const char *s, dptr d) {
    *d = mk_str(static_cast<word>(strlen(s)), s);
    return RC_OK;
}

} // namespace

// ---- Characters ----

bool printable(int c) {
    // The range test comes first because isprint is defined only for unsigned char values and EOF,
    // and because its answer above 127 depends on the locale.
    return c >= 0 && c < 128 && isprint(c);
}

void printimage(FILE *f, int c, int q) {
    char b[4];
    fwrite(b, 1, static_cast<size_t>(escape(c, q, b)), f);
}

// ---- Csets ----

word cssize(dptr dp) {
    b_cset &cs = dp->vword.bptr->cset;
    word n = 0;
    for (uint32_t w : cs.bits)
        n += __builtin_popcount(w);
    // The count is kept in the block, so code that changes the bits afterwards must also reset
    // size to a negative value or count again.
    cs.size = n;
    return n;
}

const char *csname(dptr dp) {
    const b_cset &cs = dp->vword.bptr->cset;
    // A negative size means that the members have not been counted yet.
    word n = cs.size >= 0 ? cs.size : cssize(dp);
    constexpr uint32_t LETTERS = 0x07fffffe, DIGITS = 0x03ff0000, ALL = 0xffffffff;
    // The count makes one comparison enough in most cases: DIGITS has ten bits, so a cset of ten
    // members whose word 1 equals it has nothing in the other words. For 128 the four low words
    // must all be checked, and only one cset has 256 members.
    switch (n) {
    case 10:
        return cs.bits[1] == DIGITS ? "&digits" : nullptr;
    case 26:
        return cs.bits[3] == LETTERS ? "&lcase" : cs.bits[2] == LETTERS ? "&ucase" : nullptr;
    case 52:
        return (cs.bits[2] & cs.bits[3]) == LETTERS ? "&letters" : nullptr;
    case 128:
        return cs.bits[0] == ALL && cs.bits[1] == ALL && cs.bits[2] == ALL && cs.bits[3] == ALL
                   ? "&ascii"
                   : nullptr;
    case 256:
        return "&cset";
    default:
        return nullptr;
    }
}

// ---- Large integers ----

word bigexp10(const b_bignum *b) {
    // Each digit after the leading one adds 16 bits, and log10(2) turns bits into decimal places.
    // Only the leading digit's value is used, and it must not be zero. For 100000, digits 1 and
    // 34464, this gives 4.82 + 0 + 0.5, cut to 5.
    double e = (b->lsd - b->msd) * 16 * 0.3010299956639812 + log10(b->digits[b->msd]) + 0.5;
    return static_cast<word>(e);
}

// ---- Images on streams ----

void listimage(FILE *f, b_list *lp, int noimage) {
    long id = lp->id;
    word size = lp->size;
    // A nested list shows only its size, which also stops a list that contains itself from
    // recursing without end. An empty one goes on and prints "[]" at any level.
    if (noimage > 0 && size > 0) {
        fprintf(f, "list_%ld(%ld)", id, static_cast<long>(size));
        return;
    }
    TendedBlock<b_list> list(lp, DW_LIST);
    fprintf(f, "list_%ld = [", id);
    for (word i = 0; i < size; ++i) {
        if (size > OUT_LISTMAX && i == 3) {
            fputs("...,", f);
            // The loop's own increment follows, so with size 10 the index jumps from 3 to 6 and
            // then 7, printing elements 7, 8 and 9. With size 7 only element 3 is dropped.
            i = size - 4; // the last three follow
            continue;
        }
        // The element is looked up afresh from the tended list each time, as the image before it
        // may have moved the blocks. This walks from the head again, which costs little because at
        // most six elements are shown.
        outimage(f, list_element(list.get(), i), noimage + 1);
        if (i < size - 1) fputc(',', f);
    }
    fputc(']', f);
}

void outimage(FILE *f, dptr dp, int noimage) {
    // Strings must be dealt with before type_of, since their d-word holds a length and not a type.
    if (is_string(*dp)) {
        put_string(f, *dp);
        return;
    }
    if (is_var(*dp)) {
        put_variable(f, dp, noimage);
        return;
    }
    word tc = type_of(*dp);
    // This also guards the default case below, where tc indexes blkname.
    if (!is_typed(*dp) || tc >= NTYPECODES) syserr("outimage: unknown type");
    char buf[MAX_CVT];
    descrip t;
    union block *bp = dp->vword.bptr;
    switch (dp->dword) {
    case DW_NULL:
        fputs("&null", f);
        return;
    case DW_INTEGER:
        fprintf(f, "%ld", static_cast<long>(dp->vword.integr));
        return;
    case DW_LARGEINT:
        bigprint(f, dp);
        return;
    case DW_REAL:
        rtos(getdbl(dp), &t, buf);
        fwrite(t.vword.sptr, 1, static_cast<size_t>(t.dword), f);
        return;
    case DW_CSET:
        put_cset(f, dp);
        return;
    case DW_FILE:
        put_file(f, bp->file);
        return;
    case DW_PROC:
        fprintf(f, "%s ", proc_kind(bp->proc));
        put_escaped(f, bp->proc.pname.vword.sptr, bp->proc.pname.dword, 0);
        return;
    case DW_RECORD:
        put_record(f, bp, noimage);
        return;
    case DW_LIST:
        listimage(f, &bp->list, noimage);
        return;
    case DW_SET:
    case DW_TABLE:
    case DW_COEXPR:
        serial_image(*dp, buf, sizeof buf);
        fputs(buf, f);
        return;
    case DW_EXTERNAL:
        fprintf(f, "external(%d)", bp->external.blksize);
        return;
    default:
        fputs(blkname[tc], f);
        return;
    }
}

// ---- Image strings ----

rc_t getimage(dptr dp1, dptr dp2) {
    descrip v = *dp1;
    if (!is_string(v)) {
        switch (v.dword) {
        case DW_NULL:
            return static_image("&null", dp2);
        case DW_INTEGER:
        case DW_REAL:
            cnv_str(&v, dp2);
            return RC_OK;
        case DW_LARGEINT: {
            long n = bigexp10(&v.vword.bptr->bignum);
            // 2^96 gives 29 and is written out in full, while 2^100 gives 30 and becomes
            // "integer(~10^30)".
            if (n < BIG_EXACT) {
                bigtos(&v, dp2);
                return RC_OK;
            }
            char num[40];
            int len = snprintf(num, sizeof num, "integer(~10^%ld)", n);
            char *p = alcstr(num, static_cast<uword>(len));
            if (p == nullptr) return RC_PENDING_ERROR;
            *dp2 = mk_str(len, p);
            return RC_OK;
        }
        case DW_CSET:
            // A cset or file with a standard name returns here without allocating. The others
            // leave the switch and are built in pieces below.
            if (const char *name = csname(&v)) return static_image(name, dp2);
            break;
        case DW_FILE:
            if (const char *name = std_file_name(v.vword.bptr->file))
                return static_image(name, dp2);
            break;
        case DW_PROC:
        case DW_RECORD:
        case DW_LIST:
        case DW_SET:
        case DW_TABLE:
        case DW_COEXPR:
        case DW_EXTERNAL:
            break;
        default:
            rec_error(123, dp1);
            return RC_PENDING_ERROR;
        }
    }
    // Measure, allocate in one piece, then write: the allocation may move v's text.
    Sink count{nullptr, 0};
    image_pieces(v, count);
    Tended<1> t;
    // Tended before alcstr, which may collect. The second pass must read the value through t[0],
    // as v may by then hold an old address.
    t[0] = v;
    char *p = alcstr(nullptr, static_cast<uword>(count.n));
    if (p == nullptr) return RC_PENDING_ERROR;
    // p is an untended address, so nothing may collect between the allocation and the setting of
    // *dp2. The second pass must also produce just the bytes that the first one counted.
    Sink out{p, 0};
    image_pieces(t[0], out);
    *dp2 = mk_str(static_cast<word>(out.n), p);
    return RC_OK;
}
