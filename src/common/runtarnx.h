// Running tarnx from the tools: tarnc -x and the tarn driver.
#pragma once

#include <string>
#include <vector>

namespace runtarnx {

// The directory that holds the running executable, where tarnx is installed beside it.
std::string own_directory(const char *argv0);

// The tarnx that the tools run: the one in `dir` when it is executable there, otherwise
// plain "tarnx", to be found on PATH.
std::string locate(const std::string &dir);

// Replaces this process with tarnx (as `locate` finds it) running `args`: the icode file,
// then the program's arguments. Returns only when that fails, after writing
// "<who>: cannot run tarnx: <reason>" on standard error.
void exec(const std::string &dir, const std::vector<std::string> &args, const char *who);

} // namespace runtarnx
