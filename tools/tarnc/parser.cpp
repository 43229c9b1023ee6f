// Recursive-descent parsing of Tarn; expressions by the rows of the operator table
// (operators.h), from conjunction (lowest) to the postfix forms (highest).
#include "parser.h"

#include <algorithm>
#include <unordered_map>

#include "operators.h"

namespace tarnc {
namespace {

// Thrown to abandon the current expression after a syntax error has been reported.
struct SyntaxError {};

// Nesting of bracketed expressions and control structures beyond this is refused, so that
// no input can exhaust the machine stack (chains of operators are parsed by iteration).
constexpr int MAX_DEPTH = 500;
// The deepest expression tree accepted (the code generator recurses over it).
constexpr int MAX_HEIGHT = 2000;

bool in(std::string_view s, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

// A token as an infix operator: its rule, and whether the token is the augmented assignment
// of the rule's operator.
struct Infix {
    // Null when the token is not an infix operator. For "+:=" this is the rule of "+" with
    // augmented set; ":=" has a rule of its own and augmented stays false.
    const OpRule *rule = nullptr;
    bool augmented = false;
};

// Holds the whole token list and one cursor, i_. An expression descends from expr() through
// row_expr, one level per operator row, to prefix_expr, postfix_expr and primary, which comes back
// to expr() inside brackets and control structures. Syntax errors are reported by fail() and then
// thrown; guarded_expr catches those inside a statement, program() the rest. The list must end
// with a Tk::Eof token, because the cursor relies on it to stop.
class Parser {
  public:
    Parser(std::vector<Token> t, Program &prog, std::vector<Name> &links, Diagnostics &diag)
        : t_(std::move(t)), prog_(prog), links_(links), diag_(diag) {
        infix_.reserve(t_.size());
        for (const Token &k : t_)
            infix_.push_back(classify(k));
    }

    // This ends on any input: recovery stops at end of file or at a declaration word, and
    // declaration() consumes that word before it can fail again.
    void program() {
        while (!at_eof()) {
            try {
                declaration();
            } catch (const SyntaxError &) {
                recover_declaration();
            }
        }
    }

  private:
    std::vector<Token> t_;
    // Runs parallel to t_, so code that changes a token in place must classify it again, as
    // prefix_expr does.
    std::vector<Infix> infix_; // of each token
    size_t i_ = 0;
    Program &prog_;
    std::vector<Name> &links_;
    Diagnostics &diag_;
    int depth_ = 0;

    const Token &cur() const { return t_[i_]; }
    bool at_eof() const { return cur().kind == Tk::Eof; }
    // Never moves past the Eof token, so cur() is valid however often this is called after the
    // end.
    void advance() {
        if (!at_eof()) ++i_;
    }
    bool is_op(std::string_view s) const { return cur().kind == Tk::Op && cur().text == s; }
    bool is_word(std::string_view s) const { return cur().kind == Tk::Word && cur().text == s; }
    bool accept_op(std::string_view s) {
        if (!is_op(s)) return false;
        advance();
        return true;
    }
    bool accept_word(std::string_view s) {
        if (!is_word(s)) return false;
        advance();
        return true;
    }

    static std::string describe(const Token &t) {
        switch (t.kind) {
        case Tk::Eof:
            return "end of file";
        case Tk::Ident:
            return "identifier '" + t.text + "'";
        case Tk::Int:
        case Tk::Real:
            return "number";
        case Tk::Str:
            return "string literal";
        case Tk::Cset:
            return "cset literal";
        case Tk::Keyword:
            return "keyword &" + t.text;
        case Tk::Word:
            return "'" + t.text + "'";
        case Tk::Op:
            // The lexer inserts semicolons for newlines, so the message names the line end instead
            // of a character the user did not type.
            return t.text == ";" && t.newline_before ? "the end of the line" : "'" + t.text + "'";
        }
        return "token";
    }

    // The report comes before the throw, so whoever catches SyntaxError only has to resynchronize
    // and must not report again.
    [[noreturn]] void fail(const std::string &what) {
        diag_.error(cur().pos, what);
        throw SyntaxError{};
    }
    [[noreturn]] void unexpected(const std::string &wanted) {
        fail("syntax error: " + wanted + " expected before " + describe(cur()));
    }
    void expect_op(std::string_view s) {
        if (!accept_op(s)) unexpected("'" + std::string(s) + "'");
    }
    void expect_word(std::string_view s) {
        if (!accept_word(s)) unexpected("'" + std::string(s) + "'");
    }
    Name ident(const char *what) {
        if (cur().kind != Tk::Ident) unexpected(what);
        Name n{cur().text, cur().pos};
        advance();
        return n;
    }

    // These words also end an unfinished procedure body and stop skip_statement, so an error in
    // one procedure does not swallow the next.
    bool at_declaration() const {
        return cur().kind == Tk::Word &&
               in(cur().text, {"procedure", "global", "record", "link", "invocable"});
    }

    // Skips to the next declaration after a syntax error outside procedure bodies.
    void recover_declaration() {
        while (!at_eof() && !at_declaration())
            advance();
    }

    void declaration() {
        // t stays bound to the first token of the declaration while the cursor moves on; t_ is
        // never resized, so the reference remains valid.
        const Token &t = cur();
        if (accept_word("link")) {
            do {
                if (cur().kind != Tk::Ident && cur().kind != Tk::Str) unexpected("file name");
                links_.push_back(Name{cur().text, cur().pos});
                advance();
            } while (accept_op(","));
        } else if (accept_word("global")) {
            do
                prog_.globals.push_back(ident("identifier"));
            while (accept_op(","));
        } else if (accept_word("record")) {
            RecordDecl r;
            r.name = ident("record name");
            expect_op("(");
            if (!is_op(")")) {
                do
                    r.fields.push_back(ident("field name"));
                while (accept_op(","));
            }
            expect_op(")");
            prog_.records.push_back(std::move(r));
        } else if (accept_word("invocable")) {
            do {
                if (cur().kind != Tk::Ident && cur().kind != Tk::Str) unexpected("name");
                advance();
            } while (accept_op(","));
        } else if (is_word("procedure")) {
            procedure();
            // No ';' is demanded after "end". If one follows, the next call takes it as an empty
            // declaration in the branch below.
            return;
        } else if (accept_op(";")) {
            return;
        } else if (starts_expr()) {
            // Report the stray expression, then read it so that what follows is checked too.
            bool named = t.kind == Tk::Word && in(t.text, {"return", "suspend", "fail"});
            // Reported without throwing, so the cursor still stands on the expression and
            // guarded_expr can read it. The resulting tree is dropped.
            diag_.error(t.pos, named ? "'" + t.text + "' outside a procedure"
                                     : "expression outside a procedure");
            guarded_expr();
        } else {
            unexpected("declaration");
        }
        // A declaration ends at ';', at end of file, or right before another declaration word.
        if (!at_eof() && !accept_op(";") && !at_declaration()) unexpected("';'");
    }

    // Errors in the body are handled inside body(), so the procedure is still recorded. An error
    // in the header or in the local and static lists throws past the push_back: the procedure is
    // not added, and recover_declaration skips its remaining text.
    void procedure() {
        advance();
        ProcDecl p;
        p.name = ident("procedure name");
        expect_op("(");
        if (!is_op(")")) {
            do {
                p.params.push_back(ident("parameter name"));
                if (accept_op("[")) {
                    expect_op("]");
                    // The "[]" mark is accepted on the last parameter only: after the break a ")"
                    // must follow. For "p(a, b[])" params holds a and b, and varargs is set.
                    p.varargs = true;
                    break;
                }
            } while (accept_op(","));
        }
        expect_op(")");
        statement_end();
        for (;;) {
            // local and static lines may alternate in any order; the first token that is neither
            // ends the loop.
            std::vector<Name> *into = is_word("local")    ? &p.locals
                                      : is_word("static") ? &p.statics
                                                          : nullptr;
            if (!into) break;
            advance();
            do
                into->push_back(ident("identifier"));
            while (accept_op(","));
            statement_end();
        }
        if (accept_word("initial")) {
            p.initial = guarded_expr();
            // "end" may follow the initial expression directly, without a ';' between them.
            if (!is_word("end")) statement_end();
        }
        body(p);
        prog_.procs.push_back(std::move(p));
    }

    void statement_end() {
        if (!accept_op(";")) unexpected("';'");
    }

    // The expressions of a procedure body up to "end"; a syntax error skips to the next ';'.
    void body(ProcDecl &p) {
        for (;;) {
            if (is_word("end")) {
                p.end = cur().pos;
                advance();
                return;
            }
            // The token is left unconsumed, so a declaration that follows a missing "end" is
            // parsed normally by program(). p.end keeps its default in this case.
            if (at_eof() || at_declaration()) {
                diag_.error(cur().pos, "syntax error: 'end' expected before " + describe(cur()));
                return;
            }
            if (accept_op(";")) continue;
            size_t start = i_;
            Node *e = guarded_expr();
            // e is null when the expression had an error or was too deep, so body can hold null
            // entries once an error has been reported.
            p.body.push_back(e);
            if (!is_word("end") && !accept_op(";")) {
                diag_.error(cur().pos, "syntax error: ';' expected before " + describe(cur()));
                // The expression itself was fine but something else follows it, as in "a b".
                // Skipping from start leaves the cursor on the ';', which the next round consumes.
                skip_statement(start);
            }
        }
    }

    // One expression; after a syntax error in it, skips to the end of the statement.
    Node *guarded_expr() {
        size_t start = i_;
        try {
            return check_height(expr());
        } catch (const SyntaxError &) {
            // Leaves the terminating ';' or "end" unconsumed, so the caller's own check for the
            // end of the statement still works.
            skip_statement(start);
            return nullptr;
        }
    }

    // Left-associative chains are parsed by iteration, so only the finished tree shows how
    // deep it is; a tree deeper than the later passes may recurse is refused.
    Node *check_height(Node *root) {
        // An explicit stack is used because recursing over an overly deep tree is just what this
        // check must prevent. The root counts as height 1: a sum of 2000 plain names is a
        // left-leaning tree of height 2000 and passes, while 2001 names are refused.
        std::vector<std::pair<Node *, int>> stack = {{root, 1}};
        while (!stack.empty()) {
            auto [n, h] = stack.back();
            stack.pop_back();
            // Omitted parts, such as a missing else branch, are null kids.
            if (!n) continue;
            if (h > MAX_HEIGHT) {
                diag_.error(n->pos, "expression too deeply nested");
                return nullptr;
            }
            for (Node *k : n->kid)
                stack.push_back({k, h + 1});
        }
        return root;
    }

    // Gives 1 for an opening bracket, -1 for a closing one and 0 otherwise. The kind is tested
    // first, so a string literal "(" does not count.
    static int bracket(const Token &t) {
        if (t.kind != Tk::Op || t.text.size() != 1) return 0;
        char c = t.text[0];
        return c == '(' || c == '[' || c == '{' ? 1 : c == ')' || c == ']' || c == '}' ? -1 : 0;
    }

    // Skips the rest of the statement that began at token `start`: to the next ';' outside
    // the brackets opened since then, or to "end" or a declaration. An unclosed bracket ends
    // at a line that is indented no more than the statement.
    void skip_statement(size_t start) {
        // The error may have struck inside brackets, so the nesting is counted again from the
        // start of the statement. Clamping at 0 keeps a stray closing bracket from making the
        // count negative, which would hide the next ';' from the test below.
        int nest = 0;
        for (size_t k = start; k < i_; ++k)
            nest = std::max(0, nest + bracket(t_[k]));
        while (!at_eof() && !at_declaration() && !is_word("end")) {
            // With a bracket still open, a ';' from a newline ends the statement if the next
            // token's column is no greater than the statement's. For a statement at column 5, a
            // next line at column 5 stops the skip and one at column 9 does not. The token at i_ +
            // 1 exists because Eof comes after any ';'.
            if (is_op(";") &&
                (nest == 0 || (cur().newline_before && t_[i_ + 1].pos.col <= t_[start].pos.col)))
                return;
            nest = std::max(0, nest + bracket(cur()));
            advance();
        }
    }

    // Counts one level of nesting for as long as it lives.
    struct DepthGuard {
        Parser &p;
        explicit DepthGuard(Parser &pp) : p(pp) {
            // The test must come before the increment: a constructor that throws gets no
            // destructor call, so counting first would leave depth_ one too high after recovery.
            if (p.depth_ == MAX_DEPTH) p.fail("expression too deeply nested");
            ++p.depth_;
        }
        ~DepthGuard() { --p.depth_; }
    };

    Node *make(Nk k, Pos p) { return prog_.make(k, p); }
    // kids may contain null pointers for optional parts left out of the source.
    Node *make(Nk k, Pos p, std::string text, std::initializer_list<Node *> kids) {
        Node *n = make(k, p);
        n->text = std::move(text);
        n->kid = kids;
        return n;
    }

    // True if the current token can begin an expression.
    bool starts_expr() const { return begins_expression(cur()); }

    // An operand that may be omitted (it is then &null).
    Node *opt_expr() { return starts_expr() ? expr() : make(Nk::Null, cur().pos); }

    Node *expr() { return row_expr(FIRST_ROW); }

    // How the current token continues an expression of a row, if it does.
    Infix infix(Row row) const {
        const Infix &in = infix_[i_];
        // An augmented assignment belongs to the assign row whatever the row of its base operator,
        // so "+:=" is not seen while the add row is being read.
        bool fits = in.rule != nullptr && (in.augmented ? row == Row::assign : in.rule->row == row);
        return fits ? in : Infix{};
    }
    // What token t is as an infix operator, whatever the row (looked up once per token).
    static Infix classify(const Token &t) {
        // Built once, on the first call. The string_view keys and the rule pointers refer to
        // op_rules, which lives as long as the program.
        static const std::unordered_map<std::string_view, const OpRule *> rules = [] {
            std::unordered_map<std::string_view, const OpRule *> m;
            for (const OpRule &r : op_rules)
                m.emplace(r.spelling, &r);
            return m;
        }();
        auto rule = [](std::string_view s) -> const OpRule * {
            auto it = rules.find(s);
            return it == rules.end() ? nullptr : it->second;
        };
        if (t.kind != Tk::Op && t.kind != Tk::Word) return {};
        // The full spelling is tried first, so ":=" finds its own rule. "||:=" is not in the
        // table; stripping ":=" leaves "||", which is augmentable. "|:=" gives no infix operator,
        // because "|" is not.
        if (const OpRule *r = rule(t.text)) return {r, false};
        std::string_view s = t.text;
        if (t.kind != Tk::Op || s.size() <= 2 || !s.ends_with(":=")) return {};
        const OpRule *r = rule(s.substr(0, s.size() - 2));
        return r != nullptr && r->augmentable ? Infix{r, true} : Infix{};
    }

    // The operators of one row between operands of the rows above it. A left-associative
    // chain is built as it is read; a right-associative one is collected first, then folded
    // from the right, so that a long chain does not recurse.
    Node *row_expr(Row row) {
        // Past the tightest row come the prefix operators. Descending the rows takes a fixed
        // number of calls, so an operator chain adds no machine stack.
        if (row > LAST_ROW) return prefix_expr();
        Row above = next_row(row);
        if (!right_associative(row)) {
            Node *l = row_expr(above);
            // "a - b - c" becomes (a - b) - c, since l is wrapped again on each round. An operator
            // of a looser row ends the loop and is left to the caller.
            for (Infix in; (in = infix(row)).rule != nullptr;) {
                Pos p = cur().pos;
                advance();
                Node *r = row_expr(above);
                if (in.rule->form == Form::toby) {
                    // A missing "by" is stored as a null third kid, not as an Nk::Null node.
                    Node *by = accept_word("by") ? row_expr(above) : nullptr;
                    l = make(Nk::ToBy, p, "", {l, r, by});
                } else {
                    l = combine(in, p, l, r);
                }
            }
            return l;
        }
        // There is always one operand more than there are operators. "a := b := c" collects a, b,
        // c and two operators; the fold starts with c, builds b := c, then a := (b := c).
        std::vector<Node *> operands = {row_expr(above)};
        std::vector<std::pair<Infix, Pos>> ops;
        for (Infix in; (in = infix(row)).rule != nullptr;) {
            ops.emplace_back(in, cur().pos);
            advance();
            operands.push_back(row_expr(above));
        }
        Node *r = operands.back();
        for (size_t k = ops.size(); k-- > 0;)
            r = combine(ops[k].first, ops[k].second, operands[k], r);
        return r;
    }

    // The tree of l op r for the infix operator `in` at p.
    Node *combine(Infix in, Pos p, Node *l, Node *r) {
        std::string op(in.rule->spelling);
        switch (in.rule->form) {
        case Form::conj:
            return make(in.augmented ? Nk::AugConj : Nk::Conj, p, "", {l, r});
        case Form::scan:
            return make(in.augmented ? Nk::AugScan : Nk::Scan, p, "", {l, r});
        case Form::coact:
            return make(in.augmented ? Nk::AugCoact : Nk::Coact, p, "", {l, r});
        case Form::alt:
            return make(Nk::Alt, p, "", {l, r});
        case Form::limit:
            return make(Nk::Limit, p, "", {l, r});
        case Form::apply:
            return make(Nk::Apply, p, "", {l, r});
        // Only Form::binary gets here: row_expr builds toby itself, and Form::none goes with
        // Row::none, which is never parsed as a row.
        default:
            return make(in.augmented ? Nk::Augment : Nk::Binary, p, op, {l, r});
        }
    }

    // A chain of prefix operators; a multi-character operator token reads as its characters.
    // The operators are collected first and applied from the innermost, without recursion.
    Node *prefix_expr() {
        std::vector<std::pair<char, Pos>> ops;
        while (cur().kind == Tk::Op && is_prefix_chain(cur().text)) {
            Token &t = t_[i_];
            ops.emplace_back(t.text[0], t.pos);
            if (t.text.size() > 1) {
                // The token is shortened in place so that each operator gets its own position:
                // "**" at column 5 yields '*' at 5 and '*' at 6. The cursor advances once a single
                // character is left.
                t.text.erase(0, 1);
                ++t.pos.col;
                infix_[i_] = classify(t);
            } else {
                advance();
            }
        }
        Node *e = postfix_expr();
        // The operator nearest the operand is applied first: "-*x" becomes -(*x).
        for (size_t k = ops.size(); k-- > 0;) {
            auto [c, p] = ops[k];
            if (c == '|')
                e = make(Nk::RepAlt, p, "", {e});
            else if (c == '@')
                e = make(Nk::Coact, p, "", {make(Nk::Null, p), e});
            else
                e = make(Nk::Unary, p, std::string(1, c), {e});
        }
        return e;
    }

    // Each round wraps the tree so far, so "f(x).g[1]" subscripts the field g of the call's
    // result. A node takes the position of its dot or opening bracket, not that of the operand.
    Node *postfix_expr() {
        Node *e = primary();
        for (;;) {
            Pos p = cur().pos;
            if (accept_op(".")) {
                Name f = ident("field name");
                Node *n = make(Nk::Field, p, f.name, {e});
                e = n;
            } else if (accept_op("(")) {
                e = call_args(Nk::Call, p, e, ")");
            } else if (accept_op("{")) {
                e = call_args(Nk::CoCall, p, e, "}");
            } else if (accept_op("[")) {
                e = subscripts(p, e);
            } else {
                return e;
            }
        }
    }

    // The called expression is kid 0 and the arguments follow. "f()" has no arguments, while
    // "f(,)" has two, both Nk::Null, because an omitted argument still counts once there is a
    // comma.
    Node *call_args(Nk k, Pos p, Node *f, std::string_view close) {
        DepthGuard g(*this);
        Node *n = make(k, p, "", {f});
        if (!accept_op(close)) {
            do
                n->kid.push_back(opt_expr());
            while (accept_op(","));
            expect_op(close);
        }
        return n;
    }

    // A comma list nests: "a[i, j]" builds the same tree shape as "a[i][j]", with e wrapped once
    // per item. "a[]" subscripts by Nk::Null.
    Node *subscripts(Pos p, Node *e) {
        DepthGuard g(*this);
        do {
            Node *i = opt_expr();
            if (is_op(":") || is_op("+:") || is_op("-:")) {
                // The section kind must be read before advance() moves off the operator: 0 for
                // ":", 1 for "+:", 2 for "-:".
                int kind = is_op(":") ? 0 : is_op("+:") ? 1 : 2;
                advance();
                Node *j = opt_expr();
                e = make(Nk::Section, p, "", {e, i, j});
                e->num = kind;
            } else {
                e = make(Nk::Subscript, p, "", {e, i});
            }
        } while (accept_op(","));
        expect_op("]");
        return e;
    }

    Node *primary() {
        // Held while a bracket or control structure is parsed, so nested constructs that come back
        // here through expr() are counted against MAX_DEPTH.
        DepthGuard g(*this);
        const Token &t = cur();
        Pos p = t.pos;
        switch (t.kind) {
        case Tk::Ident:
        case Tk::Int:
        case Tk::Str:
        case Tk::Cset: {
            Nk k = t.kind == Tk::Ident ? Nk::Ident
                   : t.kind == Tk::Int ? Nk::Int
                   : t.kind == Tk::Str ? Nk::Str
                                       : Nk::Cset;
            Node *n = make(k, p, t.text, {});
            advance();
            return n;
        }
        case Tk::Real: {
            Node *n = make(Nk::Real, p);
            n->real = t.real;
            advance();
            return n;
        }
        case Tk::Keyword: {
            Node *n = make(Nk::Keyword, p);
            n->num = t.num;
            advance();
            return n;
        }
        case Tk::Word:
            return control();
        case Tk::Op:
            if (accept_op("(")) return parens(p);
            if (accept_op("{")) return compound(p);
            if (accept_op("[")) {
                // "[]" is a list with no kids; "[a,,b]" has three, the middle one Nk::Null.
                Node *n = make(Nk::List, p);
                if (!accept_op("]")) {
                    do
                        n->kid.push_back(opt_expr());
                    while (accept_op(","));
                    expect_op("]");
                }
                return n;
            }
            break;
        default:
            break;
        }
        unexpected("expression");
    }

    // "()" is the null value, and "(e)" is just e with no node of its own. Two or more items,
    // omitted ones included, make an Nk::Mutual node.
    Node *parens(Pos p) {
        if (accept_op(")")) return make(Nk::Null, p);
        std::vector<Node *> items;
        do
            items.push_back(opt_expr());
        while (accept_op(","));
        expect_op(")");
        if (items.size() == 1) return items[0];
        Node *n = make(Nk::Mutual, p);
        n->kid = std::move(items);
        return n;
    }

    // Runs of ';', including those inserted for newlines, are skipped, and braces with nothing
    // else in them become Nk::Null. The expressions are not guarded, so a syntax error inside the
    // braces abandons the whole enclosing statement.
    Node *compound(Pos p) {
        Node *n = make(Nk::Compound, p);
        for (;;) {
            while (accept_op(";")) {
            }
            if (accept_op("}")) break;
            n->kid.push_back(expr());
            if (!is_op("}")) expect_op(";");
        }
        if (n->kid.empty()) return make(Nk::Null, p);
        return n;
    }

    Node *control() {
        const Token &t = cur();
        Pos p = t.pos;
        std::string w = t.text;
        // Reserved words that cannot start an expression are refused before advance(), so the
        // message names the offending word.
        if (w == "end" || w == "local" || w == "static" || w == "initial" || w == "default" ||
            !starts_expr())
            unexpected("expression");
        advance();
        if (w == "if") {
            Node *c = expr();
            expect_word("then");
            Node *th = expr();
            // An else goes to the nearest if: in "if a then if b then c else d" the inner call
            // takes it first. Without one, the third kid is null.
            Node *el = accept_word("else") ? expr() : nullptr;
            return make(Nk::If, p, "", {c, th, el});
        }
        if (w == "while" || w == "until" || w == "every") {
            Node *c = expr();
            Node *b = accept_word("do") ? expr() : nullptr;
            return make(w == "while"   ? Nk::While
                        : w == "until" ? Nk::Until
                                       : Nk::Every,
                        p, "", {c, b});
        }
        if (w == "suspend") {
            // An omitted operand becomes an Nk::Null node here, while break and return below store
            // a null kid instead.
            Node *c = opt_expr();
            Node *b = accept_word("do") ? expr() : nullptr;
            return make(Nk::Suspend, p, "", {c, b});
        }
        if (w == "repeat") return make(Nk::Repeat, p, "", {expr()});
        if (w == "not") return make(Nk::Not, p, "", {expr()});
        if (w == "create") return make(Nk::Create, p, "", {expr()});
        if (w == "break") return make(Nk::Break, p, "", {starts_expr() ? expr() : nullptr});
        if (w == "return") return make(Nk::Return, p, "", {starts_expr() ? expr() : nullptr});
        if (w == "next") return make(Nk::Next, p);
        if (w == "fail") return make(Nk::Fail, p);
        // Any word not matched above is parsed as a case, so a new control word needs its branch
        // before this line.
        return case_expr(p);
    }

    Node *case_expr(Pos p) {
        // Kid 0 is the subject and kid 1 the default body, null until one is read; selector and
        // body pairs follow from index 2. "case x of { 1: a; default: d; 2: b }" gives x, d, 1, a,
        // 2, b, so a default may stand anywhere.
        Node *n = make(Nk::Case, p, "", {expr(), nullptr});
        expect_word("of");
        expect_op("{");
        for (;;) {
            while (accept_op(";")) {
            }
            if (accept_op("}")) break;
            Pos cp = cur().pos;
            if (accept_word("default")) {
                expect_op(":");
                Node *b = expr();
                // A second default is reported without throwing: its body has been read already,
                // the first one is kept, and the remaining clauses are still checked.
                if (n->kid[1])
                    diag_.error(cp, "more than one default clause in case");
                else
                    n->kid[1] = b;
            } else {
                Node *s = expr();
                expect_op(":");
                n->kid.push_back(s);
                n->kid.push_back(expr());
            }
            if (!is_op("}")) expect_op(";");
        }
        return n;
    }
};

} // namespace

// Results are appended to prog and links. After errors, prog can lack procedures and hold null
// bodies or initial expressions, so diag must be consulted before the trees are used.
void parse(std::vector<Token> tokens, Program &prog, std::vector<Name> &links, Diagnostics &diag) {
    Parser(std::move(tokens), prog, links, diag).program();
}

} // namespace tarnc
