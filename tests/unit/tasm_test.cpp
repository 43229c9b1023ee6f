// The assembler and disassembler: the documented example, byte-exact round trips of
// ordinary and deliberately broken files, and the assembler's error messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "icode_reader.h"
#include "tasm.h"

namespace {

// A file that cannot be opened records a test failure with its path and yields an empty string, so
// the caller carries on. Binary mode and the stream buffer iterators keep every byte, white space
// included, which the image comparisons depend on.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    EXPECT_TRUE(f.good()) << path;
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

const std::string hello_path = std::string(TARN_SOURCE_DIR) + "/docs/examples/hello.tasm";

// Assembles source, disassembles the result and assembles that again: the bytes must match,
// and the disassembly must take the expected form (raw is ".code" or ".rawfile", or null
// for the symbolic form).
void expect_round_trip(const std::string &source, const char *raw, const char *what) {
    // An error thrown by the assembler is not caught here; it ends the calling test as a failure.
    std::string image = tasm::assemble(source, "case.tasm");
    std::string text = tasm::disassemble(image);
    // Images are compared rather than source texts, so the disassembly may spell a program
    // differently from the source it came from.
    EXPECT_EQ(tasm::assemble(text, "again.tasm"), image) << what << "\n" << text;
    // Both forms are looked for each time, so a file that falls back to the wrong raw form fails
    // too: with raw ".code", the first must be found and the second must be absent. A null raw
    // expects neither, and testing it first keeps a null pointer out of std::string.
    for (const char *form : {".code\n", ".rawfile\n"}) {
        bool expected = raw && std::string(raw) + "\n" == form;
        EXPECT_EQ(text.find(form) != std::string::npos, expected) << what << ": " << form << "\n"
                                                                  << text;
    }
}

TEST(Tasm, HelloExample) {
    std::string image = tasm::assemble(read_file(hello_path), "hello.tasm");
    auto parts = icode::split_file(image);
    // Stops the test here, because parts is dereferenced next.
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->prefix, tasm::default_prefix);
    EXPECT_NE(parts->code.find("Hello, world!"), std::string::npos);
    std::string text = tasm::disassemble(image);
    // The added newline makes each operand match to its end: "  invoke 1" is not satisfied by "
    // invoke 10".
    for (const char *line : {".proc main(args)", ".builtin write", "  global write",
                             "  str \"Hello, world!\"", "  invoke 1", "  pfail"})
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << " in\n"
                                                                          << text;
}

TEST(Tasm, RoundTripThroughTheTool) {
    // TempDir ends in a separator, so the file names are appended directly.
    std::string dir = testing::TempDir();
    std::string bin = TARN_BIN_DIR;
    std::string a = dir + "tasm_rt_a", b = dir + "tasm_rt_b";
    // Assembles the example into a, then pipes its disassembly into a second assembly, which reads
    // standard input ("-") and writes b. The shell's status covers the two assemblies but not the
    // -d stage between them; the byte comparison judges what that stage passed on.
    std::string cmd = bin + "/tasm -o " + a + " " + hello_path + " && " + bin + "/tasm -d " + a +
                      " | " + bin + "/tasm -o " + b + " -";
    // A failed command leaves the test before output files that may not exist are read.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(read_file(a), read_file(b));
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(Tasm, RoundTripsSymbolicAndOddFiles) {
    // Ends in a newline so that directives can be joined on before or after it.
    const std::string body = ".proc main(args)\n  pfail\n";
    const char *symbolic = nullptr;
    // The expected form has to be chosen for each new case, as damage alone does not decide it:
    // hsize=100000 still gives the symbolic form, inconsistent section offsets give .code and a
    // missing marker line gives .rawfile. A doubled backslash in a source reaches the assembler as
    // one, so its own escapes are exercised.
    struct {
        const char *what;
        const char *raw;
        std::string source;
    } cases[] = {
        {"every operand form", symbolic,
         ".trace -1\n.proc main(args, rest[])\n  .locals x\n  .statics n\n.builtin write\n"
         ".global limit = 0xa0000001 10\n.record point(x, y)\n.file \"a.tarn\"\n.line 3:4\n"
         "top: mark done\n  local x\n  arg rest\n  static n\n  field y\n  field 7\n"
         "  cset 'aeiou\\x00\\xff'\n  real 2.5\n  real -inf\n  real %-8\n  str \"tab\\there\"\n"
         "  str 0, 0\n  keyword &subject\n  keyword 99\n  global point\n  int -2147483648\n"
         "  .word 0xffffffff\n  agoto top\n  astr 2, 5\n  goto top\n.line 9\ndone: pfail\n"
         ".proc f()\n  cset 'x'\n  pret\n"},
        {"globals out of block order", symbolic, ".declare main, g\n.proc f()\n  pfail\n" + body},
        {"no marker line", ".rawfile", ".nomarker\n" + body},
        {"short header", ".rawfile", ".truncate header 20\n" + body},
        {"short code area", ".code", ".truncate code 6\n" + body},
        {"hsize beyond the file", symbolic, ".header hsize=100000\n" + body},
        {"inconsistent section offsets", ".code", ".header Globals=3 Strcons=-4\n" + body},
        {"odd config, gap, skipped bytes and trailer", symbolic,
         ".config \"I9.0.00/32 and more\"\n.gap \"x\\n\"\n.skip \"ab\"\n.trailer \"zz\"\n" + body},
        {"raw words before the first block and after the last", symbolic,
         ".word 1, 2\n" + body + ".word 3\n"},
        {"raw code area", ".code", ".header Records=8\n.code\n.bytes 0102030405060708 09\n"},
        {"raw file", ".rawfile", ".rawfile\n.bytes 00 ff 0c\n"},
        {"empty prefix", symbolic, ".prefix \"\"\n" + body},
    };
    for (const auto &c : cases)
        expect_round_trip(c.source, c.raw, c.what);
}

TEST(Tasm, DisassemblesAnyBytes) {
    // Every single-byte corruption of a small file still disassembles to source that
    // rebuilds it exactly.
    std::string image = tasm::assemble(read_file(hello_path), "hello.tasm");
    // One byte is changed at a time, starting from the intact image. The form of the disassembly
    // is not checked, since it may depend on which byte was hit.
    for (size_t i = 0; i < image.size(); ++i) {
        std::string bad = image;
        // XOR with a nonzero value changes whatever byte is there: 0x00 becomes 0x5a and 0xff
        // becomes 0xa5.
        bad[i] = static_cast<char>(bad[i] ^ 0x5a);
        std::string text = tasm::disassemble(bad);
        // Stops at the first mismatch, so one fault prints one disassembly instead of one for each
        // byte.
        ASSERT_EQ(tasm::assemble(text, "bad.tasm"), bad) << "byte " << i << "\n" << text;
    }
}

TEST(Tasm, ErrorMessages) {
    struct {
        const char *source;
        const char *message;
    } cases[] = {
        {".proc main()\n  frob 1\n", "t.tasm:2: error: unknown instruction 'frob'"},
        {".proc main()\n  goto nowhere\n", "t.tasm:2: error: undefined label 'nowhere'"},
        {".proc main()\nx: pfail\nx: pfail\n", "t.tasm:3: error: label 'x' defined twice"},
        {".proc main()\n  invoke\n", "t.tasm:2: error: too few operands for invoke"},
        {".proc main()\n  pop 1\n", "t.tasm:2: error: too many operands for pop"},
        {".proc main()\n  str \"abc\n", "t.tasm:2: error: unterminated literal"},
        {".proc main()\n  str \"\\q\"\n", "t.tasm:2: error: unknown escape \\q"},
        {".proc main()\n\n  global nothing\n", "t.tasm:3: error: no global named 'nothing'"},
        {".proc main()\n  local x\n",
         "t.tasm:2: error: no local 'x' in procedure 'main' as operand of local"},
        {".proc main()\n  keyword &nosuch\n", "t.tasm:2: error: unknown keyword &nosuch"},
        {".proc main()\n  int 4294967296\n", "t.tasm:2: error: number out of range: 4294967296"},
        {".frobnicate\n", "t.tasm:1: error: unknown directive '.frobnicate'"},
        {".global a\n.global a\n", "t.tasm:2: error: global 'a' is defined twice"},
        {".bytes 00\n", "t.tasm:1: error: .bytes outside .code or .rawfile"},
        {".proc main(a[], b)\n",
         "t.tasm:1: error: only the last parameter can take the remaining arguments"},
        {".header size=1\n", "t.tasm:1: error: no header field 'size'"},
    };
    for (const auto &c : cases) {
        try {
            tasm::assemble(c.source, "t.tasm");
            // Reached only when assemble returns normally; the remaining cases still run.
            ADD_FAILURE() << "no error for: " << c.source;
        } catch (const tasm::AsmError &e) {
            // The std::string makes this a comparison of text, not of pointers.
            EXPECT_EQ(std::string(e.what()), c.message) << c.source;
        }
    }
}

} // namespace
