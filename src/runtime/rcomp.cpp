// Equivalence, the total order over all values, string and cset order, and hash numbers.
#include "rcomp.h"

#include <cmath>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "rlrgint.h"
#include "rmisc.h"

namespace {

// Sign of a difference of serial numbers or other words, without overflow.
int sign_of(int64_t d) {
    return (d > 0) - (d < 0);
}

// Hash of a character string: up to its first ten bytes and its length.
uword str_hash(const char *s, word len) {
    uword h = 0;
    for (word i = 0; i < len && i < 10; ++i)
        h = (h + static_cast<unsigned char>(s[i])) * 37u;
    return h + static_cast<uword>(len);
}

// Hash of a structure by its serial number: the scaled number shifted as a signed word.
uword serial_hash(word id) {
    return static_cast<uword>(static_cast<word>(scaled(id)) >> 10);
}

// The name a file is ordered by: a window's label, otherwise its file name.
descrip file_name(const b_file &f) {
    long canvas, context;
    descrip label;
    if ((f.status & FST_WINDOW) && window_ident(&f, &canvas, &context, &label)) return label;
    return f.fname;
}

// Rank in the total order of each type code; -1 for codes that are no value.
constexpr int rank_of[NTYPECODES] = {
    0,                      // null
    1,                      // integer
    1,                      // large integer
    2,                      // real
    4,                      // cset
    5,                      // file
    7,                      // procedure
    11,                     // record
    8,                      // list
    -1,                     // list element
    9,                      // set
    -1,                     // set element
    10,                     // table
    -1, -1, -1, -1, -1,     // table element, trapped variable, segment, substring, refresh
    6,                      // co-expression
    12,                     // external
    -1, -1, -1, -1, -1, -1, // keyword variables
};

// Rank of *dp in the total order, or -1 when it is no value.
int rank(dptr dp) {
    if (is_string(*dp)) return 3;
    return is_typed(*dp) && !is_var(*dp) ? rank_of[type_of(*dp)] : -1;
}

// anycmp of two values of the same rank r.
int same_rank_cmp(int r, dptr dp1, dptr dp2) {
    union block *b1 = dp1->vword.bptr, *b2 = dp2->vword.bptr;
    switch (r) {
    case 0:
        return 0;
    case 1:
        if (is_integer(*dp1) && is_integer(*dp2))
            return sign_of(int64_t{dp1->vword.integr} - dp2->vword.integr);
        return sign_of(bigcmp(dp1, dp2));
    case 2: {
        double d = b1->real.realval - b2->real.realval;
        return d == 0 ? 0 : d > 0 ? 1 : -1;
    }
    case 3:
        return lexcmp(dp1, dp2);
    case 4:
        return csetcmp(b1->cset.bits, b2->cset.bits);
    case 5: {
        descrip n1 = file_name(b1->file), n2 = file_name(b2->file);
        return lexcmp(&n1, &n2);
    }
    case 6:
        return sign_of(int64_t{b1->coexpr.id} - b2->coexpr.id);
    case 7:
        return lexcmp(&b1->proc.pname, &b2->proc.pname);
    case 8:
        return sign_of(int64_t{b1->list.id} - b2->list.id);
    case 9:
        return sign_of(int64_t{b1->set.id} - b2->set.id);
    case 10:
        return sign_of(int64_t{b1->table.id} - b2->table.id);
    case 11: {
        int c = lexcmp(&b1->record.recdesc->pname, &b2->record.recdesc->pname);
        return c != 0 ? c : sign_of(int64_t{b1->record.id} - b2->record.id);
    }
    default:
        return b1 == b2 ? 0 : b1 < b2 ? -1 : 1;
    }
}

// Bit c of a cset map.
bool has_member(const uint32_t *cs, int c) {
    return (cs[c >> 5] >> (c & 31)) & 1u;
}

// True when cs has a member above character c.
bool member_above(const uint32_t *cs, int c) {
    for (int k = c + 1; k < 256; ++k)
        if (has_member(cs, k)) return true;
    return false;
}

} // namespace

int equiv(dptr dp1, dptr dp2) {
    if (dp1->dword == dp2->dword && dp1->vword.bptr == dp2->vword.bptr) return 1;
    if (is_string(*dp1)) return is_string(*dp2) && eq(*dp1, *dp2);
    if (dp1->dword != dp2->dword) return 0;
    switch (dp1->dword) {
    case DW_NULL:
        return 1; // whatever its vword holds
    case DW_INTEGER:
        return dp1->vword.integr == dp2->vword.integr;
    case DW_LARGEINT:
        return bigcmp(dp1, dp2) == 0;
    case DW_REAL:
        return getdbl(dp1) == getdbl(dp2);
    case DW_CSET:
        return std::memcmp(dp1->vword.bptr->cset.bits, dp2->vword.bptr->cset.bits,
                           sizeof(b_cset::bits)) == 0;
    default:
        return 0;
    }
}

int order(dptr dp) {
    int r = rank(dp);
    if (r < 0) syserr("order: unknown datatype.");
    return r;
}

int anycmp(dptr dp1, dptr dp2) {
    int r1 = rank(dp1), r2 = rank(dp2);
    if (r1 < 0 || r2 < 0) syserr("anycmp: unknown datatype.");
    if (r1 != r2) return r1 < r2 ? -1 : 1;
    return same_rank_cmp(r1, dp1, dp2);
}

int lexcmp(dptr dp1, dptr dp2) {
    size_t l1 = static_cast<size_t>(dp1->dword), l2 = static_cast<size_t>(dp2->dword);
    int c = std::memcmp(dp1->vword.sptr, dp2->vword.sptr, l1 < l2 ? l1 : l2);
    if (c != 0) return c < 0 ? -1 : 1;
    return l1 == l2 ? 0 : l1 < l2 ? -1 : 1;
}

int csetcmp(const uint32_t *cs1, const uint32_t *cs2) {
    int w = 0;
    while (w < CSET_WORDS && cs1[w] == cs2[w])
        ++w;
    if (w == CSET_WORDS) return 0;
    int c = w * 32 + __builtin_ctz(cs1[w] ^ cs2[w]); // the smallest member of one cset only
    if (has_member(cs2, c)) return member_above(cs1, c) ? 1 : -1;
    return member_above(cs2, c) ? -1 : 1;
}

uword hash(dptr dp) {
    if (is_string(*dp)) return str_hash(dp->vword.sptr, dp->dword);
    union block *bp = dp->vword.bptr;
    switch (dp->dword) {
    case DW_INTEGER:
        return int_hash(dp->vword.integr);
    case DW_LARGEINT: {
        const b_bignum &b = bp->bignum;
        return (static_cast<uword>(b.lsd - b.msd) << 16) ^ (b.digits[b.msd] << 8) ^ b.digits[b.lsd];
    }
    case DW_REAL: {
        // Truncated to 64 bits; a value beyond that range (or a NaN) is clamped so that the
        // conversion stays defined and equal reals still hash alike.
        double r = std::trunc(bp->real.realval * 1129.27586206896558);
        int64_t i = std::isnan(r) ? 0
                    : r >= 0x1p63 ? INT64_MAX
                    : r < -0x1p63 ? INT64_MIN
                                  : static_cast<int64_t>(r);
        return static_cast<uword>(static_cast<uint64_t>(i));
    }
    case DW_CSET: {
        uword h = 0;
        for (int w = CSET_WORDS - 1; w >= 0; --w)
            h = (h + bp->cset.bits[w]) * 37u;
        return h % 1048583u;
    }
    case DW_PROC:
        return str_hash(bp->proc.pname.vword.sptr, bp->proc.pname.dword);
    case DW_RECORD:
        return serial_hash(bp->record.id);
    case DW_LIST:
        return serial_hash(bp->list.id);
    case DW_SET:
        return serial_hash(bp->set.id);
    case DW_TABLE:
        return serial_hash(bp->table.id);
    default:
        return static_cast<uword>(type_of(*dp));
    }
}
