// Text on windows: what write() and writes() send to a window, drawn at its text position
// with the control characters moving that position and the window scrolling when the text
// goes past its bottom; text placed by coordinates; the text position; text widths.
#include <cctype>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "ralc.h"
#include "wrec.h"

namespace {

constexpr int TAB_COLUMNS = 8;

int fwidth(wbp w) {
    return xfont(w)->max_bounds.width;
}

// Draws n characters of s in their cells (background first) at the text position, which
// moves past them.
void xdis(wbp w, const char *s, int n) {
    pollctr = (pollctr >> 1) + 1;
    wsp ws = w->window;
    GC gc = w->context->gc;
    int x = clamp_short(ws->x), y = clamp_short(ws->y);
    on_both(ws, [&](Drawable d) { XDrawImageString(xdisplay(w), d, gc, x, y, s, n); });
    ws->x = clamp_int(static_cast<long long>(ws->x) + XTextWidth(xfont(w), s, n));
}

void blanks(wbp w, int n) {
    static const char spaces[] = "        ";
    while (n > 0) {
        int k = n < TAB_COLUMNS ? n : TAB_COLUMNS;
        xdis(w, spaces, k);
        n -= k;
    }
}

// Moves the picture up by `over` rows, the rows that come free at the bottom cleared.
void scroll(wbp w, int over) {
    wsp ws = w->window;
    wcp wc = w->context;
    Display *d = xdisplay(w);
    unsigned width = ws->width, height = ws->height;
    unsigned up = static_cast<unsigned>(over);
    XSetFunction(d, wc->gc, GXcopy);
    if (up < height)
        XCopyArea(d, ws->pix, ws->pix, wc->gc, 0, over, width, height - up, 0, 0);
    else
        up = height;
    XSetForeground(d, wc->gc, wc->bg->c);
    XSetFillStyle(d, wc->gc, FillSolid);
    XFillRectangle(d, ws->pix, wc->gc, 0, static_cast<int>(height - up), width, up);
    if (ws->win != 0) XCopyArea(d, ws->pix, ws->win, wc->gc, 0, 0, width, height, 0, 0);
    XSetForeground(d, wc->gc, gc_foreground(wc));
    XSetFunction(d, wc->gc, wc->drawop);
    XSetFillStyle(d, wc->gc, wc->fillstyle);
}

void newline(wbp w) {
    wsp ws = w->window;
    long long y = static_cast<long long>(ws->y) + w->context->leading;
    ws->x = w->context->dx;
    long long over = y + xfont(w)->max_bounds.descent - ws->height;
    if (over > 0) {
        y -= over;
        scroll(w, clamp_int(over));
    }
    ws->y = clamp_int(y);
}

// Erases the character echoed last: the erase key c must be the newest typed character
// in the canvas's ring of recent input, and the character to erase a printable one before
// it. Each character is erased once (its ring entry becomes a backspace).
void erase_echoed(wbp w, int c) {
    wsp ws = w->window;
    constexpr int RING = sizeof ws->eventQueue;
    int i = ws->eQfront, k = 0;
    auto back = [&] {
        i = (i + RING - 1) % RING;
        return ++k < RING;
    };
    bool found = false;
    while (back())
        if (static_cast<unsigned char>(ws->eventQueue[i]) == c) {
            found = true;
            break;
        }
    if (!found) return;
    found = false;
    while (back())
        if (std::isprint(static_cast<unsigned char>(ws->eventQueue[i]))) {
            found = true;
            break;
        }
    if (!found) return;
    int old = ws->x;
    ws->x = clamp_int(static_cast<long long>(ws->x) - XTextWidth(xfont(w), &ws->eventQueue[i], 1));
    ws->eventQueue[i] = '\b';
    int from = ws->x;
    while (ws->x < old)
        xdis(w, " ", 1);
    ws->x = from;
}

// A text position argument: an integer, or df when null or missing; false otherwise.
bool position_arg(int nargs, dptr cargp, int i, C_integer df, C_integer *v) {
    if (i > nargs) {
        *v = df;
        return true;
    }
    return def_c_int(&cargp[i], df, v) != 0;
}

} // namespace

rc_t wputc(int c, wbp w) {
    wsp ws = w->window;
    switch (c) {
    case '\b':
    case 0x7f:
        erase_echoed(w, c);
        break;
    case '\t': {
        int fw = fwidth(w);
        blanks(w, TAB_COLUMNS - (fw == 0 ? ws->x : ws->x / fw) % TAB_COLUMNS);
        break;
    }
    case '\n':
        newline(w);
        break;
    case '\r':
        ws->x = w->context->dx;
        break;
    default: {
        char ch = static_cast<char>(c);
        xdis(w, &ch, 1);
    }
    }
    return RC_OK;
}

rc_t wputstr(wbp w, const char *s, long len) {
    if (w->context->gc == nullptr || w->window->display->display == nullptr) return RC_ERROR;
    const char *end = s + len;
    while (s < end) {
        const char *run = s;
        while (s < end && std::isprint(static_cast<unsigned char>(*s)))
            ++s;
        if (s > run) xdis(w, run, static_cast<int>(s - run));
        if (s < end) wputc(static_cast<unsigned char>(*s++), w);
    }
    return RC_OK;
}

// ---- The built-in functions ----

signal_t ZDrawString(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    int n = nargs - first + 1;
    if (n <= 0 || n % 3 != 0) return fail_with(146, nullptr);
    wcp wc = w->context;
    for (int i = first; i <= nargs; i += 3) {
        C_integer x, y;
        if (!cnv_c_int(&cargp[i], &x)) return fail_with(101, &cargp[i]);
        if (!cnv_c_int(&cargp[i + 1], &y)) return fail_with(101, &cargp[i + 1]);
        char sbuf[MAX_CVT];
        descrip s;
        if (!cnv_tstr(sbuf, &cargp[i + 2], &s)) return fail_with(103, &cargp[i + 2]);
        int px = clamp_short(static_cast<long long>(x) + wc->dx);
        int py = clamp_short(static_cast<long long>(y) + wc->dy);
        on_both(w->window, [&](Drawable d) {
            XDrawString(xdisplay(w), d, wc->gc, px, py, s.vword.sptr, s.dword);
        });
    }
    return give_window(cargp, first);
}

namespace {

// GotoRC and GotoXY: the window and a pair of positions (df where one is omitted), which
// place turns into the text position.
signal_t go_to(int nargs, dptr cargp, C_integer df, void (*place)(wbp, C_integer, C_integer)) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    C_integer v[2];
    for (int k = 0; k < 2; ++k)
        if (!position_arg(nargs, cargp, first + k, df, &v[k]))
            return fail_with(101, &cargp[first + k]);
    place(w, v[0], v[1]);
    return give_window(cargp, first);
}

void place_rc(wbp w, C_integer r, C_integer c) {
    wcp wc = w->context;
    w->window->y = clamp_int((r - 1LL) * wc->leading + xfont(w)->ascent + wc->dy);
    w->window->x = clamp_int((c - 1LL) * fwidth(w) + wc->dx);
}

void place_xy(wbp w, C_integer x, C_integer y) {
    w->window->x = clamp_int(static_cast<long long>(x) + w->context->dx);
    w->window->y = clamp_int(static_cast<long long>(y) + w->context->dy);
}

} // namespace

signal_t ZGotoRC(int nargs, dptr cargp) {
    return go_to(nargs, cargp, 1, place_rc);
}

signal_t ZGotoXY(int nargs, dptr cargp) {
    return go_to(nargs, cargp, 0, place_xy);
}

signal_t ZTextWidth(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    dptr a = first <= nargs ? &cargp[first] : &nulldesc;
    char sbuf[MAX_CVT];
    descrip s;
    if (!cnv_tstr(sbuf, a, &s)) return fail_with(103, a);
    cargp[0] = mk_int(XTextWidth(xfont(w), s.vword.sptr, s.dword));
    return SIGNAL_RETURN;
}
