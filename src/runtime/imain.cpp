// The interpreter's entry: the command line, the FPATH rewrite, start-up and the hand-over
// to the instruction loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errmsg.h"
#include "frame.h"
#include "init.h"
#include "interp.h"
#include "munix.h"
#include "version.h"

namespace {

// Exports FPATH with the interpreter's directory appended; the program's child processes
// inherit it. The text must outlive the call, since putenv keeps the pointer.
void rewrite_fpath(const char *argv0) {
    const char *old = std::getenv("FPATH");
    if (old == nullptr) old = ".";
    char *dir = relfile(argv0, "/..");
    std::string text = std::string("FPATH=") + old + " " + dir;
    std::free(dir);
    putenv(salloc(text.c_str()));
}

[[noreturn]] void help() {
    std::fputs("usage: tarnx [-V] icode-file [argument ...]\n"
               "Runs the Tarn program in icode-file; main receives the arguments as a list\n"
               "of strings.\n"
               "  -V        write the version to standard error (and run icode-file if given)\n"
               "  --help    write this text and exit\n"
               "Sizes and tracing come from the environment: TRACE, STRSIZE, BLKSIZE,\n"
               "MSTKSIZE, COEXPSIZE, QLSIZE, IXCUSHION, IXGROWTH, NOERRBUF, TARNCORE\n"
               "(see tarnx(1)).\n",
               stdout);
    std::exit(0);
}

} // namespace

void ixopts(int argc, char *argv[], int *ip) {
    *ip = 0;
    while (*ip + 1 < argc && argv[*ip + 1][0] == '-') {
        ++*ip;
        if (std::strcmp(argv[*ip], "--help") == 0) help();
        if (argv[*ip][1] == 'V') {
            std::fprintf(stderr, "%s  (%s, %s)\n", TARN_VERSION_TEXT, TARN_CONFIG_TEXT,
                         TARN_BUILD_DATE);
            if (*ip + 1 >= argc) std::exit(0);
        }
    }
}

int tarnx(int argc, char *argv[]) {
    ipc = nullptr;
    rewrite_fpath(argv[0]);
    int skip;
    ixopts(argc, argv, &skip);
    argv[skip] = argv[0]; // the interpreter's name takes the place of the last option
    argc -= skip;
    argv += skip;
    if (argc < 2) error(nullptr, "no icode file specified");
    tarn_init(argv[1], &argc, argv);
    stkword *base = reinterpret_cast<stkword *>(mainhead + 1);
    stkword *end = reinterpret_cast<stkword *>(reinterpret_cast<char *>(mainhead) + mstksize);
    start_program(base, end, argc - 2, argv + 2);
    c_exit(0);
}
