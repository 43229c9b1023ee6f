// Code generation. Every expression leaves exactly one descriptor on the stack when it
// succeeds and fails by backtracking; depth_ counts the expression frames that are open at
// each point of the code, so that break and next can remove those of their loop.
#include "codegen.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tarnc {
namespace {

using icode::Label;
using icode::Operand;

constexpr std::string_view builtin_names[] = {
#define FDEF(name, nparam, underef) #name,
#define GDEF FDEF
#include "gdefs.def"
// The graphics names sort before the others.
#include "fdefs.def"
#undef GDEF
#undef FDEF
};

// True if name is a built-in function (the list above is in name order).
bool is_builtin(const std::string &name) {
    return std::binary_search(std::begin(builtin_names), std::end(builtin_names), name);
}

// What an identifier names, stored in Node::num by resolution.
enum Scope { S_UNRESOLVED, S_ARG, S_LOCAL, S_STATIC, S_GLOBAL };

// Operator symbols to opcodes, for the operators with n operands (from odefs.def).
std::unordered_map<std::string, int> operators_with(int n) {
    std::unordered_map<std::string, int> m;
#define OPDEF(opcode, name, routine, symbol, operands, preparation, kind)                          \
    if (operands == n) m.emplace(symbol, opcode);
#include "odefs.def"
#undef OPDEF
    return m;
}

const std::unordered_map<std::string, int> &binary_ops() {
    static const std::unordered_map<std::string, int> m = operators_with(2);
    return m;
}

const std::unordered_map<std::string, int> &unary_ops() {
    static const std::unordered_map<std::string, int> m = operators_with(1);
    return m;
}

// Operators and keywords that may produce more than one result (from odefs.def and
// keywords.def).
bool operator_generates(int opcode) {
    switch (opcode) {
#define OPDEF(opcode, name, routine, symbol, operands, preparation, kind)                          \
    case opcode:                                                                                   \
        return std::string_view(#kind) == "gen";
#include "odefs.def"
#undef OPDEF
    }
    return true;
}

bool keyword_generates(int number) {
    switch (number) {
#define KDEF(number, name, kind, graphics)                                                         \
    case number:                                                                                   \
        return std::string_view(#kind) == "generator";
#include "keywords.def"
#undef KDEF
    }
    return true;
}

bool single_result(const Node *n);

// True if n always gives exactly one result and cannot raise an error (which &error could
// turn into failure): a literal or a variable.
bool cannot_fail(const Node *n) {
    switch (n->kind) {
    case Nk::Null:
    case Nk::Int:
    case Nk::Real:
    case Nk::Str:
    case Nk::Cset:
    case Nk::Ident:
        return true;
    default:
        return false;
    }
}

bool is_loop(const Node *n) {
    return n->kind == Nk::Every || n->kind == Nk::While || n->kind == Nk::Until ||
           n->kind == Nk::Repeat;
}

// True if every `break` in n that leaves the loop `levels` loops out from n has a value
// that is a single result. A co-expression's body is no part of the loops around it.
bool breaks_single(const Node *n, int levels) {
    if (!n || n->kind == Nk::Create) return true;
    if (n->kind == Nk::Break) {
        if (levels == 0) return single_result(n->kid[0]);
        return breaks_single(n->kid[0], levels - 1); // the value is found outside that loop
    }
    int inner = is_loop(n) ? levels + 1 : levels;
    return std::all_of(n->kid.begin(), n->kid.end(),
                       [inner](const Node *k) { return breaks_single(k, inner); });
}

// True if n yields at most one result and leaves no generator to resume: then a frame
// that only bounds it, failing outward, changes nothing. (A failure inside n, with no
// generator of its own to resume, goes on to whatever the enclosing frame would resume.)
bool single_result(const Node *n) {
    if (!n || cannot_fail(n)) return true;
    auto kids = [n] {
        return std::all_of(n->kid.begin(), n->kid.end(),
                           [](const Node *k) { return single_result(k); });
    };
    switch (n->kind) {
    case Nk::Not:    // bounds its operand itself
    case Nk::Create: // the body does not run here
        return true;
    case Nk::Keyword:
        return !keyword_generates(n->num);
    case Nk::Unary:
        return !operator_generates(unary_ops().at(n->text)) && kids();
    case Nk::Binary:
    case Nk::Augment:
        return !operator_generates(binary_ops().at(n->text)) && kids();
    case Nk::Conj:
    case Nk::AugConj:
    case Nk::AugCoact:
    case Nk::Coact:
    case Nk::Subscript:
    case Nk::Section:
    case Nk::Field:
    case Nk::List:
        return kids();
    case Nk::If:
        return single_result(n->kid[1]) && single_result(n->kid[2]);
    // All but the last are bounded: they leave nothing to resume.
    case Nk::Compound:
        return !n->kid.empty() && single_result(n->kid.back());
    // A loop removes its own frames; it yields only what a break gives it.
    case Nk::Every:
    case Nk::While:
    case Nk::Until:
    case Nk::Repeat:
        return std::all_of(n->kid.begin(), n->kid.end(),
                           [](const Node *k) { return breaks_single(k, 0); });
    default:
        return false;
    }
}

// True if n holds a `break` or a `next`.
bool has_loop_exit(const Node *n) {
    if (!n) return false;
    if (n->kind == Nk::Break || n->kind == Nk::Next) return true;
    return std::any_of(n->kid.begin(), n->kid.end(),
                       [](const Node *k) { return has_loop_exit(k); });
}

// True if n leaves no generator behind whenever control goes on past it, so that a frame
// bounding it, failing outward, changes nothing: n is a single result, or it never goes on
// (`suspend`, whose resumption only fails, `return`, `fail`), or ends in such a part. A
// `break` or `next` in a suspension would leave its generators behind on its way out.
bool completes_single(const Node *n) {
    if (!n) return true;
    switch (n->kind) {
    case Nk::Suspend:
        return !has_loop_exit(n);
    case Nk::Return:
    case Nk::Fail:
        return true;
    case Nk::If:
        return completes_single(n->kid[1]) && completes_single(n->kid[2]);
    case Nk::Compound:
        return !n->kid.empty() && completes_single(n->kid.back());
    default:
        return single_result(n);
    }
}

// Calls f on n and on every node below it.
template <class F>
void walk(Node *n, F &&f) {
    if (!n) return;
    f(n);
    for (Node *k : n->kid)
        walk(k, f);
}

class Generator {
  public:
    Generator(Program &p, icode::Writer &w, Diagnostics &d, const GenOptions &o)
        : prog_(p), w_(w), diag_(d), opt_(o) {}

    void run() {
        check_declarations();
        for (ProcDecl &p : prog_.procs)
            resolve(p);
        bool ok = diag_.errors == 0;
        if (ok) declare_globals();
        for (ProcDecl &p : prog_.procs) {
            // After an error the code only serves to find more errors: it goes to a scratch
            // writer that holds nothing else, so that no earlier error can upset it.
            icode::Writer scratch;
            out_ = ok ? &w_ : &scratch;
            try {
                procedure(p, !ok);
            } catch (const icode::WriterError &) {
                if (ok) throw;
            }
        }
        out_ = &w_;
    }

  private:
    struct Loop {
        int base;       // frames open outside the loop
        Label brk;      // where break continues with its value
        Label next;     // where next continues
        int next_depth; // frames open at `next`
    };

    Program &prog_;
    icode::Writer &w_;
    icode::Writer *out_ = &w_; // where code goes: w_, or a scratch writer after errors
    Diagnostics &diag_;
    const GenOptions &opt_;
    std::unordered_set<std::string> global_names_;
    std::vector<std::string> builtins_used_;
    std::unordered_set<std::string> builtin_seen_;
    std::vector<Loop> loops_;
    int depth_ = 0;

    // ---- Declarations and names. ----

    void duplicate(const Name &n) {
        diag_.error(n.pos, "duplicate declaration of '" + n.name + "'");
    }

    void declare_global(const Name &n) {
        if (!global_names_.insert(n.name).second) duplicate(n);
    }

    // Reports missing main and names declared twice at the program level.
    void check_declarations() {
        bool has_main = std::any_of(prog_.procs.begin(), prog_.procs.end(),
                                    [](const ProcDecl &p) { return p.name.name == "main"; });
        // Without main after other errors, main may just have been unreadable.
        if (!has_main && diag_.errors == 0) diag_.error(Pos{0, 1, 1}, "missing main procedure");
        for (const Name &g : prog_.globals)
            declare_global(g);
        for (const RecordDecl &r : prog_.records) {
            declare_global(r.name);
            std::set<std::string> seen;
            for (const Name &f : r.fields)
                if (!seen.insert(f.name).second)
                    diag_.error(f.pos, "duplicate field '" + f.name + "'");
        }
        for (const ProcDecl &p : prog_.procs)
            declare_global(p.name);
    }

    // Globals in the order main, declared globals, records, then the procedures as their
    // code follows; built-in functions last.
    void declare_globals() {
        w_.declare_global("main");
        for (const Name &g : prog_.globals)
            w_.global(g.name);
        for (const RecordDecl &r : prog_.records) {
            std::vector<std::string> fields;
            for (const Name &f : r.fields)
                fields.push_back(f.name);
            w_.record(r.name.name, fields);
        }
        for (const std::string &b : builtins_used_)
            w_.builtin(b);
    }

    // Gives every identifier of p its scope, adding undeclared names as locals.
    void resolve(ProcDecl &p) {
        std::unordered_map<std::string, Scope> scope;
        auto declare = [&](const Name &n, Scope s) {
            if (!scope.emplace(n.name, s).second) duplicate(n);
        };
        for (const Name &n : p.params)
            declare(n, S_ARG);
        for (const Name &n : p.locals)
            declare(n, S_LOCAL);
        for (const Name &n : p.statics)
            declare(n, S_STATIC);
        auto visit = [&](Node *n) {
            if (n->kind != Nk::Ident) return;
            auto it = scope.find(n->text);
            if (it != scope.end()) {
                n->num = it->second;
            } else if (global_names_.count(n->text)) {
                n->num = S_GLOBAL;
            } else if (is_builtin(n->text)) {
                n->num = S_GLOBAL;
                if (builtin_seen_.insert(n->text).second) builtins_used_.push_back(n->text);
            } else {
                if (opt_.warn_undeclared)
                    diag_.warning(n->pos, "undeclared identifier '" + n->text + "'");
                scope.emplace(n->text, S_LOCAL);
                p.locals.push_back(Name{n->text, n->pos});
                n->num = S_LOCAL;
            }
        };
        walk(p.initial, visit);
        for (Node *e : p.body)
            walk(e, visit);
    }

    // ---- Emission helpers. ----

    // Gives the line table the position p; lines and columns beyond its 16 bits saturate.
    void at(Pos p) { out_->line(std::min(p.line, 0xffff), std::min(p.col, 0xffff)); }
    void at(const Node *n) { at(n->pos); }
    void op(int opcode, std::initializer_list<Operand> operands = {}) {
        out_->emit(opcode, operands);
    }
    // Opens a frame with a failure address (or none, for OP_MARK0).
    void mark(Label l) {
        op(OP_MARK, {l});
        ++depth_;
    }
    void mark0() {
        op(OP_MARK0);
        ++depth_;
    }
    void unmark() {
        op(OP_UNMARK);
        --depth_;
    }
    // e in a frame without a failure address, its value then discarded; `dropped`: the
    // next instruction discards it anyway (OP_EFAIL). An expression that leaves no generator
    // behind when control goes on past it needs no frame (completes_single).
    void bounded_outward(Node *e, bool dropped) {
        if (completes_single(e)) {
            gen(e);
            if (!dropped) op(OP_POP);
            return;
        }
        mark0();
        gen(e);
        unmark();
    }

    // A bounded expression: at most one result, never resumed; its value is discarded.
    void bounded(Node *e) {
        Label l = out_->label();
        mark(l);
        gen(e);
        unmark();
        out_->bind(l);
    }

    // A statement of a procedure body. One that leaves the procedure on every path needs no
    // frame of its own: it is never resumed and no failure gets past it.
    void statement(Node *e) {
        if (e->kind == Nk::Return || e->kind == Nk::Fail)
            gen(e);
        else
            bounded(e);
    }

    // The procedure's block and code: the initial clause guarded by OP_INIT, each body
    // expression bounded, and failure at the end. dedupe: drop repeated names from the block
    // (only wanted when the code is not kept).
    void procedure(ProcDecl &p, bool dedupe) {
        icode::ProcSpec decl;
        decl.name = p.name.name;
        std::unordered_set<std::string> seen;
        auto add = [&](std::vector<std::string> &to, const std::vector<Name> &from) {
            for (const Name &n : from)
                if (!dedupe || seen.insert(n.name).second) to.push_back(n.name);
        };
        add(decl.params, p.params);
        decl.varargs = p.varargs && !decl.params.empty();
        add(decl.locals, p.locals);
        add(decl.statics, p.statics);
        out_->procedure(decl);
        out_->file(diag_.files[p.name.pos.file]);
        depth_ = 0;
        loops_.clear();
        if (p.initial) {
            Label skip = out_->label();
            at(p.initial);
            op(OP_INIT, {skip});
            bounded(p.initial);
            out_->bind(skip);
        }
        for (Node *e : p.body)
            if (e) statement(e);
        at(p.end);
        op(OP_PFAIL);
    }

    // ---- Expressions. ----

    void gen(Node *n) {
        if (!n) {
            op(OP_PNULL);
            return;
        }
        at(n);
        switch (n->kind) {
        case Nk::Null:
            op(OP_PNULL);
            break;
        case Nk::Int:
            integer(n);
            break;
        case Nk::Real:
            op(OP_REAL, {Operand::real_number(n->real)});
            break;
        case Nk::Str:
            op(OP_STR, {Operand::string(n->text)});
            break;
        case Nk::Cset:
            op(OP_CSET, {Operand::cset(icode::cset_bits(n->text))});
            break;
        case Nk::Ident:
            variable(n);
            break;
        case Nk::Keyword:
            op(OP_KEYWORD, {n->num});
            break;
        case Nk::Unary:
            operation(n, unary_ops().at(n->text));
            break;
        case Nk::Binary:
            operation(n, binary_ops().at(n->text));
            break;
        case Nk::Augment:
            augment(n);
            break;
        case Nk::Conj:
            conjunction(n);
            break;
        case Nk::Scan:
            scan(n);
            break;
        case Nk::AugScan:
            aug_scan(n);
            break;
        case Nk::AugConj:
            slot_then(n, {n->kid[0], n->kid[1]}, OP_ASGN);
            break;
        case Nk::AugCoact:
            aug_coact(n);
            break;
        case Nk::Alt:
            alternation(n);
            break;
        case Nk::RepAlt:
            repeated_alternation(n);
            break;
        case Nk::Limit:
            limitation(n);
            break;
        case Nk::ToBy:
            to_by(n);
            break;
        case Nk::Call:
            call(n);
            break;
        case Nk::CoCall:
            co_call(n);
            break;
        case Nk::Subscript:
            operation(n, OP_SUBSC);
            break;
        case Nk::Section:
            section(n);
            break;
        case Nk::Field:
            field(n);
            break;
        case Nk::Mutual:
            mutual(n);
            break;
        case Nk::Compound:
            compound(n);
            break;
        case Nk::List:
            list(n);
            break;
        case Nk::If:
            if_expr(n);
            break;
        case Nk::Case:
            case_expr(n);
            break;
        case Nk::While:
            while_loop(n, true);
            break;
        case Nk::Until:
            while_loop(n, false);
            break;
        case Nk::Every:
            every_loop(n);
            break;
        case Nk::Repeat:
            repeat_loop(n);
            break;
        case Nk::Break:
            break_expr(n);
            break;
        case Nk::Next:
            next_expr(n);
            break;
        case Nk::Return:
            return_expr(n);
            break;
        case Nk::Suspend:
            suspend_expr(n);
            break;
        case Nk::Fail:
            op(OP_PFAIL);
            break;
        case Nk::Create:
            create(n);
            break;
        case Nk::Not:
            not_expr(n);
            break;
        case Nk::Apply:
            values_then(n, OP_APPLY);
            break;
        case Nk::Coact:
            values_then(n, OP_COACT);
            break;
        }
    }

    // Pushes each expression's result in turn.
    void values(const std::vector<Node *> &v) {
        for (Node *k : v)
            gen(k);
    }

    // The operands, then the instruction (no result slot).
    void values_then(Node *n, int opcode) {
        values(n->kid);
        at(n);
        op(opcode);
    }

    // The usual operator shape: a null result slot, the operands, the instruction.
    void operation(Node *n, int opcode) { slot_then(n, n->kid, opcode); }
    void slot_then(Node *n, const std::vector<Node *> &operands, int opcode) {
        op(OP_PNULL);
        values(operands);
        at(n);
        op(opcode);
    }

    void integer(Node *n) {
        const std::string &d = n->text;
        bool decimal = d.find_first_not_of("0123456789") == std::string::npos;
        if (decimal && d.size() <= 10 && std::stoll(d) <= INT32_MAX) {
            op(OP_INT, {static_cast<int32_t>(std::stoll(d))});
            return;
        }
        // Beyond the word range: the literal's text, converted when the instruction runs.
        op(OP_PNULL);
        op(OP_STR, {Operand::string(d)});
        op(OP_NUMBER);
    }

    void variable(Node *n) {
        switch (n->num) {
        case S_ARG:
            op(OP_ARG, {Operand::name(n->text)});
            break;
        case S_LOCAL:
            op(OP_LOCAL, {Operand::name(n->text)});
            break;
        case S_STATIC:
            op(OP_STATIC, {Operand::name(n->text)});
            break;
        default:
            op(OP_GLOBAL, {Operand::name(n->text)});
            break;
        }
    }

    // x op:= y: x is evaluated once, OP_DUP leaves x, a null slot and x again.
    void augment(Node *n) {
        op(OP_PNULL);
        gen(n->kid[0]);
        op(OP_DUP);
        gen(n->kid[1]);
        at(n);
        op(binary_ops().at(n->text));
        op(OP_ASGN);
    }

    void conjunction(Node *n) {
        gen(n->kid[0]);
        op(OP_POP);
        gen(n->kid[1]);
    }

    void scan(Node *n) {
        gen(n->kid[0]);
        at(n);
        op(OP_BSCAN);
        gen(n->kid[1]);
        at(n);
        op(OP_ESCAN);
    }

    void aug_scan(Node *n) {
        op(OP_PNULL);
        gen(n->kid[0]);
        op(OP_SDUP);
        op(OP_BSCAN);
        gen(n->kid[1]);
        at(n);
        op(OP_ESCAN);
        op(OP_ASGN);
    }

    void aug_coact(Node *n) {
        op(OP_PNULL);
        gen(n->kid[0]);
        op(OP_SDUP);
        gen(n->kid[1]);
        at(n);
        op(OP_COACT);
        op(OP_ASGN);
    }

    void alternation(Node *n) {
        Label right = out_->label(), done = out_->label();
        mark(right);
        gen(n->kid[0]);
        op(OP_ESUSP);
        --depth_;
        op(OP_GOTO, {done});
        out_->bind(right);
        gen(n->kid[1]);
        out_->bind(done);
    }

    // |e: after e's first result the frame's failure address becomes the restart, so that
    // exhausting e evaluates it again; an evaluation without results fails outward.
    void repeated_alternation(Node *n) {
        Label again = out_->label();
        out_->bind(again);
        mark0();
        gen(n->kid[0]);
        at(n);
        op(OP_CHFAIL, {again});
        op(OP_ESUSP);
        --depth_;
    }

    void limitation(Node *n) {
        gen(n->kid[1]);
        at(n);
        op(OP_LIMIT);
        ++depth_;
        gen(n->kid[0]);
        at(n);
        op(OP_LSUSP);
        --depth_;
    }

    void to_by(Node *n) {
        op(OP_PNULL);
        gen(n->kid[0]);
        gen(n->kid[1]);
        if (n->kid[2])
            gen(n->kid[2]);
        else
            op(OP_PUSH1);
        at(n);
        op(OP_TOBY);
    }

    void call(Node *n) {
        values(n->kid);
        at(n);
        op(OP_INVOKE, {static_cast<int32_t>(n->kid.size() - 1)});
    }

    // e{e1, ..., en}: e applied to the list of co-expressions for e1 ... en.
    void co_call(Node *n) {
        gen(n->kid[0]);
        op(OP_PNULL);
        for (size_t i = 1; i < n->kid.size(); ++i)
            create_body(n->kid[i], n);
        at(n);
        op(OP_LLIST, {static_cast<int32_t>(n->kid.size() - 1)});
        op(OP_INVOKE, {1});
    }

    // e[i:j], and e[i+:j], e[i-:j] as e[i:i+j], e[i:i-j] with i evaluated once.
    void section(Node *n) {
        op(OP_PNULL);
        gen(n->kid[0]);
        gen(n->kid[1]);
        if (n->num != 0) op(OP_DUP);
        gen(n->kid[2]);
        at(n);
        if (n->num != 0) op(n->num == 1 ? OP_PLUS : OP_MINUS);
        op(OP_SECT);
    }

    void field(Node *n) {
        op(OP_PNULL);
        gen(n->kid[0]);
        at(n);
        op(OP_FIELD, {Operand::name(n->text)});
    }

    // (e1, ..., en) is -1(e1, ..., en).
    void mutual(Node *n) {
        op(OP_PUSHN1);
        values(n->kid);
        at(n);
        op(OP_INVOKE, {static_cast<int32_t>(n->kid.size())});
    }

    void compound(Node *n) {
        for (size_t i = 0; i + 1 < n->kid.size(); ++i)
            bounded(n->kid[i]);
        gen(n->kid.back());
    }

    void list(Node *n) {
        op(OP_PNULL);
        values(n->kid);
        at(n);
        op(OP_LLIST, {static_cast<int32_t>(n->kid.size())});
    }

    // Without else, a failing condition fails the whole expression: a frame without a
    // failure address does that directly, where a label holding OP_EFAIL would take one more
    // instruction.
    void if_expr(Node *n) {
        if (!n->kid[2]) {
            bounded_outward(n->kid[0], false);
            gen(n->kid[1]);
            return;
        }
        Label otherwise = out_->label(), done = out_->label();
        mark(otherwise);
        gen(n->kid[0]);
        unmark();
        gen(n->kid[1]);
        op(OP_GOTO, {done});
        out_->bind(otherwise);
        gen(n->kid[2]);
        out_->bind(done);
    }

    // The case value stays directly below each clause's frame, where OP_CCASE finds it.
    void case_expr(Node *n) {
        Label done = out_->label();
        mark0();
        gen(n->kid[0]);
        op(OP_ERET);
        --depth_;
        for (size_t i = 2; i + 1 < n->kid.size(); i += 2) {
            Label next = out_->label();
            mark(next);
            at(n->kid[i]);
            op(OP_CCASE);
            gen(n->kid[i]);
            at(n->kid[i]);
            op(OP_EQV);
            unmark();
            op(OP_POP);
            gen(n->kid[i + 1]);
            op(OP_GOTO, {done});
            out_->bind(next);
        }
        if (n->kid[1]) {
            op(OP_POP);
            gen(n->kid[1]);
        } else {
            op(OP_EFAIL);
        }
        out_->bind(done);
    }

    // Runs body with l as the innermost loop.
    template <class F>
    void in_loop(const Loop &l, F &&body) {
        loops_.push_back(l);
        body();
        loops_.pop_back();
    }

    void while_loop(Node *n, bool is_while) {
        Label top = out_->label(), out = out_->label(), brk = out_->label();
        int base = depth_;
        in_loop(Loop{base, brk, top, base}, [&] {
            out_->bind(top);
            // A failing while condition fails the loop (see if_expr); a failing until condition
            // runs the body.
            if (is_while) {
                bounded_outward(n->kid[0], false);
            } else {
                mark(out);
                gen(n->kid[0]);
                unmark();
                op(OP_EFAIL);
                out_->bind(out);
            }
            if (n->kid[1]) {
                mark(top);
                gen(n->kid[1]);
                unmark();
            }
            op(OP_GOTO, {top});
        });
        out_->bind(brk);
    }

    void every_loop(Node *n) {
        Label next = out_->label(), brk = out_->label();
        int base = depth_;
        in_loop(Loop{base, brk, next, base + 1}, [&] {
            // The generator's frame fails outward once the generator is exhausted.
            mark0();
            gen(n->kid[0]);
            op(OP_POP);
            if (n->kid[1]) bounded_outward(n->kid[1], true);
            out_->bind(next);
            op(OP_EFAIL);
            --depth_;
        });
        out_->bind(brk);
    }

    void repeat_loop(Node *n) {
        Label top = out_->label(), brk = out_->label();
        int base = depth_;
        in_loop(Loop{base, brk, top, base}, [&] {
            out_->bind(top);
            mark(top);
            gen(n->kid[0]);
            unmark();
            op(OP_GOTO, {top});
        });
        out_->bind(brk);
    }

    void unmark_to(int depth) {
        for (int d = depth_; d > depth; --d)
            op(OP_UNMARK);
    }

    // break e: the loop's frames go, then e is evaluated in the loop's context, where an
    // enclosing loop is the innermost one (so "break break" leaves two loops).
    void break_expr(Node *n) {
        if (loops_.empty()) {
            diag_.error(n->pos, "'break' outside a loop");
            return op(OP_PNULL);
        }
        Loop l = loops_.back();
        int saved = depth_;
        unmark_to(l.base);
        loops_.pop_back();
        depth_ = l.base;
        gen(n->kid[0]);
        op(OP_GOTO, {l.brk});
        loops_.push_back(l);
        depth_ = saved;
    }

    void next_expr(Node *n) {
        if (loops_.empty()) {
            diag_.error(n->pos, "'next' outside a loop");
            return op(OP_PNULL);
        }
        unmark_to(loops_.back().next_depth);
        op(OP_GOTO, {loops_.back().next});
    }

    void return_expr(Node *n) {
        if (!n->kid[0]) {
            op(OP_PNULL);
            op(OP_PRET);
            return;
        }
        if (cannot_fail(n->kid[0])) {
            gen(n->kid[0]);
            at(n);
            op(OP_PRET);
            return;
        }
        Label failed = out_->label();
        mark(failed);
        gen(n->kid[0]);
        at(n);
        op(OP_PRET);
        --depth_;
        out_->bind(failed);
        op(OP_PFAIL);
    }

    void suspend_expr(Node *n) {
        gen(n->kid[0]);
        at(n);
        op(OP_PSUSP);
        if (n->kid[1]) bounded_outward(n->kid[1], true);
        op(OP_EFAIL);
    }

    void not_expr(Node *n) {
        Label ok = out_->label();
        mark(ok);
        gen(n->kid[0]);
        unmark();
        op(OP_EFAIL);
        out_->bind(ok);
        op(OP_PNULL);
    }

    void create(Node *n) { create_body(n->kid[0], n); }

    // A co-expression for e: its body returns each result of e to the activator and then
    // fails to it on every later activation. Loops outside do not reach into it.
    void create_body(Node *e, Node *at_node) {
        Label body = out_->label(), after = out_->label(), exhausted = out_->label();
        at(at_node);
        op(OP_CREATE, {body});
        op(OP_GOTO, {after});
        out_->bind(body);
        std::vector<Loop> saved_loops;
        saved_loops.swap(loops_);
        int saved_depth = depth_;
        depth_ = 0;
        mark(exhausted);
        gen(e);
        op(OP_CORET);
        op(OP_EFAIL);
        out_->bind(exhausted);
        op(OP_COFAIL);
        op(OP_GOTO, {exhausted});
        loops_.swap(saved_loops);
        depth_ = saved_depth;
        out_->bind(after);
    }
};

} // namespace

void generate(Program &prog, icode::Writer &w, Diagnostics &diag, const GenOptions &opt) {
    Generator(prog, w, diag, opt).run();
}

} // namespace tarnc
