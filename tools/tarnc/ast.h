// The syntax tree of a Tarn program: expression nodes that keep their source position,
// and the declarations of one or more source files.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "diag.h"

namespace tarnc {

enum class Nk {
    Null,      // an omitted operand: &null
    Int,       // text: decimal digits, or a radix literal beyond a word
    Real,      // real
    Str,       // text
    Cset,      // text
    Ident,     // text: the name
    Keyword,   // num: the keyword number
    Unary,     // text: operator; kid[0]
    Binary,    // text: operator (including := :=: <- <->); kid[0], kid[1]
    Augment,   // text: the operator before ":="; kid[0] := kid[0] op kid[1]
    Conj,      // kid[0] & kid[1]
    Scan,      // kid[0] ? kid[1]
    AugScan,   // kid[0] ?:= kid[1]
    AugConj,   // kid[0] &:= kid[1]
    AugCoact,  // kid[0] @:= kid[1]
    Alt,       // kid[0] | kid[1]
    RepAlt,    // |kid[0]
    Limit,     // kid[0] \ kid[1]
    ToBy,      // kid[0] to kid[1] [by kid[2]]
    Call,      // kid[0](kid[1..])
    CoCall,    // kid[0]{kid[1..]}
    Subscript, // kid[0][kid[1]]
    Section,   // kid[0][kid[1] : kid[2]]; num: 0 for ":", 1 for "+:", 2 for "-:"
    Field,     // kid[0].text
    Mutual,    // (kid[0], ..., kid[n-1]), n > 1
    Compound,  // {kid[0]; ...}: all but the last bounded
    List,      // [kid...]
    If,        // if kid[0] then kid[1] [else kid[2]]
    Case,      // case kid[0] of {...}: kid[1] the default (or null), then selector, body pairs
    While,     // while kid[0] [do kid[1]]
    Until,     // until kid[0] [do kid[1]]
    Every,     // every kid[0] [do kid[1]]
    Repeat,    // repeat kid[0]
    Break,     // break [kid[0]]
    Next,
    Return,  // return [kid[0]]
    Suspend, // suspend kid[0] [do kid[1]]
    Fail,
    Create, // create kid[0]
    Not,    // not kid[0]
    Apply,  // kid[0] ! kid[1]
    Coact,  // kid[0] @ kid[1]
};

struct Node {
    Nk kind = Nk::Null;
    Pos pos;
    std::string text;
    double real = 0;
    int num = 0;
    std::vector<Node *> kid; // absent optional operands are null pointers
};

// A declared name with the place of its declaration.
struct Name {
    std::string name;
    Pos pos;
};

struct ProcDecl {
    Name name;
    std::vector<Name> params;
    bool varargs = false; // the last parameter gathers the remaining arguments
    std::vector<Name> locals, statics;
    Node *initial = nullptr;
    std::vector<Node *> body; // each one a bounded expression (null for an empty one)
    Pos end;                  // position of "end"
};

struct RecordDecl {
    Name name;
    std::vector<Name> fields;
};

// Everything declared in the files of one program, in the order of the source.
struct Program {
    std::deque<Node> nodes; // owns every node
    std::vector<Name> globals;
    std::vector<RecordDecl> records;
    std::vector<ProcDecl> procs;
    Node *make(Nk k, Pos p) {
        nodes.emplace_back();
        nodes.back().kind = k;
        nodes.back().pos = p;
        return &nodes.back();
    }
};

} // namespace tarnc
