// The icode file format: the marker line, the header and the file layouts of the static
// blocks that live among the instructions. Everything in a file is 32-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "descrip.h"

// The line that ends the text prefix; the loader compares only these characters.
inline constexpr char ICODE_MARKER[] = "[executable Tarn binary follows]";
constexpr size_t ICODE_MARKER_LEN = sizeof(ICODE_MARKER) - 1;
static_assert(ICODE_MARKER_LEN == 32);

// The byte that ends the gap after the marker line; ICODE_SKIP bytes follow it unread.
constexpr char ICODE_FORMFEED = 12;
constexpr size_t ICODE_SKIP = 2;

// The version that config must hold, NUL included.
inline constexpr char ICODE_VERSION[] = "I9.0.00/32";
constexpr size_t ICODE_VERSION_CMP = sizeof(ICODE_VERSION); // 11: compared with its NUL
constexpr size_t ICODE_CONFIG_SIZE = 64;

// The header, as it is in the file (and, on a little-endian host, in memory).
struct header {
    word hsize;                     // size of the code area in bytes
    word trace;                     // initial &trace
    word Records;                   // records section; end of the instruction section
    word Ftab;                      // field table
    word Fnames;                    // field-name descriptors
    word Globals;                   // global-variable descriptors
    word Gnames;                    // global-name descriptors
    word Statics;                   // static-variable descriptors
    word Strcons;                   // string constants
    word Filenms;                   // file-name table
    word linenums;                  // line table
    char config[ICODE_CONFIG_SIZE]; // NUL-terminated version string
};

// Word positions of the header fields, for code that decodes or forces them one by one.
enum HeaderField : int {
    HDR_HSIZE,
    HDR_TRACE,
    HDR_RECORDS,
    HDR_FTAB,
    HDR_FNAMES,
    HDR_GLOBALS,
    HDR_GNAMES,
    HDR_STATICS,
    HDR_STRCONS,
    HDR_FILENMS,
    HDR_LINENUMS,
    HDR_NWORDS, // number of word fields
};
constexpr size_t ICODE_HEADER_SIZE = HDR_NWORDS * 4 + ICODE_CONFIG_SIZE;
static_assert(ICODE_HEADER_SIZE == 108 && sizeof(header) == ICODE_HEADER_SIZE &&
              offsetof(header, linenums) == HDR_LINENUMS * 4 &&
              offsetof(header, config) == HDR_NWORDS * 4);

// Names of the header word fields, indexed by HeaderField ("hsize", "Records" ...).
inline constexpr const char *header_field_names[HDR_NWORDS] = {
    "hsize",  "trace",   "Records", "Ftab",    "Fnames",  "Globals",
    "Gnames", "Statics", "Strcons", "Filenms", "linenums"};

// The sections of the code area in address order; each ends where the next begins and
// the string constants end at hsize. Entry i is the header field holding the start of
// section i (the instruction section starts at 0).
inline constexpr HeaderField section_order[] = {HDR_RECORDS, HDR_FTAB,     HDR_FNAMES,
                                                HDR_GLOBALS, HDR_GNAMES,   HDR_STATICS,
                                                HDR_FILENMS, HDR_LINENUMS, HDR_STRCONS};

// ---- Static blocks inside the instruction section (word positions in the file). ----

// Procedure and record-constructor block: seven words, the name, then the local names.
// A string descriptor in the file is two words: the length, then the byte offset of the
// first character in the string-constant section.
enum FileProcWord : int {
    FP_TITLE,                 // TC_PROC
    FP_BLKSIZE,               // size of this block in the file, in bytes
    FP_ENTRYP,                // procedure: code offset of its first instruction; constructor: 0
    FP_NPARAM,                // parameters (negative: the last gathers a list); constructor: fields
    FP_NDYNAM,                // locals; FP_RECORD_MARK for a record constructor
    FP_NSTATIC,               // statics; constructor: record number, 1 for the first record type
    FP_FSTATIC,               // index of the first static; constructor: next record serial number
    FP_PNAME,                 // name: length word, then FP_PNAME + 1 the offset word
    FP_LNAMES = FP_PNAME + 2, // |nparam| + ndynam + nstatic name descriptors
};
constexpr word FP_RECORD_MARK = -2;
// Byte size of a procedure block in the file with n names in lnames.
constexpr word file_proc_size(word n) {
    return (FP_LNAMES + 2 * n) * 4;
}

// Cset block: title TC_CSET, the number of members, then the 256-bit map in eight words;
// character c is bit c % 32 of word FC_BITS + c / 32.
enum FileCsetWord : int { FC_TITLE, FC_SIZE, FC_BITS, FC_NWORDS = FC_BITS + 8 };

// Real block: title TC_REAL, then the IEEE double in two words, the low 32 bits of its
// bit pattern first (so the eight bytes are the double in little-endian order). No padding.
enum FileRealWord : int { FR_TITLE, FR_LOW, FR_HIGH, FR_NWORDS };

// ---- Table entries outside the instruction section (two words each). ----

// File-name table entry: code offset where a file's code begins, and the offset of its
// NUL-terminated name in the string constants.
struct ipc_fname {
    word ipc;
    word fname;
};

// Line table entry: code offset and the source position from there on.
struct ipc_line {
    word ipc;
    word line; // line number in bits 0-15, column in bits 16-31
};
static_assert(sizeof(ipc_fname) == 8 && sizeof(ipc_line) == 8);

// Packs and unpacks a source position as the line table holds it.
constexpr word pack_position(int line, int column) {
    return static_cast<word>((static_cast<uword>(column) << 16) |
                             (static_cast<uword>(line) & 0xffff));
}
constexpr int position_line(word pos) {
    return static_cast<int>(static_cast<uword>(pos) & 0xffff);
}
constexpr int position_column(word pos) {
    return static_cast<int>(static_cast<uword>(pos) >> 16);
}

// Value of vword in a global that names a built-in function (any negative value will do).
constexpr word ICODE_BUILTIN = -1;
