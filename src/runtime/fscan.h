// String scanning: argument helpers shared by the matching routines (fscan.cpp) and the
// string-analysis functions (fstranl.cpp). Obscan and Oescan are declared in interp.h,
// tab, move and pos in fdefs.h, =s (Otabmat) with the operators.
#pragma once

#include "blocks.h"
#include "descrip.h"

// Swaps &subject and &pos with a saved pair: [0] a subject, [1] a position (only its
// integer is used). Scans and suspended procedures keep their environment so.
void exchange_env(dptr pair);

// Converts the argument *arg to a string in place: true on success; false after reporting
// error 103 with the unconverted argument (the caller then fails).
[[nodiscard]] bool str_arg(dptr arg);

// Converts the argument *arg to a word integer: true with *i set; false after reporting
// error 101 with the argument (the caller then fails).
[[nodiscard]] bool int_arg(dptr arg, C_integer *i);

// Converts the integer argument *arg (error 101) to a position of a string of length len:
// true with the positive position in *pos; false when the caller must fail, because the
// position lies outside the string or the error was converted into failure.
[[nodiscard]] bool pos_arg(dptr arg, word len, word *pos);

// Converts *arg to a cset (error 104 with the argument), or takes *df when *arg is null and
// df is not null; the members are copied into *cs, so they stay valid across collections
// and suspensions. False when the caller must fail.
[[nodiscard]] bool cset_arg(dptr arg, const b_cset *df, b_cset *cs);

// True when character c is a member of *cs.
inline bool in_cset(const b_cset &cs, unsigned char c) {
    return (cs.bits[c >> 5] >> (c & 31)) & 1u;
}
