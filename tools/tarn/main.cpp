// tarn: runs a Tarn program straight from its source, as a script is run. The program and
// the files it links are translated into a per-user cache and the cached icode file is run
// with tarnx; the next run reuses it for as long as every source it came from reads the
// same. A first line "#!/usr/bin/env tarn" makes a source file a command of its own.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cache.h"
#include "runtarnx.h"
#include "translate.h"

namespace {

constexpr const char *usage_line = "usage: tarn program.tarn [argument ...]\n";

[[noreturn]] void usage(const std::string &problem) {
    std::fprintf(stderr, "tarn: %s\n%s", problem.c_str(), usage_line);
    std::exit(2);
}

[[noreturn]] void help() {
    std::printf("%s%s", usage_line,
                "Translates the program and the files it links, unless an unchanged\n"
                "translation is cached, and runs it with the arguments; the exit status is\n"
                "the program's. A program whose first line is #!/usr/bin/env tarn runs as a\n"
                "command of its own.\n"
                "  --help    write this text and exit\n"
                "Translations are cached in $XDG_CACHE_HOME/tarn (by default ~/.cache/tarn);\n"
                "linked files are searched beside the linking file, then in TPATH.\n");
    std::exit(0);
}

// Translates the program, with every source read recorded; writes the diagnostics and ends
// with status 1 when there are errors.
tarncache::Entry translate(const std::string &program, const std::string &tarnx_dir) {
    tarncache::Entry entry;
    tarnc::TranslateOptions opt;
    if (const char *tp = std::getenv("TPATH")) opt.tpath = tp;
    opt.prefix = tarnc::shell_prefix(tarnx_dir + "/tarnx");
    tarnc::Translation t = tarnc::translate({program}, opt, [&](const std::string &path) {
        std::optional<std::string> text = tarnc::read_source_file(path);
        entry.sources.push_back(tarncache::source(path, text));
        return text;
    });
    for (const std::string &d : t.diag.lines())
        std::fprintf(stderr, "%s\n", d.c_str());
    if (t.diag.errors) std::exit(1);
    entry.image = std::move(t.image);
    return entry;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) usage("no program given");
    std::string program = argv[1];
    if (program == "--help") help();
    if (program.size() > 1 && program[0] == '-') usage("unknown option " + program);
    std::vector<std::string> args(argv + 2, argv + argc);
    std::string dir = runtarnx::own_directory(argv[0]);

    std::optional<std::string> cache = tarncache::directory();
    std::string key = tarncache::key(program);
    std::string cached = cache ? *cache + "/" + key : "";
    if (cache && tarncache::still_valid(cached)) tarncache::run(cached, program, args, dir);
    tarncache::Entry entry = translate(program, dir);
    if (cache && tarncache::store(cached, entry)) tarncache::run(cached, program, args, dir);
    tarncache::run_once(entry, program, args, dir);
}
