// The graphics built-in functions of windows as a whole: their attributes, sharing of
// canvases and contexts, resources of the server, flushing, stacking and the bell.
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "ralc.h"
#include "wrec.h"

wbp open_window(dptr d) {
    if (!is_window(*d)) {
        err_msg(140, d);
        return nullptr;
    }
    if (!is_open_window(*d)) {
        err_msg(142, d);
        return nullptr;
    }
    return file_of(*d).fd.wb;
}

wbp window_arg(int nargs, dptr cargp, int *first) {
    if (nargs >= 1 && cargp[1].dword == DW_FILE) {
        *first = 2;
        return open_window(&cargp[1]);
    }
    *first = 1;
    return open_window(&k_window[0]);
}

signal_t give_window(dptr cargp, int first) {
    cargp[0] = first == 2 ? cargp[1] : k_window[0];
    return SIGNAL_RETURN;
}

namespace {

constexpr long ATTR_MAX = 128;

// A new window value for binding w; SIGNAL_FAIL after the allocator's error.
signal_t new_window_value(wbp w, dptr cargp) {
    descrip empty = emptystr;
    b_file *fb = alcfile(nullptr, FST_READ | FST_WRITE | FST_WINDOW, &empty);
    if (fb == nullptr) {
        free_binding(w);
        return fail_with(0, nullptr);
    }
    fb->fd.wb = w;
    cargp[0] = mk_block(DW_FILE, as_block(fb));
    return SIGNAL_RETURN;
}

// ---- WAttrib ----

// What an argument of WAttrib is.
enum class ArgKind { window, null, text, error };

// Classifies argument *a, which is converted to a string in *s (text in sbuf) when it is
// one; reports errors 140, 145 and 109 (both passes test the same way).
ArgKind attr_arg(dptr a, char *sbuf, dptr s) {
    if (a->dword == DW_FILE) {
        if (!(file_of(*a).status & FST_WINDOW)) {
            err_msg(140, a);
            return ArgKind::error;
        }
        return ArgKind::window;
    }
    if (is_null(*a)) return ArgKind::null;
    if (a->dword == DW_INTEGER || a->dword == DW_LARGEINT || a->dword == DW_REAL) {
        err_msg(145, a);
        return ArgKind::error;
    }
    if (!cnv_tstr(sbuf, a, s)) {
        err_msg(109, a);
        return ArgKind::error;
    }
    if (s->dword >= ATTR_MAX) {
        err_msg(145, a);
        return ArgKind::error;
    }
    return ArgKind::text;
}

// The reconfiguration an assignment asks for: 1 position, 2 size, 3 both, 0 none.
int config_of(const descrip &s) {
    struct Kind {
        const char *prefix;
        int bits;
    };
    static constexpr Kind kinds[] = {
        {"pos=", 1},    {"posx=", 1},    {"posy=", 1},     {"rows=", 2},
        {"size=", 2},   {"width=", 2},   {"lines=", 2},    {"height=", 2},
        {"resize=", 2}, {"columns=", 2}, {"geometry=", 3},
    };
    for (const Kind &k : kinds) {
        word n = static_cast<word>(std::strlen(k.prefix));
        if (s.dword > n && std::memcmp(s.vword.sptr, k.prefix, static_cast<size_t>(n)) == 0)
            return k.bits;
    }
    return 0;
}

// Reports the error wattrib recorded, with the attribute argument *a.
signal_t attr_error(dptr a) {
    return fail_with(t_errornumber, a);
}

// Pass 1: the assignments, in order; failed ones become null. SIGNAL_RETURN with the
// reconfiguration in *config, or SIGNAL_FAIL after an error.
signal_t assign_pass(int nargs, dptr cargp, int first, wbp w, int *config) {
    for (int i = first; i <= nargs; ++i) {
        char sbuf[MAX_CVT];
        descrip s;
        switch (attr_arg(&cargp[i], sbuf, &s)) {
        case ArgKind::error:
            return SIGNAL_FAIL;
        case ArgKind::null:
            return fail_with(109, &cargp[i]);
        case ArgKind::window:
            w = open_window(&cargp[i]);
            if (w == nullptr) return SIGNAL_FAIL;
            continue;
        case ArgKind::text:
            break;
        }
        if (std::memchr(s.vword.sptr, '=', static_cast<size_t>(s.dword)) == nullptr) continue;
        // Read before the assignment, which may collect and move the string.
        int change = config_of(s);
        descrip answer;
        char abuf[ATTR_MAX];
        rc_t rc = wattrib(w, s.vword.sptr, s.dword, &answer, abuf);
        if (rc == RC_PENDING_ERROR) return attr_error(&cargp[i]);
        if (rc == RC_ERROR)
            cargp[i] = nulldesc;
        else
            *config |= change;
    }
    return SIGNAL_RETURN;
}

} // namespace

signal_t ZWAttrib(int nargs, dptr cargp) {
    int first;
    if (window_arg(nargs, cargp, &first) == nullptr) return SIGNAL_FAIL;
    // The first window is found again after each suspension: the program may have closed
    // it meanwhile.
    Tended<1> win;
    win[0] = first == 2 ? cargp[1] : k_window[0];
    int config = 0;
    if (assign_pass(nargs, cargp, first, file_of(win[0]).fd.wb, &config) != SIGNAL_RETURN)
        return SIGNAL_FAIL;
    wbp w = open_window(&win[0]);
    if (w == nullptr) return SIGNAL_FAIL;
    if (config != 0 && do_config(w, config) != RC_OK) return SIGNAL_FAIL;
    int target = -1; // the argument that names the present window; -1: the first window
    for (int i = first; i <= nargs; ++i) {
        char sbuf[MAX_CVT];
        descrip s;
        ArgKind kind = attr_arg(&cargp[i], sbuf, &s);
        if (kind == ArgKind::error) return SIGNAL_FAIL;
        if (kind == ArgKind::null) continue;
        w = open_window(target < 0 ? &win[0] : &cargp[target]);
        if (w == nullptr) return SIGNAL_FAIL;
        if (kind == ArgKind::window) {
            target = i;
            w = open_window(&cargp[i]);
            if (w == nullptr) return SIGNAL_FAIL;
            if (config != 0 && do_config(w, config) != RC_OK) return SIGNAL_FAIL;
            continue;
        }
        const char *eq =
            static_cast<const char *>(std::memchr(s.vword.sptr, '=', static_cast<size_t>(s.dword)));
        word len = eq != nullptr ? static_cast<word>(eq - s.vword.sptr) : s.dword;
        descrip answer = nulldesc;
        char abuf[ATTR_MAX];
        rc_t rc = wattrib(w, s.vword.sptr, len, &answer, abuf);
        if (rc == RC_PENDING_ERROR) return attr_error(&cargp[i]);
        if (rc == RC_ERROR) continue;
        if (is_string(answer) && answer.dword > 0) {
            char *copy = alcstr(answer.vword.sptr, static_cast<uword>(answer.dword));
            if (copy == nullptr) return fail_with(0, nullptr);
            answer.vword.sptr = copy;
        }
        cargp[0] = answer;
        signal_t sig = interp(GF_CSUSP, cargp);
        if (sig != SIGNAL_FAIL) return sig;
    }
    return SIGNAL_FAIL;
}

// ---- Clone, Couple, Uncouple, Active ----

signal_t ZClone(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    wbp from = w;
    if (first <= nargs && cargp[first].dword == DW_FILE) {
        from = open_window(&cargp[first]);
        if (from == nullptr) return SIGNAL_FAIL;
        // A context draws only on canvases of its own display.
        if (from->context->display != w->window->display) return SIGNAL_FAIL;
        ++first;
    }
    wbp b = alc_wbinding();
    if (b == nullptr) return fail_with(0, nullptr);
    b->window = w->window;
    ++b->window->refcount;
    b->context = clone_context(from);
    if (b->context == nullptr) {
        free_binding(b);
        return fail_with(305, nullptr);
    }
    // clone_context made the context on from's canvas's display, which is w's.
    for (int i = first; i <= nargs; ++i) {
        if (is_null(cargp[i])) continue;
        char sbuf[MAX_CVT];
        descrip s;
        if (!cnv_tstr(sbuf, &cargp[i], &s)) {
            free_binding(b);
            return fail_with(109, &cargp[i]);
        }
        descrip answer;
        char abuf[ATTR_MAX];
        rc_t rc = wattrib(b, s.vword.sptr, s.dword, &answer, abuf);
        if (rc == RC_OK) continue;
        free_binding(b);
        if (rc == RC_PENDING_ERROR) return attr_error(&cargp[i]);
        return SIGNAL_FAIL;
    }
    return new_window_value(b, cargp);
}

signal_t ZCouple(int, dptr cargp) {
    for (int i = 1; i <= 2; ++i) {
        if (!is_window(cargp[i])) return fail_with(140, &cargp[i]);
        // A closed window value has given its canvas and context back.
        if (!(file_of(cargp[i]).status & (FST_READ | FST_WRITE))) return fail_with(142, &cargp[i]);
    }
    wbp w1 = file_of(cargp[1]).fd.wb, w2 = file_of(cargp[2]).fd.wb;
    wbp b = alc_wbinding();
    if (b == nullptr) return fail_with(0, nullptr);
    b->window = w1->window;
    if (rebind(b, w2) != RC_OK) {
        b->window = nullptr;
        free_binding(b);
        return SIGNAL_FAIL;
    }
    ++b->window->refcount;
    ++b->context->refcount;
    return new_window_value(b, cargp);
}

signal_t ZUncouple(int, dptr cargp) {
    if (!is_window(cargp[1])) return fail_with(140, &cargp[1]);
    b_file &f = file_of(cargp[1]);
    if (!(f.status & (FST_READ | FST_WRITE))) return fail_with(142, &cargp[1]);
    f.status = FST_WINDOW;
    if (wuncouple(&cargp[1]) != RC_OK) return fail_with(0, nullptr);
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}

signal_t ZActive(int, dptr cargp) {
    if (wstates == nullptr) return SIGNAL_FAIL;
    wsp ws = getactivewindow();
    if (ws == nullptr) return SIGNAL_FAIL;
    cargp[0] = ws->filep;
    return SIGNAL_RETURN;
}

// ---- Server resources, flushing, stacking, the bell ----

signal_t ZWDefault(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    if (nargs - first + 1 < 2) return fail_with(103, nullptr);
    Tended<2> t;
    for (int k = 0; k < 2; ++k)
        if (!cnv_c_str(&cargp[first + k], &t[k])) return fail_with(103, &cargp[first + k]);
    const char *v;
    if (getdefault(w, t[0].vword.sptr, t[1].vword.sptr, &v) != RC_OK) return SIGNAL_FAIL;
    word len = static_cast<word>(std::strlen(v));
    char *s = alcstr(v, static_cast<uword>(len));
    if (s == nullptr) return fail_with(0, nullptr);
    cargp[0] = mk_str(len, s);
    return SIGNAL_RETURN;
}

namespace {

// Does act to the window argument (or &window) and produces that window.
signal_t on_window(int nargs, dptr cargp, void (*act)(wbp)) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    act(w);
    return give_window(cargp, first);
}

} // namespace

signal_t ZWFlush(int nargs, dptr cargp) {
    return on_window(nargs, cargp, wflush);
}

signal_t ZWSync(int, dptr cargp) {
    wbp w = nullptr;
    if (!is_null(cargp[1])) {
        if (!is_window(cargp[1])) return fail_with(140, &cargp[1]);
        if (!is_open_window(cargp[1])) return fail_with(142, &cargp[1]);
        w = file_of(cargp[1]).fd.wb;
    }
    wsync(w);
    if (pollevent() < 0) fatalerr(141, nullptr);
    cargp[0] = cargp[1];
    return SIGNAL_RETURN;
}

signal_t ZRaise(int nargs, dptr cargp) {
    return on_window(nargs, cargp, raiseWindow);
}

signal_t ZLower(int nargs, dptr cargp) {
    return on_window(nargs, cargp, lowerWindow);
}

signal_t ZAlert(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    C_integer volume = 0;
    if (first <= nargs && !def_c_int(&cargp[first], 0, &volume))
        return fail_with(101, &cargp[first]);
    walert(w, static_cast<int>(volume));
    return give_window(cargp, first);
}
