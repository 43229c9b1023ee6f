// Subscripts and the language's random-number generator, whose state is &random; random
// selection and random large integers draw from it.
#pragma once

#include "cnv.h"
#include "interp.h"
#include "rstruct.h"

// The list subscript lp[i] of an integer i: the element variable in *res, or SIGNAL_FAIL
// when i is out of range.
inline signal_t list_subscript(b_list *lp, word i, dptr res) {
    word p = i;
    // 1 <= i <= size in one comparison; other positions count from the end, or fail
    if (static_cast<uword>(i) - 1u >= static_cast<uword>(lp->size)) [[unlikely]] {
        p = cvpos(i, lp->size);
        if (p == CVT_FAIL || p > lp->size) return SIGNAL_FAIL;
    }
    *res = list_var(lp, p);
    return SIGNAL_RETURN;
}

// One draw: advances &random to its next value and returns its fraction f, 0 <= f < 1.
double rand_draw();

// One draw choosing among n > 0 things: an index from 0 to n - 1.
word rand_index(word n);
