// String-building, mathematical and conversion functions called directly with argument
// arrays: results, defaults, pad strings, tab stops, the map cache, and every error with its
// offending value (errors are converted into failure, as under &error).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "fstr.h"
#include "init.h"
#include "interp.h"
#include "ralc.h"
#include "rmisc.h"
#include "test_regions.h"

namespace {

constexpr double PI = 3.141592653589793;

std::string text(const descrip &d) {
    return std::string(d.vword.sptr, static_cast<size_t>(d.dword));
}

// A string in the string region, as a program would have it.
descrip S(const std::string &s) {
    char *p = alcstr(s.data(), static_cast<uword>(s.size()));
    return mk_str(static_cast<word>(s.size()), p);
}
descrip I(word i) {
    return mk_int(i);
}
descrip R(double x) {
    return mk_block(DW_REAL, as_block(alcreal(x)));
}
const descrip NUL = {DW_NULL, {0}};
// A value no string, cset or number conversion accepts.
descrip unconvertible() {
    return mk_block(DW_PROC, as_block(&Bleft));
}
descrip large(const char *digits) {
    descrip s = mk_str(static_cast<word>(strlen(digits)), digits), d;
    EXPECT_TRUE(cnv_eint(&s, &d));
    EXPECT_EQ(d.dword, DW_LARGEINT);
    return d;
}
descrip cset_of(const std::string &members) {
    b_cset *cs = alccset();
    for (unsigned char c : members)
        cs->bits[c >> 5] |= 1u << (c & 31);
    return mk_block(DW_CSET, as_block(cs));
}

// The complete image of a value, as error reports show offending values.
std::string image(descrip d) {
    descrip r;
    EXPECT_EQ(getimage(&d, &r), RC_OK);
    return text(r);
}

struct Call {
    signal_t signal;
    descrip result;
};

// f applied to args as the interpreter calls a built-in: cargp[0] holds the function and
// missing arguments are null.
Call call(routine_t f, std::initializer_list<descrip> args) {
    constexpr size_t MAX_FIXED = 3; // parameters of the widest fixed-arity function here
    std::vector<descrip> a{unconvertible()};
    a.insert(a.end(), args);
    if (a.size() < MAX_FIXED + 1) a.resize(MAX_FIXED + 1, NUL);
    signal_t sig = f(static_cast<int>(args.size()), a.data());
    return {sig, a[0]};
}

// The call must have returned the string `want`.
void expect_str(const Call &c, const std::string &want) {
    ASSERT_EQ(c.signal, SIGNAL_RETURN);
    ASSERT_TRUE(is_string(c.result)) << image(c.result);
    EXPECT_EQ(text(c.result), want);
}

// The double of a call's real result.
double real_of(Call c) {
    return c.result.dword == DW_REAL ? getdbl(&c.result) : NAN;
}

// The call must have returned a real close to want (a NaN for a NaN).
void expect_real(const Call &c, double want) {
    ASSERT_EQ(c.signal, SIGNAL_RETURN);
    ASSERT_EQ(c.result.dword, DW_REAL) << image(c.result);
    double got = real_of(c);
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got));
    else
        EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want)));
}

// The call must have failed with error n, whose offending value has image `value` (null:
// no offending value).
void expect_error(const Call &c, int n, const char *value) {
    EXPECT_EQ(c.signal, SIGNAL_FAIL);
    EXPECT_EQ(k_errornumber, n);
    if (value == nullptr)
        EXPECT_EQ(have_errval, 0);
    else {
        EXPECT_EQ(have_errval, 1);
        EXPECT_EQ(image(k_errorvalue), value);
    }
    k_errornumber = 0; // so that the next call must raise its own error
}

// The call must have failed without an error.
void expect_failure(const Call &c) {
    EXPECT_EQ(c.signal, SIGNAL_FAIL);
    EXPECT_EQ(k_errornumber, 0);
}

pf_marker frame{}; // stands for an active procedure, so that errors can become failure

class StrFn : public ::testing::Test {
  protected:
    void SetUp() override {
        use_empty_regions();
        maps2 = maps3 = NUL;
        pfp = &frame;
        k_error = mk_int(-1); // every error becomes failure
        k_errornumber = 0;
    }
    void TearDown() override {
        pfp = nullptr;
        sysmem = malloc;
    }
};

// ---- center, left, right ----

TEST_F(StrFn, FieldsCutOrPadWithAlignedPadCopies) {
    const struct {
        routine_t f;
        descrip s, width, pad;
        const char *want;
    } cases[] = {
        {Zleft, S("abc"), I(5), S("12"), "abc12"},
        {Zright, S("abc"), I(5), S("12"), "12abc"},
        {Zcenter, S("abc"), I(10), S("12"), "121abc1212"},
        {Zcenter, S("ab"), I(5), S("xyz"), "xabyz"}, // the odd pad character goes right
        {Zcenter, S("a"), I(4), S("-"), "-a--"},
        {Zcenter, S("abc"), I(4), S("."), "abc."},
        {Zleft, S("ab"), I(7), S("xyz"), "abyzxyz"},
        {Zright, S("ab"), I(7), S("xyz"), "xyzxyab"},
        {Zleft, S("ab"), I(5), NUL, "ab   "},
        {Zleft, S("ab"), I(4), S(""), "ab  "}, // an empty pad is a blank
        {Zleft, S("abc"), NUL, NUL, "a"},      // width 1 by default
        {Zright, S("abc"), NUL, NUL, "c"},
        {Zcenter, S("abc"), NUL, NUL, "b"},
        {Zcenter, S("abc"), I(2), NUL, "bc"}, // the extra cut character comes off the left
        {Zcenter, S("abcd"), I(1), NUL, "c"},
        {Zcenter, S("abcdef"), I(2), NUL, "cd"},
        {Zleft, S("abc"), I(0), NUL, ""},
        {Zright, S("abc"), I(3), S("x"), "abc"},
        {Zleft, I(123), I(5), I(0), "12300"}, // numbers convert, the pad to a temporary
        {Zright, R(1.5), S("5"), S("*"), "**1.5"},
    };
    for (const auto &c : cases)
        expect_str(call(c.f, {c.s, c.width, c.pad}), c.want);
}

TEST_F(StrFn, CutFieldsArePartsOfTheArgument) {
    descrip s = S("abcdef");
    char *before = curstring->free;
    EXPECT_EQ(call(Zleft, {s, I(2)}).result.vword.sptr, s.vword.sptr);
    EXPECT_EQ(call(Zright, {s, I(2)}).result.vword.sptr, s.vword.sptr + 4);
    EXPECT_EQ(call(Zcenter, {s, I(3)}).result.vword.sptr, s.vword.sptr + 2);
    EXPECT_EQ(curstring->free, before);
}

TEST_F(StrFn, FieldErrors) {
    for (routine_t f : {Zleft, Zright, Zcenter}) {
        expect_error(call(f, {NUL}), 103, "&null");
        expect_error(call(f, {S("a"), S("x")}), 101, "\"x\"");
        expect_error(call(f, {S("a"), I(3), unconvertible()}), 103, "function left");
        expect_error(call(f, {S("a"), I(-1)}), 205, "-1");
    }
}

// ---- detab and entab ----

Call tabs(routine_t f, const std::string &s, std::initializer_list<descrip> stops = {}) {
    std::vector<descrip> args{S(s)};
    args.insert(args.end(), stops);
    std::vector<descrip> a{unconvertible()};
    a.insert(a.end(), args.begin(), args.end());
    signal_t sig = f(static_cast<int>(args.size()), a.data());
    return {sig, a[0]};
}

// Test text with each '_' standing for a blank, so that runs of blanks can be counted.
std::string sp(std::string s) {
    for (char &c : s)
        if (c == '_') c = ' ';
    return s;
}

std::string blanks(size_t n) {
    return std::string(n, ' ');
}

TEST_F(StrFn, DetabExpandsToStops) {
    const struct {
        std::string s;
        std::initializer_list<descrip> stops;
        std::string want;
    } cases[] = {
        {"\tx", {}, sp("________x")},
        {"x\ty", {}, sp("x_______y")},
        {"abcdefgh\tx", {}, sp("abcdefgh________x")},
        {"\t", {I(5)}, blanks(4)},
        {"a\tb\tc", {I(5)}, "a   b   c"},         // stops 5, 9, 13 ...
        {"\t\t\t", {I(3), I(7)}, blanks(10)},     // 3, 7, then every 4: 11
        {"\t\t\t", {S("3"), R(7.5)}, blanks(10)}, // stops convert to integers
        {"ab\b\tx", {}, sp("ab\b_______x")},      // backspace steps back a column
        {"abc\n\tx", {}, sp("abc\n________x")},   // newline and return restart at 1
        {"abc\r\t", {I(3)}, sp("abc\r__")},
        {"\x01\t", {}, sp("\x01________")}, // unprintable: no column
        {"\t", {I(100)}, blanks(99)},       // far beyond 8 bytes per input byte
        {"\t\t", {I(1000)}, blanks(1998)},
    };
    for (const auto &c : cases)
        expect_str(tabs(Zdetab, c.s, c.stops), c.want);
}

TEST_F(StrFn, EntabCompressesRunsThatReachStops) {
    const struct {
        std::string s;
        std::initializer_list<descrip> stops;
        std::string want;
    } cases[] = {
        {sp("________x"), {}, "\tx"},
        {sp("________________x"), {}, "\t\tx"},
        {sp("_________x"), {}, "\t x"},
        {sp("abcdefg__________x"), {}, "abcdefg\t\t x"}, // first blank at a stop, run goes on
        {"ab    x", {I(5)}, "ab\t  x"},
        {sp("ab_______"), {I(5), I(7)}, "ab\t\t\t "}, // 5, 7, then every 2: 9, 11 ...
        {sp("x\n________y"), {}, "x\n\ty"},
    };
    for (const auto &c : cases)
        expect_str(tabs(Zentab, c.s, c.stops), c.want);
}

TEST_F(StrFn, NothingToChangeGivesTheArgumentItself) {
    const struct {
        routine_t f;
        std::string s;
    } cases[] = {
        {Zdetab, "no tabs here"},
        {Zentab, "1234567  x"}, // two blanks reaching only the stop at 9 stay blanks
        {Zentab, "abcdefg   x"},
        {Zentab, "a b c"},
        {Zentab, "   x"},  // a run that reaches no stop
        {Zentab, "\t  x"}, // the tab is kept, the blanks reach no stop
        {Zentab, ""},
    };
    for (const auto &c : cases) {
        descrip s = S(c.s);
        char *before = curstring->free;
        Call r = call(c.f, {s});
        ASSERT_EQ(r.signal, SIGNAL_RETURN);
        EXPECT_EQ(r.result.vword.sptr, s.vword.sptr) << c.s;
        EXPECT_EQ(r.result.dword, s.dword);
        EXPECT_EQ(curstring->free, before) << c.s; // whatever was allocated is given back
    }
}

TEST_F(StrFn, EntabGivesBackWhatItDoesNotUse) {
    uint64_t total = strtotal;
    Call r = tabs(Zentab, sp("________________x"));
    expect_str(r, "\t\tx");
    EXPECT_EQ(curstring->free, r.result.vword.sptr + 3);
    EXPECT_EQ(strtotal, total + 17 + 3); // the argument and the result
}

TEST_F(StrFn, DetabUndoesEntab) {
    const std::string samples[] = {
        sp("a____________________b___c"),
        sp("_______\t_________x\n_________________"),
        sp("ab\b____________z"),
    };
    for (const auto &s : samples)
        for (auto stops : {std::initializer_list<descrip>{}, {I(4)}, {I(3), I(10)}}) {
            Call e = tabs(Zentab, s, stops);
            ASSERT_EQ(e.signal, SIGNAL_RETURN);
            Call d1 = tabs(Zdetab, text(e.result), stops);
            Call d2 = tabs(Zdetab, s, stops);
            expect_str(d1, text(d2.result));
        }
}

TEST_F(StrFn, TabStopErrors) {
    for (routine_t f : {Zdetab, Zentab}) {
        expect_error(call(f, {NUL}), 103, "&null");
        expect_error(tabs(f, "a", {S("x")}), 101, "\"x\"");
        expect_error(tabs(f, "a", {NUL}), 101, "&null");
        expect_error(tabs(f, "a", {I(1)}), 210, "1");
        expect_error(tabs(f, "a", {I(5), I(5)}), 210, "5");
        expect_error(tabs(f, "a", {I(5), I(9), S("3")}), 210, "3");
    }
}

// ---- map ----

TEST_F(StrFn, MapTranslates) {
    const struct {
        descrip s1, s2, s3;
        const char *want;
    } cases[] = {
        {S("Hello, World"), NUL, NUL, "hello, world"},
        {S("abca"), S("aa"), S("bc"), "cbcc"}, // the last mapping of a repeated byte counts
        {S("abc"), S("abc"), S("xyz"), "xyz"},
        {S("hello"), S("lo"), S("LO"), "heLLO"},
        {S("AbC"), NUL, S("abcdefghijklmnopqrstuvwxy."), "abc"},
        {I(12321), I(1), I(9), "92329"},
        {S(""), S("a"), S("b"), ""},
        {S("abc"), S(""), S(""), "abc"},
    };
    for (const auto &c : cases)
        expect_str(call(Zmap, {c.s1, c.s2, c.s3}), c.want);
}

TEST_F(StrFn, MapCacheFollowsItsArguments) {
    descrip from = S("ab"), to1 = S("xy"), to2 = S("pq");
    expect_str(call(Zmap, {S("abc"), from, to1}), "xyc");
    EXPECT_EQ(maps2.vword.sptr, from.vword.sptr);
    EXPECT_EQ(maps3.vword.sptr, to1.vword.sptr);
    expect_str(call(Zmap, {S("cab"), from, to1}), "cxy");
    expect_str(call(Zmap, {S("abc"), from, to2}), "pqc"); // a new third argument rebuilds
    expect_str(call(Zmap, {S("abc"), S("ab"), to2}), "pqc");
    expect_str(call(Zmap, {S("ABC")}), "abc");
    expect_str(call(Zmap, {S("abc"), from, to1}), "xyc");
}

// The cache holds the arguments as given: csets, numbers and strings alike hit it again
// without being converted, so a repeated map allocates only its result.
TEST_F(StrFn, MapCacheKeepsTheArgumentsUnconverted) {
    const struct {
        const char *what;
        descrip s2, s3;
        const char *want;
    } cases[] = {
        {"csets", cset_of("ab"), cset_of("xy"), "xyc"},
        {"integers", I(12), I(34), "abc"},
        {"a cset and a string", cset_of("bc"), S("BC"), "aBC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_str(call(Zmap, {S("abc"), c.s2, c.s3}), c.want);
        EXPECT_EQ(maps2.dword, c.s2.dword);
        EXPECT_EQ(maps2.vword.bptr, c.s2.vword.bptr);
        EXPECT_EQ(maps3.dword, c.s3.dword);
        EXPECT_EQ(maps3.vword.bptr, c.s3.vword.bptr);
        uint64_t total = strtotal;
        expect_str(call(Zmap, {S("abc"), c.s2, c.s3}), c.want);
        EXPECT_EQ(strtotal, total + 3 + 3); // the argument and the result
    }
    // Another cset of the same members is another value: the table is built again.
    expect_str(call(Zmap, {S("abc"), cset_of("ab"), cset_of("yz")}), "yzc");
}

TEST_F(StrFn, MapErrorsLeaveTheCacheAlone) {
    descrip from = S("ab"), to = S("xy");
    expect_str(call(Zmap, {S("ab"), from, to}), "xy");
    expect_error(call(Zmap, {NUL}), 103, "&null");
    expect_error(call(Zmap, {S("a"), unconvertible(), S("b")}), 103, "function left");
    expect_error(call(Zmap, {S("a"), S("b"), unconvertible()}), 103, "function left");
    descrip two = S("ab"), one = S("c");
    expect_error(call(Zmap, {S("a"), two, one}), 208, nullptr);
    expect_error(call(Zmap, {S("a"), two, one}), 208, nullptr); // not cached by the failure
    EXPECT_EQ(maps2.vword.sptr, from.vword.sptr);
    EXPECT_EQ(maps3.vword.sptr, to.vword.sptr);
    expect_str(call(Zmap, {S("ba"), from, to}), "yx");
}

// ---- repl, reverse, trim ----

TEST_F(StrFn, ReplAndReverse) {
    expect_str(call(Zrepl, {S("ab"), I(3)}), "ababab");
    expect_str(call(Zrepl, {S("x"), I(4)}), "xxxx");
    expect_str(call(Zrepl, {I(7), S("2")}), "77");
    expect_str(call(Zrepl, {S("ab"), I(0)}), "");
    expect_str(call(Zrepl, {S(""), I(1000000000)}), "");
    expect_str(call(Zreverse, {S("abc")}), "cba");
    expect_str(call(Zreverse, {S("")}), "");
    expect_str(call(Zreverse, {I(-123)}), "321-");
    descrip s = S("xy");
    EXPECT_NE(call(Zreverse, {s}).result.vword.sptr, s.vword.sptr);
    EXPECT_EQ(text(s), "xy"); // the argument is not touched
}

TEST_F(StrFn, ReplAndReverseErrors) {
    expect_error(call(Zrepl, {NUL, I(1)}), 103, "&null");
    expect_error(call(Zrepl, {S("a"), NUL}), 101, "&null"); // no default count
    expect_error(call(Zrepl, {S("a"), S("many")}), 101, "\"many\"");
    expect_error(call(Zrepl, {S("a"), I(-1)}), 205, "-1");
    expect_error(call(Zrepl, {S("ab"), I(67108864)}), 205, "67108864"); // 2^27 bytes
    // The length is computed exactly: 3 x 1431655766 wraps to 2 in 32 bits.
    expect_error(call(Zrepl, {S("abc"), I(1431655766)}), 205, "1431655766");
    expect_error(call(Zreverse, {unconvertible()}), 103, "function left");
}

TEST_F(StrFn, TrimDropsTrailingMembers) {
    const struct {
        descrip s, c;
        const char *want;
    } cases[] = {
        {S("abc   "), NUL, "abc"},
        {S("  a b  "), NUL, "  a b"},
        {S("   "), NUL, ""},
        {S("abc\t"), NUL, "abc\t"},
        {S("xabba"), cset_of("ab"), "x"},
        {S("abab"), cset_of("ab"), ""},
        {S("abc  "), S("c "), "ab"}, // a string converts to a cset
        {I(1200), I(0), "12"},
    };
    for (const auto &c : cases)
        expect_str(call(Ztrim, {c.s, c.c}), c.want);
    descrip s = S("abc   ");
    EXPECT_EQ(call(Ztrim, {s}).result.vword.sptr, s.vword.sptr);
    expect_error(call(Ztrim, {NUL}), 103, "&null");
    expect_error(call(Ztrim, {S("a"), unconvertible()}), 104, "function left");
}

TEST_F(StrFn, NoRoomIsTheAllocatorsError) {
    // Results larger than the string region, with the system refusing a new region.
    static const std::string huge(1200000, 'x'); // outside the regions
    descrip h = mk_str(static_cast<word>(huge.size()), huge.data());
    descrip s = S(std::string(300000, 'x'));
    sysmem = [](size_t) -> void * { return nullptr; };
    const struct {
        routine_t f;
        std::initializer_list<descrip> args;
    } cases[] = {
        {Zrepl, {s, I(4)}},
        {Zleft, {S("a"), I(2000000)}},
        {Zreverse, {h}},
        {Zmap, {h}},
    };
    for (const auto &c : cases)
        expect_error(call(c.f, c.args), 306, nullptr);
    expect_error(call(Zdetab, {S("\t"), I(2000000)}), 306, nullptr);
}

// ---- Mathematical functions ----

TEST_F(StrFn, MathResultsAreNewReals) {
    const struct {
        routine_t f;
        descrip a, b;
        double want;
    } cases[] = {
        {Zsqrt, I(4), NUL, 2.0},
        {Zsqrt, I(0), NUL, 0.0},
        {Zsqrt, S("16"), NUL, 4.0},
        {Zsqrt, large("4294967296"), NUL, 65536.0},
        {Zsqrt, R(NAN), NUL, NAN}, // a NaN passes the range test
        {Zsin, I(0), NUL, 0.0},
        {Zsin, R(PI / 2), NUL, 1.0},
        {Zcos, I(0), NUL, 1.0},
        {Ztan, R(PI / 4), NUL, 1.0},
        {Ztan, R(PI / 2), NUL, 1.633123935319537e16}, // large but finite
        {Zasin, I(1), NUL, PI / 2},
        {Zacos, I(-1), NUL, PI},
        {Zasin, R(NAN), NUL, NAN},
        {Zatan, I(1), NUL, PI / 4},
        {Zatan, I(1), I(1), PI / 4},
        {Zatan, I(0), I(-1), PI},
        {Zatan, I(-1), I(0), -PI / 2},
        {Zexp, I(0), NUL, 1.0},
        {Zexp, I(1), NUL, 2.718281828459045},
        {Zlog, I(1), NUL, 0.0},
        {Zlog, R(2.718281828459045), NUL, 1.0},
        {Zdtor, I(180), NUL, PI},
        {Zrtod, R(PI), NUL, 180.0},
        {Zrtod, S("0"), NUL, 0.0},
    };
    for (const auto &c : cases)
        expect_real(call(c.f, {c.a, c.b}), c.want);
    expect_real(call(Zsqrt, {I(4)}), 2.0);
    EXPECT_EQ(real_of(call(Zdtor, {I(180)})), PI);
    EXPECT_EQ(real_of(call(Zrtod, {R(PI)})), 180.0);
}

TEST_F(StrFn, LogarithmsToChangingBases) {
    // The logarithm of the base is kept between calls: changing bases must not reuse it.
    const struct {
        word x, base;
        double want;
    } cases[] = {{8, 2, 3.0}, {16, 2, 4.0}, {100, 10, 2.0}, {1000, 10, 3.0},
                 {8, 2, 3.0}, {81, 3, 4.0}, {2, 4, 0.5}};
    for (const auto &c : cases)
        expect_real(call(Zlog, {I(c.x), I(c.base)}), c.want);
    expect_real(call(Zlog, {I(8), R(NAN)}), NAN);
    expect_real(call(Zlog, {I(8), I(2)}), 3.0);
    EXPECT_EQ(real_of(call(Zlog, {I(8), I(2)})), 3.0);
}

TEST_F(StrFn, MathErrors) {
    expect_error(call(Zsqrt, {I(-1)}), 205, "-1.0");
    expect_error(call(Zacos, {I(2)}), 205, "2.0");
    expect_error(call(Zasin, {R(-1.5)}), 205, "-1.5");
    expect_error(call(Zlog, {I(0)}), 205, "0.0");
    expect_error(call(Zlog, {I(8), I(1)}), 205, "1.0");
    expect_error(call(Zlog, {I(8), R(0.5)}), 205, "0.5");
    expect_error(call(Zlog, {I(-1), S("x")}), 205, "-1.0"); // the first argument is tested first
    expect_error(call(Zlog, {I(8), S("x")}), 102, "\"x\"");
    expect_error(call(Zexp, {I(1000)}), 204, nullptr);
    expect_error(call(Zexp, {I(-1000)}), 204, nullptr);
    for (routine_t f : {Zsin, Zcos, Ztan, Zasin, Zacos, Zatan, Zexp, Zlog, Zsqrt, Zdtor, Zrtod})
        expect_error(call(f, {S("x")}), 102, "\"x\"");
    expect_error(call(Zsqrt, {NUL}), 102, "&null");
    expect_error(call(Zatan, {I(1), S("one")}), 102, "\"one\"");
}

// ---- Conversion functions ----

TEST_F(StrFn, AbsOfEveryNumericKind) {
    const struct {
        descrip n;
        const char *want;
    } cases[] = {
        {I(-5), "5"},
        {I(5), "5"},
        {I(0), "0"},
        {S("-7"), "7"},
        {R(-2.5), "2.5"},
        {S(" -2.5 "), "2.5"},
        {I(INT32_MIN), "2147483648"},
        {I(INT32_MAX), "2147483647"},
        {large("-99999999999"), "99999999999"},
        {large("99999999999"), "99999999999"},
        {S("-2147483648"), "2147483648"},
    };
    for (const auto &c : cases) {
        Call r = call(Zabs, {c.n});
        ASSERT_EQ(r.signal, SIGNAL_RETURN);
        EXPECT_EQ(image(r.result), c.want);
    }
    EXPECT_EQ(call(Zabs, {I(INT32_MIN)}).result.dword, DW_LARGEINT);
    EXPECT_EQ(call(Zabs, {R(-2.5)}).result.dword, DW_REAL);
    descrip big = large("123456789012");
    EXPECT_EQ(call(Zabs, {big}).result.vword.bptr, big.vword.bptr); // non-negative: itself
    EXPECT_TRUE(std::signbit(real_of(call(Zabs, {R(-0.0)}))));
    expect_error(call(Zabs, {S("x")}), 102, "\"x\"");
    expect_error(call(Zabs, {NUL}), 102, "&null");
}

TEST_F(StrFn, ConversionsSucceedOrFail) {
    const struct {
        routine_t f;
        descrip x;
        const char *want; // image of the result; null: the call fails
    } cases[] = {
        {Zinteger, S("12"), "12"},
        {Zinteger, S(" 12 "), "12"},
        {Zinteger, R(3.9), "3"},
        {Zinteger, R(-3.9), "-3"},
        {Zinteger, S("1e20"), "100000000000000000000"},
        {Zinteger, S(""), nullptr},
        {Zinteger, S("abc"), nullptr},
        {Zinteger, NUL, nullptr},
        {Zreal, I(3), "3.0"},
        {Zreal, S("2.5"), "2.5"},
        {Zreal, S("x"), nullptr},
        {Zstring, I(12), "\"12\""},
        {Zstring, R(1.5), "\"1.5\""},
        {Zstring, cset_of("cab"), "\"abc\""},
        {Zstring, unconvertible(), nullptr},
        {Zcset, S("cabbage"), "'abceg'"},
        {Zcset, I(101), "'01'"},
        {Zcset, NUL, nullptr},
        {Znumeric, S("10"), "10"},
        {Znumeric, S("1.5"), "1.5"},
        {Znumeric, S("99999999999"), "99999999999"},
        {Znumeric, R(2.0), "2.0"},
        {Znumeric, S("1 2"), nullptr},
        {Znumeric, NUL, nullptr},
    };
    for (const auto &c : cases) {
        Call r = call(c.f, {c.x});
        if (c.want == nullptr)
            expect_failure(r);
        else {
            ASSERT_EQ(r.signal, SIGNAL_RETURN) << c.want;
            EXPECT_EQ(image(r.result), c.want);
        }
    }
    descrip s = S("same");
    EXPECT_EQ(call(Zstring, {s}).result.vword.sptr, s.vword.sptr);
}

class ProcByName : public StrFn {
  protected:
    // Two globals: "write" holding an integer, "mine" holding the function left.
    descrip names[2] = {lit_desc("write"), lit_desc("mine")};
    descrip values[2] = {mk_int(3), mk_block(DW_PROC, as_block(&Bleft))};
    void SetUp() override {
        StrFn::SetUp();
        sort_pntab();
        gnames = names;
        globals = values;
        n_globals = 0;
    }
    void TearDown() override {
        n_globals = 0;
        StrFn::TearDown();
    }
    union block *found(Call r) {
        EXPECT_EQ(r.signal, SIGNAL_RETURN);
        EXPECT_EQ(r.result.dword, DW_PROC);
        return r.signal == SIGNAL_RETURN ? r.result.vword.bptr : nullptr;
    }
};

TEST_F(ProcByName, ByNameAndArity) {
    EXPECT_EQ(found(call(Zproc, {S("write")})), as_block(&Bwrite));
    EXPECT_EQ(found(call(Zproc, {S("write"), I(0)})), as_block(&Bwrite));
    EXPECT_EQ(found(call(Zproc, {S("+"), I(2)})), as_block(&operator_blocks[29]));   // addition
    EXPECT_EQ(found(call(Zproc, {S("+"), I(1)})), as_block(&operator_blocks[22]));   // unary plus
    EXPECT_EQ(found(call(Zproc, {S("-")})), as_block(&operator_blocks[18]));         // negation
    EXPECT_EQ(found(call(Zproc, {S("-"), S("2")})), as_block(&operator_blocks[15])); // subtraction
    EXPECT_EQ(found(call(Zproc, {S("[:]"), I(3)})), as_block(&operator_blocks[35]));
    descrip left = mk_block(DW_PROC, as_block(&Bleft));
    EXPECT_EQ(found(call(Zproc, {left, I(9)})), as_block(&Bleft)); // a procedure is itself
    expect_failure(call(Zproc, {S("+"), I(0)}));
    expect_failure(call(Zproc, {S("+"), I(3)}));
    expect_failure(call(Zproc, {S("nosuchname")}));
    expect_failure(call(Zproc, {S("")}));
    expect_failure(call(Zproc, {NUL}));
    expect_failure(call(Zproc, {NUL, S("bad")})); // no name: the arity is not looked at
}

TEST_F(ProcByName, GlobalsComeFirstExceptForArityZero) {
    n_globals = 2;
    EXPECT_EQ(found(call(Zproc, {S("mine")})), as_block(&Bleft));
    expect_failure(call(Zproc, {S("write")})); // the global holds no procedure
    EXPECT_EQ(found(call(Zproc, {S("write"), I(0)})), as_block(&Bwrite));
    expect_failure(call(Zproc, {S("mine"), I(0)}));
}

TEST_F(ProcByName, ArityErrors) {
    expect_error(call(Zproc, {S("write"), I(4)}), 205, "4");
    expect_error(call(Zproc, {S("write"), I(-1)}), 205, "-1");
    expect_error(call(Zproc, {S("write"), S("two")}), 101, "\"two\"");
}

} // namespace
