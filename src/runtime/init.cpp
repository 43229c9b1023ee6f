// Start-up: static data, the environment, reading the icode file and its header, the main
// stack with the &main co-expression, and the order in which tarn_init runs them.
#include "init.h"

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "errmsg.h"
#include "fdefs.h"
#include "frame.h"
#include "munix.h"
#include "ralc.h"
#include "rcoexpr.h"
#include "rmemmgt.h"
#include "tarn_time.h"
#include "verify.h"

char *prog_name;
uint64_t mstksize = 1000000;
int ixinited;
b_coexpr *mainhead;

namespace {

constexpr size_t PIECE = 198; // characters of the prefix read at a time, besides a newline
constexpr size_t ENV_MSG = 100;

// Reads one piece of a prefix line into buf: up to and including a newline, but at most
// PIECE other characters. Returns the number of characters read (0 at end of file).
size_t read_piece(FILE *f, char *buf) {
    size_t n = 0;
    int c;
    while (n < PIECE && (c = getc(f)) != EOF) {
        buf[n++] = static_cast<char>(c);
        if (c == '\n') return n;
    }
    if (n == PIECE) {
        c = getc(f);
        if (c == '\n')
            buf[n++] = '\n';
        else if (c != EOF)
            ungetc(c, f);
    }
    return n;
}

word header_word(const unsigned char *p) {
    return static_cast<word>(static_cast<uword>(p[0]) | static_cast<uword>(p[1]) << 8 |
                             static_cast<uword>(p[2]) << 16 | static_cast<uword>(p[3]) << 24);
}

// An environment value for a variable held unsigned (sizes); same rules as env_int.
void env_uword(const char *name, uword *variable, uword limit) {
    word w = static_cast<word>(*variable);
    env_int(name, &w, 1, limit);
    *variable = static_cast<uword>(w);
}

constexpr uword ENV_NOLIMIT = 0;
constexpr uword ENV_MAXSIZE = 4294967295u;

// Words (stack slots) to bytes for a size read from the environment, kept representable.
uword slots_to_bytes(uword slots) {
    uint64_t bytes = static_cast<uint64_t>(slots) * sizeof(stkword);
    return bytes > UINT32_MAX ? static_cast<uword>(UINT32_MAX & ~(sizeof(stkword) - 1))
                              : static_cast<uword>(bytes);
}

// A code area that holds fewer bytes than the header claims: a start-up error.
[[noreturn]] void short_code(const char *name, word hsize, size_t got) {
    std::fprintf(stderr, "Tried to read %ld bytes of code, got %ld\n", static_cast<long>(hsize),
                 static_cast<long>(got));
    error(name, "bad icode file");
}

// The bytes that follow the position of f, when f is a regular file; -1 for a pipe or a
// device, whose length only reading tells.
int64_t bytes_left(FILE *f) {
    struct stat st;
    long pos = std::ftell(f);
    if (pos < 0 || fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size > pos ? st.st_size - pos : 0;
}

// Up to n bytes of a stream of unknown length, in a buffer that grows only as the bytes
// arrive, so that a header claiming more than comes costs no more than what came. *got is
// what arrived; null when memory runs out first.
char *read_stream(FILE *f, size_t n, size_t *got) {
    constexpr size_t FIRST_PIECE = 65536;
    char *buf = nullptr;
    size_t room = 0;
    *got = 0;
    while (*got < n) {
        if (*got == room) {
            room = std::min(n, std::max(2 * room, FIRST_PIECE));
            char *grown = static_cast<char *>(std::realloc(buf, room));
            if (grown == nullptr) {
                std::free(buf);
                return nullptr;
            }
            buf = grown;
        }
        size_t r = std::fread(buf + *got, 1, room - *got, f);
        if (r == 0) break;
        *got += r;
    }
    return buf;
}

// Makes sure that f holds the hsize bytes of code its header claims before anything is
// allocated for them. A regular file is measured; a stream is read here, into a buffer
// that is returned (to be copied into the code area once it exists). Null for a file.
char *check_code_size(FILE *f, const char *name, word hsize) {
    auto want = static_cast<size_t>(hsize);
    if (int64_t left = bytes_left(f); left >= 0) {
        if (static_cast<uint64_t>(left) < want) short_code(name, hsize, static_cast<size_t>(left));
        return nullptr;
    }
    size_t got = 0;
    char *early = read_stream(f, want, &got);
    if (early == nullptr && want > 0)
        error(nullptr, "insufficient memory, corrupted icode file, or wrong platform");
    if (got < want) short_code(name, hsize, got);
    return early;
}

// Reads the code area, or takes it from what check_code_size read early; a short read (a
// file that shrank since) is a start-up error.
void read_code(FILE *f, const char *name, word hsize, char *early) {
    auto want = static_cast<size_t>(hsize);
    if (early != nullptr) {
        std::memcpy(code, early, want);
        std::free(early);
        return;
    }
    size_t got = std::fread(code, 1, want, f);
    if (got < want) short_code(name, hsize, got);
}

void check_version(const header &hdr, const char *name) {
    if (std::memcmp(hdr.config, ICODE_VERSION, ICODE_VERSION_CMP) == 0) return;
    std::fprintf(stderr, "icode version mismatch in %s\n", name);
    std::fprintf(stderr, "\ticode version: %.*s\n", static_cast<int>(ICODE_CONFIG_SIZE),
                 hdr.config);
    std::fprintf(stderr, "\texpected version: %s\n", ICODE_VERSION);
    error(name, "cannot run");
}

} // namespace

// The main stack: the &main block at its base, the interpreter stack after it. Its pages are
// only reserved: those that the program never reaches cost no memory.
void init_mainstack() {
    uint64_t bytes = mstksize & ~static_cast<uint64_t>(sizeof(stkword) - 1);
    // The bottom expression frame and the two descriptors of the start-up call must fit.
    constexpr uint64_t least = sizeof(b_coexpr) + (EF_SLOTS + 2 * DESC_SLOTS) * sizeof(stkword);
    void *area = bytes < least ? nullptr : co_map_main(bytes);
    if (area == nullptr) fatalerr(303, nullptr);
    mstksize = bytes;
    mainhead = reinterpret_cast<b_coexpr *>(area);
    std::memset(mainhead, 0, sizeof(b_coexpr));
    mainhead->title = TC_COEXPR;
    mainhead->size = 1;
    mainhead->id = 1;
    mainhead->freshblk = nulldesc;
    mainhead->es_actstk = alcactiv();
    if (mainhead->es_actstk == nullptr) fatalerr(0, nullptr);
    // &main is its own first activator.
    mainhead->es_actstk->arec[0] = {1, mainhead};
    mainhead->es_actstk->nactivators = 1;
    k_main = k_current = mk_block(DW_COEXPR, as_block(mainhead));
}

HeaderScan scan_header(FILE *f, header *hdr) {
    char piece[PIECE + 2];
    for (;;) {
        size_t n = read_piece(f, piece);
        if (n == 0) return HeaderScan::no_marker;
        if (n >= ICODE_MARKER_LEN && std::memcmp(piece, ICODE_MARKER, ICODE_MARKER_LEN) == 0) break;
    }
    int c;
    while ((c = getc(f)) != EOF && c != ICODE_FORMFEED) {
    }
    for (size_t i = 0; i < ICODE_SKIP; i++)
        getc(f);
    unsigned char raw[ICODE_HEADER_SIZE];
    if (std::fread(raw, 1, sizeof raw, f) != sizeof raw) return HeaderScan::short_header;
    for (int i = 0; i < HDR_NWORDS; i++) {
        word w = header_word(raw + 4 * i);
        std::memcpy(reinterpret_cast<char *>(hdr) + 4 * i, &w, sizeof w);
    }
    std::memcpy(hdr->config, raw + 4 * HDR_NWORDS, ICODE_CONFIG_SIZE);
    return HeaderScan::ok;
}

FILE *readhdr(const char *name, header *hdr) {
    if (name == nullptr) error(nullptr, "No interpreter file supplied");
    FILE *f = std::fopen(name, "rb");
    if (f == nullptr) return nullptr;
    if (scan_header(f, hdr) != HeaderScan::ok) error(name, "can't read interpreter file header");
    return f;
}

void env_err(const char *msg, const char *name, const char *val) {
    char buf[ENV_MSG];
    std::snprintf(buf, sizeof buf, "%s: %s=%s", msg, name, val);
    error("", buf);
}

void env_int(const char *name, word *variable, int non_neg, uword limit) {
    const char *val = std::getenv(name);
    if (val == nullptr || *val == '\0') return;
    const char *s = val;
    bool neg = false;
    if (*s == '-') {
        if (non_neg) env_err("environment variable out of range", name, val);
        neg = true;
        s++;
    } else if (*s == '+') {
        s++;
    }
    uint64_t n = 0;
    for (; *s >= '0' && *s <= '9'; s++) {
        n = n * 10 + static_cast<uint64_t>(*s - '0');
        if (limit != ENV_NOLIMIT && n > limit)
            env_err("environment variable out of range", name, val);
        n &= UINT32_MAX; // without a limit the value wraps as a 32-bit unsigned number
    }
    if (*s != '\0') env_err("environment variable not numeric", name, val);
    uword u = static_cast<uword>(n);
    *variable = static_cast<word>(neg ? 0u - u : u);
}

void envset() {
    if (std::getenv("NOERRBUF") != nullptr) noerrbuf++;
    env_int("TRACE", &k_trace.vword.integr, 0, ENV_NOLIMIT);
    env_uword("COEXPSIZE", &stksize, ENV_MAXSIZE);
    env_uword("STRSIZE", &rootstring.size, ENV_MAXSIZE);
    env_uword("BLKSIZE", &rootblock.size, ENV_MAXSIZE);
    uword mwords = static_cast<uword>(mstksize);
    env_uword("MSTKSIZE", &mwords, ENV_MAXSIZE);
    mstksize = mwords;
    env_uword("QLSIZE", &qualsize, ENV_MAXSIZE);
    env_int("IXCUSHION", &memcushion, 1, 100);
    env_int("IXGROWTH", &memgrowth, 1, 10000);
    const char *core = std::getenv("TARNCORE");
    if (core != nullptr && *core != '\0') {
        dodump++;
        std::signal(SIGFPE, SIG_DFL);
        std::signal(SIGSEGV, SIG_DFL);
    }
}

void datainit() {
    k_errout.fd.fp = stderr;
    if (k_input.fd.fp == nullptr) k_input.fd.fp = stdin;
    if (k_output.fd.fp == nullptr) k_output.fd.fp = stdout;
    k_pos = onedesc;
    k_random = zerodesc;
    k_progname = mk_str(static_cast<word>(std::strlen(prog_name)), prog_name);
    k_subject = emptystr;
    k_errorvalue = nulldesc;
    maps2 = maps3 = nulldesc;
    sort_pntab();
}

void tarn_init(char *name, int *, char *[]) {
    std::signal(SIGFPE, fpetrap);
    if (!faults_to_sanitizer) std::signal(SIGSEGV, segvtrap);
    load_program(name);
}

void load_program(char *name) {
    prog_name = name;
    bool delete_icode = false;
    if (const char *t = std::getenv("ICODE_TEMP")) {
        size_t n = std::strlen(name);
        if (std::strncmp(t, name, n) == 0 && t[n] == ':') {
            prog_name = salloc(t + n + 1);
            delete_icode = true;
        }
    }
    datainit();
    header hdr;
    FILE *f = readhdr(name, &hdr);
    if (f == nullptr) error(name, "cannot open interpreter file");
    k_trace = mk_int(hdr.trace);
    envset();
    stksize = slots_to_bytes(stksize);
    mstksize *= sizeof(stkword);
    // A negative size cannot be read; it would otherwise ask for an enormous code area.
    if (hdr.hsize < 0) error(name, "bad icode file");
    char *early = check_code_size(f, name, hdr.hsize);
    initalloc(static_cast<uword>(hdr.hsize));
    init_mainstack();
    read_code(f, name, hdr.hsize, early);
    std::fclose(f);
    if (delete_icode) std::remove(name);
    check_version(hdr, name);
    if (check_icode(hdr, code) != nullptr) error(name, "bad icode file");
    set_sections(hdr);
    resolve();
    if (const char *e = verify_code(hdr)) error(name, e);
    set_errbuf();
    millisec(); // &time counts from here
}
