// Conversions: the numeric-literal grammar, the text of numbers and csets, conversions with
// their storage use, defaults, positions and dereferencing of every variable form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "cnv.h"
#include "ralc.h"
#include "rlrgint.h"
#include "rstruct.h"
#include "test_regions.h"

namespace {

std::string text(const descrip &d) {
    return std::string(d.vword.sptr, static_cast<size_t>(d.dword));
}

// A qualifier for a literal, or for a string that outlives the descriptor.
descrip str(const char *s) {
    return mk_str(static_cast<word>(strlen(s)), s);
}
descrip str(const std::string &s) {
    return mk_str(static_cast<word>(s.size()), s.data());
}

descrip real(double x) {
    return mk_block(DW_REAL, as_block(alcreal(x)));
}

descrip cset_of(const std::string &members) {
    b_cset *cs = alccset();
    for (unsigned char c : members)
        cs->bits[c >> 5] |= 1u << (c & 31);
    return mk_block(DW_CSET, as_block(cs));
}

// The decimal text of an integer of either size.
std::string int_text(descrip d) {
    descrip s;
    EXPECT_TRUE(cnv_str(&d, &s));
    return text(s);
}

class Cnv : public ::testing::Test {
  protected:
    void SetUp() override { use_empty_regions(); }
};

// ---- The numeric-literal grammar ----

struct StonCase {
    std::string text;
    numeral_t code;      // NUM_INTEGER, NUM_LARGEINT, NUM_REAL or NUM_NONE
    double value;        // the integer or real value (for large integers, its text below)
    const char *bigtext; // decimal text of a large result
};

TEST_F(Cnv, NumericLiterals) {
    const StonCase cases[] = {
        {"12", NUM_INTEGER, 12, nullptr},
        {"  12\t ", NUM_INTEGER, 12, nullptr},
        {"-12", NUM_INTEGER, -12, nullptr},
        {"+7", NUM_INTEGER, 7, nullptr},
        {"007", NUM_INTEGER, 7, nullptr},
        {"2147483647", NUM_INTEGER, 2147483647.0, nullptr},
        {"-2147483648", NUM_INTEGER, -2147483648.0, nullptr},
        {"2147483648", NUM_LARGEINT, 0, "2147483648"},
        {"-2147483649", NUM_LARGEINT, 0, "-2147483649"},
        {"99999999999999999999", NUM_LARGEINT, 0, "99999999999999999999"},
        {"16rFF", NUM_INTEGER, 255, nullptr},
        {" 36rZz ", NUM_INTEGER, 1295, nullptr},
        {"-2r101", NUM_INTEGER, -5, nullptr},
        {"8R777", NUM_INTEGER, 511, nullptr},
        {"16r", NUM_INTEGER, 0, nullptr},
        {"16r100000000", NUM_LARGEINT, 0, "4294967296"},
        {"12.", NUM_REAL, 12, nullptr},
        {".5", NUM_REAL, 0.5, nullptr},
        {"-.5", NUM_REAL, -0.5, nullptr},
        {"1e3", NUM_REAL, 1000, nullptr},
        {"1E-3", NUM_REAL, 0.001, nullptr},
        {"1.5e+2", NUM_REAL, 150, nullptr},
        {" 3.25 ", NUM_REAL, 3.25, nullptr},
        {"1e-400", NUM_REAL, 0.0, nullptr},
        {"1e308", NUM_REAL, 1e308, nullptr},
        {"", NUM_NONE, 0, nullptr},
        {"   ", NUM_NONE, 0, nullptr},
        {"1 2", NUM_NONE, 0, nullptr},
        {"0x1F", NUM_NONE, 0, nullptr},
        {"1e", NUM_NONE, 0, nullptr},
        {"1e+", NUM_NONE, 0, nullptr},
        {"+", NUM_NONE, 0, nullptr},
        {".", NUM_NONE, 0, nullptr},
        {"e5", NUM_NONE, 0, nullptr},
        {"12a", NUM_NONE, 0, nullptr},
        {std::string("12\0", 3), NUM_NONE, 0, nullptr},
        {"--1", NUM_NONE, 0, nullptr},
        {"9e308", NUM_NONE, 0, nullptr},
        {"1e999999999999", NUM_NONE, 0, nullptr},
        {"2r102", NUM_NONE, 0, nullptr},
        {"37r1", NUM_NONE, 0, nullptr},
        {"1r0", NUM_NONE, 0, nullptr},
        {"r5", NUM_NONE, 0, nullptr},
        {"16r F", NUM_NONE, 0, nullptr},
        {"16rF.5", NUM_NONE, 0, nullptr},
    };
    for (const StonCase &c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        descrip s = str(c.text);
        numeric n;
        numeral_t code = ston(&s, &n);
        ASSERT_EQ(code, c.code);
        if (code == NUM_INTEGER) {
            EXPECT_EQ(n.integer, static_cast<word>(c.value));
        }
        if (code == NUM_REAL) {
            EXPECT_DOUBLE_EQ(n.real, c.value);
        }
        if (code == NUM_LARGEINT) {
            EXPECT_EQ(int_text(mk_block(DW_LARGEINT, as_block(n.big))), c.bigtext);
        }
    }
}

TEST_F(Cnv, DecimalRealsAreNearest) {
    // Values whose decimal text must read back as the double the compiler makes of it.
    const char *texts[] = {"0.1", "0.3", "2.5", "123456.789", "1e20", "1e-5", "6.02214076e23"};
    for (const char *t : texts) {
        descrip s = str(t);
        numeric n;
        ASSERT_EQ(ston(&s, &n), NUM_REAL) << t;
        EXPECT_DOUBLE_EQ(n.real, strtod(t, nullptr)) << t;
    }
}

// ---- Text of numbers and csets ----

TEST_F(Cnv, TextOfReals) {
    const struct {
        double x;
        const char *text;
    } cases[] = {
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {100.0, "100.0"},
        {1e20, "1e+20"},
        {1e-5, "1e-05"},
        {123456789012.0, "1.23456789e+11"},
        {1234567890.0, "1234567890.0"},
        {3.14159265358979, "3.141592654"},
        {-0.0, "0.0"},
        {0.0, "0.0"},
        {1.7976931348623157e308, "1.797693135e+308"},
        {HUGE_VAL, "inf.0"},
        {-HUGE_VAL, "-inf.0"},
        {std::nan(""), "nan.0"},
    };
    for (const auto &c : cases) {
        char buf[MAX_CVT];
        descrip d;
        rtos(c.x, &d, buf);
        EXPECT_EQ(text(d), c.text) << c.x;
    }
}

TEST_F(Cnv, TextOfIntegersAndCsets) {
    const struct {
        word i;
        const char *text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {-1, "-1"},
                 {10, "10"},
                 {2147483647, "2147483647"},
                 {INT32_MIN, "-2147483648"}};
    for (const auto &c : cases) {
        char buf[MAX_CVT];
        descrip d;
        itos(c.i, &d, buf);
        EXPECT_EQ(text(d), c.text);
        EXPECT_EQ(d.vword.sptr[d.dword], '\0');
    }
    char buf[MAX_CVT];
    descrip d;
    descrip cs = cset_of("cab");
    cstos(cs.vword.bptr->cset.bits, &d, buf);
    EXPECT_EQ(text(d), "abc");
    descrip empty = cset_of("");
    cstos(empty.vword.bptr->cset.bits, &d, buf);
    EXPECT_EQ(d.dword, 0);
    cstos(fullcs.bits, &d, buf);
    ASSERT_EQ(d.dword, 256);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(static_cast<unsigned char>(d.vword.sptr[c]), c);
}

// ---- Conversions ----

TEST_F(Cnv, ToInteger) {
    const struct {
        descrip src;
        bool ok;
        word value;
    } cases[] = {
        {str(" 12 "), true, 12}, {str("1 2"), false, 0},    {str(""), false, 0},
        {str("0x1F"), false, 0}, {real(2.9), true, 2},      {real(-2.9), true, -2},
        {str("-7.9"), true, -7}, {cset_of("21"), true, 12}, {mk_int(-5), true, -5},
        {nulldesc, false, 0},    {str("16r1f"), true, 31},
    };
    for (const auto &c : cases) {
        descrip src = c.src, d;
        ASSERT_EQ(cnv_int(&src, &d), c.ok) << int_text(c.src);
        if (c.ok) {
            EXPECT_EQ(d.dword, DW_INTEGER);
            EXPECT_EQ(d.vword.integr, c.value);
        }
    }
    // Reals beyond the word range become large integers, from a value or from text alike.
    descrip big = real(3e10), fromtext = str("1e20"), d;
    ASSERT_TRUE(cnv_int(&big, &d));
    EXPECT_EQ(d.dword, DW_LARGEINT);
    EXPECT_EQ(int_text(d), "30000000000");
    ASSERT_TRUE(cnv_int(&fromtext, &d));
    EXPECT_EQ(d.dword, DW_LARGEINT);
    EXPECT_EQ(bigtoreal(&d), 1e20);
    descrip inf = real(HUGE_VAL), nan = real(std::nan(""));
    EXPECT_FALSE(cnv_int(&inf, &d));
    EXPECT_FALSE(cnv_int(&nan, &d));
}

TEST_F(Cnv, ToWordInteger) {
    const struct {
        descrip src;
        int c_int;  // cnv_c_int: -1 fails
        int ec_int; // cnv_ec_int: -1 fails
    } cases[] = {
        {mk_int(4), 4, 4},           {str("12"), 12, 12},    {str("3.7"), 3, -1},
        {real(-3.7), -3, -1},        {str("1e3"), 1000, -1}, {nulldesc, -1, -1},
        {str("2147483648"), -1, -1}, {str("abc"), -1, -1},   {real(2147483647.5), -1, -1},
    };
    for (const auto &c : cases) {
        descrip src = c.src;
        C_integer v = 0;
        EXPECT_EQ(cnv_c_int(&src, &v), c.c_int != -1);
        if (c.c_int != -1) {
            EXPECT_EQ(v, c.c_int);
        }
        EXPECT_EQ(cnv_ec_int(&src, &v), c.ec_int != -1);
        if (c.ec_int != -1) {
            EXPECT_EQ(v, c.ec_int);
        }
    }
    // The word range ends exactly at its bounds.
    descrip lo = real(-2147483648.0), hi = real(2147483647.0);
    C_integer v;
    ASSERT_TRUE(cnv_c_int(&lo, &v));
    EXPECT_EQ(v, INT32_MIN);
    ASSERT_TRUE(cnv_c_int(&hi, &v));
    EXPECT_EQ(v, INT32_MAX);
}

TEST_F(Cnv, ExactIntegerAndReal) {
    descrip d, s = str("99999999999999999999");
    ASSERT_TRUE(cnv_eint(&s, &d));
    EXPECT_EQ(d.dword, DW_LARGEINT);
    descrip large = d;
    ASSERT_TRUE(cnv_eint(&large, &d));
    EXPECT_EQ(d.vword.bptr, large.vword.bptr); // copied unchanged
    descrip r = real(2.0), t = str("2.0");
    EXPECT_FALSE(cnv_eint(&r, &d));
    EXPECT_FALSE(cnv_eint(&t, &d));

    double x;
    ASSERT_TRUE(cnv_c_dbl(&large, &x));
    EXPECT_DOUBLE_EQ(x, 1e20);
    descrip e = str(" 1e3 "), c = cset_of("5"), n = nulldesc;
    ASSERT_TRUE(cnv_c_dbl(&e, &x));
    EXPECT_EQ(x, 1000.0);
    ASSERT_TRUE(cnv_c_dbl(&c, &x));
    EXPECT_EQ(x, 5.0);
    EXPECT_FALSE(cnv_c_dbl(&n, &x));

    // A real converts to itself; anything else numeric to a new real block.
    ASSERT_TRUE(cnv_real(&r, &d));
    EXPECT_EQ(d.vword.bptr, r.vword.bptr);
    descrip i = mk_int(-3);
    ASSERT_TRUE(cnv_real(&i, &d));
    EXPECT_EQ(d.dword, DW_REAL);
    EXPECT_EQ(getdbl(&d), -3.0);
}

TEST_F(Cnv, ToStringAndItsStorage) {
    descrip s = str("abc"), d;
    char *before = curstring->free;
    ASSERT_TRUE(cnv_str(&s, &d));
    EXPECT_EQ(d.vword.sptr, s.vword.sptr); // no copy
    EXPECT_EQ(curstring->free, before);

    descrip ten = mk_int(10);
    ASSERT_TRUE(cnv_str(&ten, &d));
    EXPECT_EQ(text(d), "10");
    EXPECT_EQ(curstring->free, before + 2);
    EXPECT_EQ(d.vword.sptr, before);

    const struct {
        descrip src;
        const char *text;
    } cases[] = {{real(0.25), "0.25"},
                 {cset_of("cab"), "abc"},
                 {cset_of(""), ""},
                 {mk_int(INT32_MIN), "-2147483648"}};
    for (const auto &c : cases) {
        descrip src = c.src;
        ASSERT_TRUE(cnv_str(&src, &d));
        EXPECT_EQ(text(d), c.text);
    }
    descrip bad[] = {nulldesc, mk_block(DW_LIST, nullptr), mk_var(&s)};
    for (descrip &b : bad)
        EXPECT_FALSE(cnv_str(&b, &d));
}

TEST_F(Cnv, CStringsShareTheNewestString) {
    descrip n = mk_int(42), d;
    ASSERT_TRUE(cnv_c_str(&n, &d));
    EXPECT_EQ(d.dword, 3);
    EXPECT_STREQ(d.vword.sptr, "42");
    EXPECT_EQ(curstring->free, d.vword.sptr + 3); // text and NUL, contiguous

    // A string that does not end the region is copied with its NUL.
    descrip s = str("xyz");
    char *before = curstring->free;
    ASSERT_TRUE(cnv_c_str(&s, &d));
    EXPECT_EQ(d.dword, 4);
    EXPECT_EQ(d.vword.sptr, before);
    EXPECT_STREQ(d.vword.sptr, "xyz");
    EXPECT_EQ(curstring->free, before + 4);

    descrip nl = nulldesc;
    EXPECT_FALSE(cnv_c_str(&nl, &d));
}

TEST_F(Cnv, ToCset) {
    descrip s = str("hello"), d;
    ASSERT_TRUE(cnv_cset(&s, &d));
    ASSERT_EQ(d.dword, DW_CSET);
    const b_cset &cs = d.vword.bptr->cset;
    EXPECT_EQ(cs.size, -1);
    char buf[MAX_CVT];
    descrip t;
    cstos(cs.bits, &t, buf);
    EXPECT_EQ(text(t), "ehlo");

    descrip same = d;
    ASSERT_TRUE(cnv_cset(&same, &d));
    EXPECT_EQ(d.vword.bptr, same.vword.bptr);

    // Into the caller's buffer: earlier contents are cleared.
    b_cset cbuf;
    memset(cbuf.bits, 0xff, sizeof cbuf.bits);
    descrip num = mk_int(-101);
    ASSERT_TRUE(cnv_tcset(&cbuf, &num, &d));
    EXPECT_EQ(&d.vword.bptr->cset, &cbuf);
    cstos(cbuf.bits, &t, buf);
    EXPECT_EQ(text(t), "-01");
    descrip nl = nulldesc;
    EXPECT_FALSE(cnv_cset(&nl, &d));
    EXPECT_FALSE(cnv_tcset(&cbuf, &nl, &d));
}

TEST_F(Cnv, TemporaryStrings) {
    char sbuf[MAX_CVT];
    descrip i = mk_int(-45), d;
    char *before = curstring->free;
    ASSERT_TRUE(cnv_tstr(sbuf, &i, &d));
    EXPECT_EQ(text(d), "-45");
    EXPECT_TRUE(d.vword.sptr >= sbuf && d.vword.sptr < sbuf + MAX_CVT);
    EXPECT_EQ(curstring->free, before);
    descrip r = real(2.0);
    ASSERT_TRUE(tmp_str(sbuf, &r, &d));
    EXPECT_EQ(text(d), "2.0");
    descrip nl = nulldesc;
    EXPECT_FALSE(tmp_str(sbuf, &nl, &d));
}

TEST_F(Cnv, Defaults) {
    // The default stands for the null value only; anything else is converted, and a value
    // that does not convert fails.
    descrip nl = nulldesc, five = mk_int(5), bad = str("x"), d;
    C_integer v;
    ASSERT_TRUE(def_c_int(&nl, 9, &v));
    EXPECT_EQ(v, 9);
    ASSERT_TRUE(def_c_int(&five, 9, &v));
    EXPECT_EQ(v, 5);
    EXPECT_FALSE(def_c_int(&bad, 1, &v));

    // The string default is the descriptor itself, not a copy.
    descrip df = str("default");
    char sbuf[MAX_CVT];
    ASSERT_TRUE(def_tstr(sbuf, &nl, &df, &d));
    EXPECT_EQ(d.vword.sptr, df.vword.sptr);
    ASSERT_TRUE(def_tstr(sbuf, &five, &df, &d));
    EXPECT_EQ(text(d), "5");

    b_cset cbuf;
    ASSERT_TRUE(def_tcset(&cbuf, &nl, &k_lcase, &d));
    EXPECT_EQ(&d.vword.bptr->cset, &k_lcase);
    ASSERT_TRUE(def_tcset(&cbuf, &five, &k_lcase, &d));
    EXPECT_EQ(d.vword.bptr->cset.bits[1], 1u << ('5' - 32));
}

// ---- Positions ----

TEST_F(Cnv, Positions) {
    const struct {
        word pos, len, want;
    } cases[] = {
        {1, 5, 1},
        {5, 5, 5},
        {6, 5, 6},
        {7, 5, CVT_FAIL},
        {0, 5, 6},
        {-1, 5, 5},
        {-5, 5, 1},
        {-6, 5, CVT_FAIL},
        {0, 0, 1},
        {1, 0, 1},
        {2, 0, CVT_FAIL},
        {-1, 0, CVT_FAIL},
        {INT32_MIN, 5, CVT_FAIL},
        {INT32_MAX, INT32_MAX, INT32_MAX},
        {0, INT32_MAX, CVT_FAIL},
        {-INT32_MAX, INT32_MAX, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cvpos(c.pos, c.len), c.want) << c.pos << " " << c.len;
}

// ---- Dereferencing ----

TEST_F(Cnv, DereferencePlainVariables) {
    descrip target = mk_int(17), d;
    descrip v = mk_var(&target);
    deref(&v, &d);
    EXPECT_EQ(d.vword.integr, 17);
    deref(&d, &d); // a value is copied
    EXPECT_EQ(d.vword.integr, 17);

    b_proc ctor{};
    b_record *rec = alcrecd(3, &ctor);
    rec->fields[2] = str("third");
    word slots = static_cast<word>(
        (reinterpret_cast<char *>(&rec->fields[2]) - reinterpret_cast<char *>(rec)) / VAR_SLOT);
    descrip ov = mk_offvar(as_block(rec), slots);
    deref(&ov, &ov); // the result may replace the variable
    EXPECT_EQ(text(ov), "third");

    k_pos = mk_int(3);
    descrip kv = {DW_KWPOS, {0}};
    kv.vword.descptr = &k_pos;
    deref(&kv, &d);
    EXPECT_EQ(d.dword, DW_INTEGER);
    EXPECT_EQ(d.vword.integr, 3);
}

// A substring trapped variable for s[pos+:len] of variable *var.
descrip substring(descrip *var, word pos, word len) {
    descrip v = mk_var(var);
    return mk_block(DW_TVSUBS, as_block(alcsubs(len, pos, &v)));
}

TEST_F(Cnv, DereferenceSubstrings) {
    descrip s = str("hello"), d;
    descrip ss = substring(&s, 2, 3);
    deref(&ss, &d);
    EXPECT_EQ(text(d), "ell");
    descrip whole = substring(&s, 1, 5), empty = substring(&s, 6, 0);
    deref(&whole, &d);
    EXPECT_EQ(text(d), "hello");
    deref(&empty, &d);
    EXPECT_EQ(d.dword, 0);
    // A substring of a substring reaches through both.
    b_tvsubs *inner = &ss.vword.bptr->tvsubs;
    descrip nested = mk_block(DW_TVSUBS, as_block(alcsubs(1, 2, &ss)));
    deref(&nested, &d);
    EXPECT_EQ(text(d), "l");
    EXPECT_EQ(inner->sslen, 3);
}

TEST_F(Cnv, DereferenceOfAVanishedSubstringIsFatal) {
    descrip s = str("hello");
    descrip ss = substring(&s, 4, 2);
    s = str("hi");
    descrip d;
    EXPECT_EXIT(deref(&ss, &d), ::testing::ExitedWithCode(1), "Run-time error 205");
    s = mk_int(12345);
    EXPECT_EXIT(deref(&ss, &d), ::testing::ExitedWithCode(1), "Run-time error 103");
}

TEST_F(Cnv, DereferenceTableElementWithoutEntry) {
    union block *t = hmake(TC_TABLE, 0, 0);
    t->table.defvalue = mk_int(0);
    descrip tbl = mk_block(DW_TABLE, t), key = str("k"), d;
    descrip tv = mk_block(DW_TVTBL, as_block(alctvtbl(&tbl, &key, 7)));
    deref(&tv, &d);
    EXPECT_EQ(d.dword, DW_INTEGER);
    EXPECT_EQ(d.vword.integr, 0);
}

// ---- Large integers met by conversions ----

TEST_F(Cnv, LargeIntegerText) {
    const char *texts[] = {"1267650600228229401496703205376", "-4294967296",
                           "-9223372036854775808"};
    for (const char *t : texts) {
        descrip s = str(t), d;
        ASSERT_TRUE(cnv_int(&s, &d)) << t;
        EXPECT_EQ(d.dword, DW_LARGEINT) << t;
        EXPECT_EQ(int_text(d), t);
    }
    // Large integers whose text is a cset.
    descrip s = str("10000000000"), d;
    ASSERT_TRUE(cnv_eint(&s, &d));
    ASSERT_TRUE(cnv_cset(&d, &d));
    char buf[MAX_CVT];
    descrip t;
    cstos(d.vword.bptr->cset.bits, &t, buf);
    EXPECT_EQ(text(t), "01");
}

} // namespace
