// The sizing environment variables at their extremes: zero, tiny, negative, past the limit
// and not numeric. Every value either runs a program that collects strings and blocks and
// uses co-expressions and recursion to its right result, or ends with its start-up or
// run-time error; none may corrupt the interpreter's memory (the sanitizer build checks).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "run_tools.h"

namespace {

namespace fs = std::filesystem;

const char *const program = R"(procedure main()
  L := []
  every i := 1 to 2000 do put(L, "s" || i)
  collect()
  s := ""
  every s ||:= !L
  collect()
  c := create (1 to 3)
  every writes(|@c)
  write(" ", *s, " ", L[1], L[2000], " ", depth(30))
end
procedure depth(n)
  return if n = 0 then 0 else 1 + depth(n - 1)
end
)";
const char *const result = "123 8893 s1s2000 30\n";

using run_tools::slurp;

class Environment : public ::testing::Test {
  protected:
    static fs::path dir;
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/tarn-env-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream(dir / "p.tarn") << program;
        std::string cmd = std::string("'") + TARN_BIN_DIR + "/tarnc' -s -o '" +
                          (dir / "p").string() + "' '" + (dir / "p.tarn").string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }
};
fs::path Environment::dir;

struct Case {
    const char *name, *value;
    int status;      // expected exit status
    const char *err; // the start of the expected standard error
};

TEST_F(Environment, ExtremeValuesRunOrEndWithTheirError) {
    const std::string out_of_range = "error in startup code\n: environment variable out of range: ";
    const std::string not_numeric = "error in startup code\n: environment variable not numeric: ";
    const Case cases[] = {
        // The qualifier list grows from any size, even one too small for a single entry.
        {"QLSIZE", "0", 0, ""},
        {"QLSIZE", "1", 0, ""},
        {"QLSIZE", "2", 0, ""},
        {"QLSIZE", "3", 0, ""},
        {"QLSIZE", "9", 0, ""},
        {"STRSIZE", "0", 0, ""},
        {"STRSIZE", "1", 0, ""},
        {"BLKSIZE", "0", 0, ""},
        {"BLKSIZE", "1", 0, ""},
        {"IXCUSHION", "0", 0, ""},
        {"IXGROWTH", "0", 0, ""},
        {"TRACE", "4294967296", 0, ""}, // wraps to 0
        {"MSTKSIZE", "0", 1, "\nRun-time error 303 in startup code\n"},
        {"MSTKSIZE", "3", 1, "\nRun-time error 303 in startup code\n"},
        {"COEXPSIZE", "0", 1, "\nRun-time error 308\n"},
        {"QLSIZE", "4294967296", 1, "out of range"},
        {"STRSIZE", "-1", 1, "out of range"},
        {"BLKSIZE", "99999999999999999999999", 1, "out of range"},
        {"COEXPSIZE", "-0", 1, "out of range"},
        {"IXGROWTH", "4294967295", 1, "out of range"},
        {"QLSIZE", " 5", 1, "not numeric"},
        {"STRSIZE", "1e6", 1, "not numeric"},
        {"TRACE", "--1", 1, "not numeric"},
        {"MSTKSIZE", "0x10", 1, "not numeric"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        std::string cmd = std::string(c.name) + "='" + c.value + "' '" + TARN_BIN_DIR +
                          "/tarnx' '" + (dir / "p").string() + "' >'" + (dir / "out").string() +
                          "' 2>'" + (dir / "err").string() + "'";
        int st = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(st));
        EXPECT_EQ(WEXITSTATUS(st), c.status);
        std::string out = slurp(dir / "out"), err = slurp(dir / "err");
        std::string want = c.err;
        if (want == "out of range" || want == "not numeric")
            want = (want == "out of range" ? out_of_range : not_numeric) + c.name + "=" + c.value +
                   "\n";
        if (c.status == 0) {
            EXPECT_EQ(out, result);
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err.substr(0, want.size()), want);
        }
    }
}

} // namespace
