// --help of every tool: the usage on standard output and status 0, while a wrong command
// line still gives the usage on standard error with a failing status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "run_tools.h"

namespace {

namespace fs = std::filesystem;

using run_tools::Outcome;

// Runs one command line in a fresh directory, removed once the outcome is held in o. The quotes
// close before args, so the shell splits it into tool and options; the empty standard input keeps
// a tool from waiting for input.
Outcome run(const std::string &args) {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/tarn-help-XXXXXX";
    fs::path dir = mkdtemp(tmpl);
    Outcome o = run_tools::run_shell("cd '" + dir.string() + "' && '" + TARN_BIN_DIR + "'/" + args +
                                         " </dev/null",
                                     dir / "out", dir / "err");
    fs::remove_all(dir);
    return o;
}

// The programs named after --help do not exist in the fresh directory, so status 0 also shows that
// they were not needed.
TEST(ToolsHelp, HelpGoesToStandardOutput) {
    const char *cases[][2] = {
        {"tarnx", "tarnx --help"}, {"tarnx", "tarnx -x --help prog"},
        {"tarnc", "tarnc --help"}, {"tarnc", "tarnc -s --help prog.tarn"},
        {"tasm", "tasm --help"},   {"tasm", "tasm -d --help prog"},
        {"tarn", "tarn --help"},
    };
    for (auto [tool, args] : cases) {
        SCOPED_TRACE(args);
        Outcome o = run(args);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        // Searching backwards from position 0 tests for a prefix. The space after the name tells
        // "tarn" from "tarnx".
        EXPECT_EQ(o.out.rfind(std::string("usage: ") + tool + " ", 0), 0u) << o.out;
        EXPECT_NE(o.out.find("--help"), std::string::npos);
    }
}

// Only the start of the error text is fixed, so usage details can change freely; the status
// differs by tool.
TEST(ToolsHelp, WrongCommandLinesStillFail) {
    struct Case {
        const char *args;
        int status;
        const char *err_start;
    } cases[] = {
        {"tarnc --hlep", 1, "tarnc: unknown option --hlep\nusage: tarnc "},
        {"tarnc", 1, "tarnc: no source file given\nusage: tarnc "},
        {"tasm --hlep", 2, "usage: tasm "},
        {"tarnx", 1, "error in startup code\nno icode file specified\n"},
        {"tarnx -x", 1, "error in startup code\nno icode file specified\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        Outcome o = run(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err.rfind(c.err_start, 0), 0u) << o.err;
    }
}

} // namespace
