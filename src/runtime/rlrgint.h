// Large integers: arithmetic, bitwise operations, comparison, random values and the
// conversions to and from text, reals and radix literals, on integers of either size.
#pragma once

#include <cstddef>
#include <cstdio>

#include "blocks.h"
#include "cnv.h"
#include "descrip.h"

// Operand descriptors (da, db) are DW_INTEGER or DW_LARGEINT; a result descriptor dx must
// not lie inside a heap block (a stack slot or a tended descriptor will do) and may be one
// of the operands. Results are in normal form: a value that fits in a word is always a
// DW_INTEGER. Unless stated otherwise a routine returns RC_OK, or RC_PENDING_ERROR with
// the error recorded in t_errornumber (storage, or the arithmetic errors named below).

// Room for the large form of any word: a block header and three digits, on the stack.
struct bigimage {
    alignas(b_bignum) unsigned char bytes[offsetof(b_bignum, digits) + 3 * sizeof(DIGIT)];
    b_bignum *block() { return reinterpret_cast<b_bignum *>(bytes); }
};

// The large form of word i in *x (a local image, never stored in a value), with *dx a
// DW_LARGEINT descriptor pointing at it. The image takes at most the digits 0 and 1.
void itobig(word i, b_bignum *x, dptr dx);

// The integer v in normal form in *dx: a word integer when it fits, else a new block.
rc_t big_from_int64(int64_t v, dptr dx);
// The value of the integer *d (either size) in *v when it fits in 64 bits; false otherwise.
bool big_to_int64(const descrip &d, int64_t *v);

// Normalises block x (leading zero digits dropped) into *dx: a word integer when the value
// fits, otherwise a large integer pointing at x. RC_OK.
rc_t mkdesc(b_bignum *x, dptr dx);

// da + db, da - db, da * db.
rc_t bigadd(dptr da, dptr db, dptr dx);
rc_t bigsub(dptr da, dptr db, dptr dx);
rc_t bigmul(dptr da, dptr db, dptr dx);
// da / db truncated toward zero, and the remainder with the sign of da; db is not zero.
rc_t bigdiv(dptr da, dptr db, dptr dx);
rc_t bigmod(dptr da, dptr db, dptr dx);
// -da.
rc_t bigneg(dptr da, dptr dx);

// da ^ db for integers of either size. Records 204 for 0 raised to a non-positive power
// and 307, without trying, for a result of 2^31 bits or more (so for every base but 0, 1
// and -1 with a large positive exponent).
rc_t bigpow(dptr da, dptr db, dptr dx);
// The real a raised to the integer db, a new real in *drslt; records 204 for 0.0 with a
// negative exponent.
rc_t bigpowri(double a, dptr db, dptr drslt);

// Bitwise and, or and exclusive or on two's-complement values of unbounded width.
rc_t bigand(dptr da, dptr db, dptr dx);
rc_t bigor(dptr da, dptr db, dptr dx);
rc_t bigxor(dptr da, dptr db, dptr dx);
// floor(da * 2^n) for the integer n in *db: a left shift for positive n, an arithmetic
// right shift for negative n. Records 307 for a left shift by a large integer.
rc_t bigshift(dptr da, dptr db, dptr dx);

// Negative, zero or positive as da <, =, > db; never allocates.
word bigcmp(dptr da, dptr db);

// A random integer from 1 to the magnitude of the large integer *da, drawn with &random.
rc_t bigrand(dptr da, dptr dx);

// The digit text [s, end_s) in radix r with sign '+' or '-': NUM_INTEGER with the word in
// result->integer or NUM_LARGEINT with the block in result->big; NUM_NONE for a radix
// outside 2 .. 36, a digit not below the radix or anything but white space after the
// digits; NUM_NO_STORAGE when no storage is left. Empty digit text is 0. The text must
// not lie in the string region (it is read after an allocation).
numeral_t bigradix(int sign, int r, char *s, char *end_s, numeric *result);

// The value of large integer *da as a double (an infinity beyond the double range).
double bigtoreal(dptr da);

// The integer part of the real *da as an integer of either size in *dx; RC_OK, or
// RC_PENDING_ERROR when no storage is left or the real is not finite (error 204).
rc_t realtobig(dptr da, dptr dx);

// The decimal text of large integer *da as a new string in *dx; RC_OK. Exhausted storage
// is a fatal error.
rc_t bigtos(dptr da, dptr dx);

// Writes the decimal text of large integer *da to f, or "integer(~10^N)" when it would
// have 30 digits or more.
void bigprint(FILE *f, dptr da);
