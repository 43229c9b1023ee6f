// tarnc: translates Tarn source files into an icode file that runs with tarnx, and with
// -x runs it at once.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "outfile.h"
#include "runtarnx.h"
#include "translate.h"

namespace {

namespace fs = std::filesystem;

// Filled by parse_command_line and read by main; run_args can hold something only when run is set,
// since -x sets both.
struct CommandLine {
    std::vector<std::string> files;
    std::string output;
    bool silent = false, warn_undeclared = false, trace = false, run = false;
    std::vector<std::string> run_args;
};

constexpr const char *usage_line =
    "usage: tarnc [-o name] [-s] [-u] [-t] file.tarn ... [-x args ...]\n";

[[noreturn]] void usage(const std::string &problem) {
    std::fprintf(stderr, "tarnc: %s\n%s", problem.c_str(), usage_line);
    std::exit(1);
}

[[noreturn]] void help() {
    std::printf("%s%s", usage_line,
                "Translates Tarn source files into one icode file, which tarnx runs.\n"
                "  -o name   the icode file (default: the first file without .tarn)\n"
                "  -s        no progress messages\n"
                "  -u        warn of undeclared identifiers\n"
                "  -t        trace the program from its start (&trace = -1)\n"
                "  -x args   run the program once written, with the arguments that follow\n"
                "  --help    write this text and exit\n"
                "Linked files are searched beside the linking file, then in TPATH.\n");
    std::exit(0);
}

// Options and file names may come in any order before -x, and a repeated -o overrides the earlier
// one. On return both files and output are non-empty, because usage() ends the process instead of
// returning.
CommandLine parse_command_line(int argc, char **argv) {
    CommandLine cl;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-x") {
            cl.run = true;
            // Everything after -x belongs to the program, even words that look like options here,
            // so parsing stops. With -x as the last argument the range is empty.
            cl.run_args.assign(argv + i + 1, argv + argc);
            break;
        }
        if (a == "-o") {
            if (++i == argc) usage("-o needs a file name");
            cl.output = argv[i];
        } else if (a.rfind("-o", 0) == 0 && a.size() > 2) {
            cl.output = a.substr(2);
        } else if (a == "-s") {
            cl.silent = true;
        } else if (a == "-u") {
            cl.warn_undeclared = true;
        } else if (a == "-t") {
            cl.trace = true;
        } else if (a == "--help") {
            help();
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" fails the size test and is taken as a file name.
            usage("unknown option " + a);
        } else {
            cl.files.push_back(a);
        }
    }
    if (cl.files.empty()) usage("no source file given");
    if (cl.output.empty()) {
        const std::string &f = cl.files[0];
        // "hello.tarn" gives "hello", while "hello.txt" gives "hello.txt.icx". Requiring more than
        // five characters keeps a file named just ".tarn" from yielding an empty output name.
        bool suffix = f.size() > 5 && f.compare(f.size() - 5, 5, ".tarn") == 0;
        cl.output = suffix ? f.substr(0, f.size() - 5) : f + ".icx";
    }
    return cl;
}

// Replaces this process with tarnx running the icode file.
[[noreturn]] void run_program(const std::string &tarnc_dir, const CommandLine &cl) {
    // A bare name such as "hello" is passed as "./hello"; a name that already holds a slash is
    // passed unchanged.
    std::string icode = cl.output.find('/') == std::string::npos ? "./" + cl.output : cl.output;
    std::vector<std::string> args = {icode};
    args.insert(args.end(), cl.run_args.begin(), cl.run_args.end());
    runtarnx::exec(tarnc_dir, args, "tarnc");
    // Reached only if exec comes back, so a failed start ends with status 1.
    std::exit(1);
}

} // namespace

int main(int argc, char **argv) {
    CommandLine cl = parse_command_line(argc, argv);
    std::string dir = runtarnx::own_directory(argv[0]);
    for (const std::string &f : cl.files) {
        std::error_code ec;
        // equivalent() compares the files themselves, so another spelling of the path or a link to
        // the source is caught too. With ec, a source that can't be examined counts as different
        // and is left to translate().
        if (fs::exists(cl.output, ec) && fs::equivalent(f, cl.output, ec))
            usage("the output file " + cl.output + " would replace the source file " + f);
    }
    tarnc::TranslateOptions opt;
    opt.warn_undeclared = cl.warn_undeclared;
    opt.trace = cl.trace;
    // getenv returns null for an unset variable, and tpath then keeps its default.
    if (const char *tp = std::getenv("TPATH")) opt.tpath = tp;
    opt.prefix = tarnc::shell_prefix(dir + "/tarnx");
    if (!cl.silent)
        for (const std::string &f : cl.files)
            std::fprintf(stderr, "Translating %s\n", f.c_str());
    tarnc::Translation t = tarnc::translate(cl.files, opt, tarnc::read_source_file);
    // Diagnostics are printed even with -s, and before the error test, so warnings also appear
    // when translation succeeds.
    for (const std::string &d : t.diag.lines())
        std::fprintf(stderr, "%s\n", d.c_str());
    // Stopping here leaves an output file from an earlier run untouched.
    if (t.diag.errors) return 1;
    try {
        outfile::write(cl.output, t.image, true);
    } catch (const std::runtime_error &e) {
        std::fprintf(stderr, "tarnc: %s\n", e.what());
        return 1;
    }
    if (!cl.silent) std::fprintf(stderr, "No errors; wrote %s\n", cl.output.c_str());
    if (cl.run) run_program(dir, cl);
    return 0;
}
