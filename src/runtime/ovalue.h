// The null tests, shared by their operator routines and the instruction loop.
#pragma once

#include "cnv.h"
#include "interp.h"

// /x (want_null) and \x: the operand arrives undereferenced; the test looks at its value
// and the result is the operand itself, so that /x := 1 assigns to x.
inline signal_t null_test(dptr cargp, bool want_null) {
    descrip v;
    deref(&cargp[1], &v);
    if (is_null(v) != want_null) return SIGNAL_FAIL;
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}
