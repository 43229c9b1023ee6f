/* The interface of external functions, for libraries loaded into a running Tarn program with
 * loadfunc: the value representation of the 64-bit run-time system and helpers for arguments
 * and results. Plain C; usable from C and C++. */
#ifndef TARNEXT_H
#define TARNEXT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Values ---- */

/* Integers, string lengths and counts are 32 bits wide; pointers are native. */
typedef int32_t tarn_word;

/* A value: dword is a string's length (bit 31 clear) or flag bits with a type code; vword
 * holds the integer, the address of the string's first byte, or the address of a block. */
typedef struct tarn_descrip {
    tarn_word dword;
    union {
        tarn_word integr;
        char *sptr;
        void *bptr;
        struct tarn_descrip *descptr;
    } vword;
} tarn_descrip;

/* Flag bits of a dword that is not a string length. */
#define TARN_F_NONSTRING ((tarn_word)0x80000000u)
#define TARN_F_VARIABLE ((tarn_word)0x40000000)
#define TARN_F_TYPED ((tarn_word)0x20000000)
#define TARN_F_POINTER ((tarn_word)0x10000000)
#define TARN_F_TYPEMASK ((tarn_word)0x3f)

/* Type codes of the values an external function can receive; a string has none. The same
 * numbers are the titles of the blocks. */
#define TARN_T_NULL 0
#define TARN_T_INTEGER 1
#define TARN_T_LARGEINT 2
#define TARN_T_REAL 3
#define TARN_T_CSET 4
#define TARN_T_FILE 5
#define TARN_T_PROC 6
#define TARN_T_RECORD 7
#define TARN_T_LIST 8
#define TARN_T_SET 10
#define TARN_T_TABLE 12
#define TARN_T_COEXPR 18
#define TARN_T_EXTERNAL 19
/* What tarn_type gives for a string. */
#define TARN_T_STRING (-1)

/* The dwords of those types: values without a block, then values with one. */
#define TARN_D_NULL (TARN_F_NONSTRING | TARN_F_TYPED | TARN_T_NULL)
#define TARN_D_INTEGER (TARN_F_NONSTRING | TARN_F_TYPED | TARN_T_INTEGER)
#define TARN_D_BLOCK(t) (TARN_F_NONSTRING | TARN_F_TYPED | TARN_F_POINTER | (t))
#define TARN_D_LARGEINT TARN_D_BLOCK(TARN_T_LARGEINT)
#define TARN_D_REAL TARN_D_BLOCK(TARN_T_REAL)
#define TARN_D_CSET TARN_D_BLOCK(TARN_T_CSET)
#define TARN_D_FILE TARN_D_BLOCK(TARN_T_FILE)
#define TARN_D_PROC TARN_D_BLOCK(TARN_T_PROC)
#define TARN_D_RECORD TARN_D_BLOCK(TARN_T_RECORD)
#define TARN_D_LIST TARN_D_BLOCK(TARN_T_LIST)
#define TARN_D_SET TARN_D_BLOCK(TARN_T_SET)
#define TARN_D_TABLE TARN_D_BLOCK(TARN_T_TABLE)
#define TARN_D_COEXPR TARN_D_BLOCK(TARN_T_COEXPR)
#define TARN_D_EXTERNAL TARN_D_BLOCK(TARN_T_EXTERNAL)

/* ---- Blocks an external function may read or make ---- */

/* A real number. */
typedef struct tarn_real {
    intptr_t title; /* TARN_T_REAL */
    double realval;
} tarn_real;

/* A block of the library's own data: blksize is the byte size of the whole block, data
 * follows. The run-time system never moves or frees a block that lies outside its heap, so a
 * library makes these in its own memory (static or malloc) and owns them. */
typedef struct tarn_external {
    intptr_t title; /* TARN_T_EXTERNAL */
    tarn_word blksize;
    tarn_word exdata[];
} tarn_external;

/* ---- The interface ----
 * An external function is called with argc, the number of arguments, and argv: argv[0] holds
 * the null value and receives the result, argv[1] to argv[argc] are the arguments (values,
 * never variables). It returns TARN_OK with the result in argv[0], TARN_FAIL to fail, or a
 * run-time error number n > 0: error n is raised with argv[0] as its offending value, or with
 * none when argv[0] is still the null value.
 * Strings are counted, not NUL-terminated, and must not be changed. A string or block a
 * function returns must outlive the call: static storage, memory the library never frees,
 * or (part of) an argument. */
typedef int tarn_extfunc(int argc, tarn_descrip *argv);

#define TARN_OK 0
#define TARN_FAIL (-1)

/* Error numbers a function typically returns. */
#define TARN_E_INTEGER 101  /* integer expected or out of range */
#define TARN_E_NUMERIC 102  /* numeric expected */
#define TARN_E_STRING 103   /* string expected */
#define TARN_E_TYPE 123     /* invalid type */
#define TARN_E_OVERFLOW 203 /* integer overflow */
#define TARN_E_VALUE 205    /* invalid value */

/* ---- Examining values ---- */

/* The type code of d, TARN_T_STRING for a string. */
static inline int tarn_type(tarn_descrip d) {
    return d.dword >= 0 ? TARN_T_STRING : (int)(d.dword & TARN_F_TYPEMASK);
}
#define TARN_IS_STRING(d) ((d).dword >= 0)
#define TARN_IS_NULL(d) ((d).dword == TARN_D_NULL)
#define TARN_IS_INTEGER(d) ((d).dword == TARN_D_INTEGER)
#define TARN_IS_EXTERNAL(d) ((d).dword == TARN_D_EXTERNAL)

#define TARN_INT(d) ((d).vword.integr)
#define TARN_STRLEN(d) ((size_t)(d).dword)
#define TARN_STRPTR(d) ((const char *)(d).vword.sptr)
#define TARN_REALVAL(d) (((const tarn_real *)(d).vword.bptr)->realval)
#define TARN_EXTERNAL(d) ((tarn_external *)(d).vword.bptr)

/* ---- Arguments: each gives 0 on success, otherwise an error to return with argv[0] set ---- */

/* Argument i as an integer in *out; a missing argument or another type is error 101. */
static inline int tarn_arg_int(int argc, tarn_descrip *argv, int i, tarn_word *out) {
    if (i > argc || !TARN_IS_INTEGER(argv[i])) {
        if (i <= argc) argv[0] = argv[i];
        return TARN_E_INTEGER;
    }
    *out = TARN_INT(argv[i]);
    return 0;
}

/* Argument i as a string in *s and *len; a missing argument or another type is error 103. */
static inline int tarn_arg_str(int argc, tarn_descrip *argv, int i, const char **s, size_t *len) {
    if (i > argc || !TARN_IS_STRING(argv[i])) {
        if (i <= argc) argv[0] = argv[i];
        return TARN_E_STRING;
    }
    *s = TARN_STRPTR(argv[i]);
    *len = TARN_STRLEN(argv[i]);
    return 0;
}

/* Argument i as an external block whose first data word is `tag`, in *out; anything else is
 * error 123. The tag tells a library's own blocks from those of other libraries. */
static inline int tarn_arg_external(int argc, tarn_descrip *argv, int i, tarn_word tag,
                                    tarn_external **out) {
    tarn_external *b;
    if (i > argc || !TARN_IS_EXTERNAL(argv[i])) {
        if (i <= argc) argv[0] = argv[i];
        return TARN_E_TYPE;
    }
    b = TARN_EXTERNAL(argv[i]);
    if (b->blksize < (tarn_word)(offsetof(tarn_external, exdata) + sizeof(tarn_word)) ||
        b->exdata[0] != tag) {
        argv[0] = argv[i];
        return TARN_E_TYPE;
    }
    *out = b;
    return 0;
}

/* ---- Results: each stores the result in argv[0] and gives TARN_OK ---- */

static inline int tarn_ret_int(tarn_descrip *argv, tarn_word i) {
    argv[0].dword = TARN_D_INTEGER;
    argv[0].vword.integr = i;
    return TARN_OK;
}

/* The string of len (below 2^31) bytes at s, which must outlive the call. */
static inline int tarn_ret_str(tarn_descrip *argv, const char *s, size_t len) {
    argv[0].dword = (tarn_word)len;
    argv[0].vword.sptr = (char *)s;
    return TARN_OK;
}

/* A NUL-terminated string, which must outlive the call. */
static inline int tarn_ret_cstr(tarn_descrip *argv, const char *s) {
    return tarn_ret_str(argv, s, strlen(s));
}

static inline int tarn_ret_external(tarn_descrip *argv, tarn_external *b) {
    argv[0].dword = TARN_D_EXTERNAL;
    argv[0].vword.bptr = b;
    return TARN_OK;
}

/* Error n with v as the offending value. */
static inline int tarn_error(tarn_descrip *argv, int n, tarn_descrip v) {
    argv[0] = v;
    return n;
}

#ifdef __cplusplus
}
#endif

#endif /* TARNEXT_H */
