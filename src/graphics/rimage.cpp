// Pictures in windows: image strings drawn with DrawImage, pixels read back with Pixel,
// image files read with ReadImage and written with WriteImage (GIF and PNG by the codecs of
// gif.cpp and png.cpp, XBM through libX11, XPM through libXpm), and the attributes image
// and iconimage.
#include <X11/xpm.h>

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

constexpr size_t NAME_MAX_USED = 256; // characters of a file name that are used
constexpr int XPM_MAX_COLORS = 1 << 16;
constexpr int XPM_MAX_CHARS = 8; // characters per pixel of an XPM file

inline Display *dpy(wbp w) {
    return xdisplay(w);
}
inline int screen_depth(wbp w) {
    return DefaultDepth(dpy(w), w->window->display->screen);
}
inline Window root_of(wbp w) {
    return RootWindow(dpy(w), w->window->display->screen);
}

// ---- Rectangles ----

struct Rect {
    int x, y, width, height;
};

// The rectangle of arguments argv[i .. i+3] (rectargs), in *r: -1, or the index in argv
// of the argument that is not an integer.
int rect_args(wbp w, int nargs, dptr argv, int i, Rect *r) {
    Args args = {argv + i, nargs - i + 1};
    long x, y, width, height;
    int bad = rectargs(w, args, 0, &x, &y, &width, &height);
    if (bad >= 0) return i + bad;
    // No canvas reaches beyond the 16-bit coordinates of the server.
    auto cut = [](long v) { return static_cast<int>(v < -65536 ? -65536 : v > 65536 ? 65536 : v); };
    *r = {cut(x), cut(y), cut(width), cut(height)};
    return -1;
}

// Where a picture goes, from argv[i] and argv[i+1]: integers within the 16-bit range, the
// origin added (a point moved far out of sight stays at the range's end), missing or null
// the canvas's top-left. -1, or the index of the argument that is not such an integer.
int place_args(wbp w, int nargs, dptr argv, int i, int xy[2]) {
    wcp wc = w->context;
    for (int k = 0; k < 2; ++k) {
        int at = i + k;
        xy[k] = 0;
        if (at > nargs || is_null(argv[at])) continue;
        C_integer v;
        if (!cnv_c_int(&argv[at], &v) || v < -32768 || v > 32767) return at;
        long c = static_cast<long>(v) + (k == 0 ? wc->dx : wc->dy);
        xy[k] = static_cast<int>(c < -32768 ? -32768 : c > 32767 ? 32767 : c);
    }
    return -1;
}

// The part of r inside the canvas (possibly empty).
Rect clip_to_canvas(wbp w, Rect r) {
    wsp ws = w->window;
    int x2 = r.x + r.width, y2 = r.y + r.height;
    if (r.x < 0) r.x = 0;
    if (r.y < 0) r.y = 0;
    if (x2 > static_cast<int>(ws->width)) x2 = static_cast<int>(ws->width);
    if (y2 > static_cast<int>(ws->height)) y2 = static_cast<int>(ws->height);
    r.width = x2 > r.x ? x2 - r.x : 0;
    r.height = y2 > r.y ? y2 - r.y : 0;
    return r;
}

// ---- Client images ----

// A client image of the canvas's depth for the rectangle at (x, y): with init, holding the
// canvas's present pixels there; otherwise blank, and when it will cover the whole pixmap
// the canvas first gives back the colours that nothing will show any more. Null when
// out of storage.
XImage *getximage(wbp w, int x, int y, int width, int height, bool init) {
    wsp ws = w->window;
    Display *d = dpy(w);
    XImage *im = XCreateImage(d, DefaultVisual(d, ws->display->screen),
                              static_cast<unsigned>(screen_depth(w)), ZPixmap, 0, nullptr,
                              static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (im == nullptr) return nullptr;
    im->data = static_cast<char *>(
        std::calloc(static_cast<size_t>(im->bytes_per_line), static_cast<size_t>(height)));
    if (im->data == nullptr) {
        XDestroyImage(im);
        return nullptr;
    }
    if (init) {
        Rect part = {x, y, width, height};
        int x2 = x + width, y2 = y + height;
        part.x = x < 0 ? 0 : x;
        part.y = y < 0 ? 0 : y;
        part.width = (x2 < ws->pixwidth ? x2 : ws->pixwidth) - part.x;
        part.height = (y2 < ws->pixheight ? y2 : ws->pixheight) - part.y;
        if (part.width > 0 && part.height > 0)
            XGetSubImage(d, ws->pix, part.x, part.y, static_cast<unsigned>(part.width),
                         static_cast<unsigned>(part.height), AllPlanes, ZPixmap, im, part.x - x,
                         part.y - y);
    } else if (x <= 0 && y <= 0 && x + width >= ws->pixwidth && y + height >= ws->pixheight &&
               w->context->clipw < 0) {
        free_xcolors(ws, 0, w->context);
    }
    return im;
}

// Puts image im at (x, y) of the pixmap and shows that part in the window, with the
// drawing operation copy.
void put_image(wbp w, XImage *im, int x, int y) {
    wsp ws = w->window;
    wcp wc = w->context;
    Display *d = dpy(w);
    XSetFunction(d, wc->gc, GXcopy);
    XPutImage(d, ws->pix, wc->gc, im, 0, 0, x, y, static_cast<unsigned>(im->width),
              static_cast<unsigned>(im->height));
    if (ws->win != 0)
        XCopyArea(d, ws->pix, ws->win, wc->gc, x, y, static_cast<unsigned>(im->width),
                  static_cast<unsigned>(im->height), x, y);
    XSetFunction(d, wc->gc, wc->drawop);
}

// Puts width x height pixels of palette indices s[0 .. len-1] with palette pal into image
// im: a valid index puts its colour (held by the canvas, or its icon), a transparent one
// leaves the pixel, any other byte is skipped. The number of colours replaced by black or
// white.
int fill_palette(wbp w, XImage *im, int width, int height, const palentry *pal,
                 const unsigned char *s, long len, bool icon) {
    unsigned long pixels[256];
    int failures = 0;
    wdp wd = w->window->display;
    for (int i = 0; i < 256; ++i) {
        const palentry &e = pal[i];
        if (!e.used || !e.valid) continue;
        char name[64];
        std::snprintf(name, sizeof name, "%ld,%ld,%ld", e.clr.red, e.clr.green, e.clr.blue);
        wclrp c = alc_rgb(w, name, e.clr.red, e.clr.green, e.clr.blue, icon);
        if (c == nullptr) {
            double lum = 0.299 * e.clr.red + 0.587 * e.clr.green + 0.114 * e.clr.blue;
            c = wd->colrptrs[lum > 32767 ? 1 : 0];
            ++failures;
        }
        pixels[i] = c->c;
    }
    long n = static_cast<long>(width) * height, at = 0;
    for (long k = 0; k < len && at < n; ++k) {
        const palentry &e = pal[s[k]];
        if (e.valid)
            XPutPixel(im, static_cast<int>(at % width), static_cast<int>(at / width), pixels[s[k]]);
        if (e.valid || e.transpt) ++at;
    }
    // A last row that the data do not fill ends in the background.
    if (at % width != 0)
        for (long k = at; k < (at / width + 1) * width; ++k)
            XPutPixel(im, static_cast<int>(k % width), static_cast<int>(k / width),
                      w->context->bg->c);
    return failures;
}

// Draws palette data (as fill_palette) at (x, y) of the canvas: the number of colours
// replaced, or -1 when no image could be made.
int draw_palette(wbp w, int x, int y, int width, int height, const palentry *pal,
                 const unsigned char *s, long len) {
    bool transparent = false;
    for (int i = 0; i < 256; ++i)
        if (pal[i].used && pal[i].transpt) transparent = true;
    XImage *im = getximage(w, x, y, width, height, transparent);
    if (im == nullptr) return -1;
    int failures = fill_palette(w, im, width, height, pal, s, len, false);
    put_image(w, im, x, y);
    XDestroyImage(im);
    return failures;
}

// Draws a bi-level image: rows of hexadecimal digits, the lowest bit the leftmost pixel;
// 1 bits in the foreground, 0 bits in the background or (with "~") left as they are.
// False when no image could be made.
bool draw_bilevel(wbp w, int x, int y, int width, int height, char ch, const char *s, long len) {
    bool keep = ch == '~';
    XImage *im = getximage(w, x, y, width, height, keep);
    if (im == nullptr) return false;
    unsigned long fg = w->context->fg->c, bg = w->context->bg->c;
    int row = 0, px = width - 1, digit = 0;
    int first_bits = width % 4 == 0 ? 4 : width % 4;
    for (long k = 0; k < len && row < height; ++k) {
        int c = static_cast<unsigned char>(s[k]);
        if (!std::isxdigit(c)) continue;
        int v = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        for (int bit = (digit == 0 ? first_bits : 4) - 1; bit >= 0; --bit, --px) {
            if (v & (1 << bit))
                XPutPixel(im, px, row, fg);
            else if (!keep)
                XPutPixel(im, px, row, bg);
        }
        ++digit;
        if (px < 0) {
            ++row;
            px = width - 1;
            digit = 0;
        }
    }
    put_image(w, im, x, y);
    XDestroyImage(im);
    return true;
}

// ---- Image strings ----

const char *skip_blanks(const char *p, const char *end) {
    while (p < end && *p == ' ')
        ++p;
    return p;
}

// A decimal number of at most imglimit::MAX_SIDE at p, or -1.
long small_number(const char *&p, const char *end) {
    if (p >= end || !std::isdigit(static_cast<unsigned char>(*p))) return -1;
    long v = 0;
    while (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > imglimit::MAX_SIDE * 16) return -1;
    }
    return v;
}

// Parses and draws image string s at (x, y). SIGNAL_RETURN with the result in cargp[0],
// SIGNAL_FAIL for a malformed string, or the error reported.
signal_t drawimage(wbp w, int x, int y, const char *s, long len, dptr cargp) {
    const char *end = s + len, *p = skip_blanks(s, end);
    long width = small_number(p, end);
    p = skip_blanks(p, end);
    if (width <= 0 || width > imglimit::MAX_SIDE || p >= end || *p++ != ',') return SIGNAL_FAIL;
    p = skip_blanks(p, end);
    if (p < end && (*p == '#' || *p == '~')) {
        char ch = *p++;
        long count = 0;
        for (const char *q = p; q < end; ++q) {
            if (std::isxdigit(static_cast<unsigned char>(*q)))
                ++count;
            else if (*q != ' ' && *q != ',')
                return SIGNAL_FAIL;
        }
        long row = (width + 3) / 4;
        if (count == 0 || count % row != 0 || count / row > imglimit::MAX_SIDE) return SIGNAL_FAIL;
        if (!draw_bilevel(w, x, y, static_cast<int>(width), static_cast<int>(count / row), ch, p,
                          end - p))
            return fail_with(305, nullptr);
        cargp[0] = nulldesc;
        return SIGNAL_RETURN;
    }
    if (p >= end || !std::islower(static_cast<unsigned char>(*p))) return SIGNAL_FAIL;
    const char *name = p++;
    long num = small_number(p, end);
    long namelen = p - name;
    p = skip_blanks(p, end);
    if (num < 0 || p >= end || *p++ != ',') return SIGNAL_FAIL;
    int pal_number = palnum_text(name, namelen);
    if (pal_number == PAL_NONE) return SIGNAL_FAIL;
    palentry *pal = palsetup(pal_number);
    if (pal == nullptr) return fail_with(305, nullptr);
    for (int i = 0; i < 256; ++i)
        pal[i].used = 0;
    // The pixels. Blanks and commas may separate them, except in the palettes whose
    // characters are the byte values (c5, c6 and g65 up): there they are colours like
    // every other byte. (c1 has a comma among its colours, but it separates there.)
    bool separators = pal_number >= 1 ? pal_number <= 4 : pal_number >= -64;
    unsigned char *pixels =
        static_cast<unsigned char *>(std::malloc(static_cast<size_t>(end - p) + 1));
    if (pixels == nullptr) return fail_with(305, nullptr);
    long count = 0;
    for (const char *q = p; q < end; ++q) {
        if (separators && (*q == ' ' || *q == ',')) continue;
        palentry &e = pal[static_cast<unsigned char>(*q)];
        if (!e.valid && !e.transpt) {
            std::free(pixels);
            return SIGNAL_FAIL;
        }
        e.used = 1;
        pixels[count++] = static_cast<unsigned char>(*q);
    }
    if (count == 0 || count % width != 0 || count / width > imglimit::MAX_SIDE) {
        std::free(pixels);
        return SIGNAL_FAIL;
    }
    int failures = draw_palette(w, x, y, static_cast<int>(width), static_cast<int>(count / width),
                                pal, pixels, count);
    std::free(pixels);
    if (failures < 0) return fail_with(305, nullptr);
    cargp[0] = failures > 0 ? mk_int(failures) : nulldesc;
    return SIGNAL_RETURN;
}

// ---- Reading the canvas ----

// The canvas's rectangle r (inside the canvas) as 15-bit linear colours into cells; false
// when it cannot be read.
bool capture(wbp w, Rect r, uint16_t *cells) {
    wsp ws = w->window;
    Display *d = dpy(w);
    XImage *im = XGetImage(d, ws->pix, r.x, r.y, static_cast<unsigned>(r.width),
                           static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (im == nullptr) return false;
    // Device intensity (8 bits) to linear level (5 bits) through the context's gamma.
    unsigned char level[256];
    for (int i = 0; i < 256; ++i)
        level[i] = static_cast<unsigned char>(
            std::floor(31 * std::pow(i / 255.0, w->context->gamma) + 0.5));
    Visual *v = ws->display->visual;
    bool direct = v->c_class == TrueColor && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 &&
                  v->blue_mask == 0xFF;
    constexpr int SLOTS = 4987;
    struct Slot {
        unsigned long pixel;
        uint16_t cell;
        bool filled;
    };
    Slot *cache = direct ? nullptr : static_cast<Slot *>(std::calloc(SLOTS, sizeof(Slot)));
    if (!direct && cache == nullptr) {
        XDestroyImage(im);
        return false;
    }
    auto to_cell = [&](unsigned r8, unsigned g8, unsigned b8) {
        return static_cast<uint16_t>((level[r8] << 10) | (level[g8] << 5) | level[b8]);
    };
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            unsigned long px = XGetPixel(im, x, y);
            uint16_t c;
            if (direct) {
                c = to_cell((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
            } else {
                Slot &s = cache[px % SLOTS];
                if (!s.filled || s.pixel != px) {
                    XColor xc{};
                    xc.pixel = px;
                    XQueryColor(d, ws->display->cmap, &xc);
                    s = {px, to_cell(xc.red >> 8, xc.green >> 8, xc.blue >> 8), true};
                }
                c = s.cell;
            }
            cells[static_cast<long>(y) * r.width + x] = c;
        }
    std::free(cache);
    XDestroyImage(im);
    return true;
}

// The linear colour text of pixel px: a mutable colour's number (integer result) or
// "r,g,b". The display's table is searched first; other pixels are asked of the server.
descrip pixel_value(wdp wd, double gamma, unsigned long px, char *buf, size_t size) {
    auto linear = [gamma](unsigned v) {
        return static_cast<long>(std::pow(v / 65535.0, gamma) * 65535.0);
    };
    for (int i = 0; i < wd->numColors; ++i) {
        wclrp c = wd->colrptrs[i];
        if (c->c != px || (i >= 2 && c->refcount <= 0)) continue;
        if (c->type == CLR_MUTABLE) return mk_int(static_cast<word>(mutable_number(c)));
        std::snprintf(buf, size, "%ld,%ld,%ld", linear(c->r), linear(c->g), linear(c->b));
        return mk_str(static_cast<word>(std::strlen(buf)), buf);
    }
    XColor xc{};
    xc.pixel = px;
    XQueryColor(wd->display, wd->cmap, &xc);
    std::snprintf(buf, size, "%ld,%ld,%ld", linear(xc.red), linear(xc.green), linear(xc.blue));
    return mk_str(static_cast<word>(std::strlen(buf)), buf);
}

// ---- Files ----

// The window argument (or &window) and the file name after it (its first 256 characters,
// NUL-terminated into buf). Null after an error: 103 for a name missing or not a string.
wbp window_and_name(int nargs, dptr cargp, int *first, char *buf) {
    wbp w = window_arg(nargs, cargp, first);
    if (w == nullptr) return nullptr;
    if (*first > nargs) {
        err_msg(103, const_cast<dptr>(&nulldesc));
        return nullptr;
    }
    dptr d = &cargp[*first];
    char sbuf[MAX_CVT];
    descrip s;
    if (!cnv_tstr(sbuf, d, &s)) {
        err_msg(103, d);
        return nullptr;
    }
    size_t n =
        static_cast<size_t>(s.dword) < NAME_MAX_USED ? static_cast<size_t>(s.dword) : NAME_MAX_USED;
    std::memcpy(buf, s.vword.sptr, n);
    buf[n] = '\0';
    return w;
}

// A GIF or PNG file as a palette picture, in the colours of palette p unless PAL_NONE.
// bad when the file is neither (XBM and XPM may still read it).
ImgResult read_picture(const char *name, int p, imgdata *imd) {
    if (has_suffix(name, ".png")) {
        uint16_t *cells;
        int width, height;
        ImgResult r = png_read(name, &cells, &width, &height);
        if (r != ImgResult::ok) return r;
        r = reduce_colors(cells, width, height, imd);
        std::free(cells);
        if (r == ImgResult::ok && p != PAL_NONE) {
            const palentry *key = palsetup(p);
            for (int i = 0; i < 256; ++i) {
                LinearColor &c = imd->paltbl[i].clr;
                if (imd->paltbl[i].valid)
                    c = key[rgbkey(p, c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0)].clr;
            }
        }
        return r;
    }
    size_t len;
    unsigned char *buf = read_file(name, &len);
    if (buf == nullptr) return ImgResult::bad;
    ImgResult r = gif_decode(buf, len, p, imd);
    std::free(buf);
    return r;
}

// The width and height an XBM or XPM file claims, read before libX11 or libXpm see it, so
// that no claim beyond the limits reaches an allocation. False when the file is not one
// whose header can be read this way, or its claims are beyond the limits.
bool check_xbm(const char *text) {
    long width = -1, height = -1;
    bool bad = false;
    for (const char *p = text; (p = std::strstr(p, "#define")) != nullptr; p += 7) {
        const char *q = p + 7;
        while (*q == ' ' || *q == '\t')
            ++q;
        const char *nm = q;
        while (*q != '\0' && !std::isspace(static_cast<unsigned char>(*q)))
            ++q;
        long n = std::strtol(q, nullptr, 10);
        size_t k = static_cast<size_t>(q - nm);
        auto ends = [&](const char *sfx) {
            size_t m = std::strlen(sfx);
            return k >= m && std::strncmp(q - m, sfx, m) == 0;
        };
        // Every claim must be within the limits, whichever of several the library takes.
        bool w = ends("width"), h = ends("height");
        if (!w && !h) continue;
        if (n <= 0) bad = true;
        long &v = w ? width : height;
        if (n > v) v = n;
    }
    return !bad && size_ok(width, height);
}

bool check_xpm(char *t) {
    // The values string is the first string after the "{", comments left out (a comment
    // may hold anything, braces and strings included); the comments are blanked in place.
    for (char *p = t; (p = std::strstr(p, "/*")) != nullptr;) {
        char *e = std::strstr(p + 2, "*/");
        if (e == nullptr) return false;
        std::memset(p, ' ', static_cast<size_t>(e + 2 - p));
        p = e + 2;
    }
    const char *p = std::strchr(t, '{');
    if (p == nullptr || (p = std::strchr(p, '"')) == nullptr) return false;
    long width, height, ncolors, cpp;
    if (std::sscanf(p + 1, "%ld %ld %ld %ld", &width, &height, &ncolors, &cpp) != 4) return false;
    return size_ok(width, height) && ncolors > 0 && ncolors <= XPM_MAX_COLORS && cpp > 0 &&
           cpp <= XPM_MAX_CHARS;
}

bool names_xpm(const char *name) {
    return has_suffix(name, ".xpm") || has_suffix(name, ".xpm.Z");
}

// Whether file `name` is to be read as XPM (else XBM): by its ending, or by "XPM" near its
// start. *text receives the whole file (NUL-terminated) for the header check; false when
// it cannot be read.
bool sniff(const char *name, bool *xpm, char **text) {
    size_t len;
    unsigned char *buf = read_file(name, &len);
    if (buf == nullptr || len < 6) {
        std::free(buf);
        return false;
    }
    char *t = static_cast<char *>(std::realloc(buf, len + 1));
    if (t == nullptr) {
        std::free(buf);
        return false;
    }
    t[len] = '\0';
    // A NUL inside would hide the rest from the header check.
    for (size_t i = 0; i < len; ++i)
        if (t[i] == '\0') t[i] = ' ';
    if (has_suffix(name, ".xbm"))
        *xpm = false;
    else if (names_xpm(name))
        *xpm = true;
    else
        *xpm = std::memcmp(t, "XPM", 3) == 0 || std::memcmp(t + 1, "XPM", 3) == 0 ||
               std::memcmp(t + 2, "XPM", 3) == 0 || std::memcmp(t + 3, "XPM", 3) == 0;
    *text = t;
    return true;
}

// The context's GC, made on drawable dr when the window is not mapped yet.
GC context_gc(wbp w, Drawable dr) {
    wcp wc = w->context;
    if (wc->gc == nullptr) {
        XGCValues v{};
        v.foreground = gc_foreground(wc);
        v.background = wc->bg->c;
        v.font = wc->font->fsp->fid;
        wc->gc = XCreateGC(dpy(w), dr, GCForeground | GCBackground | GCFont, &v);
    }
    return wc->gc;
}

} // namespace

Pixmap loadimage(wbp w, const char *name, unsigned *width, unsigned *height, bool atorigin,
                 int *status) {
    bool xpm;
    char *text;
    *status = 0;
    if (!sniff(name, &xpm, &text)) return 0;
    bool ok = xpm ? check_xpm(text) : check_xbm(text);
    std::free(text);
    if (!ok) return 0;
    Display *d = dpy(w);
    wsp ws = w->window;
    wdp wd = ws->display;
    if (!xpm) {
        Pixmap bitmap;
        int hx, hy;
        if (XReadBitmapFile(d, root_of(w), name, width, height, &bitmap, &hx, &hy) != BitmapSuccess)
            return 0;
        Pixmap pix =
            XCreatePixmap(d, root_of(w), *width, *height, static_cast<unsigned>(screen_depth(w)));
        GC gc = context_gc(w, pix);
        XSetFunction(d, gc, GXcopy);
        XCopyPlane(d, bitmap, pix, gc, 0, 0, *width, *height, 0, 0, 1);
        XSetFunction(d, gc, w->context->drawop);
        XFreePixmap(d, bitmap);
        return pix;
    }
    XpmAttributes a{};
    a.colormap = wd->cmap;
    a.valuemask = XpmColormap | XpmReturnAllocPixels;
    Pixmap pix = 0;
    int rc = XpmReadFileToPixmap(d, root_of(w), name, &pix, nullptr, &a);
    if (rc == XpmColorFailed && go_virtual(w)) {
        XpmFreeAttributes(&a);
        a = XpmAttributes{};
        a.colormap = wd->cmap;
        a.valuemask = XpmColormap | XpmReturnAllocPixels;
        rc = XpmReadFileToPixmap(d, root_of(w), name, &pix, nullptr, &a);
    }
    if (rc != XpmSuccess && rc != XpmColorFailed) {
        XpmFreeAttributes(&a);
        return 0;
    }
    if (rc == XpmColorFailed) *status = 1;
    *width = a.width;
    *height = a.height;
    if (atorigin && *width >= static_cast<unsigned>(ws->pixwidth) &&
        *height >= static_cast<unsigned>(ws->pixheight) && w->context->clipw < 0)
        free_xcolors(ws, 0, w->context);
    // Each pixel libXpm allocated becomes a shared entry the canvas holds.
    for (int i = 0; i < static_cast<int>(a.nalloc_pixels); ++i) {
        XColor xc{};
        xc.pixel = a.alloc_pixels[i];
        XQueryColor(d, wd->cmap, &xc);
        LinearColor lc = lcolor(w, xc.red, xc.green, xc.blue);
        char cname[sizeof(wcolor::name)];
        std::snprintf(cname, sizeof cname, "%ld,%ld,%ld", lc.red, lc.green, lc.blue);
        int k = add_shared_color(wd, cname, xc.pixel, xc);
        if (k < 0) break;
        if (ws->numColors < 256 && wd->visual->c_class != TrueColor)
            ws->theColors[ws->numColors++] = static_cast<short>(k);
    }
    XpmFreeAttributes(&a);
    return pix;
}

Pixmap load_icon(wbp w, const char *name, unsigned *width, unsigned *height) {
    imgdata imd;
    if (read_picture(name, PAL_NONE, &imd) != ImgResult::ok) {
        int status;
        return loadimage(w, name, width, height, false, &status);
    }
    // A GIF or PNG picture: drawn into a pixmap of its own in colours the icon holds.
    Display *d = dpy(w);
    Pixmap pix = 0;
    XImage *im =
        XCreateImage(d, DefaultVisual(d, w->window->display->screen),
                     static_cast<unsigned>(screen_depth(w)), ZPixmap, 0, nullptr,
                     static_cast<unsigned>(imd.width), static_cast<unsigned>(imd.height), 32, 0);
    if (im != nullptr) {
        im->data = static_cast<char *>(
            std::calloc(static_cast<size_t>(im->bytes_per_line), static_cast<size_t>(imd.height)));
        if (im->data != nullptr) {
            fill_palette(w, im, imd.width, imd.height, imd.paltbl, imd.data,
                         static_cast<long>(imd.width) * imd.height, true);
            *width = static_cast<unsigned>(imd.width);
            *height = static_cast<unsigned>(imd.height);
            pix = XCreatePixmap(d, root_of(w), *width, *height,
                                static_cast<unsigned>(screen_depth(w)));
            GC gc = context_gc(w, pix);
            XSetFunction(d, gc, GXcopy);
            XPutImage(d, pix, gc, im, 0, 0, 0, 0, *width, *height);
            XSetFunction(d, gc, w->context->drawop);
        }
        XDestroyImage(im);
    }
    img_free(&imd);
    return pix;
}

namespace {

// Writes the canvas's rectangle r as XPM when the name ends so, else as XBM: RC_OK or
// RC_ERROR.
rc_t dumpimage(wbp w, const char *name, Rect r) {
    bool xpm = names_xpm(name);
    Display *d = dpy(w);
    wsp ws = w->window;
    unsigned uw = static_cast<unsigned>(r.width), uh = static_cast<unsigned>(r.height);
    int status;
    if (xpm) {
        Pixmap p = XCreatePixmap(d, root_of(w), uw, uh, static_cast<unsigned>(screen_depth(w)));
        XSetFunction(d, w->context->gc, GXcopy);
        XCopyArea(d, ws->pix, p, w->context->gc, r.x, r.y, uw, uh, 0, 0);
        XSetFunction(d, w->context->gc, w->context->drawop);
        status = XpmWriteFileFromPixmap(d, name, p, 0, nullptr);
        XFreePixmap(d, p);
        return status == XpmSuccess ? RC_OK : RC_ERROR;
    }
    // The lowest bit in which black and white differ selects the plane written; its value
    // in black becomes the set bits of the file.
    unsigned long black = ws->display->colrptrs[0]->c, white = ws->display->colrptrs[1]->c;
    int bit = 0;
    while (bit < screen_depth(w) && !(((black ^ white) >> bit) & 1))
        ++bit;
    if (bit >= screen_depth(w)) return RC_ERROR;
    Pixmap p = XCreatePixmap(d, root_of(w), uw, uh, 1);
    XGCValues v{};
    bool black_set = (black >> bit) & 1;
    v.foreground = black_set ? 1 : 0;
    v.background = black_set ? 0 : 1;
    GC gc = XCreateGC(d, p, GCForeground | GCBackground, &v);
    XCopyPlane(d, ws->pix, p, gc, r.x, r.y, uw, uh, 0, 0, 1ul << bit);
    XFreeGC(d, gc);
    status = XWriteBitmapFile(d, name, p, uw, uh, -1, -1);
    XFreePixmap(d, p);
    return status == BitmapSuccess ? RC_OK : RC_ERROR;
}

// Writes the canvas's rectangle r as GIF or PNG: RC_OK, RC_ERROR or RC_PENDING_ERROR.
rc_t write_picture(wbp w, const char *name, Rect r) {
    FILE *f = std::fopen(name, "wb");
    if (f == nullptr) return RC_ERROR;
    uint16_t *cells = static_cast<uint16_t *>(std::malloc(
        sizeof(uint16_t) * static_cast<size_t>(r.width) * static_cast<size_t>(r.height)));
    ImgResult res = ImgResult::nomem;
    if (cells != nullptr && capture(w, r, cells))
        res = has_suffix(name, ".png") ? png_write(f, cells, r.width, r.height)
                                       : gif_encode(f, cells, r.width, r.height);
    std::free(cells);
    if (std::fclose(f) != 0 && res == ImgResult::ok) res = ImgResult::bad;
    if (res == ImgResult::ok) return RC_OK;
    std::remove(name);
    if (res == ImgResult::bad) return RC_ERROR;
    rec_error(305, nullptr);
    return RC_PENDING_ERROR;
}

} // namespace

bool go_virtual_display(wbp w);

int strimage(wbp w, int x, int y, const imgdata *imd) {
    return draw_palette(w, x, y, imd->width, imd->height, imd->paltbl, imd->data,
                        static_cast<long>(imd->width) * imd->height);
}

rc_t setimage(wbp w, const char *s) {
    wsp ws = w->window;
    imgdata imd;
    ImgResult r = read_picture(s, PAL_NONE, &imd);
    if (r == ImgResult::nomem) {
        rec_error(305, nullptr);
        return RC_PENDING_ERROR;
    }
    if (r == ImgResult::ok) {
        if (ws->pix != 0) {
            int k = strimage(w, 0, 0, &imd);
            img_free(&imd);
            return k < 0 ? RC_ERROR : RC_OK;
        }
        img_free(&ws->initimage);
        ws->initimage = imd;
        ws->width = static_cast<unsigned>(imd.width);
        ws->height = static_cast<unsigned>(imd.height);
        return RC_OK;
    }
    unsigned width, height;
    int status;
    Pixmap p = loadimage(w, s, &width, &height, true, &status);
    if (p == 0) return RC_ERROR;
    if (ws->pix != 0) {
        XSetFunction(dpy(w), w->context->gc, GXcopy);
        XCopyArea(dpy(w), p, ws->pix, w->context->gc, 0, 0, width, height, 0, 0);
        if (ws->win != 0) XCopyArea(dpy(w), p, ws->win, w->context->gc, 0, 0, width, height, 0, 0);
        XSetFunction(dpy(w), w->context->gc, w->context->drawop);
        XFreePixmap(dpy(w), p);
        return RC_OK;
    }
    if (ws->initialPix != 0) XFreePixmap(dpy(w), ws->initialPix);
    ws->initialPix = p;
    ws->width = width;
    ws->height = height;
    return RC_OK;
}

rc_t seticonimage(wbp w, const char *s) {
    wsp ws = w->window;
    // On a window on the screen the picture is read at once, and a file that cannot be
    // read leaves the icon as it was; before that the name is kept for the icon that is
    // made with the window.
    Pixmap p = 0;
    unsigned width = 0, height = 0;
    bool now = ws->win != 0 && ws->iconic != CANVAS_ROOT;
    if (now && (p = load_icon(w, s, &width, &height)) == 0) return RC_ERROR;
    char *copy = strdup(s);
    if (copy == nullptr) {
        if (p != 0) XFreePixmap(dpy(w), p);
        rec_error(305, nullptr);
        return RC_PENDING_ERROR;
    }
    std::free(ws->iconimage);
    ws->iconimage = copy;
    if (!now) return RC_OK;
    if (ws->iconpix != 0) XFreePixmap(dpy(w), ws->iconpix);
    ws->iconpix = p;
    ws->iconw = width;
    ws->iconh = height;
    XWMHints *h = XGetWMHints(dpy(w), ws->win);
    XWMHints fresh{};
    XWMHints *use = h != nullptr ? h : &fresh;
    use->icon_pixmap = p;
    use->flags |= IconPixmapHint;
    XSetWMHints(dpy(w), ws->win, use);
    if (h != nullptr) XFree(h);
    return RC_OK;
}

// ---- The built-in functions ----

signal_t ZDrawImage(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    wcp wc = w->context;
    int xy[2];
    int bad = place_args(w, nargs, cargp, first, xy);
    if (bad >= 0) return fail_with(101, &cargp[bad]);
    int at = first + 2;
    if (at > nargs) return fail_with(103, nullptr);
    Tended<1> s;
    if (!cnv_str(&cargp[at], &s[0])) return fail_with(103, &cargp[at]);
    if (wc->gc == nullptr || w->window->pix == 0) return SIGNAL_FAIL;
    return drawimage(w, xy[0], xy[1], s[0].vword.sptr, s[0].dword, cargp);
}

signal_t ZPixel(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    Rect r{};
    int bad = rect_args(w, nargs, cargp, first, &r);
    if (bad >= 0) return fail_with(101, &cargp[bad]);
    Rect part = clip_to_canvas(w, r);
    wsp ws = w->window;
    XImage *im = nullptr;
    if (part.width > 0 && part.height > 0) {
        im = XGetImage(dpy(w), ws->pix, part.x, part.y, static_cast<unsigned>(part.width),
                       static_cast<unsigned>(part.height), AllPlanes, ZPixmap);
        if (im == nullptr) return SIGNAL_FAIL;
    }
    // Across suspensions the window may be closed: only the display (which stays open)
    // and copies of what is needed are used.
    wdp wd = ws->display;
    double gamma = w->context->gamma;
    unsigned long bg = w->context->bg->c;
    struct ImageHolder {
        XImage *im;
        ~ImageHolder() {
            if (im != nullptr) XDestroyImage(im);
        }
    } hold{im};
    Tended<1> last;
    unsigned long last_pixel = 0;
    bool have_last = false;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            bool inside =
                x >= part.x && x < part.x + part.width && y >= part.y && y < part.y + part.height;
            unsigned long px = inside ? XGetPixel(im, x - part.x, y - part.y) : bg;
            if (!have_last || px != last_pixel) {
                char buf[64];
                descrip v = pixel_value(wd, gamma, px, buf, sizeof buf);
                if (is_string(v)) {
                    char *copy = alcstr(buf, static_cast<uword>(v.dword));
                    if (copy == nullptr) return fail_with(0, nullptr);
                    v = mk_str(v.dword, copy);
                }
                last[0] = v;
                last_pixel = px;
                have_last = true;
            }
            cargp[0] = last[0];
            signal_t sig = interp(GF_CSUSP, cargp);
            if (sig != SIGNAL_FAIL) return sig;
        }
    return SIGNAL_FAIL;
}

signal_t ZReadImage(int nargs, dptr cargp) {
    int first;
    char name[NAME_MAX_USED + 1];
    wbp w = window_and_name(nargs, cargp, &first, name);
    if (w == nullptr) return SIGNAL_FAIL;
    wcp wc = w->context;
    int xy[2];
    int bad = place_args(w, nargs, cargp, first + 1, xy);
    if (bad >= 0) return fail_with(101, &cargp[bad]);
    int x = xy[0], y = xy[1];
    int p = PAL_NONE;
    int at = first + 3;
    if (at <= nargs && !is_null(cargp[at])) {
        if (!is_string(cargp[at])) return fail_with(103, &cargp[at]);
        p = palnum_text(cargp[at].vword.sptr, cargp[at].dword);
        if (p == PAL_NONE) return SIGNAL_FAIL;
    }
    if (wc->gc == nullptr || w->window->pix == 0) return SIGNAL_FAIL;
    imgdata imd;
    ImgResult r = read_picture(name, p, &imd);
    if (r == ImgResult::nomem) return fail_with(305, nullptr);
    if (r == ImgResult::ok) {
        int failures = strimage(w, x, y, &imd);
        img_free(&imd);
        if (failures < 0) return fail_with(305, nullptr);
        cargp[0] = failures > 0 ? mk_int(failures) : nulldesc;
        return SIGNAL_RETURN;
    }
    unsigned width, height;
    int status;
    Pixmap pix = loadimage(w, name, &width, &height, x == 0 && y == 0, &status);
    if (pix == 0) return SIGNAL_FAIL;
    wsp ws = w->window;
    Display *d = dpy(w);
    XSetFunction(d, wc->gc, GXcopy);
    if (ws->win != 0) XCopyArea(d, pix, ws->win, wc->gc, 0, 0, width, height, x, y);
    XCopyArea(d, pix, ws->pix, wc->gc, 0, 0, width, height, x, y);
    XSetFunction(d, wc->gc, wc->drawop);
    XSync(d, False);
    XFreePixmap(d, pix);
    cargp[0] = status != 0 ? mk_int(status) : nulldesc;
    return SIGNAL_RETURN;
}

signal_t ZWriteImage(int nargs, dptr cargp) {
    int first;
    char name[NAME_MAX_USED + 1];
    wbp w = window_and_name(nargs, cargp, &first, name);
    if (w == nullptr) return SIGNAL_FAIL;
    Rect r{};
    int bad = rect_args(w, nargs, cargp, first + 1, &r);
    if (bad >= 0) return fail_with(101, &cargp[bad]);
    r = clip_to_canvas(w, r);
    if (r.width <= 0 || r.height <= 0 || w->window->pix == 0 || w->context->gc == nullptr)
        return SIGNAL_FAIL;
    // A file that cannot be written, or storage running out, makes WriteImage fail.
    rc_t rc = has_suffix(name, ".xbm") || names_xpm(name) ? dumpimage(w, name, r)
                                                          : write_picture(w, name, r);
    if (rc != RC_OK) return SIGNAL_FAIL;
    return give_window(cargp, first);
}
