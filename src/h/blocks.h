// Heap block layouts in native 64-bit form, the tables that describe them to the allocator and
// the collector, procedure blocks of built-in routines, activator stacks and file status bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <dirent.h>

#include "descrip.h"
#include "frame.h" // pf_marker (copied into refresh blocks) and the register types

// The first field of every block. It is pointer-sized because the collector threads chains
// of back-pointers through it; outside a collection it holds the type code.
using title_t = intptr_t;

// Routine of a built-in function, operator, keyword or record constructor: cargp[0] is the
// result slot, cargp[1..nargs] the arguments; the result is a signal (interp.h).
enum class signal_t : int;
using routine_t = signal_t (*)(int nargs, dptr cargp);

struct _wbinding; // window binding of a window file (graphics)
union block;

constexpr int CSET_WORDS = 8; // 256 bits of membership
constexpr int HSEGS = 20;     // hash segments of a set or table header
constexpr int NACTREC = 25;   // activator records per activator-stack block
constexpr int CSTATE_WORDS = 15;

// Large integer; digits[lsd..msd] in use, most significant first.
struct b_bignum {
    title_t title;
    word blksize;
    word msd;
    word lsd;
    int sign; // 0 non-negative, 1 negative
    DIGIT digits[];
};

struct b_real {
    title_t title;
    double realval;
};

// Character c is a member when bit c%32 of bits[c/32] is set.
struct b_cset {
    title_t title;
    word size; // number of members, -1 until counted
    uint32_t bits[CSET_WORDS];
};

struct b_file {
    title_t title;
    union {
        FILE *fp;             // an ordinary file or pipe
        struct _wbinding *wb; // a window (FST_WINDOW)
        struct {
            int32_t canvas, context;
        } closed; // a closed window: the serial numbers its image shows
        DIR *dp;  // a directory (FST_DIRECTORY)
    } fd;
    word status; // FST_ bits; neither FST_READ nor FST_WRITE means closed
    descrip fname;
};

// File status bits.
constexpr word FST_READ = 0x1;
constexpr word FST_WRITE = 0x2;
constexpr word FST_CREATE = 0x4;
constexpr word FST_APPEND = 0x8;
constexpr word FST_PIPE = 0x10;
constexpr word FST_READING = 0x40;
constexpr word FST_WRITING = 0x80;
constexpr word FST_WINDOW = 0x100;
constexpr word FST_UNTRANSLATED = 0x200;
constexpr word FST_DIRECTORY = 0x400;

// Procedure, built-in function, operator or record constructor. The kind is told by ndynam:
// >= 0 a Tarn procedure, -1 a built-in routine, -2 a record constructor.
struct b_proc {
    title_t title;
    word blksize;
    union {
        routine_t ccode; // built-in routines and record constructors
        uword ioff;      // a byte offset into the code area (before linking)
        word *icode;     // the first instruction of a Tarn procedure
    } entryp;
    word nparam;  // parameters; negative: variable, -nparam - 1 fixed ones before the rest
    word ndynam;  // locals of a Tarn procedure, or -1 / -2 as above
    word nstatic; // statics; -1 for a built-in taking undereferenced arguments; record number
    word fstatic; // first static's index; for a record constructor the next record's serial
    descrip pname;
    descrip lnames[]; // parameters, locals, statics; or the field names of a record
};

// Built-in routines use b_proc objects directly (statically initialised, with no local
// names): their blksize covers the fixed fields and the name only.
using b_iproc = b_proc;

struct b_record {
    title_t title;
    word blksize;
    word id;         // serial number within its record type
    b_proc *recdesc; // the record constructor
    descrip fields[];
};

// List header.
struct b_list {
    title_t title;
    word size; // number of elements
    word id;
    union block *listhead; // first and last element blocks (b_lelem)
    union block *listtail;
};

// List element block: nslots slots used circularly, nused of them starting at first.
struct b_lelem {
    title_t title;
    word blksize;
    union block *listprev;
    union block *listnext;
    word nslots;
    word first;
    word nused;
    descrip lslots[];
};

struct b_slots;

struct b_set {
    title_t title;
    word size;
    word id;
    word mask; // number of hash slots minus 1
    b_slots *hdir[HSEGS];
};

struct b_selem {
    title_t title;
    union block *clink; // next element of the hash chain, or null
    uword hashnum;
    descrip setmem;
};

struct b_table {
    title_t title;
    word size;
    word id;
    word mask;
    b_slots *hdir[HSEGS];
    descrip defvalue;
};

struct b_telem {
    title_t title;
    union block *clink;
    uword hashnum;
    descrip tref; // key
    descrip tval; // value
};

// Table element that may not exist yet.
struct b_tvtbl {
    title_t title;
    union block *clink; // the table header
    uword hashnum;
    descrip tref;
};

// Hash segment: as many chain heads as blksize holds.
struct b_slots {
    title_t title;
    word blksize;
    union block *hslots[];
};

// Substring of a variable.
struct b_tvsubs {
    title_t title;
    word sslen;
    word sspos; // 1-based
    descrip ssvar;
};

// What a co-expression needs to start afresh; pfmkr lies before the descriptor run and is
// therefore not scanned by the collector.
struct b_refresh {
    title_t title;
    word blksize;
    word *ep; // first instruction of the co-expression body
    word numlocals;
    pf_marker pfmkr;
    descrip elems[]; // the procedure value, its arguments, then its locals
};

struct astkblk;

// Co-expression; allocated outside the block region with its interpreter stack and its
// machine stack in the same allocation.
struct b_coexpr {
    title_t title;
    word size; // results produced
    word id;
    b_coexpr *nextstk; // next on stklist
    pf_marker *es_pfp; // saved interpreter registers
    ef_marker *es_efp;
    gf_marker *es_gfp;
    tend_desc *es_tend;
    dptr es_argp;
    word *es_ipc;
    intptr_t es_ilevel;
    stkword *es_sp;
    dptr tvalloc;     // where a transmitted value goes
    descrip freshblk; // DW_REFRESH, or null for &main
    astkblk *es_actstk;
    void *cstate[CSTATE_WORDS]; // saved machine context
};

// Data of an external function.
struct b_external {
    title_t title;
    word blksize;
    word exdata[];
};

// Activator stack, obtained from malloc.
struct actrec {
    word acount;
    b_coexpr *activator;
};
struct astkblk {
    int nactivators;
    astkblk *astk_nxt;
    actrec arec[NACTREC];
};

// A block pointer points at this union.
union block {
    title_t title;
    b_bignum bignum;
    b_real real;
    b_cset cset;
    b_file file;
    b_proc proc;
    b_record record;
    b_list list;
    b_lelem lelem;
    b_set set;
    b_selem selem;
    b_table table;
    b_telem telem;
    b_tvtbl tvtbl;
    b_slots slots;
    b_tvsubs tvsubs;
    b_refresh refresh;
    b_coexpr coexpr;
    b_external external;
};

inline union block *as_block(void *p) {
    return static_cast<union block *>(p);
}

// A block pointer held across safepoints: it lives only in a tended descriptor (of type dw,
// DW_BLOCKREF unless the value is wanted as one), and every access reads it there, so that
// after a collection it is the block's new address without a re-read by hand. Blocks are
// reached as `b->field`; desc() is the descriptor itself.
template <class B>
class TendedBlock {
  public:
    explicit TendedBlock(B *b, word dw = DW_BLOCKREF) { t[0] = mk_block(dw, as_block(b)); }
    B *get() { return reinterpret_cast<B *>(t[0].vword.bptr); }
    B *operator->() { return get(); }
    descrip &desc() { return t[0]; }

  private:
    Tended<1> t;
};

// ---- Block tables, indexed by type code ----

// Byte size of a fixed-size block; 0 when the size is in blksize; -1 for no block.
extern const int bsizes[NTYPECODES];
// Byte offset of the first descriptor (they run to the end of the block); 0 none; -1 no block.
extern const int firstd[NTYPECODES];
// Byte offset of the first block pointer; 0 none; -1 no block.
extern const int firstp[NTYPECODES];
// Number of consecutive block pointers; 0 to the end of the block; -1 none.
extern const int ptrno[NTYPECODES];
// Name of each type for diagnostics.
extern const char *const blkname[NTYPECODES];

// ---- Static blocks (initialised by datainit) ----

extern b_cset blankcs, lparcs, rparcs, fullcs, k_digits, k_lcase, k_ucase, k_letters;
extern b_file k_input, k_output, k_errout;
