// Diagnostics of the translator: every message is one line "file:line:column: kind: text",
// collected in order so that one run can report many.
#pragma once

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace tarnc {

// A position in a source file; line and column count from 1.
struct Pos {
    int file = 0; // index into Diagnostics::files
    int line = 0;
    int col = 0;
};

// Collects the diagnostics of one translation.
class Diagnostics {
  public:
    struct Entry {
        Pos pos;
        std::string line; // formatted
    };
    std::vector<std::string> files; // source names as given or as link found them
    std::vector<Entry> entries;     // in the order reported
    int errors = 0;

    // Records an error at p; it counts towards `errors`.
    void error(Pos p, const std::string &text) {
        add(p, "error", text);
        ++errors;
    }
    void warning(Pos p, const std::string &text) { add(p, "warning", text); }

    // The formatted diagnostics, each file's in source order.
    std::vector<std::string> lines() const {
        std::vector<Entry> e = entries;
        std::stable_sort(e.begin(), e.end(), [](const Entry &a, const Entry &b) {
            return std::tie(a.pos.file, a.pos.line, a.pos.col) <
                   std::tie(b.pos.file, b.pos.line, b.pos.col);
        });
        std::vector<std::string> out;
        for (const Entry &x : e)
            out.push_back(x.line);
        return out;
    }

  private:
    void add(Pos p, const char *kind, const std::string &text) {
        const std::string &f =
            p.file >= 0 && p.file < static_cast<int>(files.size()) ? files[p.file] : "?";
        entries.push_back({p, f + ":" + std::to_string(p.line) + ":" + std::to_string(p.col) +
                                  ": " + kind + ": " + text});
    }
};

} // namespace tarnc
