// The result vocabularies of the run-time system. Each family is a type of its own, so that
// the compiler keeps a routine from returning or comparing against the codes of another.
// None of these numbers is stored in a file or a value; type codes (TC_, descrip.h), which
// are, stay plain numbers.
#pragma once

// ---- Signals returned by run-time routines and by interp ----
enum class signal_t : int {
    SIGNAL_QUIT = 0,   // interp: OP_QUIT ended the program
    SIGNAL_FAIL = 1,   // fail / ask a suspended routine for its next result
    SIGNAL_PRET = 2,   // unwinding: a procedure return
    SIGNAL_UNMARK = 3, // unwinding: OP_UNMARK
    SIGNAL_PFAIL = 4,  // unwinding: a procedure failure
    SIGNAL_LSUSP = 5,  // unwinding: an exhausted limitation
    SIGNAL_ERET = 6,   // unwinding: OP_ERET
    SIGNAL_RETURN = 7, // the result is in cargp[0]
};
using enum signal_t;

// ---- Results of invoke ----
enum class invoke_t : int {
    INVOKE_BUILTIN = 201,  // call the block's routine with a fixed argument count
    INVOKE_FAIL = 202,     // the invocation failed
    INVOKE_CONTINUE = 203, // a procedure frame is built (or mutual evaluation done)
    INVOKE_VARARG = 204,   // call the block's routine with a variable count
};
using enum invoke_t;

// Kinds of co-expression switches (the routines are in rcoexpr.h).
enum class coswitch_t : int {
    CO_ACTIVATE = 8,
    CO_RETURN = 9,
    CO_FAIL = 10,
};
using enum coswitch_t;

// Result codes of support routines.
enum class rc_t : int {
    RC_OK = -7,
    RC_ERROR = -5,         // the operation or system call failed
    RC_PENDING_ERROR = -8, // an error is recorded in t_errornumber for the caller
};
using enum rc_t;

// What the text of a number held (ston, bigradix): the member of numeric that has the value,
// or why there is none.
enum class numeral_t : int {
    NUM_NONE,      // the text is not a number
    NUM_INTEGER,   // numeric::integer
    NUM_LARGEINT,  // numeric::big
    NUM_REAL,      // numeric::real
    NUM_NO_STORAGE // no storage for a large integer; the error is recorded in t_errornumber
};
using enum numeral_t;
