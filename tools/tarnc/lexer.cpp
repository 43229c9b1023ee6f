// Lexical analysis of Tarn source: literals with their escapes and continuation lines,
// keywords, longest-match operators and semicolon insertion at newlines.
#include "lexer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "operators.h"

namespace tarnc {
namespace {

constexpr std::string_view reserved_words[] = {
    "break",   "by",   "case",   "create",    "default", "do",        "else",   "end",
    "every",   "fail", "global", "if",        "initial", "invocable", "link",   "local",
    "next",    "not",  "of",     "procedure", "record",  "repeat",    "return", "static",
    "suspend", "then", "to",     "until",     "while"};

// Reserved words that can begin an expression.
constexpr std::string_view expression_words[] = {"break",   "case",  "create", "every",  "fail",
                                                 "if",      "next",  "not",    "repeat", "return",
                                                 "suspend", "until", "while"};
// Other reserved words before which a line end ends an expression (semicolon insertion).
constexpr std::string_view line_words[] = {"default", "end", "initial", "local", "static"};

// A newline after one of these words can end the statement: "return" with x on the next line reads
// as "return; x". The word "suspend" is not here, so its operand may start on the next line.
constexpr std::string_view ending_words[] = {"break", "fail", "next", "return"};

// The position in the definition list, counted from 1, is the keyword number. keyword_number does
// a binary search, so the list must stay sorted by byte value.
constexpr std::string_view keyword_names[] = {
#define KDEF(num, name, kind, graphics) #name,
#include "keywords.def"
#undef KDEF
};

// Every operator and punctuation spelling (op_rules, and op:= for each augmentable op),
// longest first, so that the first match is the longest.
const std::vector<std::string> &operator_table() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t;
        for (const OpRule &r : op_rules) {
            if (spelled_with_letters(r)) continue;
            t.emplace_back(r.spelling);
            if (r.augmentable) t.push_back(std::string(r.spelling) + ":=");
        }
        std::stable_sort(t.begin(), t.end(), [](const std::string &a, const std::string &b) {
            return a.size() > b.size();
        });
        return t;
    }();
    return table;
}

// The characters that are prefix operators.
constexpr std::array<bool, 256> prefix_chars = [] {
    std::array<bool, 256> a{};
    for (const OpRule &r : op_rules)
        if (r.prefix) a[static_cast<unsigned char>(r.spelling[0])] = true;
    return a;
}();

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
    return is_letter(c) || is_digit(c);
}

// Value of c as a digit in any radix up to 36, or 99.
int digit_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Whether t is a name, a literal or a keyword: a token that is a value by itself, which both
// begins and ends an expression.
bool is_value(const Token &t) {
    switch (t.kind) {
    case Tk::Ident:
    case Tk::Int:
    case Tk::Real:
    case Tk::Str:
    case Tk::Cset:
    case Tk::Keyword:
        return true;
    default:
        return false;
    }
}

bool contains(const std::string_view *b, const std::string_view *e, std::string_view s) {
    return std::find(b, e, s) != e;
}

// The text of a radix literal for the code generator: the value in decimal digits when it
// fits in a word, otherwise the literal itself (radix, "r", digits), which the run-time
// conversion reads. Either way the work is linear in the number of digits.
std::string radix_text(std::string_view digits, int radix) {
    uint64_t v = 0;
    for (char c : digits) {
        v = v * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit_value(c));
        if (v > INT32_MAX) return std::to_string(radix) + "r" + std::string(digits);
    }
    return std::to_string(v);
}

// Decimal digits without their leading zeros.
std::string strip_zeros(std::string_view digits) {
    size_t nz = digits.find_first_not_of('0');
    return nz == std::string_view::npos ? "0" : std::string(digits.substr(nz));
}

class Lexer {
  public:
    Lexer(std::string_view src, int file, Diagnostics &diag) : s_(src), file_(file), diag_(diag) {}

    std::vector<Token> run() {
        std::vector<Token> out;
        bool newline = false;
        for (;;) {
            skip_blanks(newline);
            Token t;
            t.pos = here();
            t.newline_before = newline;
            newline = false;
            if (i_ >= s_.size()) {
                t.kind = Tk::Eof;
                insert_semicolon(out, t);
                out.push_back(t);
                return out;
            }
            if (!scan(t, out)) {
                newline = t.newline_before;
                continue;
            }
            insert_semicolon(out, t);
            out.push_back(std::move(t));
            prev_end_ = here();
        }
    }

  private:
    std::string_view s_;
    size_t i_ = 0;
    int line_ = 1;
    size_t line_start_ = 0;
    int file_;
    Diagnostics &diag_;
    Pos prev_end_; // just after the last token

    Pos here() const { return Pos{file_, line_, static_cast<int>(i_ - line_start_) + 1}; }
    char peek(size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    bool more(size_t k = 0) const { return i_ + k < s_.size(); }
    void newline_at(size_t nl) {
        ++line_;
        line_start_ = nl + 1;
    }

    void skip_blanks(bool &newline) {
        while (more()) {
            char c = s_[i_];
            if (c == '\n') {
                newline = true;
                newline_at(i_);
                ++i_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++i_;
            } else if (c == '#') {
                while (more() && s_[i_] != '\n')
                    ++i_;
            } else {
                return;
            }
        }
    }

    static bool can_end(const Token &t) {
        if (is_value(t)) return true;
        switch (t.kind) {
        case Tk::Word:
            return contains(std::begin(ending_words), std::end(ending_words), t.text);
        case Tk::Op:
            return t.text == ")" || t.text == "]" || t.text == "}";
        default:
            return false;
        }
    }

    static bool can_begin(const Token &t) {
        return begins_expression(t) ||
               (t.kind == Tk::Word &&
                contains(std::begin(line_words), std::end(line_words), t.text));
    }

    // A semicolon that a newline stands for is placed at the end of the line it ends.
    void insert_semicolon(std::vector<Token> &out, const Token &next) const {
        if (!next.newline_before || out.empty() || !can_end(out.back())) return;
        if (next.kind != Tk::Eof && !can_begin(next)) return;
        Token semi;
        semi.kind = Tk::Op;
        semi.text = ";";
        semi.pos = prev_end_;
        semi.newline_before = true;
        out.push_back(semi);
    }

    // Scans one token starting at i_ into t; false if nothing usable was found (after a
    // diagnostic).
    bool scan(Token &t, const std::vector<Token> &before) {
        char c = peek();
        if (is_letter(c)) return scan_word(t);
        if (is_digit(c) || (c == '.' && is_digit(peek(1)))) return scan_number(t);
        if (c == '"' || c == '\'') return scan_quoted(t, c);
        if (c == '&' && is_letter(peek(1))) {
            if (scan_keyword(t, before)) return true;
        }
        return scan_operator(t);
    }

    bool scan_word(Token &t) {
        size_t b = i_;
        while (more() && is_ident_char(s_[i_]))
            ++i_;
        t.text = std::string(s_.substr(b, i_ - b));
        t.kind = is_reserved(t.text) ? Tk::Word : Tk::Ident;
        return true;
    }

    // "&name": a keyword when name is one; otherwise the conjunction operator if it follows
    // an operand, and an unknown keyword elsewhere (also after "return" and the like, which
    // take an operand).
    bool scan_keyword(Token &t, const std::vector<Token> &before) {
        size_t b = i_ + 1, e = b;
        while (e < s_.size() && is_ident_char(s_[e]))
            ++e;
        std::string_view name = s_.substr(b, e - b);
        int k = keyword_number(name);
        if (k == 0 && !before.empty() && can_end(before.back()) && before.back().kind != Tk::Word)
            return false;
        i_ = e;
        if (k == 0) {
            std::string text = "unknown keyword &";
            text += name;
            diag_.error(t.pos, text);
            k = 41; // &null stands in, so that parsing goes on
        }
        t.kind = Tk::Keyword;
        t.num = k;
        t.text = std::string(name);
        return true;
    }

    bool scan_number(Token &t) {
        size_t b = i_;
        while (is_digit(peek()))
            ++i_;
        if ((peek() == 'r' || peek() == 'R') && i_ > b) return scan_radix(t, b);
        bool real = false;
        if (peek() == '.') {
            real = true;
            ++i_;
            while (is_digit(peek()))
                ++i_;
        }
        if ((peek() == 'e' || peek() == 'E') &&
            (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
            real = true;
            i_ += 2;
            while (is_digit(peek()))
                ++i_;
        }
        if (is_ident_char(peek())) return malformed(t, b);
        std::string text(s_.substr(b, i_ - b));
        if (real) {
            t.kind = Tk::Real;
            t.real = std::strtod(text.c_str(), nullptr);
            t.text = text;
        } else {
            t.kind = Tk::Int;
            t.text = strip_zeros(text);
        }
        return true;
    }

    bool scan_radix(Token &t, size_t b) {
        std::string_view rtext = s_.substr(b, i_ - b);
        ++i_; // the r
        size_t db = i_;
        while (is_ident_char(peek()))
            ++i_;
        std::string_view digits = s_.substr(db, i_ - db);
        int radix = rtext.size() > 2 ? 99 : std::atoi(std::string(rtext).c_str());
        bool ok = radix >= 2 && radix <= 36 && !digits.empty();
        for (char c : digits)
            ok = ok && digit_value(c) < radix;
        if (!ok) return malformed(t, b);
        t.kind = Tk::Int;
        t.text = radix_text(digits, radix);
        return true;
    }

    // Reports the rest of a bad number and stands in 0 for it, so that parsing goes on.
    bool malformed(Token &t, size_t b) {
        while (is_ident_char(peek()) || peek() == '.')
            ++i_;
        std::string text = "malformed literal ";
        text += s_.substr(b, i_ - b);
        diag_.error(t.pos, text);
        t.kind = Tk::Int;
        t.text.assign(1, '0');
        return true;
    }

    bool scan_quoted(Token &t, char q) {
        ++i_;
        std::string v;
        for (;;) {
            if (!more() || s_[i_] == '\n') {
                if (!v.empty() && v.back() == '_' && more()) {
                    // Continuation: drop the '_', the newline and the next line's leading blanks.
                    v.pop_back();
                    newline_at(i_);
                    ++i_;
                    while (peek() == ' ' || peek() == '\t')
                        ++i_;
                    continue;
                }
                diag_.error(t.pos, "unterminated string");
                break;
            }
            char c = s_[i_++];
            if (c == q) break;
            if (c == '\\' && more() && s_[i_] != '\n') c = escape();
            v.push_back(c);
        }
        t.kind = q == '"' ? Tk::Str : Tk::Cset;
        t.text = std::move(v);
        return true;
    }

    // The character an escape stands for; i_ is just after the backslash.
    char escape() {
        char c = s_[i_++];
        switch (c) {
        case 'b':
            return 8;
        case 'd':
            return 127;
        case 'e':
            return 27;
        case 'f':
            return 12;
        case 'l':
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'v':
            return 11;
        case '^':
            if (!more() || s_[i_] == '\n') return c;
            return static_cast<char>(static_cast<unsigned char>(s_[i_++]) % 32);
        case 'x': {
            int v = 0, n = 0;
            for (; n < 2 && std::isxdigit(static_cast<unsigned char>(peek())); ++n)
                v = v * 16 + digit_value(s_[i_++]);
            return n ? static_cast<char>(v) : c;
        }
        default:
            if (c >= '0' && c <= '7') {
                int v = c - '0';
                for (int n = 1; n < 3 && peek() >= '0' && peek() <= '7'; ++n)
                    v = v * 8 + (s_[i_++] - '0');
                return static_cast<char>(v & 0xff);
            }
            return c;
        }
    }

    bool scan_operator(Token &t) {
        std::string_view rest = s_.substr(i_);
        for (const std::string &op : operator_table()) {
            if (rest.substr(0, op.size()) == op) {
                i_ += op.size();
                t.kind = Tk::Op;
                t.text = op;
                return true;
            }
        }
        unsigned char bad = static_cast<unsigned char>(s_[i_++]);
        char buf[40];
        if (bad >= 32 && bad < 127)
            std::snprintf(buf, sizeof buf, "invalid character '%c'", bad);
        else
            std::snprintf(buf, sizeof buf, "invalid character \\x%02x", bad);
        diag_.error(t.pos, buf);
        return false;
    }
};

} // namespace

bool is_reserved(std::string_view s) {
    return contains(std::begin(reserved_words), std::end(reserved_words), s);
}

int keyword_number(std::string_view name) {
    auto it = std::lower_bound(std::begin(keyword_names), std::end(keyword_names), name);
    return it != std::end(keyword_names) && *it == name
               ? static_cast<int>(it - std::begin(keyword_names)) + 1
               : 0;
}

bool begins_expression(const Token &t) {
    if (is_value(t)) return true;
    switch (t.kind) {
    case Tk::Word:
        return contains(std::begin(expression_words), std::end(expression_words), t.text);
    case Tk::Op:
        return t.text == "(" || t.text == "[" || t.text == "{" || is_prefix_chain(t.text);
    default:
        return false;
    }
}

bool is_prefix_chain(std::string_view spelling) {
    if (spelling.empty()) return false;
    for (char c : spelling)
        if (!prefix_chars[static_cast<unsigned char>(c)]) return false;
    return true;
}

std::vector<Token> lex(std::string_view src, int file, Diagnostics &diag) {
    return Lexer(src, file, diag).run();
}

} // namespace tarnc
