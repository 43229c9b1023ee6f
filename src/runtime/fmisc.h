// Miscellaneous built-in functions (sorting, copying, types, bits, sequences, names and the
// error functions) and the variable-name routines of the diagnostics that name and variable
// rely on.
#pragma once

#include "blocks.h"
#include "descrip.h"

// Kinds of named variables returned by get_name and getvar (other results are RC_ codes).
constexpr int NV_GLOBAL = 0;
constexpr int NV_STATIC = 1;
constexpr int NV_ARGUMENT = 2;
constexpr int NV_LOCAL = 3;

// ---- Name routines of the diagnostics module ----
// They are weak here so that the diagnostics module may define them for good.

// Makes *dp0 the name of variable *dp1 (a keyword, "T[key]", "L[i]", "r.f", a substring
// "name[i:j]", or an identifier). NV_ kind for identifiers, RC_OK for the others,
// RC_PENDING_ERROR when no storage was left for the name.
int get_name(dptr dp1, dptr dp0);

// Makes *dp "T[" + the image of the key + "]" for table element bp (a b_telem or b_tvtbl).
// RC_OK or RC_PENDING_ERROR.
int keyref(union block *bp, dptr dp);

// Makes *vp the variable named s: a keyword, an identifier of the current procedure, or a
// global. NV_ kind or RC_OK (keywords); RC_ERROR when there is no such variable.
int getvar(const char *s, dptr vp);
