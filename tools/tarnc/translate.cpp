// The translation driver: reads the files and the files they link, parses them into one
// program, generates its code and lays the icode file out.
#include "translate.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "codegen.h"
#include "icode_writer.h"
#include "parser.h"

namespace tarnc {
namespace {

namespace fs = std::filesystem;

// Files are read off a queue that grows while it is walked: the files named by the caller go in
// first, and each parsed file appends the files it links. A set of normalized paths keeps a file
// from being parsed twice. The declarations gather in one Program, and code is generated from it
// once the queue has run out. Errors are collected in the Diagnostics of the result, so a file
// that cannot be opened does not stop the rest; the image is filled in only when no error was
// counted.
std::vector<std::string> split_path_list(const std::string &s) {
    std::vector<std::string> dirs;
    std::string cur;
    // The extra ':' flushes the last directory. Empty pieces are dropped, so "a: b" gives a and b.
    for (char c : s + ":") {
        if (c == ':' || c == ' ' || c == '\t') {
            if (!cur.empty()) dirs.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    return dirs;
}

// The key under which a file counts as already read.
std::string file_key(const std::string &path) {
    // This works on the text alone: "a/./b.tarn" and "a/x/../b.tarn" share the key "a/b.tarn", but
    // symbolic links are not resolved, and a relative and an absolute path to one file stay
    // distinct.
    return fs::path(path).lexically_normal().string();
}

// Where "link name" from file `from` finds its file, or nullopt.
std::optional<std::pair<std::string, std::string>> find_link(const std::string &name,
                                                             const std::string &from,
                                                             const TranslateOptions &opt,
                                                             const SourceLoader &load) {
    std::string file = name;
    // The length test comes first because size() - 5 would wrap around for a shorter name.
    if (file.size() < 5 || file.compare(file.size() - 5, 5, ".tarn") != 0) file += ".tarn";
    std::vector<std::string> candidates;
    if (fs::path(file).is_absolute()) {
        candidates.push_back(file);
    } else {
        fs::path dir = fs::path(from).parent_path();
        // The directory of the linking file comes before those of opt.tpath, and the first
        // candidate that loads wins.
        candidates.push_back(dir.empty() ? file : (dir / file).string());
        for (const std::string &d : split_path_list(opt.tpath))
            candidates.push_back((fs::path(d) / file).string());
    }
    for (const std::string &c : candidates)
        if (auto text = load(c)) return std::make_pair(c, *text);
    return std::nullopt;
}

} // namespace

std::optional<std::string> read_source_file(const std::string &path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string shell_prefix(const std::string &tarnx_path) {
    // Single quotes keep every byte of the path literal; a quote itself is closed, escaped
    // and reopened.
    std::string quoted = "'";
    // For example, it's becomes 'it'\''s'.
    for (char c : tarnx_path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    return "#!/bin/sh\n"
           "t=" +
           quoted +
           "\n"
           "[ -x \"$t\" ] || t=tarnx\n"
           "exec \"$t\" \"$0\" \"$@\"\n";
}

Translation translate(const std::vector<std::string> &files, const TranslateOptions &opt,
                      const SourceLoader &load) {
    Translation t;
    Diagnostics &diag = t.diag;
    Program prog;
    std::set<std::string> seen;
    struct Pending {
        std::string path;
        std::optional<std::string> text; // already read (linked files)
    };
    std::vector<Pending> queue;
    for (const std::string &f : files)
        queue.push_back({f, std::nullopt});
    // The loop goes by index and copies the entry because push_back below may move the queue's
    // storage.
    for (size_t qi = 0; qi < queue.size(); ++qi) {
        Pending p = queue[qi];
        // The key goes in before the file is loaded, so files that link each other in a circle end
        // here.
        if (!seen.insert(file_key(p.path)).second) continue;
        int index = static_cast<int>(diag.files.size());
        diag.files.push_back(p.path);
        std::optional<std::string> text = p.text ? p.text : load(p.path);
        if (!text) {
            diag.error(Pos{index, 0, 0}, "cannot open file");
            continue;
        }
        std::vector<Name> links;
        parse(lex(*text, index, diag), prog, links, diag);
        for (const Name &l : links) {
            auto found = find_link(l.name, p.path, opt, load);
            if (!found) {
                diag.error(l.pos, "cannot find linked file '" + l.name + "'");
                continue;
            }
            queue.push_back({found->first, found->second});
        }
    }
    // Past this point file 0 exists, which the position of an internal error relies on.
    if (diag.files.empty()) return t;
    icode::Writer w;
    w.set_prefix(opt.prefix);
    if (opt.trace) w.set_trace(-1);
    GenOptions gopt;
    gopt.warn_undeclared = opt.warn_undeclared;
    try {
        // Generation runs even after earlier errors, so its own diagnostics are reported along
        // with them.
        generate(prog, w, diag, gopt);
        if (diag.errors == 0) t.image = w.image();
    } catch (const icode::WriterError &e) {
        diag.error(Pos{0, 0, 0}, std::string("internal error: ") + e.what());
    }
    return t;
}

} // namespace tarnc
