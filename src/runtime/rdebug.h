// Diagnostics of a running program: source positions of instructions, trace lines of
// procedure and co-expression events, the traceback after a run-time error, the display
// of identifiers and the names of variables.
#pragma once

#include <cstdio>

#include "blocks.h"
#include "descrip.h"
#include "frame.h"
#include "results.h"

// ---- Source positions (from the line and file-name tables of the loaded program) ----

// The packed line-table value (line in bits 0-15, column in bits 16-31) of the instruction
// at p: that of the last entry starting at or before it, the first entry's when p precedes
// them all; 0 outside the instruction section or with an empty table.
word findloc(const word *p);
// The source line of the instruction at p, 0 outside the instruction section.
int findline(const word *p);
// The name of the source file of the instruction at p, "?" outside the instruction
// section or when the program has no file names. A file-name table whose entries all
// begin after p ends the run (status 1).
const char *findfile(const word *p);

// ---- Trace lines on standard error (written while &trace is non-zero) ----

// The common start of a trace line: file (its last 13 characters) and line, or blanks
// when l <= 0.
void showline(const char *f, int l);
// n times "| ", the depth of procedure nesting.
void showlevel(word n);
// A call of procedure `name` with the nargs arguments at args; ipc is the return address.
void ctrace(dptr name, int nargs, dptr args);
// A return of *rslt from procedure `name`, after the procedure level went down.
void rtrace(dptr name, dptr rslt);
// A failure of procedure `name`.
void failtrace(dptr name);
// A suspension of *rslt from procedure `name`.
void strace(dptr name, dptr rslt);
// A resumption of the suspended procedure `name`.
void atrace(dptr name);
// A switch from co-expression ccp to ncp of kind swtch_typ (CO_ACTIVATE, CO_RETURN,
// CO_FAIL) transmitting *valloc. Called while &trace is non-zero; counts &trace down itself.
void cotrace(b_coexpr *ccp, b_coexpr *ncp, coswitch_t swtch_typ, dptr valloc);

// ---- Traceback after a run-time error ----

// Writes one line per active procedure frame, from the call of main to lcl_pfp (whose
// procedure value is *argp), then the operation that failed. Destroys the frame chain's
// expression-frame links: only for a process about to end.
void tracebk(pf_marker *lcl_pfp, dptr argp);
// One traceback line: the procedure *procval (null: unknown) with its nargs arguments at
// arg, and " from line pline in pfile" when pline is not 0.
void xtrace(dptr procval, int nargs, dptr arg, int pline, const char *pfile);
// The last traceback line: the operation in progress (lastop, xargp, xnargs) and where.
void ttrace();

// ---- Display of identifiers ----

// Writes the parameters, locals and statics of at most `count` procedure frames from fp
// (whose procedure value is *dp) outwards, then every global in order of name, to f.
// RC_OK, or RC_ERROR when no memory was left for sorting the globals (they are then not
// written).
rc_t xdisp(pf_marker *fp, dptr dp, word count, FILE *f);
// qsort comparison of two global indices by their names in string order.
int glbcmp(const void *pi, const void *pj);

// ---- Names of variables (behind the built-in functions name and variable) ----
// Makes *dp0 the name of variable *dp1: a keyword, "T[key]", "L[i]", "r.f", a substring
// "name[i:j]" or an identifier. RC_OK, or RC_PENDING_ERROR when the string region had no
// room for the name (error recorded).
rc_t get_name(dptr dp1, dptr dp0);
// Makes *dp the name "T[" + image of the key + "]" of table element bp (a table-element
// block or a table-element trapped variable). RC_OK or RC_PENDING_ERROR.
rc_t keyref(union block *bp, dptr dp);
// Makes *vp the variable named by s: one of the keyword variables, an identifier of the
// current procedure, or a global. RC_OK, or RC_ERROR for no such variable.
rc_t getvar(const char *s, dptr vp);
