// Descriptors: the two-field value record every part of the run-time system passes around,
// its flag bits and type codes, the descriptor tests, the tended-descriptor chain and the
// static constant descriptors.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// 32-bit integers keep their 32-bit meaning on the 64-bit host: program-visible integers,
// string lengths, counts, hash and serial numbers.
using word = int32_t;
using uword = uint32_t;
using C_integer = word; // integer arguments of run-time routines
using DIGIT = uint32_t; // one digit of a large integer

union block;
struct descrip;
using dptr = descrip *;

// The universal value: dword is a string length (bit 31 clear) or flags plus a type code;
// vword holds the integer, the first character, the block or the named descriptor.
struct descrip {
    word dword;
    union {
        word integr;
        char *sptr;
        union block *bptr;
        dptr descptr;
    } vword;
};
static_assert(sizeof(descrip) == 16, "a descriptor is a 32-bit word and a native pointer");

// Static string descriptor for tables (the same layout as a string qualifier).
struct sdescrip {
    word length;
    const char *string;
};
static_assert(sizeof(sdescrip) == sizeof(descrip) &&
                  offsetof(sdescrip, string) == offsetof(descrip, vword),
              "an sdescrip must read as a string descriptor");

// Flag bits of a non-string dword.
constexpr word DF_NONSTRING = static_cast<word>(0x80000000u);
constexpr word DF_VARIABLE = 0x40000000;
constexpr word DF_TYPED = 0x20000000;
constexpr word DF_POINTER = 0x10000000;
constexpr word DF_TYPEMASK = 0x3f;
constexpr word DF_OFFSETMASK = 0x2fffffff; // leaves the slot offset of an untyped variable

// Type codes: the same numbers are the titles of heap blocks.
enum : word {
    TC_NULL = 0,
    TC_INTEGER = 1,
    TC_LARGEINT = 2,
    TC_REAL = 3,
    TC_CSET = 4,
    TC_FILE = 5,
    TC_PROC = 6,
    TC_RECORD = 7,
    TC_LIST = 8,
    TC_LELEM = 9,
    TC_SET = 10,
    TC_SELEM = 11,
    TC_TABLE = 12,
    TC_TELEM = 13,
    TC_TVTBL = 14,
    TC_SLOTS = 15,
    TC_TVSUBS = 16,
    TC_REFRESH = 17,
    TC_COEXPR = 18,
    TC_EXTERNAL = 19,
    TC_KWINT = 20,
    TC_KWPOS = 21,
    TC_KWSUBJECT = 22,
    TC_KWWINDOW = 23,
    TC_KWSTRING = 24,
    TC_KWEVENT = 25,
};
constexpr int NTYPECODES = 26; // size of every table indexed by type code

// dword of a value without a pointer, of a value with a block pointer, of a trapped variable.
constexpr word dw_plain(word tc) {
    return DF_NONSTRING | DF_TYPED | tc;
}
constexpr word dw_block(word tc) {
    return DF_NONSTRING | DF_TYPED | DF_POINTER | tc;
}
constexpr word dw_trapped(word tc) {
    return DF_NONSTRING | DF_VARIABLE | DF_TYPED | DF_POINTER | tc;
}

constexpr word DW_NULL = dw_plain(TC_NULL);
constexpr word DW_INTEGER = dw_plain(TC_INTEGER);
constexpr word DW_LARGEINT = dw_block(TC_LARGEINT);
constexpr word DW_REAL = dw_block(TC_REAL);
constexpr word DW_CSET = dw_block(TC_CSET);
constexpr word DW_FILE = dw_block(TC_FILE);
constexpr word DW_PROC = dw_block(TC_PROC);
constexpr word DW_RECORD = dw_block(TC_RECORD);
constexpr word DW_LIST = dw_block(TC_LIST);
constexpr word DW_SET = dw_block(TC_SET);
constexpr word DW_TABLE = dw_block(TC_TABLE);
constexpr word DW_TVTBL = dw_trapped(TC_TVTBL);
constexpr word DW_TVSUBS = dw_trapped(TC_TVSUBS);
constexpr word DW_REFRESH = dw_block(TC_REFRESH);
constexpr word DW_COEXPR = dw_block(TC_COEXPR);
constexpr word DW_EXTERNAL = dw_block(TC_EXTERNAL);
constexpr word DW_KWINT = dw_trapped(TC_KWINT);
constexpr word DW_KWPOS = dw_trapped(TC_KWPOS);
constexpr word DW_KWSUBJECT = dw_trapped(TC_KWSUBJECT);
constexpr word DW_KWWINDOW = dw_trapped(TC_KWWINDOW);
constexpr word DW_KWSTRING = dw_trapped(TC_KWSTRING);
constexpr word DW_KWEVENT = dw_trapped(TC_KWEVENT);
// A block pointer of no particular type, kept alive by the tend chain.
constexpr word DW_BLOCKREF = DF_NONSTRING | DF_POINTER;
// A simple variable (offset 0); an offset variable adds its slot offset.
constexpr word DW_VARIABLE = DF_NONSTRING | DF_VARIABLE | DF_POINTER;
static_assert(DW_NULL == static_cast<word>(0xa0000000u) &&
              DW_INTEGER == static_cast<word>(0xa0000001u) &&
              DW_LARGEINT == static_cast<word>(0xb0000002u) &&
              DW_TVTBL == static_cast<word>(0xf000000eu) &&
              DW_VARIABLE == static_cast<word>(0xd0000000u) &&
              DW_BLOCKREF == static_cast<word>(0x90000000u));

// Size of one offset unit of an offset variable: a native 8-byte slot.
constexpr size_t VAR_SLOT = 8;

// ---- Tests: they look at dword only. ----

// A string qualifier: dword is its length.
constexpr bool is_string(const descrip &d) {
    return d.dword >= 0;
}
// The null value, whatever vword holds.
constexpr bool is_null(const descrip &d) {
    return d.dword == DW_NULL;
}
// A word integer (large integers have DW_LARGEINT).
constexpr bool is_integer(const descrip &d) {
    return d.dword == DW_INTEGER;
}
// A variable of any form: a non-string with DF_VARIABLE set. Those two are the top bits, so
// one unsigned comparison tests both.
constexpr bool is_var(const descrip &d) {
    static_assert(DF_NONSTRING == static_cast<word>(0x80000000u) && DF_VARIABLE == 0x40000000);
    return static_cast<uword>(d.dword) >= static_cast<uword>(DF_NONSTRING | DF_VARIABLE);
}
// A trapped variable (typed variable): DF_TYPED, the next bit down, set as well.
constexpr bool is_tvar(const descrip &d) {
    static_assert(DF_TYPED == 0x20000000);
    return static_cast<uword>(d.dword) >= static_cast<uword>(DF_NONSTRING | DF_VARIABLE | DF_TYPED);
}
// A non-string descriptor carrying a type code (a value or a trapped variable).
constexpr bool is_typed(const descrip &d) {
    return (d.dword & (DF_NONSTRING | DF_TYPED)) == (DF_NONSTRING | DF_TYPED);
}
// The type code; meaningful only when is_typed().
constexpr word type_of(const descrip &d) {
    return d.dword & DF_TYPEMASK;
}
// vword holds a pointer that the collector must follow.
constexpr bool is_pointer(const descrip &d) {
    return (d.dword & DF_POINTER) != 0;
}
// Slot offset of an untyped variable: 0 for a simple variable.
constexpr word var_offset(const descrip &d) {
    return d.dword & DF_OFFSETMASK;
}
// The descriptor an untyped variable names. A simple variable has offset 0, so one addition
// serves both forms without a branch.
inline dptr var_target(const descrip &d) {
    return reinterpret_cast<dptr>(reinterpret_cast<char *>(d.vword.bptr) +
                                  static_cast<uword>(var_offset(d)) * VAR_SLOT);
}

// ---- Constructors: a descriptor is made by writing both fields. ----

// The descriptor whose first and last 8 bytes are lo and hi, made whole so that storing it is
// one 16-byte write. Descriptors are copied 16 bytes at a time, and a read that spans two
// narrower writes made just before cannot take its data from them: it waits until they
// reach the cache, which costs more than building the value in a vector register.
inline descrip mk_desc_bits(uint64_t lo, uint64_t hi) {
    descrip d;
#if defined(__SSE2__)
    __m128i x = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    std::memcpy(&d, &x, sizeof d);
#else
    std::memcpy(&d, &lo, sizeof lo);
    std::memcpy(&d.vword, &hi, sizeof hi);
#endif
    return d;
}
// The descriptor of dword dw and the 64 bits v as vword.
inline descrip mk_desc(word dw, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        return mk_desc_bits(static_cast<uword>(dw), v);
    } else {
        descrip d;
        d.dword = dw;
        std::memcpy(&d.vword, &v, sizeof v);
        return d;
    }
}
inline descrip mk_ptr_desc(word dw, const void *p) {
    return mk_desc(dw, reinterpret_cast<uintptr_t>(p));
}

inline descrip mk_int(word i) {
    if constexpr (std::endian::native == std::endian::little)
        return mk_desc(DW_INTEGER, static_cast<uint64_t>(static_cast<int64_t>(i)));
    descrip d;
    d.dword = DW_INTEGER;
    d.vword.integr = i;
    return d;
}
// Strings are never modified in place: the pointer loses its const only in the descriptor.
inline descrip mk_str(word len, const char *s) {
    return mk_ptr_desc(len, s);
}
inline descrip mk_block(word dw, union block *bp) {
    return mk_ptr_desc(dw, bp);
}
inline descrip mk_var(dptr target) {
    return mk_ptr_desc(DW_VARIABLE, target);
}
// A string descriptor for a string literal, usable in static initialisers.
template <size_t N>
constexpr descrip lit_desc(const char (&s)[N]) {
    descrip d{};
    d.dword = static_cast<word>(N - 1);
    d.vword.sptr = const_cast<char *>(s); // strings are never modified in place
    return d;
}
// An offset variable naming the descriptor `slots` 8-byte slots from the start of bp.
inline descrip mk_offvar(union block *bp, word slots) {
    return mk_ptr_desc(DW_VARIABLE + slots, bp);
}

// ---- Tended descriptors ----

// A record on the tend chain: the collector marks and relocates d[0 .. num-1] of every record
// reachable from `tend`. Records are unlinked in the reverse order of linking.
struct tend_desc {
    tend_desc *previous;
    int num;
    descrip *d;
};

// Head of the running co-expression's tend chain.
extern tend_desc *tend;

// RAII: N descriptors (initially null) on the tend chain for the lifetime of the object.
// Use it only as a local in a routine, never across a co-expression switch.
template <int N>
struct Tended {
    descrip d[N];
    tend_desc rec;
    Tended() : rec{tend, N, d} {
        for (auto &x : d)
            x = {DW_NULL, {0}};
        tend = &rec;
    }
    ~Tended() {
        // Unlinking out of order would leave the chain pointing at dead stack.
        if (tend == &rec)
            tend = rec.previous;
        else
            tended_out_of_order();
    }
    Tended(const Tended &) = delete;
    Tended &operator=(const Tended &) = delete;
    descrip &operator[](int i) { return d[i]; }

  private:
    [[noreturn]] static void tended_out_of_order() { __builtin_trap(); }
};

// ---- Static constant descriptors (set up by datainit at start-up) ----

extern descrip nulldesc;      // the null value
extern descrip emptystr;      // ""
extern descrip zerodesc;      // the integer 0
extern descrip onedesc;       // the integer 1
extern descrip blank;         // " "
extern descrip lcase;         // "abcdefghijklmnopqrstuvwxyz"
extern descrip ucase;         // "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
extern descrip nullptrdesc;   // DW_BLOCKREF with a null pointer, to initialise tended entries
extern descrip k_error;       // &error
extern descrip k_pos;         // &pos
extern descrip k_random;      // &random
extern descrip k_trace;       // &trace
extern descrip k_dump;        // &dump
extern descrip k_progname;    // &progname
extern descrip k_subject;     // &subject
extern descrip k_eventcode;   // &eventcode
extern descrip k_eventsource; // &eventsource
extern descrip k_eventvalue;  // &eventvalue
extern descrip k_window[2];   // [0] is &window
extern descrip k_main;        // &main
extern descrip k_current;     // &current
extern descrip maps2, maps3;  // cached argument strings of map()

// The 256 byte values in order: a one-character string is a qualifier into it.
extern const char allchars[256];
