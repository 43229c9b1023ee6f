// Pieces of the source syntax that the assembler and the disassembler share: names,
// keywords and quoted literals.
#pragma once

#include <string>
#include <string_view>

namespace tasm {

// True for a name the source can write bare: a letter or '_', then letters, digits, '_'.
bool is_identifier(std::string_view s);

// The number of keyword &name (without the '&'), or -1.
int keyword_by_name(std::string_view name);
// The name of keyword number k, or nullptr.
const char *keyword_name(int k);

// bytes as a literal between quote characters, with the escapes the lexer reads.
std::string quote(std::string_view bytes, char quote = '"');

} // namespace tasm
