// Locating the running interpreter on the host file system, and allocation that ends the
// process when memory runs out.
#include "munix.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include "filepart.h"

namespace {

constexpr size_t PATHBUF = 256; // size of the interpreter's path buffers
constexpr int MAXLINKS = 24;    // a chain this long counts as a loop

// Copies s into buf when it fits in len bytes with its NUL.
bool copy_fits(char *buf, size_t len, std::string_view s) {
    // The comparison is >= because the NUL needs a byte too: a 256-byte buffer takes at most 255
    // characters. On failure buf is left untouched.
    if (s.size() >= len) return false;
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = '\0';
    return true;
}

// The execute permission alone is not enough, since a directory can have it as well; the stat call
// rejects everything but regular files.
bool is_exec_file(const char *path) {
    struct stat st;
    return access(path, X_OK) == 0 && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

char *findonpath(const char *name, char *buf, size_t len) {
    const char *path = std::getenv("PATH");
    if (path == nullptr || *path == '\0') path = ".";
    size_t nlen = std::strlen(name);
    for (const char *p = path;; p++) {
        size_t elen = std::strcspn(p, ":");
        // An empty entry stands for the current directory, so "/bin::/usr/bin" tries ./name
        // second.
        std::string_view entry = elen == 0 ? std::string_view(".") : std::string_view(p, elen);
        // The 2 covers the slash and the NUL. One entry that is too long ends the whole search,
        // even if a later one would fit.
        if (entry.size() + nlen + 2 > len) return nullptr;
        std::string cand = std::string(entry) + "/" + name;
        if (is_exec_file(cand.c_str())) {
            copy_fits(buf, len, cand);
            return buf;
        }
        // p now stands on the colon or the final NUL; the loop's p++ steps over a colon.
        p += elen;
        if (*p == '\0') return nullptr;
    }
}

char *findexe(const char *name, char *buf, size_t len) {
    if (name == nullptr) return nullptr;
    if (std::strchr(name, '/') != nullptr) {
        if (!copy_fits(buf, len, name)) return nullptr;
    } else if (findonpath(name, buf, len) == nullptr) {
        return nullptr;
    }
    // This also catches a hit from a relative PATH entry, such as "./name".
    if (buf[0] != '/') {
        std::string cwd(len, '\0');
        if (getcwd(cwd.data(), len) == nullptr) return nullptr;
        cwd.resize(std::strlen(cwd.c_str()));
        // The joined path is a temporary built in full first, so buf can be both source and
        // destination.
        if (!copy_fits(buf, len, cwd + "/" + buf)) return nullptr;
    }
    return canonize(buf);
}

char *followsym(const char *name, char *buf, size_t len) {
    if (!copy_fits(buf, len, name)) return nullptr;
    int links = 0;
    char target[PATH_MAX];
    for (; links < MAXLINKS; links++) {
        ssize_t n = readlink(buf, target, sizeof target - 1);
        // readlink fails on a path that is no link, which is how a chain normally ends.
        if (n < 0) break;
        target[n] = '\0';
        std::string next;
        if (target[0] == '/') {
            next = target;
        } else {
            const char *slash = std::strrchr(buf, '/');
            // A relative target counts from the link's own directory: /usr/bin/x pointing to
            // ../lib/y gives /usr/bin/../lib/y.
            next =
                slash == nullptr ? std::string(target) : std::string(buf, slash + 1 - buf) + target;
        }
        if (!copy_fits(buf, len, next)) return nullptr;
        canonize(buf);
    }
    // Zero links means name was no link; MAXLINKS means the loop ran out before reaching the
    // chain's end.
    return links >= 1 && links < MAXLINKS ? buf : nullptr;
}

char *relfile(const char *prog, const char *mod) {
    static char exepath[PATHBUF];
    static bool found = false;
    // The location is worked out once; later calls ignore prog and reuse exepath.
    if (!found) {
        if (findexe(prog, exepath, sizeof exepath) == nullptr) {
            std::fprintf(stderr, "cannot find location of %s\n", prog);
            std::exit(1);
        }
        char linked[PATHBUF];
        if (followsym(exepath, linked, sizeof linked) != nullptr) std::strcpy(exepath, linked);
        found = true;
    }
    // mod is appended directly to the executable's own path, so it must bring its own separator
    // and any ".." needed to leave the file name.
    std::string joined = std::string(exepath) + mod;
    canonize(joined.data());
    // Canonizing happens in place and can shorten the text, so the string's length is reset before
    // anything is appended.
    joined.resize(std::strlen(joined.c_str()));
    size_t mlen = std::strlen(mod);
    if (mlen > 0 && mod[mlen - 1] == '/') joined += '/';
    return salloc(joined.c_str());
}

char *salloc(const char *s) {
    size_t n = std::strlen(s) + 1;
    char *p = static_cast<char *>(std::malloc(n));
    if (p == nullptr) {
        std::fprintf(stderr, "salloc(%d): out of memory\n", static_cast<int>(n));
        std::exit(1);
    }
    std::memcpy(p, s, n);
    return p;
}

void *alloc(size_t n) {
    // calloc may return null for a zero size, which would be mistaken for exhausted memory.
    void *p = std::calloc(n == 0 ? 1 : n, 1);
    if (p == nullptr) {
        std::fprintf(stderr, "alloc(%d): out of memory\n", static_cast<int>(n));
        std::exit(1);
    }
    return p;
}
