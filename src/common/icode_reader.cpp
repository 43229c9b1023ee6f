// Splitting an icode file into its parts, following the loader's reading rules.
#include "icode_reader.h"

namespace icode {

namespace {

constexpr size_t PIECE_MAX = 199; // the loader reads lines into a 200-byte buffer

int32_t decode_word(const char *p) {
    uint32_t w = 0;
    // Starting with the last byte makes the first one the lowest: bytes 01 02 00 00 give 513. The
    // cast to unsigned char stops a byte above 127 from spreading its sign over the word.
    for (int i = 3; i >= 0; --i)
        w = (w << 8) | static_cast<unsigned char>(p[i]);
    return static_cast<int32_t>(w);
}

std::optional<FileParts> fail(std::string *why, const char *text) {
    if (why) *why = text;
    return std::nullopt;
}

} // namespace

int32_t FileParts::word_at(int64_t off) const {
    if (!has_words(off, 1)) return 0;
    return decode_word(code.data() + off);
}

bool FileParts::has_words(int64_t off, int64_t nwords) const {
    return off >= 0 && nwords >= 0 && off + 4 * nwords <= static_cast<int64_t>(code.size());
}

std::optional<FileParts> split_file(std::string_view file, std::string *why) {
    FileParts parts;
    size_t pos = 0;
    for (;;) {
        if (pos >= file.size()) return fail(why, "no marker line");
        size_t end = pos;
        // A long line is cut into several pieces, and the marker counts at the start of any of
        // them: 250 characters and a newline give pieces of 199 and 52 bytes.
        while (end < file.size() && end - pos < PIECE_MAX && file[end] != '\n')
            ++end;
        // A full piece leaves its newline to the next one, so a line of exactly 199 characters is
        // followed by a piece holding only the newline.
        if (end < file.size() && end - pos < PIECE_MAX) ++end; // the newline ends the piece
        std::string_view piece = file.substr(pos, end - pos);
        if (piece.substr(0, ICODE_MARKER_LEN) == ICODE_MARKER) {
            parts.prefix = file.substr(0, pos);
            parts.marker = piece;
            pos = end;
            break;
        }
        pos = end;
    }
    size_t ff = file.find(ICODE_FORMFEED, pos);
    if (ff == std::string_view::npos) return fail(why, "no form feed after the marker line");
    parts.gap = file.substr(pos, ff - pos);
    pos = ff + 1;
    // substr stops at the end of the file, so pos cannot pass file.size() and the unsigned
    // subtraction below cannot wrap.
    parts.skipped = file.substr(pos, ICODE_SKIP);
    pos += parts.skipped.size();
    if (file.size() - pos < ICODE_HEADER_SIZE) return fail(why, "short header");
    for (int i = 0; i < HDR_NWORDS; ++i)
        parts.header[i] = decode_word(file.data() + pos + 4 * i);
    parts.config = file.substr(pos + HDR_NWORDS * 4, ICODE_CONFIG_SIZE);
    pos += ICODE_HEADER_SIZE;
    // A negative size counts as no code, which leaves everything after the header in the trailer.
    size_t hsize = parts.header[HDR_HSIZE] < 0 ? 0 : static_cast<size_t>(parts.header[HDR_HSIZE]);
    parts.code = file.substr(pos, hsize);
    pos += parts.code.size();
    parts.trailer = file.substr(pos);
    return parts;
}

} // namespace icode
