/* Example external functions for loadfunc: arithmetic on integers, work on strings, a counter
 * kept in an external block, and functions that show the result conventions. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "tarnext.h"

/* Memory for results, which must outlive the calls that make them. It is never freed, and
 * the chain keeps it reachable from the library, as values in the program's heap do not count
 * for leak checkers. */
struct kept {
    struct kept *next;
    max_align_t data[];
};
static struct kept *kept_chain;

/* n bytes that last until the program ends, or NULL. */
static void *keep(size_t n) {
    struct kept *k = malloc(sizeof(struct kept) + n);
    if (k == NULL) return NULL;
    k->next = kept_chain;
    kept_chain = k;
    return k->data;
}

/* add(i1, i2, ...): the sum of any number of integers; error 203 when it leaves 32 bits. */
int add(int argc, tarn_descrip *argv) {
    int64_t sum = 0;
    for (int i = 1; i <= argc; ++i) {
        tarn_word v;
        int e = tarn_arg_int(argc, argv, i, &v);
        if (e != 0) return e;
        sum += v;
        if (sum < INT32_MIN || sum > INT32_MAX) return TARN_E_OVERFLOW;
    }
    return tarn_ret_int(argv, (tarn_word)sum);
}

/* divide(i, j): i divided by j, rounded towards zero; fails when j is 0. */
int divide(int argc, tarn_descrip *argv) {
    tarn_word i, j;
    int e = tarn_arg_int(argc, argv, 1, &i);
    if (e == 0) e = tarn_arg_int(argc, argv, 2, &j);
    if (e != 0) return e;
    if (j == 0) return TARN_FAIL;
    if (i == INT32_MIN && j == -1) return tarn_error(argv, TARN_E_OVERFLOW, argv[1]);
    return tarn_ret_int(argv, i / j);
}

/* upper(s): s with its lower-case ASCII letters in upper case. */
int upper(int argc, tarn_descrip *argv) {
    const char *s;
    size_t n;
    int e = tarn_arg_str(argc, argv, 1, &s, &n);
    if (e != 0) return e;
    char *u = keep(n);
    if (u == NULL) return TARN_FAIL;
    for (size_t k = 0; k < n; ++k)
        u[k] = s[k] >= 'a' && s[k] <= 'z' ? (char)(s[k] - 'a' + 'A') : s[k];
    return tarn_ret_str(argv, u, n);
}

/* field(s, k): the k-th comma-separated field of s, as part of the argument itself. */
int field(int argc, tarn_descrip *argv) {
    const char *s;
    size_t n;
    tarn_word k;
    int e = tarn_arg_str(argc, argv, 1, &s, &n);
    if (e == 0) e = tarn_arg_int(argc, argv, 2, &k);
    if (e != 0) return e;
    if (k < 1) return tarn_error(argv, TARN_E_VALUE, argv[2]);
    size_t start = 0;
    for (size_t p = 0; p <= n; ++p)
        if (p == n || s[p] == ',') {
            if (--k == 0) return tarn_ret_str(argv, s + start, p - start);
            start = p + 1;
        }
    return TARN_FAIL;
}

/* typecode(x): the type code of x (-1 for a string); nargs(...): how many arguments came. */
int typecode(int argc, tarn_descrip *argv) {
    return argc < 1 ? TARN_FAIL : tarn_ret_int(argv, tarn_type(argv[1]));
}
int nargs(int argc, tarn_descrip *argv) {
    return tarn_ret_int(argv, argc);
}

/* ---- A counter in an external block: exdata[0] is the tag, exdata[1] the count ---- */

#define COUNTER_TAG 0x636e7472 /* tells counters from other external blocks */

/* counter(i): a new counter that starts at i (0 when omitted). */
int counter(int argc, tarn_descrip *argv) {
    tarn_word start = 0;
    if (argc >= 1 && !TARN_IS_NULL(argv[1])) {
        int e = tarn_arg_int(argc, argv, 1, &start);
        if (e != 0) return e;
    }
    size_t size = offsetof(tarn_external, exdata) + 2 * sizeof(tarn_word);
    tarn_external *b = keep(size);
    if (b == NULL) return TARN_FAIL;
    b->title = TARN_T_EXTERNAL;
    b->blksize = (tarn_word)size;
    b->exdata[0] = COUNTER_TAG;
    b->exdata[1] = start;
    return tarn_ret_external(argv, b);
}

/* tick(c): adds one to counter c and produces the new count. */
int tick(int argc, tarn_descrip *argv) {
    tarn_external *b;
    int e = tarn_arg_external(argc, argv, 1, COUNTER_TAG, &b);
    if (e != 0) return e;
    if (b->exdata[1] == INT32_MAX) return tarn_error(argv, TARN_E_OVERFLOW, argv[1]);
    return tarn_ret_int(argv, ++b->exdata[1]);
}

/* fault(n): returns n, so raises run-time error n without an offending value. */
int fault(int argc, tarn_descrip *argv) {
    tarn_word n;
    int e = tarn_arg_int(argc, argv, 1, &n);
    return e != 0 ? e : n;
}

/* Exported only as "_hidden": loadfunc finds it by the name "hidden". */
int hidden_function(int argc, tarn_descrip *argv) __asm__("_hidden");
int hidden_function(int argc, tarn_descrip *argv) {
    (void)argc;
    return tarn_ret_cstr(argv, "found by its underscored name");
}
