// Opcode constants and the constexpr description of every instruction, generated from
// opcodes.def: the dispatch table, the assembler, the disassembler and the emitter use them.
#pragma once

#include <cstdint>

// Kinds of the inline operand words of an instruction (see opcodes.def).
enum OperandKind : uint8_t {
    OK_NONE,
    OK_COUNT,
    OK_INT,
    OK_REL,
    OK_GLOBAL,
    OK_STATIC,
    OK_ARG,
    OK_LOCAL,
    OK_STRLEN,
    OK_STROFF,
    OK_KEYWORD,
    OK_FIELD,
    OK_CODEADDR,
    OK_CONSTNO,
};

// OP_ASGN ... OP_NOOP_C with their instruction numbers. (opcodes.def passes NAME only to
// ## and #, so a name such as NULL is never macro-expanded.)
enum : int {
#define OPCODE(num, name, mnem, nops, k1, k2, rw, effect) OP_##name = num,
#include "opcodes.def"
#undef OPCODE
};

// "No rewritten form" in the rewrite column; 0 is not an instruction.
constexpr int OP_NONE = 0;
// One more than the highest opcode: the size of tables indexed by opcode.
constexpr int OPCODE_END = [] {
    int end = 0;
#define OPCODE(num, name, mnem, nops, k1, k2, rw, effect) end = num >= end ? num + 1 : end;
#include "opcodes.def"
#undef OPCODE
    return end;
}();
// The highest number of operand words an instruction has.
constexpr int OP_MAX_OPERANDS = 2;

// What the tools and the interpreter know about one opcode number.
struct OpInfo {
    bool instruction = false;       // false for the numbers that are not instructions
    const char *name = nullptr;     // "OP_ASGN"
    const char *mnemonic = nullptr; // "asgn", the assembler's name
    int noperands = 0;              // operand words after the opcode word
    OperandKind kinds[OP_MAX_OPERANDS] = {OK_NONE, OK_NONE};
    int rewrite = OP_NONE;        // opcode the instruction rewrites itself into, or OP_NONE
    const char *effect = nullptr; // stack effect, for listings
};

namespace opcode_detail {
constexpr OpInfo make_table_entry(const char *name, const char *mnem, int nops, OperandKind k1,
                                  OperandKind k2, int rw, const char *effect) {
    OpInfo i;
    i.instruction = true;
    i.name = name;
    i.mnemonic = mnem;
    i.noperands = nops;
    i.kinds[0] = k1;
    i.kinds[1] = k2;
    i.rewrite = rw;
    i.effect = effect;
    return i;
}

struct OpInfos {
    OpInfo e[OPCODE_END];
};

constexpr OpInfos make_table() {
    OpInfos t{};
#define OPCODE(num, name, mnem, nops, k1, k2, rw, effect)                                          \
    t.e[num] = make_table_entry("OP_" #name, mnem, nops, OK_##k1, OK_##k2, OP_##rw, effect);
#include "opcodes.def"
#undef OPCODE
    return t;
}

constexpr bool lower_equal(const char *upper, const char *lower) {
    for (; *upper || *lower; ++upper, ++lower) {
        char c = *upper >= 'A' && *upper <= 'Z' ? static_cast<char>(*upper - 'A' + 'a') : *upper;
        if (c != *lower) return false;
    }
    return true;
}

// Every line of opcodes.def has a number of its own, every entry's mnemonic is its name in
// lower case, its operand count matches its kinds,
// and a rewrite target is an instruction with the same number of operands.
constexpr bool table_consistent(const OpInfos &t) {
    int lines = 0, entries = 0;
#define OPCODE(num, name, mnem, nops, k1, k2, rw, effect) ++lines;
#include "opcodes.def"
#undef OPCODE
    for (const OpInfo &i : t.e)
        entries += i.instruction;
    if (lines != entries) return false;
    for (int n = 0; n < OPCODE_END; ++n) {
        const OpInfo &i = t.e[n];
        if (!i.instruction) continue;
        if (!lower_equal(i.name + 3, i.mnemonic)) return false;
        int counted = (i.kinds[0] != OK_NONE) + (i.kinds[1] != OK_NONE);
        if (counted != i.noperands || (i.kinds[0] == OK_NONE && i.kinds[1] != OK_NONE))
            return false;
        if (i.rewrite != OP_NONE &&
            (!t.e[i.rewrite].instruction || t.e[i.rewrite].noperands != i.noperands))
            return false;
    }
    return true;
}
} // namespace opcode_detail

// The table of every opcode number 0 .. OPCODE_END-1.
inline constexpr opcode_detail::OpInfos opcode_infos = opcode_detail::make_table();

static_assert(opcode_detail::table_consistent(opcode_infos), "opcodes.def is inconsistent");
static_assert(OP_ASGN == 1 && OP_VALUE == 43 && OP_BSCAN == 44 && OP_UNMARK == 78 && OP_ARG == 81 &&
                  OP_APPLY == 89 && OP_AMARK == 96 && OP_NOOP == 98 && OP_NOOP_C == 108,
              "opcode numbers are fixed by the file format");
static_assert(!opcode_infos.e[0].instruction && !opcode_infos.e[79].instruction &&
                  !opcode_infos.e[97].instruction && !opcode_infos.e[107].instruction,
              "gaps in the numbering are not instructions");

// The entry of every number that is not an instruction.
inline constexpr OpInfo op_not_instruction{};
// The description of opcode op; op_not_instruction for any number outside the table.
constexpr const OpInfo &op_info(int64_t op) {
    return op >= 0 && op < OPCODE_END ? opcode_infos.e[op] : op_not_instruction;
}

// True if op is one of the opcodes listed in opcodes.def.
constexpr bool is_instruction(int64_t op) {
    return op_info(op).instruction;
}
