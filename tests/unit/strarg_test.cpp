// String functions given numbers and csets: only their results go into the string region, so
// the string built just before stays the newest and a concatenation can still append to it;
// reverse and map at every length; the decimal text of integers of every length.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "fstr.h"
#include "interp.h"
#include "ralc.h"
#include "test_regions.h"

namespace {

std::string text(const descrip &d) {
    return std::string(d.vword.sptr, static_cast<size_t>(d.dword));
}

descrip S(const std::string &s) {
    char *p = alcstr(s.data(), static_cast<uword>(s.size()));
    return mk_str(static_cast<word>(s.size()), p);
}

descrip cset_of(const std::string &members) {
    b_cset *cs = alccset();
    for (unsigned char c : members)
        cs->bits[c >> 5] |= 1u << (c & 31);
    return mk_block(DW_CSET, as_block(cs));
}

const descrip NUL = {DW_NULL, {0}};

class StrArg : public ::testing::Test {
  protected:
    void SetUp() override {
        use_empty_regions();
        maps2 = maps3 = NUL;
    }
};

TEST_F(StrArg, OnlyTheResultIsAllocated) {
    descrip digits = S("0123456789"), letters = S("abcdefghij"), zero = S("0");
    const struct {
        routine_t f;
        std::vector<descrip> args;
        const char *want;
    } cases[] = {
        {Zmap, {mk_int(12345), digits, letters}, "bcdef"},
        {Zmap, {cset_of("cab"), S("abc"), S("xyz")}, "xyz"},
        {Zreverse, {mk_int(-123)}, "321-"},
        {Zrepl, {mk_int(7), mk_int(3)}, "777"},
        {Zleft, {mk_int(123), mk_int(5), zero}, "12300"},
        {Zcenter, {mk_int(5), mk_int(3), mk_int(0)}, "050"},
        // Parts of a converted argument are copied out of the conversion buffer.
        {Zleft, {mk_int(12345), mk_int(2)}, "12"},
        {Zright, {mk_int(12345), mk_int(2)}, "45"},
        {Zcenter, {mk_int(-2147483647 - 1), mk_int(3)}, "748"},
        {Zright, {mk_int(12345), mk_int(0)}, ""},
        {Ztrim, {mk_int(1200), mk_int(0)}, "12"},
        {Ztrim, {cset_of("ab "), NUL}, " ab"},
        {Zdetab, {mk_int(5)}, "5"},
        {Zentab, {mk_int(-42)}, "-42"},
    };
    for (const auto &c : cases) {
        // The newest string before the call, as s in s ||:= map(i, ...).
        descrip newest = S("w");
        std::vector<descrip> a{NUL};
        a.insert(a.end(), c.args.begin(), c.args.end());
        a.resize(4, NUL);
        char *before = curstring->free;
        ASSERT_EQ(c.f(static_cast<int>(c.args.size()), a.data()), SIGNAL_RETURN) << c.want;
        ASSERT_TRUE(is_string(a[0]));
        EXPECT_EQ(text(a[0]), c.want);
        EXPECT_EQ(a[0].vword.sptr, newest.vword.sptr + 1) << c.want; // right after it
        EXPECT_EQ(curstring->free, before + a[0].dword) << c.want;
    }
}

// reverse and map work on blocks of bytes, with a tail: every length up to a few blocks.
TEST_F(StrArg, ReverseAndMapAtEveryLength) {
    std::string all;
    for (int k = 0; k < 21; ++k)
        all += static_cast<char>('a' + k);
    descrip from = S("aeiou"), to = S("AEIOU");
    for (size_t n = 0; n <= all.size(); ++n) {
        std::string s = all.substr(0, n), rev(s.rbegin(), s.rend()), up = s;
        for (char &c : up)
            if (std::strchr("aeiou", c)) c = static_cast<char>(c - 'a' + 'A');
        descrip a[4] = {NUL, S(s), NUL, NUL};
        ASSERT_EQ(Zreverse(1, a), SIGNAL_RETURN);
        EXPECT_EQ(text(a[0]), rev);
        descrip m[4] = {NUL, S(s), from, to};
        ASSERT_EQ(Zmap(3, m), SIGNAL_RETURN);
        EXPECT_EQ(text(m[0]), up);
    }
}

TEST_F(StrArg, DecimalTextOfEveryLength) {
    std::vector<word> values{0, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (int64_t p = 10; p <= INT32_MAX; p *= 10)
        for (int64_t v : {p - 1, p, p + 1}) {
            values.push_back(static_cast<word>(v));
            values.push_back(static_cast<word>(-v));
        }
    for (word v : values) {
        const std::string want = std::to_string(v);
        char buf[MAX_CVT];
        descrip d;
        itos(v, &d, buf);
        EXPECT_EQ(text(d), want);
        EXPECT_EQ(d.vword.sptr[d.dword], '\0');
        descrip n = mk_int(v);
        char *before = curstring->free;
        ASSERT_TRUE(cnv_str(&n, &d));
        EXPECT_EQ(text(d), want);
        EXPECT_EQ(d.vword.sptr, before);
        EXPECT_EQ(curstring->free, before + want.size()); // exactly its length
        numeric back;
        ASSERT_EQ(ston(&d, &back), NUM_INTEGER) << want;
        EXPECT_EQ(back.integer, v);
    }
}

// Short integer texts are read by a quicker path than other numeric text: its edges.
TEST_F(StrArg, ShortIntegerTexts) {
    const struct {
        const char *text;
        numeral_t code;
        word value;
    } cases[] = {
        {"-0", NUM_INTEGER, 0},
        {"+000000009", NUM_INTEGER, 9},
        {"-999999999", NUM_INTEGER, -999999999},
        {"0000000001", NUM_INTEGER, 1}, // ten digits: the general reading, same value
        {"-", NUM_NONE, 0},
        {"+", NUM_NONE, 0},
        {"12345678x", NUM_NONE, 0},
        {"1-", NUM_NONE, 0},
        {"/", NUM_NONE, 0}, // the characters just below and above the digits
        {":", NUM_NONE, 0},
        {"12 ", NUM_INTEGER, 12},
        {"+-1", NUM_NONE, 0},
    };
    for (const auto &c : cases) {
        descrip t = mk_str(static_cast<word>(std::strlen(c.text)), c.text);
        numeric n;
        ASSERT_EQ(ston(&t, &n), c.code) << c.text;
        if (c.code == NUM_INTEGER) {
            EXPECT_EQ(n.integer, c.value) << c.text;
        }
    }
}

} // namespace
