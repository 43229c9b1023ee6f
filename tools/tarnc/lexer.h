// The lexer: turns the bytes of one source file into tokens, with the semicolons that
// newlines stand for already inserted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diag.h"

namespace tarnc {

enum class Tk {
    Eof,
    Ident,
    Int,     // text: decimal digits, or radix "r" digits for a value beyond a word
    Real,    // real: the value
    Str,     // text: the characters
    Cset,    // text: the characters (repeats kept; the code generator folds them)
    Keyword, // num: the keyword number, text: its name
    Word,    // a reserved word; text: the word
    Op,      // an operator or punctuation; text: its spelling
};

struct Token {
    Tk kind = Tk::Eof;
    Pos pos;
    std::string text;
    double real = 0;
    int num = 0;
    bool newline_before = false; // a newline separates it from the token before
};

// Splits src (the contents of file number `file`) into tokens ending with one Tk::Eof,
// reporting malformed tokens to diag and skipping them.
std::vector<Token> lex(std::string_view src, int file, Diagnostics &diag);

// True if s is one of the reserved words.
bool is_reserved(std::string_view s);
// The keyword number of name (without '&'), or 0 if there is no such keyword.
int keyword_number(std::string_view name);
// True if token t can begin an expression.
bool begins_expression(const Token &t);
// True if every character of the operator spelling is a prefix operator character, so that
// in prefix position it reads as a chain of prefix operators.
bool is_prefix_chain(std::string_view spelling);

} // namespace tarnc
