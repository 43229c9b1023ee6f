// Start-up: the command line, the environment, reading and checking the icode file, the
// sections of the loaded program and linking them into native arrays and blocks.
#pragma once

#include <cstdint>
#include <cstdio>

#include "blocks.h"
#include "descrip.h"
#include "icode.h"

// ---- Start-up state ----

extern char *prog_name;    // &progname: the icode file name unless ICODE_TEMP renames it
extern uint64_t mstksize;  // main stack: slots while the environment is read, then bytes
extern int ixinited;       // set once the first frame is built (enables the dump)
extern b_coexpr *mainhead; // the &main co-expression block, at the base of the main stack

// ---- The loaded program (set by tarn_init; section pointers point into `code`) ----

extern char *ecode;                   // end of the instruction section
extern word *records;                 // records section: records[0] is the number of types
extern word *ftabp;                   // field table: [field * records[0] + record - 1]
extern descrip *fnames, *efnames;     // field names (native, linked)
extern descrip *globals, *eglobals;   // global variables (native)
extern descrip *gnames, *egnames;     // global names (native, linked)
extern descrip *statics, *estatics;   // static variables (native)
extern ipc_fname *filenms, *efilenms; // file-name table (in the code area)
extern ipc_line *ilines, *elines;     // line table (in the code area)
extern char *strcons;                 // string constants (in the code area)
extern word n_globals, n_statics;

// ---- Entry ----

// The whole run: options, start-up, hand-over to the interpreter, c_exit(0).
int tarnx(int argc, char *argv[]);

// Counts in *ip the leading options after argv[0] (arguments starting with "-"); "-V"
// writes the version line and, when nothing follows it, ends the run with status 0.
void ixopts(int argc, char *argv[], int *ip);

// Start-up for the icode file `name`: signals, static data, header, environment, regions,
// the main stack with &main, the code area, the version check and linking.
void tarn_init(char *name, int *argcp, char *argv[]);

// All of tarn_init but the signal traps: the program `name` loaded, linked and checked.
void load_program(char *name);

// Initialises the static files and keyword values and sorts pntab.
void datainit();

// Applies the environment variables that configure the run.
void envset();

// Parses the integer environment variable `name` into *variable (unchanged when unset or
// empty); non_neg forbids a sign "-"; limit is an upper bound, 0 for none. Bad values end
// the run through env_err.
void env_int(const char *name, word *variable, int non_neg, uword limit);

// Reports "msg: name=val" (truncated to 100 characters) as a start-up error.
[[noreturn]] void env_err(const char *msg, const char *name, const char *val);

// Allocates the main stack of mstksize bytes with &main's co-expression block at its base
// and makes &main the current co-expression; 303 (or the allocator's error) when the system
// refuses the stack or the activator block.
void init_mainstack();

// ---- Reading and checking the icode file ----

// Opens `name`, skips to the header, fills *hdr and returns the stream positioned at the
// code area; null when the file cannot be opened. Other problems are start-up errors.
FILE *readhdr(const char *name, header *hdr);

// Outcome of scanning a stream for the marker line and the header.
enum class HeaderScan { ok, no_marker, short_header };

// Skips the text prefix, the marker line, the gap up to the form feed and the two bytes
// after it, then reads and decodes the header.
HeaderScan scan_header(FILE *f, header *hdr);

// Checks that the header's sections fit the hsize-byte code area in their order and that
// everything linking reads through them lies inside its section: names, procedure and
// record-constructor blocks named by globals, field-table entries, file names, global and
// static values. Returns null when the program can be linked, otherwise what is wrong.
const char *check_icode(const header &hdr, const char *code_area);

// Points the section pointers into `code` for a program that check_icode accepted.
void set_sections(const header &hdr);

// Links the program: native global, static and name arrays, one native block per procedure
// or record constructor, built-in functions bound by name (a missing one leaves &null).
void resolve();

// Releases everything resolve made (for programs that load several images, such as tests).
void unload_program();
