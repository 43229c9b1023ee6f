// Splitting an icode file into its parts as the loader finds them, for the tools and tests:
// text prefix, marker, gap, skipped bytes, header, code area and whatever follows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "icode.h"

namespace icode {

struct FileParts {
    std::string prefix;  // bytes before the marker line
    std::string marker;  // the piece that holds the marker (the marker line, newline included)
    std::string gap;     // bytes after it, up to the form feed
    std::string skipped; // the bytes after the form feed that the loader skips
    int32_t header[HDR_NWORDS] = {};
    std::string config;  // the 64 config bytes
    std::string code;    // the code area: hsize bytes, or fewer if the file is short
    std::string trailer; // bytes after hsize bytes of code

    // The little-endian word at byte offset off of the code area; 0 past its end.
    int32_t word_at(int64_t off) const;
    // True if [off, off + 4 * nwords) lies within the code area.
    bool has_words(int64_t off, int64_t nwords) const;
};

// Finds the parts of file as the loader does (marker at the start of a line piece of at
// most 199 bytes, a form feed, two skipped bytes, 108 header bytes); nullopt, with the
// reason in *why, when there is no marker, no form feed or a short header.
std::optional<FileParts> split_file(std::string_view file, std::string *why = nullptr);

} // namespace icode
