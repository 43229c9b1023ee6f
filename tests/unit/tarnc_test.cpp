// Tests of the translator's front end: tokens, the precedence of the parse, and the exact
// diagnostics of erroneous programs (translated in memory).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lexer.h"
#include "parser.h"
#include "translate.h"

namespace {

using tarnc::Tk;

std::vector<tarnc::Token> tokens(const std::string &src) {
    tarnc::Diagnostics d;
    d.files.push_back("t.tarn");
    auto t = tarnc::lex(src, 0, d);
    EXPECT_EQ(d.errors, 0) << src;
    return t;
}

// The token spellings of src, with inserted semicolons shown as ";".
std::string spell(const std::string &src) {
    std::string s;
    for (const auto &t : tokens(src)) {
        if (t.kind == Tk::Eof) break;
        if (!s.empty()) s += " ";
        switch (t.kind) {
        case Tk::Keyword:
            s += "&" + t.text;
            break;
        case Tk::Str:
            s += "\"" + t.text + "\"";
            break;
        case Tk::Cset:
            s += "'" + t.text + "'";
            break;
        default:
            s += t.text;
        }
    }
    return s;
}

TEST(TarncLexer, StringEscapesAndContinuation) {
    struct Case {
        const char *src;
        std::string value;
    } cases[] = {
        {R"("\b\d\e\f\l\n\r\t\v")", "\b\x7f\x1b\f\n\n\r\t\v"},
        {R"("\'\"\\\q")", "'\"\\q"},
        {R"("\101\0\7777")", std::string("A\0\xff"
                                         "7",
                                         4)},
        {R"("\x41\x4g\xg")", "A\x04gxg"},
        {R"("\^A\^a\^[")", "\x01\x01\x1b"},
        {"\"abc_\n  \t def\"", "abcdef"},
        {"\"a_\n_\n b\"", "ab"},
    };
    for (const Case &c : cases) {
        auto t = tokens(c.src);
        ASSERT_EQ(t[0].kind, Tk::Str) << c.src;
        EXPECT_EQ(t[0].text, c.value) << c.src;
    }
    auto cs = tokens("'ab\\tc'");
    EXPECT_EQ(cs[0].kind, Tk::Cset);
    EXPECT_EQ(cs[0].text, "ab\tc");
}

TEST(TarncLexer, NumericLiterals) {
    EXPECT_EQ(spell("42 16rFF 2r1010 36rZZ 36rzz 8R17"), "42 255 10 1295 1295 15");
    // A radix literal beyond a word keeps its own text: the run-time conversion reads it,
    // so translating even a million digits takes one pass over them.
    EXPECT_EQ(spell("4294967296 007 16r7FFFFFFF 16r80000000 36rZZZZZZZ "
                    "2r0000000000000000000000000000000000001"),
              "4294967296 7 2147483647 16r80000000 36rZZZZZZZ 1");
    const std::string digits(1000000, 'z');
    EXPECT_EQ(spell("36r" + digits), "36r" + digits);
    struct Real {
        const char *src;
        double value;
    } reals[] = {{"3.14", 3.14}, {"2.", 2.0},        {".5", 0.5},
                 {"1e10", 1e10}, {"2.5E-3", 2.5e-3}, {"1e+2", 100}};
    for (const Real &r : reals) {
        auto t = tokens(r.src);
        ASSERT_EQ(t[0].kind, Tk::Real) << r.src;
        EXPECT_DOUBLE_EQ(t[0].real, r.value) << r.src;
    }
}

TEST(TarncLexer, LongestMatchAndKeywords) {
    EXPECT_EQ(spell("a~===:=b x:=:y a+:=b a||:=b a<->b a<-b a|||b"),
              "a ~===:= b x :=: y a +:= b a ||:= b a <-> b a <- b a ||| b");
    EXPECT_EQ(spell("x[i+:j] x[i-:j] a>>=b a>>:=b"), "x [ i +: j ] x [ i -: j ] a >>= b a >>:= b");
    auto t = tokens("&subject &pos &y &allocated a&b");
    EXPECT_EQ(t[0].num, 57);
    EXPECT_EQ(t[1].num, 45);
    EXPECT_EQ(t[2].num, 64);
    EXPECT_EQ(t[3].num, 1);
    EXPECT_EQ(spell("a&b"), "a & b"); // not a keyword: conjunction
}

TEST(TarncLexer, SemicolonInsertion) {
    struct Case {
        const char *src, *spelled;
    } cases[] = {
        {"x\ny", "x ; y"},
        {"x +\ny", "x + y"},
        {"x\n-y", "x ; - y"},
        {"f(\na\n)", "f ( a )"},
        {"return\nx", "return ; x"},
        {"x\nend", "x ; end"},
        {"x\nthen y", "x then y"},
        {"x)\nlocal", "x ) ; local"},
        {"\"s\"\n&pos\n'c'\n{", "\"s\" ; &pos ; 'c' ; {"},
        {"break\nnext\nfail\nnot x", "break ; next ; fail ; not x"},
        {"x # comment\n y", "x ; y"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(spell(c.src), c.spelled) << c.src;
}

// ---- The shape of the parse. ----

std::string show(const tarnc::Node *n) {
    using tarnc::Nk;
    if (!n) return "-";
    auto kids = [&](const std::string &head) {
        std::string s = "(";
        s += head;
        for (const tarnc::Node *k : n->kid) {
            s += ' ';
            s += show(k);
        }
        s += ')';
        return s;
    };
    switch (n->kind) {
    case Nk::Null:
        return "&null";
    case Nk::Int:
    case Nk::Ident:
        return n->text;
    case Nk::Keyword:
        return std::string("&").append(std::to_string(n->num));
    case Nk::Unary:
    case Nk::Binary:
        return kids(n->text);
    case Nk::Augment:
        return kids(n->text + ":=");
    case Nk::Conj:
        return kids("&");
    case Nk::Scan:
        return kids("?");
    case Nk::AugScan:
        return kids("?:=");
    case Nk::Alt:
        return kids("|");
    case Nk::RepAlt:
        return kids("repalt");
    case Nk::Limit:
        return kids("\\");
    case Nk::Coact:
        return kids("@");
    case Nk::Apply:
        return kids("!");
    case Nk::ToBy:
        return kids("to");
    case Nk::Call:
        return kids("call");
    case Nk::CoCall:
        return kids("cocall");
    case Nk::Subscript:
        return kids("[]");
    case Nk::Section:
        return kids(n->num == 0 ? "[:]" : n->num == 1 ? "[+:]" : "[-:]");
    case Nk::Field:
        return kids("." + n->text);
    case Nk::Mutual:
        return kids("mutual");
    case Nk::If:
        return kids("if");
    case Nk::Not:
        return kids("not");
    case Nk::Create:
        return kids("create");
    case Nk::Return:
        return kids("return");
    case Nk::Break:
        return kids("break");
    case Nk::Case:
        return kids("case");
    default:
        return kids("?");
    }
}

std::string parse_expr(const std::string &e) {
    tarnc::Diagnostics d;
    d.files.push_back("t.tarn");
    tarnc::Program prog;
    std::vector<tarnc::Name> links;
    tarnc::parse(tarnc::lex("procedure main()\n" + e + "\nend\n", 0, d), prog, links, d);
    EXPECT_EQ(d.errors, 0) << e;
    if (prog.procs.empty() || prog.procs[0].body.empty()) return "<nothing>";
    return show(prog.procs[0].body[0]);
}

TEST(TarncParser, Precedence) {
    struct Case {
        const char *src, *tree;
    } cases[] = {
        {"a := b | c & d", "(& (:= a (| b c)) d)"},
        {"x ? y := z", "(? x (:= y z))"},
        {"a := b :=: c", "(:= a (:=: b c))"},
        {"1 to 2 | 3 by 4", "(to 1 (| 2 3) 4)"},
        {"a | b | c", "(| a (| b c))"},
        {"a < b || c + d * e ^ f ^ g", "(< a (|| b (+ c (* d (^ e (^ f g))))))"},
        {"a - b - c", "(- (- a b) c)"},
        {"a \\ b @ c ! d", "(! (@ (\\ a b) c) d)"},
        {"-x.y[1](2)", "(- (call ([] (.y x) 1) 2))"},
        {"--x", "(- (- x))"},
        {"~===x", "(~ (= (= (= x))))"},
        {"||x", "(repalt (repalt x))"},
        {"not x = y", "(not (= x y))"},
        {"@create e", "(@ &null (create e))"},
        {"x := if a then b else c + 1", "(:= x (if a b (+ c 1)))"},
        {"return x + 1", "(return (+ x 1))"},
        {"e[i, j:k]", "([:] ([] e i) j k)"},
        {"e[i+:j] || e[i-:j]", "(|| ([+:] e i j) ([-:] e i j))"},
        {"f(a,,c)", "(call f a &null c)"},
        {"(a, b)", "(mutual a b)"},
        {"()", "&null"},
        {"x +:= y * 2", "(+:= x (* y 2))"},
        {"x ?:= y", "(?:= x y)"},
        {"a === b ~=== c", "(~=== (=== a b) c)"},
        {"f{a, b}", "(cocall f a b)"},
        {"x & y ? z", "(& x (? y z))"},
        {"case x of { 1 : a; default : b }", "(case x b 1 a)"},
        {"break break", "(break (break -))"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_expr(c.src), c.tree) << c.src;
}

// ---- Diagnostics. ----

// Translates in memory the files of `sources` (the first is the main file).
tarnc::Translation translate(const std::map<std::string, std::string> &sources,
                             const std::string &first, bool warn = false, std::string tpath = "") {
    tarnc::TranslateOptions opt;
    opt.warn_undeclared = warn;
    opt.tpath = std::move(tpath);
    auto load = [&](const std::string &path) -> std::optional<std::string> {
        auto it = sources.find(path);
        if (it == sources.end()) return std::nullopt;
        return it->second;
    };
    return tarnc::translate({first}, opt, load);
}

std::string diagnostics(const std::string &src, bool warn = false) {
    tarnc::Translation t = translate({{"t.tarn", src}}, "t.tarn", warn);
    std::string s;
    for (const std::string &l : t.diag.lines())
        s += l + "\n";
    EXPECT_EQ(t.image.empty(), t.diag.errors > 0) << src;
    return s;
}

TEST(TarncDiagnostics, ExactMessages) {
    struct Case {
        const char *src, *expected;
    } cases[] = {
        {"procedure main()\n  break\nend\n", "t.tarn:2:3: error: 'break' outside a loop\n"},
        {"procedure main()\n  if x then next\n  every 1 do next\nend\n",
         "t.tarn:2:13: error: 'next' outside a loop\n"},
        {"procedure main()\n  every x := create break\nend\n",
         "t.tarn:2:21: error: 'break' outside a loop\n"},
        {"return 1\nprocedure main()\nend\n", "t.tarn:1:1: error: 'return' outside a procedure\n"},
        {"procedure main()\nend\nfail\nsuspend 2\n",
         "t.tarn:3:1: error: 'fail' outside a procedure\n"
         "t.tarn:4:1: error: 'suspend' outside a procedure\n"},
        {"procedure main(a, b)\n  local b, c\n  static c\nend\n",
         "t.tarn:2:9: error: duplicate declaration of 'b'\n"
         "t.tarn:3:10: error: duplicate declaration of 'c'\n"},
        {"global g, main\nrecord g(a, a)\nprocedure main()\nend\n",
         "t.tarn:2:8: error: duplicate declaration of 'g'\n"
         "t.tarn:2:13: error: duplicate field 'a'\n"
         "t.tarn:3:11: error: duplicate declaration of 'main'\n"},
        {"procedure main()\n  case x of {\n 1: 2\n default: 3\n default: 4\n }\nend\n",
         "t.tarn:5:2: error: more than one default clause in case\n"},
        {"procedure f()\nend\n", "t.tarn:1:1: error: missing main procedure\n"},
        {"procedure main()\n  x := 12abc + 37r1 + 2r102 + 1.5e\nend\n",
         "t.tarn:2:8: error: malformed literal 12abc\n"
         "t.tarn:2:16: error: malformed literal 37r1\n"
         "t.tarn:2:23: error: malformed literal 2r102\n"
         "t.tarn:2:31: error: malformed literal 1.5e\n"},
        {"procedure main()\n  x := \"abc\n  y := 'de\nend\n",
         "t.tarn:2:8: error: unterminated string\nt.tarn:3:8: error: unterminated string\n"},
        {"procedure main()\n  write(&nosuch)\nend\n",
         "t.tarn:2:9: error: unknown keyword &nosuch\n"},
        {"procedure main()\n  x := (1 +\n  y := 2 $ 3\n  z := ]\nend\n",
         "t.tarn:3:10: error: invalid character '$'\n"
         "t.tarn:3:12: error: syntax error: ')' expected before number\n"
         "t.tarn:4:8: error: syntax error: expression expected before ']'\n"},
        {"procedure main()\n  x := (a\n    b)\n  y := [1,\n 2\nend\n",
         "t.tarn:2:10: error: syntax error: ')' expected before the end of the line\n"
         "t.tarn:5:3: error: syntax error: ']' expected before the end of the line\n"},
        {"procedure main()\n  if x then y else\nend\n",
         "t.tarn:3:1: error: syntax error: expression expected before 'end'\n"},
        {"procedure main(\nend\n",
         "t.tarn:2:1: error: syntax error: parameter name expected before 'end'\n"},
        {"procedure main()\n  x := 1\n",
         "t.tarn:3:1: error: syntax error: 'end' expected before end of file\n"},
        {"link nowhere\nprocedure main()\nend\n",
         "t.tarn:1:6: error: cannot find linked file 'nowhere'\n"},
        {"procedure main()\n  x := 1\n  write(x, y)\n  x := y\nend\n",
         "t.tarn:2:3: warning: undeclared identifier 'x'\nt.tarn:3:12: warning: undeclared "
         "identifier 'y'\n"},
    };
    for (const Case &c : cases) {
        bool warn = std::string(c.expected).find("warning") != std::string::npos;
        EXPECT_EQ(diagnostics(c.src, warn), c.expected) << c.src;
    }
}

TEST(TarncDiagnostics, DeepNestingIsAnErrorNotACrash) {
    std::string deep = "procedure main()\n  x := " + std::string(100000, '(') + "\nend\n";
    std::string d = diagnostics(deep);
    EXPECT_NE(d.find("t.tarn:2:"), std::string::npos);
    EXPECT_NE(d.find("error: expression too deeply nested"), std::string::npos);
    std::string chain = "procedure main()\n  x := 1";
    for (int i = 0; i < 100000; ++i)
        chain += " + f().a";
    EXPECT_NE(diagnostics(chain + "\nend\n").find("error: expression too deeply nested"),
              std::string::npos);
    std::string prefix_ops =
        diagnostics("procedure main()\n  x := " + std::string(50000, '-') + "1\nend\n");
    EXPECT_NE(prefix_ops.find("error: expression too deeply nested"), std::string::npos);
}

TEST(TarncLink, SearchOrderAndOnce) {
    // main links a (beside it) and b (on the path); a links b and c (on the path), b links c
    // (beside it); each file is read once, and named as link found it.
    std::map<std::string, std::string> src = {
        {"dir/main.tarn", "link a, \"b\"\nprocedure main()\n  fa(); fb()\nend\n"},
        {"dir/a.tarn", "link b, c\nprocedure fa()\nend\n"},
        {"lib/b.tarn", "link c\nprocedure fb()\nend\n"},
        {"lib/c.tarn", "procedure fc()\n  x := )\nend\n"},
    };
    tarnc::Translation t = translate(src, "dir/main.tarn", false, "other: lib");
    ASSERT_EQ(t.diag.lines().size(), 1u) << t.diag.lines()[0];
    EXPECT_EQ(t.diag.lines()[0],
              "lib/c.tarn:2:8: error: syntax error: expression expected before ')'");
    EXPECT_EQ(t.diag.files, (std::vector<std::string>{"dir/main.tarn", "dir/a.tarn", "lib/b.tarn",
                                                      "lib/c.tarn"}));
}

TEST(TarncTranslate, GoodProgramHasImageAndNoDiagnostics) {
    tarnc::Translation t = translate(
        {{"p.tarn",
          "record r(a, b)\nglobal g\nprocedure main(args[])\n  static s\n  initial s := 1\n"
          "  every g := !args do write(r(g).a)\nend\n"}},
        "p.tarn");
    EXPECT_TRUE(t.diag.entries.empty());
    EXPECT_NE(t.image.find("[executable Tarn binary follows]"), std::string::npos);
}

TEST(TarncTranslate, PositionsBeyondTheLineTableRangeStillTranslate) {
    std::string src = "procedure main()\n";
    for (int i = 0; i < 9000; ++i)
        src += "x := 1; ";
    for (int i = 0; i < 66000; ++i)
        src += "\n";
    src += "x := 2\nend\n";
    tarnc::Translation t = translate({{"w.tarn", src}}, "w.tarn");
    EXPECT_TRUE(t.diag.entries.empty());
    EXPECT_FALSE(t.image.empty());
}

} // namespace
