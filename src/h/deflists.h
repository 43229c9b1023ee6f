// The sizes of the lists in the .def files, and the compile-time checks that tie them to one
// another. Several readers take a list's lines by position and others by a number or a name
// on the line, so a line out of place would go unnoticed: here it stops the build.
#pragma once

#include "opcode.h"

namespace deflists_detail {

// Byte-wise order of two NUL-terminated names, as strcmp and std::string have it.
constexpr bool name_before(const char *a, const char *b) {
    for (; *a && *a == *b; ++a, ++b) {
    }
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

// The operators: line k (from 1) has opcode k, and that opcode is the instruction of the
// same name in opcodes.def.
constexpr bool operators_in_place() {
    int k = 0;
#define OPDEF(opc, name, rtn, sym, n, prep, kind)                                                  \
    if (opc != ++k || OP_##name != opc) return false;
#include "odefs.def"
#undef OPDEF
    return true;
}

// The keywords: line k (from 1) has number k, and the names are in byte-wise order.
constexpr bool keywords_in_place() {
    int k = 0;
    const char *prev = "";
#define KDEF(num, name, kind, graphics)                                                            \
    if (num != ++k || !name_before(prev, #name)) return false;                                     \
    prev = #name;
#include "keywords.def"
#undef KDEF
    return true;
}

// The built-in functions are in byte-wise order of their names, the graphics ones first.
constexpr bool functions_sorted() {
    const char *prev = "";
#define FDEF(name, nparam, underef)                                                                \
    if (!name_before(prev, #name)) return false;                                                   \
    prev = #name;
#define GDEF FDEF
#include "gdefs.def"
// Then the others.
#include "fdefs.def"
#undef GDEF
#undef FDEF
    return true;
}

// The error numbers ascend.
constexpr bool errors_ascending() {
    int prev = 0;
#define ERRDEF(n, msg)                                                                             \
    if (n <= prev) return false;                                                                   \
    prev = n;
#include "errdefs.def"
#undef ERRDEF
    return true;
}

constexpr int count_operators() {
    int k = 0;
#define OPDEF(opc, name, rtn, sym, n, prep, kind) ++k;
#include "odefs.def"
#undef OPDEF
    return k;
}

constexpr int count_keywords() {
    int k = 0;
#define KDEF(num, name, kind, graphics) ++k;
#include "keywords.def"
#undef KDEF
    return k;
}

} // namespace deflists_detail

static_assert(deflists_detail::operators_in_place(),
              "odefs.def: each line's opcode must be its position, with the name opcodes.def "
              "gives that opcode");
static_assert(deflists_detail::keywords_in_place(),
              "keywords.def: each line's number must be its position, in byte-wise name order");
static_assert(deflists_detail::functions_sorted(),
              "gdefs.def, then fdefs.def, must be in byte-wise name order");
static_assert(deflists_detail::errors_ascending(), "errdefs.def must be in ascending order");

// The operators, opcodes 1 to N_OPERATORS.
constexpr int N_OPERATORS = deflists_detail::count_operators();
// The keywords, numbers 1 to N_KEYWORDS.
constexpr int N_KEYWORDS = deflists_detail::count_keywords();
