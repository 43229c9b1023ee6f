// Colours on the server: gamma correction, the display's shared colour table with its
// reference counts and the colours each canvas holds, private colormaps, mutable colours,
// the foreground and background, and the colour and palette built-in functions.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "ralc.h"
#include "wrec.h"

namespace {

// Colour text or numbers become linear channels of 0 to 65535, and alc_rgb then encodes them with
// the context's gamma and finds or adds an entry in the display's table. Entries 0 and 1 must
// exist beforehand: they stand for black and white, and the searches and the reuse of slots begin
// at 2. Canvases refer to entries by index, and a reference count decides when a pixel goes back
// to the server. On TrueColor visuals nothing is listed or reused, and a hash speeds up the
// search. The built-in functions at the end check their arguments, then work through these
// helpers.
constexpr int HASH_BUCKETS = 5000;
// Limits each canvas's list and also sizes the pixel array in free_xcolors, so it must not exceed
// the length of theColors and iconColors.
constexpr int CANVAS_COLORS = 256;
constexpr size_t NAME_MAX_KEPT = sizeof(wcolor::name) - 1;

inline bool is_truecolor(wdp wd) {
    return wd->visual->c_class == TrueColor;
}

// One channel through the context's gamma: to the display (encode) or back (decode).
unsigned short encode(double gamma, long c) {
    // Truncates, as decode does, so a round trip can lose a step: with gamma 2, 16384 encodes to
    // 32767, which decodes to 16383. The ends 0 and 65535 stay exact for a gamma above zero.
    return static_cast<unsigned short>(std::pow(c / 65535.0, 1.0 / gamma) * 65535.0);
}
long decode(double gamma, unsigned v) {
    return static_cast<long>(std::pow(v / 65535.0, gamma) * 65535.0);
}

XColor xcolor(wbp w, long r, long g, long b) {
    double gm = w->context->gamma;
    // The pixel stays 0 here; callers that store into a cell must set it themselves. The three
    // flags make XStoreColor write all channels.
    XColor xc{};
    xc.red = encode(gm, r);
    xc.green = encode(gm, g);
    xc.blue = encode(gm, b);
    xc.flags = DoRed | DoGreen | DoBlue;
    return xc;
}

int hash_of(unsigned short r, unsigned short g, unsigned short b) {
    // The sum is at most 65535 * 1511, about 99 million, so it fits a 32-bit long. Pure full red
    // gives 32964105 % 5000 = 4105.
    return static_cast<int>((r * 503L + g * 509L + b * 499L) % HASH_BUCKETS);
}

// The list of colour-table indices that canvas ws (or its icon) holds.
short *color_list(wsp ws, bool icon, int **count) {
    *count = icon ? &ws->numiColors : &ws->numColors;
    // The count is handed out by address so that callers can grow or shrink the list in place.
    return icon ? ws->iconColors : ws->theColors;
}

bool list_holds(const short *list, int n, int index) {
    for (int i = 0; i < n; ++i)
        if (list[i] == index) return true;
    return false;
}

// Records that the canvas holds entry `index` (while its list has room; not on TrueColor,
// where pixels need no release).
void hold(wbp w, int index, bool icon) {
    wsp ws = w->window;
    if (is_truecolor(ws->display)) return;
    int *n;
    short *list = color_list(ws, icon, &n);
    // Does not touch the reference count: the caller has already counted this canvas, or
    // alc_centry has started the entry at 1.
    if (*n < CANVAS_COLORS) list[(*n)++] = static_cast<short>(index);
}

// The shared entry in use with encoded colour xc, or -1.
int find_shared(wdp wd, const XColor &xc) {
    // A released entry keeps its old channels until its slot is reused, hence the refcount test.
    // Mutable entries are left out because their r, g and b are not filled in; their colour lives
    // on the server.
    auto matches = [&](int i) {
        wclrp c = wd->colrptrs[i];
        return c->refcount > 0 && c->type == CLR_SHARED && c->r == xc.red && c->g == xc.green &&
               c->b == xc.blue;
    };
    if (is_truecolor(wd)) {
        if (wd->rgbhash == nullptr) return -1;
        // Index 0 can end a chain because entry 0 is never hashed, and a zeroed bucket therefore
        // reads as empty.
        for (int i = wd->rgbhash[hash_of(xc.red, xc.green, xc.blue)]; i != 0;
             i = wd->colrptrs[i]->next)
            if (matches(i)) return i;
        return -1;
    }
    for (int i = 2; i < wd->numColors; ++i)
        if (matches(i)) return i;
    return -1;
}

// Every X window of display wd gets colormap cm.
void set_colormap(wdp wd, Colormap cm) {
    for (wsp ws = wstates; ws != nullptr; ws = ws->next) {
        if (ws->display != wd) continue;
        // A canvas in state CANVAS_ROOT keeps the colormap of its window, though an icon window
        // would still follow.
        if (ws->win != 0 && ws->iconic != CANVAS_ROOT) XSetWindowColormap(wd->display, ws->win, cm);
        if (ws->iconwin != 0) XSetWindowColormap(wd->display, ws->iconwin, cm);
    }
}

// The entry of mutable colour number n of w's display, or null.
wclrp find_mutable(wbp w, long n) {
    if (n >= 0) return nullptr;
    wdp wd = w->window->display;
    // Inverse of mutable_number: pixel 7 is colour -8, and -(-8 + 1) gives 7 again. The offset of
    // one keeps pixel 0 usable, as colour -1, since non-negative numbers are not mutable colours.
    unsigned long pixel = static_cast<unsigned long>(-(n + 1));
    for (int i = 2; i < wd->numColors; ++i) {
        wclrp c = wd->colrptrs[i];
        if (c->refcount > 0 && c->type == CLR_MUTABLE && c->c == pixel) return c;
    }
    return nullptr;
}

// The colour description a mutable entry keeps after its number.
const char *mutable_spec(wclrp c) {
    // The name field holds two strings in a row, such as "-8", a NUL, then "red", so the
    // description starts just after the first terminator.
    return c->name + std::strlen(c->name) + 1;
}

void set_mutable_name(wclrp c, long n, const char *given) {
    // Printing the number first fixes where the description begins; with "-8" it starts at byte 3.
    // Code that reads the name as one ordinary string sees only the number.
    int k = std::snprintf(c->name, sizeof c->name, "%ld", n);
    if (k < 0 || static_cast<size_t>(k) + 1 >= sizeof c->name) return;
    // What does not fit of the description is cut off.
    size_t room = sizeof c->name - static_cast<size_t>(k) - 1;
    size_t len = std::strlen(given) < room - 1 ? std::strlen(given) : room - 1;
    std::memcpy(c->name + k + 1, given, len);
    c->name[k + 1 + len] = '\0';
}

// Gives back the canvas's reference to the entry with pixel `pixel`.
void free_xcolor(wbp w, unsigned long pixel) {
    wsp ws = w->window;
    wdp wd = ws->display;
    int *n;
    short *list = color_list(ws, false, &n);
    for (int i = 0; i < *n; ++i) {
        wclrp c = wd->colrptrs[list[i]];
        if (c->c != pixel) continue;
        // The order of the list carries no meaning, so the last index fills the gap.
        list[i] = list[--*n];
        // The entry remains in the table with a count of 0, which marks its slot as free for
        // alc_centry. The pixel goes back only when the last holder lets go.
        if (--c->refcount == 0) XFreeColors(wd->display, wd->cmap, &c->c, 1, 0);
        return;
    }
}

// Rewrites the colour cell on the server, so what is already drawn with that pixel changes without
// redrawing. The caller must have checked n with find_mutable, and must update the entry's name
// afterwards.
rc_t set_mutable(wbp w, long n, const char *s) {
    long r, g, b;
    if (parsecolor(w, s, &r, &g, &b) != RC_OK) return RC_ERROR;
    XColor xc = xcolor(w, r, g, b);
    xc.pixel = static_cast<unsigned long>(-(n + 1));
    XStoreColor(xdisplay(w), w->window->display->cmap, &xc);
    return RC_OK;
}

// The linear colour of a mutable entry, as the server holds it.
LinearColor mutable_value(wbp w, wclrp c) {
    XColor xc{};
    xc.pixel = c->c;
    XQueryColor(xdisplay(w), w->window->display->cmap, &xc);
    // The server holds gamma-encoded channels, so they are decoded before anyone compares, prints
    // or encodes them again.
    return lcolor(w, xc.red, xc.green, xc.blue);
}

// Makes entry c the foreground or background of w's context and of its GC.
void use_color(wbp w, wclrp c, bool fg) {
    wcp wc = w->context;
    (fg ? wc->fg : wc->bg) = c;
    // Without a GC the choice is only remembered in the context.
    if (wc->gc == nullptr) return;
    // Both GC colours are set again whichever one changed, and the foreground passes through
    // gc_foreground rather than being taken straight from wc->fg.
    XSetForeground(xdisplay(w), wc->gc, gc_foreground(wc));
    XSetBackground(xdisplay(w), wc->gc, wc->bg->c);
}

// The colour of integer i: a packed 0xRRGGBB when i >= 0, else mutable colour i.
rc_t set_int_color(wbp w, long i, bool fg) {
    if (i < 0) {
        wclrp c = find_mutable(w, i);
        if (c == nullptr) return RC_ERROR;
        use_color(w, c, fg);
        return RC_OK;
    }
    char name[64];
    // Multiplying by 257 spreads a byte over 16 bits, so 0xFF becomes 65535 exactly: 0xFF8000
    // turns into "65535,32896,0". Bits above the lowest 24 are ignored.
    std::snprintf(name, sizeof name, "%ld,%ld,%ld", ((i >> 16) & 0xFF) * 257,
                  ((i >> 8) & 0xFF) * 257, (i & 0xFF) * 257);
    return fg ? setfg(w, name) : setbg(w, name);
}

rc_t set_text_color(wbp w, const char *s, bool fg) {
    char *end;
    long n = std::strtol(s, &end, 10);
    // Only text that is wholly a negative number names a mutable colour. This also lets setgamma
    // pass back a mutable entry's name, which reads as its number.
    if (end != s && *end == '\0' && n < 0) return set_int_color(w, n, fg);
    wclrp c = alc_color(w, s);
    if (c == nullptr) return RC_ERROR;
    use_color(w, c, fg);
    return RC_OK;
}

} // namespace

// ---- The colour table ----

bool go_virtual(wbp w) {
    wdp wd = w->window->display;
    // A display already on a private colormap has nothing further to try, so false tells callers
    // not to repeat their allocation.
    if (wd->cmap != DefaultColormap(wd->display, wd->screen)) return false;
    // Moves this client's allocations into a new map with the same pixel values, so the pixels in
    // the table stay valid while cells that other clients use become available. The windows must
    // then be switched to the new map.
    wd->cmap = XCopyColormapAndFree(wd->display, wd->cmap);
    set_colormap(wd, wd->cmap);
    return true;
}

LinearColor lcolor(wbp w, unsigned short r, unsigned short g, unsigned short b) {
    double gm = w->context->gamma;
    return {decode(gm, r), decode(gm, g), decode(gm, b)};
}

long mutable_number(wclrp c) {
    return c->type == CLR_MUTABLE ? -static_cast<long>(c->c) - 1 : 0;
}

int alc_centry(wdp wd) {
    // TrueColor slots are not reused, since clearing one would wipe its next link and cut the hash
    // chain running through it.
    if (!is_truecolor(wd))
        for (int i = 2; i < wd->numColors; ++i)
            if (wd->colrptrs[i]->refcount == 0) {
                *wd->colrptrs[i] = wcolor{};
                wd->colrptrs[i]->refcount = 1;
                return i;
            }
    if (wd->numColors == wd->cpSize) {
        // Grows 8, 16, 32 and so on. Only the array of pointers can move; the entries are
        // allocated one by one, so the fg and bg pointers in contexts survive the growth.
        int size = wd->cpSize == 0 ? 8 : 2 * wd->cpSize;
        void *p = std::realloc(wd->colrptrs, sizeof(wclrp) * static_cast<size_t>(size));
        if (p == nullptr) {
            rec_error(305, nullptr);
            return -1;
        }
        wd->colrptrs = static_cast<wclrp *>(p);
        wd->cpSize = size;
    }
    wclrp c = static_cast<wclrp>(std::calloc(1, sizeof(wcolor)));
    if (c == nullptr) {
        rec_error(305, nullptr);
        return -1;
    }
    // The new entry starts with one reference, which belongs to the caller. The type, pixel and
    // name are still blank and must be filled in.
    c->refcount = 1;
    wd->colrptrs[wd->numColors] = c;
    return wd->numColors++;
}

int add_shared_color(wdp wd, const char *name, unsigned long pixel, const XColor &rgb) {
    int i = alc_centry(wd);
    if (i < 0) return -1;
    wclrp c = wd->colrptrs[i];
    c->c = pixel;
    c->type = CLR_SHARED;
    c->r = rgb.red;
    c->g = rgb.green;
    c->b = rgb.blue;
    std::snprintf(c->name, sizeof c->name, "%.*s", static_cast<int>(NAME_MAX_KEPT), name);
    return i;
}

rc_t parsecolor(wbp w, const char *s, long *r, long *g, long *b) {
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    // A positive result means the text was understood, a negative one that it is malformed, and 0
    // leaves it to the server's parser. Without a window only the plain forms work.
    int k = parse_plain_color(s, r, g, b);
    if (k != 0) return k > 0 ? RC_OK : RC_ERROR;
    if (w == nullptr) return RC_ERROR;
    wdp wd = w->window->display;
    XColor xc;
    if (!XParseColor(wd->display, wd->cmap, s, &xc)) return RC_ERROR;
    // XParseColor answers in display values, so gamma is undone here. All forms thus yield linear
    // channels, and alc_rgb can encode them without applying gamma twice.
    LinearColor lc = lcolor(w, xc.red, xc.green, xc.blue);
    *r = lc.red;
    *g = lc.green;
    *b = lc.blue;
    return RC_OK;
}

wclrp alc_rgb(wbp w, const char *s, long r, long g, long b, bool is_iconcolor) {
    wsp ws = w->window;
    wdp wd = ws->display;
    // Black and white are returned without being counted or listed, so no canvas ever gives them
    // back.
    if (r == 0 && g == 0 && b == 0) return wd->colrptrs[0];
    if (r == 65535 && g == 65535 && b == 65535) return wd->colrptrs[1];
    XColor xc = xcolor(w, r, g, b);
    int *n;
    short *list = color_list(ws, is_iconcolor, &n);
    int found = find_shared(wd, xc);
    if (found >= 0) {
        // A canvas counts once per list however often it asks for the colour, which matches the
        // single decrement made when that list is released.
        if (!list_holds(list, *n, found)) {
            ++wd->colrptrs[found]->refcount;
            hold(w, found, is_iconcolor);
        }
        return wd->colrptrs[found];
    }
    XColor want = xc;
    if (!XAllocColor(wd->display, wd->cmap, &xc)) {
        // Only canvas colours may move the display to a private colormap; for an icon colour a
        // full map simply means failure.
        if (is_iconcolor || !go_virtual(w)) return nullptr;
        // XAllocColor overwrites its argument with the colour the server granted, so the retry
        // starts from the requested one. The table also keeps the requested channels, so that the
        // same request finds this entry later.
        xc = want;
        if (!XAllocColor(wd->display, wd->cmap, &xc)) return nullptr;
    }
    int i = add_shared_color(wd, s, xc.pixel, want);
    if (i < 0) {
        // No entry records this pixel, so it has to be returned at once or it would stay
        // allocated.
        XFreeColors(wd->display, wd->cmap, &xc.pixel, 1, 0);
        return nullptr;
    }
    wclrp c = wd->colrptrs[i];
    if (is_truecolor(wd)) {
        if (wd->rgbhash == nullptr)
            wd->rgbhash = static_cast<int *>(std::calloc(HASH_BUCKETS, sizeof(int)));
        // If the hash cannot be allocated the colour still works; it is just not found by later
        // searches.
        if (wd->rgbhash != nullptr) {
            int h = hash_of(c->r, c->g, c->b);
            c->next = wd->rgbhash[h];
            wd->rgbhash[h] = i;
        }
    }
    hold(w, i, is_iconcolor);
    return c;
}

wclrp alc_color(wbp w, const char *s) {
    long r, g, b;
    if (parsecolor(w, s, &r, &g, &b) != RC_OK) return nullptr;
    return alc_rgb(w, s, r, g, b, false);
}

// Extent 1 releases the icon's list, other values the canvas's own. With extent 0, the foreground
// and background of keep stay held, because drawing goes on with them.
void free_xcolors(wsp ws, int extent, wcp keep) {
    wdp wd = ws->display;
    if (wd == nullptr || wd->display == nullptr) return;
    int *n;
    short *list = color_list(ws, extent == 1, &n);
    unsigned long pixels[CANVAS_COLORS];
    int npix = 0, kept = 0;
    for (int i = 0; i < *n; ++i) {
        int index = list[i];
        if (index < 2) continue;
        wclrp c = wd->colrptrs[index];
        // Mutable colours outlive an erase, since the program still holds their numbers;
        // ZFreeColor is what gives them back.
        bool stays = c->type == CLR_MUTABLE ||
                     (extent == 0 && keep != nullptr && (c == keep->fg || c == keep->bg));
        if (stays) {
            // Compacts in place, as kept never passes i. With the list 2, 5, 7 and entry 5 as the
            // foreground, the list becomes just 5, and entries 2 and 7 lose one reference each.
            list[kept++] = static_cast<short>(index);
            continue;
        }
        if (c->refcount > 0 && --c->refcount == 0) pixels[npix++] = c->c;
    }
    *n = kept;
    if (npix > 0) XFreeColors(wd->display, wd->cmap, pixels, npix, 0);
}

// Both canvases must be on one display, because the indices refer to its table. Icon colours are
// not copied, and mutable colours stay with the canvas that holds them.
void copy_colors(wbp w, wbp w2) {
    wsp from = w->window, to = w2->window;
    wdp wd = from->display;
    if (is_truecolor(wd)) return;
    for (int i = 0; i < from->numColors; ++i) {
        int index = from->theColors[i];
        wclrp c = wd->colrptrs[index];
        if (c->refcount <= 0 || c->type == CLR_MUTABLE ||
            list_holds(to->theColors, to->numColors, index))
            continue;
        ++c->refcount;
        if (to->numColors < CANVAS_COLORS)
            to->theColors[to->numColors++] = static_cast<short>(index);
    }
}

// ---- Foreground, background, gamma ----

rc_t setfg(wbp w, const char *s) {
    return set_text_color(w, s, true);
}

rc_t setbg(wbp w, const char *s) {
    return set_text_color(w, s, false);
}

rc_t setgamma(wbp w, double gamma) {
    wcp wc = w->context;
    wc->gamma = gamma;
    // Works from copies, because setting a colour can write into table entries, where the
    // originals live. Setting each colour again by name allocates it under the new gamma; if that
    // fails, the old entry stays in use.
    char fg[sizeof(wcolor::name)], bg[sizeof(wcolor::name)];
    std::memcpy(fg, wc->fg->name, sizeof fg);
    std::memcpy(bg, wc->bg->name, sizeof bg);
    setfg(w, fg);
    setbg(w, bg);
    return RC_OK;
}

// ---- The built-in functions ----

namespace {

constexpr size_t TEXT_MAX = 256;

// The text of *d, NUL-terminated, in buf (TEXT_MAX bytes). 0: not a string; 1: the text;
// 2: a text that cannot be a colour (too long, or holding a NUL).
int text_arg(dptr d, char *buf) {
    // A converted number may lie in this local buffer, which is why the text is copied out to buf
    // before returning.
    char sbuf[MAX_CVT];
    descrip s;
    if (!cnv_tstr(sbuf, d, &s)) return 0;
    size_t n = static_cast<size_t>(s.dword);
    // An embedded NUL would make the C string routines see a shorter, different colour, so such
    // text is refused. The longest text accepted has 255 bytes.
    if (n >= TEXT_MAX || std::memchr(s.vword.sptr, '\0', n) != nullptr) return 2;
    std::memcpy(buf, s.vword.sptr, n);
    buf[n] = '\0';
    return 1;
}

// Returns the text s as a new string.
signal_t give_text(dptr cargp, const char *s) {
    word len = static_cast<word>(std::strlen(s));
    char *p = alcstr(s, static_cast<uword>(len));
    if (p == nullptr) return fail_with(306, nullptr);
    cargp[0] = mk_str(len, p);
    return SIGNAL_RETURN;
}

signal_t give_rgb(dptr cargp, long r, long g, long b) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld,%ld,%ld", r, g, b);
    return give_text(cargp, buf);
}

// Fg and Bg.
signal_t fg_or_bg(int nargs, dptr cargp, bool fg) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    // A missing or null argument leaves the colour alone and only asks for the present one.
    if (first <= nargs && !is_null(cargp[first])) {
        dptr c = &cargp[first];
        rc_t rc;
        // Integers must be caught before text conversion: integer 255 is packed blue, while the
        // text "255" goes to the colour parser.
        if (is_integer(*c)) {
            rc = set_int_color(w, c->vword.integr, fg);
        } else if (c->dword == DW_LARGEINT) {
            rc = RC_ERROR; // no colour has such a number
        } else {
            char text[TEXT_MAX];
            int k = text_arg(c, text);
            if (k == 0) return fail_with(103, c);
            rc = k == 1 ? (fg ? setfg(w, text) : setbg(w, text)) : RC_ERROR;
        }
        if (rc != RC_OK) return SIGNAL_FAIL;
    }
    // For a mutable colour this yields its number as text, since the name's first string ends
    // there.
    return give_text(cargp, (fg ? w->context->fg : w->context->bg)->name);
}

// The window of the palette functions and ColorValue: an explicit first window argument
// (taken without the open test), else &window when it is one, else none.
wbp lenient_window(int nargs, dptr cargp, int *first) {
    *first = 1;
    const descrip *d = &k_window[0];
    if (nargs >= 1 && is_window(cargp[1])) {
        *first = 2;
        d = &cargp[1];
    }
    // A closed window counts as no window instead of failing the call, yet first still skips over
    // it.
    if (!is_window(*d) || !(file_of(*d).status & (FST_READ | FST_WRITE))) return nullptr;
    return file_of(*d).fd.wb;
}

// The linear colour of argument *c: a mutable colour number (an integer or numeric text),
// or colour text. SIGNAL_RETURN, SIGNAL_FAIL (no such colour) or the error reported.
signal_t color_arg(wbp w, dptr c, LinearColor *lc) {
    C_integer n;
    // Numeric text is taken as a number too. Unlike in Fg and Bg, a non-negative number is no
    // packed colour here: find_mutable rejects it and the call fails.
    if (cnv_c_int(c, &n)) {
        wclrp m = w != nullptr ? find_mutable(w, n) : nullptr;
        if (m == nullptr) return SIGNAL_FAIL;
        *lc = mutable_value(w, m);
        return SIGNAL_RETURN;
    }
    char text[TEXT_MAX];
    int k = text_arg(c, text);
    if (k == 0) return fail_with(103, c);
    if (k == 2 || parsecolor(w, text, &lc->red, &lc->green, &lc->blue) != RC_OK) return SIGNAL_FAIL;
    return SIGNAL_RETURN;
}

// The palette number of *d (null: c1); -1 when it is not a string.
int palnum(const descrip &d) {
    if (is_null(d)) return 1;
    if (!is_string(d)) return -1;
    return palnum_text(d.vword.sptr, d.dword);
}

// The palette argument *d: its number, or 0 after the error or for an unknown palette.
// *sig tells which.
int palette_arg(dptr d, signal_t *sig) {
    int p = palnum(*d);
    *sig = SIGNAL_FAIL;
    // An argument of the wrong type reports error 103, while an unknown palette fails quietly;
    // both give 0, so callers just return *sig.
    if (p == -1) {
        fail_with(103, d);
        return 0;
    }
    return p;
}

} // namespace

signal_t ZFg(int nargs, dptr cargp) {
    return fg_or_bg(nargs, cargp, true);
}

signal_t ZBg(int nargs, dptr cargp) {
    return fg_or_bg(nargs, cargp, false);
}

signal_t ZColor(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    int n = nargs - first + 1;
    if (n <= 0) return fail_with(101, nullptr);
    // A single argument asks for a description; otherwise the arguments must form pairs of number
    // and new colour. Pairs are applied in turn, so those before a failing one keep their effect.
    if (n > 1 && n % 2 != 0) return fail_with(146, nullptr);
    for (int i = first; i <= nargs; i += 2) {
        C_integer num;
        if (!cnv_c_int(&cargp[i], &num)) return fail_with(101, &cargp[i]);
        wclrp c = find_mutable(w, num);
        if (c == nullptr) return SIGNAL_FAIL;
        if (n == 1) return give_text(cargp, mutable_spec(c));
        dptr v = &cargp[i + 1];
        char text[TEXT_MAX];
        if (is_integer(*v)) {
            if (v->vword.integr >= 0) return fail_with(205, v);
            wclrp from = find_mutable(w, v->vword.integr);
            if (from == nullptr) return SIGNAL_FAIL;
            // Copied out first, because from and c can be the same entry, whose name
            // set_mutable_name overwrites.
            std::snprintf(text, sizeof text, "%s", mutable_spec(from));
        } else {
            int k = text_arg(v, text);
            if (k == 0) return fail_with(103, v);
            if (k == 2) return SIGNAL_FAIL;
        }
        if (set_mutable(w, num, text) != RC_OK) return SIGNAL_FAIL;
        // Follows the store, so that a colour that fails to parse leaves the old description in
        // place.
        set_mutable_name(c, num, text);
    }
    return give_window(cargp, first);
}

signal_t ZColorValue(int nargs, dptr cargp) {
    int first;
    wbp w = lenient_window(nargs, cargp, &first);
    if (first > nargs) return fail_with(103, nullptr);
    LinearColor lc;
    signal_t sig = color_arg(w, &cargp[first], &lc);
    if (sig != SIGNAL_RETURN) return sig;
    return give_rgb(cargp, lc.red, lc.green, lc.blue);
}

signal_t ZNewColor(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    // One colour at most: a cell is never allocated for a call that cannot complete.
    if (nargs - first + 1 > 1) return SIGNAL_FAIL;
    char given[TEXT_MAX] = "";
    LinearColor lc{0, 0, 0};
    // The argument is fully resolved before a cell is allocated, so a bad colour leaves nothing to
    // give back.
    bool have = first <= nargs && !is_null(cargp[first]);
    if (have) {
        dptr c = &cargp[first];
        if (is_integer(*c)) {
            wclrp from = find_mutable(w, c->vword.integr);
            if (from == nullptr) return SIGNAL_FAIL;
            lc = mutable_value(w, from);
            std::snprintf(given, sizeof given, "%ld,%ld,%ld", lc.red, lc.green, lc.blue);
        } else {
            int k = text_arg(c, given);
            if (k == 0) return fail_with(103, c);
            if (k == 2 || parsecolor(w, given, &lc.red, &lc.green, &lc.blue) != RC_OK)
                return SIGNAL_FAIL;
        }
    }
    wdp wd = w->window->display;
    unsigned long pixel;
    // Asks for one writable cell without planes. On failure the private colormap is tried once;
    // wd->cmap is read again because go_virtual replaces it.
    if (!XAllocColorCells(wd->display, wd->cmap, False, nullptr, 0, &pixel, 1)) {
        if (!go_virtual(w) ||
            !XAllocColorCells(wd->display, wd->cmap, False, nullptr, 0, &pixel, 1))
            return SIGNAL_FAIL;
    }
    int i = alc_centry(wd);
    if (i < 0) {
        XFreeColors(wd->display, wd->cmap, &pixel, 1, 0);
        return fail_with(0, nullptr);
    }
    wclrp c = wd->colrptrs[i];
    c->type = CLR_MUTABLE;
    c->c = pixel;
    long num = -static_cast<long>(pixel) - 1;
    set_mutable_name(c, num, given);
    hold(w, i, false);
    // Without an argument the cell is left unset, and its colour is undefined until ZColor stores
    // one.
    if (have) {
        XColor xc = xcolor(w, lc.red, lc.green, lc.blue);
        xc.pixel = pixel;
        XStoreColor(wd->display, wd->cmap, &xc);
    }
    cargp[0] = mk_int(static_cast<word>(num));
    return SIGNAL_RETURN;
}

signal_t ZFreeColor(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    if (first > nargs) return fail_with(103, nullptr);
    for (int i = first; i <= nargs; ++i) {
        dptr c = &cargp[i];
        if (is_integer(*c)) {
            // Numbers that match no mutable colour are passed over silently, as is text that does
            // not parse.
            if (wclrp m = find_mutable(w, c->vword.integr)) free_xcolor(w, m->c);
            continue;
        }
        char text[TEXT_MAX];
        int k = text_arg(c, text);
        if (k == 0) return fail_with(103, c);
        long r, g, b;
        if (k == 2 || parsecolor(w, text, &r, &g, &b) != RC_OK) continue;
        // Entries store encoded channels, so the search must encode as well. It uses the gamma now
        // in force, so an entry made under another gamma may not match.
        XColor xc = xcolor(w, r, g, b);
        wdp wd = w->window->display;
        for (int e = 2; e < wd->numColors; ++e) {
            wclrp ce = wd->colrptrs[e];
            if (ce->refcount > 0 && ce->type != CLR_MUTABLE && ce->r == xc.red &&
                ce->g == xc.green && ce->b == xc.blue) {
                // Acts only if this canvas's own list holds the pixel; references of other
                // canvases are untouched.
                free_xcolor(w, ce->c);
                break;
            }
        }
    }
    return give_window(cargp, first);
}

signal_t ZPaletteChars(int nargs, dptr cargp) {
    int first;
    // Called only to learn where the arguments start; the palette needs no window.
    lenient_window(nargs, cargp, &first);
    signal_t sig;
    int p = palette_arg(first <= nargs ? &cargp[first] : const_cast<dptr>(&nulldesc), &sig);
    if (p == 0) return sig;
    int n;
    const unsigned char *chars = palchars(p, &n);
    char *s = alcstr(reinterpret_cast<const char *>(chars), static_cast<uword>(n));
    if (s == nullptr) return fail_with(306, nullptr);
    cargp[0] = mk_str(n, s);
    return SIGNAL_RETURN;
}

signal_t ZPaletteColor(int nargs, dptr cargp) {
    int first;
    lenient_window(nargs, cargp, &first);
    if (nargs - first + 1 < 2) return fail_with(103, nullptr);
    signal_t sig;
    int p = palette_arg(&cargp[first], &sig);
    if (p == 0) return sig;
    char sbuf[MAX_CVT];
    descrip s;
    if (!cnv_tstr(sbuf, &cargp[first + 1], &s)) return fail_with(103, &cargp[first + 1]);
    if (s.dword != 1) return fail_with(205, &cargp[first + 1]);
    palentry *pal = palsetup(p);
    if (pal == nullptr) return fail_with(305, nullptr);
    // The unsigned cast keeps characters above 127 from becoming negative indices. A character
    // that is not in the palette has an invalid entry, and the call fails.
    const palentry &e = pal[static_cast<unsigned char>(s.vword.sptr[0])];
    if (!e.valid) return SIGNAL_FAIL;
    return give_rgb(cargp, e.clr.red, e.clr.green, e.clr.blue);
}

signal_t ZPaletteKey(int nargs, dptr cargp) {
    int first;
    wbp w = lenient_window(nargs, cargp, &first);
    if (nargs - first + 1 < 2) return fail_with(103, nullptr);
    signal_t sig;
    int p = palette_arg(&cargp[first], &sig);
    if (p == 0) return sig;
    LinearColor lc;
    // Without a window, plain colour forms still work, but names that need the server's parser and
    // mutable numbers fail.
    sig = color_arg(w, &cargp[first + 1], &lc);
    if (sig != SIGNAL_RETURN) return sig;
    char key =
        static_cast<char>(rgbkey(p, lc.red / 65535.0, lc.green / 65535.0, lc.blue / 65535.0));
    char *s = alcstr(&key, 1);
    if (s == nullptr) return fail_with(306, nullptr);
    cargp[0] = mk_str(1, s);
    return SIGNAL_RETURN;
}
