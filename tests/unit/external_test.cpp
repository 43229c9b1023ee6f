// The header for external functions against the run-time system's own definitions: the
// descriptor and block layouts, flags, type codes and dwords must agree exactly, and values
// made and read by the header's helpers must be what the run-time system makes and reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "blocks.h"
#include "descrip.h"
#include "tarnext.h"

namespace {

static_assert(sizeof(tarn_word) == sizeof(word));
static_assert(sizeof(tarn_descrip) == sizeof(descrip) &&
              offsetof(tarn_descrip, dword) == offsetof(descrip, dword) &&
              offsetof(tarn_descrip, vword) == offsetof(descrip, vword));
static_assert(TARN_F_NONSTRING == DF_NONSTRING && TARN_F_VARIABLE == DF_VARIABLE &&
              TARN_F_TYPED == DF_TYPED && TARN_F_POINTER == DF_POINTER &&
              TARN_F_TYPEMASK == DF_TYPEMASK);

// Each type code of the header with its code and dword in the run-time system.
struct type_pair {
    int ext_code, code;
    tarn_word ext_dword, dword;
};
constexpr type_pair types[] = {
    {TARN_T_NULL, TC_NULL, TARN_D_NULL, DW_NULL},
    {TARN_T_INTEGER, TC_INTEGER, TARN_D_INTEGER, DW_INTEGER},
    {TARN_T_LARGEINT, TC_LARGEINT, TARN_D_LARGEINT, DW_LARGEINT},
    {TARN_T_REAL, TC_REAL, TARN_D_REAL, DW_REAL},
    {TARN_T_CSET, TC_CSET, TARN_D_CSET, DW_CSET},
    {TARN_T_FILE, TC_FILE, TARN_D_FILE, DW_FILE},
    {TARN_T_PROC, TC_PROC, TARN_D_PROC, DW_PROC},
    {TARN_T_RECORD, TC_RECORD, TARN_D_RECORD, DW_RECORD},
    {TARN_T_LIST, TC_LIST, TARN_D_LIST, DW_LIST},
    {TARN_T_SET, TC_SET, TARN_D_SET, DW_SET},
    {TARN_T_TABLE, TC_TABLE, TARN_D_TABLE, DW_TABLE},
    {TARN_T_COEXPR, TC_COEXPR, TARN_D_COEXPR, DW_COEXPR},
    {TARN_T_EXTERNAL, TC_EXTERNAL, TARN_D_EXTERNAL, DW_EXTERNAL},
};
constexpr bool types_agree() {
    for (const type_pair &t : types)
        if (t.ext_code != t.code || t.ext_dword != t.dword) return false;
    return true;
}
static_assert(types_agree());

static_assert(sizeof(tarn_real) == sizeof(b_real) &&
              offsetof(tarn_real, title) == offsetof(b_real, title) &&
              offsetof(tarn_real, realval) == offsetof(b_real, realval));
static_assert(offsetof(tarn_external, title) == offsetof(b_external, title) &&
              offsetof(tarn_external, blksize) == offsetof(b_external, blksize) &&
              offsetof(tarn_external, exdata) == offsetof(b_external, exdata) &&
              sizeof(tarn_external) == sizeof(b_external));
static_assert(sizeof(((tarn_external *)nullptr)->title) == sizeof(title_t));

descrip as_desc(const tarn_descrip &t) {
    descrip d;
    std::memcpy(&d, &t, sizeof d);
    return d;
}
tarn_descrip as_ext(const descrip &d) {
    tarn_descrip t;
    std::memcpy(&t, &d, sizeof t);
    return t;
}

// Results stored by the helpers are read back by the run-time system as those values.
TEST(ExternalHeader, ResultsReadAsRuntimeValues) {
    tarn_descrip argv[2];
    EXPECT_EQ(tarn_ret_int(argv, -42), TARN_OK);
    descrip d = as_desc(argv[0]);
    EXPECT_TRUE(is_integer(d));
    EXPECT_EQ(d.vword.integr, -42);

    static const char text[] = "external";
    EXPECT_EQ(tarn_ret_cstr(argv, text), TARN_OK);
    d = as_desc(argv[0]);
    EXPECT_TRUE(is_string(d));
    EXPECT_EQ(d.dword, 8);
    EXPECT_EQ(d.vword.sptr, text);

    tarn_external blk{TARN_T_EXTERNAL, static_cast<tarn_word>(sizeof(tarn_external))};
    EXPECT_EQ(tarn_ret_external(argv, &blk), TARN_OK);
    d = as_desc(argv[0]);
    EXPECT_EQ(d.dword, DW_EXTERNAL);
    EXPECT_EQ(d.vword.bptr->external.title, TC_EXTERNAL);
    EXPECT_EQ(d.vword.bptr->external.blksize, blk.blksize);
}

// Arguments made by the run-time system are read by the helpers; a wrong type or a missing
// argument gives the error with the offending value in argv[0], or leaves it null.
TEST(ExternalHeader, ArgumentsAndTheirErrors) {
    b_real r{TC_REAL, 2.5};
    descrip nul = {DW_NULL, {0}};
    tarn_descrip argv[] = {as_ext(nul), as_ext(mk_int(7)), as_ext(mk_str(3, "abc")),
                           as_ext(mk_block(DW_REAL, as_block(&r)))};
    EXPECT_EQ(tarn_type(argv[1]), TARN_T_INTEGER);
    EXPECT_EQ(tarn_type(argv[2]), TARN_T_STRING);
    EXPECT_EQ(tarn_type(argv[3]), TARN_T_REAL);
    EXPECT_EQ(TARN_REALVAL(argv[3]), 2.5);

    tarn_word i = 0;
    EXPECT_EQ(tarn_arg_int(3, argv, 1, &i), 0);
    EXPECT_EQ(i, 7);
    const char *s = nullptr;
    size_t n = 0;
    EXPECT_EQ(tarn_arg_str(3, argv, 2, &s, &n), 0);
    EXPECT_EQ(std::string(s, n), "abc");
    EXPECT_TRUE(TARN_IS_NULL(argv[0]));

    EXPECT_EQ(tarn_arg_int(3, argv, 4, &i), TARN_E_INTEGER); // missing: no offending value
    EXPECT_TRUE(TARN_IS_NULL(argv[0]));
    EXPECT_EQ(tarn_arg_int(3, argv, 2, &i), TARN_E_INTEGER);
    EXPECT_EQ(argv[0].vword.sptr, argv[2].vword.sptr);
    EXPECT_EQ(tarn_arg_str(3, argv, 3, &s, &n), TARN_E_STRING);
    EXPECT_EQ(argv[0].dword, DW_REAL);

    // An external block is accepted only with the caller's tag in its first data word.
    alignas(tarn_external) unsigned char mem[offsetof(tarn_external, exdata) + sizeof(tarn_word)];
    auto *mine = reinterpret_cast<tarn_external *>(mem);
    mine->title = TARN_T_EXTERNAL;
    mine->blksize = static_cast<tarn_word>(sizeof mem);
    mine->exdata[0] = 1234;
    tarn_descrip xargv[2] = {as_ext(nul)};
    tarn_ret_external(&xargv[1], mine);
    tarn_external *got = nullptr;
    EXPECT_EQ(tarn_arg_external(1, xargv, 1, 1234, &got), 0);
    EXPECT_EQ(got, mine);
    EXPECT_EQ(tarn_arg_external(1, xargv, 1, 99, &got), TARN_E_TYPE);
    EXPECT_EQ(xargv[0].vword.bptr, mine);
    EXPECT_EQ(tarn_arg_external(3, argv, 1, 1234, &got), TARN_E_TYPE);
}

} // namespace
