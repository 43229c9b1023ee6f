// The graphics built-in functions of window input: Event, Pending and QueryPointer.
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "revent.h"
#include "rstruct.h"

signal_t ZEvent(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    int rc = wgetevent(w, &cargp[0]);
    if (rc < 0) return fail_with(rc == -1 ? 141 : 143, nullptr);
    // &window itself when it is the window read, so that the two compare equal.
    bool is_kwin = first == 1 || (is_window(k_window[0]) && is_open_window(k_window[0]) &&
                                  file_of(k_window[0]).fd.wb == w);
    set_event_window(w, is_kwin ? &k_window[0] : &cargp[1]);
    return SIGNAL_RETURN;
}

signal_t ZPending(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    wsync(w);
    for (int i = first; i <= nargs; ++i)
        if (list_put(&w->window->listp, &cargp[i]) != RC_OK) return fail_with(0, nullptr);
    if (pollevent() < 0) return fail_with(141, nullptr);
    cargp[0] = w->window->listp;
    return SIGNAL_RETURN;
}

signal_t ZQueryPointer(int, dptr cargp) {
    if (pollevent() < 0) return fail_with(141, nullptr);
    XPoint p = {0, 0};
    if (is_null(cargp[1])) {
        if (query_rootpointer(&p) != RC_OK) return SIGNAL_FAIL;
    } else if (!is_window(cargp[1])) {
        return fail_with(140, &cargp[1]);
    } else if (file_of(cargp[1]).status & (FST_READ | FST_WRITE)) {
        // A closed window value has no binding any more: it has no window, like a canvas
        // that has none, and gives 0, 0.
        query_pointer(file_of(cargp[1]).fd.wb, &p);
    }
    cargp[0] = mk_int(p.x);
    signal_t sig = interp(GF_CSUSP, cargp);
    if (sig != SIGNAL_FAIL) return sig;
    cargp[0] = mk_int(p.y);
    return SIGNAL_RETURN;
}
