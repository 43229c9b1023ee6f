// The tarn driver: runs a program from its source through a private per-user cache, from
// read-only folders and as a #! script, passes the exit status through, translates again
// only when a source it used changes, and prints its usage.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_tools.h"

namespace {

namespace fs = std::filesystem;

using run_tools::Outcome;
using run_tools::slurp;

class TarnDriver : public ::testing::Test {
  protected:
    fs::path dir, cache;
    void SetUp() override {
        char tmpl[] = "/tmp/tarn-driver-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        cache = dir / "cache";
        fs::create_directory(dir / "src");
    }
    void TearDown() override {
        fs::permissions(dir / "src", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    void source(const std::string &name, const std::string &text) {
        std::ofstream(dir / "src" / name) << text;
    }
    // Runs the shell command in dir/src with the cache in dir/cache and tarn on PATH.
    Outcome sh(const std::string &command, const std::string &env = "") {
        return run_tools::run_shell("cd '" + (dir / "src").string() + "' && env XDG_CACHE_HOME='" +
                                        cache.string() + "' PATH='" + TARN_BIN_DIR +
                                        ":/usr/bin:/bin' " + env + " " + command,
                                    dir / "out", dir / "err");
    }
    // The files of the cache: the cached translations, with their inode numbers, which
    // change whenever a translation is written again.
    std::vector<std::pair<std::string, ino_t>> cached() {
        std::vector<std::pair<std::string, ino_t>> v;
        for (const auto &e : fs::directory_iterator(cache / "tarn")) {
            struct stat st {};
            lstat(e.path().c_str(), &st);
            v.emplace_back(e.path().filename().string(), st.st_ino);
        }
        return v;
    }
};

const char *const echo_program = "procedure main(args)\n"
                                 "  every writes(&progname | \" \" || !args)\n"
                                 "  write()\n"
                                 "  exit(*args)\n"
                                 "end\n";

TEST_F(TarnDriver, RunsFromAReadOnlyFolderAndPassesTheStatusThrough) {
    source("echo.tarn", echo_program);
    fs::permissions(dir / "src", fs::perms::owner_read | fs::perms::owner_exec);
    Outcome r = sh("tarn echo.tarn a 'b c' -x");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "echo.tarn a b c -x\n");
    EXPECT_EQ(r.err, "");
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir / "src"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"echo.tarn"}); // nothing beside the source
    // The cache is private: its folder is open to its owner only.
    EXPECT_EQ(fs::status(cache / "tarn").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(cached().size(), 1u);
    EXPECT_EQ(sh("tarn echo.tarn").status, 0);
}

TEST_F(TarnDriver, ExitStatusesAndErrors) {
    source("err.tarn", "procedure main()\n  x := 1 + []\nend\n");
    source("bad.tarn", "procedure main()\n  x := )\nend\n");
    source("stop.tarn", "procedure main()\n  stop(\"halt\")\nend\n");
    struct Case {
        const char *command;
        int status;
        const char *out, *err_start;
    } cases[] = {
        {"tarn err.tarn", 1, "", "\nRun-time error 102\nFile err.tarn; Line 2\n"},
        {"tarn stop.tarn", 1, "", "halt\n"},
        {"tarn bad.tarn", 1, "", "bad.tarn:2:8: error: syntax error"},
        {"tarn absent.tarn", 1, "", "absent.tarn:0:0: error: cannot open file\n"},
        {"tarn", 2, "", "tarn: no program given\nusage: tarn program.tarn"},
        {"tarn -q err.tarn", 2, "", "tarn: unknown option -q\nusage: tarn program.tarn"},
        {"tarn --help", 0, "usage: tarn program.tarn [argument ...]\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        Outcome r = sh(c.command);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 0)
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        else
            EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    }
}

TEST_F(TarnDriver, HashBangScript) {
    source("script", std::string("#!/usr/bin/env tarn\n") + echo_program);
    fs::permissions(dir / "src" / "script", fs::perms::owner_exec, fs::perm_options::add);
    Outcome r = sh("./script one two");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "./script one two\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(TarnDriver, TranslatesAgainOnlyWhenASourceChanges) {
    fs::create_directory(dir / "lib");
    source("main.tarn", "link util\nprocedure main()\n  write(f())\nend\n");
    std::ofstream(dir / "lib" / "util.tarn") << "procedure f()\n  return \"from lib\"\nend\n";
    const std::string tpath = "TPATH='" + (dir / "lib").string() + "'";
    EXPECT_EQ(sh("tarn main.tarn", tpath).out, "from lib\n");
    auto first = cached();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(sh("tarn main.tarn", tpath).out, "from lib\n");
    EXPECT_EQ(cached(), first); // not translated again

    // A changed linked file, then a file that now comes first in the link search.
    std::ofstream(dir / "lib" / "util.tarn") << "procedure f()\n  return \"changed\"\nend\n";
    EXPECT_EQ(sh("tarn main.tarn", tpath).out, "changed\n");
    auto second = cached();
    EXPECT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    source("util.tarn", "procedure f()\n  return \"beside\"\nend\n");
    EXPECT_EQ(sh("tarn main.tarn", tpath).out, "beside\n");
    EXPECT_NE(cached(), second);
    // Another search path is another translation.
    EXPECT_EQ(sh("tarn main.tarn", "TPATH=/nonexistent").out, "beside\n");
    EXPECT_EQ(cached().size(), 2u);
}

TEST_F(TarnDriver, TheCacheIsInTheHomeFolderUnlessXdgNamesAnAbsoluteOne) {
    source("echo.tarn", echo_program);
    const std::string home = (dir / "home").string();
    for (std::string xdg : {"", "relative/cache"}) {
        SCOPED_TRACE("XDG_CACHE_HOME=" + xdg);
        Outcome r = sh("env XDG_CACHE_HOME='" + xdg + "' HOME='" + home + "' tarn echo.tarn");
        EXPECT_EQ(r.out, "echo.tarn\n");
        for (const fs::path &made : {dir / "home" / ".cache", dir / "home" / ".cache" / "tarn"})
            EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all)
                << made;
        EXPECT_FALSE(fs::exists(dir / "src" / "relative"));
    }
}

TEST_F(TarnDriver, AnUnusableCacheStillRunsAndAnOpenOneIsClosed) {
    source("echo.tarn", echo_program);
    std::ofstream(dir / "blocker") << "a file where the cache folder would go";
    cache = dir / "blocker";
    Outcome r = sh("tarn echo.tarn x");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "echo.tarn x\n");
    EXPECT_EQ(r.err, "");

    // A cache folder that others may write to is closed to them before it is used...
    fs::create_directories(dir / "shared" / "tarn");
    fs::permissions(dir / "shared" / "tarn", fs::perms::all);
    cache = dir / "shared";
    EXPECT_EQ(sh("tarn echo.tarn y").out, "echo.tarn y\n");
    EXPECT_EQ(fs::status(cache / "tarn").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(cached().size(), 1u);
    // ... and one that belongs to another user is left alone.
    if (geteuid() == 0) {
        fs::create_directories(dir / "other" / "tarn");
        ASSERT_EQ(chown((dir / "other" / "tarn").c_str(), 12345, 12345), 0);
        cache = dir / "other";
        EXPECT_EQ(sh("tarn echo.tarn z").out, "echo.tarn z\n");
        EXPECT_TRUE(fs::is_empty(dir / "other" / "tarn"));
    }
}

} // namespace
