// Output files that are replaced whole, and special files that are written through.
#include "outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace outfile {

namespace {

constexpr int MAX_LINKS = 40; // as many links as the system follows in one path

[[noreturn]] void fail(const std::string &path, const std::string &why) {
    throw std::runtime_error("cannot write " + path + ": " + why);
}

// Writes all of bytes to fd; false (errno set) when the system refuses.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Closes fd after writing; a failed close counts as a failed write.
bool finish(int fd, bool ok) {
    int err = errno;
    if (close(fd) != 0) return false;
    errno = err;
    return ok;
}

// The file that path names once its chain of symbolic links is followed.
std::string follow_links(std::string path) {
    for (int hops = 0; hops <= MAX_LINKS; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[PATH_MAX];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n < 0) fail(path, std::strerror(errno));
        if (static_cast<size_t>(n) == sizeof buf) fail(path, std::strerror(ENAMETOOLONG));
        std::string target(buf, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        if (!target.empty() && target[0] != '/' && slash != std::string::npos)
            target.insert(0, path, 0, slash + 1);
        path = target;
    }
    fail(path, std::strerror(ELOOP));
}

mode_t new_file_mode(bool executable) {
    mode_t mask = umask(0);
    umask(mask);
    return (executable ? 0777 : 0666) & ~mask;
}

// Writes the bytes into a new file beside path and renames it over path.
void replace(const std::string &path, std::string_view bytes, bool executable) {
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string tmp = path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
    int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) fail(path, std::strerror(errno));
    bool ok = finish(fd, fchmod(fd, new_file_mode(executable)) == 0 && write_all(fd, bytes));
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) return;
    int err = errno;
    unlink(tmp.c_str());
    fail(path, std::strerror(err));
}

// Writes the bytes through an existing special file, leaving the file itself as it is.
void write_through(const std::string &path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) fail(path, std::strerror(errno));
    if (!finish(fd, write_all(fd, bytes))) fail(path, std::strerror(errno));
}

} // namespace

void write(const std::string &path, std::string_view bytes, bool executable) {
    std::string file = follow_links(path);
    struct stat st;
    if (lstat(file.c_str(), &st) != 0) {
        if (errno != ENOENT) fail(path, std::strerror(errno));
        replace(file, bytes, executable);
    } else if (S_ISREG(st.st_mode)) {
        replace(file, bytes, executable);
    } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        write_through(file, bytes);
    } else if (S_ISDIR(st.st_mode)) {
        fail(path, "it is a directory");
    } else {
        fail(path, "it is not a regular file");
    }
}

} // namespace outfile
