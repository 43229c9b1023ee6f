// Run-time errors: the error table, conversion into failure, and the report formats of
// run-time, start-up and system errors and of the termination dump.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

#include "blocks.h"
#include "errmsg.h"
#include "init.h"
#include "interp.h"

namespace {

using ::testing::ExitedWithCode;
using ::testing::KilledBySignal;

// A regular expression that matches exactly the text s, nothing before or after.
std::string exactly(const std::string &s) {
    std::string re = "^";
    for (char c : s) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
        re += c;
    }
    return re + "$";
}

// Stands for an active procedure, laid out as a call leaves one: the procedure value just
// below the marker (no arguments) and a return address after an invoke instruction, so that
// a traceback can walk it.
word call_site[2] = {};
struct {
    descrip proc{DW_NULL, {0}};
    pf_marker marker{};
} call;
pf_marker &frame = []() -> pf_marker & {
    call.marker.pf_ipc = call_site + 2;
    return call.marker;
}();

class Errors : public ::testing::Test {
  protected:
    void SetUp() override {
        pfp = nullptr;
        k_error = mk_int(0);
        k_dump = mk_int(0);
        dodump = 0;
        ixinited = 0;
    }
};

TEST_F(Errors, TableIsAscendingAndEnded) {
    int prev = 0;
    const errtab_entry *e = errtab;
    for (; e->err_no != 0; ++e) {
        EXPECT_GT(e->err_no, prev);
        EXPECT_NE(*e->errmsg, '\0');
        prev = e->err_no;
    }
    EXPECT_STREQ(e->errmsg, "");
    EXPECT_EQ(prev, 600);
    EXPECT_STREQ(errtext(101), "integer expected or out of range");
    EXPECT_STREQ(errtext(147), "window attribute cannot be read or written as requested");
    EXPECT_STREQ(errtext(307), "inadequate space in block region");
    EXPECT_STREQ(errtext(999), "");
    EXPECT_STREQ(errtext(0), "");
}

TEST_F(Errors, ErrorBecomesFailureWhileErrorKeywordIsSet) {
    pfp = &frame;
    k_error = mk_int(1);
    descrip v = mk_str(3, "abc");
    err_msg(103, &v); // returns: converted
    EXPECT_EQ(k_errornumber, 103);
    EXPECT_STREQ(k_errortext, "string expected");
    EXPECT_EQ(k_errorvalue.vword.sptr, v.vword.sptr);
    EXPECT_EQ(have_errval, 1);
    EXPECT_EQ(k_error.vword.integr, 0);
    // The next one is reported.
    EXPECT_EXIT(err_msg(101, nullptr), ExitedWithCode(1), "Run-time error 101\n");

    k_error = mk_int(-1);
    err_msg(999, nullptr);
    irunerr(205, 7);
    EXPECT_EQ(k_error.vword.integr, -3);
    EXPECT_EQ(k_errornumber, 205);
    EXPECT_EQ(k_errorvalue.vword.integr, 7);
    k_error = mk_int(INT32_MIN + 1);
    err_msg(999, nullptr);
    err_msg(999, nullptr);
    EXPECT_EQ(k_error.vword.integr, INT32_MIN); // stays negative, still converting
    EXPECT_STREQ(k_errortext, "");
    EXPECT_EQ(have_errval, 0);
    EXPECT_TRUE(is_null(k_errorvalue));
}

TEST_F(Errors, RecordedErrorIsReportedByNumberZero) {
    pfp = &frame;
    k_error = mk_int(1);
    descrip v = mk_int(42);
    rec_error(306, nullptr);
    err_msg(0, &v); // the recorded error wins over the argument
    EXPECT_EQ(k_errornumber, 306);
    EXPECT_EQ(have_errval, 0);
    rec_error(205, &v);
    k_error = mk_int(1);
    err_msg(0, nullptr);
    EXPECT_EQ(k_errornumber, 205);
    EXPECT_EQ(have_errval, 1);
    EXPECT_EQ(k_errorvalue.vword.integr, 42);
}

TEST_F(Errors, NoConversionBeforeMainOrForFatalErrors) {
    k_error = mk_int(5);
    rec_error(306, nullptr);
    EXPECT_EXIT(err_msg(0, nullptr), ExitedWithCode(1),
                exactly("\nRun-time error 306 in startup code\n"
                        "inadequate space in string region\n"));
    pfp = &frame;
    EXPECT_EXIT(fatalerr(301, nullptr), ExitedWithCode(1),
                "^\nRun-time error 301\nFile [^\n]*; Line [0-9]+\n"
                "evaluation stack overflow\nTraceback:\n");
}

TEST_F(Errors, ReportShowsMessageAndOffendingValue) {
    pfp = &frame;
    descrip s = mk_str(3, "a\"b");
    EXPECT_EXIT(err_msg(103, &s), ExitedWithCode(1),
                "^\nRun-time error 103\nFile [^\n]*; Line [0-9]+\nstring expected\n"
                "offending value: \"a\\\\\"b\"\nTraceback:\n");
    descrip longer = mk_str(20, "abcdefghijklmnopqrst");
    EXPECT_EXIT(err_msg(103, &longer), ExitedWithCode(1),
                "\noffending value: \"abcdefghijklmnop\\.\\.\\.\"\n");
    EXPECT_EXIT(irunerr(205, -12), ExitedWithCode(1), "\ninvalid value\noffending value: -12\n");
    // A number outside the table has an empty message line.
    EXPECT_EXIT(err_msg(999, nullptr), ExitedWithCode(1),
                "^\nRun-time error 999\nFile [^\n]*; Line [0-9]+\n\nTraceback:\n");
}

TEST_F(Errors, StartupAndSystemErrors) {
    EXPECT_EXIT(error(nullptr, "no icode file specified"), ExitedWithCode(1),
                exactly("error in startup code\nno icode file specified\n"));
    EXPECT_EXIT(error("prog", "cannot open interpreter file"), ExitedWithCode(1),
                exactly("error in startup code\nprog: cannot open interpreter file\n"));
    EXPECT_EXIT(syserr("empty activator stack\n"), ExitedWithCode(1),
                exactly("System error in startup code\nempty activator stack\n\n"));
    pfp = &frame;
    EXPECT_EXIT(err(0, nullptr), ExitedWithCode(1),
                "^System error at line [0-9]+ in [^\n]*\ncall to 'err'\n\n$");
}

TEST_F(Errors, CoreImageUnderTarncore) {
    dodump = 1;
    EXPECT_EXIT(error(nullptr, "bad icode file"), KilledBySignal(SIGABRT),
                "error in startup code\nbad icode file\n");
    pfp = &frame;
    EXPECT_EXIT(fatalerr(302, nullptr), KilledBySignal(SIGABRT), "memory violation\n");
}

TEST_F(Errors, SignalTraps) {
    pfp = &frame;
    EXPECT_EXIT(fpetrap(SIGFPE), ExitedWithCode(1),
                "Run-time error 204\n.*real overflow, underflow, or division by zero\n");
    EXPECT_EXIT(
        {
            signal(SIGSEGV, segvtrap);
            raise(SIGSEGV);
        },
        ExitedWithCode(1), "Run-time error 302\n.*memory violation\n");
    // A fault while the report walks a broken frame chain ends the traceback at once.
    EXPECT_EXIT(
        {
            signal(SIGSEGV, segvtrap);
            pfp = reinterpret_cast<pf_marker *>(alignof(pf_marker) * 2);
            raise(SIGSEGV);
        },
        ExitedWithCode(1), "memory violation\nTraceback:\n(.|\n)*\\[Traceback failed\\]\n");
}

TEST_F(Errors, TerminationDumpOnlyWhenAskedAndStarted) {
    static b_coexpr mainblk{};
    mainblk.title = TC_COEXPR;
    mainblk.id = 1;
    mainblk.size = 3;
    k_current = mk_block(DW_COEXPR, as_block(&mainblk));
    EXPECT_EXIT(c_exit(4), ExitedWithCode(4), "^$");
    k_dump = mk_int(1);
    EXPECT_EXIT(c_exit(0), ExitedWithCode(0), "^$"); // not started yet
    ixinited = 1;
    EXPECT_EXIT(c_exit(0), ExitedWithCode(0), "^\nTermination dump:\n\nco-expression #1\\(3\\)\n");
}

TEST_F(Errors, StandardErrorBuffering) {
    // Text without a newline stays in the buffer and is lost by _exit unless unbuffered.
    EXPECT_EXIT(
        {
            noerrbuf = 0;
            set_errbuf();
            fputs("kept", stderr);
            _exit(0);
        },
        ExitedWithCode(0), "^$");
    EXPECT_EXIT(
        {
            noerrbuf = 1;
            set_errbuf();
            fputs("shown", stderr);
            _exit(0);
        },
        ExitedWithCode(0), "^shown$");
}

} // namespace
