// Frame markers of the interpreter stack: expression, generator and procedure frames.
// The stack is an array of 8-byte slots; every marker field takes one slot.
#pragma once

#include <cstdint>

#include "descrip.h"

// One slot of the interpreter stack. A descriptor takes two slots (dword below vword).
using stkword = uint64_t;
constexpr int DESC_SLOTS = static_cast<int>(sizeof(descrip) / sizeof(stkword));
static_assert(DESC_SLOTS == 2, "a descriptor is two stack slots");

struct ef_marker;
struct gf_marker;
struct pf_marker;

// Expression frame: where to go when the expression fails and what to restore.
struct ef_marker {
    word *ef_failure;   // failure address, or null for a frame that has none
    ef_marker *ef_efp;  // the enclosing expression frame
    gf_marker *ef_gfp;  // the generator frame current when this frame was made
    intptr_t ef_ilevel; // interp nesting level when this frame was made
};

// Generator frame: the state to resume a suspended generator from. Kinds other than GF_PSUSP
// use only the first four fields; GF_PSUSP uses all six.
struct gf_marker {
    intptr_t gf_gentype; // one of the kinds below
    ef_marker *gf_efp;
    gf_marker *gf_gfp; // the next older generator
    word *gf_ipc;      // where execution resumes
    pf_marker *gf_pfp; // procedure suspension only
    dptr gf_argp;      // procedure suspension only
};

// Kinds of generator frames.
constexpr intptr_t GF_CSUSP = 1; // a run-time routine suspended (nested interp activation)
constexpr intptr_t GF_ESUSP = 2; // an expression suspended
constexpr intptr_t GF_PSUSP = 3; // a procedure suspended
// Operators suspended by the instruction loop itself, without a nested activation; their
// operands lie directly below the marker. An integer sequence i to j by k holds its current
// value in place of i; a reversible assignment x <- y holds the old value of x in place of y.
constexpr intptr_t GF_TOBY = 4;
constexpr intptr_t GF_RASGN = 5;

// Procedure frame, followed directly by the procedure's locals (one descriptor each).
struct pf_marker {
    intptr_t pf_nargs;  // arguments after adjustment
    pf_marker *pf_pfp;  // the caller's procedure frame
    ef_marker *pf_efp;  // the caller's efp
    gf_marker *pf_gfp;  // the caller's gfp
    dptr pf_argp;       // the caller's glbl_argp
    word *pf_ipc;       // return address
    intptr_t pf_ilevel; // interp nesting level at the call
    dptr pf_scan;       // null, or a saved (subject, position) pair of string scanning

    // The locals, which start directly after the marker.
    dptr pf_locals() { return reinterpret_cast<dptr>(this + 1); }
};

// Sizes in stack slots; they are part of the design and are checked here.
constexpr int EF_SLOTS = 4;
constexpr int GF_SHORT_SLOTS = 4; // every kind but GF_PSUSP
constexpr int GF_LONG_SLOTS = 6;  // GF_PSUSP
constexpr int PF_SLOTS = 8;
static_assert(sizeof(ef_marker) == EF_SLOTS * sizeof(stkword));
static_assert(sizeof(gf_marker) == GF_LONG_SLOTS * sizeof(stkword));
static_assert(sizeof(pf_marker) == PF_SLOTS * sizeof(stkword));

// Number of slots a generator marker of kind `kind` occupies.
constexpr int gf_slots(intptr_t kind) {
    return kind == GF_PSUSP ? GF_LONG_SLOTS : GF_SHORT_SLOTS;
}
