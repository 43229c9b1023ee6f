// Input and output in process and under a pseudo-terminal: the line reader's return codes,
// the poll countdown of the input/output functions, and raw terminal input (getch, getche
// and kbhit read keys without a line end, echo as asked, and leave the terminal's mode as
// it was on every way out).
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "errmsg.h"
#include "fdefs.h"
#include "frame.h"
#include "interp.h"
#include "ralc.h"
#include "rsys.h"
#include "test_regions.h"

namespace fs = std::filesystem;

namespace {

// A program translated into icode in a fresh temporary directory.
class Program {
  public:
    explicit Program(const std::string &source) {
        char tmpl[] = "/tmp/io_test.XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::ofstream(dir_ / "p.tarn") << source;
        std::string cmd = std::string(TARN_BIN_DIR) + "/tarnc -s -o " + (dir_ / "p").string() +
                          " " + (dir_ / "p.tarn").string();
        ok_ = std::system(cmd.c_str()) == 0;
    }
    ~Program() { fs::remove_all(dir_); }
    bool ok() const { return ok_; }
    std::string icode() const { return (dir_ / "p").string(); }

  private:
    fs::path dir_;
    bool ok_ = false;
};

// The program running on the slave side of a new pseudo-terminal.
class OnTerminal {
  public:
    explicit OnTerminal(const Program &p) {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::string tarnx = std::string(TARN_BIN_DIR) + "/tarnx";
            std::string icode = p.icode();
            execl(tarnx.c_str(), tarnx.c_str(), icode.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ~OnTerminal() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool started() const { return pid_ > 0; }

    void type(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the terminal's output until it holds `text`; everything read so far is kept.
    bool wait_for(const std::string &text) {
        while (output_.find(text) == std::string::npos) {
            char buf[256];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            output_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    const std::string &output() const { return output_; }

    // The terminal's local modes as the slave side sees them.
    tcflag_t lflags() const {
        termios t{};
        tcgetattr(master_, &t);
        return t.c_lflag;
    }

    // Waits until the program has turned canonical input off: it is waiting for a key.
    bool wait_raw() {
        for (int i = 0; i < 2000; ++i) {
            if (!(lflags() & ICANON)) return true;
            usleep(5000);
        }
        return false;
    }

    int wait_status() {
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return status;
    }
    pid_t pid() const { return pid_; }

  private:
    int master_ = -1;
    pid_t pid_ = -1;
    bool waited_ = false;
    std::string output_;
};

// ---- In process ----

pf_marker frame{}; // stands for an active procedure, so that errors can become failure

class InProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        use_empty_regions();
        pfp = &frame;
        k_error = mk_int(-1);
        k_errornumber = 0;
        char tmpl[] = "/tmp/io_test.XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        pfp = nullptr;
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

// Each call of getstrg on a stream holding `text`, with its buffer size and mode: the
// returned count and the bytes stored.
TEST_F(InProcess, LineReaderCountsAndPushBack) {
    struct Case {
        std::string text;
        int maxi;
        bool untranslated;
        std::vector<std::pair<int, std::string>> calls;
    };
    const Case cases[] = {
        {"abcdef\n", 3, false, {{-2, "abc"}, {3, "def"}, {-1, ""}}},
        {"abc\nd", 3, false, {{3, "abc"}, {1, "d"}, {-1, ""}}},
        {"a\r\nb\rc\r", 8, false, {{1, "a"}, {1, "b"}, {1, "c"}, {-1, ""}}},
        {"a\r\nb\rc\r", 8, true, {{2, "a\r"}, {4, "b\rc\r"}, {-1, ""}}},
        {std::string("\0\n\n", 3), 8, false, {{1, std::string(1, '\0')}, {0, ""}, {-1, ""}}},
        {"", 8, false, {{-1, ""}}},
    };
    for (const Case &c : cases) {
        FILE *fp = fmemopen(const_cast<char *>(c.text.data()), c.text.size(), "r");
        ASSERT_NE(fp, nullptr);
        b_file fb{};
        fb.fd.fp = fp;
        fb.status = FST_READ | (c.untranslated ? FST_UNTRANSLATED : 0);
        for (const auto &[want, bytes] : c.calls) {
            char buf[16];
            int n = getstrg(buf, c.maxi, &fb);
            EXPECT_EQ(n, want) << c.text;
            int stored = n == -2 ? c.maxi : n < 0 ? 0 : n;
            EXPECT_EQ(std::string(buf, static_cast<size_t>(stored)), bytes) << c.text;
        }
        fclose(fp);
    }
}

// The functions that touch a stream halve the poll countdown (plus one), once per line
// end for write; writes does not.
TEST_F(InProcess, PollCountdownBeforeStreamOperations) {
    std::string name = (dir_ / "f").string();
    descrip a[4] = {nulldesc, mk_str(static_cast<word>(name.size()), name.c_str()), lit_desc("bc"),
                    nulldesc};
    ASSERT_EQ(Zopen(2, a), SIGNAL_RETURN);
    const descrip f = a[0];
    struct Case {
        const char *what;
        routine_t fn;
        std::vector<descrip> args;
        int halvings;
    };
    const Case cases[] = {
        {"writes", Zwrites, {f, lit_desc("abc")}, 0},
        {"write", Zwrite, {f, lit_desc("line")}, 1},
        {"write to two files", Zwrite, {f, lit_desc("x"), f, lit_desc("y")}, 2},
        {"flush", Zflush, {f}, 1},
        {"seek", Zseek, {f, mk_int(1)}, 1},
        {"where", Zwhere, {f}, 1},
        {"read", Zread, {f}, 1},
        {"reads", Zreads, {f, mk_int(2)}, 1},
        {"delay", Zdelay, {mk_int(0)}, 1},
        {"system", Zsystem, {lit_desc("true")}, 1},
        {"close", Zclose, {f}, 1},
        {"close again", Zclose, {f}, 0},
    };
    for (const Case &c : cases) {
        std::vector<descrip> args{nulldesc};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.resize(4, nulldesc);
        pollctr = 1000;
        int want = 1000;
        for (int i = 0; i < c.halvings; ++i)
            want = (want >> 1) + 1;
        EXPECT_EQ(c.fn(static_cast<int>(c.args.size()), args.data()), SIGNAL_RETURN) << c.what;
        EXPECT_EQ(pollctr, want) << c.what;
    }
}

// ---- Under a pseudo-terminal ----

constexpr tcflag_t COOKED = ICANON | ECHO;

TEST(RawInput, KeysWithAndWithoutEchoThenTheModeIsBack) {
    Program p(R"(procedure main()
  write("[", getch(), "]")
  write("[", getche(), "]")
  write(if kbhit() then "waiting" else "none waiting")
  until kbhit() do delay(5)
  write("<", getch(), ">")
  write("line ", read())
end
)");
    ASSERT_TRUE(p.ok());
    OnTerminal t(p);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_raw());
    t.type("x");
    ASSERT_TRUE(t.wait_for("[x]"));
    EXPECT_EQ(t.output().find('x'), t.output().find("[x]") + 1) << "getch echoed";
    ASSERT_TRUE(t.wait_raw());
    t.type("y");
    ASSERT_TRUE(t.wait_for("[y]"));
    EXPECT_NE(t.output().find("y[y]"), std::string::npos) << "getche did not echo";
    ASSERT_TRUE(t.wait_for("none waiting"));
    t.type("z");
    ASSERT_TRUE(t.wait_for("<z>"));
    // Now the program waits in read: the terminal is cooked again.
    for (int i = 0; i < 2000 && (t.lflags() & COOKED) != COOKED; ++i)
        usleep(5000);
    EXPECT_EQ(t.lflags() & COOKED, COOKED);
    t.type("ab\n");
    ASSERT_TRUE(t.wait_for("line ab"));
    int status = t.wait_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A signal that ends the program while it waits for a key restores the terminal first,
// and the program still ends by that signal.
TEST(RawInput, SignalWhileWaitingRestoresTheMode) {
    Program p("procedure main()\n  getch()\nend\n");
    ASSERT_TRUE(p.ok());
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        OnTerminal t(p);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.wait_raw());
        kill(t.pid(), sig);
        int status = t.wait_status();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
        EXPECT_EQ(t.lflags() & COOKED, COOKED) << "signal " << sig;
    }
}

// A run-time error after raw input finds the terminal restored.
TEST(RawInput, RunTimeErrorAfterAKeyLeavesTheModeRestored) {
    Program p("procedure main()\n  getche()\n  kbhit()\n  1 + []\nend\n");
    ASSERT_TRUE(p.ok());
    OnTerminal t(p);
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.wait_raw());
    t.type("k");
    ASSERT_TRUE(t.wait_for("Run-time error 102"));
    int status = t.wait_status();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(t.lflags() & COOKED, COOKED);
}

} // namespace
