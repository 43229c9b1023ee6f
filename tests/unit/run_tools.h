// What the unit tests that run the tools as processes share: reading a file whole, running
// a shell command line with its output captured, and assembling and running a program.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace run_tools {

// How a process ended and what it wrote.
struct Outcome {
    int status = -1; // exit status, or 128 + the number of the signal that ended it
    std::string out, err;
};

// The whole contents of the file at p; empty when there is none.
inline std::string slurp(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the shell command line `command` with its standard output sent to the file out and
// its standard error to err, which are read back.
inline Outcome run_shell(const std::string &command, const std::filesystem::path &out,
                         const std::filesystem::path &err) {
    std::string full = command + " >'" + out.string() + "' 2>'" + err.string() + "'";
    int st = std::system(full.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), slurp(out), slurp(err)};
}

// Assembles the tasm source text, written to base + ".tasm", into the icode file base +
// ".icode"; what the assembler said. Only the icode file is left.
inline Outcome assemble(const std::string &text, const std::string &base) {
    std::ofstream(base + ".tasm") << text;
    Outcome o =
        run_shell(std::string(TARN_BIN_DIR) + "/tasm -o " + base + ".icode " + base + ".tasm",
                  base + ".aout", base + ".aerr");
    for (const char *ext : {".tasm", ".aout", ".aerr"})
        std::remove((base + ext).c_str());
    return o;
}

// Assembles `source` and runs tarnx on it with the environment settings `env` (NAME=VALUE
// ...), in files of the test's temporary directory named after `name`, removed afterwards.
inline Outcome run_program(const std::string &name, const std::string &source,
                           const std::string &env = "") {
    const std::string base = testing::TempDir() + "/" + name + "_" + std::to_string(getpid());
    Outcome as = assemble(source, base);
    EXPECT_EQ(as.status, 0) << as.err;
    Outcome o = run_shell("env " + env + " " + TARN_BIN_DIR + "/tarnx " + base + ".icode",
                          base + ".out", base + ".err");
    for (const char *ext : {".icode", ".out", ".err"})
        std::remove((base + ext).c_str());
    return o;
}

} // namespace run_tools
