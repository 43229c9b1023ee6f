// Hostile instruction streams: each case assembles a program whose code a translator would
// never write, runs tarnx on it and checks that the run ends with a clear report and status
// 1, never a fault. Code that cannot be sound is refused before anything runs, naming the
// procedure and the code offset; a word that is no instruction is reported when it is
// reached, after what ran before it.
#include <gtest/gtest.h>

#include <string>

#include "run_tools.h"

namespace {

using run_tools::Outcome;
using run_tools::run_program;

// main writes "before", then runs `body`; the procedure block takes the first 36 bytes of
// the code area and the write 40 more, so the body starts at offset 76.
std::string program(const std::string &body, const std::string &rest = "") {
    return ".proc main()\n.builtin write\n  mark B\n  global write\n  str \"before\"\n"
           "  invoke 1\n  unmark\nB:\n" +
           body + "\n  pfail\n" + rest;
}

struct HostileCase {
    const char *name;
    std::string source;
    const char *out;    // standard output, in full
    std::string report; // must appear in standard error
};

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, EndsWithAClearReport) {
    const HostileCase &c = GetParam();
    Outcome o = run_program(c.name, c.source);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, c.out) << o.err;
    EXPECT_NE(o.err.find(c.report), std::string::npos) << o.err;
}

// Refused at start-up: nothing runs.
std::string refused(const char *what) {
    return std::string("procedure main, code offset ") + what + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, Hostile,
    testing::Values(
        // The numbers past the file's last opcode, where the loop keeps its own fused forms,
        // are no instructions in a file: reported when reached, with the file's number.
        HostileCase{"internal_first", program("  .word 109"), "before\n",
                    "unimplemented opcode: 109 (0x0000006d)\n"},
        HostileCase{"internal_unmark_pair", program("  .word 117"), "before\n",
                    "unimplemented opcode: 117 (0x00000075)\n"},
        HostileCase{"internal_pair", program("  mark0\n  .word 175"), "before\n",
                    "unimplemented opcode: 175 (0x000000af)\n"},
        HostileCase{"internal_last", program("  .word 182"), "before\n",
                    "unimplemented opcode: 182 (0x000000b6)\n"},
        // One operand word holds an internal opcode, and a jump lands on it.
        HostileCase{"jump_into_operand", program("  int 117\n  pop\n  goto -16"), "",
                    refused("88: jump into the middle of an instruction or a constant")},
        // The constant block of the cset follows the body.
        HostileCase{"jump_into_constant", program("  cset 'a'\n  pop\n  goto 8"), "",
                    refused("88: jump into the middle of an instruction or a constant")}),
    [](const testing::TestParamInfo<HostileCase> &i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Operands, Hostile,
    testing::Values(
        HostileCase{"local", program("  local 100000", ".locals x\n"), "",
                    refused("84: operand out of range")},
        HostileCase{"argument", program("  arg 0"), "", refused("76: operand out of range")},
        HostileCase{"global", program("  global 1000"), "", refused("76: operand out of range")},
        HostileCase{"aglobal", program("  aglobal 1000000"), "",
                    refused("76: operand out of range")},
        HostileCase{"static", program("  static 3", ".statics s\n"), "",
                    refused("84: operand out of range")},
        HostileCase{"astatic", program("  astatic -1"), "", refused("76: operand out of range")},
        // A rewritten constant push names a block made as the program runs: none exists.
        HostileCase{"acset", program("  acset 1000"), "", refused("76: operand out of range")},
        HostileCase{"areal", program("  areal 0"), "", refused("76: operand out of range")},
        HostileCase{"string_past_the_end", program("  str 5000, 0"), "",
                    refused("76: operand out of range")},
        HostileCase{"string_negative", program("  str 1, -1"), "",
                    refused("76: operand out of range")},
        HostileCase{"astr_outside_strings", program("  astr 4, 0"), "",
                    refused("76: operand out of range")},
        HostileCase{"keyword", program("  keyword 65"), "", refused("76: operand out of range")},
        HostileCase{"field", program("  pnull\n  pnull\n  field 7"), "",
                    refused("84: operand out of range")},
        HostileCase{"invoke_negative", program("  pnull\n  invoke -1"), "",
                    refused("80: operand out of range")},
        HostileCase{"goto_outside", program("  goto 100000"), "",
                    refused("76: code continues outside the instructions")},
        HostileCase{"mark_misaligned", program("  mark 2"), "",
                    refused("76: code continues outside the instructions")},
        HostileCase{"agoto_misaligned", program("  agoto 90"), "",
                    refused("76: code continues outside the instructions")},
        HostileCase{"cset_not_a_block", program("  cset 0\n  pop"), "",
                    refused("76: no constant block there")},
        HostileCase{"real_at_a_cset", program("  cset 'a'\n  pop\n  real %8\n  pop"), "",
                    refused("88: no constant block there")},
        HostileCase{"runs_off_the_end", ".proc main()\n  pnull", "",
                    refused("36: code continues outside the instructions")},
        HostileCase{"operand_off_the_end", ".proc main()\n  .word 60", "",
                    refused("36: instruction runs past the end of the instructions")}),
    [](const testing::TestParamInfo<HostileCase> &i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(
    StackShape, Hostile,
    testing::Values(
        HostileCase{"unmark_without_frame", program("  unmark"), "",
                    refused("76: no expression frame to leave")},
        HostileCase{"eret_without_frame", program("  pnull\n  eret"), "",
                    refused("80: no expression frame to leave")},
        HostileCase{"esusp_without_frame", program("  pnull\n  esusp"), "",
                    refused("80: no expression frame to leave")},
        HostileCase{"lsusp_without_limit", program("  mark0\n  pnull\n  lsusp"), "",
                    refused("84: no limitation counter")},
        HostileCase{"ccase_without_frame", program("  ccase"), "",
                    refused("76: no expression frame")},
        HostileCase{"ccase_without_value", program("  mark0\n  ccase"), "",
                    refused("80: no case value below the frame")},
        HostileCase{"chfail_without_frame", program("  chfail 0"), "",
                    refused("76: no expression frame")},
        HostileCase{"operator_short", program("  pnull\n  int 1\n  plus"), "",
                    refused("88: too few values on the stack")},
        HostileCase{"operator_in_new_frame", program("  pnull\n  int 1\n  mark0\n  int 2\n  plus"),
                    "", refused("100: too few values on the stack")},
        HostileCase{"pop_empty", program("  pop"), "", refused("76: too few values on the stack")},
        HostileCase{"return_nothing", program("  pret"), "",
                    refused("76: too few values on the stack")},
        HostileCase{"invoke_short", program("  global write\n  invoke 2"), "",
                    refused("84: too few values on the stack")},
        // After the failure of the mark, nothing lies where the invocation takes its argument.
        HostileCase{"short_on_failure_path",
                    program("  global write\n  mark F\n  int 1\n  eret\nF:\n  invoke 1"), "",
                    refused("104: too few values on the stack")},
        // The variable of a local stands where the scan's beginning leaves its own.
        HostileCase{"scan_not_begun",
                    program("  mark0\n  local x\n  str \"a\"\n  escan", ".locals x\n"), "",
                    refused("108: end of a scan that was not begun")},
        HostileCase{"scan_variable_replaced",
                    program("  mark0\n  str \"a\"\n  bscan\n  pop\n  local x\n  str \"b\"\n  escan",
                            ".locals x\n"),
                    "", refused("128: end of a scan that was not begun")},
        HostileCase{"frames_differ", program("  init J\n  mark0\nJ:\n  pnull\n  pop"), "",
                    refused("88: paths meet with different expression frames")}),
    [](const testing::TestParamInfo<HostileCase> &i) { return std::string(i.param.name); });

// 128 procedure blocks, all with the body of main (600 pushes and pops) as their code: the
// check would walk that body once for each, so it stops, with the work still bounded by a
// multiple of the size of the code.
TEST(Verify, CodeSharedByManyProceduresIsRefused) {
    const int body_words = 2 * 600 + 1;
    std::string src = ".proc main()\n";
    for (int i = 0; i < 600; ++i)
        src += "  pnull\n  pop\n";
    src += "  pfail\n";
    // Blocks of nine words after main's body; each names "main" (string offset 0) and has
    // main's first instruction, at offset 36, as its entry.
    const int first_block = 36 + 4 * body_words;
    for (int k = 0; k < 128; ++k)
        src += "  .word 6, 36, 36, 0, 0, 0, 0, 4, 0\n";
    for (int k = 0; k < 128; ++k)
        src += ".global p" + std::to_string(k) + " = 0xb0000006 " +
               std::to_string(first_block + 36 * k) + "\n";
    Outcome o = run_program("shared", src);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("too much code shared between procedures to check"), std::string::npos)
        << o.err;
}

// Frames nested thousands deep over the whole body: every instruction would keep them all,
// so the check stops before its storage grows with the square of the code.
TEST(Verify, FramesNestedTooDeeplyAreRefused) {
    std::string src = ".proc main()\n";
    for (int i = 0; i < 3000; ++i)
        src += "  mark0\n";
    for (int i = 0; i < 3000; ++i)
        src += "  unmark\n";
    src += "  pfail\n";
    Outcome o = run_program("nested", src);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("expression frames nested too deeply to check"), std::string::npos)
        << o.err;
}

// A program the translator might write, with every kind of frame, passes the check and runs.
TEST(Verify, SoundCodeRuns) {
    Outcome o = run_program("sound", program(R"(  mark E
  global write
  int 2
  limit
  mark A
  pnull
  int 1
  int 3
  push1
  toby
  esusp
  goto J
A:
  int 9
J:
  lsusp
  invoke 1
  pop
  efail
E:)"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "before\n1\n2\n");
}

} // namespace
