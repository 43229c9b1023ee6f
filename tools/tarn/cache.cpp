// The cache of translations: its directory, the names and headers of its files, and running
// a cached or a temporary icode file.
#include "cache.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "outfile.h"
#include "runtarnx.h"
#include "sha256.h"
#include "translate.h"
#include "version.h"

namespace tarncache {

namespace {

namespace fs = std::filesystem;

// The header line of one source in a cache file: "#tarn-source", the digest ("-" for a
// file that could not be read) and the path in hexadecimal, so that any name fits a line.
constexpr std::string_view SOURCE_LINE = "#tarn-source ";

std::string to_hex(std::string_view s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> from_hex(std::string_view s) {
    auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (s.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = value(s[i]), lo = value(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// What identifies this build of the driver, with the translator linked into it: its version
// and its executable file, which a rebuild replaces.
std::string identity() {
    std::string id = TARN_VERSION_TEXT;
    struct stat st;
    if (stat("/proc/self/exe", &st) == 0)
        for (auto n : {uint64_t{st.st_dev}, uint64_t{st.st_ino}, uint64_t(st.st_size),
                       uint64_t(st.st_mtim.tv_sec), uint64_t(st.st_mtim.tv_nsec)})
            id.append(" ").append(std::to_string(n));
    return id;
}

bool relative_names(const std::string &program, const std::string &tpath) {
    if (program.empty() || program[0] != '/') return true;
    std::string entry;
    for (char c : tpath + ":") {
        if (c == ':' || c == ' ' || c == '\t') {
            if (!entry.empty() && entry[0] != '/') return true;
            entry.clear();
        } else {
            entry += c;
        }
    }
    return false;
}

// Makes every missing directory of the absolute path `dir`, each with mode 0700.
void make_directories(const std::string &dir) {
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        mkdir(dir.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) return;
    }
}

std::string home_directory() {
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    const passwd *pw = getpwuid(geteuid());
    return pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/' ? pw->pw_dir : "";
}

// Replaces this process with tarnx running `icode` as the program `program`; when tarnx
// cannot be started, removes `remove` (if not empty) and exits with status 1.
[[noreturn]] void start(const std::string &icode, const std::string &program,
                        const std::vector<std::string> &args, const std::string &tarnx_dir,
                        const std::string &remove) {
    // tarnx takes &progname from ICODE_TEMP and deletes the file it names once read.
    if (!remove.empty()) setenv("ICODE_TEMP", (icode + ":" + program).c_str(), 1);
    std::vector<std::string> all = {icode};
    all.insert(all.end(), args.begin(), args.end());
    runtarnx::exec(tarnx_dir, all, "tarn");
    if (!remove.empty()) unlink(remove.c_str());
    std::exit(1);
}

} // namespace

Source source(const std::string &path, const std::optional<std::string> &text) {
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    return {ec ? path : abs.lexically_normal().string(),
            text ? std::optional<std::string>(sha256::hex(*text)) : std::nullopt};
}

std::optional<std::string> directory() {
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    std::string home = home_directory();
    if ((xdg == nullptr || xdg[0] != '/') && home.empty()) return std::nullopt;
    std::string base = xdg != nullptr && xdg[0] == '/' ? xdg : home + "/.cache";
    std::string dir = base + "/tarn";
    make_directories(dir);
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return std::nullopt;
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return std::nullopt;
    return dir;
}

std::string key(const std::string &program) {
    const char *tp = std::getenv("TPATH");
    std::string tpath = tp != nullptr ? tp : "";
    std::string text = identity() + '\0' + tpath + '\0' + program + '\0';
    std::error_code ec;
    if (relative_names(program, tpath)) text += fs::current_path(ec).string();
    return sha256::hex(text) + ".icode";
}

bool still_valid(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    int sources = 0;
    while (std::getline(in, line) && line.starts_with(SOURCE_LINE)) {
        std::string_view rest = std::string_view(line).substr(SOURCE_LINE.size());
        size_t blank = rest.find(' ');
        if (blank == std::string_view::npos) return false;
        std::optional<std::string> path = from_hex(rest.substr(blank + 1));
        if (!path) return false;
        std::optional<std::string> now = source(*path, tarnc::read_source_file(*path)).digest;
        if (now.value_or("-") != rest.substr(0, blank)) return false;
        ++sources;
    }
    return sources > 0;
}

bool store(const std::string &file, const Entry &entry) {
    std::string text;
    for (const Source &s : entry.sources)
        text += std::string(SOURCE_LINE) + s.digest.value_or("-") + " " + to_hex(s.path) + "\n";
    text += entry.image;
    try {
        outfile::write(file, text, false);
        return true;
    } catch (const std::runtime_error &) {
        return false;
    }
}

void run(const std::string &file, const std::string &program, const std::vector<std::string> &args,
         const std::string &tarnx_dir) {
    // A link of its own for this run, so that tarnx can take &progname from ICODE_TEMP and
    // delete the link; the cache file stays.
    std::random_device random;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string mine =
            file + "." + std::to_string(getpid()) + "-" + std::to_string(random()) + ".run";
        if (link(file.c_str(), mine.c_str()) == 0) start(mine, program, args, tarnx_dir, mine);
        if (errno != EEXIST) break;
    }
    start(file, program, args, tarnx_dir, "");
}

void run_once(const Entry &entry, const std::string &program, const std::vector<std::string> &args,
              const std::string &tarnx_dir) {
    const char *tmpdir = std::getenv("TMPDIR");
    std::string tmp =
        std::string(tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp") + "/tarn-XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        std::perror("tarn: cannot make a temporary file");
        std::exit(1);
    }
    std::string_view rest = entry.image;
    while (!rest.empty()) {
        ssize_t n = write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
    }
    if (close(fd) != 0 || !rest.empty()) {
        std::perror(("tarn: cannot write " + tmp).c_str());
        unlink(tmp.c_str());
        std::exit(1);
    }
    start(tmp, program, args, tarnx_dir, tmp);
}

} // namespace tarncache
