// Windows on the server: opening and mapping, the attributes read and written as text,
// position, size and geometry, the canvas states, labels and hints, text output, closing.
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"
#include "revent.h"

namespace {

// The codes and the name table below both expand attribs.def, so a name and its A_ constant come
// from the same entry and cannot drift apart.
enum AttrCode {
#define ATTR(code, name) A_##name = code,
#include "attribs.def"
#undef ATTR
};

// Entry 0 carries the number of names, as si_s2i expects, so the names themselves start at index
// 1. The look-up is a binary search, which makes alphabetical order in attribs.def a requirement.
constexpr stringint attribs[] = {
    {nullptr, 57},
#define ATTR(code, name) {#name, code},
#include "attribs.def"
#undef ATTR
};
// 58 is the 57 names plus the count entry. A new attribute needs both numbers raised by one and
// its place in the sorted order, or the build stops here.
static_assert(sizeof attribs / sizeof attribs[0] == 58 && names_in_order(attribs));

// Attribute strings are shorter than this.
constexpr long ATTR_MAX = 128;

// The one size-hints record handed to the window manager.
XSizeHints size_hints;

inline wsp canvas(wbp w) {
    return w->window;
}
inline wcp context(wbp w) {
    return w->context;
}
inline int screen_width(wbp w) {
    return DisplayWidth(xdisplay(w), canvas(w)->display->screen);
}
inline int screen_height(wbp w) {
    return DisplayHeight(xdisplay(w), canvas(w)->display->screen);
}
inline Window root_window(wbp w) {
    return RootWindow(xdisplay(w), canvas(w)->display->screen);
}

// A copy of s in system storage in *slot (the old one freed); false when out of storage.
bool keep_string(char **slot, const char *s) {
    // The copy is made before the old string is freed, so a failure leaves *slot as it was, and s
    // may even be the string that *slot holds now.
    char *copy = strdup(s);
    if (copy == nullptr) return false;
    std::free(*slot);
    *slot = copy;
    return true;
}

// The GC values of w's context that wmap sets.
void set_gc(wbp w) {
    wcp wc = context(w);
    Display *d = xdisplay(w);
    XGCValues v{};
    unsigned long mask = gc_values(wc, &v);
    // Style 0 (LineSolid) with width 0 is what a new GC has anyway, so those values are left out.
    // The drawing function is not part of the mask either; wmap sets it as its last step on the
    // GC.
    if (wc->linestyle != 0 || wc->linewidth != 0) mask |= line_values(wc, &v);
    if (wc->gc != nullptr)
        XChangeGC(d, wc->gc, mask, &v);
    else
        wc->gc = XCreateGC(d, canvas(w)->pix, mask, &v);
}

// Fills a rectangle of drawable d with w's background, leaving the GC as it was.
void fill_background(wbp w, Drawable d, int x, int y, unsigned width, unsigned height) {
    wcp wc = context(w);
    Display *dp = xdisplay(w);
    // The context's own draw operation, fill style and clip would spoil or cut the fill, so all of
    // them are set to plain values first. The context must already have its GC.
    XSetForeground(dp, wc->gc, wc->bg->c);
    XSetFunction(dp, wc->gc, GXcopy);
    XSetFillStyle(dp, wc->gc, FillSolid);
    XSetClipMask(dp, wc->gc, None);
    XFillRectangle(dp, d, wc->gc, x, y, width, height);
    // The values go back from the context record, not from the server. The foreground comes from
    // gc_foreground because under "reverse" it is fg XOR bg and not the plain foreground.
    XSetForeground(dp, wc->gc, gc_foreground(wc));
    XSetFunction(dp, wc->gc, wc->drawop);
    XSetFillStyle(dp, wc->gc, wc->fillstyle);
    set_clip(w);
}

// A pixmap of the screen's depth, or 0 when the server cannot make one that large.
Pixmap new_pixmap(wbp w, unsigned width, unsigned height) {
    Display *d = xdisplay(w);
    // XCreatePixmap returns an identifier at once, whether or not the server can make the pixmap.
    // The refusal arrives later as an X error, so the code is cleared, XSync waits for the server
    // to catch up, and protocol_error has by then stored any error for the test.
    last_x_error = 0;
    Pixmap p = XCreatePixmap(d, root_window(w), width, height,
                             static_cast<unsigned>(DefaultDepth(d, canvas(w)->display->screen)));
    XSync(d, False);
    return last_x_error == 0 ? p : 0;
}

// This and not_iconic are conditions for wait_for, which tests them again after each event it
// dispatches. The bit is set by the handling of Expose events.
bool is_exposed(wsp ws) {
    return (ws->bits & WSB_EXPOSED) != 0;
}
// A MapNotify event changes the state away from CANVAS_ICONIC, which is what ends the wait in
// deiconify.
bool not_iconic(wsp ws) {
    return ws->iconic != CANVAS_ICONIC;
}

// The cursor of glyph code / 2 `n` on w's display, made on first use.
Cursor cursor_of(wbp w, int n) {
    wdp wd = canvas(w)->display;
    // Zero marks a cursor not made yet. Shapes in the X cursor font have even codes, so index 34
    // stands for code 68, "left ptr". The cursors belong to the display record and are freed with
    // it by discard_display.
    if (wd->cursors[n] == 0) wd->cursors[n] = XCreateFontCursor(wd->display, 2u * n);
    return wd->cursors[n];
}

// The class hint's resource name: RESOURCE_NAME, else the last component of &progname.
void set_class_hint(wbp w) {
    char name[256];
    const char *env = std::getenv("RESOURCE_NAME");
    if (env != nullptr) {
        std::snprintf(name, sizeof name, "%s", env);
    } else {
        // The program name is a counted string without a closing NUL, so at most 255 bytes are
        // copied and the NUL is added by hand.
        int n = k_progname.dword < 255 ? k_progname.dword : 255;
        std::memcpy(name, k_progname.vword.sptr, static_cast<size_t>(n));
        name[n] = '\0';
        const char *slash = std::strrchr(name, '/');
        // Source and target overlap, hence memmove; the extra byte moves the NUL too.
        // "/usr/bin/foo" becomes "foo".
        if (slash != nullptr) std::memmove(name, slash + 1, std::strlen(slash + 1) + 1);
    }
    // getdefault looks resources up under this same class name, so the two must be changed
    // together.
    char cls[] = "TarnProg";
    XClassHint hint = {name, cls};
    XSetClassHint(xdisplay(w), canvas(w)->win, &hint);
}

// ---- Size and position ----

// Sets the canvas size in the canvas and the size hints; false for a size out of range.
bool setwidth(wbp w, long n) {
    // Zero passes here; callers that need a real size test for it themselves. Only the record and
    // the hints change: the pixmap and the window follow when do_config or wmap runs.
    if (n < 0 || n > MAX_CANVAS) return false;
    canvas(w)->width = static_cast<unsigned>(n);
    size_hints.width = static_cast<int>(n);
    return true;
}
bool setheight(wbp w, long n) {
    if (n < 0 || n > MAX_CANVAS) return false;
    canvas(w)->height = static_cast<unsigned>(n);
    size_hints.height = static_cast<int>(n);
    return true;
}

// Skips a run of decimal digits.
const char *skip_digits(const char *s) {
    // The cast matters because isdigit is undefined for negative values, which a plain char may
    // have.
    while (std::isdigit(static_cast<unsigned char>(*s)))
        ++s;
    return s;
}

// A signed decimal number at s (the sign included), with s moved past it.
long signed_number(const char *&s) {
    // Callers have already seen a sign followed by a digit, so strtol has something to consume and
    // s does move forward. A number too large for a long is held at the limit and fails the
    // caller's range test.
    char *end;
    long v = std::strtol(s, &end, 10);
    s = end;
    return v;
}

// A geometry WxH, WxH±X±Y or ±X±Y: 0 invalid, 1 a size, 2 a position, 3 both. Text after a
// size alone is ignored; a negative X or Y is a plain negative coordinate.
int parsegeometry(const char *s, int *x, int *y, int *width, int *height) {
    // The result is a sum of bits. "80x24+10-5" reads 80 and 24 and sets 1, then reads 10 and -5
    // and adds 2, giving 3; "+10+20" gives 2. On a bad position after a good size, width and
    // height have been stored already, so the caller must use them only when the result is not 0.
    int result = 0;
    if (std::isdigit(static_cast<unsigned char>(*s))) {
        long wd = std::strtol(s, nullptr, 10);
        s = skip_digits(s);
        // An overlong digit run makes strtol return LONG_MAX, which the upper limit rejects. The
        // last test also steps past the "x", so s stands at the height afterwards.
        if (wd <= 0 || wd > MAX_CANVAS || *s++ != 'x') return 0;
        // Without this test strtol would accept white space or a sign before the height, as in
        // "80x -24".
        if (!std::isdigit(static_cast<unsigned char>(*s))) return 0;
        long ht = std::strtol(s, nullptr, 10);
        s = skip_digits(s);
        if (ht <= 0 || ht > MAX_CANVAS) return 0;
        *width = static_cast<int>(wd);
        *height = static_cast<int>(ht);
        result = 1;
    }
    // An empty string, or one that starts with neither digit nor sign, leaves here with 0.
    // "80x24abc" leaves with 1.
    if (*s != '+' && *s != '-') return result;
    if (!std::isdigit(static_cast<unsigned char>(s[1]))) return 0;
    long px = signed_number(s);
    // Both coordinates must be given, each with its sign: "80x24+10" is invalid as a whole and
    // does not fall back to the size alone.
    if ((*s != '+' && *s != '-') || !std::isdigit(static_cast<unsigned char>(s[1]))) return 0;
    long py = signed_number(s);
    // X carries window coordinates as signed 16-bit numbers, so anything outside -32768 to 32767
    // could not be sent.
    if (*s != '\0' || px < -32768 || px > 32767 || py < -32768 || py > 32767) return 0;
    *x = static_cast<int>(px);
    *y = static_cast<int>(py);
    return result + 2;
}

rc_t setgeometry(wbp w, const char *s) {
    int x = 0, y = 0, width = 0, height = 0;
    int r = parsegeometry(s, &x, &y, &width, &height);
    if (r == 0) return RC_ERROR;
    wsp ws = canvas(w);
    // The parser has limited both numbers to 1 up to MAX_CANVAS, so the results of the two setters
    // need no test here.
    if (r & 1) {
        setwidth(w, width);
        setheight(w, height);
    }
    // A hidden canvas has a pixmap but no window. A position given in that state is passed over,
    // while the call still succeeds and a size in the same geometry is taken.
    if ((r & 2) && !(ws->pix != 0 && ws->win == 0)) {
        ws->posx = x;
        ws->posy = y;
    }
    return RC_OK;
}

// The two numbers of a position or size "n,m" (each may have a sign and an ignored
// fraction, white space only before the first); false for anything else.
bool two_numbers(const char *s, long *a, long *b) {
    while (*s == ' ' || *s == '\t')
        ++s;
    long *out[2] = {a, b};
    for (int k = 0; k < 2; ++k) {
        // The sign is kept apart from the digits and the fraction is dropped, so values are cut
        // toward zero: "-3.7,12" gives -3 and 12.
        bool neg = *s == '-';
        if (neg) ++s;
        if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
        long v = 0;
        for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
            v = v * 10 + (*s - '0');
            // Testing inside the loop stops a long digit run before v can overflow.
            if (v > 32767) return false;
        }
        if (*s == '.') {
            ++s;
            if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
            s = skip_digits(s);
        }
        *out[k] = neg ? -v : v;
        // The comma is tested and passed only after the first number. When the second number is
        // bad, *a has been written already, so the outputs count only on a true result.
        if (k == 0 && *s++ != ',') return false;
    }
    return *s == '\0';
}

// The text is rewritten as a geometry so that the checks and the rule for hidden canvases in
// setgeometry apply. Since %ld writes its own minus, only a "+" has to be added: "5,-3" becomes
// "+5-3".
rc_t setpos(wbp w, const char *s) {
    long x, y;
    if (!two_numbers(s, &x, &y)) return RC_ERROR;
    char g[64];
    std::snprintf(g, sizeof g, "%s%ld%s%ld", x >= 0 ? "+" : "", x, y >= 0 ? "+" : "", y);
    return setgeometry(w, g);
}

// "300,200" becomes "300x200". Zero and negative sizes pass two_numbers but fail in parsegeometry,
// because a size there must start with a digit and be above 0.
rc_t setsize(wbp w, const char *s) {
    long width, height;
    if (!two_numbers(s, &width, &height)) return RC_ERROR;
    char g[64];
    std::snprintf(g, sizeof g, "%ldx%ld", width, height);
    return setgeometry(w, g);
}

// Reads the window's screen position back into posx, posy; RC_ERROR without an X window.
// The position is that of the window's outer corner, so that it reads back as it was set.
rc_t getpos(wbp w) {
    wsp ws = canvas(w);
    if (ws->win == 0) return RC_ERROR;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    // The server reports the pointer relative to the root and to the window; the difference is the
    // window's inner corner on the screen. With the pointer at 310 on the root and 10 in the
    // window, and a border of 1, x is 310 - 10 - 1 = 299. The query is also false when the pointer
    // is on another screen.
    if (!XQueryPointer(xdisplay(w), ws->win, &root, &child, &rx, &ry, &wx, &wy, &mask))
        return RC_ERROR;
    XWindowAttributes a;
    int border = XGetWindowAttributes(xdisplay(w), ws->win, &a) ? a.border_width : 0;
    if (ws->iconic == CANVAS_ROOT) border = 0;
    ws->posx = rx - wx - border;
    ws->posy = ry - wy - border;
    return RC_OK;
}

void moveWindow(wbp w, int x, int y) {
    wsp ws = canvas(w);
    // The position is recorded even without a window, so that wmap can use it when the canvas is
    // shown.
    ws->posx = x;
    ws->posy = y;
    if (ws->win != 0) {
        XMoveWindow(xdisplay(w), ws->win, x, y);
        XSync(xdisplay(w), False);
    }
}

rc_t moveResizeWindow(wbp w, int x, int y, unsigned width, unsigned height) {
    wsp ws = canvas(w);
    ws->width = width;
    ws->height = height;
    // With "resize" off, the smallest and largest size are both the requested one, which asks the
    // window manager to refuse the user's resizing. The hints go out before the resize request, or
    // the limits of the old size could stand in the way of the new one.
    size_hints.flags = PMinSize | PMaxSize;
    if (ws->bits & WSB_RESIZE) {
        size_hints.min_width = size_hints.min_height = 0;
        size_hints.max_width = screen_width(w);
        size_hints.max_height = screen_height(w);
    } else {
        size_hints.min_width = size_hints.max_width = static_cast<int>(width);
        size_hints.min_height = size_hints.max_height = static_cast<int>(height);
    }
    if (ws->win != 0) XSetNormalHints(xdisplay(w), ws->win, &size_hints);
    // The backing pixmap grows before the window does, so that the exposed parts of the larger
    // window can be repainted from it. If the server refuses the pixmap, the window is left at its
    // old size.
    if (!resizePixmap(w, static_cast<int>(width), static_cast<int>(height))) return RC_ERROR;
    if (ws->win != 0) {
        // Both coordinates unset means a change of size only, and the window manager's placement
        // is not disturbed.
        if (x == POS_UNSET && y == POS_UNSET)
            XResizeWindow(xdisplay(w), ws->win, width, height);
        else
            XMoveResizeWindow(xdisplay(w), ws->win, x, y, width, height);
        XSync(xdisplay(w), False);
    }
    if (x != POS_UNSET) ws->posx = x;
    if (y != POS_UNSET) ws->posy = y;
    return RC_OK;
}

// ---- Labels and hints ----

rc_t setwindowlabel(wbp w, const char *s) {
    wsp ws = canvas(w);
    if (!keep_string(&ws->windowlabel, s)) return RC_ERROR;
    // An empty label is shown as one blank, while the record keeps the empty string for queries.
    if (ws->win != 0) XStoreName(xdisplay(w), ws->win, *s != '\0' ? s : " ");
    return RC_OK;
}

rc_t seticonlabel(wbp w, const char *s) {
    wsp ws = canvas(w);
    if (!keep_string(&ws->iconlabel, s)) return RC_ERROR;
    if (ws->win != 0) XSetIconName(xdisplay(w), ws->win, s);
    // An icon that shows a picture does not show its label, so only a label icon needs drawing
    // again. draw_icon itself returns when there is no icon window.
    if (ws->iconic == CANVAS_ICONIC && ws->iconpix == 0) draw_icon(ws);
    return RC_OK;
}

// The WM hints of a mapped window, with the canvas's icon position and initial state.
void set_wm_hints(wbp w) {
    wsp ws = canvas(w);
    XWMHints h{};
    // The window manager looks only at fields whose flag is set. The icon position is filled in
    // below in every case, but counts only after seticonpos has put IconPositionHint into
    // wmhintflags.
    h.flags = ws->wmhintflags | StateHint | InputHint;
    h.input = True;
    h.initial_state = ws->iconic == CANVAS_ICONIC ? IconicState : NormalState;
    h.icon_x = ws->iconx;
    h.icon_y = ws->icony;
    if (ws->iconwin != 0) {
        h.icon_window = ws->iconwin;
        h.flags |= IconWindowHint;
    }
    if (ws->iconpix != 0) {
        h.icon_pixmap = ws->iconpix;
        h.flags |= IconPixmapHint;
    }
    XSetWMHints(xdisplay(w), ws->win, &h);
}

// The icon window of w at (x, y), or at the icon position when one was given: it shows
// the icon image when that can be read (GIF, PNG, XBM or XPM), else the icon label. RC_OK, or
// RC_ERROR when the window cannot be made.
rc_t makeIcon(wbp w, int x, int y) {
    wsp ws = canvas(w);
    wdp wd = ws->display;
    Display *d = wd->display;
    XFontStruct *fixed = wd->fonts->fsp;
    unsigned bw, bh;
    // The image is loaded once: a canvas that already has an icon pixmap, for instance when it is
    // mapped again, keeps it.
    Pixmap pic =
        ws->iconimage != nullptr && ws->iconpix == 0 ? load_icon(w, ws->iconimage, &bw, &bh) : 0;
    if (pic != 0) {
        ws->iconpix = pic;
        // The 6 extra pixels are a margin of 3 on each side, matching draw_icon, which copies the
        // picture to (3, 3) and takes 6 off the size. A picture 32 wide gives an icon window 38
        // wide.
        ws->iconw = bw + 6;
        ws->iconh = bh + 6;
    }
    if (ws->iconpix == 0) {
        const char *label = ws->iconlabel != nullptr ? ws->iconlabel : "";
        // No picture could be had, so the window is sized to the label in the display's "fixed"
        // font, the one draw_icon writes with.
        ws->iconh = static_cast<unsigned>(fixed->max_bounds.ascent + fixed->max_bounds.descent + 5);
        ws->iconw = static_cast<unsigned>(
            XTextWidth(fixed, label, static_cast<int>(std::strlen(label))) + 6);
    }
    if (ws->wmhintflags & IconPositionHint) {
        x = ws->iconx;
        y = ws->icony;
    }
    ws->iconwin = XCreateSimpleWindow(d, root_window(w), x, y, ws->iconw, ws->iconh, 2,
                                      context(w)->fg->c, context(w)->bg->c);
    if (ws->iconwin == 0) return RC_ERROR;
    // Exposure events make dispatch call draw_icon; structure events bring the DestroyNotify that
    // clears iconwin.
    XSelectInput(d, ws->iconwin,
                 KeyPressMask | ButtonPressMask | ExposureMask | StructureNotifyMask);
    return RC_OK;
}

// "x,y": the icon position. The x is unsigned digits after optional white space, so a
// negative x is not accepted; the y is the number that starts after the comma, and text
// after it is ignored. Both must be screen coordinates the server can take.
rc_t seticonpos(wbp w, const char *s) {
    wsp ws = canvas(w);
    const char *p = s;
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    // Checked before strtol, which would otherwise accept a sign.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return RC_ERROR;
    long x = std::strtol(p, nullptr, 10);
    p = skip_digits(p);
    if (*p++ != ',') return RC_ERROR;
    char *end;
    long y = std::strtol(p, &end, 10);
    // When no number follows the comma, end stays at p. Nothing has been stored up to this point,
    // so a bad value leaves the old icon position in force.
    if (end == p || x > 32767 || y < -32768 || y > 32767) return RC_ERROR;
    ws->wmhintflags |= IconPositionHint;
    ws->iconx = static_cast<int>(x);
    ws->icony = static_cast<int>(y);
    // Without a window there is nobody to tell yet; wmap sends the hints when it maps the canvas.
    // The root window has no icon.
    if (ws->win == 0 || ws->iconic == CANVAS_ROOT) return RC_OK;
    // The window manager learns the position from the hints of the icon window.
    if (ws->iconwin == 0 && makeIcon(w, ws->iconx, ws->icony) != RC_OK) return RC_ERROR;
    set_wm_hints(w);
    return RC_OK;
}

// ---- Canvas states ----

// Makes a hidden canvas visible again with its picture: its pixmap is mapped anew.
rc_t remap(wbp w) {
    wsp ws = canvas(w);
    // The picture is handed over as the initial pixmap, and pix must be 0 for wmap to adopt it.
    // With pix still set, wmap would leave initialPix lying unused.
    ws->initialPix = ws->pix;
    ws->pix = 0;
    return wmap(w);
}

// Maps an iconified window and waits until it is shown.
rc_t deiconify(wbp w) {
    XMapWindow(xdisplay(w), canvas(w)->win);
    XSync(xdisplay(w), False);
    // The state changes when dispatch handles the MapNotify event, so the wait must run the event
    // handling. A negative result means a window was destroyed from outside or the program was
    // asked to end; the error is then recorded, which is what RC_PENDING_ERROR tells the caller.
    if (wait_for(canvas(w)->display, canvas(w), not_iconic) < 0) {
        rec_error(141, nullptr);
        return RC_PENDING_ERROR;
    }
    return RC_OK;
}

void save_normal(wsp ws) {
    // The position may still be POS_UNSET. restore_normal passes it on as it is, and
    // moveResizeWindow then changes the size without moving the window.
    ws->normalx = ws->posx;
    ws->normaly = ws->posy;
    ws->normalw = static_cast<int>(ws->width);
    ws->normalh = static_cast<int>(ws->height);
}

rc_t restore_normal(wbp w) {
    wsp ws = canvas(w);
    rc_t rc = moveResizeWindow(w, ws->normalx, ws->normaly, static_cast<unsigned>(ws->normalw),
                               static_cast<unsigned>(ws->normalh));
    // The state becomes normal even when the resize failed; the caller learns of the failure from
    // rc.
    ws->iconic = CANVAS_NORMAL;
    return rc;
}

// As long as no pixmap exists, the state is only written down, and wmap acts on it later.
rc_t canvas_before_mapping(wbp w, const char *s) {
    wsp ws = canvas(w);
    if (std::strcmp(s, "iconic") == 0) {
        ws->iconic = CANVAS_ICONIC;
        ws->wmhintflags |= StateHint;
    } else if (std::strcmp(s, "normal") == 0) {
        ws->iconic = CANVAS_NORMAL;
    } else if (std::strcmp(s, "maximal") == 0) {
        // The size asked for so far is saved before the screen size replaces it, so a later
        // "normal" returns to it.
        save_normal(ws);
        ws->iconic = CANVAS_MAXIMAL;
        setwidth(w, screen_width(w));
        setheight(w, screen_height(w));
    } else if (std::strcmp(s, "hidden") == 0) {
        // wmap makes the pixmap and the GC for this state but no window, so the program can draw
        // before anything is shown.
        ws->iconic = CANVAS_HIDDEN;
    } else {
        return RC_ERROR;
    }
    return RC_OK;
}

rc_t to_normal(wbp w) {
    wsp ws = canvas(w);
    if (ws->win == 0) {
        // The state has to be set before remap, since wmap creates no window for a canvas that is
        // still marked hidden.
        ws->iconic = CANVAS_NORMAL;
        return remap(w);
    }
    if (ws->iconic == CANVAS_ICONIC) return deiconify(w);
    if (ws->iconic == CANVAS_MAXIMAL) return restore_normal(w);
    return RC_OK;
}

rc_t to_maximal(wbp w) {
    wsp ws = canvas(w);
    if (ws->iconic == CANVAS_MAXIMAL && ws->win != 0) return RC_OK;
    save_normal(ws);
    unsigned sw = static_cast<unsigned>(screen_width(w)),
             sh = static_cast<unsigned>(screen_height(w));
    if (ws->win == 0) {
        ws->iconic = CANVAS_MAXIMAL;
        ws->width = sw;
        ws->height = sh;
        return remap(w);
    }
    // The window is brought back from its icon first, so that the resize below applies to a window
    // on the screen.
    if (ws->iconic == CANVAS_ICONIC) {
        rc_t rc = deiconify(w);
        if (rc != RC_OK) return rc;
    }
    if (ws->width != sw || ws->height != sh) {
        rc_t rc = moveResizeWindow(w, 0, 0, sw, sh);
        if (rc != RC_OK) return rc;
        // Events already waiting are handled before the state is set. A MapNotify among them would
        // choose normal or maximal from the size and could overwrite a state stored earlier.
        if (handle_pending(ws->display) < 0) {
            rec_error(141, nullptr);
            return RC_PENDING_ERROR;
        }
    }
    ws->iconic = CANVAS_MAXIMAL;
    return RC_OK;
}

rc_t to_hidden(wbp w) {
    wsp ws = canvas(w);
    // An iconified canvas is left as an icon and the call still succeeds.
    if (ws->win == 0 || ws->iconic == CANVAS_ICONIC) return RC_OK;
    // A maximal canvas first goes back to its saved size, so that it is hidden, and later shown
    // again, as a normal one.
    if (ws->iconic == CANVAS_MAXIMAL) {
        rc_t rc = restore_normal(w);
        if (rc != RC_OK) return rc;
    }
    // The flag tells dispatch that the coming DestroyNotify is expected. Without it dispatch would
    // take the event for a window destroyed from outside and return -1. On the event it clears win
    // and the flag but keeps the pixmap, since the canvas is still in use, and remap later shows
    // that picture again.
    ws->bits |= WSB_DESTROYING;
    XDestroyWindow(xdisplay(w), ws->win);
    XFlush(xdisplay(w));
    if (wait_for(ws->display, ws, has_no_window) < 0) {
        rec_error(141, nullptr);
        return RC_PENDING_ERROR;
    }
    return RC_OK;
}

rc_t setcanvas(wbp w, const char *s) {
    wsp ws = canvas(w);
    rc_t rc;
    // A missing pixmap means the canvas has not been mapped yet, so the state can still be chosen
    // freely. Afterwards each change has its own transition, and "iconic" is accepted only when
    // the canvas is iconic already.
    if (ws->pix == 0)
        rc = canvas_before_mapping(w, s);
    else if (ws->iconic == CANVAS_ROOT)
        rc = RC_ERROR; // the screen's root window stays as it is
    else if (std::strcmp(s, "normal") == 0)
        rc = to_normal(w);
    else if (std::strcmp(s, "maximal") == 0)
        rc = to_maximal(w);
    else if (std::strcmp(s, "hidden") == 0)
        rc = to_hidden(w);
    else if (std::strcmp(s, "iconic") == 0)
        rc = ws->iconic == CANVAS_ICONIC ? RC_OK : RC_ERROR;
    else
        rc = RC_ERROR;
    XSync(xdisplay(w), False);
    return rc;
}

rc_t seticonicstate(wbp w, const char *s) {
    wsp ws = canvas(w);
    rc_t rc = RC_OK;
    if (std::strcmp(s, "icon") == 0) {
        // A canvas can be asked to start as an icon, but a mapped one cannot be turned into an
        // icon this way.
        if (ws->pix == 0) {
            ws->iconic = CANVAS_ICONIC;
            ws->wmhintflags |= StateHint;
        } else if (ws->iconic != CANVAS_ICONIC) {
            rc = RC_ERROR;
        }
    } else if (std::strcmp(s, "window") == 0) {
        // Only the request is sent, with no wait as in deiconify; the recorded state follows when
        // the MapNotify event is handled.
        if (ws->win != 0 && ws->iconic == CANVAS_ICONIC) XMapWindow(xdisplay(w), ws->win);
    } else if (std::strcmp(s, "root") == 0) {
        // The screen's root window can only be chosen while the canvas has no window of its own;
        // wmap then uses it in place of a new one.
        if (ws->win != 0)
            rc = RC_ERROR;
        else
            ws->iconic = CANVAS_ROOT;
    } else {
        rc = RC_ERROR;
    }
    if (rc == RC_OK) XSync(xdisplay(w), False);
    return rc;
}

// ---- Context attributes kept for drawing ----

void update_gc_colors(wbp w) {
    wcp wc = context(w);
    // Before the first mapping there is no GC. The colours stay in the context, and set_gc takes
    // them from there.
    if (wc->gc == nullptr) return;
    XSetForeground(xdisplay(w), wc->gc, gc_foreground(wc));
    XSetBackground(xdisplay(w), wc->gc, wc->bg->c);
}

rc_t setdrawop(wbp w, const char *s) {
    wcp wc = context(w);
    if (std::strcmp(s, "reverse") == 0) {
        // "reverse" is XOR with fg XOR bg as the foreground, so each of the two colours turns into
        // the other. With pixels 5 and 3 the foreground is 6: 5 XOR 6 is 3, and 3 XOR 6 is 5.
        // Drawing the same thing twice restores the picture.
        wc->drawop = GXxor;
        wc->bits |= WCB_DRAWREVERSE;
    } else {
        int op = si_s2i(drawops, s, static_cast<long>(std::strlen(s)));
        if (op < 0) return RC_ERROR;
        wc->drawop = op;
        wc->bits &= ~WCB_DRAWREVERSE;
    }
    if (wc->gc != nullptr) {
        XSetFunction(xdisplay(w), wc->gc, wc->drawop);
        // The foreground is sent along with the function because entering or leaving "reverse"
        // changes it.
        XSetForeground(xdisplay(w), wc->gc, gc_foreground(wc));
    }
    return RC_OK;
}

// A style name of a table {name, code}; -1 when unknown.
struct StyleName {
    const char *name;
    int code;
};
// Several names share one code, so a query cannot tell which was used: it answers "solid",
// "masked" or "textured".
constexpr StyleName fill_styles[] = {
    {"solid", FillSolid},
    {"masked", FillStippled},
    {"stippled", FillStippled},
    {"patterned", FillStippled},
    {"textured", FillOpaqueStippled},
    {"opaquestippled", FillOpaqueStippled},
    {"opaquepatterned", FillOpaqueStippled},
};
constexpr StyleName line_styles[] = {
    {"solid", LineSolid},           {"onoff", LineOnOffDash},    {"dashed", LineOnOffDash},
    {"doubledash", LineDoubleDash}, {"striped", LineDoubleDash},
};
// N is deduced from the table, so an entry can be added without a count to keep in step.
template <size_t N>
int style_code(const StyleName (&table)[N], const char *s) {
    for (const StyleName &e : table)
        if (std::strcmp(e.name, s) == 0) return e.code;
    return -1;
}

void set_line_attributes(wbp w) {
    wcp wc = context(w);
    // With no GC yet the values wait in the context until set_gc sends them.
    if (wc->gc == nullptr) return;
    XGCValues v{};
    XChangeGC(xdisplay(w), wc->gc, line_values(wc, &v), &v);
}

// One of the clip attributes: an empty value turns clipping off; a number turns it on
// (the whole canvas at first) and sets that field.
rc_t setclip(wbp w, int code, const char *s, const descrip *num) {
    wcp wc = context(w);
    // The empty value has to be caught before the conversion, which is for numbers only. A width
    // of -1 is the mark for "no clipping" that set_clip, clone_context and the queries test.
    if (*s == '\0') {
        wc->clipx = wc->clipy = 0;
        wc->clipw = wc->cliph = -1;
        set_clip(w);
        return RC_OK;
    }
    C_integer n;
    if (!cnv_c_int(const_cast<dptr>(num), &n)) return RC_ERROR;
    // Clipping was off, so the rectangle starts as the whole canvas and only the named field then
    // changes. On a canvas of 400 by 300, clipx=50 gives x 50, y 0, width 400 and height 300.
    if (wc->clipw < 0) {
        wc->clipx = wc->clipy = 0;
        wc->clipw = static_cast<int>(canvas(w)->width);
        wc->cliph = static_cast<int>(canvas(w)->height);
    }
    int *field = code == A_clipx   ? &wc->clipx
                 : code == A_clipy ? &wc->clipy
                 : code == A_clipw ? &wc->clipw
                                   : &wc->cliph;
    *field = static_cast<int>(n);
    set_clip(w);
    return RC_OK;
}

rc_t setpointer(wbp w, const char *s) {
    int code = si_s2i(cursorsyms, s, static_cast<long>(std::strlen(s)));
    if (code < 0 || code >= 2 * NUM_CURSORS - 2) return RC_ERROR;
    wsp ws = canvas(w);
    // Codes in the table are even and the canvas keeps half of them, the index cursor_of uses:
    // "watch" is 150 and is kept as 75. The query doubles it again to find the name.
    ws->theCursor = code / 2;
    // A canvas without a window gets its cursor when wmap runs.
    if (ws->win != 0) XDefineCursor(xdisplay(w), ws->win, cursor_of(w, ws->theCursor));
    return RC_OK;
}

// The pointer position in window coordinates; false without an X window.
bool query_pointer(wbp w, int *x, int *y) {
    wsp ws = canvas(w);
    if (ws->win == 0) return false;
    Window root, child;
    int rx, ry;
    unsigned mask;
    if (!XQueryPointer(xdisplay(w), ws->win, &root, &child, &rx, &ry, x, y, &mask)) return false;
    // The place is remembered because setting a single pointer attribute needs the other
    // coordinate as well.
    ws->pointerx = *x;
    ws->pointery = *y;
    return true;
}

// Moves the pointer to (x, y) of the window; RC_ERROR without an X window.
rc_t warp_pointer(wbp w, int x, int y) {
    wsp ws = canvas(w);
    if (ws->win == 0) return RC_ERROR;
    XWarpPointer(xdisplay(w), None, ws->win, 0, 0, 0, 0, x, y);
    ws->pointerx = x;
    ws->pointery = y;
    return RC_OK;
}

// The display of an unmapped canvas becomes the one named s.
rc_t setdisplay(wbp w, const char *s) {
    wsp ws = canvas(w);
    // Pixmaps and windows belong to one connection, so the display can only change before the
    // first pixmap is made.
    if (ws->pix != 0) return RC_ERROR;
    // The new display is obtained before anything of the old one is given up, so a name that
    // cannot be opened leaves the canvas as it was.
    wdp wd = alc_display(s);
    if (wd == nullptr) return RC_ERROR;
    wcp wc = context(w);
    wdp old = wc->display;
    // The colours are records of the old display, so they are counted down while the context still
    // points to them. use_display then replaces colours, font and leading by the new display's
    // defaults.
    free_color(old, wc->fg);
    free_color(old, wc->bg);
    ws->display = wd;
    use_display(wc, wd);
    free_display(old);
    return RC_OK;
}

// "on" or "off" into bit `bit` of *bits.
rc_t set_flag(int *bits, int bit, const char *s) {
    // Any other word is an error and leaves the bits untouched.
    if (std::strcmp(s, "on") == 0)
        *bits |= bit;
    else if (std::strcmp(s, "off") == 0)
        *bits &= ~bit;
    else
        return RC_ERROR;
    return RC_OK;
}

rc_t setreverse(wbp w, const char *s) {
    wcp wc = context(w);
    bool on;
    if (std::strcmp(s, "on") == 0)
        on = true;
    else if (std::strcmp(s, "off") == 0)
        on = false;
    else
        return RC_ERROR;
    // The colours are swapped only when the state really changes; otherwise a second "on" would
    // swap them back.
    if (on != ((wc->bits & WCB_REVERSE) != 0)) {
        std::swap(wc->fg, wc->bg);
        wc->bits ^= WCB_REVERSE;
        update_gc_colors(w);
    }
    return RC_OK;
}

// The gamma value: exactly one real number, positive, with nothing after it.
rc_t setgamma(wbp w, const char *s) {
    char *end;
    double g = std::strtod(s, &end);
    // strtod also reads "nan" and "inf". The form !(g > 0) rejects NaN, which g <= 0 would let
    // through, and isfinite rejects infinity.
    if (end == s || *end != '\0' || !(g > 0) || !std::isfinite(g)) return RC_ERROR;
    // The :: picks the global function that takes a number; without it the name would mean this
    // function, which takes text.
    return ::setgamma(w, g);
}

// ---- Assignment and query ----

// The text of the font metrics.
int fwidth(wbp w) {
    return xfont(w)->max_bounds.width;
}

// Coordinates of text rows and columns. A row, column or place beyond what a window can
// hold is cut to the range of an int instead of wrapping round.
long long within_int(long n) {
    return n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n;
}
int row_to_y(wbp w, long n) {
    // Row 1 is the baseline of the first line: with leading 15, ascent 12 and dy 0 it gives 12,
    // and row 3 gives 2 * 15 + 12 = 42. The product is formed in long long, where two int-sized
    // factors fit, and is cut to an int at the end.
    return clamp_int((within_int(n) - 1) * context(w)->leading + xfont(w)->ascent + context(w)->dy);
}
int col_to_x(wbp w, long n) {
    return clamp_int((within_int(n) - 1) * fwidth(w) + context(w)->dx);
}
long y_to_row(wbp w, int y) {
    int rel = y - context(w)->dy, lead = context(w)->leading;
    // A leading of 0 would divide by zero, so the plain distance is returned. Otherwise this
    // undoes row_to_y: 42 with leading 15 gives 42 / 15 + 1 = 3. Positions at or above the origin
    // get no 1 added, so y = 0 is row 0.
    if (lead == 0) return rel;
    return rel > 0 ? rel / lead + 1 : rel / lead;
}
long x_to_col(wbp w, int x) {
    int rel = x - context(w)->dx, fw = fwidth(w);
    // Columns count from 1: with characters 8 wide, x = 32 gives 32 / 8 + 1 = 5, and col_to_x
    // turns 5 back into 32. A font width of 0 counts each pixel as a column.
    return fw == 0 ? rel + 1 : rel / fw + 1;
}
int lines_height(wbp w, long n) {
    // The last line needs only its own ascent and descent, not a full leading: 12 lines with
    // leading 15, ascent 12 and descent 3 take 11 * 15 + 15 = 180.
    return static_cast<int>((n - 1) * context(w)->leading + xfont(w)->ascent +
                            xfont(w)->max_bounds.descent);
}
long height_lines(wbp w) {
    int h = static_cast<int>(canvas(w)->height), d = xfont(w)->descent;
    // This also keeps the division below from a leading of 0. For a height of 180, descent 3 and
    // leading 15 the result is 177 / 15 + 1 = 12, the count lines_height started from.
    if (h <= d || context(w)->leading == 0) return 0;
    return (h - d) / context(w)->leading + 1;
}

// Two kinds of failure leave here. RC_ERROR means the value was not accepted, with no error
// recorded; RC_PENDING_ERROR means a run-time error has been recorded. wopen reports them
// differently through err_index.
rc_t assign(wbp w, int code, const char *val, long vlen) {
    descrip num = mk_str(static_cast<word>(vlen), val);
    C_integer n = 0;
    // The value is tried as a number once for all cases. Those that need one test isnum, the
    // others work from the text.
    bool isnum = cnv_c_int(&num, &n) != 0;
    wsp ws = canvas(w);
    wcp wc = context(w);
    switch (code) {
    // These can be read but not set; query answers them.
    case A_ascent:
    case A_depth:
    case A_descent:
    case A_displayheight:
    case A_displaywidth:
    case A_fheight:
    case A_fwidth:
        rec_error(147, nullptr);
        return RC_PENDING_ERROR;
    case A_ceol:
    case A_visual:
        rec_error(145, nullptr);
        return RC_PENDING_ERROR;
    case A_bg:
    case A_fg:
        return code == A_fg ? setfg(w, val) : setbg(w, val);
    case A_canvas:
        return setcanvas(w, val);
    case A_cliph:
    case A_clipw:
    case A_clipx:
    case A_clipy:
        return setclip(w, code, val, &num);
    case A_col:
        if (!isnum) return RC_ERROR;
        ws->x = col_to_x(w, n);
        return RC_OK;
    case A_columns:
        // The width is stored in pixels, so a later change of font alters the number of columns
        // and not the width.
        if (!isnum || n <= 0) return RC_ERROR;
        return setwidth(w, n * fwidth(w)) ? RC_OK : RC_ERROR;
    case A_cursor:
        return set_flag(&ws->bits, WSB_CURSOR, val);
    case A_display:
        return setdisplay(w, val);
    case A_drawop:
        return setdrawop(w, val);
    case A_dx:
    case A_dy:
        if (!isnum) return RC_ERROR;
        (code == A_dx ? wc->dx : wc->dy) = static_cast<int>(n);
        set_clip(w);
        return RC_OK;
    case A_echo:
        return set_flag(&ws->bits, WSB_ECHO, val);
    case A_fillstyle: {
        int s = style_code(fill_styles, val);
        if (s < 0) return RC_ERROR;
        wc->fillstyle = s;
        if (wc->gc != nullptr) XSetFillStyle(xdisplay(w), wc->gc, s);
        return RC_OK;
    }
    case A_font:
        return setfont(w, val);
    case A_gamma:
        return setgamma(w, val);
    case A_geometry:
        return setgeometry(w, val);
    case A_height:
        if (!isnum || n <= 0) return RC_ERROR;
        return setheight(w, n) ? RC_OK : RC_ERROR;
    case A_iconic:
        return seticonicstate(w, val);
    case A_iconimage:
        if (*val == '\0') return RC_ERROR;
        return seticonimage(w, val);
    case A_iconlabel:
        return seticonlabel(w, val);
    case A_iconpos:
        return seticonpos(w, val);
    case A_image:
        return setimage(w, val);
    case A_label:
    case A_windowlabel:
        return setwindowlabel(w, val);
    case A_leading:
        if (!isnum) return RC_ERROR;
        wc->leading = static_cast<int>(n);
        return RC_OK;
    case A_lines:
    case A_rows:
        if (!isnum || n <= 0) return RC_ERROR;
        return setheight(w, lines_height(w, n)) ? RC_OK : RC_ERROR;
    case A_linestyle: {
        int s = style_code(line_styles, val);
        if (s < 0) return RC_ERROR;
        wc->linestyle = s;
        set_line_attributes(w);
        return RC_OK;
    }
    case A_linewidth:
        if (!isnum || n < 0) return RC_ERROR;
        wc->linewidth = static_cast<int>(n);
        set_line_attributes(w);
        return RC_OK;
    case A_pattern:
        return SetPattern(w, val, vlen);
    case A_pointer:
        return setpointer(w, val);
    case A_pointercol:
    case A_pointerrow:
    case A_pointerx:
    case A_pointery: {
        if (!isnum) return RC_ERROR;
        // Only one coordinate is given, so the other is the last one that query_pointer or
        // warp_pointer stored.
        int x = ws->pointerx, y = ws->pointery;
        if (code == A_pointercol) x = col_to_x(w, n);
        // Pointer coordinates count from the context's origin, so dx is added here and taken off
        // again in the query.
        if (code == A_pointerx) x = clamp_int(within_int(n) + wc->dx);
        if (code == A_pointerrow) y = row_to_y(w, n);
        if (code == A_pointery) y = clamp_int(within_int(n) + wc->dy);
        return warp_pointer(w, x, y);
    }
    case A_pos:
        return setpos(w, val);
    case A_posx:
    case A_posy: {
        // The value is shorter than ATTR_MAX, and the 32 extra bytes hold the comma and the other
        // coordinate. setpos then checks the whole text, so a value such as "5,7" fails: "5,7,0"
        // has text after its second number.
        char buf[ATTR_MAX + 32];
        if (code == A_posx)
            std::snprintf(buf, sizeof buf, "%s,%d", val, ws->posy == POS_UNSET ? 0 : ws->posy);
        else
            std::snprintf(buf, sizeof buf, "%d,%s", ws->posx == POS_UNSET ? 0 : ws->posx, val);
        return setpos(w, buf);
    }
    case A_resize:
        return set_flag(&ws->bits, WSB_RESIZE, val);
    case A_reverse:
        return setreverse(w, val);
    case A_row:
        if (!isnum) return RC_ERROR;
        ws->y = row_to_y(w, n);
        return RC_OK;
    case A_size:
        return setsize(w, val);
    case A_width:
        if (!isnum || n <= 0) return RC_ERROR;
        return setwidth(w, n) ? RC_OK : RC_ERROR;
    case A_x:
    case A_y:
        if (!isnum) return RC_ERROR;
        (code == A_x ? ws->x : ws->y) = clamp_int(within_int(n) + (code == A_x ? wc->dx : wc->dy));
        return RC_OK;
    }
    return RC_ERROR;
}

// A query's string answer: a constant, or text formatted into abuf.
rc_t give_str(dptr answer, const char *s) {
    *answer = mk_str(static_cast<word>(std::strlen(s)), s);
    return RC_OK;
}
rc_t give_int(dptr answer, long v) {
    *answer = mk_int(static_cast<word>(v));
    return RC_OK;
}
template <class... A>
rc_t give_fmt(dptr answer, char *abuf, const char *fmt, A... args) {
    // The buffer must have room for ATTR_MAX bytes, as the one in wopen does. Longer text, such as
    // a long label, is cut to fit.
    std::snprintf(abuf, ATTR_MAX, fmt, args...);
    return give_str(answer, abuf);
}
const char *on_off(int bits, int bit) {
    return (bits & bit) ? "on" : "off";
}

const char *state_name(int code) {
    switch (code) {
    case CANVAS_NORMAL:
        return "normal";
    case CANVAS_ICONIC:
        return "iconic";
    case CANVAS_ROOT:
        return "root";
    case CANVAS_MAXIMAL:
        return "maximal";
    case CANVAS_HIDDEN:
        return "hidden";
    }
    return "???";
}

rc_t query(wbp w, int code, dptr answer, char *abuf) {
    wsp ws = canvas(w);
    wcp wc = context(w);
    XFontStruct *fs = xfont(w);
    Display *d = xdisplay(w);
    int scr = ws->display->screen;
    switch (code) {
    case A_ascent:
        return give_int(answer, fs->ascent);
    case A_descent:
        return give_int(answer, fs->descent);
    case A_fheight:
        return give_int(answer, fs->ascent + fs->descent);
    case A_fwidth:
        return give_int(answer, fwidth(w));
    case A_bg:
        return give_str(answer, wc->bg->name);
    case A_fg:
        return give_str(answer, wc->fg->name);
    case A_canvas:
        // A missing window is tested first because to_hidden leaves the recorded state at normal;
        // that state alone would give the wrong answer.
        return give_str(answer, ws->win == 0 ? "hidden" : state_name(ws->iconic));
    case A_ceol:
        rec_error(145, nullptr);
        return RC_PENDING_ERROR;
    case A_cliph:
    case A_clipw:
    case A_clipx:
    case A_clipy:
        // With clipping off all four attributes answer null, which differs from any number.
        if (wc->clipw < 0) {
            *answer = nulldesc;
            return RC_OK;
        }
        return give_int(answer, code == A_clipx   ? wc->clipx
                                : code == A_clipy ? wc->clipy
                                : code == A_clipw ? wc->clipw
                                                  : wc->cliph);
    case A_col:
        return give_int(answer, x_to_col(w, ws->x));
    case A_columns: {
        int fw = fwidth(w);
        // The cast keeps the division unsigned like the width, and a font width of 0 is answered
        // with the width in pixels.
        return give_int(answer, fw == 0 ? ws->width : ws->width / static_cast<unsigned>(fw));
    }
    case A_cursor:
        return give_str(answer, on_off(ws->bits, WSB_CURSOR));
    case A_depth:
        return give_int(answer, DefaultDepth(d, scr));
    case A_display: {
        const char *name = ws->display->name;
        // An empty name means the default display, so the answer comes from the environment
        // variable.
        if (*name == '\0') name = std::getenv("DISPLAY");
        return give_fmt(answer, abuf, "%s", name != nullptr ? name : "");
    }
    case A_displayheight:
        return give_int(answer, DisplayHeight(d, scr));
    case A_displaywidth:
        return give_int(answer, DisplayWidth(d, scr));
    case A_drawop: {
        // The bit is tested first because "reverse" is stored as GXxor and would otherwise be
        // reported as "xor".
        const char *name = (wc->bits & WCB_DRAWREVERSE) ? "reverse" : si_i2s(drawops, wc->drawop);
        return give_str(answer, name != nullptr ? name : "copy");
    }
    case A_dx:
        return give_int(answer, wc->dx);
    case A_dy:
        return give_int(answer, wc->dy);
    case A_echo:
        return give_str(answer, on_off(ws->bits, WSB_ECHO));
    case A_fillstyle:
        return give_str(answer, wc->fillstyle == FillSolid      ? "solid"
                                : wc->fillstyle == FillStippled ? "masked"
                                                                : "textured");
    case A_font:
        return give_fmt(answer, abuf, "%s", wc->font->name);
    case A_gamma: {
        b_real *r = alcreal(wc->gamma);
        if (r == nullptr) return RC_PENDING_ERROR;
        *answer = mk_block(DW_REAL, as_block(r));
        return RC_OK;
    }
    case A_geometry:
        // The position is read from the server because the window manager or the user may have
        // moved the window. A canvas without a window therefore fails this query, and likewise
        // pos, posx and posy.
        if (getpos(w) != RC_OK) return RC_ERROR;
        return give_fmt(answer, abuf, "%dx%d+%d+%d", ws->width, ws->height, ws->posx, ws->posy);
    case A_height:
        return give_int(answer, ws->height);
    case A_iconic:
        return give_str(answer, ws->iconic == CANVAS_ICONIC   ? "icon"
                                : ws->iconic == CANVAS_ROOT   ? "root"
                                : ws->iconic == CANVAS_NORMAL ? "window"
                                                              : "???");
    case A_iconimage:
        return give_fmt(answer, abuf, "%s", ws->iconimage != nullptr ? ws->iconimage : "");
    case A_iconlabel:
        if (ws->iconlabel == nullptr) return RC_ERROR;
        return give_fmt(answer, abuf, "%s", ws->iconlabel);
    case A_iconpos:
        return give_fmt(answer, abuf, "%d,%d", ws->iconx, ws->icony);
    case A_image:
        rec_error(147, nullptr);
        return RC_PENDING_ERROR;
    case A_label:
    case A_windowlabel:
        if (ws->windowlabel == nullptr) return RC_ERROR;
        return give_fmt(answer, abuf, "%s", ws->windowlabel);
    case A_leading:
        return give_int(answer, wc->leading);
    case A_lines:
    case A_rows:
        return give_int(answer, height_lines(w));
    case A_linestyle:
        return give_str(answer, wc->linestyle == LineSolid       ? "solid"
                                : wc->linestyle == LineOnOffDash ? "dashed"
                                                                 : "striped");
    case A_linewidth:
        return give_int(answer, wc->linewidth);
    case A_pattern:
        return give_fmt(answer, abuf, "%s", wc->patternname != nullptr ? wc->patternname : "black");
    case A_pointer:
        return give_str(answer, si_i2s(cursorsyms, 2 * ws->theCursor));
    case A_pointercol:
    case A_pointerrow:
    case A_pointerx:
    case A_pointery: {
        int x, y;
        if (!query_pointer(w, &x, &y)) return RC_ERROR;
        if (code == A_pointercol) return give_int(answer, x_to_col(w, x));
        if (code == A_pointerrow) return give_int(answer, y_to_row(w, y));
        return give_int(answer, code == A_pointerx ? x - wc->dx : y - wc->dy);
    }
    case A_pos:
        if (getpos(w) != RC_OK) return RC_ERROR;
        return give_fmt(answer, abuf, "%d,%d", ws->posx, ws->posy);
    case A_posx:
    case A_posy:
        if (getpos(w) != RC_OK) return RC_ERROR;
        return give_int(answer, code == A_posx ? ws->posx : ws->posy);
    case A_resize:
        return give_str(answer, on_off(ws->bits, WSB_RESIZE));
    case A_reverse:
        return give_str(answer, on_off(wc->bits, WCB_REVERSE));
    case A_row:
        return give_int(answer, y_to_row(w, ws->y));
    case A_size:
        return give_fmt(answer, abuf, "%d,%d", ws->width, ws->height);
    case A_visual: {
        Visual *v = ws->display->visual;
        return give_fmt(answer, abuf, "%d,%d,%d", v->c_class, v->bits_per_rgb, v->map_entries);
    }
    case A_width:
        return give_int(answer, ws->width);
    case A_x:
        return give_int(answer, ws->x - wc->dx);
    case A_y:
        return give_int(answer, ws->y - wc->dy);
    }
    return RC_ERROR;
}

} // namespace

void set_clip(wbp w) {
    wcp wc = context(w);
    // Clip settings made before the GC exists are not lost: wmap calls this again after set_gc.
    if (wc->gc == nullptr) return;
    if (wc->clipw < 0) {
        XSetClipMask(xdisplay(w), wc->gc, None);
        return;
    }
    XRectangle r = clip_rect(wc);
    XSetClipRectangles(xdisplay(w), wc->gc, 0, 0, &r, 1, Unsorted);
}

// ---- Attribute evaluation ----

rc_t wattrib(wbp w, const char *s, long len, dptr answer, char *abuf) {
    // Waiting events are handled first, so that a resize or an iconification by the user shows in
    // the answer and in the checks of the assignment.
    if (pollevent() < 0) fatalerr(141, nullptr);
    // This limit is what makes the copy into val below fit, closing NUL included.
    if (len >= ATTR_MAX) {
        rec_error(145, nullptr);
        return RC_PENDING_ERROR;
    }
    const char *eq = static_cast<const char *>(std::memchr(s, '=', static_cast<size_t>(len)));
    // The first "=" separates name and value, so a value may itself contain "=". For "fg=red" nlen
    // is 2 and vlen is 6 - 2 - 1 = 3. Without "=" the whole string is a name and the call is a
    // query.
    long nlen = eq != nullptr ? eq - s : len;
    int code = si_s2i(attribs, s, nlen);
    if (code < 0) {
        rec_error(145, nullptr);
        return RC_PENDING_ERROR;
    }
    rc_t rc;
    if (eq != nullptr) {
        char val[ATTR_MAX];
        long vlen = len - nlen - 1;
        std::memcpy(val, eq + 1, static_cast<size_t>(vlen));
        val[vlen] = '\0';
        // A NUL inside the value would make the text mean something else than it says.
        if (static_cast<long>(std::strlen(val)) != vlen) return RC_ERROR;
        rc = assign(w, code, val, vlen);
    } else {
        rc = query(w, code, answer, abuf);
    }
    if (rc == RC_OK) wflush(w);
    return rc;
}

rc_t do_config(wbp w, int status) {
    wsp ws = canvas(w);
    // The pixmap is brought to the recorded size first, and a hidden canvas needs nothing more.
    if (!resizePixmap(w, static_cast<int>(ws->width), static_cast<int>(ws->height)))
        return RC_ERROR;
    if (ws->win == 0) return RC_OK;
    wsync(w);
    if (handle_pending(ws->display) < 0) fatalerr(141, nullptr);
    rc_t rc = RC_OK;
    // Status 1 changes the position only and 3 both position and size; any other value changes the
    // size only, which the unset coordinates tell moveResizeWindow.
    if (status == 1)
        moveWindow(w, ws->posx, ws->posy);
    else
        rc = moveResizeWindow(w, status == 3 ? ws->posx : POS_UNSET,
                              status == 3 ? ws->posy : POS_UNSET, ws->width, ws->height);
    if (rc != RC_OK) return rc;
    XFlush(xdisplay(w));
    XTextProperty name;
    // The name itself is not used. Xlib allocates the text, so it has to be released with XFree.
    if (XGetWMName(xdisplay(w), ws->win, &name) && name.value != nullptr) XFree(name.value);
    XSync(xdisplay(w), False);
    return RC_OK;
}

int resizePixmap(wbp w, int width, int height) {
    wsp ws = canvas(w);
    if (ws->pix == 0) return 1;
    // The pixmap does not shrink with the window, so what was drawn beyond a smaller edge
    // reappears when the window grows again.
    if (width <= ws->pixwidth && height <= ws->pixheight) return 1;
    // Each side keeps the larger value: a pixmap of 400 by 300 asked for 500 by 200 becomes 500 by
    // 300.
    int nw = width > ws->pixwidth ? width : ws->pixwidth;
    int nh = height > ws->pixheight ? height : ws->pixheight;
    Display *d = xdisplay(w);
    Pixmap p = new_pixmap(w, static_cast<unsigned>(nw), static_cast<unsigned>(nh));
    // On failure the old pixmap and its recorded size are still in place, so the canvas stays
    // usable.
    if (p == 0) return 0;
    unsigned ow = static_cast<unsigned>(ws->pixwidth), oh = static_cast<unsigned>(ws->pixheight);
    fill_background(w, p, 0, 0, static_cast<unsigned>(nw), static_cast<unsigned>(nh));
    if (ws->win != 0) {
        // The window's new area is painted as two strips that do not overlap. Growing from 400 by
        // 300 to 500 by 350 fills 100 by 350 at x = 400, then 400 by 50 at y = 300.
        fill_background(w, ws->win, static_cast<int>(ow), 0, static_cast<unsigned>(nw) - ow,
                        static_cast<unsigned>(nh));
        fill_background(w, ws->win, 0, static_cast<int>(oh), ow, static_cast<unsigned>(nh) - oh);
    }
    // The old picture must be copied whole and unchanged, so the draw operation and the clip are
    // put aside for the copy and restored afterwards.
    XSetFunction(d, context(w)->gc, GXcopy);
    XSetClipMask(d, context(w)->gc, None);
    XCopyArea(d, ws->pix, p, context(w)->gc, 0, 0, ow, oh, 0, 0);
    XSetFunction(d, context(w)->gc, context(w)->drawop);
    set_clip(w);
    XFreePixmap(d, ws->pix);
    ws->pix = p;
    ws->pixwidth = nw;
    ws->pixheight = nh;
    return 1;
}

// ---- Opening and mapping ----

rc_t wmap(wbp w) {
    wsp ws = canvas(w);
    wcp wc = context(w);
    Display *d = xdisplay(w);
    int scr = ws->display->screen;
    bool fresh = false;
    // A canvas shown again after being hidden arrives with its picture in initialPix. Only a newly
    // made pixmap is marked fresh, since filling the other with background would wipe the picture.
    if (ws->pix == 0) {
        if (ws->initialPix != 0) {
            ws->pix = ws->initialPix;
            ws->initialPix = 0;
        } else {
            ws->pix = new_pixmap(w, ws->width, ws->height);
            if (ws->pix == 0) return RC_ERROR;
            fresh = true;
        }
        ws->pixwidth = static_cast<int>(ws->width);
        ws->pixheight = static_cast<int>(ws->height);
    }
    if (ws->iconic != CANVAS_HIDDEN) {
        if (ws->iconic == CANVAS_ROOT) {
            // The root window is borrowed, not created. For that reason the code that destroys
            // windows in free_window and wclose tests for CANVAS_ROOT first.
            ws->win = root_window(w);
        } else {
            ws->win = XCreateSimpleWindow(d, root_window(w), ws->posx > 0 ? ws->posx : 0,
                                          ws->posy > 0 ? ws->posy : 0, ws->width, ws->height, 1,
                                          wc->fg->c, wc->bg->c);
        }
        if (ws->win == 0) return RC_ERROR;
        XClearWindow(d, ws->win);
    }
    // The GC can be made only now, as it needs the pixmap; the fill, the image and the pattern
    // below need the GC in turn.
    set_gc(w);
    if (wc->gc == nullptr) return RC_ERROR;
    set_clip(w);
    if (fresh) fill_background(w, ws->pix, 0, 0, ws->width, ws->height);
    if (ws->initimage.data != nullptr) {
        int rc = strimage(w, 0, 0, &ws->initimage);
        // The image is drawn once and its data released, also when drawing failed, so a later
        // mapping does not draw it over the picture.
        img_free(&ws->initimage);
        if (rc < 0) return RC_ERROR;
    }
    // A pattern named before the GC existed was only kept by name and is applied here.
    if (wc->patternname != nullptr &&
        SetPattern(w, wc->patternname, static_cast<long>(std::strlen(wc->patternname))) != RC_OK)
        return RC_ERROR;
    if (ws->win == 0) return RC_OK;
    if (ws->iconic != CANVAS_ROOT) {
        size_hints.flags = PSize | PMinSize | PMaxSize;
        // USPosition tells the window manager that the position was asked for and should be
        // respected. The test has to come before the unset values are replaced by 0, or each
        // window would seem to have been placed on purpose.
        if (ws->posx != POS_UNSET || ws->posy != POS_UNSET) size_hints.flags |= USPosition;
        if (ws->posx == POS_UNSET) ws->posx = 0;
        if (ws->posy == POS_UNSET) ws->posy = 0;
        size_hints.x = ws->posx;
        size_hints.y = ws->posy;
        size_hints.width = static_cast<int>(ws->width);
        size_hints.height = static_cast<int>(ws->height);
        if (ws->bits & WSB_RESIZE) {
            size_hints.min_width = size_hints.min_height = 0;
            size_hints.max_width = DisplayWidth(d, scr);
            size_hints.max_height = DisplayHeight(d, scr);
        } else {
            size_hints.min_width = size_hints.max_width = static_cast<int>(ws->width);
            size_hints.min_height = size_hints.max_height = static_cast<int>(ws->height);
        }
        // An icon without a label of its own takes the window's. windowlabel must be set by now,
        // which wopen sees to before it maps.
        if (ws->iconlabel == nullptr && !keep_string(&ws->iconlabel, ws->windowlabel))
            return RC_ERROR;
        const char *label = *ws->windowlabel != '\0' ? ws->windowlabel : " ";
        XSetStandardProperties(d, ws->win, label, ws->iconlabel, None, nullptr, 0, &size_hints);
        XSelectInput(d, ws->win,
                     KeyPressMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask |
                         ExposureMask | StructureNotifyMask);
        if (ws->iconimage != nullptr && ws->iconwin == 0 &&
            makeIcon(w, ws->posx > 0 ? ws->posx : 0, ws->posy > 0 ? ws->posy : 0) != RC_OK)
            return RC_ERROR;
        accept_delete_request(ws);
        set_wm_hints(w);
        set_class_hint(w);
    }
    if (ws->display->cmap != DefaultColormap(d, scr))
        XSetWindowColormap(d, ws->win, ws->display->cmap);
    if (ws->iconic != CANVAS_ROOT) {
        // The bit is cleared before the map request, so the wait below ends with an Expose event
        // of this mapping and not with an earlier one.
        ws->bits &= ~WSB_EXPOSED;
        XMapWindow(d, ws->win);
    }
    XWindowAttributes a;
    // The server's figures replace the requested size, and the pixmap grows to cover them. For the
    // root window they give the size of the screen.
    if (XGetWindowAttributes(d, ws->win, &a)) {
        ws->width = static_cast<unsigned>(a.width);
        ws->height = static_cast<unsigned>(a.height);
        if (!resizePixmap(w, a.width, a.height)) return RC_ERROR;
    }
    XDefineCursor(d, ws->win, cursor_of(w, ws->theCursor));
    ws->bits &= ~WSB_DESTROYING;
    // Drawing should not begin before the window can show it. The root window is already on the
    // screen, and an iconic canvas without an icon window would have no Expose event to wait for.
    // With an icon window, the exposure of the icon ends the wait.
    if (ws->iconic != CANVAS_ROOT && !(ws->iconic == CANVAS_ICONIC && ws->iconwin == 0)) {
        if (wait_for(ws->display, ws, is_exposed) < 0) {
            rec_error(141, nullptr);
            return RC_PENDING_ERROR;
        }
    }
    XSetFunction(d, wc->gc, wc->drawop);
    XSync(d, False);
    return RC_OK;
}

// On failure *err_index says why: -2 is lack of storage, -1 a plain failure to open, and otherwise
// a run-time error has been recorded, with the index of the attribute at fault, or 0 when mapping
// failed.
wbp wopen(const char *name, const descrip *lp, dptr attr, int n, int *err_index) {
    // The display comes first: the context is made on it.
    char dname[256];
    bool named = false;
    auto is_display = [](const descrip &a) {
        return a.dword > 8 && std::memcmp(a.vword.sptr, "display=", 8) == 0;
    };
    // If several attributes name a display, the last one is used. "display=" is 8 characters, so
    // the value starts at offset 8; it is cut to 255 bytes to leave room for the NUL.
    for (int i = 0; i < n; ++i)
        if (is_display(attr[i])) {
            word len = attr[i].dword - 8 < 255 ? attr[i].dword - 8 : 255;
            std::memcpy(dname, attr[i].vword.sptr + 8, static_cast<size_t>(len));
            dname[len] = '\0';
            named = true;
        }
    wbp w = alc_wbinding();
    if (w == nullptr) {
        *err_index = -2;
        return nullptr;
    }
    w->window = alc_winstate();
    if (w->window == nullptr) {
        // free_binding accepts a binding whose canvas or context is still null, so each failure
        // from here on can give back what exists so far with this one call.
        free_binding(w);
        *err_index = -2;
        return nullptr;
    }
    w->window->display = alc_display(named ? dname : nullptr);
    if (w->window->display == nullptr) {
        free_binding(w);
        *err_index = -1;
        return nullptr;
    }
    w->context = alc_context(w);
    if (w->context == nullptr) {
        free_binding(w);
        *err_index = -2;
        return nullptr;
    }
    wsp ws = canvas(w);
    ws->listp = *lp;
    XFontStruct *fs = xfont(w);
    // The default size is 12 lines of 80 characters. It is set before the attributes are read, so
    // they can override it: a font 13 high and 6 wide gives 480 by 156.
    setheight(w, 12L * w->context->font->height);
    setwidth(w, 80L * fs->max_bounds.width);
    // Text starts on the first line, so y is a baseline one ascent below the top.
    ws->y = fs->max_bounds.ascent + w->context->dy;
    ws->x = w->context->dx;
    // Attributes take effect in the order given, and a later one replaces an earlier one. No
    // window exists yet, so most of them only fill in the records that wmap uses.
    for (int i = 0; i < n; ++i) {
        if (is_display(attr[i])) continue;
        descrip answer;
        char abuf[ATTR_MAX];
        rc_t rc = wattrib(w, attr[i].vword.sptr, attr[i].dword, &answer, abuf);
        if (rc == RC_OK) continue;
        free_binding(w);
        *err_index = rc == RC_PENDING_ERROR ? i : -1;
        return nullptr;
    }
    // The name given to open becomes the label only when no attribute set one.
    if (ws->windowlabel == nullptr && !keep_string(&ws->windowlabel, name)) {
        free_binding(w);
        *err_index = -2;
        return nullptr;
    }
    rc_t rc = wmap(w);
    if (rc == RC_OK) return w;
    free_binding(w);
    *err_index = rc == RC_ERROR ? -1 : 0;
    return nullptr;
}

void wopened(wbp w, const descrip *fp) {
    canvas(w)->filep = *fp;
    // The first window opened also becomes the window of the last event, so that this is not null
    // before any event has come.
    if (lastEventWin.dword == DW_NULL) set_event_window(w, fp);
}

// ---- Closing ----

namespace {

// The closed window value *f keeps its serial numbers and label in its file block, and its
// binding is freed. False when the label cannot be kept (the caller reports error 305).
bool retire(dptr f) {
    b_file *fb = &f->vword.bptr->file;
    wbp w = fb->fd.wb;
    if (w == nullptr) return true;
    // The numbers and the label are taken while the canvas and the context still exist;
    // free_binding at the end may release both.
    long canvas_id = w->window->serial, context_id = w->context->serial;
    const char *ls = w->window->windowlabel != nullptr ? w->window->windowlabel : "";
    descrip label = mk_str(static_cast<word>(std::strlen(ls)), ls);
    bool kept = true;
    // The lengths are compared first, which keeps memcmp within both strings. An unchanged label
    // needs no new storage.
    if (label.dword != fb->fname.dword || std::memcmp(label.vword.sptr, fb->fname.vword.sptr,
                                                      static_cast<size_t>(label.dword)) != 0) {
        char *s = alcstr(label.vword.sptr, static_cast<uword>(label.dword));
        // The allocation may run the collector, which can move the file block, so its address is
        // taken again from *f. The label's text is in system storage and stays where it is.
        fb = &f->vword.bptr->file;
        if (s != nullptr)
            fb->fname = mk_str(label.dword, s);
        else
            kept = false;
    }
    // window_ident reads these numbers once the file is closed. They are stored and the binding
    // freed even when the label could not be kept.
    fb->fd.closed = {static_cast<int32_t>(canvas_id), static_cast<int32_t>(context_id)};
    free_binding(w);
    return kept;
}

} // namespace

int wclose(dptr f) {
    b_file *fb = &f->vword.bptr->file;
    wbp w = fb->fd.wb;
    if (w == nullptr) return 0;
    wsp ws = canvas(w);
    ws->bits |= WSB_CLOSED;
    int rc = 0;
    if (ws->display->display != nullptr) {
        XSync(xdisplay(w), False);
        if (pollevent() < 0) rc = -1;
        // With two or more users the canvas outlives this binding, and free_window would leave the
        // window on the screen, so it is destroyed here. With a single user, retire leads to
        // free_window, which destroys it.
        if (ws->win != 0 && ws->refcount >= 2 && ws->iconic != CANVAS_ROOT) {
            ws->bits |= WSB_DESTROYING;
            XDestroyWindow(xdisplay(w), ws->win);
            XFlush(xdisplay(w));
            if (wait_for(ws->display, ws, has_no_window) < 0) rc = -1;
        }
    }
    // -2 means the label could not be kept and takes precedence over -1, which means that an event
    // reported a destroyed window or a request to end.
    if (!retire(f)) return -2;
    return rc;
}

// Unlike wclose, this gives up just the one binding: a canvas that other bindings share stays on
// the screen.
rc_t wuncouple(dptr f) {
    return retire(f) ? RC_OK : RC_PENDING_ERROR;
}

// ---- Flushing, synchronising, hints of the server ----

void wflush(wbp w) {
    if (canvas(w)->display->display != nullptr) XFlush(xdisplay(w));
}

void wflushall(FILE *fp) {
    // The test of the stream costs a system call: it is made only when there are windows.
    if (wdsplys == nullptr || !isatty(fileno(fp))) return;
    for (wdp wd = wdsplys; wd != nullptr; wd = wd->next)
        if (wd->display != nullptr) XFlush(wd->display);
}

void wsync(wbp w) {
    // A null binding stands for all displays.
    if (w != nullptr) {
        if (canvas(w)->display->display != nullptr) XSync(xdisplay(w), False);
        return;
    }
    for (wdp wd = wdsplys; wd != nullptr; wd = wd->next)
        if (wd->display != nullptr) XSync(wd->display, False);
}

void walert(wbp w, int volume) {
    // XBell takes the volume relative to the keyboard's base volume, from -100 to 100.
    XBell(xdisplay(w), volume);
    XFlush(xdisplay(w));
}

void raiseWindow(wbp w) {
    wsp ws = canvas(w);
    if (ws->win == 0) return;
    XRaiseWindow(xdisplay(w), ws->win);
    // The window also takes the keyboard focus, which passes to its parent if the window stops
    // being viewable. lowerWindow leaves the focus alone.
    XSetInputFocus(xdisplay(w), ws->win, RevertToParent, CurrentTime);
    // Sent at once: the program (or the user) sees the new order when the call returns.
    XFlush(xdisplay(w));
}

void lowerWindow(wbp w) {
    wsp ws = canvas(w);
    if (ws->win == 0) return;
    XLowerWindow(xdisplay(w), ws->win);
    XFlush(xdisplay(w));
}

rc_t getdefault(wbp w, const char *prog, const char *opt, const char **answer) {
    // XGetDefault reads the display's resources (the server's, and the files the
    // environment names) into its database; the look-up there is by the program's name and
    // by the class of every program of this system.
    Display *d = xdisplay(w);
    const char *v = XGetDefault(d, prog, opt);
    XrmDatabase db = XrmGetDatabase(d);
    if (v == nullptr && db != nullptr) {
        char name[512], cls[512];
        int n = std::snprintf(name, sizeof name, "%s.%s", prog, opt);
        int c = std::snprintf(cls, sizeof cls, "TarnProg.%s", opt);
        char *type;
        XrmValue value;
        // snprintf returns the length the full text would have had, so these tests skip the
        // look-up when either name was cut; a shortened name could match another resource.
        if (n < static_cast<int>(sizeof name) && c < static_cast<int>(sizeof cls) &&
            XrmGetResource(db, name, cls, &type, &value) && value.addr != nullptr)
            v = value.addr;
    }
    // The string found stays the property of Xlib's database, so the caller must not free it.
    if (v == nullptr) return RC_ERROR;
    *answer = v;
    return RC_OK;
}
