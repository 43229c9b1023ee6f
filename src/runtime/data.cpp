// Static data shared by the whole run-time system: the constant descriptors, keyword values,
// static csets and files, allchars, the tend chain head and the block tables.
#include <cstddef>

#include "blocks.h"
#include "descrip.h"

namespace {

// Starting from d{} clears the whole descriptor before the two words are set. As it is constexpr,
// the descriptors built from it below can be ready before any run-time initialisation.
constexpr descrip plain(word dw, word v) {
    descrip d{};
    d.dword = dw;
    d.vword.integr = v;
    return d;
}

// Uses the bit layout that set_members and cstos in cnv.cpp rely on: code c is bit c % 32 of word
// c / 32. '(' is 40, so it sets bit 8 of bits[1]. size must stay equal to the number of bits set.
constexpr b_cset make_cset(bool (*member)(int)) {
    b_cset cs{TC_CSET, 0, {}};
    for (int c = 0; c < 256; c++)
        if (member(c)) {
            cs.bits[c / 32] |= 1u << (c % 32);
            cs.size++;
        }
    return cs;
}
// The <cctype> tests are not constexpr, so the constant csets need range tests of their own.
constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_lower(int c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool is_upper(int c) {
    return c >= 'A' && c <= 'Z';
}

// The pointer member starts null because stdin and its kin need not be constant expressions; it
// has to be set at run time before any input or output goes through it.
constexpr b_file std_file(word status, descrip name) {
    return {TC_FILE, {nullptr}, status, name};
}

// A function cannot return a bare array, so the struct carries it out of make_allchars.
struct AllChars {
    char c[256];
};
constexpr AllChars make_allchars() {
    AllChars a{};
    for (int i = 0; i < 256; i++)
        a.c[i] = static_cast<char>(i);
    return a;
}
constexpr AllChars all = make_allchars();

} // namespace

descrip nulldesc = plain(DW_NULL, 0);
descrip emptystr = lit_desc("");
descrip zerodesc = plain(DW_INTEGER, 0);
descrip onedesc = plain(DW_INTEGER, 1);
descrip blank = lit_desc(" ");
descrip lcase = lit_desc("abcdefghijklmnopqrstuvwxyz");
descrip ucase = lit_desc("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
descrip nullptrdesc = plain(DW_BLOCKREF, 0);
descrip k_error = plain(DW_INTEGER, 0);
// Positions count from 1, not 0; cvpos accepts 1 for every length from 0 up.
descrip k_pos = plain(DW_INTEGER, 1);
descrip k_random = plain(DW_INTEGER, 0);
descrip k_trace = plain(DW_INTEGER, 0);
descrip k_dump = plain(DW_INTEGER, 0);
descrip k_progname = lit_desc("");
descrip k_subject = lit_desc("");
descrip k_eventcode = plain(DW_NULL, 0);
descrip k_eventsource = plain(DW_NULL, 0);
descrip k_eventvalue = plain(DW_NULL, 0);
descrip k_window[2] = {plain(DW_NULL, 0), plain(DW_NULL, 0)};
descrip k_main = plain(DW_NULL, 0);
descrip k_current = plain(DW_NULL, 0);
descrip maps2 = plain(DW_NULL, 0);
descrip maps3 = plain(DW_NULL, 0);

tend_desc *tend = nullptr;

// An array cannot be initialised from another array, so sixteen R16 groups of sixteen spell out
// the elements of all. Byte 0 comes first and no NUL follows byte 255, so this is not a C string
// and users must carry a length.
const char allchars[256] = {
#define R16(b)                                                                                     \
    all.c[b], all.c[b + 1], all.c[b + 2], all.c[b + 3], all.c[b + 4], all.c[b + 5], all.c[b + 6],  \
        all.c[b + 7], all.c[b + 8], all.c[b + 9], all.c[b + 10], all.c[b + 11], all.c[b + 12],     \
        all.c[b + 13], all.c[b + 14], all.c[b + 15]
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R16
};

b_cset blankcs = make_cset([](int c) { return c == ' '; });
b_cset lparcs = make_cset([](int c) { return c == '('; });
b_cset rparcs = make_cset([](int c) { return c == ')'; });
b_cset fullcs = make_cset([](int) { return true; });
// Codes 48 to 57 fall in word 1, bits 16 to 25, giving size 10.
b_cset k_digits = make_cset(is_digit);
b_cset k_lcase = make_cset(is_lower);
b_cset k_ucase = make_cset(is_upper);
// Upper case fills bits 1 to 26 of word 2 and lower case the same bits of word 3, so size is 52.
b_cset k_letters = make_cset([](int c) { return is_lower(c) || is_upper(c); });

b_file k_input = std_file(FST_READ, lit_desc("&input"));
b_file k_output = std_file(FST_WRITE, lit_desc("&output"));
b_file k_errout = std_file(FST_WRITE, lit_desc("&errout"));

// ---- Block tables ----

namespace {

// How the allocator and the collector see one block type.
struct BlockShape {
    // Bytes in a block of fixed size, 0 when the block records its own size, -1 when the type has
    // no block shape.
    int size;   // bsizes
    // Byte offset of the first descriptor. Offset 0 can mean none because a block begins with its
    // type code, as the cset and file initialisers show.
    int firstd; // firstd
    int firstp; // firstp
    // Number of consecutive pointers starting at firstp.
    int ptrno;  // ptrno
    const char *name;
};

constexpr int off(size_t o) {
    return static_cast<int>(o);
}
constexpr int fixed(size_t s) {
    return static_cast<int>(s);
}
constexpr int IN_BLKSIZE = 0; // size read from the block's blksize field
constexpr int NONE = 0;       // no descriptors or no pointers
constexpr int NOPTRS = -1;    // ptrno of a block without pointers
// The same number as NONE, so the column decides the meaning: 0 in firstp says there are no
// pointers, 0 in ptrno says they fill the rest of the block. That is why NOPTRS has to be -1.
constexpr int TO_END = 0;     // ptrno of a block whose pointers run to its end
// Keyword variables belong here because deref_trapped reaches their value through vword.descptr,
// not through a block.
constexpr BlockShape no_block(const char *name) {
    return {-1, -1, -1, -1, name};
}

// The type code is the index, so rows must stay in type-code order. A missing last row would still
// compile and leave zeros and a null name. The list row reads: fixed size, no descriptors, two
// pointers from listhead.
constexpr BlockShape shapes[NTYPECODES] = {
    no_block("illegal object"),
    no_block("illegal object"),
    {IN_BLKSIZE, NONE, NONE, NOPTRS, "large integer"},
    {fixed(sizeof(b_real)), NONE, NONE, NOPTRS, "real number"},
    {fixed(sizeof(b_cset)), NONE, NONE, NOPTRS, "cset"},
    {fixed(sizeof(b_file)), off(offsetof(b_file, fname)), NONE, NOPTRS, "file"},
    {IN_BLKSIZE, off(offsetof(b_proc, pname)), NONE, NOPTRS, "procedure"},
    {IN_BLKSIZE, off(offsetof(b_record, fields)), off(offsetof(b_record, recdesc)), 1, "record"},
    {fixed(sizeof(b_list)), NONE, off(offsetof(b_list, listhead)), 2, "list"},
    {IN_BLKSIZE, off(offsetof(b_lelem, lslots)), off(offsetof(b_lelem, listprev)), 2,
     "list element"},
    {fixed(sizeof(b_set)), NONE, off(offsetof(b_set, hdir)), HSEGS, "set"},
    {fixed(sizeof(b_selem)), off(offsetof(b_selem, setmem)), off(offsetof(b_selem, clink)), 1,
     "set element"},
    {fixed(sizeof(b_table)), off(offsetof(b_table, defvalue)), off(offsetof(b_table, hdir)), HSEGS,
     "table"},
    {fixed(sizeof(b_telem)), off(offsetof(b_telem, tref)), off(offsetof(b_telem, clink)), 1,
     "table element"},
    {fixed(sizeof(b_tvtbl)), off(offsetof(b_tvtbl, tref)), off(offsetof(b_tvtbl, clink)), 1,
     "table element trapped variable"},
    {IN_BLKSIZE, NONE, off(offsetof(b_slots, hslots)), TO_END, "hash block"},
    {fixed(sizeof(b_tvsubs)), off(offsetof(b_tvsubs, ssvar)), NONE, NOPTRS,
     "substring trapped variable"},
    {IN_BLKSIZE, off(offsetof(b_refresh, elems)), NONE, NOPTRS, "refresh block"},
    no_block("co-expression"),
    {IN_BLKSIZE, NONE, NONE, NOPTRS, "external block"},
    no_block("integer keyword variable"),
    no_block("&pos"),
    no_block("&subject"),
    no_block("illegal object"),
    no_block("illegal object"),
    no_block("illegal object"),
};

// The pointer runs are consecutive native pointers, as the collector walks them.
static_assert(offsetof(b_list, listtail) == offsetof(b_list, listhead) + sizeof(void *));
// The count of 2 in the list element row depends on this; a member placed between the two would be
// taken for the second pointer.
static_assert(offsetof(b_lelem, listnext) == offsetof(b_lelem, listprev) + sizeof(void *));
// Fixed-size blocks with descriptors end with their descriptor run.
static_assert(sizeof(b_file) == offsetof(b_file, fname) + sizeof(descrip));
static_assert(sizeof(b_selem) == offsetof(b_selem, setmem) + sizeof(descrip));
static_assert(sizeof(b_table) == offsetof(b_table, defvalue) + sizeof(descrip));
// Two descriptors here: tref and the one after it.
static_assert(sizeof(b_telem) == offsetof(b_telem, tref) + 2 * sizeof(descrip));
// It follows that clink and hashnum, which deref_trapped also reads, lie ahead of tref.
static_assert(sizeof(b_tvtbl) == offsetof(b_tvtbl, tref) + sizeof(descrip));
static_assert(sizeof(b_tvsubs) == offsetof(b_tvsubs, ssvar) + sizeof(descrip));
// Descriptors of variable-size blocks start on a slot boundary (offset variables count slots).
static_assert(offsetof(b_record, fields) % VAR_SLOT == 0);
static_assert(offsetof(b_lelem, lslots) % VAR_SLOT == 0);
static_assert(offsetof(b_refresh, elems) % VAR_SLOT == 0);
// The descriptor run of a procedure starts at pname and must continue into lnames without a gap.
static_assert(offsetof(b_proc, lnames) == offsetof(b_proc, pname) + sizeof(descrip));

} // namespace

// Picks one field out of every row to make a flat array indexed by type code; TARN_COLUMN(ptrno),
// for example, puts 2 at index 8, the list.
#define TARN_COLUMN(f)                                                                             \
    {                                                                                              \
        shapes[0].f, shapes[1].f, shapes[2].f, shapes[3].f, shapes[4].f, shapes[5].f, shapes[6].f, \
            shapes[7].f, shapes[8].f, shapes[9].f, shapes[10].f, shapes[11].f, shapes[12].f,       \
            shapes[13].f, shapes[14].f, shapes[15].f, shapes[16].f, shapes[17].f, shapes[18].f,    \
            shapes[19].f, shapes[20].f, shapes[21].f, shapes[22].f, shapes[23].f, shapes[24].f,    \
            shapes[25].f                                                                           \
    }
// A new type code needs a row in shapes and another entry in the macro; without the entry, the
// arrays below would end in a zero or null element.
static_assert(NTYPECODES == 26, "TARN_COLUMN lists every type code");
const int bsizes[NTYPECODES] = TARN_COLUMN(size);
const int firstd[NTYPECODES] = TARN_COLUMN(firstd);
const int firstp[NTYPECODES] = TARN_COLUMN(firstp);
const int ptrno[NTYPECODES] = TARN_COLUMN(ptrno);
const char *const blkname[NTYPECODES] = TARN_COLUMN(name);
#undef TARN_COLUMN
