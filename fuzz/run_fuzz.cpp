// Fuzz target that loads and runs icode: every input is an icode file that a child process
// loads, checks and, when the check accepts it, runs to its end. An ordinary end of the run
// (normal termination, a run-time, start-up or system error) is no finding; a sanitizer
// report or a fatal signal in the child is, and the target then aborts so that the input is
// kept. Each run has a budget of instructions (the loop's dispatches), so that where a run
// ends does not depend on how busy the machine is, a limit of processor time behind it for
// what the loop does not count (a long built-in function, a collection), and a memory limit
// on what the run-time system asks the system for; built-in functions that would touch the
// file system, the terminal or other processes are replaced by one that fails.
//
// The child's coverage reaches the fuzzer because the pages of the coverage counters are
// shared with it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errmsg.h"
#include "fdefs.h"
#include "frame.h"
#include "init.h"
#include "interp.h"
#include "ralc.h"

extern "C" {
// The coverage counters of every instrumented module, placed by the linker.
extern char __start___sancov_cntrs[] __attribute__((weak));
extern char __stop___sancov_cntrs[] __attribute__((weak));
void __sanitizer_set_death_callback(void (*)(void));

// Allocations that fail return null (the run-time system reports them), and nothing is
// reported when a child ends with storage in use.
const char *__asan_default_options() {
    return "allocator_may_return_null=1:detect_leaks=0:max_allocation_size_mb=256";
}
const char *__ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}
}

namespace {

constexpr int SANITIZER_DIED = 99;       // exit status of a child whose sanitizer reported
constexpr int64_t DISPATCHES = 1000000;  // the instruction budget of one run
constexpr int CPU_MICROSECONDS = 200000; // the processor time of one run, as a backstop
constexpr size_t MEMORY_LIMIT = size_t{256} << 20;

// Makes the whole pages of the counters shared, so that a child's counts are the parent's.
void share_counters() {
    if (!__start___sancov_cntrs || !__stop___sancov_cntrs) return;
    auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t lo = (reinterpret_cast<uintptr_t>(__start___sancov_cntrs) + page - 1) & ~(page - 1);
    uintptr_t hi = reinterpret_cast<uintptr_t>(__stop___sancov_cntrs) & ~(page - 1);
    if (hi <= lo) return;
    size_t n = hi - lo;
    void *copy = std::malloc(n);
    if (copy == nullptr) return;
    std::memcpy(copy, reinterpret_cast<void *>(lo), n);
    void *m = mmap(reinterpret_cast<void *>(lo), n, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (m != MAP_FAILED) std::memcpy(m, copy, n);
    std::free(copy);
}

// What the run-time system takes from the system, counted against the limit.
size_t taken;
void *limited_memory(size_t n) {
    if (n > MEMORY_LIMIT - taken) return nullptr;
    taken += n;
    return std::malloc(n);
}

// The routine of every built-in function that a fuzzed program may not call.
signal_t refused(int, dptr) {
    return SIGNAL_FAIL;
}

// Built-in functions that reach outside the process or wait.
constexpr const char *denied[] = {"chdir", "close",  "delay",  "getch",    "getche", "kbhit",
                                  "open",  "remove", "rename", "loadfunc", "system"};

void deny_builtins() {
    for (pstrnm *p = pntab; p->pstrep != nullptr; ++p) {
        for (const char *d : denied) {
            if (std::strcmp(p->pstrep, d) != 0) continue;
            // A copy of the block (its name stays), variadic and failing.
            auto *bp = static_cast<b_proc *>(std::malloc(static_cast<size_t>(p->pblock->blksize)));
            std::memcpy(bp, p->pblock, static_cast<size_t>(p->pblock->blksize));
            bp->nparam = -1;
            bp->entryp.ccode = refused;
            p->pblock = bp;
        }
    }
}

void died() {
    _exit(SANITIZER_DIED);
}

// The child: loads and runs the program in the file `path`; never returns.
[[noreturn]] void run_child(char *path) {
    __sanitizer_set_death_callback(died);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    // Standard error stays open for the sanitizers; the program's reports go nowhere.
    stderr = fdopen(null, "w");
    // The budget: so many dispatches, then the run ends as if normally; behind it so much
    // processor time, then SIGVTALRM ends the run.
    insn_budget = DISPATCHES;
    itimerval budget{};
    budget.it_value.tv_usec = CPU_MICROSECONDS;
    setitimer(ITIMER_VIRTUAL, &budget, nullptr);
    sysmem = limited_memory;
    rootstring.size = rootblock.size = 65536;
    mstksize = 20000;
    alarm(2); // a run that waits without using the processor
    // Every end of the run leaves at once, before the fuzzer's own handler at exit, which
    // would take it for the end of the fuzzing.
    std::atexit([] { _exit(0); });
    deny_builtins();
    load_program(path);
    auto *base = reinterpret_cast<stkword *>(mainhead + 1);
    auto *end = reinterpret_cast<stkword *>(reinterpret_cast<char *>(mainhead) + mstksize);
    start_program(base, end, 0, nullptr);
    c_exit(0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    share_counters();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input as a file without a name, which the child reads through its descriptor.
    int fd = memfd_create("icode", 0);
    if (fd < 0) return 0;
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    pid_t child = fork();
    if (child == 0) run_child(path.data());
    close(fd);
    if (child < 0) return 0;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    bool found = WIFEXITED(status) ? WEXITSTATUS(status) == SANITIZER_DIED
                                   : WTERMSIG(status) != SIGVTALRM && WTERMSIG(status) != SIGALRM;
    if (found) {
        std::fprintf(stderr, "run_fuzz: the run ended with %s %d\n",
                     WIFEXITED(status) ? "status" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        std::abort();
    }
    return 0;
}
