// The check of the instruction stream made once, after linking and before the first
// instruction runs: every procedure's code is walked from its entry along every path it can
// take, and each opcode, each operand and the shape of the stack at each instruction is
// proved sound, so that the instruction loop need not check them.
#pragma once

#include "descrip.h"
#include "icode.h"

// Walks the code of every procedure that a global names, in the program loaded with hdr. Returns
// null when all of it is sound; otherwise a message naming the procedure, the code offset and what
// is wrong, valid until the next call. A word that is no instruction is not refused: the loop
// reports it as an unimplemented opcode when it reaches it (see marked_opcode).
const char *verify_code(const header &hdr);

// The opcode that the file holds at w: the instruction word itself, unless the check marked
// it as no instruction, in which case the word now holds a value the loop sends to its
// unimplemented-opcode report, and this gives the number the file had there.
word marked_opcode(const word *w);
