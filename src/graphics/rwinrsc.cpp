// Window resources: the chains of displays, contexts, canvases and bindings, their
// allocation, sharing and freeing, colours and fonts held by a display, the name tables,
// and the handling of the events that keep the records in step with the server.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "revent.h"
#include "rmemmgt.h"
#include "rsys.h"

extern descrip lastEventWin;

wdp wdsplys;
wcp wcntxts;
wsp wstates;
_wbinding *wbndngs;
int last_x_error;

namespace {

int context_serial, canvas_serial;

// Zeroed storage for one record, or null with error 305 recorded.
template <class T>
T *alc_record() {
    T *p = static_cast<T *>(std::calloc(1, sizeof(T)));
    if (p == nullptr) rec_error(305, nullptr);
    return p;
}

// Puts record r at the head of chain *head.
template <class T>
void link_head(T *&head, T *r) {
    r->previous = nullptr;
    r->next = head;
    if (head != nullptr) head->previous = r;
    head = r;
}

template <class T>
void unlink(T *&head, T *r) {
    if (r->previous != nullptr)
        r->previous->next = r->next;
    else
        head = r->next;
    if (r->next != nullptr) r->next->previous = r->previous;
}

// Every canvas's file and event list, and the window of the last event, for the collector.
void mark_windows() {
    for (wsp ws = wstates; ws != nullptr; ws = ws->next) {
        if (ws->filep.dword == DW_FILE) markblock(&ws->filep);
        if (ws->listp.dword == DW_LIST) markblock(&ws->listp);
    }
    if (lastEventWin.dword == DW_FILE) markblock(&lastEventWin);
}

// ---- X errors ----

// A request the server refused (a window gone meanwhile, a font it lacks) is no reason to
// end the program; the routine that made it sees the failure in its own results.
int protocol_error(Display *, XErrorEvent *e) {
    last_x_error = e->error_code;
    return 0;
}

// The connection is gone: the program cannot go on drawing, so it ends with a run-time
// error (standard output and the program's files are flushed on the way out).
int connection_lost(Display *) {
    // No record may touch the dead connection while the error is reported.
    for (wdp wd = wdsplys; wd != nullptr; wd = wd->next)
        wd->display = nullptr;
    fatalerr(144, nullptr);
}

void install_handlers() {
    static bool done = false;
    if (done) return;
    done = true;
    XSetErrorHandler(protocol_error);
    XSetIOErrorHandler(connection_lost);
    window_roots = mark_windows;
}

// ---- Colours ----

// Entry 0 (black) or 1 (white) of a new display: from the default colormap, or the
// screen's own black or white pixel when the colormap is full.
bool base_color(wdp wd, const char *name, unsigned short v, unsigned long fallback) {
    XColor xc{};
    xc.red = xc.green = xc.blue = v;
    xc.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(wd->display, wd->cmap, &xc)) xc.pixel = fallback;
    return add_shared_color(wd, name, xc.pixel, xc) >= 0;
}

// The display's gamma: the exponent that maps intensity 0.5 to the luminance the server
// reports for the device-independent grey RGBi:.5/.5/.5; 2.5 when that cannot be had.
double measure_gamma(wdp wd) {
    XColor xc;
    if (!XParseColor(wd->display, wd->cmap, "RGBi:.5/.5/.5", &xc)) return 2.5;
    double g = (0.299 * xc.red + 0.587 * xc.green + 0.114 * xc.blue) / 65535.0;
    if (g < 0.1 || g > 0.9) return 2.5;
    return std::log(0.5) / std::log(g);
}

// Releases everything a display record holds and the record itself.
void discard_display(wdp wd) {
    if (wd->display != nullptr) {
        for (Cursor &c : wd->cursors)
            if (c != 0) XFreeCursor(wd->display, c);
        for (wfp f = wd->fonts; f != nullptr;) {
            wfp next = f->next;
            if (f->fsp != nullptr) XFreeFont(wd->display, f->fsp);
            std::free(f->name);
            std::free(f);
            f = next;
        }
        if (wd->icongc != nullptr) XFreeGC(wd->display, wd->icongc);
        if (wd->cmap != DefaultColormap(wd->display, wd->screen))
            XFreeColormap(wd->display, wd->cmap);
        XCloseDisplay(wd->display);
    }
    for (int i = 0; i < wd->numColors; ++i)
        std::free(wd->colrptrs[i]);
    std::free(wd->colrptrs);
    std::free(wd->rgbhash);
    std::free(wd);
}

// Opens the connection and fills a zeroed display record; false when anything is missing.
bool open_display(wdp wd) {
    wd->display = XOpenDisplay(wd->name[0] != '\0' ? wd->name : nullptr);
    if (wd->display == nullptr) return false;
    wd->screen = DefaultScreen(wd->display);
    wd->visual = DefaultVisual(wd->display, wd->screen);
    wd->cmap = DefaultColormap(wd->display, wd->screen);
    if (!base_color(wd, "black", 0, BlackPixel(wd->display, wd->screen)) ||
        !base_color(wd, "white", 65535, WhitePixel(wd->display, wd->screen)))
        return false;
    wd->gamma = measure_gamma(wd);
    XFontStruct *fsp = XLoadQueryFont(wd->display, "fixed");
    if (fsp == nullptr) return false;
    wd->fonts = new_font("fixed", fsp);
    if (wd->fonts == nullptr) {
        XFreeFont(wd->display, fsp);
        return false;
    }
    wd->numFonts = 1;
    XGCValues v{};
    v.foreground = wd->colrptrs[0]->c;
    v.background = wd->colrptrs[1]->c;
    v.cap_style = CapProjecting;
    v.fill_style = FillSolid;
    v.font = fsp->fid;
    wd->icongc = XCreateGC(wd->display, RootWindow(wd->display, wd->screen),
                           GCForeground | GCBackground | GCCapStyle | GCFillStyle | GCFont, &v);
    return wd->icongc != nullptr;
}

// ---- Events ----

// The screen size of w's display.
bool is_screen_size(wsp ws) {
    Display *d = ws->display->display;
    return ws->width == static_cast<unsigned>(DisplayWidth(d, ws->display->screen)) &&
           ws->height == static_cast<unsigned>(DisplayHeight(d, ws->display->screen));
}

// Frees the pixmaps of a canvas that no binding uses any more.
void release_pixmaps(wsp ws) {
    Display *d = ws->display->display;
    if (d == nullptr) return;
    for (Pixmap *p : {&ws->pix, &ws->initialPix, &ws->iconpix})
        if (*p != 0) {
            XFreePixmap(d, *p);
            *p = 0;
        }
}

// The window has been given a new size (by the user or the window manager): the canvas
// takes it, and the backing pixmap grows to cover it, drawn with a context of the canvas.
void resized(wsp ws, int width, int height) {
    ws->width = static_cast<unsigned>(width);
    ws->height = static_cast<unsigned>(height);
    for (wbp w = wbndngs; w != nullptr; w = w->next)
        if (w->window == ws && w->context != nullptr && w->context->gc != nullptr) {
            resizePixmap(w, width, height);
            return;
        }
}

// Repaints the exposed rectangle from the backing pixmap.
void expose(wsp ws, const XExposeEvent &e) {
    if (ws->pix != 0)
        XCopyArea(ws->display->display, ws->pix, ws->win, ws->display->icongc, e.x, e.y,
                  static_cast<unsigned>(e.width), static_cast<unsigned>(e.height), e.x, e.y);
    ws->bits |= WSB_EXPOSED;
}

// One event: 0, or -1 when it tells that the window manager destroyed one of the program's
// windows or asks the program to end. Input goes to the canvas's event queue.
int dispatch(const XEvent &e) {
    wsp ws = find_canvas(e.xany.window);
    if (ws == nullptr) return 0;
    switch (e.type) {
    case Expose:
        if (e.xexpose.window == ws->iconwin) {
            draw_icon(ws);
            // Shown as an icon, the canvas counts as shown: a wait for it ends.
            if (ws->iconic == CANVAS_ICONIC) ws->bits |= WSB_EXPOSED;
        } else if (e.xexpose.window == ws->win && !(ws->bits & WSB_DESTROYING))
            expose(ws, e.xexpose);
        break;
    case DestroyNotify:
        if (e.xdestroywindow.window == ws->iconwin) {
            ws->iconwin = 0;
            break;
        }
        if (!(ws->bits & WSB_DESTROYING)) return -1;
        ws->win = 0;
        ws->bits &= ~WSB_DESTROYING;
        if (ws->refcount <= 0) release_pixmaps(ws);
        break;
    case UnmapNotify:
        if (e.xunmap.window == ws->win && !(ws->bits & WSB_DESTROYING)) ws->iconic = CANVAS_ICONIC;
        break;
    case MapNotify:
        if (e.xmap.window == ws->win && ws->iconic != CANVAS_ROOT)
            ws->iconic = is_screen_size(ws) ? CANVAS_MAXIMAL : CANVAS_NORMAL;
        break;
    case ConfigureNotify:
        config_event(ws, e.xconfigure);
        if (e.xconfigure.window == ws->win) resized(ws, e.xconfigure.width, e.xconfigure.height);
        break;
    default:
        return input_event(ws, e);
    }
    return 0;
}

} // namespace

// ---- Name tables ----

int si_s2i(const stringint *table, const char *s, long len) {
    int lo = 1, hi = table[0].i;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const char *name = table[mid].s;
        long n = static_cast<long>(std::strlen(name));
        int c = std::memcmp(name, s, static_cast<size_t>(n < len ? n : len));
        if (c == 0) c = n < len ? -1 : n > len ? 1 : 0;
        if (c == 0) return table[mid].i;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

const char *si_i2s(const stringint *table, int i) {
    for (int k = 1; k <= table[0].i; ++k)
        if (table[k].i == i) return table[k].s;
    return nullptr;
}

constexpr stringint cursorsyms[] = {
    {nullptr, 78},
    {"X cursor", 0},
    {"arrow", 2},
    {"based arrow down", 4},
    {"based arrow up", 6},
    {"boat", 8},
    {"bogosity", 10},
    {"bottom left corner", 12},
    {"bottom right corner", 14},
    {"bottom side", 16},
    {"bottom tee", 18},
    {"box spiral", 20},
    {"center ptr", 22},
    {"circle", 24},
    {"clock", 26},
    {"coffee mug", 28},
    {"cross", 30},
    {"cross reverse", 32},
    {"crosshair", 34},
    {"diamond cross", 36},
    {"dot", 38},
    {"dotbox", 40},
    {"double arrow", 42},
    {"draft large", 44},
    {"draft small", 46},
    {"draped box", 48},
    {"exchange", 50},
    {"fleur", 52},
    {"gobbler", 54},
    {"gumby", 56},
    {"hand1", 58},
    {"hand2", 60},
    {"heart", 62},
    {"icon", 64},
    {"iron cross", 66},
    {"left ptr", 68},
    {"left side", 70},
    {"left tee", 72},
    {"leftbutton", 74},
    {"ll angle", 76},
    {"lr angle", 78},
    {"man", 80},
    {"middlebutton", 82},
    {"mouse", 84},
    {"num glyphs", 154},
    {"pencil", 86},
    {"pirate", 88},
    {"plus", 90},
    {"question arrow", 92},
    {"right ptr", 94},
    {"right side", 96},
    {"right tee", 98},
    {"rightbutton", 100},
    {"rtl logo", 102},
    {"sailboat", 104},
    {"sb down arrow", 106},
    {"sb h double arrow", 108},
    {"sb left arrow", 110},
    {"sb right arrow", 112},
    {"sb up arrow", 114},
    {"sb v double arrow", 116},
    {"shuttle", 118},
    {"sizing", 120},
    {"spider", 122},
    {"spraycan", 124},
    {"star", 126},
    {"target", 128},
    {"tcross", 130},
    {"top left arrow", 132},
    {"top left corner", 134},
    {"top right corner", 136},
    {"top side", 138},
    {"top tee", 140},
    {"trek", 142},
    {"ul angle", 144},
    {"umbrella", 146},
    {"ur angle", 148},
    {"watch", 150},
    {"xterm", 152},
};

constexpr stringint drawops[] = {
    {nullptr, 16}, {"and", 1},           {"andInverted", 4}, {"andReverse", 2},  {"clear", 0},
    {"copy", 3},   {"copyInverted", 12}, {"equiv", 9},       {"invert", 10},     {"nand", 14},
    {"noop", 5},   {"nor", 8},           {"or", 7},          {"orInverted", 13}, {"orReverse", 11},
    {"set", 15},   {"xor", 6},
};
static_assert(names_in_order(cursorsyms) && names_in_order(drawops));

// ---- Allocation ----

wdp alc_display(const char *s) {
    if (s == nullptr) {
        s = std::getenv("DISPLAY");
        if (s == nullptr) s = "";
    }
    for (wdp wd = wdsplys; wd != nullptr; wd = wd->next)
        if (std::strcmp(wd->name, s) == 0 && wd->display != nullptr) {
            ++wd->refcount;
            return wd;
        }
    install_handlers();
    wdp wd = alc_record<_wdisplay>();
    if (wd == nullptr) return nullptr;
    wd->refcount = 1;
    std::snprintf(wd->name, sizeof wd->name, "%s", s);
    if (!open_display(wd)) {
        discard_display(wd);
        return nullptr;
    }
    link_head(wdsplys, wd);
    return wd;
}

void use_display(wcp wc, wdp wd) {
    wc->display = wd;
    ++wd->refcount;
    wc->fg = wd->colrptrs[0];
    wc->bg = wd->colrptrs[1];
    ++wc->fg->refcount;
    ++wc->bg->refcount;
    wc->font = wd->fonts;
    wc->leading = wd->fonts->height;
}

wcp alc_context(wbp w) {
    wcp wc = alc_record<_wcontext>();
    if (wc == nullptr) return nullptr;
    wc->refcount = 1;
    wc->serial = ++context_serial;
    use_display(wc, w->window->display);
    wc->drawop = GXcopy;
    wc->gamma = wc->display->gamma;
    wc->clipx = wc->clipy = 0;
    wc->clipw = wc->cliph = -1;
    wc->linewidth = 1;
    link_head(wcntxts, wc);
    return wc;
}

unsigned long gc_foreground(wcp wc) {
    return (wc->bits & WCB_DRAWREVERSE) ? wc->fg->c ^ wc->bg->c : wc->fg->c;
}

unsigned long gc_values(wcp wc, XGCValues *v) {
    v->foreground = gc_foreground(wc);
    v->background = wc->bg->c;
    v->font = wc->font->fsp->fid;
    v->fill_style = wc->fillstyle;
    v->cap_style = CapProjecting;
    return GCForeground | GCBackground | GCFont | GCFillStyle | GCCapStyle;
}

unsigned long line_values(wcp wc, XGCValues *v) {
    v->line_width = wc->linewidth;
    v->line_style = wc->linestyle;
    // Thin lines keep the server's default dash length; a dash is at most 255 pixels long,
    // the most a request can say.
    v->dashes = static_cast<char>(wc->linewidth < 2 ? 4 : std::min(3 * wc->linewidth, 255));
    return GCLineWidth | GCLineStyle | GCDashList;
}

wcp clone_context(wbp w) {
    wcp old = w->context;
    wcp wc = alc_context(w);
    if (wc == nullptr) return nullptr;
    wc->dx = old->dx;
    wc->dy = old->dy;
    wc->clipx = old->clipx;
    wc->clipy = old->clipy;
    wc->clipw = old->clipw;
    wc->cliph = old->cliph;
    --wc->fg->refcount;
    --wc->bg->refcount;
    wc->fg = old->fg;
    wc->bg = old->bg;
    ++wc->fg->refcount;
    ++wc->bg->refcount;
    wc->font = old->font;
    ++wc->font->refcount;
    wc->fillstyle = old->fillstyle;
    wc->linestyle = old->linestyle;
    wc->linewidth = old->linewidth;
    wc->drawop = old->drawop;
    wc->gamma = old->gamma;
    wc->bits = old->bits;
    wsp ws = w->window;
    Drawable d = ws->pix != 0 ? ws->pix : RootWindow(xdisplay(w), ws->display->screen);
    XGCValues v{};
    v.function = wc->drawop;
    unsigned long mask = gc_values(wc, &v) | line_values(wc, &v) | GCFunction;
    wc->gc = XCreateGC(xdisplay(w), d, mask, &v);
    if (wc->gc == nullptr) {
        free_context(wc);
        return nullptr;
    }
    if (wc->clipw >= 0) {
        XRectangle r = clip_rect(wc);
        XSetClipRectangles(xdisplay(w), wc->gc, 0, 0, &r, 1, Unsorted);
    }
    return wc;
}

wsp alc_winstate() {
    install_handlers();
    wsp ws = alc_record<_wstate>();
    if (ws == nullptr) return nullptr;
    ws->refcount = 1;
    ws->serial = ++canvas_serial;
    ws->bits = WSB_ECHO;
    ws->filep = nulldesc;
    ws->listp = nulldesc;
    ws->theCursor = si_s2i(cursorsyms, "left ptr", 8) / 2;
    ws->iconic = CANVAS_NORMAL;
    ws->posx = ws->posy = POS_UNSET;
    link_head(wstates, ws);
    return ws;
}

wbp alc_wbinding() {
    wbp w = alc_record<_wbinding>();
    if (w == nullptr) return nullptr;
    w->refcount = 1;
    link_head(wbndngs, w);
    return w;
}

void free_display(wdp wd) {
    if (--wd->refcount > 0) return;
    unlink(wdsplys, wd);
    discard_display(wd);
}

void free_context(wcp wc) {
    if (--wc->refcount > 0) return;
    wdp wd = wc->display;
    if (wc->gc != nullptr && wd->display != nullptr) XFreeGC(wd->display, wc->gc);
    std::free(wc->patternname);
    unlink(wcntxts, wc);
    std::free(wc);
    free_display(wd);
}

int free_window(wsp ws) {
    if (--ws->refcount > 0) return 0;
    int rc = 0;
    ws->bits |= WSB_DESTROYING;
    wdp wd = ws->display;
    if (wd != nullptr && wd->display != nullptr) {
        if (ws->iconwin != 0) XDestroyWindow(wd->display, ws->iconwin);
        if (ws->win != 0 && ws->iconic != CANVAS_ROOT) {
            // A window that failed while it was being mapped may not have asked for its
            // structure events yet; the wait below needs its DestroyNotify.
            XSelectInput(wd->display, ws->win, StructureNotifyMask);
            XDestroyWindow(wd->display, ws->win);
            XFlush(wd->display);
            rc = wait_for(wd, ws, has_no_window);
        }
        ws->win = 0;
        release_pixmaps(ws);
        free_xcolors(ws, 2, nullptr);
        free_xcolors(ws, 1, nullptr);
    }
    std::free(ws->windowlabel);
    std::free(ws->iconlabel);
    std::free(ws->iconimage);
    img_free(&ws->initimage);
    img_free(&ws->initicon);
    unlink(wstates, ws);
    std::free(ws);
    return rc;
}

void free_binding(wbp w) {
    if (--w->refcount > 0) return;
    if (w->window != nullptr) free_window(w->window);
    if (w->context != nullptr) free_context(w->context);
    unlink(wbndngs, w);
    std::free(w);
}

rc_t rebind(wbp w, wbp w2) {
    if (w->window->display != w2->context->display) return RC_ERROR;
    w->context = w2->context;
    return RC_OK;
}

void free_color(wdp, wclrp c) {
    if (c->refcount > 0) --c->refcount;
}

wfp new_font(const char *s, XFontStruct *fsp) {
    wfp f = static_cast<wfp>(std::calloc(1, sizeof(_wfont)));
    if (f == nullptr) return nullptr;
    f->name = strdup(s);
    if (f->name == nullptr) {
        std::free(f);
        return nullptr;
    }
    f->refcount = 1;
    f->fsp = fsp;
    f->height = fsp->ascent + fsp->descent;
    return f;
}

// ---- Events ----

void draw_icon(wsp ws) {
    wdp wd = ws->display;
    if (wd->display == nullptr || ws->iconwin == 0) return;
    if (ws->iconpix != 0) {
        XCopyArea(wd->display, ws->iconpix, ws->iconwin, wd->icongc, 0, 0, ws->iconw - 6,
                  ws->iconh - 6, 3, 3);
        return;
    }
    const char *label = ws->iconlabel != nullptr ? ws->iconlabel : "";
    XClearWindow(wd->display, ws->iconwin);
    XDrawString(wd->display, ws->iconwin, wd->icongc, 4, wd->fonts->fsp->ascent + 2, label,
                static_cast<int>(std::strlen(label)));
}

wsp find_canvas(Window win) {
    if (win == 0) return nullptr;
    for (wsp ws = wstates; ws != nullptr; ws = ws->next)
        if (ws->win == win || ws->iconwin == win) return ws;
    return nullptr;
}

int handle_pending(wdp wd) {
    if (wd->display == nullptr) return 0;
    while (XPending(wd->display) > 0) {
        XEvent e;
        XNextEvent(wd->display, &e);
        if (dispatch(e) < 0) return -1;
    }
    return 0;
}

int wait_for(wdp wd, wsp ws, bool (*done)(wsp)) {
    while (!done(ws)) {
        XEvent e;
        XNextEvent(wd->display, &e);
        if (dispatch(e) < 0) return -1;
    }
    return 0;
}

int pollevent() {
    for (wdp wd = wdsplys; wd != nullptr; wd = wd->next)
        if (handle_pending(wd) < 0) return -1;
    return 400;
}

wsp getactivewindow() {
    static int next = 0;
    int n = 0;
    for (wsp ws = wstates; ws != nullptr; ws = ws->next)
        ++n;
    if (n == 0) return nullptr;
    next %= n;
    for (;;) {
        if (pollevent() < 0) {
            rec_error(141, nullptr);
            return nullptr;
        }
        wsp start = wstates;
        for (int k = 0; k < next; ++k)
            start = start->next;
        wsp ws = start;
        for (int k = 0; k < n; ++k) {
            int pos = (next + k) % n;
            if (ws->listp.dword == DW_LIST && ws->listp.vword.bptr->list.size > 0) {
                next = pos + 1;
                return ws;
            }
            ws = ws->next != nullptr ? ws->next : wstates;
        }
        idelay(20);
    }
}

bool window_ident(const b_file *fp, long *canvas, long *context, descrip *label) {
    if (!(fp->status & FST_WINDOW)) return false;
    if (!(fp->status & (FST_READ | FST_WRITE))) {
        // A closed window value keeps what its image shows in its own file block.
        *canvas = fp->fd.closed.canvas;
        *context = fp->fd.closed.context;
        *label = fp->fname;
        return true;
    }
    wbp w = fp->fd.wb;
    *canvas = w->window->serial;
    *context = w->context->serial;
    const char *s = w->window->windowlabel != nullptr ? w->window->windowlabel : "";
    *label = mk_str(static_cast<word>(std::strlen(s)), s);
    return true;
}
