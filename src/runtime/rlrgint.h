// Large integers: the conversions between large integers and text, reals and radix
// literals that conversion and images call.
#pragma once

#include <cstdio>

#include "blocks.h"
#include "cnv.h"
#include "descrip.h"

// The digit text [s, end_s) in radix r with sign '+' or '-': TC_INTEGER with the word in
// result->integer or TC_LARGEINT with the block in result->big; CVT_FAIL for a radix
// outside 2 .. 36, a digit not below the radix or anything but white space after the
// digits; RC_PENDING_ERROR when no storage is left. Empty digit text is 0.
int bigradix(int sign, int r, char *s, char *end_s, numeric *result);

// The value of large integer *da as a double (an infinity beyond the double range).
double bigtoreal(dptr da);

// The integer part of the finite real *da as an integer of either size in *dx; RC_OK, or
// RC_PENDING_ERROR when no storage is left.
int realtobig(dptr da, dptr dx);

// The decimal text of large integer *da as a new string in *dx; RC_OK. Exhausted storage
// is a fatal error.
int bigtos(dptr da, dptr dx);

// Writes the decimal text of large integer *da to f, or "integer(~10^N)" when it would
// have 30 digits or more.
void bigprint(FILE *f, dptr da);

// Normalises block x (leading zero digits dropped) into *dx: a word integer when the value
// fits, otherwise a large integer pointing at x. RC_OK.
int mkdesc(b_bignum *x, dptr dx);
