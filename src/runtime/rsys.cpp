// Support routines of the input/output functions: line and block reading, string
// writing, sleeping and raw terminal input.
#include "rsys.h"

#include <dirent.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "graphics.h"
#include "ralc.h"

int getstrg(char *buf, int maxi, b_file *fbp) {
    FILE *fp = fbp->fd.fp;
    wflushall(fp);
    const bool untranslated = (fbp->status & FST_UNTRANSLATED) != 0;
    int n = 0;
    for (;;) {
        int c = getc_unlocked(fp);
        if (c == EOF) return n == 0 ? -1 : n;
        if (c == '\n') return n;
        if (c == '\r' && !untranslated) {
            int next = getc_unlocked(fp);
            if (next != '\n' && next != EOF) ungetc(next, fp);
            return n;
        }
        if (n >= maxi) {
            ungetc(c, fp);
            return -2;
        }
        buf[n++] = static_cast<char>(c);
    }
}

word longread(char *s, int width, word len, FILE *fd) {
    constexpr word MAX_PIECE = 32767;
    wflushall(fd);
    word total = 0;
    while (total < len) {
        word want = len - total < MAX_PIECE ? len - total : MAX_PIECE;
        size_t got = std::fread(s + static_cast<size_t>(total) * width, width, want, fd);
        if (got == 0) break;
        total += static_cast<word>(got);
    }
    return total;
}

long longwrite(const char *s, long len, FILE *file) {
    constexpr long MAX_PIECE = 2147483647;
    long done = 0;
    while (done < len) {
        long piece = len - done < MAX_PIECE ? len - done : MAX_PIECE;
        size_t wrote = std::fwrite(s + done, 1, static_cast<size_t>(piece), file);
        done += static_cast<long>(wrote);
        if (static_cast<long>(wrote) != piece) break;
    }
    return done == len ? len : -1;
}

rc_t putstr(FILE *f, const descrip *d) {
    if (d->dword == 0) return RC_OK;
    return longwrite(d->vword.sptr, d->dword, f) < 0 ? RC_ERROR : RC_OK;
}

rc_t idelay(word n) {
    if (n <= 0) return RC_OK;
    timeval tv{};
    tv.tv_sec = n / 1000;
    tv.tv_usec = (n % 1000) * 1000;
    select(0, nullptr, nullptr, nullptr, &tv);
    return RC_OK;
}

// ---- Raw terminal input ----

namespace {

// The mode standard input's terminal had before the raw input began; the signal handler
// puts it back, so it lives in static storage.
termios saved_mode;

// Signals that end the process by default while a program waits for a key: the terminal
// must not be left without canonical input when one of them arrives.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int NENDING = sizeof ending_signals / sizeof ending_signals[0];

// Restores the terminal and lets the signal take its default course: the handler is
// installed one-shot, so the signal raised here is delivered again once it returns.
void restore_and_reraise(int sig) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raise(sig);
}

// Standard input with canonical input off and echo as asked for the lifetime of the
// object; every other attribute is kept. When standard input is not a terminal nothing
// changes.
class RawInput {
  public:
    explicit RawInput(bool echo) {
        active_ = tcgetattr(STDIN_FILENO, &saved_mode) == 0;
        if (!active_) return;
        struct sigaction sa {};
        sa.sa_handler = restore_and_reraise;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < NENDING; ++i) {
            sigaction(ending_signals[i], nullptr, &old_[i]);
            installed_[i] = old_[i].sa_handler == SIG_DFL;
            if (installed_[i]) sigaction(ending_signals[i], &sa, nullptr);
        }
        termios raw = saved_mode;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        if (echo)
            raw.c_lflag |= ECHO;
        else
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    ~RawInput() {
        if (!active_) return;
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
        for (int i = 0; i < NENDING; ++i)
            if (installed_[i]) sigaction(ending_signals[i], &old_[i], nullptr);
    }
    RawInput(const RawInput &) = delete;
    RawInput &operator=(const RawInput &) = delete;

  private:
    bool active_;
    struct sigaction old_[NENDING];
    bool installed_[NENDING] = {};
};

} // namespace

int rchar(int with_echo) {
    RawInput raw(with_echo != 0);
    unsigned char c;
    ssize_t n;
    do
        n = read(STDIN_FILENO, &c, 1);
    while (n < 0 && errno == EINTR);
    return n == 1 ? c : -1;
}

int kbhit() {
    RawInput raw(false);
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(STDIN_FILENO, &ready);
    timeval none{};
    return select(STDIN_FILENO + 1, &ready, nullptr, nullptr, &none) > 0;
}

// ---- Lines ----

void begin_read(b_file *f) {
    if (f->status & FST_WRITING) {
        std::fseek(f->fd.fp, 0, SEEK_CUR);
        f->status &= ~FST_WRITING;
    }
    f->status |= FST_READING;
}

namespace {

// The static buffer that every line is read through, piece by piece.
char line_buf[LINE_CHUNK];

// Appends n bytes of line_buf to the partial line *line (tended by the caller). The piece
// normally lands right after the line at the end of the string region, so the line grows
// in place; when a collection or a new region separated them, the whole line is copied
// to the end of the current region first. False when there is no room (error recorded).
bool append_piece(descrip *line, word n) {
    const uint64_t total = static_cast<uint64_t>(line->dword) + static_cast<uint64_t>(n);
    if (total > INT32_MAX) {
        rec_error(306, nullptr);
        return false;
    }
    if (line->dword > 0 && line->vword.sptr + line->dword == curstring->free) {
        char *q = alcstr(line_buf, static_cast<uword>(n));
        if (q == nullptr) return false;
        if (q == line->vword.sptr + line->dword) {
            line->dword += n;
            return true;
        }
    }
    char *q = alcstr(nullptr, static_cast<uword>(total));
    if (q == nullptr) return false;
    if (line->dword > 0) std::memcpy(q, line->vword.sptr, static_cast<size_t>(line->dword));
    std::memcpy(q + line->dword, line_buf, static_cast<size_t>(n));
    *line = mk_str(static_cast<word>(total), q);
    return true;
}

// The next entry name of directory f as a new string; SIGNAL_FAIL at its end.
signal_t next_entry(b_file *f, dptr result) {
    dirent *e = readdir(f->fd.dp);
    if (e == nullptr) return SIGNAL_FAIL;
    word len = static_cast<word>(std::strlen(e->d_name));
    char *s = alcstr(e->d_name, static_cast<uword>(len));
    if (s == nullptr) return fail_with(0, nullptr);
    *result = mk_str(len, s);
    return SIGNAL_RETURN;
}

} // namespace

signal_t file_line(const descrip *fd, dptr result, int piece) {
    if (piece > LINE_CHUNK) piece = LINE_CHUNK;
    b_file *f = &fd->vword.bptr->file;
    if (!(f->status & FST_READ)) return fail_with(212, const_cast<dptr>(fd));
    begin_read(f);
    if (f->status & FST_DIRECTORY) return next_entry(f, result);
    Tended<2> t; // the file, and the line accumulated so far
    t[0] = *fd;
    t[1] = emptystr;
    for (;;) {
        io_poll_adjust();
        b_file *cur = &t[0].vword.bptr->file;
        int n;
        if (cur->status & FST_WINDOW) {
            n = wgetstrg(line_buf, piece, cur);
            if (n == -1 || n == -2) return fail_with(n == -1 ? 141 : 143, &t[0]);
            if (n == -3) return SIGNAL_FAIL;
            if (n == -4) n = -2;
        } else {
            n = getstrg(line_buf, piece, cur);
            // After a full piece getstrg has pushed a byte back, so -1 comes only first.
            if (n == -1) return SIGNAL_FAIL;
        }
        bool more = n == -2;
        if (more) n = piece;
        if (n > 0 && !append_piece(&t[1], n)) return fail_with(0, nullptr);
        if (!more) break;
    }
    *result = t[1];
    return SIGNAL_RETURN;
}
