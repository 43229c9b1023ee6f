// Input/output and system functions: files, pipes and directories, the standard streams,
// the file system, the environment, commands, exit, delays and raw terminal input.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "graphics.h"
#include "interp.h"
#include "ralc.h"
#include "rsys.h"

namespace {

inline bool is_open(const b_file &f) {
    return (f.status & (FST_READ | FST_WRITE)) != 0;
}

inline b_file &file_of(const descrip &d) {
    return d.vword.bptr->file;
}

inline descrip file_desc(b_file *f) {
    return mk_block(DW_FILE, as_block(f));
}

// Checks that argument *d is a file (error 105); false after a converted error.
bool need_file(dptr d) {
    if (d->dword == DW_FILE) return true;
    err_msg(105, d);
    return false;
}

// The file argument *d, or the default file when d is null; false after a converted error.
bool file_or_default(dptr d, b_file *dflt) {
    if (is_null(*d)) {
        *d = file_desc(dflt);
        return true;
    }
    return need_file(d);
}

// Argument *d as a NUL-terminated string in *cs (error 103 with the argument). A string
// holding a NUL would name something else than the program asked for, so it is refused
// without an error, and the caller fails.
enum class CStr { ok, error, refused };
CStr c_string(dptr d, dptr cs) {
    if (!cnv_c_str(d, cs)) {
        err_msg(103, d);
        return CStr::error;
    }
    if (std::strlen(cs->vword.sptr) != static_cast<size_t>(cs->dword - 1)) return CStr::refused;
    return CStr::ok;
}

// ---- open ----

// What each letter of open's mode does to the status, applied left to right: the bits it
// removes, then the bits it adds (so of t and u the later wins).
struct ModeLetter {
    char letter;
    word remove, add;
};
constexpr ModeLetter mode_letters[] = {
    {'r', 0, FST_READ},
    {'w', 0, FST_WRITE},
    {'b', 0, FST_READ | FST_WRITE},
    {'a', 0, FST_APPEND | FST_WRITE},
    {'c', 0, FST_CREATE | FST_WRITE},
    {'p', 0, FST_PIPE},
    {'t', FST_UNTRANSLATED, 0},
    {'u', 0, FST_UNTRANSLATED},
    {'g', 0, FST_WINDOW | FST_READ | FST_WRITE},
    {'x', 0, FST_WINDOW | FST_READ | FST_WRITE},
};

// The entry of mode letter c in either case, or null.
const ModeLetter *mode_letter(char c) {
    for (const ModeLetter &m : mode_letters)
        if (m.letter == c || m.letter - 'a' + 'A' == c) return &m;
    return nullptr;
}

// The status of mode string *m, or -1 when a letter is not a mode. A mode that asks for
// neither reading nor writing reads.
word parse_mode(const descrip &m) {
    word status = 0;
    for (word i = 0; i < m.dword; ++i) {
        const ModeLetter *l = mode_letter(m.vword.sptr[i]);
        if (l == nullptr) return -1;
        status = (status & ~l->remove) | l->add;
    }
    if (!(status & (FST_READ | FST_WRITE))) status |= FST_READ;
    return status;
}

// The stream mode that matches status bits `status`.
void stream_mode(word status, char *mode) {
    *mode++ = (status & FST_CREATE)   ? 'w'
              : (status & FST_APPEND) ? 'a'
              : (status & FST_READ)   ? 'r'
                                      : 'w';
    if ((status & FST_READ) && (status & FST_WRITE)) *mode++ = '+';
    if (status & FST_UNTRANSLATED) *mode++ = 'b';
    *mode = '\0';
}

bool is_directory(const char *name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

// An opened stream of any kind, before it has a file block.
struct Opened {
    FILE *fp = nullptr;
    DIR *dp = nullptr;
};

// Opens name for status *status (which gains FST_DIRECTORY for a directory).
Opened open_stream(const char *name, word *status) {
    Opened o;
    if (*status & FST_PIPE) {
        o.fp = popen(name, (*status & FST_READ) ? "r" : "w");
    } else if (!(*status & FST_WRITE) && is_directory(name)) {
        *status |= FST_DIRECTORY;
        o.dp = opendir(name);
    } else {
        char mode[4];
        stream_mode(*status, mode);
        o.fp = std::fopen(name, mode);
    }
    return o;
}

void close_opened(const Opened &o, word status) {
    if (o.dp != nullptr)
        closedir(o.dp);
    else if (status & FST_PIPE)
        pclose(o.fp);
    else
        std::fclose(o.fp);
}

// Closes one of the standard streams: its buffer is written out and its descriptor is
// pointed at the null device, so the other end sees the stream end while the process's
// own diagnostics, which go to the standard descriptors, can never land in a file the
// program opens later.
void close_standard(FILE *fp) {
    std::fflush(fp);
    int null = open("/dev/null", O_RDWR);
    if (null < 0) return;
    dup2(null, fileno(fp));
    close(null);
}

bool is_standard(FILE *fp) {
    return fp == stdin || fp == stdout || fp == stderr;
}

// ---- write, writes, stop ----

// Prepares f, open for reading and writing, for output: a stream that was last read is
// repositioned where it stands, since output may not follow input on a stream without
// that; FST_WRITING then lets the next read do the same.
void turn_to_writing(b_file &f) {
    if (f.status & FST_READING) {
        std::fseek(f.fd.fp, 0, SEEK_CUR);
        f.status &= ~FST_READING;
    }
    f.status |= FST_WRITING;
}

// Ends the current line on f.
void end_line(b_file &f) {
    io_poll_adjust();
    if (f.status & FST_WINDOW) {
        wputc('\n', f.fd.wb);
        return;
    }
    if (f.status & FST_READ) turn_to_writing(f);
    std::putc('\n', f.fd.fp);
}

// Tests f's stream for an output error and flushes it; an error, or a flush that fails,
// is error 214. A window's text is sent to its server.
bool flush_checked(b_file &f) {
    if (f.status & FST_WINDOW) {
        wflush(f.fd.wb);
        return true;
    }
    if (std::ferror(f.fd.fp) || std::fflush(f.fd.fp) != 0) {
        err_msg(214, nullptr);
        return false;
    }
    return true;
}

// For the lifetime of the object, when `active`, SIGPIPE is ignored: a command that has
// stopped reading its pipe then makes the write fail with error 214 instead of ending the
// program without a word.
class PipeSignalOff {
  public:
    explicit PipeSignalOff(bool active) : active_(active) {
        if (!active_) return;
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGPIPE, &ign, &old_);
    }
    ~PipeSignalOff() {
        if (active_) sigaction(SIGPIPE, &old_, nullptr);
    }
    PipeSignalOff(const PipeSignalOff &) = delete;
    PipeSignalOff &operator=(const PipeSignalOff &) = delete;

  private:
    bool active_;
    struct sigaction old_ {};
};

// True when one of the nargs arguments is a pipe.
bool has_pipe(int nargs, const descrip *cargp) {
    for (int i = 1; i <= nargs; ++i)
        if (cargp[i].dword == DW_FILE && (file_of(cargp[i]).status & FST_PIPE)) return true;
    return false;
}

// The scheme of write, writes and stop: strings go to the current file, a file argument
// becomes the current file, and with `lines` each file's output ends with a line end.
signal_t put_args(int nargs, dptr cargp, b_file *dflt, bool lines) {
    // The current file lives in a tended descriptor: converting a large integer to text
    // allocates and may move a file block given as an argument.
    Tended<1> cur;
    cur[0] = file_desc(dflt);
    PipeSignalOff quiet(has_pipe(nargs, cargp));
    if ((nargs == 0 || cargp[1].dword != DW_FILE) && !(dflt->status & FST_WRITE))
        return fail_with(213, nullptr);
    for (int i = 1; i <= nargs; ++i) {
        dptr a = &cargp[i];
        if (a->dword == DW_FILE) {
            if (lines && i > 1) {
                end_line(file_of(cur[0]));
                if (!flush_checked(file_of(cur[0]))) return SIGNAL_FAIL;
            }
            if (!(file_of(*a).status & FST_WRITE)) return fail_with(213, a);
            cur[0] = *a;
            continue;
        }
        char sbuf[MAX_CVT];
        descrip s;
        if (is_null(*a))
            s = emptystr;
        else if (!cnv_tstr(sbuf, a, &s)) {
            return fail_with(109, a);
        }
        b_file &f = file_of(cur[0]);
        rc_t rc;
        if (f.status & FST_WINDOW) {
            io_poll_adjust();
            rc = wputstr(f.fd.wb, s.vword.sptr, s.dword);
        } else {
            if (f.status & FST_READ) turn_to_writing(f);
            rc = putstr(f.fd.fp, &s);
        }
        if (rc == RC_ERROR) return fail_with(214, a);
    }
    if (lines) end_line(file_of(cur[0]));
    if (!flush_checked(file_of(cur[0]))) return SIGNAL_FAIL;
    cargp[0] = nargs > 0 ? cargp[nargs] : nulldesc;
    return SIGNAL_RETURN;
}

// The integer argument *d, or dflt when it is null (error 101); false after the error.
bool int_arg(dptr d, C_integer dflt, C_integer *i) {
    if (def_c_int(d, dflt, i)) return true;
    err_msg(101, d);
    return false;
}

// The integer argument *d without a default (error 101).
bool int_arg(dptr d, C_integer *i) {
    if (cnv_c_int(d, i)) return true;
    err_msg(101, d);
    return false;
}

// An integer of either size with value v in *d; false when no room (error recorded).
bool long_integer(long v, dptr d) {
    if (v >= INT32_MIN && v <= INT32_MAX) {
        *d = mk_int(static_cast<word>(v));
        return true;
    }
    char text[32];
    int n = std::snprintf(text, sizeof text, "%ld", v);
    descrip t = mk_str(n, text);
    return cnv_eint(&t, d) != 0;
}

// The scheme of remove and chdir: one name given to a system call, null on success.
signal_t name_call(dptr cargp, int (*call)(const char *)) {
    Tended<1> name;
    CStr r = c_string(&cargp[1], &name[0]);
    if (r != CStr::ok || call(name[0].vword.sptr) != 0) return SIGNAL_FAIL;
    cargp[0] = nulldesc;
    return SIGNAL_RETURN;
}

// The one-character result of getch or getche; failure when no byte was read.
signal_t char_result(int c, dptr cargp) {
    if (c < 0) return SIGNAL_FAIL;
    cargp[0] = mk_str(1, &allchars[c]);
    return SIGNAL_RETURN;
}

// reads of a window. The characters are gathered outside the heap: the events that bring
// them are queued while the program waits, and may start a collection.
signal_t window_reads(dptr cargp, C_integer want) {
    io_poll_adjust();
    char *buf = static_cast<char *>(std::malloc(static_cast<size_t>(want)));
    if (buf == nullptr) return fail_with(305, nullptr);
    int got = wlongread(buf, 1, want, &file_of(cargp[1]));
    char *s = got > 0 ? alcstr(buf, static_cast<uword>(got)) : nullptr;
    std::free(buf);
    if (got == -1 || got == -2) return fail_with(got == -1 ? 141 : 143, &cargp[1]);
    if (got <= 0) return SIGNAL_FAIL;
    if (s == nullptr) return fail_with(0, nullptr);
    cargp[0] = mk_str(got, s);
    return SIGNAL_RETURN;
}

} // namespace

// The attribute arguments of open for a window, cargp[3 .. nargs]: a null one becomes the
// empty string, and each must then be a string (error 109). False after the error.
bool window_attributes(int nargs, dptr cargp) {
    for (int i = 3; i <= nargs; ++i) {
        if (is_null(cargp[i])) cargp[i] = emptystr;
        if (!is_string(cargp[i])) {
            err_msg(109, &cargp[i]);
            return false;
        }
    }
    return true;
}

// Opens window `name` with the attribute arguments of open; the status has FST_WINDOW.
signal_t open_window(int nargs, dptr cargp, const descrip *name, word status) {
    if (!window_attributes(nargs, cargp)) return SIGNAL_FAIL;
    // The file value and the event queue (an empty list with one element block) are made
    // first, so that nothing is left to allocate once the window exists.
    Tended<2> t;
    descrip fname = mk_str(name->dword - 1, name->vword.sptr);
    b_file *fb = alcfile(nullptr, status, &fname);
    if (fb == nullptr) return fail_with(0, nullptr);
    fb->fd.wb = nullptr;
    t[0] = file_desc(fb);
    b_list *lp = alclist(0);
    if (lp == nullptr) return fail_with(0, nullptr);
    t[1] = mk_block(DW_LIST, as_block(lp));
    b_lelem *ep = alclstb(MINLISTSLOTS, 0, 0);
    if (ep == nullptr) return fail_with(0, nullptr);
    lp = &t[1].vword.bptr->list;
    lp->listhead = lp->listtail = as_block(ep);
    int err_index = -1;
    int nattr = nargs > 2 ? nargs - 2 : 0;
    wbp w = wopen(name->vword.sptr, &t[1], &cargp[3], nattr, &err_index);
    if (w == nullptr) {
        // The file block is left to the collector, with no window behind it.
        file_of(t[0]).status = 0;
        if (err_index >= 0)
            return fail_with(145, err_index < nattr ? &cargp[3 + err_index] : nullptr);
        if (err_index == -1) return SIGNAL_FAIL;
        return fail_with(305, nullptr);
    }
    file_of(t[0]).fd.wb = w;
    wopened(w, &t[0]);
    cargp[0] = t[0];
    return SIGNAL_RETURN;
}

signal_t Zopen(int nargs, dptr cargp) {
    Tended<1> name;
    if (!cnv_str(&cargp[1], &name[0])) return fail_with(103, &cargp[1]);
    char mbuf[MAX_CVT];
    descrip rmode = lit_desc("r");
    descrip mode;
    if (!def_tstr(mbuf, &cargp[2], &rmode, &mode)) return fail_with(103, &cargp[2]);
    word status = parse_mode(mode);
    if (status < 0) return fail_with(209, &cargp[2]);
    if ((status & FST_PIPE) && status != (FST_PIPE | FST_READ) &&
        status != (FST_PIPE | FST_WRITE)) {
        return fail_with(209, &cargp[2]);
    }
    CStr r = c_string(&name[0], &name[0]);
    if (r == CStr::error) return SIGNAL_FAIL;
    if (r == CStr::refused) return SIGNAL_FAIL;
    if (status & FST_WINDOW) return open_window(nargs, cargp, &name[0], status);
    Opened o = open_stream(name[0].vword.sptr, &status);
    if (o.fp == nullptr && o.dp == nullptr) return SIGNAL_FAIL;
    descrip fname = mk_str(name[0].dword - 1, name[0].vword.sptr);
    b_file *fb = alcfile(o.fp, status, &fname);
    if (fb == nullptr) {
        close_opened(o, status);
        return fail_with(0, nullptr);
    }
    if (o.dp != nullptr) fb->fd.dp = o.dp;
    cargp[0] = file_desc(fb);
    return SIGNAL_RETURN;
}

signal_t Zclose(int, dptr cargp) {
    if (!need_file(&cargp[1])) return SIGNAL_FAIL;
    b_file &f = file_of(cargp[1]);
    cargp[0] = cargp[1];
    if (!is_open(f)) return SIGNAL_RETURN;
    io_poll_adjust();
    if (f.status & FST_WINDOW) {
        f.status = FST_WINDOW;
        int rc = wclose(&cargp[1]);
        if (rc == -1) return fail_with(141, &cargp[1]);
        if (rc == -2) return fail_with(0, nullptr);
        return SIGNAL_RETURN;
    } else if (f.status & FST_DIRECTORY) {
        closedir(f.fd.dp);
    } else if (f.status & FST_PIPE) {
        f.status = 0;
        cargp[0] = mk_int((pclose(f.fd.fp) >> 8) & 0xff);
        return SIGNAL_RETURN;
    } else if (is_standard(f.fd.fp)) {
        close_standard(f.fd.fp);
    } else {
        std::fclose(f.fd.fp);
    }
    f.status = 0;
    return SIGNAL_RETURN;
}

signal_t Zread(int, dptr cargp) {
    if (!file_or_default(&cargp[1], &k_input)) return SIGNAL_FAIL;
    return file_line(&cargp[1], &cargp[0], LINE_CHUNK);
}

signal_t Zreads(int, dptr cargp) {
    if (!file_or_default(&cargp[1], &k_input)) return SIGNAL_FAIL;
    C_integer want;
    if (!int_arg(&cargp[2], 1, &want)) return SIGNAL_FAIL;
    b_file *f = &file_of(cargp[1]);
    if (!(f->status & FST_READ)) return fail_with(212, &cargp[1]);
    begin_read(f);
    if (want <= 0) return ifail_with(205, want);
    if (f->status & FST_DIRECTORY) {
        dirent *e = readdir(f->fd.dp);
        if (e == nullptr) return SIGNAL_FAIL;
        size_t len = std::strlen(e->d_name);
        word n = len < static_cast<size_t>(want) ? static_cast<word>(len) : want;
        char *s = alcstr(e->d_name, static_cast<uword>(n));
        if (s == nullptr) return fail_with(0, nullptr);
        cargp[0] = mk_str(n, s);
        return SIGNAL_RETURN;
    }
    if (f->status & FST_WINDOW) return window_reads(cargp, want);
    char *s = alcstr(nullptr, static_cast<uword>(want));
    if (s == nullptr) return fail_with(0, nullptr);
    io_poll_adjust();
    word got = longread(s, 1, want, file_of(cargp[1]).fd.fp);
    // The bytes not filled are given back to the string region.
    curstring->free = s + got;
    strtotal -= static_cast<uint64_t>(want - got);
    if (got == 0) return SIGNAL_FAIL;
    cargp[0] = mk_str(got, s);
    return SIGNAL_RETURN;
}

signal_t Zwrite(int nargs, dptr cargp) {
    return put_args(nargs, cargp, &k_output, true);
}

signal_t Zwrites(int nargs, dptr cargp) {
    return put_args(nargs, cargp, &k_output, false);
}

signal_t Zstop(int nargs, dptr cargp) {
    if (put_args(nargs, cargp, &k_errout, true) == SIGNAL_FAIL) return SIGNAL_FAIL;
    c_exit(1);
}

signal_t Zseek(int, dptr cargp) {
    if (!need_file(&cargp[1])) return SIGNAL_FAIL;
    C_integer pos;
    if (!int_arg(&cargp[2], 1, &pos)) return SIGNAL_FAIL;
    b_file &f = file_of(cargp[1]);
    if (!is_open(f) || (f.status & FST_DIRECTORY)) return SIGNAL_FAIL;
    io_poll_adjust();
    if (f.status & FST_WINDOW) return SIGNAL_FAIL;
    int rc = pos > 0 ? std::fseek(f.fd.fp, static_cast<long>(pos) - 1, SEEK_SET)
                     : std::fseek(f.fd.fp, static_cast<long>(pos), SEEK_END);
    if (rc != 0) return SIGNAL_FAIL;
    f.status &= ~(FST_READING | FST_WRITING);
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}

signal_t Zwhere(int, dptr cargp) {
    if (!need_file(&cargp[1])) return SIGNAL_FAIL;
    b_file &f = file_of(cargp[1]);
    if (!is_open(f) || (f.status & FST_DIRECTORY)) return SIGNAL_FAIL;
    io_poll_adjust();
    if (f.status & FST_WINDOW) return SIGNAL_FAIL;
    long pos = std::ftell(f.fd.fp);
    if (pos < 0) return SIGNAL_FAIL;
    if (!long_integer(pos + 1, &cargp[0])) return fail_with(0, nullptr);
    return SIGNAL_RETURN;
}

signal_t Zflush(int, dptr cargp) {
    if (!need_file(&cargp[1])) return SIGNAL_FAIL;
    b_file &f = file_of(cargp[1]);
    if (is_open(f) && !(f.status & FST_DIRECTORY)) {
        io_poll_adjust();
        if (!(f.status & FST_WINDOW)) std::fflush(f.fd.fp);
    }
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}

signal_t Zremove(int, dptr cargp) {
    return name_call(cargp, std::remove);
}

signal_t Zchdir(int, dptr cargp) {
    return name_call(cargp, chdir);
}

signal_t Zrename(int, dptr cargp) {
    Tended<2> names;
    for (int i = 0; i < 2; ++i) {
        CStr r = c_string(&cargp[i + 1], &names[i]);
        if (r != CStr::ok) return SIGNAL_FAIL;
    }
    if (std::rename(names[0].vword.sptr, names[1].vword.sptr) != 0) return SIGNAL_FAIL;
    cargp[0] = nulldesc;
    return SIGNAL_RETURN;
}

signal_t Zgetenv(int, dptr cargp) {
    Tended<1> name;
    if (c_string(&cargp[1], &name[0]) != CStr::ok) return SIGNAL_FAIL;
    const char *value = std::getenv(name[0].vword.sptr);
    if (value == nullptr) return SIGNAL_FAIL;
    word len = static_cast<word>(std::strlen(value));
    char *s = alcstr(value, static_cast<uword>(len));
    if (s == nullptr) return fail_with(0, nullptr);
    cargp[0] = mk_str(len, s);
    return SIGNAL_RETURN;
}

signal_t Zsystem(int, dptr cargp) {
    Tended<1> command;
    if (c_string(&cargp[1], &command[0]) != CStr::ok) return SIGNAL_FAIL;
    io_poll_adjust();
    cargp[0] = mk_int(std::system(command[0].vword.sptr));
    return SIGNAL_RETURN;
}

signal_t Zexit(int, dptr cargp) {
    C_integer status;
    if (!int_arg(&cargp[1], 0, &status)) return SIGNAL_FAIL;
    c_exit(status);
}

signal_t Zdelay(int, dptr cargp) {
    C_integer ms;
    if (!int_arg(&cargp[1], &ms)) return SIGNAL_FAIL;
    idelay(ms);
    io_poll_adjust();
    cargp[0] = nulldesc;
    return SIGNAL_RETURN;
}

signal_t Zgetch(int, dptr cargp) {
    return char_result(getch(), cargp);
}

signal_t Zgetche(int, dptr cargp) {
    return char_result(getche(), cargp);
}

signal_t Zkbhit(int, dptr cargp) {
    if (!kbhit()) return SIGNAL_FAIL;
    cargp[0] = nulldesc;
    return SIGNAL_RETURN;
}
