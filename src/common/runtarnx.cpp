// Locating and starting tarnx from the tools.
#include "runtarnx.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace runtarnx {

namespace fs = std::filesystem;

// The /proc link gives the real executable even when started through a symbolic link; otherwise
// argv0 is resolved against the current directory.
std::string own_directory(const char *argv0) {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return self.parent_path().string();
}

std::string locate(const std::string &dir) {
    std::string beside = dir + "/tarnx";
    // The bare name has no slash, so execvp in exec() searches PATH for it.
    return access(beside.c_str(), X_OK) == 0 ? beside : "tarnx";
}

void exec(const std::string &dir, const std::vector<std::string> &args, const char *who) {
    std::string tarnx = locate(dir);
    std::vector<std::string> all = {tarnx};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // These pointers refer into all, which must stay unchanged until execvp.
    for (std::string &s : all)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    execvp(tarnx.c_str(), argv.data());
    // Reached only when execvp fails, so exec() then returns to its caller.
    std::fprintf(stderr, "%s: cannot run tarnx: %s\n", who, std::strerror(errno));
}

} // namespace runtarnx
