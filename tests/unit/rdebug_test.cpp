// Source positions from the line and file-name tables, the trace-line prefix, and the last
// traceback line for each form of failed operation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "icode.h"
#include "init.h"
#include "interp.h"
#include "opcode.h"
#include "ralc.h"
#include "rdebug.h"

namespace {

// Exercises the position lookups and the trace printers in-process, through the interpreter's
// global variables. Fixture tests first point the code bounds and both tables at small arrays,
// then look up instruction addresses. The printing tests capture standard error and compare it
// exactly, spaces and newline included. For a failed operation, the operation code, argument count
// and argument area are set as globals before the printer runs, while a call's frame is passed
// directly.
descrip str(const char *s) {
    descrip d{};
    d.dword = static_cast<word>(std::strlen(s));
    d.vword.sptr = const_cast<char *>(s);
    return d;
}

// A loaded program of 16 instruction words: two source files and four line entries.
class Positions : public ::testing::Test {
  protected:
    word words[16] = {};
    // "first.tarn" takes 10 bytes and its terminator one more, so the second name starts at offset
    // 11, the value used in files[1].
    char names[32] = "first.tarn\0second.tarn";
    ipc_line lines[4] = {{8, pack_position(3, 5)},
                         {16, pack_position(4, 1)},
                         {32, pack_position(9, 12)},
                         {48, pack_position(10, 2)}};
    ipc_fname files[2] = {{0, 0}, {32, 11}};

    void SetUp() override {
        code = reinterpret_cast<char *>(words);
        ecode = code + sizeof words;
        strcons = names;
        point_tables(lines, 4, files, 2);
    }
    void TearDown() override {
        // The globals point into this fixture object, which is destroyed after each test, so they
        // must be cleared here.
        code = ecode = strcons = nullptr;
        point_tables(nullptr, 0, nullptr, 0);
    }
    void point_tables(ipc_line *l, int nl, ipc_fname *f, int nf) {
        ilines = l;
        elines = l + nl;
        filenms = f;
        efilenms = f + nf;
    }
    // Offsets are in bytes but the pointer steps by 4-byte words: 32 gives words + 8. Offset 64 is
    // ecode itself, the first address outside the code.
    const word *at(int offset) const { return words + offset / 4; }
};

TEST_F(Positions, LineAndColumnOfTheEntryInForce) {
    struct Case {
        int offset, line, column;
    } cases[] = {
        {0, 3, 5},   // before the first entry: the first entry
        {8, 3, 5},   // exactly at an entry
        {12, 3, 5},  // between entries
        {16, 4, 1},  //
        {44, 9, 12}, //
        {60, 10, 2}, // after the last entry
    };
    for (const Case &c : cases) {
        EXPECT_EQ(findline(at(c.offset)), c.line) << c.offset;
        EXPECT_EQ(findloc(at(c.offset)), pack_position(c.line, c.column)) << c.offset;
    }
}

TEST_F(Positions, OutsideTheCodeOrWithoutTables) {
    EXPECT_EQ(findline(at(64)), 0);
    EXPECT_EQ(findline(at(-4)), 0);
    EXPECT_STREQ(findfile(at(64)), "?");
    // Offset 8 is inside the code, so these results come from the empty tables alone.
    point_tables(lines, 0, files, 0);
    EXPECT_EQ(findline(at(8)), 0);
    EXPECT_STREQ(findfile(at(8)), "?");
}

TEST_F(Positions, FileOfTheLastEntryNotAfterTheInstruction) {
    EXPECT_STREQ(findfile(at(0)), "first.tarn");
    EXPECT_STREQ(findfile(at(28)), "first.tarn");
    EXPECT_STREQ(findfile(at(32)), "second.tarn");
    EXPECT_STREQ(findfile(at(60)), "second.tarn");
}

TEST_F(Positions, FileTableMissingTheCodeEndsTheRun) {
    // With the first entry moved to 4, offset 0 precedes every file entry. Unlike the line table,
    // there is no falling back to the first entry: the process exits with status 1.
    files[0].ipc = 4;
    EXPECT_EXIT(findfile(at(0)), ::testing::ExitedWithCode(1), "^bad ipc/file name table\n$");
}

// What f writes on standard error.
template <class F>
std::string stderr_of(F f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

TEST(TracePrefix, FileLineAndLevel) {
    EXPECT_EQ(stderr_of([] { showline("a.tarn", 7); }), "a.tarn       :    7  ");
    // The name field holds 13 characters and keeps the end of a longer name; the number is padded
    // to four columns, which 12345 overruns.
    EXPECT_EQ(stderr_of([] { showline("directory/abcdefghij.tarn", 12345); }),
              "cdefghij.tarn: 12345  ");
    EXPECT_EQ(stderr_of([] { showline("exactly13.tar", 1); }), "exactly13.tar:    1  ");
    EXPECT_EQ(stderr_of([] { showline("anything", 0); }), "             :       ");
    EXPECT_EQ(stderr_of([] { showlevel(3); }), "| | | ");
    EXPECT_EQ(stderr_of([] { showlevel(0); }), "");
}

TEST(FailedOperation, EachForm) {
    // Operators print from args[1] on; scanning, activation and invocation also show args[0], here
    // "subj".
    descrip args[4] = {str("subj"), mk_int(1), str("b"), mk_int(3)};
    struct Case {
        word op;
        word nargs;
        const char *line;
    } cases[] = {
        {OP_PLUS, 2, "{1 + \"b\"}\n"},
        {OP_NEG, 1, "{-1}\n"},
        {OP_BANG, 1, "{!1}\n"},
        {OP_SECT, 3, "{1[\"b\":3]}\n"},
        {OP_SUBSC, 2, "{1[\"b\"]}\n"},
        {OP_TOBY, 3, "{1 to \"b\" by 3}\n"},
        {OP_BSCAN, 2, "{\"subj\" ? ..}\n"},
        {OP_COACT, 2, "{\"subj\" @ 1}\n"},
        {OP_CREATE, 0, "{create ..}\n"},
        {OP_KEYWORD, 0, "bad keyword reference\n"},
        {OP_LLIST, 3, "[ ... ]\n"},
        {OP_INVOKE, 2, "\"subj\"(1,\"b\")\n"},
        {OP_ESCAN, 1, "{?1}\n"},
        {OP_PUSH1, 0, "\n"}, // no operator block: nothing is read
    };
    word *saved_ipc = ipc;
    ipc = nullptr;
    xargp = args;
    for (const Case &c : cases) {
        lastop = c.op;
        xnargs = c.nargs;
        EXPECT_EQ(stderr_of(ttrace), c.line) << c.op;
    }
    xargp = nullptr;
    ipc = saved_ipc;
}

TEST(FailedOperation, TracebackLineOfAFrame) {
    descrip args[2] = {mk_int(4), str("x")};
    descrip proc = str("notproc");
    EXPECT_EQ(stderr_of([&] { xtrace(&proc, 2, args, 0, "f.tarn"); }), "\"notproc\"(4,\"x\")\n");
    // The count decides what is printed: with 0, both values in args are ignored.
    EXPECT_EQ(stderr_of([&] { xtrace(&proc, 0, args, 8, "f.tarn"); }),
              "\"notproc\"() from line 8 in f.tarn\n");
    EXPECT_EQ(stderr_of([] { xtrace(nullptr, 0, nullptr, 0, ""); }), "????\n");
}

} // namespace
