// Pure operations on path names.
#include "filepart.h"

#include <cstring>
#include <string_view>
#include <vector>

char *canonize(char *path) {
    size_t lead = std::strspn(path, "/");
    std::vector<std::string_view> parts;
    for (const char *p = path + lead; *p != '\0';) {
        size_t n = std::strcspn(p, "/");
        std::string_view c(p, n);
        p += n + std::strspn(p + n, "/");
        if (c == "." || c.empty()) continue;
        if (c == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else
            parts.push_back(c);
    }
    // The result is never longer than the input, and every kept component lies at or after
    // the place it is copied to, so copying forwards in place is safe.
    char *out = path + lead;
    for (size_t i = 0; i < parts.size(); i++) {
        if (i > 0) *out++ = '/';
        std::memmove(out, parts[i].data(), parts[i].size());
        out += parts[i].size();
    }
    *out = '\0';
    if (path[0] == '\0') std::strcpy(path, ".");
    return path;
}
