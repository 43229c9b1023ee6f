// The parser: a recursive descent over the tokens of one file that adds its declarations to
// a Program; syntax errors are reported and parsing resumes at the next expression.
#pragma once

#include <vector>

#include "ast.h"
#include "lexer.h"

namespace tarnc {

// Parses the tokens of one file into prog; the names given to "link" are appended to links.
void parse(std::vector<Token> tokens, Program &prog, std::vector<Name> &links, Diagnostics &diag);

} // namespace tarnc
