// The tarn driver's cache of translations: one icode file per program (and working
// directory, where names depend on it), headed by the list of the sources it was translated
// from with the digests of their contents.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarncache {

// A file the translation asked for: its absolute path and the digest of its contents, or
// none when it could not be read (a place where a linked file was looked for in vain, which
// must stay empty for the translation to hold).
struct Source {
    std::string path;
    std::optional<std::string> digest;
};
Source source(const std::string &path, const std::optional<std::string> &text);

struct Entry {
    std::vector<Source> sources;
    std::string image; // the icode file
};

// The cache directory, $XDG_CACHE_HOME/tarn or ~/.cache/tarn, made (mode 0700) when missing;
// none when it cannot be made or is not a directory of this user. Others lose any access.
std::optional<std::string> directory();

// The name of the cache file of `program` (as named on the command line): a digest of the
// driver's identity, TPATH, the program's name and, when names depend on it, the working
// directory.
std::string key(const std::string &program);

// True when `file` is a cache file whose every listed source still reads the same.
bool still_valid(const std::string &file);

// Writes the entry as the cache file `file`, atomically; false when that fails.
bool store(const std::string &file, const Entry &entry);

// Runs the icode file `file` with tarnx, with &progname `program`; returns only when tarnx
// cannot be started, with status 1.
[[noreturn]] void run(const std::string &file, const std::string &program,
                      const std::vector<std::string> &args, const std::string &tarnx_dir);

// Runs a translation that could not be cached, from a temporary file that tarnx deletes once
// it has read it.
[[noreturn]] void run_once(const Entry &entry, const std::string &program,
                           const std::vector<std::string> &args, const std::string &tarnx_dir);

} // namespace tarncache
