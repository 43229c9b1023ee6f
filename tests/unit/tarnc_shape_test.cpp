// Snapshots of generated code where its shape is the point: loops leave no generator
// behind and break removes exactly the frames of its loops; co-expression bodies, limitation,
// repeated alternation, case and augmented sections; line-table positions of operators.
// To regenerate an expectation: tarnc -s f.tarn && tasm -d -o - f
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "translate.h"

namespace {

// The disassembly of src translated in memory, without the lines that start with one of
// the directives in `drop`.
std::string listing(const std::string &src, const std::vector<std::string> &drop) {
    tarnc::Translation t = tarnc::translate(
        {"t.tarn"}, {}, [&](const std::string &) -> std::optional<std::string> { return src; });
    EXPECT_EQ(t.diag.errors, 0);
    char path[] = "/tmp/tarnc-shape-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, t.image.data(), t.image.size()), static_cast<ssize_t>(t.image.size()));
    close(fd);
    std::string cmd = std::string(TARN_BIN_DIR) + "/tasm -d -o - " + path;
    FILE *p = popen(cmd.c_str(), "r");
    std::string out, line;
    char buf[4096];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p) pclose(p);
    unlink(path);
    std::istringstream in(out);
    std::string kept;
    while (std::getline(in, line)) {
        size_t b = line.find_first_not_of(' ');
        bool skip = false;
        for (const std::string &d : drop)
            skip = skip || line.compare(b == std::string::npos ? 0 : b, d.size(), d) == 0;
        if (!skip) kept += line + "\n";
    }
    return kept;
}

const std::vector<std::string> no_positions = {".prefix", ".file", ".line"};

TEST(TarncShape, LoopsAndBreak) {
    std::string src = "procedure main()\n"
                      "   every i := 1 to 3 do write(i)\n"
                      "   while 1 do { if 2 then break 5 }\n"
                      "   every 1 do every 2 do break break 3\n"
                      "end\n";
    EXPECT_EQ(listing(src, no_positions), ".proc main()\n"
                                          "  .locals i\n"
                                          ".builtin write\n"
                                          "  mark L1\n"
                                          "  mark0\n"
                                          "  pnull\n"
                                          "  local i\n"
                                          "  pnull\n"
                                          "  int 1\n"
                                          "  int 3\n"
                                          "  push1\n"
                                          "  toby\n"
                                          "  asgn\n"
                                          "  pop\n"
                                          "  mark0\n"
                                          "  global write\n"
                                          "  local i\n"
                                          "  invoke 1\n"
                                          "  unmark\n"
                                          "  efail\n"
                                          "  unmark\n"
                                          "L1:\n"
                                          "  mark L4\n"
                                          "L2:\n"
                                          "  int 1\n"
                                          "  pop\n"
                                          "  mark L2\n"
                                          "  int 2\n"
                                          "  pop\n"
                                          "  unmark\n"
                                          "  int 5\n"
                                          "  goto L3\n"
                                          "  unmark\n"
                                          "  goto L2\n"
                                          "L3:\n"
                                          "  unmark\n"
                                          "L4:\n"
                                          "  mark L7\n"
                                          "  mark0\n"
                                          "  int 1\n"
                                          "  pop\n"
                                          "  mark0\n"
                                          "  mark0\n"
                                          "  int 2\n"
                                          "  pop\n"
                                          "  mark0\n"
                                          "  unmark\n"
                                          "  unmark\n"
                                          "  unmark\n"
                                          "  unmark\n"
                                          "  int 3\n"
                                          "  goto L6\n"
                                          "  goto L5\n"
                                          "  unmark\n"
                                          "  efail\n"
                                          "L5:\n"
                                          "  unmark\n"
                                          "  efail\n"
                                          "L6:\n"
                                          "  unmark\n"
                                          "L7:\n"
                                          "  pfail\n");
}

// A loop body or condition that cannot leave a generator behind runs without a frame of
// its own; one that can (a reversible assignment) keeps its frame.
TEST(TarncShape, FramesOnlyWhereAGeneratorCanRemain) {
    std::string src = "procedure main()\n"
                      "   every x := 1 to 2 do y := x\n"
                      "   if x <- 1 then 2\n"
                      "end\n";
    EXPECT_EQ(listing(src, no_positions), ".proc main()\n"
                                          "  .locals x, y\n"
                                          "  mark L1\n"
                                          "  mark0\n"
                                          "  pnull\n"
                                          "  local x\n"
                                          "  pnull\n"
                                          "  int 1\n"
                                          "  int 2\n"
                                          "  push1\n"
                                          "  toby\n"
                                          "  asgn\n"
                                          "  pop\n"
                                          "  pnull\n"
                                          "  local y\n"
                                          "  local x\n"
                                          "  asgn\n"
                                          "  efail\n"
                                          "  unmark\n"
                                          "L1:\n"
                                          "  mark L2\n"
                                          "  mark0\n"
                                          "  pnull\n"
                                          "  local x\n"
                                          "  int 1\n"
                                          "  rasgn\n"
                                          "  unmark\n"
                                          "  int 2\n"
                                          "  unmark\n"
                                          "L2:\n"
                                          "  pfail\n");
}

// A loop body that ends in a suspension never goes on past it and needs no frame; a next
// inside the suspension keeps the frame, whose removal leaves the suspension's generators.
TEST(TarncShape, SuspensionEndsABodyWithoutAFrame) {
    std::string src = "procedure main()\n"
                      "   every 1 to 2 do suspend 3\n"
                      "   every 1 to 2 do suspend 4 do next\n"
                      "end\n";
    EXPECT_EQ(listing(src, no_positions), ".proc main()\n"
                                          "  mark L1\n"
                                          "  mark0\n"
                                          "  pnull\n"
                                          "  int 1\n"
                                          "  int 2\n"
                                          "  push1\n"
                                          "  toby\n"
                                          "  pop\n"
                                          "  int 3\n"
                                          "  psusp\n"
                                          "  efail\n"
                                          "  efail\n"
                                          "  unmark\n"
                                          "L1:\n"
                                          "  mark L3\n"
                                          "  mark0\n"
                                          "  pnull\n"
                                          "  int 1\n"
                                          "  int 2\n"
                                          "  push1\n"
                                          "  toby\n"
                                          "  pop\n"
                                          "  mark0\n"
                                          "  int 4\n"
                                          "  psusp\n"
                                          "  mark0\n"
                                          "  unmark\n"
                                          "  unmark\n"
                                          "  goto L2\n"
                                          "  unmark\n"
                                          "  efail\n"
                                          "  unmark\n"
                                          "L2:\n"
                                          "  efail\n"
                                          "  unmark\n"
                                          "L3:\n"
                                          "  pfail\n");
}

TEST(TarncShape, GeneratorsAndCase) {
    std::string src = "procedure main()\n"
                      "   c := create (1 | 2)\n"
                      "   x := |c \\ 2\n"
                      "   case x of { 1 | 2: \"a\"; default: \"b\" }\n"
                      "   x[1+:2] +:= 1\n"
                      "   return x ? move(1)\n"
                      "end\n";
    EXPECT_EQ(listing(src, no_positions), ".proc main()\n"
                                          "  .locals c, x\n"
                                          ".builtin move\n"
                                          "  mark L6\n"
                                          "  pnull\n"
                                          "  local c\n"
                                          "  create L1\n"
                                          "  goto L5\n"
                                          "L1:\n"
                                          "  mark L4\n"
                                          "  mark L2\n"
                                          "  int 1\n"
                                          "  esusp\n"
                                          "  goto L3\n"
                                          "L2:\n"
                                          "  int 2\n"
                                          "L3:\n"
                                          "  coret\n"
                                          "  efail\n"
                                          "L4:\n"
                                          "  cofail\n"
                                          "  goto L4\n"
                                          "L5:\n"
                                          "  asgn\n"
                                          "  unmark\n"
                                          "L6:\n"
                                          "  mark L8\n"
                                          "  pnull\n"
                                          "  local x\n"
                                          "  int 2\n"
                                          "  limit\n"
                                          "L7:\n"
                                          "  mark0\n"
                                          "  local c\n"
                                          "  chfail L7\n"
                                          "  esusp\n"
                                          "  lsusp\n"
                                          "  asgn\n"
                                          "  unmark\n"
                                          "L8:\n"
                                          "  mark L13\n"
                                          "  mark0\n"
                                          "  local x\n"
                                          "  eret\n"
                                          "  mark L11\n"
                                          "  ccase\n"
                                          "  mark L9\n"
                                          "  int 1\n"
                                          "  esusp\n"
                                          "  goto L10\n"
                                          "L9:\n"
                                          "  int 2\n"
                                          "L10:\n"
                                          "  eqv\n"
                                          "  unmark\n"
                                          "  pop\n"
                                          "  str \"a\"\n"
                                          "  goto L12\n"
                                          "L11:\n"
                                          "  pop\n"
                                          "  str \"b\"\n"
                                          "L12:\n"
                                          "  unmark\n"
                                          "L13:\n"
                                          "  mark L14\n"
                                          "  pnull\n"
                                          "  pnull\n"
                                          "  local x\n"
                                          "  int 1\n"
                                          "  dup\n"
                                          "  int 2\n"
                                          "  plus\n"
                                          "  sect\n"
                                          "  dup\n"
                                          "  int 1\n"
                                          "  plus\n"
                                          "  asgn\n"
                                          "  unmark\n"
                                          "L14:\n"
                                          "  mark L15\n"
                                          "  local x\n"
                                          "  bscan\n"
                                          "  global move\n"
                                          "  int 1\n"
                                          "  invoke 1\n"
                                          "  escan\n"
                                          "  pret\n"
                                          "L15:\n"
                                          "  pfail\n"
                                          "  pfail\n");
}

// A return statement needs no frame of its own, and a return of a value that cannot fail
// none at all; the statement around it keeps its frame.
TEST(TarncShape, ReturnLeavesWithoutAFrame) {
    std::string src = "procedure main(n)\n"
                      "   if n then return n\n"
                      "   fail\n"
                      "   return main(n)\n"
                      "end\n";
    EXPECT_EQ(listing(src, no_positions), ".proc main(n)\n"
                                          "  mark L1\n"
                                          "  arg n\n"
                                          "  pop\n"
                                          "  arg n\n"
                                          "  pret\n"
                                          "  unmark\n"
                                          "L1:\n"
                                          "  pfail\n"
                                          "  mark L2\n"
                                          "  global main\n"
                                          "  arg n\n"
                                          "  invoke 1\n"
                                          "  pret\n"
                                          "L2:\n"
                                          "  pfail\n"
                                          "  pfail\n");
}

TEST(TarncShape, OperatorPositions) {
    std::string src = "procedure main()\n"
                      "   x := a +\n"
                      "        b * c\n"
                      "end\n";
    EXPECT_EQ(listing(src, {".prefix", ".file"}), ".proc main()\n"
                                                  "  .locals x, a, b, c\n"
                                                  "  mark L1\n"
                                                  "  .line 2:6\n"
                                                  "  pnull\n"
                                                  "  .line 2:4\n"
                                                  "  local x\n"
                                                  "  .line 2:11\n"
                                                  "  pnull\n"
                                                  "  .line 2:9\n"
                                                  "  local a\n"
                                                  "  .line 3:11\n"
                                                  "  pnull\n"
                                                  "  .line 3:9\n"
                                                  "  local b\n"
                                                  "  .line 3:13\n"
                                                  "  local c\n"
                                                  "  .line 3:11\n"
                                                  "  mult\n"
                                                  "  .line 2:11\n"
                                                  "  plus\n"
                                                  "  .line 2:6\n"
                                                  "  asgn\n"
                                                  "  unmark\n"
                                                  "L1:\n"
                                                  "  .line 4:1\n"
                                                  "  pfail\n");
}

} // namespace
