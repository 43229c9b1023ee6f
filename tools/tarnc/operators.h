// The translator's one table of operators and punctuation: each spelling with how the parser
// reads it in infix and in prefix position, as the rules of an operator-precedence parser.
// The lexer's longest-match spellings, the parser's precedence rows, the augmented
// assignments and the prefix characters all come from it; what each operator computes, its
// opcode, comes from the run-time system's operator list (odefs.def), which the build checks
// the table against.
#pragma once

#include <string_view>

namespace tarnc {

// The rows of binary operators, from the loosest binding to the tightest. Operators of one
// row associate alike: assignments, alternation and powers to the right, the rest to the left.
enum class Row {
    none,    // not a binary operator
    conj,    // e1 & e2
    scan,    // e1 ? e2
    assign,  // := :=: <- <-> and every augmented assignment op:=
    toby,    // e1 to e2 [by e3]
    alt,     // e1 | e2
    compare, // numerical, lexical and value comparisons
    concat,  // || |||
    add,     // + - ++ --
    mult,    // * / % **
    power,   // ^
    limit,   // e1 \ e2, e1 @ e2, e1 ! e2
};
constexpr Row FIRST_ROW = Row::conj;
constexpr Row LAST_ROW = Row::limit;

constexpr bool right_associative(Row r) {
    return r == Row::assign || r == Row::alt || r == Row::power;
}
constexpr Row next_row(Row r) {
    return static_cast<Row>(static_cast<int>(r) + 1);
}

// The tree an operator in infix position builds.
enum class Form {
    none,   // punctuation, or an operator only in prefix position
    binary, // an operation of the run-time system named by the spelling (Nk::Binary)
    conj,   // Nk::Conj
    scan,   // Nk::Scan
    toby,   // Nk::ToBy
    alt,    // Nk::Alt
    limit,  // Nk::Limit
    coact,  // Nk::Coact
    apply,  // Nk::Apply
};

struct OpRule {
    std::string_view spelling; // a reserved word for the one operator spelled with letters
    Row row;                   // infix: its row; Row::none when it is no binary operator
    Form form;                 // infix: the tree it builds
    bool augmentable;          // spelling followed by ":=" is an augmented assignment
    bool prefix;               // a one-character spelling that is also a prefix operator
};

// Every operator and punctuation token. A multi-character spelling in prefix position reads
// as the prefix operators of its characters, so the prefix operators are single characters.
constexpr OpRule op_rules[] = {
    // Punctuation
    {"(", Row::none, Form::none, false, false},
    {")", Row::none, Form::none, false, false},
    {"[", Row::none, Form::none, false, false},
    {"]", Row::none, Form::none, false, false},
    {"{", Row::none, Form::none, false, false},
    {"}", Row::none, Form::none, false, false},
    {",", Row::none, Form::none, false, false},
    {";", Row::none, Form::none, false, false},
    {":", Row::none, Form::none, false, false},
    {"+:", Row::none, Form::none, false, false},
    {"-:", Row::none, Form::none, false, false},
    {".", Row::none, Form::none, false, true}, // infix it selects a field (a postfix form)
    {"~", Row::none, Form::none, false, true},
    {"&", Row::conj, Form::conj, true, false},
    {"?", Row::scan, Form::scan, true, true},
    {":=", Row::assign, Form::binary, false, false},
    {":=:", Row::assign, Form::binary, false, false},
    {"<-", Row::assign, Form::binary, false, false},
    {"<->", Row::assign, Form::binary, false, false},
    {"to", Row::toby, Form::toby, false, false},
    {"|", Row::alt, Form::alt, false, true},
    {"<", Row::compare, Form::binary, true, false},
    {"<=", Row::compare, Form::binary, true, false},
    {"=", Row::compare, Form::binary, true, true},
    {">=", Row::compare, Form::binary, true, false},
    {">", Row::compare, Form::binary, true, false},
    {"~=", Row::compare, Form::binary, true, false},
    {"<<", Row::compare, Form::binary, true, false},
    {"<<=", Row::compare, Form::binary, true, false},
    {"==", Row::compare, Form::binary, true, false},
    {">>=", Row::compare, Form::binary, true, false},
    {">>", Row::compare, Form::binary, true, false},
    {"~==", Row::compare, Form::binary, true, false},
    {"===", Row::compare, Form::binary, true, false},
    {"~===", Row::compare, Form::binary, true, false},
    {"||", Row::concat, Form::binary, true, false},
    {"|||", Row::concat, Form::binary, true, false},
    {"+", Row::add, Form::binary, true, true},
    {"-", Row::add, Form::binary, true, true},
    {"++", Row::add, Form::binary, true, false},
    {"--", Row::add, Form::binary, true, false},
    {"*", Row::mult, Form::binary, true, true},
    {"/", Row::mult, Form::binary, true, true},
    {"%", Row::mult, Form::binary, true, false},
    {"**", Row::mult, Form::binary, true, false},
    {"^", Row::power, Form::binary, true, true},
    {"\\", Row::limit, Form::limit, false, true},
    {"@", Row::limit, Form::coact, true, true},
    {"!", Row::limit, Form::apply, false, true},
};

// The word-spelled operator is a reserved word, not a token of its own.
constexpr bool spelled_with_letters(const OpRule &r) {
    char c = r.spelling[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ---- The table against the run-time system's operators ----

namespace detail {

struct RunTimeOperator {
    std::string_view symbol;
    int operands;
};
constexpr RunTimeOperator run_time_operators[] = {
#define OPDEF(opcode, name, routine, symbol, operands, preparation, kind) {symbol, operands},
#include "odefs.def"
#undef OPDEF
};

constexpr bool run_time_has(std::string_view symbol, int operands) {
    for (const RunTimeOperator &o : run_time_operators)
        if (o.symbol == symbol && o.operands == operands) return true;
    return false;
}

// Every binary form and every augmentable operator but the three with trees of their own
// (&, ?, @) is a run-time operator of two operands; every prefix operator but | (repeated
// alternation) and @ (activation) is one of one operand.
constexpr bool table_agrees() {
    for (const OpRule &r : op_rules) {
        bool own_tree = r.form == Form::conj || r.form == Form::scan || r.form == Form::coact;
        if ((r.form == Form::binary || (r.augmentable && !own_tree)) &&
            !run_time_has(r.spelling, 2))
            return false;
        if (r.prefix && r.spelling != "|" && r.spelling != "@" && !run_time_has(r.spelling, 1))
            return false;
    }
    return true;
}

} // namespace detail

static_assert(detail::table_agrees(), "an operator of the table is not the run-time system's");

} // namespace tarnc
