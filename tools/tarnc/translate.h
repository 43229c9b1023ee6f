// The translator as a library: source files (with the files they link) to the bytes of one
// icode file, with every diagnostic.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diag.h"

namespace tarnc {

struct TranslateOptions {
    bool warn_undeclared = false; // -u
    bool trace = false;           // -t: the program starts with &trace = -1
    std::string tpath;            // directories searched by link, blank- or colon-separated
    std::string prefix;           // the text before the icode marker line
};

// Reads a source file; nullopt if it cannot be read.
using SourceLoader = std::function<std::optional<std::string>(const std::string &path)>;

struct Translation {
    Diagnostics diag;
    std::string image; // the icode file; empty when there were errors
};

// Translates files (names as given) and every file they link.
Translation translate(const std::vector<std::string> &files, const TranslateOptions &opt,
                      const SourceLoader &load);

// The loader that reads from the file system.
std::optional<std::string> read_source_file(const std::string &path);

// A shell-script prefix that runs the icode file with tarnx: the one at tarnx_path if it is
// executable there, otherwise the one found on PATH.
std::string shell_prefix(const std::string &tarnx_path);

} // namespace tarnc
