// The icode assembler and disassembler as a library: text to icode file and back.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tasm {

// An error in assembler source, at line (1-based) of file.
class AsmError : public std::runtime_error {
  public:
    AsmError(std::string file, int line, const std::string &text)
        : std::runtime_error(file + ":" + std::to_string(line) + ": error: " + text),
          file(std::move(file)), line(line), text(text) {}
    std::string file;
    int line;
    std::string text;
};

// The text prefix of files whose source has no .prefix: a shell script that runs tarnx.
extern const char *const default_prefix;

// Assembles source (named file in messages) into the bytes of an icode file; throws
// AsmError on the first error.
std::string assemble(std::string_view source, const std::string &file);

// Prints any byte string as assembler source from which assemble() rebuilds exactly the
// same bytes: symbolic where the file is laid out as the assembler would lay it out,
// otherwise the header and code area (or, failing that, the whole file) as raw bytes.
std::string disassemble(std::string_view bytes);

} // namespace tasm
