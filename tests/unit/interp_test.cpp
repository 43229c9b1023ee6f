// Interpreter behaviour that ends a run: stack exhaustion, bad opcodes and the run-time
// errors of limitation, invocation and field references. Each case assembles a small
// program, runs tarnx on it and checks the exit status and the decisive part of the
// report (the source position and traceback are checked elsewhere).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "fdefs.h"
#include "init.h"
#include "interp.h"
#include "opcode.h"
#include "run_tools.h"

namespace {

int polls; // calls of pollevent in this process

using run_tools::Outcome;
using run_tools::run_program;

// A main procedure whose body is `body`, followed by `rest` (more declarations).
std::string program(const std::string &body, const std::string &rest = ".builtin write\n") {
    return ".proc main()\n" + body + "\n  pfail\n" + rest;
}

struct ErrorCase {
    const char *name;
    std::string source;
    const char *env;
    const char *report; // must appear in standard error
};

class InterpErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(InterpErrors, EndsTheRunWithItsReport) {
    const ErrorCase &c = GetParam();
    Outcome o = run_program(c.name, c.source, c.env);
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find(c.report), std::string::npos) << o.err;
}

// A procedure that calls itself without end.
const std::string recursion =
    program("  global down\n  invoke 0", ".proc down()\n  global down\n  invoke 0\n  pfail\n");

// A procedure that calls itself from inside a suspended built-in generator, so that every
// level adds a nested interpreter activation on the machine stack.
// Each level suspends a built-in generator (!"ab") and calls itself again, so every level
// is a nested activation of the instruction loop.
const std::string nested_generators = program(
    "  global nest\n  invoke 0", ".proc nest()\n  mark N1\n  pnull\n  str \"ab\"\n  bang\n  pop\n"
                                 "  global nest\n  invoke 0\n  unmark\nN1:\n  pfail\n");
// The same nesting through i to j by k, which the loop suspends by itself.
const std::string nested_sequences =
    program("  global nest\n  invoke 0",
            ".proc nest()\n  mark N1\n  pnull\n  int 1\n  int 2\n  push1\n  toby\n  pop\n"
            "  global nest\n  invoke 0\n  unmark\nN1:\n  pfail\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, InterpErrors,
    testing::Values(
        ErrorCase{"recursion", recursion, "", "Run-time error 301\n"},
        ErrorCase{"recursion_message", recursion, "", "evaluation stack overflow\n"},
        ErrorCase{"nested_generators", nested_generators, "", "Run-time error 301\n"},
        // With a huge interpreter stack the machine stack of the nested activations is the
        // limit: it must end in the same error, not in a crash.
        ErrorCase{"nested_generators_big_stack", nested_generators, "MSTKSIZE=20000000",
                  "Run-time error 301\n"},
        ErrorCase{"nested_sequences", nested_sequences, "", "Run-time error 301\n"},
        ErrorCase{"opcode_gap", program("  .word 79"), "",
                  "unimplemented opcode: 79 (0x0000004f)\n"},
        ErrorCase{"opcode_above", program("  .word 1000"), "",
                  "unimplemented opcode: 1000 (0x000003e8)\n"},
        ErrorCase{"opcode_zero", program("  .word 0"), "",
                  "unimplemented opcode: 0 (0x00000000)\n"},
        ErrorCase{"negative_limit", program("  pushn1\n  limit\n  int 1\n  lsusp"), "",
                  "Run-time error 205\n"},
        ErrorCase{"limit_not_integer", program("  str \"x\"\n  limit\n  int 1\n  lsusp"), "",
                  "Run-time error 101\n"},
        ErrorCase{"divide_by_zero", program("  pnull\n  int 1\n  int 0\n  div"), "",
                  "Run-time error 201\n"},
        ErrorCase{"remainder_by_zero", program("  pnull\n  int 1\n  int 0\n  mod"), "",
                  "Run-time error 202\n"},
        ErrorCase{"real_divide_by_zero", program("  pnull\n  real 1.5\n  int 0\n  div"), "",
                  "Run-time error 204\n"},
        ErrorCase{"negative_real_power", program("  pnull\n  int -8\n  real 0.5\n  power"), "",
                  "Run-time error 206\n"},
        ErrorCase{"not_numeric", program("  pnull\n  str \"x\"\n  int 1\n  plus"), "",
                  "Run-time error 102\n"},
        ErrorCase{"lexical_non_string",
                  program("  pnull\n  str \"a\"\n  pnull\n  llist 0\n  lexlt"), "",
                  "Run-time error 103\n"},
        ErrorCase{"swap_non_variable",
                  program("  pnull\n  global G\n  int 1\n  swap", ".global G\n"), "",
                  "Run-time error 111\n"},
        ErrorCase{"step_zero", program("  pnull\n  int 1\n  int 3\n  int 0\n  toby"), "",
                  "Run-time error 211\n"},
        ErrorCase{"activate_non_coexpression", program("  pnull\n  int 3\n  coact"), "",
                  "Run-time error 118\n"},
        ErrorCase{"invoke_non_procedure",
                  program("  mark E1\n  global G\n  invoke 0\n  unmark\nE1:", ".global G\n"), "",
                  "Run-time error 106\n"},
        // A string naming a global that holds no procedure does not reach the built-in.
        ErrorCase{
            "string_names_non_procedure_global",
            program("  str \"write\"\n  str \"x\"\n  invoke 1", ".global write = 0xa0000001 7\n"),
            "", "Run-time error 106\n"},
        ErrorCase{"apply_non_list", program("  global write\n  int 3\n  apply"), "",
                  "Run-time error 126\n"},
        ErrorCase{"field_of_non_record", program("  pnull\n  int 3\n  field x", ".record p(x)\n"),
                  "", "Run-time error 107\n"},
        ErrorCase{"field_of_other_record",
                  program("  pnull\n  global p\n  int 1\n  invoke 1\n  field y",
                          ".record p(x)\n.record q(y)\n"),
                  "", "Run-time error 207\n"},
        ErrorCase{"returned_local_is_no_variable",
                  program("  pnull\n  global loc\n  invoke 0\n  int 1\n  asgn",
                          ".proc loc()\n.locals x\n  local x\n  pret\n"),
                  "", "Run-time error 111\n"}),
    [](const testing::TestParamInfo<ErrorCase> &i) { return std::string(i.param.name); });

// A suspended generator that is never resumed does not keep the program from ending.
TEST(Interp, QuitWithAbandonedGeneratorEndsNormally) {
    Outcome o = run_program(
        "abandoned", program("  mark A1\n  global write\n  pnull\n  int 1\n  int 3\n  push1\n"
                             "  toby\n  invoke 1\n  unmark\nA1:"));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "1\n");
    EXPECT_EQ(o.err, "");
}

// Run in this process, with pollevent counting: a loop of 90 built-in function calls polls
// for events at least once every nine calls (each call halves the countdown of 400), and
// afterwards every global, mark and goto instruction of the loop has rewritten itself into
// its absolute form.
TEST(Interp, InProcessPollingAndRewriting) {
    std::string base = testing::TempDir() + "/interp_poll_" + std::to_string(getpid());
    Outcome as = run_tools::assemble(program(R"(.locals i
  mark P0
  pnull
  local i
  int 0
  asgn
  unmark
P0:
Ploop:
  mark Pend
  pnull
  local i
  int 90
  numlt
  unmark
  mark P1
  global writes
  invoke 0
  pnull
  local i
  dup
  push1
  plus
  asgn
  unmark
P1:
  goto Ploop
Pend:)",
                                             ".builtin writes\n"),
                                     base);
    ASSERT_EQ(as.status, 0) << as.err;
    std::string icode = base + ".icode";
    char prog[] = "tarnx";
    char *argv[] = {prog, icode.data(), nullptr};
    int argc = 2;
    tarn_init(argv[1], &argc, argv);
    auto *stack_base = reinterpret_cast<stkword *>(mainhead + 1);
    auto *stack_end = reinterpret_cast<stkword *>(reinterpret_cast<char *>(mainhead) + mstksize);
    polls = 0;
    EXPECT_EQ(start_program(stack_base, stack_end, 0, nullptr), SIGNAL_QUIT);
    EXPECT_GE(polls, 1 + 90 / 9);

    std::map<int, int> seen;
    const word *p = globals[0].vword.bptr->proc.entryp.icode;
    for (word op; (op = file_opcode(*p)) != OP_PFAIL; p += 1 + op_info(op).noperands) {
        ++seen[op];
        if (op == OP_AGLOBAL) {
            EXPECT_EQ(globals[p[1]].vword.bptr, as_block(&Bwrites));
        }
    }
    EXPECT_EQ(seen[OP_GLOBAL], 0);
    EXPECT_EQ(seen[OP_AGLOBAL], 1);
    EXPECT_EQ(seen[OP_MARK], 0);
    EXPECT_EQ(seen[OP_AMARK], 3);
    EXPECT_EQ(seen[OP_GOTO], 0);
    EXPECT_EQ(seen[OP_AGOTO], 1);
    std::remove(icode.c_str());
}

} // namespace

// Counts the polls, in place of the window system's pollevent: the test links with
// --wrap for that routine's symbol, so that the interpreter's calls come here.
extern "C" int __wrap__Z9polleventv() {
    ++polls;
    return 400;
}
