// Name resolution and code generation: turns a parsed Program into instructions, blocks
// and globals given to the icode writer.
#pragma once

#include "ast.h"
#include "icode_writer.h"

namespace tarnc {

struct GenOptions {
    bool warn_undeclared = false; // -u: a warning for each undeclared identifier
};

// Resolves every name of prog and describes the whole program to w; semantic errors go to
// diag. The writer's contents are meaningful only if diag has no errors afterwards.
void generate(Program &prog, icode::Writer &w, Diagnostics &diag, const GenOptions &opt);

} // namespace tarnc
