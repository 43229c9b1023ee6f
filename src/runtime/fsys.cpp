// Input/output functions on files and the standard streams.
#include <cstdio>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"

namespace {

// Writes len bytes of s to f; false when fewer were written.
bool longwrite(const char *s, uword len, FILE *f) {
    return std::fwrite(s, 1, len, f) == len;
}

inline bool writable(const b_file &f) {
    return (f.status & FST_WRITE) != 0;
}

// The output functions adjust the poll countdown so that events are seen soon.
inline void io_poll_adjust() {
    pollctr = (pollctr >> 1) + 1;
}

// Ends the current line on f; an output error shows in the next flush_checked.
void end_line(b_file *f) {
    io_poll_adjust();
    std::putc('\n', f->fd.fp);
}

// Checks the stream for an error and flushes it (error 214).
bool flush_checked(b_file *f) {
    if (std::ferror(f->fd.fp)) {
        err_msg(214, nullptr);
        return false;
    }
    std::fflush(f->fd.fp);
    return true;
}

// The common scheme of write and writes: arguments are strings written to the current
// file, or files that become the current file; `lines` ends a line on each file.
int put_args(int nargs, dptr cargp, bool lines) {
    b_file *f = &k_output;
    if ((nargs == 0 || cargp[1].dword != DW_FILE) && !writable(*f)) {
        err_msg(213, nullptr);
        return SIGNAL_FAIL;
    }
    for (int i = 1; i <= nargs; ++i) {
        dptr a = &cargp[i];
        if (a->dword == DW_FILE) {
            if (lines && i > 1) {
                end_line(f);
                if (!flush_checked(f)) return SIGNAL_FAIL;
            }
            if (!writable(a->vword.bptr->file)) {
                err_msg(213, a);
                return SIGNAL_FAIL;
            }
            f = &a->vword.bptr->file;
            continue;
        }
        descrip s;
        if (is_null(*a))
            s = emptystr;
        else if (!cnv_str(a, &s)) {
            err_msg(109, a);
            return SIGNAL_FAIL;
        }
        if (!longwrite(s.vword.sptr, static_cast<uword>(s.dword), f->fd.fp)) {
            err_msg(214, a);
            return SIGNAL_FAIL;
        }
    }
    if (lines) end_line(f);
    if (!flush_checked(f)) return SIGNAL_FAIL;
    cargp[0] = nargs > 0 ? cargp[nargs] : nulldesc;
    return SIGNAL_RETURN;
}

} // namespace

int Zwrite(int nargs, dptr cargp) {
    return put_args(nargs, cargp, true);
}
int Zwrites(int nargs, dptr cargp) {
    return put_args(nargs, cargp, false);
}
