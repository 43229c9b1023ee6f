// Large integers: arithmetic, bitwise operations and shifts around the word and digit
// boundaries, the normal form of results, powers and their errors, conversions, and a
// cross-check of random operations against python3, also with a collection at every
// allocation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "cnv.h"
#include "errmsg.h"
#include "init.h"
#include "interp.h"
#include "ralc.h"
#include "rlrgint.h"
#include "rmemmgt.h"
#include "test_regions.h"

namespace {

// The values a test keeps: globals, so that a collection finds and relocates them.
constexpr int NGLOBALS = 8;
// The slots are handed to the fixture's CollectableWorld, so a test that must keep a large integer
// across an allocation puts it here and not in a local descriptor.
descrip gl[NGLOBALS];
// These are references to slots, not copies: when a collection relocates a block and updates the
// slot, each name sees the new address. The slots from gl[3] up are free for a test's own values.
descrip &A = gl[0], &B = gl[1], &X = gl[2];

constexpr int MAIN_SLOTS = 64;

// The integer of either size written in decimal (optionally signed) in text.
descrip num(const std::string &text) {
    std::string t = text; // outside the string region, as bigradix needs
    int sign = '+';
    size_t start = 0;
    // The sign is consumed here, so bigradix is given the bare digits and the sign apart: "-12"
    // becomes sign '-', start 1 and the digits "12". Without a sign, start stays 0 and the sign is
    // '+'.
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) sign = t[start++];
    numeric n;
    numeral_t rc = bigradix(sign, 10, t.data() + start, t.data() + t.size(), &n);
    EXPECT_TRUE(rc == NUM_INTEGER || rc == NUM_LARGEINT) << text;
    return rc == NUM_INTEGER ? mk_int(n.integer) : mk_block(DW_LARGEINT, as_block(n.big));
}

// True when d is in normal form: a large integer only outside the word range.
bool normal(const descrip &d) {
    if (is_integer(d)) return true;
    if (d.dword != DW_LARGEINT) return false;
    descrip lo = mk_int(INT32_MIN), hi = mk_int(INT32_MAX);
    const b_bignum &b = d.vword.bptr->bignum;
    // Digits run from msd, so a zero there would be an unstripped leading digit. The value must
    // also lie strictly outside INT32_MIN to INT32_MAX: a block holding 2147483647 fails, one
    // holding 2147483648 passes. The casts are needed because bigcmp takes pointers to non-const
    // descriptors.
    return b.digits[b.msd] != 0 &&
           (bigcmp(const_cast<dptr>(&d), &lo) < 0 || bigcmp(const_cast<dptr>(&d), &hi) > 0);
}

// Decimal text of an integer of either size; "!" marks a result not in normal form.
std::string show(const descrip &d) {
    // Checking the form first means that each test comparing text through this function also
    // checks normal form: a right value in the wrong representation yields "!" and matches no
    // expected number.
    if (!normal(d)) return "!";
    if (is_integer(d)) return std::to_string(d.vword.integr);
    // bigtos takes a pointer to a non-const descriptor, so it gets a copy of d.
    descrip s, v = d;
    bigtos(&v, &s);
    return std::string(s.vword.sptr, static_cast<size_t>(s.dword));
}

using Binop = rc_t (*)(dptr, dptr, dptr);

// Fits bigcmp to the signature of the table. Only the sign of its answer counts, so it is reduced
// to -1, 0 or 1, which is also what the python expression (a > b) - (a < b) yields.
rc_t cmp_op(dptr a, dptr b, dptr x) {
    word c = bigcmp(a, b);
    *x = mk_int(c < 0 ? -1 : c > 0);
    return RC_OK;
}
// The second operand is ignored, here and in the python expression, so the rows for neg may carry
// any number as b.
rc_t neg_op(dptr a, dptr, dptr x) {
    return bigneg(a, x);
}

// Ties one operation's name to the runtime function and to its python equivalent. The name is also
// a key in the generated script, whose input lines are split at blanks, so it must contain no
// blank and no quote.
struct OpEntry {
    const char *name;
    Binop f;
    const char *py; // the same operation in python on a and b
};
// Python's // rounds down while the runtime truncates, hence tdiv: -7 by 2 gives -3 with remainder
// -1, where python's own operators would give -4 and 1. A negative shift count means a shift to
// the right, which python refuses as a count, so its expression negates it.
const OpEntry ops[] = {
    {"+", bigadd, "a + b"},
    {"-", bigsub, "a - b"},
    {"*", bigmul, "a * b"},
    {"/", bigdiv, "tdiv(a, b)"},
    {"%", bigmod, "a - b * tdiv(a, b)"},
    {"^", bigpow, "a ** b"},
    {"and", bigand, "a & b"},
    {"or", bigor, "a | b"},
    {"xor", bigxor, "a ^ b"},
    {"shift", bigshift, "a << b if b >= 0 else a >> -b"},
    {"cmp", cmp_op, "(a > b) - (a < b)"},
    {"neg", neg_op, "-a"},
};
const OpEntry &op_named(const std::string &name) {
    for (const auto &o : ops)
        if (name == o.name) return o;
    // An unknown name is recorded as a failure, but the caller still needs a valid reference, so
    // the first entry is returned and the test runs on.
    ADD_FAILURE() << "no operation " << name;
    return ops[0];
}

// a op b as text, or "error N" when the routine records error N.
std::string apply(const OpEntry &op, const std::string &a, const std::string &b) {
    // Each operand goes into its slot before the next is built: building b allocates, and a
    // collection at that point must find the block of a.
    A = num(a);
    B = num(b);
    // Clearing X keeps the result of an earlier operation from being taken for this one's, and
    // lets its block go at the next collection.
    X = nulldesc;
    if (op.f(&A, &B, &X) != RC_OK) return "error " + std::to_string(t_errornumber);
    return show(X);
}

// The world is a member, so it is built before SetUp runs, and each test gets one of its own.
class Bignum : public ::testing::Test {
  protected:
    // An empty main co-expression, so that a collection has a stack to scan.
    CollectableWorld world{gl, NGLOBALS, MAIN_SLOTS};

    // New string and block regions for each test, and a fixed seed, so that no test depends on
    // what an earlier one allocated or on how many random numbers it drew.
    void SetUp() override {
        curstring = world.fresh_region(1 << 20);
        curblock = world.fresh_region(1 << 20);
        k_random = mk_int(0);
    }

    // The error value is a global that outlives the fixture. Nulling it keeps a descriptor
    // recorded by a failed operation from being carried into the next test.
    void TearDown() override { t_errorvalue = nulldesc; }
};

// ---- A table of operations ----

struct Case {
    // Operands and the expected result are decimal text, so a row can hold integers of either
    // size; want may also be "error N", the form apply gives for a failed operation.
    const char *op, *a, *b, *want;
};

TEST_F(Bignum, OperationTable) {
    // Some rows worth working through: -5 shifted by -1 is -3, since a right shift rounds down,
    // where division by 2 would give -2. 4294967296 to the power -1 is 0, the truncated fraction,
    // while -1 to the power -3 is still -1. The mask -4294967296 has its low 32 bits clear, so
    // "and" with 4294967295 leaves 0 and "or" gives -1.
    const Case cases[] = {
        // Normal form across the word boundary.
        {"+", "2147483647", "1", "2147483648"},
        {"-", "2147483648", "1", "2147483647"},
        {"+", "-2147483648", "-1", "-2147483649"},
        {"-", "-2147483648", "1", "-2147483649"},
        {"+", "-2147483649", "1", "-2147483648"},
        {"-", "3", "5", "-2"},
        {"+", "18446744073709551616", "-18446744073709551616", "0"},
        {"-", "18446744073709551617", "18446744073709551616", "1"},
        {"+", "-4294967296", "4294967295", "-1"},
        {"neg", "-2147483648", "0", "2147483648"},
        {"neg", "2147483648", "0", "-2147483648"},
        {"*", "65536", "32768", "2147483648"},
        {"*", "-65536", "32768", "-2147483648"},
        {"*", "65535", "65535", "4294836225"},
        {"*", "65536", "65536", "4294967296"},
        {"*", "-2147483648", "-2147483648", "4611686018427387904"},
        {"*", "18446744073709551616", "0", "0"},
        {"*", "4294967295", "-4294967297", "-18446744073709551615"},
        // Division truncates toward zero; the remainder has the dividend's sign.
        {"/", "-2147483648", "-1", "2147483648"},
        {"/", "18446744073709551616", "4294967296", "4294967296"},
        {"%", "18446744073709551621", "4294967296", "5"},
        {"%", "-18446744073709551621", "4294967296", "-5"},
        {"/", "18446744073709551621", "-4294967296", "-4294967296"},
        {"/", "-18446744073709551621", "65535", "-281479271743489"},
        {"%", "-18446744073709551621", "65535", "-6"},
        {"/", "2147483648", "4294967296", "0"},
        {"%", "-2147483648", "4294967296", "-2147483648"},
        {"%", "4294967296", "2147483648", "0"},
        // Quotient digits whose first estimate is two too large, and one needing add-back.
        {"/", "2562440853287435594205528063", "140741783257087", "18206681725829"},
        {"%", "2562440853287435594205528063", "140741783257087", "43796250327940"},
        {"/", "18446744065119715327", "140737488290835", "131071"},
        {"%", "18446744065119715327", "140737488290835", "140737351681042"},
        // The same in limbs of four digits: an estimate one too large, found only by the
        // subtraction, so the divisor is added back.
        {"/", "57896044618658097708646941636650613544717097621216448811677614281724547563520",
         "3138550867693340381917894711603833208051177722232017256449", "18446744073709551614"},
        {"%", "57896044618658097708646941636650613544717097621216448811677614281724547563520",
         "3138550867693340381917894711603833208051177722232017256449",
         "3138550867693340381917894711603833208032730978158307704834"},
        {"/",
         "10679935179604550411396148084661179595895667686739824310468858115782895808705914830075244"
         "78648320",
         "57896044618658097711785492504343953926634992332820282019728792003956564819969",
         "18446744073709551614"},
        {"%",
         "10679935179604550411396148084661179595895667686739824310468858115782895808705914830075244"
         "78648320",
         "57896044618658097711785492504343953926634992332820282019728792003956564819969",
         "57896044618658097711785492504343953926634992332820282019710345259882855268354"},
        // Two's complement of unbounded width.
        {"and", "-1", "1099511627776", "1099511627776"},
        {"or", "-1", "1099511627776", "-1"},
        {"xor", "-1099511627776", "1099511627776", "-2199023255552"},
        {"and", "-2147483648", "-3221225472", "-4294967296"},
        {"and", "-4294967296", "4294967295", "0"},
        {"or", "-4294967296", "4294967295", "-1"},
        {"xor", "2147483648", "2147483648", "0"},
        {"and", "-65537", "-65536", "-131072"},
        {"shift", "-1099511627776", "-100", "-1"},
        {"shift", "1099511627776", "-100", "0"},
        {"shift", "-1", "40", "-1099511627776"},
        {"shift", "1", "31", "2147483648"},
        {"shift", "-1", "31", "-2147483648"},
        {"shift", "-5", "-1", "-3"},
        {"shift", "-65536", "-16", "-1"},
        {"shift", "-65537", "-16", "-2"},
        {"shift", "-18446744073709551616", "-17", "-140737488355328"},
        {"shift", "-18446744073709551617", "-64", "-2"},
        {"shift", "18446744073709551617", "-63", "2"},
        {"shift", "4294967297", "0", "4294967297"},
        {"shift", "-4294967297", "3", "-34359738376"},
        // Powers, with a large exponent and the two errors.
        {"^", "2", "100", "1267650600228229401496703205376"},
        {"^", "3", "40", "12157665459056928801"},
        {"^", "-2", "31", "-2147483648"},
        {"^", "-2147483648", "2", "4611686018427387904"},
        {"^", "4294967296", "-1", "0"},
        {"^", "4294967296", "0", "1"},
        {"^", "0", "1099511627776", "0"},
        {"^", "-1", "1099511627777", "-1"},
        {"^", "-1", "1099511627776", "1"},
        {"^", "1", "-1099511627776", "1"},
        {"^", "2", "-1099511627776", "0"},
        {"^", "-1", "-3", "-1"},
        {"^", "0", "-1099511627776", "error 204"},
        {"^", "0", "0", "error 204"},
        {"^", "1099511627776", "1099511627776", "error 307"},
        {"^", "2", "2147483649", "error 307"},
        {"^", "3", "1500000000", "error 307"},
        {"^", "65536", "134217728", "error 307"},
        {"^", "-4294967296", "67108864", "error 307"},
        {"^", "2", "2147483647", "error 307"}, // 2^31 bits
        // Even bases: the odd part is raised, the power of two shifted in.
        {"^", "-2", "33", "-8589934592"},
        {"^", "12", "25", "953962166440690129601298432"},
        {"^", "-6", "3", "-216"},
        {"^", "-4294967296", "3", "-79228162514264337593543950336"},
        {"^", "-4294967296", "2", "18446744073709551616"},
        {"^", "-12884901888", "3", "-2139160387885137115025686659072"},
        {"^", "-2147483648", "3", "-9903520314283042199192993792"},
        {"^", "1024", "100",
         "10715086071862673209484250490600018105614048117055336074437503883703510511249361224931983"
         "78815695858127594672917553146825187145285692314043598457757469857480393456777482423098542"
         "10746050623711418779541821530464749835819412673987675591655439460770629145711964776865421"
         "67660429831652624386837205668069376"},
        {"^", "-1", "2147483647", "-1"},
        {"^", "0", "2147483647", "0"},
        {"^", "1099511627776", "-1099511627776", "0"},
        // Comparison across sizes and signs.
        {"cmp", "2147483648", "2147483647", "1"},
        {"cmp", "-2147483649", "-2147483648", "-1"},
        {"cmp", "-4294967296", "65535", "-1"},
        {"cmp", "4294967296", "-65535", "1"},
        {"cmp", "18446744073709551616", "18446744073709551616", "0"},
        {"cmp", "-18446744073709551616", "-18446744073709551617", "1"},
    };
    // EXPECT rather than ASSERT, so a failing row is reported with its operands and the rows after
    // it still run.
    for (const Case &c : cases)
        EXPECT_EQ(apply(op_named(c.op), c.a, c.b), c.want) << c.a << " " << c.op << " " << c.b;
}

// ---- Powers of reals, and of integers with many digits ----

double real_power(double a, const std::string &n) {
    B = num(n);
    X = nulldesc;
    // -12345.0 stands for a recorded error. It is none of the results the powers below can give,
    // which are 1, -1, 0 and infinity.
    if (bigpowri(a, &B, &X) != RC_OK) return -12345.0;
    return getdbl(&X);
}

// The exponents are too large to count down by ones. 1099511627777 is 2^40 + 1, so odd, and -1
// must keep its sign. 0.5 to the power -4294967296 is 2 to the power 2^32, far past the range of a
// double, so infinity is expected, and 2.0 to a huge negative power underflows to 0. The exponent
// -2147483648 is still a word, but its magnitude is not.
TEST_F(Bignum, RealToALargePower) {
    EXPECT_EQ(real_power(1.0, "1099511627776"), 1.0);
    EXPECT_EQ(real_power(-1.0, "1099511627777"), -1.0);
    EXPECT_EQ(real_power(2.0, "-1099511627776"), 0.0);
    EXPECT_EQ(real_power(0.5, "-4294967296"), HUGE_VAL);
    EXPECT_EQ(real_power(2.0, "-2147483648"), 0.0);
    EXPECT_EQ(real_power(0.0, "-1099511627776"), -12345.0);
    // This reads the error left by the call just above, so no other operation may come between
    // them.
    EXPECT_EQ(t_errornumber, 204);
}

TEST_F(Bignum, LongPowersAndFactorials) {
    // 5^300 by repeated squaring against 5^300 by repeated multiplication by 5.
    A = mk_int(5);
    B = mk_int(300);
    ASSERT_EQ(bigpow(&A, &B, &X), RC_OK);
    // The running product lives in a registered slot because each multiplication below allocates.
    gl[3] = mk_int(1);
    // The same slot is operand and result, so this also checks that bigmul has finished reading
    // its operands before it stores the product.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(bigmul(&gl[3], &A, &gl[3]), RC_OK);
    EXPECT_EQ(bigcmp(&X, &gl[3]), 0);
    // 1000! divided by 999!, both built from word factors, and 1000!/998! by a large divisor.
    gl[3] = mk_int(1);
    // Each round copies the descriptor of the product so far and then multiplies, so gl[5] trails
    // gl[3] by one factor. After the last round, with i = 1000, gl[3] holds 1000! and gl[5] holds
    // 999!.
    for (word i = 2; i <= 1000; ++i) {
        gl[5] = gl[3]; // 998! when i = 999 finishes, kept below
        gl[4] = mk_int(i);
        ASSERT_EQ(bigmul(&gl[3], &gl[4], &gl[3]), RC_OK);
        // Taken after the multiplication, so gl[6] is 998! itself and not the product one factor
        // before it.
        if (i == 998) gl[6] = gl[3];
    }
    ASSERT_EQ(bigdiv(&gl[3], &gl[5], &X), RC_OK);
    EXPECT_EQ(show(X), "1000");
    // 1000! / 998! is 1000 * 999 = 999000: a divisor of many digits with a quotient that fits in a
    // word.
    ASSERT_EQ(bigdiv(&gl[3], &gl[6], &X), RC_OK);
    EXPECT_EQ(show(X), "999000");
    // The division is exact, so the remainder must come back as the word 0; a zero left as a large
    // integer would show as "!".
    ASSERT_EQ(bigmod(&gl[3], &gl[6], &X), RC_OK);
    EXPECT_EQ(show(X), "0");
}

// ---- Conversions ----

TEST_F(Bignum, LongDecimalTextRoundTrips) {
    // The fixed seed makes the digits the same on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    for (size_t length : {10, 11, 19, 20, 301, 4000}) {
        // The first digit is 1 to 9, since a leading zero would be dropped by the conversion and
        // the text would not come back unchanged.
        std::string t(1, static_cast<char>('1' + gen() % 9));
        while (t.size() < length)
            t += static_cast<char>('0' + gen() % 10);
        EXPECT_EQ(show(num(t)), t);
        EXPECT_EQ(show(num("-" + t)), "-" + t);
        // Leading zeros must change neither the value nor the choice between a word and a large
        // integer.
        EXPECT_EQ(show(num("000" + t)), t);
    }
    // Long runs of zeros inside the number must be printed in full although the parts of the value
    // they stand for are zero.
    EXPECT_EQ(show(num("10000000000000000000000000000000000000000")),
              "10000000000000000000000000000000000000000");
}

struct RadixCase {
    int sign, radix;
    const char *digits;
    const char *want; // decimal text, or nullptr when it is not a numeral
};

TEST_F(Bignum, RadixLiterals) {
    // The sign decides whether 80000000 in radix 16 fits a word: with '-' it is INT32_MIN, with
    // '+' it is one past INT32_MAX. Twelve z in radix 36 are 36^12 - 1. Trailing blanks are
    // accepted and an empty numeral is 0, but a blank between digits, a digit not below the radix,
    // a point, or a radix outside 2 to 36 makes it no numeral.
    const RadixCase cases[] = {
        {'+', 16, "FFFFFFFF", "4294967295"},
        {'-', 16, "80000000", "-2147483648"},
        {'+', 16, "80000000", "2147483648"},
        {'+', 16, "ffffFFFFffffFFFFffff", "1208925819614629174706175"},
        {'+', 2, "1111111111111111111111111111111", "2147483647"},
        {'+', 36, "zzzzzzzzzzzz", "4738381338321616895"},
        {'-', 8, "7777777777777777", "-281474976710655"},
        {'+', 10, "12  \t", "12"},
        {'+', 10, "", "0"},
        {'+', 8, "778", nullptr},
        {'+', 16, "fg", nullptr},
        {'+', 10, "12 3", nullptr},
        {'+', 10, "12.", nullptr},
        {'+', 1, "0", nullptr},
        {'+', 37, "1", nullptr},
        {'+', 0, "1", nullptr},
        {'+', -16, "1", nullptr},
    };
    for (const RadixCase &c : cases) {
        std::string t = c.digits;
        numeric n;
        numeral_t rc = bigradix(c.sign, c.radix, t.data(), t.data() + t.size(), &n);
        // Each return code is turned into text, so a mismatch shows which code came back. Only the
        // member of n that the code selects is read.
        std::string got = rc == NUM_INTEGER    ? show(mk_int(n.integer))
                          : rc == NUM_LARGEINT ? show(mk_block(DW_LARGEINT, as_block(n.big)))
                          : rc == NUM_NONE     ? "not a numeral"
                                               : "code " + std::to_string(static_cast<int>(rc));
        EXPECT_EQ(got, c.want ? c.want : "not a numeral") << c.radix << "r" << c.digits;
    }
}

TEST_F(Bignum, Reals) {
    auto to_int = [](double x) {
        // The real is a local block outside the regions, and the descriptor to it is used only
        // while r exists; the result goes to the registered slot X.
        b_real r{TC_REAL, x};
        descrip rd = mk_block(DW_REAL, as_block(&r));
        X = nulldesc;
        return realtobig(&rd, &X) == RC_OK ? show(X) : "error " + std::to_string(t_errornumber);
    };
    EXPECT_EQ(to_int(1e20), "100000000000000000000");
    EXPECT_EQ(to_int(-1e20), "-100000000000000000000");
    EXPECT_EQ(to_int(3e9), "3000000000");
    EXPECT_EQ(to_int(-2147483648.0), "-2147483648");
    // The fraction is cut off before the size is judged, so this value is still a word although it
    // is larger than INT32_MAX.
    EXPECT_EQ(to_int(2147483647.75), "2147483647");
    EXPECT_EQ(to_int(-4294967296.5), "-4294967296");
    EXPECT_EQ(to_int(0x1p100), "1267650600228229401496703205376");
    EXPECT_EQ(to_int(HUGE_VAL), "error 204");
    EXPECT_EQ(to_int(-HUGE_VAL), "error 204");
    EXPECT_EQ(to_int(NAN), "error 204");
    // These are 2^64, -(2^31 + 1) and 2^100, each exactly representable in a double, so equality
    // with strtod does not hang on a rounding mode.
    for (const char *t :
         {"18446744073709551616", "-2147483649", "1267650600228229401496703205376"}) {
        A = num(t);
        EXPECT_EQ(bigtoreal(&A), strtod(t, nullptr)) << t;
    }
    // 10^400 is beyond the largest double, about 1.8 * 10^308, so the conversion must give
    // infinity.
    A = num("1" + std::string(400, '0'));
    EXPECT_EQ(bigtoreal(&A), HUGE_VAL);
}

TEST_F(Bignum, PrintedImages) {
    auto printed = [](const std::string &t) {
        A = num(t);
        char buf[128] = {};
        // The stream is one byte shorter than the zeroed buffer, so the last byte stays 0 and the
        // text is terminated whatever is written.
        FILE *f = fmemopen(buf, sizeof buf - 1, "w");
        bigprint(f, &A);
        // Closing flushes the stream; until then the text may not have reached buf.
        fclose(f);
        return std::string(buf);
    };
    std::string e29 = "1" + std::string(29, '0');
    EXPECT_EQ(printed(e29), e29);
    EXPECT_EQ(printed("-" + e29), "-" + e29);
    // 10^40 is printed as an estimate by power of ten, where 10^29 above is written out. The
    // estimate carries no sign, so the negative number on the next line has the same image.
    EXPECT_EQ(printed("1" + std::string(40, '0')), "integer(~10^40)");
    EXPECT_EQ(printed("-1" + std::string(40, '0')), "integer(~10^40)");
    EXPECT_EQ(printed("2147483648"), "2147483648");
}

// ---- Exhausted storage ----

void *refuse(size_t) {
    // An allocator that fails for each size asked, so that growing the storage is impossible while
    // it is installed.
    return nullptr;
}

TEST_F(Bignum, ExhaustedStorageIsRecorded) {
    sysmem = refuse; // no region can be added
    struct {
        Binop f;
        const char *a, *b;
    } cases[] = {
        {bigpow, "2", "1073741824"},   // 2^(2^30) outgrows the region while squaring
        {bigshift, "1", "2147483647"}, // 2^27 digits at once
        {bigshift, "-1", "2147483647"},
    };
    for (const auto &c : cases) {
        A = num(c.a);
        B = num(c.b);
        // Each case ends with the same error number, so it is cleared first; otherwise the number
        // left by one case would satisfy the check of the next.
        t_errornumber = 0;
        EXPECT_EQ(c.f(&A, &B, &X), RC_PENDING_ERROR) << c.a << " " << c.b;
        EXPECT_EQ(t_errornumber, 307);
    }
    // What was allocated before the failure does not stop the next operation.
    EXPECT_EQ(apply(op_named("*"), "4294967296", "4294967296"), "18446744073709551616");
}

// ---- Random values ----

TEST_F(Bignum, RandomValuesStayInRangeAndRepeat) {
    A = num("-18446744073709551617"); // the magnitude is the bound
    // This may be a local because it is a word integer: it refers to no block that a collection
    // could move.
    descrip lo = mk_int(1);
    B = num("18446744073709551617");
    std::vector<std::string> first;
    for (int round = 0; round < 2; ++round) {
        // Both rounds start from the same seed, so the second must reproduce the sequence the
        // first recorded.
        k_random = mk_int(42);
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(bigrand(&A, &X), RC_OK);
            // Together with the next check this holds the result to 1 through |A|, both ends
            // included; B is the magnitude of the negative bound.
            EXPECT_GE(bigcmp(&X, &lo), 0);
            EXPECT_LE(bigcmp(&X, &B), 0);
            if (round == 0)
                first.push_back(show(X));
            else
                EXPECT_EQ(show(X), first[static_cast<size_t>(i)]);
        }
    }
    // Guards against a generator that returns the same value each time, which would pass the range
    // and repetition checks.
    EXPECT_NE(first[0], first[1]);
}

// ---- Long carry chains against a digit-at-a-time reference ----

// A magnitude in base-65536 digits, most significant first, without leading zeros.
using Digits = std::vector<uint32_t>;

Digits trimmed(Digits d) {
    size_t z = 0;
    // The scan stops before the last digit, so zero stays as the single digit {0} and the result
    // is never empty: {0, 0, 5} gives {5} and {0, 0} gives {0}.
    while (z + 1 < d.size() && d[z] == 0)
        ++z;
    d.erase(d.begin(), d.begin() + static_cast<long>(z));
    return d;
}

// The integer with magnitude d and the given sign, built from its hexadecimal text.
descrip from_digits(const Digits &d, bool negative) {
    std::string hex;
    for (uint32_t x : d) {
        char buf[8];
        // Each digit takes exactly four hexadecimal places. {1, 10} becomes "0001000a", which is
        // 65546; without the padding it would read "1a", which is 26.
        snprintf(buf, sizeof buf, "%04x", x);
        hex += buf;
    }
    numeric v;
    numeral_t rc = bigradix(negative ? '-' : '+', 16, hex.data(), hex.data() + hex.size(), &v);
    return rc == NUM_INTEGER ? mk_int(v.integer) : mk_block(DW_LARGEINT, as_block(v.big));
}

// The sign and magnitude of an integer of either size.
std::pair<bool, Digits> to_digits(const descrip &d) {
    if (is_integer(d)) {
        // Widened to 64 bits first, because the negative of INT32_MIN does not fit in a word.
        int64_t v = d.vword.integr;
        uint64_t m = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
        // The two halves of the word become digits: -65537 gives true with {1, 1}, and 0 gives
        // false with {0}.
        return {v < 0,
                trimmed({static_cast<uint32_t>(m >> 16), static_cast<uint32_t>(m & 0xffff)})};
    }
    const b_bignum &b = d.vword.bptr->bignum;
    // Both msd and lsd are inclusive. The digits are taken as they stand, without trimming, so a
    // leading zero left by an operation makes the comparison with the reference fail.
    return {b.sign != 0, Digits(b.digits + b.msd, b.digits + b.lsd + 1)};
}

// Both must be free of leading zeros, for then the longer one is the larger. At equal length the
// vector's lexicographic order is the numeric order, since the most significant digit comes first.
int ref_cmp(const Digits &a, const Digits &b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

Digits ref_add(const Digits &a, const Digits &b) {
    // One digit more than the longer operand, for a last carry. {0xffff} + {1} makes 0 with carry
    // 1, then 1, giving {1, 0}; when no carry arrives, trimmed drops the extra zero.
    Digits w(std::max(a.size(), b.size()) + 1);
    uint32_t c = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        uint32_t t =
            c + (i < a.size() ? a[a.size() - 1 - i] : 0) + (i < b.size() ? b[b.size() - 1 - i] : 0);
        w[w.size() - 1 - i] = t & 0xffff;
        c = t >> 16;
    }
    return trimmed(w);
}

// a - b for a >= b.
Digits ref_sub(const Digits &a, const Digits &b) {
    Digits w(a.size());
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Signed arithmetic, so a digit that needs a borrow shows as a negative t. For {1, 0} -
        // {1}, the low digit is -1, stored as 0xffff with a borrow, and the high one is 1 - 0 - 1
        // = 0, which leaves {0xffff}.
        int64_t t =
            int64_t{a[a.size() - 1 - i]} - (i < b.size() ? b[b.size() - 1 - i] : 0) - borrow;
        borrow = t < 0;
        w[a.size() - 1 - i] = static_cast<uint32_t>(t + (borrow << 16));
    }
    return trimmed(w);
}

// The signed sum of (an, a) and (bn, b).
std::pair<bool, Digits> ref_signed_add(bool an, const Digits &a, bool bn, const Digits &b) {
    // Equal signs add the magnitudes and keep the sign; otherwise the smaller magnitude is taken
    // from the larger, whose sign wins. This order also meets the a >= b that ref_sub needs.
    if (an == bn) return {an, ref_add(a, b)};
    int c = ref_cmp(a, b);
    // Opposite operands cancel to a zero without sign, the form in which to_digits returns the
    // word 0.
    if (c == 0) return {false, {0}};
    return c > 0 ? std::make_pair(an, ref_sub(a, b)) : std::make_pair(bn, ref_sub(b, a));
}

// k must be below 65536, so that the last carry fits the one digit at w[0]. {0xffff} times 2 is
// 0x1fffe: w[1] gets 0xfffe and w[0] gets the carry 1.
Digits ref_muli(const Digits &a, uint32_t k) {
    Digits w(a.size() + 1);
    uint64_t c = 0;
    for (size_t i = a.size(); i > 0; --i) {
        uint64_t t = uint64_t{a[i - 1]} * k + c;
        w[i] = t & 0xffff;
        c = t >> 16;
    }
    w[0] = static_cast<uint32_t>(c);
    return trimmed(w);
}

// a * b by accumulating every digit product in 64 bits, carries resolved at the end.
Digits ref_mul(const Digits &a, const Digits &b) {
    // A cell gathers at most as many products as the shorter operand has digits, each below 2^32.
    // With about 2000 digits the sum stays below 2^43, so 64 bits cannot overflow.
    std::vector<uint64_t> acc(a.size() + b.size());
    // Digits i and j, counted from the most significant end, meet in cell i + j + 1; cell 0 only
    // takes a carry. {2, 3} times {4} puts 8 in cell 1 and 12 in cell 2.
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
            acc[i + j + 1] += uint64_t{a[i]} * b[j];
    Digits w(acc.size());
    uint64_t c = 0;
    for (size_t i = acc.size(); i > 0; --i) {
        c += acc[i - 1];
        w[i - 1] = c & 0xffff;
        c >>= 16;
    }
    return trimmed(w);
}

// Decimal text by repeated division by ten.
std::string ref_decimal(Digits a) {
    std::string s;
    // The body runs before the test, so zero yields "0" and not an empty string.
    do {
        uint32_t r = 0;
        for (uint32_t &x : a) {
            // r is at most 9, so t stays below 655360 and t / 10 is again a valid digit. For {1,
            // 0}, which is 65536, the steps leave the digits 0 and 6553 and the remainder 6, the
            // last decimal digit.
            uint32_t t = r << 16 | x;
            x = t / 10;
            r = t % 10;
        }
        // Remainders come out lowest digit first, so each goes in front of those already found.
        s.insert(s.begin(), static_cast<char>('0' + r));
        a = trimmed(a);
    } while (a.size() > 1 || a[0] != 0);
    return s;
}

// Operands of 1 to 2000 digits: random ones, and runs of 0xffff and of 0 under which a
// carry or borrow crosses every digit, at lengths on both sides of the word groupings.
std::vector<Digits> chain_operands() {
    std::mt19937 gen(99);
    std::vector<Digits> v;
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 17, 63, 64, 65, 2000}) {
        // Three operands for each length n: n digits of 0xffff, then 65536^n, then a random one.
        // The first two differ by 1 and stand next to each other in the list, which the test uses
        // when it pairs neighbours.
        v.push_back(Digits(n, 0xffff));
        Digits one(n + 1, 0);
        one[0] = 1;
        v.push_back(one);
        Digits r(n);
        for (auto &x : r)
            x = gen() & 0xffff;
        // Makes the top digit nonzero, as the reference functions need numbers without leading
        // zeros.
        r[0] |= 1;
        v.push_back(r);
    }
    // Mixed operands of random length: about three digits in four are random, the rest 0 or
    // 0xffff, so that carry chains start and stop in the middle of a number.
    for (int i = 0; i < 12; ++i) {
        Digits r(1 + gen() % 2000);
        for (auto &x : r)
            x = gen() % 4 ? gen() & 0xffff : (gen() % 2) * 0xffff;
        r[0] |= 0x100;
        v.push_back(r);
    }
    return v;
}

TEST_F(Bignum, LongCarryChainsAgreeWithReference) {
    std::vector<Digits> ops = chain_operands();
    std::mt19937 gen(5);
    for (size_t i = 0; i < ops.size(); ++i) {
        const Digits &a = ops[i];
        // Each operand meets itself, so that equal magnitudes cancel to zero, its neighbour, and
        // one picked at random. With the neighbours {0xffff, 0xffff} and {1, 0, 0} the difference
        // is -1, and a borrow has to run through all the digits.
        for (size_t j : {i, (i + 1) % ops.size(), static_cast<size_t>(gen() % ops.size())}) {
            const Digits &b = ops[j];
            // The two low bits of signs run through the four combinations of signs.
            for (int signs = 0; signs < 4; ++signs) {
                bool an = signs & 1, bn = signs & 2;
                A = from_digits(a, an);
                B = from_digits(b, bn);
                ASSERT_EQ(bigadd(&A, &B, &X), RC_OK);
                EXPECT_EQ(to_digits(X), ref_signed_add(an, a, bn, b))
                    << "add " << i << " " << j << " " << signs;
                ASSERT_EQ(bigsub(&A, &B, &X), RC_OK);
                // Subtraction is checked as addition with the sign of b turned round, so one
                // reference serves both.
                EXPECT_EQ(to_digits(X), ref_signed_add(an, a, !bn, b))
                    << "sub " << i << " " << j << " " << signs;
            }
        }
        // Two places on, a run of 0xffff meets the random operand of its own length, as the
        // operands come in threes.
        const Digits &b = ops[(i + 2) % ops.size()];
        A = from_digits(a, true);
        B = from_digits(b, false);
        ASSERT_EQ(bigmul(&A, &B, &X), RC_OK);
        EXPECT_EQ(to_digits(X), std::make_pair(true, ref_mul(a, b))) << "mul " << i; // none is 0
        // Factors of one digit, some at or near the top of the digit range where the carry is
        // largest. B is a word here, so bigmul is given operands of different sizes.
        for (uint32_t k : {2u, 3u, 10u, 14000u, 0x8000u, 0xfffeu, 0xffffu}) {
            A = from_digits(a, false);
            B = mk_int(static_cast<word>(k));
            ASSERT_EQ(bigmul(&A, &B, &X), RC_OK);
            EXPECT_EQ(to_digits(X), std::make_pair(false, ref_muli(a, k)))
                << "mul " << i << " by " << k;
        }
        A = from_digits(a, false);
        EXPECT_EQ(show(A), ref_decimal(a)) << "decimal " << i;
    }
}

TEST_F(Bignum, DecimalTextAtPowersOfTen) {
    // Around 10^(19 k), where the conversion's groups of 19 digits begin and end.
    for (int e : {18, 19, 20, 37, 38, 39, 56, 57, 58, 76, 95, 114, 190, 1000}) {
        std::string ten = "1" + std::string(static_cast<size_t>(e), '0');
        EXPECT_EQ(show(num(ten)), ten);
        EXPECT_EQ(show(num("-" + ten)), "-" + ten);
        // The number just below the power of ten, with a 9 in each place.
        EXPECT_EQ(show(num(std::string(static_cast<size_t>(e), '9'))),
                  std::string(static_cast<size_t>(e), '9'));
        std::string plus = ten;
        // A single 1 at the far end: the lowest group is small but must still be printed with all
        // its leading zeros.
        plus.back() = '1';
        EXPECT_EQ(show(num(plus)), plus);
        // A nonzero digit between two runs of zeros. For e = 38 this is 5, nineteen zeros, 7 and
        // nineteen zeros again.
        std::string mid = "5" + std::string(static_cast<size_t>(e) / 2, '0') + "7" +
                          std::string(static_cast<size_t>(e) / 2, '0');
        EXPECT_EQ(show(num(mid)), mid);
    }
}

// ---- Cross-check against an independent implementation ----

// A random decimal operand of up to `digits` base-65536 digits, with digits biased
// toward the values at which carries, borrows and quotient estimates go wrong.
std::string random_operand(std::mt19937 &gen, int digits) {
    static const uint32_t edges[] = {0, 1, 0x7fff, 0x8000, 0x8001, 0xfffe, 0xffff};
    std::string hex;
    int n = 1 + static_cast<int>(gen() % static_cast<uint32_t>(digits));
    for (int i = 0; i < n; ++i) {
        // About two digits in three come from the edge values, the rest are uniform.
        uint32_t d = gen() % 3 ? edges[gen() % 7] : gen() & 0xffff;
        char buf[8];
        snprintf(buf, sizeof buf, "%04x", d);
        hex += buf;
    }
    numeric v;
    // The text may have leading zeros, or be zero altogether, so callers that need a divisor must
    // look for "0" themselves.
    numeral_t rc = bigradix(gen() % 2 ? '-' : '+', 16, hex.data(), hex.data() + hex.size(), &v);
    descrip d = rc == NUM_INTEGER ? mk_int(v.integer) : mk_block(DW_LARGEINT, as_block(v.big));
    return show(d);
}

// Holds plain strings and no descriptors, so a list of checks can be built beforehand and kept
// over any number of collections.
struct Check {
    std::string op, a, b;
};

std::vector<Check> random_checks(int count) {
    std::mt19937 gen(2024);
    std::vector<Check> checks;
    const char *names[] = {"+", "-", "*", "/", "%", "and", "or", "xor", "shift", "cmp", "neg", "^"};
    for (int i = 0; i < count; ++i) {
        std::string op = names[gen() % (sizeof names / sizeof names[0])];
        int size = gen() % 10 == 0 ? 160 : 7; // some long enough to split multiplications
        // When a is long, b is long too only about once in four, so most long operations have
        // operands of very different length.
        std::string a = random_operand(gen, size), b = random_operand(gen, gen() % 4 ? 7 : size);
        // Counts from -200 to 200, in both directions but small enough to keep the results short.
        if (op == "shift") b = std::to_string(static_cast<int>(gen() % 401) - 200);
        // Exponents from 0 to 59: larger ones would make the results huge, and python answers a
        // negative exponent with a float.
        if (op == "^") b = std::to_string(gen() % 60);
        // A zero divisor would raise an exception in the script and end it, losing the results of
        // all the checks.
        if ((op == "/" || op == "%") && b == "0") b = "-1";
        checks.push_back({op, a, b});
    }
    return checks;
}

// The results python3 computes for checks, one a line; empty when python3 is missing.
std::vector<std::string> python_results(const std::vector<Check> &checks) {
    if (system("python3 -c pass >/dev/null 2>&1") != 0) return {};
    // Named after the process: several builds may run this test at once.
    std::string base = ::testing::TempDir() + "bignum_check_" + std::to_string(getpid());
    std::string script = base + ".py", input = base + ".in", output = base + ".out";
    std::ofstream py(script);
    // Newer pythons refuse to convert integers of more than 4300 decimal digits to or from text,
    // and 0 lifts that limit. An operand of 1200 digits in base 65536 can already have about 5780
    // decimal digits.
    py << "import sys\n"
          "if hasattr(sys, 'set_int_max_str_digits'): sys.set_int_max_str_digits(0)\n"
          "def tdiv(a, b):\n"
          "    q = abs(a) // abs(b)\n"
          "    return q if (a < 0) == (b < 0) else -q\n"
          "ops = {\n";
    for (const auto &o : ops)
        py << "    '" << o.name << "': lambda a, b: " << o.py << ",\n";
    py << "}\n"
          "for line in sys.stdin:\n"
          "    op, a, b = line.split()\n"
          "    print(ops[op](int(a), int(b)))\n";
    // Closing writes out what is still buffered; the script and the input below must be complete
    // on disk before python3 reads them.
    py.close();
    std::ofstream in(input);
    for (const Check &c : checks)
        in << c.op << " " << c.a << " " << c.b << "\n";
    in.close();
    std::string cmd = "python3 " + script + " < " + input + " > " + output;
    std::vector<std::string> results;
    if (system(cmd.c_str()) == 0) {
        std::ifstream out(output);
        // Results carry no key: line i answers check i, so the order of the lines is what pairs
        // them.
        for (std::string line; std::getline(out, line);)
            results.push_back(line);
    } else {
        ADD_FAILURE() << "python3 failed: " << cmd;
    }
    for (const std::string &f : {script, input, output})
        std::remove(f.c_str());
    return results;
}

// Products, quotients and remainders of long operands: divisors long enough for division
// in limbs, and dividends several times longer.
std::vector<Check> long_division_checks(int count) {
    std::mt19937 gen(4711);
    std::vector<Check> checks;
    const char *names[] = {"/", "%", "*"};
    for (int i = 0; i < count; ++i) {
        // The divisor has up to between 8 and 307 digits and the dividend up to 1200, so quotients
        // are mostly long too; now and then the dividend is the shorter one.
        std::string b = random_operand(gen, 8 + static_cast<int>(gen() % 300));
        std::string a = random_operand(gen, 1200);
        if (b == "0") b = "-1";
        checks.push_back({names[gen() % 3], a, b});
    }
    return checks;
}

void cross_check(const std::vector<Check> &checks) {
    std::vector<std::string> want = python_results(checks);
    if (want.empty())
        GTEST_SKIP() << "python3 is not available: random operations not cross-checked";
    // Must end the test on a mismatch, because the loop below indexes want by the position in
    // checks.
    ASSERT_EQ(want.size(), checks.size());
    for (size_t i = 0; i < checks.size(); ++i) {
        const Check &c = checks[i];
        EXPECT_EQ(apply(op_named(c.op), c.a, c.b), want[i]) << c.a << " " << c.op << " " << c.b;
    }
}

TEST_F(Bignum, RandomOperationsAgreeWithPython) {
    cross_check(random_checks(4000));
}

TEST_F(Bignum, LongDivisionsAgreeWithPython) {
    cross_check(long_division_checks(600));
}

// Every allocation collects first: values held across one must have been tended.
TEST_F(Bignum, RandomOperationsSurviveCollections) {
    gc_stress = true;
    // Fewer operations, since each allocation now costs a whole collection. The generator has a
    // fixed seed, so these are the first 400 of the 4000 checks that run without forced
    // collections, and a failure here alone points to a value lost or moved by a collection.
    cross_check(random_checks(400));
}

} // namespace
