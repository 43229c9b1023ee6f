// Images of values: the printable text of any value, abbreviated on streams for diagnostics
// and complete as a string for image(); the shared escape and naming conventions.
#pragma once

#include <cstdio>

#include "blocks.h"
#include "descrip.h"
#include "graphics.h"
#include "results.h"

// Writes the image of *dp (variables included) to f. noimage is the nesting level, 0 at the
// top: structures nested below the top show their sizes instead of their elements. Long
// strings, csets and lists are abbreviated.
void outimage(FILE *f, dptr dp, int noimage);

// Makes *dp2 the complete image string of value *dp1. RC_OK, or RC_PENDING_ERROR with the
// error recorded (no storage; 123 for a variable or an internal block).
rc_t getimage(dptr dp1, dptr dp2);

// Writes character c to f as it appears inside an image quoted by q (0 for none).
void printimage(FILE *f, int c, int q);

// Writes the image of list *lp at nesting level noimage (used by outimage).
void listimage(FILE *f, b_list *lp, int noimage);

// The keyword name of a standard cset (&digits, &lcase, &ucase, &letters, &ascii, &cset),
// or null. Counts the members first when they are not yet counted.
const char *csname(dptr dp);

// Counts the members of cset *dp, records the count in the block and returns it.
word cssize(dptr dp);

// True exactly for the printable characters below 128.
bool printable(int c);

// The estimated decimal exponent of large integer *b (the rounded log10 of its magnitude),
// by which long large integers are abbreviated in images.
word bigexp10(const b_bignum *b);
