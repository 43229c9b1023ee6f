// Names, keywords and quoted literals of the assembler's source syntax.
#include <cctype>
#include <cstdio>

#include "tasm_syntax.h"

namespace tasm {

namespace {

struct KeywordName {
    int number;
    const char *name;
};

// Each KDEF line of keywords.def becomes one entry, with the name turned into a string; its kind
// and graphics arguments are dropped.
constexpr KeywordName keywords[] = {
#define KDEF(number, name, kind, graphics) {number, #name},
#include "keywords.def"
#undef KDEF
};

} // namespace

bool is_identifier(std::string_view s) {
    // The casts are needed because the character tests are undefined for negative char values. An
    // empty name is refused before s[0] is read.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

int keyword_by_name(std::string_view name) {
    for (const KeywordName &k : keywords)
        if (name == k.name) return k.number;
    return -1;
}

// The result points to a string literal, so it stays valid and must not be freed.
const char *keyword_name(int k) {
    for (const KeywordName &kw : keywords)
        if (kw.number == k) return kw.name;
    return nullptr;
}

// Only the quote character in use is escaped: a double quote stays bare between single quotes.
// Line breaks become escapes, so a literal fits on one source line.
std::string quote(std::string_view bytes, char q) {
    std::string out(1, q);
    for (unsigned char c : bytes) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c == static_cast<unsigned char>(q)) {
                out.push_back('\\');
                out.push_back(static_cast<char>(c));
            } else if (c >= 0x20 && c < 0x7f) {
                out.push_back(static_cast<char>(c));
            } else {
                char buf[5];
                // Always two hex digits, so the byte 1 gives \x01; with the terminator that fills
                // buf exactly.
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            }
        }
    }
    out.push_back(q);
    return out;
}

} // namespace tasm
