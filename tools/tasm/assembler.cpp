// The assembler: reads the line-oriented source form (see docs/tasm.md) and drives the
// icode writer with it.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "icode_writer.h"
#include "tasm.h"
#include "tasm_syntax.h"

namespace tasm {

// Source text becomes the bytes of an icode file in two passes over a list of parsed statements.
// The first pass creates the labels and completes the procedure headers, so that the second can
// meet a jump to a later label, or a procedure whose locals are listed further down, with
// everything known. The second pass feeds the writer one statement at a time, and the image is
// requested after the last one. The current line number is shared state read by every error
// report, so each stage sets it before it looks at a statement.
const char *const default_prefix = "#!/bin/sh\nexec tarnx \"$0\" \"$@\"\n";

namespace {

// Word covers numbers, mnemonics, directives and names alike, such as -12, .proc or 0x1f; whoever
// consumes the token decides which it is. A Keyword holds the name without its '&'.
struct Token {
    enum class Kind { Word, Str, Cset, Keyword, Punct } kind;
    std::string text; // Punct: the character; Str, Cset: the bytes after escapes
};

// One source line: an optional label and the tokens of the statement after it.
struct Stmt {
    // Kept because blank lines produce no Stmt, so a statement's index does not tell its line.
    int line;
    std::string label;
    std::vector<Token> toks;
};

// The table is built on the first call by walking the opcode numbers and skipping those that are
// not instructions.
const std::map<std::string, int> &mnemonics() {
    static const std::map<std::string, int> table = [] {
        std::map<std::string, int> t;
        for (int op = 0; op < OPCODE_END; ++op)
            if (is_instruction(op)) t[op_info(op).mnemonic] = op;
        return t;
    }();
    return table;
}

// '+' and '-' count as word characters so that -5 and 1.5e-3 arrive as single tokens; a-b is
// therefore one word too. The cast is needed because isalnum is undefined for negative char
// values.
bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' ||
           c == '-';
}

// Accepts both cases and returns -1 for any other character, which callers test for.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An instance assembles one source: the writer, the labels and the line counter build up during
// run() and are not reset.
class Assembler {
  public:
    explicit Assembler(std::string file) : file_(std::move(file)) {}

    std::string run(std::string_view source) {
        std::vector<Stmt> stmts = parse(source);
        collect(stmts);
        // The index goes along because procs_ is keyed by it.
        for (size_t i = 0; i < stmts.size(); ++i)
            execute(stmts[i], i);
        // The default waits until the second pass is over, since .prefix may stand on any line.
        if (!prefix_set_) w_.set_prefix(default_prefix);
        try {
            return w_.image();
        } catch (const icode::WriterError &e) {
            // line_ still points at the last statement here, so the line is taken from the tag in
            // the writer's error; execute() sets the tags.
            throw AsmError(file_, e.tag, e.what());
        }
    }

  private:
    std::string file_;
    int line_ = 0;
    icode::Writer w_;
    bool prefix_set_ = false;
    // Complete after collect(); operand() relies on that to report undefined labels.
    std::map<std::string, icode::Label> labels_;
    // Locals and statics of the procedure declared at a statement index.
    std::map<size_t, icode::ProcSpec> procs_;
    // Null until .code or .rawfile is seen, then points at the buffer of whichever came last.
    std::string *sink_ = nullptr; // where .bytes go

    [[noreturn]] void error(const std::string &text) const { throw AsmError(file_, line_, text); }

    // ---------------------------------------------------------------- lexing

    // Reads a quoted literal starting at s[i] (the quote) and returns its bytes.
    std::string quoted(std::string_view s, size_t &i) const {
        // The position is passed by reference and ends up just past the closing quote. Since
        // tokenize() gets one line at a time, a literal cannot continue on the next line.
        char quote = s[i++];
        std::string out;
        for (;;) {
            if (i >= s.size()) error("unterminated literal");
            char c = s[i++];
            if (c == quote) return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i >= s.size()) error("unterminated literal");
            char e = s[i++];
            switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'v':
                out.push_back('\v');
                break;
            case 'b':
                out.push_back('\b');
                break;
            // No further digits are read: \012 is a zero byte followed by the characters 1 and 2.
            case '0':
                out.push_back('\0');
                break;
            case '\\':
            case '"':
            case '\'':
                out.push_back(e);
                break;
            case 'x': {
                // The bound covers both digits at once, and a bad first digit makes l negative
                // too, so one test is enough. With \x41, h is 4 and l is 1, giving 65, the letter
                // A.
                int h = i + 1 < s.size() ? hex_digit(s[i]) : -1;
                int l = h >= 0 ? hex_digit(s[i + 1]) : -1;
                if (l < 0) error("\\x needs two hexadecimal digits");
                out.push_back(static_cast<char>(h * 16 + l));
                i += 2;
                break;
            }
            default:
                error(std::string("unknown escape \\") + e);
            }
        }
    }

    // A '#' inside a literal is consumed by quoted(), so only one between tokens starts a comment.
    std::vector<Token> tokenize(std::string_view s) const {
        std::vector<Token> toks;
        size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == '#') {
                break;
            } else if (c == '"' || c == '\'') {
                std::string text = quoted(s, i);
                toks.push_back({c == '"' ? Token::Kind::Str : Token::Kind::Cset, text});
            } else if (c == '&') {
                size_t j = ++i;
                while (j < s.size() && word_char(s[j]))
                    ++j;
                toks.push_back({Token::Kind::Keyword, std::string(s.substr(i, j - i))});
                i = j;
            } else if (word_char(c)) {
                size_t j = i;
                while (j < s.size() && word_char(s[j]))
                    ++j;
                toks.push_back({Token::Kind::Word, std::string(s.substr(i, j - i))});
                i = j;
            } else if (std::string_view("(),:=[]%").find(c) != std::string_view::npos) {
                toks.push_back({Token::Kind::Punct, std::string(1, c)});
                ++i;
            } else {
                error(std::string("unexpected character '") + c + "'");
            }
        }
        return toks;
    }

    std::vector<Stmt> parse(std::string_view source) {
        std::vector<Stmt> stmts;
        size_t pos = 0;
        while (pos < source.size()) {
            size_t nl = source.find('\n', pos);
            if (nl == std::string_view::npos) nl = source.size();
            // Counted before tokenize() runs, because its errors report line_.
            ++line_;
            Stmt st{line_, {}, tokenize(source.substr(pos, nl - pos))};
            // For a last line without a newline, nl is the size of the source, so this moves past
            // the end and stops the loop.
            pos = nl + 1;
            if (st.toks.size() >= 2 && st.toks[0].kind == Token::Kind::Word &&
                is_punct(st.toks[1], ':')) {
                if (!is_identifier(st.toks[0].text))
                    error("bad label name '" + st.toks[0].text + "'");
                st.label = st.toks[0].text;
                st.toks.erase(st.toks.begin(), st.toks.begin() + 2);
            }
            // A line with only a label is kept, as the label still has to be bound; blank and
            // comment lines are dropped.
            if (!st.label.empty() || !st.toks.empty()) stmts.push_back(std::move(st));
        }
        return stmts;
    }

    static bool is_punct(const Token &t, char c) {
        // The kind is checked as well, so the string literal "," is not taken for a separator.
        return t.kind == Token::Kind::Punct && t.text[0] == c;
    }

    // ---------------------------------------------------------------- token cursor

    struct Cursor {
        // Held by reference, so a cursor must not outlive its statement. Users start it at 1 to
        // pass over the directive or mnemonic.
        const std::vector<Token> &toks;
        size_t i = 0;
        bool done() const { return i >= toks.size(); }
        const Token *peek() const { return done() ? nullptr : &toks[i]; }
    };

    // The reference returned points into the statement's token list and stays valid as the cursor
    // moves on.
    const Token &next(Cursor &c, const char *what) const {
        if (c.done()) error(std::string("missing ") + what);
        return c.toks[c.i++];
    }

    void expect(Cursor &c, char p) const {
        const Token &t = next(c, "punctuation");
        if (!is_punct(t, p)) error(std::string("expected '") + p + "'");
    }

    // Leaves the cursor where it was when the character does not match, which is what lets callers
    // probe for optional parts.
    bool accept(Cursor &c, char p) const {
        if (c.done() || !is_punct(*c.peek(), p)) return false;
        ++c.i;
        return true;
    }

    // Called once a statement's operands are read, so that leftover tokens are reported instead of
    // ignored.
    void end(const Cursor &c) const {
        if (!c.done()) error("unexpected '" + c.peek()->text + "'");
    }

    // Returns false instead of reporting an error, because operand() goes on to try the word as a
    // name.
    static bool parse_integer(const std::string &s, int64_t &v) {
        if (s.empty()) return false;
        size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
        // Requires a digit after the prefix: a bare 0x is read as decimal and fails at the x.
        bool hex = s.size() > i + 2 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
        if (i == s.size()) return false;
        uint64_t u = 0;
        for (size_t j = hex ? i + 2 : i; j < s.size(); ++j) {
            int d = hex ? hex_digit(s[j])
                        : (std::isdigit(static_cast<unsigned char>(s[j])) ? s[j] - '0' : -1);
            if (d < 0) return false;
            // Saturate: anything past 32 bits is out of range, however long.
            u = std::min<uint64_t>(u * (hex ? 16 : 10) + static_cast<uint64_t>(d), 0x100000000ull);
        }
        // The sign is applied after saturation, so v lies between -2^32 and 2^32. Both ends are
        // outside the 32-bit range and fail the callers' checks.
        v = s[0] == '-' ? -static_cast<int64_t>(u) : static_cast<int64_t>(u);
        return true;
    }

    // A 32-bit word: -2^31 .. 2^32-1, the values above 2^31-1 read as unsigned.
    int32_t integer(Cursor &c) const {
        const Token &t = next(c, "number");
        int64_t v;
        if (t.kind != Token::Kind::Word || !parse_integer(t.text, v))
            error("expected a number, found '" + t.text + "'");
        if (v < INT32_MIN || v > UINT32_MAX) error("number out of range: " + t.text);
        // Going through uint32_t keeps the bit pattern: 0xFFFFFFFF is 4294967295 and becomes -1.
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    }

    // An identifier or a quoted string.
    std::string name(Cursor &c, const char *what) const {
        const Token &t = next(c, what);
        // The quoted form admits names that is_identifier() would refuse.
        if (t.kind == Token::Kind::Str || (t.kind == Token::Kind::Word && is_identifier(t.text)))
            return t.text;
        error(std::string("expected ") + what + ", found '" + t.text + "'");
    }

    std::string string(Cursor &c) const {
        const Token &t = next(c, "string");
        if (t.kind != Token::Kind::Str) error("expected a string, found '" + t.text + "'");
        return t.text;
    }

    // Needs at least one name; after a trailing comma, name() reports the missing one.
    std::vector<std::string> name_list(Cursor &c, const char *what) const {
        std::vector<std::string> names;
        do
            names.push_back(name(c, what));
        while (accept(c, ','));
        return names;
    }

    // ---------------------------------------------------------------- first pass

    // Makes every label, and gathers each procedure's .locals and .statics.
    void collect(const std::vector<Stmt> &stmts) {
        // SIZE_MAX means that no .proc has been seen yet.
        size_t proc = SIZE_MAX;
        for (size_t i = 0; i < stmts.size(); ++i) {
            const Stmt &s = stmts[i];
            line_ = s.line;
            if (!s.label.empty()) {
                // Labels share one namespace across the whole source, so two procedures cannot
                // both use the same label.
                if (labels_.count(s.label)) error("label '" + s.label + "' defined twice");
                // The label is only created here; execute() binds it when its statement is
                // reached.
                labels_[s.label] = w_.label();
            }
            if (s.toks.empty()) continue;
            const std::string &d = s.toks[0].text;
            if (d == ".proc") {
                proc = i;
                procs_[i] = proc_header(s);
            } else if (d == ".locals" || d == ".statics") {
                if (proc == SIZE_MAX) error(d + " outside a procedure");
                Cursor c{s.toks, 1};
                auto names = name_list(c, "name");
                end(c);
                // Lists go to the latest .proc, and repeated ones append: .locals a followed by
                // .locals b gives a, b.
                auto &dst = d == ".locals" ? procs_[proc].locals : procs_[proc].statics;
                dst.insert(dst.end(), names.begin(), names.end());
            }
        }
    }

    // For example, f(a, rest[]) gives the parameters a and rest with varargs set, and f() gives
    // none.
    icode::ProcSpec proc_header(const Stmt &s) const {
        Cursor c{s.toks, 1};
        icode::ProcSpec decl;
        decl.name = name(c, "procedure name");
        expect(c, '(');
        if (!accept(c, ')')) {
            do {
                // Tested at the start of each round, so [] is accepted on the last parameter and
                // refused as soon as another follows it.
                if (decl.varargs) error("only the last parameter can take the remaining arguments");
                decl.params.push_back(name(c, "parameter name"));
                if (accept(c, '[')) {
                    expect(c, ']');
                    decl.varargs = true;
                }
            } while (accept(c, ','));
            expect(c, ')');
        }
        end(c);
        return decl;
    }

    // ---------------------------------------------------------------- second pass

    void execute(const Stmt &s, size_t index) {
        line_ = s.line;
        // The tag lets an error that the writer raises only in image() be traced back to this
        // line.
        w_.set_tag(s.line);
        try {
            // Bound before the statement's own instruction is emitted, so a jump to the label
            // reaches that instruction.
            if (!s.label.empty()) w_.bind(labels_.at(s.label));
            if (s.toks.empty()) return;
            const Token &first = s.toks[0];
            if (first.kind != Token::Kind::Word) error("expected an instruction or a directive");
            Cursor c{s.toks, 1};
            if (first.text[0] == '.')
                directive(first.text, c, index);
            else
                instruction(first.text, c);
        } catch (const icode::WriterError &e) {
            // Writer errors raised during this pass get the file and the current line here.
            error(e.what());
        }
    }

    void directive(const std::string &d, Cursor &c, size_t index) {
        if (d == ".proc") {
            // collect() has already parsed this line to its end and added the locals and statics,
            // so nothing is left to read from the cursor.
            w_.procedure(procs_.at(index));
            return;
        }
        if (d == ".locals" || d == ".statics") return; // gathered by collect()
        if (d == ".record") {
            std::string n = name(c, "record name");
            expect(c, '(');
            std::vector<std::string> fields;
            if (!accept(c, ')')) {
                fields = name_list(c, "field name");
                expect(c, ')');
            }
            end(c);
            w_.record(n, fields);
        } else if (d == ".global") {
            std::string n = name(c, "global name");
            if (accept(c, '=')) {
                // The two numbers are separated by a blank, as in .global x = 1 2, not by a comma.
                int32_t dw = integer(c);
                int32_t vw = integer(c);
                w_.global(n, dw, vw);
            } else {
                w_.global(n);
            }
            end(c);
        } else if (d == ".builtin" || d == ".declare") {
            std::vector<std::string> names = name_list(c, "global name");
            end(c);
            for (const std::string &n : names)
                d == ".builtin" ? w_.builtin(n) : w_.declare_global(n);
        } else if (d == ".word") {
            do
                w_.word(static_cast<uint32_t>(integer(c)));
            while (accept(c, ','));
            end(c);
        } else if (d == ".file") {
            w_.file(name(c, "file name"));
            end(c);
        } else if (d == ".line") {
            int32_t l = integer(c);
            int32_t col = accept(c, ':') ? integer(c) : 0;
            end(c);
            w_.line(l, col);
        } else {
            file_directive(d, c);
        }
    }

    // Directives about the file rather than the program: prefix, header, escape hatches.
    void file_directive(const std::string &d, Cursor &c) {
        icode::Hatches &h = w_.hatches();
        if (d == ".prefix") {
            w_.set_prefix(string(c));
            // A flag records that a prefix was given, so run() does not replace even an empty one.
            prefix_set_ = true;
        } else if (d == ".trace") {
            w_.set_trace(integer(c));
        } else if (d == ".config") {
            h.config = string(c);
        } else if (d == ".nomarker") {
            h.marker = false;
        } else if (d == ".gap") {
            h.gap = string(c);
        } else if (d == ".skip") {
            h.skipped = string(c);
        } else if (d == ".trailer") {
            h.trailer = string(c);
        } else if (d == ".header") {
            header_fields(c);
        } else if (d == ".truncate") {
            truncate(c);
        } else if (d == ".code") {
            // emplace() makes the buffer present even if no .bytes follow, and a second .code
            // starts it over. The sink has to be set after it, since it points into the new
            // string.
            h.raw_code.emplace();
            sink_ = &*h.raw_code;
        } else if (d == ".rawfile") {
            h.raw_file.emplace();
            sink_ = &*h.raw_file;
        } else if (d == ".bytes") {
            bytes(c);
        } else {
            error("unknown directive '" + d + "'");
        }
        end(c);
    }

    // Reads one or more name=value pairs separated by blanks. A field named twice keeps the later
    // value.
    void header_fields(Cursor &c) {
        do {
            const Token &t = next(c, "header field");
            int f = 0;
            // The search ends with f equal to HDR_NWORDS when no name matches.
            while (f < HDR_NWORDS && t.text != header_field_names[f])
                ++f;
            if (f == HDR_NWORDS) error("no header field '" + t.text + "'");
            expect(c, '=');
            w_.hatches().header[f] = integer(c);
        } while (!c.done());
    }

    void truncate(Cursor &c) {
        using From = icode::Hatches::From;
        From from = From::File;
        const Token *t = c.peek();
        // The token is only peeked at, because a length is a Word too: in .truncate 8 the 8 must
        // be left for integer(), and the file is the base.
        if (t && t->kind == Token::Kind::Word &&
            (t->text == "header" || t->text == "code" || t->text == "file")) {
            from = t->text == "header" ? From::Header : t->text == "code" ? From::Code : From::File;
            ++c.i;
        }
        int32_t n = integer(c);
        // Tested before the cast to size_t, which would turn -1 into a huge length. Lengths above
        // 2^31-1 come out of integer() negative and are refused as well: 3000000000 arrives as
        // -1294967296.
        if (n < 0) error("a negative length");
        w_.hatches().truncate = icode::Hatches::Truncation{from, static_cast<size_t>(n)};
    }

    void bytes(Cursor &c) {
        if (!sink_) error(".bytes outside .code or .rawfile");
        while (!c.done()) {
            const Token &t = next(c, "bytes");
            // An even length guarantees that the second digit read below exists. Blanks may fall
            // between bytes, so 00ff 10 gives three bytes, and further .bytes lines append to the
            // same buffer.
            if (t.kind != Token::Kind::Word || t.text.size() % 2)
                error("bad hexadecimal bytes '" + t.text + "'");
            for (size_t i = 0; i < t.text.size(); i += 2) {
                int h = hex_digit(t.text[i]), l = hex_digit(t.text[i + 1]);
                if (h < 0 || l < 0) error("bad hexadecimal bytes '" + t.text + "'");
                sink_->push_back(static_cast<char>(h * 16 + l));
            }
        }
    }

    // ---------------------------------------------------------------- instructions

    void instruction(const std::string &mnem, Cursor &c) {
        auto found = mnemonics().find(mnem);
        if (found == mnemonics().end()) error("unknown instruction '" + mnem + "'");
        int op = found->second;
        const OpInfo &info = op_info(op);
        std::vector<icode::Operand> ops;
        // k counts the operand slots of the opcode, not the operands written in the source.
        for (int k = 0; k < info.noperands; ++k) {
            if (k > 0 && !accept(c, ',')) error(std::string("too few operands for ") + mnem);
            // Catches a line that ends after a comma, or one with no operands at all.
            if (c.done()) error(std::string("too few operands for ") + mnem);
            ops.push_back(operand(c, op, info.kinds[k]));
            // A string literal fills two slots, its length and the one after it, so the second is
            // skipped. With two slots, k goes from 0 to 2 after this one operand.
            if (ops.back().form == icode::Operand::Form::String) ++k;
        }
        if (!c.done()) error(std::string("too many operands for ") + mnem);
        w_.emit(op, ops);
    }

    // Literals and keywords are checked against the opcode or the slot first; a plain word is
    // tried as a real, then as an integer, and last as a name whose meaning depends on the slot.
    icode::Operand operand(Cursor &c, int op, OperandKind kind) {
        const Token &t = next(c, "operand");
        switch (t.kind) {
        case Token::Kind::Str:
            if (kind != OK_STRLEN) error("a string literal is no operand here");
            return icode::Operand::string(t.text);
        case Token::Kind::Cset:
            // Here the opcode decides, not the kind of the slot.
            if (op != OP_CSET) error("a cset literal is no operand here");
            return icode::Operand::cset(icode::cset_bits(t.text));
        case Token::Kind::Keyword:
            if (kind != OK_KEYWORD) error("a keyword is no operand here");
            return keyword_number(t.text);
        case Token::Kind::Punct:
            if (t.text != "%") error("unexpected '" + t.text + "'");
            // A number after '%' is taken in any slot without looking at its kind. For OP_REAL
            // this gives the integer word itself, where a bare 5 would be read as the real number
            // 5.0.
            return integer(c);
        case Token::Kind::Word:
            break;
        }
        // Tried before parse_integer(), which would otherwise claim a word like 3. strtod must use
        // up the whole word; if it does not, the word is handled like any other.
        if (op == OP_REAL) {
            char *endp = nullptr;
            double d = std::strtod(t.text.c_str(), &endp);
            if (!t.text.empty() && *endp == '\0') return icode::Operand::real_number(d);
        }
        int64_t v;
        // Numbers are accepted even in slots that normally take a label or a name.
        if (parse_integer(t.text, v)) {
            if (v < INT32_MIN || v > UINT32_MAX) error("number out of range: " + t.text);
            return static_cast<int32_t>(static_cast<uint32_t>(v));
        }
        if (!is_identifier(t.text)) error("bad operand '" + t.text + "'");
        switch (kind) {
        case OK_REL:
        case OK_CODEADDR: {
            auto l = labels_.find(t.text);
            // Every label was created by collect(), so one that is not found is defined nowhere in
            // the source, neither before nor after this line.
            if (l == labels_.end()) error("undefined label '" + t.text + "'");
            return l->second;
        }
        case OK_GLOBAL:
        case OK_FIELD:
        case OK_ARG:
        case OK_LOCAL:
        case OK_STATIC:
            // Names are handed to the writer as text; they are not looked up here.
            return icode::Operand::name(t.text);
        default:
            error("a name is no operand here: '" + t.text + "'");
        }
    }

    int32_t keyword_number(const std::string &n) const {
        int k = keyword_by_name(n);
        if (k < 0) error("unknown keyword &" + n);
        return k;
    }
};

} // namespace

// Each call uses a fresh Assembler, so labels and settings do not carry over between sources. The
// file name serves only for error messages, and failures come out as AsmError.
std::string assemble(std::string_view source, const std::string &file) {
    return Assembler(file).run(source);
}

} // namespace tasm
