// The tarnc command line: the default and explicit output names, the executable icode file
// and its shell prefix, -x, exit statuses and where diagnostics go.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_tools.h"

namespace {

namespace fs = std::filesystem;

using run_tools::Outcome;
using run_tools::slurp;

class TarncCli : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/tarnc-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    void source(const std::string &name, const std::string &text) {
        std::ofstream(dir / name) << text;
    }

    // Runs the shell command in dir with stdout and stderr captured.
    Outcome sh(const std::string &command) {
        return run_tools::run_shell("cd '" + dir.string() + "' && " + command, dir / "out.txt",
                                    dir / "err.txt");
    }
    static std::string tarnc() { return std::string("'") + TARN_BIN_DIR + "/tarnc'"; }
};

TEST_F(TarncCli, DefaultOutputRunsThroughItsShellPrefix) {
    source("hello.tarn", "procedure main()\n  write(\"ran\")\nend\n");
    Outcome r = sh(tarnc() + " -s hello.tarn");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::exists(dir / "hello"));
    EXPECT_NE(fs::status(dir / "hello").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(slurp(dir / "hello").rfind("#!/bin/sh\n", 0), 0u);
    Outcome p = sh("./hello");
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "ran\n");
}

TEST_F(TarncCli, OutputNameWithQuotesAndRunAtOnce) {
    source("p.tarn", "procedure main()\n  write(\"at once\")\nend\n");
    fs::create_directory(dir / "it's $(here)");
    Outcome r = sh(tarnc() + " -s -o \"it's \\$(here)/prog\" p.tarn -x ignored");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "at once\n");
    Outcome again = sh("\"./it's \\$(here)/prog\"");
    EXPECT_EQ(again.out, "at once\n");
}

TEST_F(TarncCli, ErrorsGoToStandardErrorWithStatusOne) {
    source("bad.tarn", "procedure main()\n  next\nend\n");
    Outcome r = sh(tarnc() + " -s bad.tarn -x");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bad.tarn:2:3: error: 'next' outside a loop\n");
    EXPECT_FALSE(fs::exists(dir / "bad"));
    Outcome missing = sh(tarnc() + " -s nothere.tarn");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "nothere.tarn:0:0: error: cannot open file\n");
    EXPECT_EQ(sh(tarnc() + " -z bad.tarn").status, 1);
    EXPECT_EQ(sh(tarnc() + " -s").status, 1);
}

TEST_F(TarncCli, WarningsDoNotFailAndSourceIsNeverOverwritten) {
    source("w.tarn", "procedure main()\n  x := 1\nend\n");
    Outcome r = sh(tarnc() + " -s -u w.tarn");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "w.tarn:2:3: warning: undeclared identifier 'x'\n");
    Outcome clash = sh(tarnc() + " -s -o w.tarn w.tarn");
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(slurp(dir / "w.tarn"), "procedure main()\n  x := 1\nend\n");
}

} // namespace
