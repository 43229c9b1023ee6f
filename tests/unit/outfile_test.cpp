// Output files of the tools: replaced whole when regular or new, written through when a
// device or a FIFO, refused when a directory; symbolic links are followed and kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "outfile.h"
#include "run_tools.h"

namespace {

namespace fs = std::filesystem;

using run_tools::slurp;

// Gives each test its own scratch directory. TearDown also runs after a failed assertion, and
// remove_all deletes symbolic links without following them, so links to devices or elsewhere leave
// their targets alone.
class OutFile : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so this must be a writable array rather than a
        // pointer to a literal.
        char tmpl[] = "/tmp/tarn-outfile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // The names in dir: a temporary file left behind would show here.
    std::string listing() {
        std::string s;
        // Iteration order is unspecified: a test may compare the text itself only when one entry
        // is expected.
        for (const auto &e : fs::directory_iterator(dir))
            s += e.path().filename().string() + " ";
        return s;
    }
    static struct stat status(const fs::path &p) {
        // lstat describes a link itself, not its target. The zeroed struct makes a failed call
        // yield mode 0, which matches no file kind.
        struct stat st {};
        EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
        return st;
    }
};

TEST_F(OutFile, NewAndRegularFilesAreReplacedWhole) {
    // Fixes the process-wide mask so that the modes are predictable: 0777 less 022 is 0755 with
    // the flag true, 0666 less 022 is 0644 with it false.
    mode_t mask = umask(022);
    outfile::write((dir / "new").string(), "first", true);
    EXPECT_EQ(slurp(dir / "new"), "first");
    EXPECT_EQ(status(dir / "new").st_mode & 07777, 0755u);
    outfile::write((dir / "plain").string(), "data", false);
    EXPECT_EQ(status(dir / "plain").st_mode & 07777, 0644u);

    // A reader that opened the old file keeps reading the old contents.
    int old = open((dir / "new").c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    outfile::write((dir / "new").string(), "second, longer", true);
    EXPECT_EQ(slurp(dir / "new"), "second, longer");
    // The open descriptor still refers to the old file. Had the file been rewritten in place, this
    // read would return the 14 bytes of the new text instead of 5. The zeros left in buf terminate
    // the string.
    char buf[16] = {};
    EXPECT_EQ(read(old, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf), "first");
    close(old);
    // Only the length is compared because the order may vary; a leftover file would make it
    // longer.
    EXPECT_EQ(listing().size(), std::string("new plain ").size()) << listing();
    umask(mask);
}

TEST_F(OutFile, SymbolicLinksAreFollowedAndKept) {
    fs::create_directory(dir / "sub");
    std::ofstream(dir / "sub" / "target") << "old";
    fs::create_symlink("sub/target", dir / "link");
    // Relative targets resolve from the directory holding the link, so link2 leads to link and
    // then to dir/sub/target, whatever the working directory is.
    fs::create_symlink("link", dir / "link2");
    fs::create_symlink("sub/absent", dir / "dangling");
    outfile::write((dir / "link2").string(), "through two links", false);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2"));
    EXPECT_EQ(slurp(dir / "sub" / "target"), "through two links");
    outfile::write((dir / "dangling").string(), "made", false);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    EXPECT_EQ(slurp(dir / "sub" / "absent"), "made");
    // A link to itself never resolves to a file, so the write must throw.
    fs::create_symlink("loop", dir / "loop");
    EXPECT_THROW(outfile::write((dir / "loop").string(), "x", false), std::runtime_error);
}

TEST_F(OutFile, SpecialFilesAreWrittenThroughAndKeepTheirKindAndMode) {
    struct stat before = status("/dev/null");
    outfile::write("/dev/null", "discarded", true);
    struct stat after = status("/dev/null");
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    // The flag was true, so equal modes also show that no execute bits were added to the device.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);

    fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0640), 0);
    std::string got;
    // Opening a FIFO blocks until the other end is opened too, so the reader needs its own thread.
    // The join must precede any use of got.
    std::thread reader([&] { got = slurp(fifo); });
    outfile::write(fifo.string(), "down the pipe", true);
    reader.join();
    EXPECT_EQ(got, "down the pipe");
    EXPECT_TRUE(S_ISFIFO(status(fifo).st_mode));
    EXPECT_EQ(status(fifo).st_mode & 07777, 0640u);

    fs::create_symlink("/dev/null", dir / "to-null");
    outfile::write((dir / "to-null").string(), "discarded", false);
    EXPECT_TRUE(fs::is_symlink(dir / "to-null"));
    EXPECT_TRUE(S_ISCHR(status("/dev/null").st_mode));
}

TEST_F(OutFile, DirectoriesAndMissingFoldersAreRefused) {
    fs::create_directory(dir / "d");
    struct Case {
        fs::path path;
        std::string message;
    } cases[] = {
        {dir / "d", "cannot write " + (dir / "d").string() + ": it is a directory"},
        {dir / "none" / "x",
         "cannot write " + (dir / "none" / "x").string() + ": No such file or directory"},
    };
    for (const Case &c : cases) {
        try {
            outfile::write(c.path.string(), "x", false);
            // Without this, a write that wrongly succeeded would pass unnoticed.
            ADD_FAILURE() << c.path << " was written";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A single entry allows an exact match: neither the folder "none" nor a temporary file was
    // made.
    EXPECT_EQ(listing(), "d ");
    EXPECT_TRUE(fs::is_empty(dir / "d"));
}

// Both tools write their -o file with this routine.
TEST_F(OutFile, ToolsWriteThroughDevicesAndRefuseDirectories) {
    std::ofstream(dir / "p.tarn") << "procedure main()\nend\n";
    std::ofstream(dir / "p.tasm") << ".proc main()\n  pfail\n";
    fs::create_directory(dir / "d");
    const std::string bin = TARN_BIN_DIR;
    struct Case {
        std::string command;
        int status;
        std::string err;
    } cases[] = {
        {bin + "/tarnc -s -o /dev/null p.tarn", 0, ""},
        {bin + "/tasm -o /dev/null p.tasm", 0, ""},
        {bin + "/tarnc -s -o d p.tarn", 1, "tarnc: cannot write d: it is a directory\n"},
        {bin + "/tasm -o d p.tasm", 1, "tasm: cannot write d: it is a directory\n"},
    };
    for (const Case &c : cases) {
        // The cd lets the commands use short relative names, so the expected message says just
        // "d". The capture files have absolute paths and do not depend on it.
        run_tools::Outcome o = run_tools::run_shell("cd '" + dir.string() + "' && " + c.command,
                                                    dir / "out.txt", dir / "err.txt");
        EXPECT_EQ(o.status, c.status) << c.command;
        EXPECT_EQ(o.err, c.err) << c.command;
    }
    EXPECT_TRUE(S_ISCHR(status("/dev/null").st_mode));
    EXPECT_TRUE(fs::is_empty(dir / "d"));
}

} // namespace
