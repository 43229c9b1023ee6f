// Drawing: points, lines, polygons, segments, rectangles, arcs, circles and smooth curves,
// erasing and copying areas, the clip rectangle and the fill pattern. Every figure is drawn
// on the X window, when the canvas has one, and then on the backing pixmap, which so holds
// the whole picture.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "interp.h"
#include "wrec.h"

namespace {

// Figures are collected and sent to the server this many at a time.
constexpr int BATCH = 256;

constexpr double TWO_PI = 2 * M_PI;
// A full circle in the X angle unit (1/64 degree, counter-clockwise).
constexpr int FULL_CIRCLE = -360 * 64;

// The window of a drawing function and its own arguments; null after an error.
wbp drawing_window(int nargs, dptr cargp, int *first, Args *args) {
    wbp w = window_arg(nargs, cargp, first);
    *args = {cargp + *first, nargs - *first + 1};
    return w;
}

inline GC gc_of(wbp w) {
    return w->context->gc;
}

// Point coordinate *a plus origin o in *out: false when *a is not an integer within the
// 16-bit range. A point that the origin moves beyond that range stays at its end, out of
// sight, rather than wrapping round to the other side.
bool coord(dptr a, int o, short *out) {
    C_integer v;
    if (!cnv_c_int(a, &v) || v < -32768 || v > 32767) return false;
    *out = clamp_short(static_cast<long long>(v) + o);
    return true;
}

// Point i / 2 of the arguments (the pair at i, i + 1) with the origin: -1, or the index of
// the coordinate that is not one.
int point_at(wbp w, const Args &args, int i, XPoint *p) {
    if (!coord(&args.a[i], w->context->dx, &p->x)) return i;
    if (!coord(&args.a[i + 1], w->context->dy, &p->y)) return i + 1;
    return -1;
}

// An integer argument or its default df when null or missing; false when not an integer.
bool int_or(const Args &args, int i, long df, long *v) {
    dptr a = args.at(i);
    if (is_null(*a)) {
        *v = df;
        return true;
    }
    C_integer n;
    if (!cnv_c_int(a, &n)) return false;
    *v = n;
    return true;
}

// A real argument or its default df: false when not numeric.
bool real_or(const Args &args, int i, double df, double *v) {
    dptr a = args.at(i);
    if (is_null(*a)) {
        *v = df;
        return true;
    }
    return cnv_c_dbl(a, v) != 0;
}

// The integer part of real v, cut to the range of an int (0 for a value that is no number).
long whole(double v) {
    if (!(v == v)) return 0;
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<long>(v);
}

// Outcome of reading one group of arguments.
constexpr int GROUP_OK = -1;
constexpr int GROUP_SHORT = -2; // too few values: error 146

} // namespace

// A rectangle from args[i .. i+3], in window coordinates: x and y default to the canvas's
// left and top edge, width and height to the rest of the canvas; a negative extent goes to
// the left (up) of x (y). GROUP_OK, or the index of the argument that is not an integer.
int rectargs(wbp w, const Args &args, int i, long *x, long *y, long *width, long *height) {
    wcp wc = w->context;
    wsp ws = w->window;
    if (!int_or(args, i, -static_cast<long>(wc->dx), x)) return i;
    if (!int_or(args, i + 1, -static_cast<long>(wc->dy), y)) return i + 1;
    *x += wc->dx;
    *y += wc->dy;
    if (!int_or(args, i + 2, static_cast<long>(ws->width) - *x, width)) return i + 2;
    if (!int_or(args, i + 3, static_cast<long>(ws->height) - *y, height)) return i + 3;
    if (*width < 0) {
        *x += *width;
        *width = -*width;
    }
    if (*height < 0) {
        *y += *height;
        *height = -*height;
    }
    return GROUP_OK;
}

namespace {

// The span from v over len pixels, cut to what the 16-bit fields of the X records can
// reach: no canvas extends beyond 32767, so the part that is cut off is never seen.
void cut_span(long v, long len, short *pos, unsigned short *size) {
    constexpr long LOW = -32768, HIGH = 32767;
    long lo = v < LOW ? LOW : v > HIGH ? HIGH : v;
    long hi = v + len > HIGH ? HIGH : v + len;
    *pos = static_cast<short>(lo);
    *size = static_cast<unsigned short>(hi > lo ? hi - lo : 0);
}

} // namespace

XRectangle xrect(long x, long y, long width, long height) {
    XRectangle r;
    cut_span(x, width, &r.x, &r.width);
    cut_span(y, height, &r.y, &r.height);
    return r;
}

XRectangle clip_rect(wcp wc) {
    return xrect(static_cast<long>(wc->clipx) + wc->dx, static_cast<long>(wc->clipy) + wc->dy,
                 wc->clipw, wc->cliph);
}

namespace {

signal_t bad_count() {
    return fail_with(146, nullptr);
}

// ---- Points, lines, polygons, segments ----

enum class Poly { points, lines, polygon };

void send_points(wbp w, Poly kind, XPoint *p, int n) {
    on_both(w->window, [&](Drawable d) {
        if (kind == Poly::points)
            XDrawPoints(xdisplay(w), d, gc_of(w), p, n, CoordModeOrigin);
        else
            XDrawLines(xdisplay(w), d, gc_of(w), p, n, CoordModeOrigin);
    });
}

// DrawPoint, DrawLine and DrawPolygon: the points in batches; a polyline goes on from the
// last point of the batch before, and a polygon starts at its last point so that it closes.
signal_t draw_points(int nargs, dptr cargp, Poly kind) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    if (args.n == 0 || args.n % 2 != 0) return bad_count();
    XPoint p[BATCH];
    int k = 0, fresh = 0;
    if (kind == Poly::polygon) {
        int bad = point_at(w, args, args.n - 2, &p[0]);
        if (bad >= 0) return fail_with(101, &args.a[bad]);
        k = 1;
    }
    for (int i = 0; i < args.n; i += 2) {
        int bad = point_at(w, args, i, &p[k]);
        if (bad >= 0) return fail_with(101, &args.a[bad]);
        ++k;
        ++fresh;
        if (k == BATCH) {
            send_points(w, kind, p, k);
            fresh = 0;
            k = 0;
            if (kind != Poly::points) p[k++] = p[BATCH - 1];
        }
    }
    if (fresh > 0) send_points(w, kind, p, k);
    return give_window(cargp, first);
}

// A point array of n entries in system storage, or null with error 305 reported.
XPoint *point_array(long n) {
    auto *p = static_cast<XPoint *>(std::malloc(sizeof(XPoint) * static_cast<size_t>(n)));
    if (p == nullptr) err_msg(305, nullptr);
    return p;
}

// All the points of the arguments into p[0 .. n/2 - 1]: -1, or the bad argument's index.
int all_points(wbp w, const Args &args, XPoint *p) {
    for (int i = 0; i < args.n; i += 2) {
        int bad = point_at(w, args, i, &p[i / 2]);
        if (bad >= 0) return bad;
    }
    return -1;
}

// ---- Smooth curves ----

// The point buffer of one piece of a curve, kept between pieces.
struct CurveBuffer {
    XPoint *p = nullptr;
    long size = 0;
    ~CurveBuffer() { std::free(p); }
    bool reserve(long n) {
        if (n <= size) return true;
        void *q = std::realloc(p, sizeof(XPoint) * static_cast<size_t>(n));
        if (q == nullptr) return false;
        p = static_cast<XPoint *>(q);
        size = n;
        return true;
    }
};

// Draws the spline through p[1] .. p[n-2] that passes through every point with the
// tangent of its neighbours (p[0] and p[n-1] only steer the ends), one piece from each
// point to the next, evaluated by forward differences in single precision. False when
// there is no room for the points of a piece.
bool genCurve(wbp w, const XPoint *p, long n) {
    CurveBuffer buf;
    for (long i = 3; i < n; ++i) {
        const XPoint &p0 = p[i - 3], &p1 = p[i - 2], &p2 = p[i - 1], &p3 = p[i];
        long steps = std::labs(p2.x - p1.x);
        if (std::labs(p2.y - p1.y) > steps) steps = std::labs(p2.y - p1.y);
        steps += 10;
        if (!buf.reserve(steps + 4)) return false;
        float ax = static_cast<float>(p3.x + 3 * p1.x - 3 * p2.x - p0.x);
        float ay = static_cast<float>(p3.y + 3 * p1.y - 3 * p2.y - p0.y);
        float bx = static_cast<float>(2 * p0.x + 4 * p2.x - 5 * p1.x - p3.x);
        float by = static_cast<float>(2 * p0.y + 4 * p2.y - 5 * p1.y - p3.y);
        float h = 1.0f / static_cast<float>(steps), h2 = h * h, h3 = h * h2;
        float dx = h3 * 0.5f * ax + h2 * 0.5f * bx + h * 0.5f * static_cast<float>(p2.x - p0.x);
        float dy = h3 * 0.5f * ay + h2 * 0.5f * by + h * 0.5f * static_cast<float>(p2.y - p0.y);
        float d2x = 3 * h3 * ax + h2 * bx, d2y = 3 * h3 * ay + h2 * by;
        float d3x = 3 * h3 * ax, d3y = 3 * h3 * ay;
        buf.p[0] = p1;
        float x = p1.x, y = p1.y;
        for (long j = 0; j < steps; ++j) {
            x += dx;
            buf.p[j + 1].x = static_cast<short>(whole(x));
            y += dy;
            buf.p[j + 1].y = static_cast<short>(whole(y));
            dy += d2y;
            d2y += d3y;
            dx += d2x;
            d2x += d3x;
        }
        send_points(w, Poly::lines, buf.p, static_cast<int>(steps + 1));
    }
    return true;
}

// ---- Rectangles and arcs ----

enum class Rect { outline, fill, erase };

// Whether r, at the canvas's top left corner, covers all of it with no clip rectangle in
// force: what was drawn before is then gone.
bool covers_canvas(wbp w, const XRectangle &r) {
    wsp ws = w->window;
    return r.x == 0 && r.y == 0 && r.width >= ws->width && r.height >= ws->height &&
           w->context->clipw < 0;
}

// Fills rectangle r with the background, by function copy and solid fill; a rectangle
// that reaches the canvas's right or bottom edge is taken on to the pixmap's, which may
// be larger. Erasing everything gives back the colours that nothing shows any more.
void eraseArea(wbp w, XRectangle r) {
    wsp ws = w->window;
    wcp wc = w->context;
    if (r.x + r.width >= static_cast<int>(ws->width) && ws->pixwidth > r.x)
        r.width = static_cast<unsigned short>(ws->pixwidth - r.x);
    if (r.y + r.height >= static_cast<int>(ws->height) && ws->pixheight > r.y)
        r.height = static_cast<unsigned short>(ws->pixheight - r.y);
    if (covers_canvas(w, r)) free_xcolors(ws, 0, wc);
    Display *d = xdisplay(w);
    XSetForeground(d, wc->gc, wc->bg->c);
    XSetFunction(d, wc->gc, GXcopy);
    XSetFillStyle(d, wc->gc, FillSolid);
    on_both(ws, [&](Drawable dr) { XFillRectangles(d, dr, wc->gc, &r, 1); });
    XSetForeground(d, wc->gc, gc_foreground(wc));
    XSetFunction(d, wc->gc, wc->drawop);
    XSetFillStyle(d, wc->gc, wc->fillstyle);
}

// A single rectangle painted in plain copy over the whole canvas is taken on over the
// whole pixmap, so that no older picture remains beyond the canvas's edges, and the
// colours that nothing shows any more are given back.
void fill_over_all(wbp w, XRectangle *r, int n) {
    wsp ws = w->window;
    wcp wc = w->context;
    if (n != 1 || wc->drawop != GXcopy || wc->fillstyle == FillStippled || !covers_canvas(w, *r))
        return;
    if (r->width < ws->pixwidth) r->width = static_cast<unsigned short>(ws->pixwidth);
    if (r->height < ws->pixheight) r->height = static_cast<unsigned short>(ws->pixheight);
    free_xcolors(ws, 0, wc);
}

void send_rects(wbp w, Rect kind, XRectangle *r, int n) {
    if (kind == Rect::erase) {
        for (int i = 0; i < n; ++i)
            eraseArea(w, r[i]);
        return;
    }
    if (kind == Rect::fill) fill_over_all(w, r, n);
    on_both(w->window, [&](Drawable d) {
        if (kind == Rect::fill)
            XFillRectangles(xdisplay(w), d, gc_of(w), r, n);
        else
            XDrawRectangles(xdisplay(w), d, gc_of(w), r, n);
    });
}

// DrawRectangle, FillRectangle and EraseArea: groups of four, at least one (so that a call
// without them takes the whole canvas). An outline covers the same pixels as the filled
// rectangle: its right and bottom sides are the last column and row inside it.
signal_t do_rects(int nargs, dptr cargp, Rect kind) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    XRectangle r[BATCH];
    int k = 0;
    int i = 0;
    do {
        long x, y, width, height;
        int bad = rectargs(w, args, i, &x, &y, &width, &height);
        if (bad >= 0) return fail_with(101, &args.a[bad]);
        if (kind == Rect::outline) {
            if (width == 0 || height == 0) continue;
            --width;
            --height;
        }
        r[k++] = xrect(x, y, width, height);
        if (k == BATCH) {
            send_rects(w, kind, r, k);
            k = 0;
        }
    } while ((i += 4) < args.n);
    if (k > 0) send_rects(w, kind, r, k);
    return give_window(cargp, first);
}

// An angle in radians, clockwise from the x axis, in the X unit.
short xangle(double a) {
    return static_cast<short>(static_cast<long>(a * -180 / M_PI * 64));
}

void send_arcs(wbp w, bool fill, XArc *a, int n) {
    on_both(w->window, [&](Drawable d) {
        if (fill)
            XFillArcs(xdisplay(w), d, gc_of(w), a, n);
        else
            XDrawArcs(xdisplay(w), d, gc_of(w), a, n);
    });
}

// One arc of DrawArc or FillArc from args[i .. i+5]: GROUP_OK, or the index of a bad value
// with its error in *err.
int arcargs(wbp w, const Args &args, int i, XArc *arc, int *err) {
    long x, y, width, height;
    int bad = rectargs(w, args, i, &x, &y, &width, &height);
    *err = 101;
    if (bad >= 0) return bad;
    double theta, alpha;
    *err = 102;
    if (!real_or(args, i + 4, 0, &theta)) return i + 4;
    if (!real_or(args, i + 5, TWO_PI, &alpha)) return i + 5;
    *err = 101;
    if (std::fabs(alpha) > 3 * M_PI) return i + 5;
    theta = std::fmod(theta, TWO_PI);
    if (std::fabs(alpha) >= TWO_PI) {
        alpha = TWO_PI;
    } else if (alpha < 0) {
        theta += alpha;
        alpha = -alpha;
    }
    theta = theta < 0 ? TWO_PI - std::fmod(-theta, TWO_PI) : std::fmod(theta, TWO_PI);
    XRectangle r = xrect(x, y, width, height);
    *arc = {r.x, r.y, r.width, r.height, xangle(theta), xangle(alpha)};
    return GROUP_OK;
}

signal_t do_arcs(int nargs, dptr cargp, bool fill) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    XArc a[BATCH];
    int k = 0;
    int i = 0;
    do {
        int err;
        int bad = arcargs(w, args, i, &a[k], &err);
        if (bad >= 0) return fail_with(err, &args.a[bad]);
        if (++k == BATCH) {
            send_arcs(w, fill, a, k);
            k = 0;
        }
    } while ((i += 6) < args.n);
    if (k > 0) send_arcs(w, fill, a, k);
    return give_window(cargp, first);
}

// DrawCircle and FillCircle: groups of x, y, radius and the optional start and extent; a
// negative radius starts the arc on the opposite side. GROUP_OK, GROUP_SHORT, or the index
// of a value that is not numeric.
int docircles(wbp w, const Args &args, bool fill) {
    if (args.n == 0) return GROUP_SHORT;
    for (int i = 0; i < args.n; i += 5) {
        if (args.n - i < 3) return GROUP_SHORT;
        double v[5];
        for (int k = 0; k < 3; ++k)
            if (!cnv_c_dbl(&args.a[i + k], &v[k])) return i + k;
        if (!real_or(args, i + 3, 0, &v[3])) return i + 3;
        if (!real_or(args, i + 4, TWO_PI, &v[4])) return i + 4;
        double x = v[0], y = v[1], r = v[2], theta = v[3], alpha = v[4];
        if (r < 0) {
            r = -r;
            theta += M_PI;
        }
        if (alpha < 0) {
            theta += alpha;
            alpha = -alpha;
        }
        theta = std::fmod(theta, TWO_PI);
        if (theta > 0) theta -= TWO_PI;
        wcp wc = w->context;
        long d = whole(2 * r);
        XRectangle box = xrect(whole(wc->dx + x - r), whole(wc->dy + y - r), d, d);
        XArc arc = {
            box.x,         box.y,
            box.width,     box.height,
            xangle(theta), alpha >= TWO_PI ? static_cast<short>(FULL_CIRCLE) : xangle(alpha)};
        send_arcs(w, fill, &arc, 1);
    }
    return GROUP_OK;
}

signal_t circles(int nargs, dptr cargp, bool fill) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    int r = docircles(w, args, fill);
    if (r == GROUP_SHORT) return bad_count();
    if (r >= 0) return fail_with(102, &args.a[r]);
    return give_window(cargp, first);
}

// ---- Copying ----

// Fills rectangle (x, y, width, height) of canvas ws with the GC's present foreground.
void fill_in(wbp w, wsp ws, long x, long y, long width, long height) {
    if (width <= 0 || height <= 0) return;
    XRectangle r = xrect(x, y, width, height);
    on_both(ws, [&](Drawable d) { XFillRectangles(xdisplay(w), d, gc_of(w), &r, 1); });
}

// Copies the area (x, y, width, height) of w's pixmap to (x2, y2) of w2, on one display.
// What lies outside the source pixmap arrives as w2's background.
void copy_same_display(wbp w, wbp w2, long x, long y, long width, long height, long x2, long y2) {
    wsp src = w->window, dst = w2->window;
    wcp wc2 = w2->context;
    Display *d = xdisplay(w2);
    // The destination holds the colours it now shows, and gives back those it no longer
    // shows when the copy covers it whole.
    if (src->pix != dst->pix) {
        if (x2 <= 0 && y2 <= 0 && x2 + width >= dst->pixwidth && y2 + height >= dst->pixheight &&
            wc2->clipw < 0)
            free_xcolors(dst, 0, wc2);
        copy_colors(w, w2);
    }
    XSetForeground(d, wc2->gc, wc2->bg->c);
    XSetFunction(d, wc2->gc, GXcopy);
    XSetFillStyle(d, wc2->gc, FillSolid);
    if (x + width <= 0 || y + height <= 0 || x >= src->pixwidth || y >= src->pixheight) {
        fill_in(w2, dst, x2, y2, width, height);
    } else {
        long lpad = x < 0 ? -x : 0, tpad = y < 0 ? -y : 0;
        x += lpad;
        x2 += lpad;
        width -= lpad;
        y += tpad;
        y2 += tpad;
        height -= tpad;
        long rpad = x + width > src->pixwidth ? x + width - src->pixwidth : 0;
        long bpad = y + height > src->pixheight ? y + height - src->pixheight : 0;
        width -= rpad;
        height -= bpad;
        long full = height + tpad + bpad;
        fill_in(w2, dst, x2 - lpad, y2 - tpad, lpad, full);
        fill_in(w2, dst, x2 + width, y2 - tpad, rpad, full);
        fill_in(w2, dst, x2, y2 - tpad, width, tpad);
        fill_in(w2, dst, x2, y2 + height, width, bpad);
        XRectangle s = xrect(x, y, width, height), t = xrect(x2, y2, 0, 0);
        on_both(dst, [&](Drawable dr) {
            XCopyArea(d, src->pix, dr, wc2->gc, s.x, s.y, s.width, s.height, t.x, t.y);
        });
    }
    XSetForeground(d, wc2->gc, gc_foreground(wc2));
    XSetFunction(d, wc2->gc, wc2->drawop);
    XSetFillStyle(d, wc2->gc, wc2->fillstyle);
}

// The same between two displays: the pixels are read from the source server and drawn one
// by one on the destination in colours allocated there. RC_ERROR when the area does not
// lie inside the source pixmap or a colour cannot be had.
rc_t copy_other_display(wbp w, wbp w2, long x, long y, long width, long height, long x2, long y2) {
    wsp src = w->window, dst = w2->window;
    if (x < 0 || y < 0 || x + width > src->pixwidth || y + height > src->pixheight) return RC_ERROR;
    if (width == 0 || height == 0) return RC_OK;
    wdp sd = src->display, dd = dst->display;
    XImage *im =
        XGetImage(sd->display, src->pix, static_cast<int>(x), static_cast<int>(y),
                  static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (im == nullptr) return RC_ERROR;
    wcp wc2 = w2->context;
    rc_t rc = RC_OK;
    unsigned long last = 0;
    bool have = false;
    for (long i = 0; i < width && rc == RC_OK; ++i)
        for (long j = 0; j < height; ++j) {
            unsigned long px = XGetPixel(im, static_cast<int>(i), static_cast<int>(j));
            if (!have || px != last) {
                XColor xc{};
                xc.pixel = px;
                XQueryColor(sd->display, sd->cmap, &xc);
                char name[32];
                std::snprintf(name, sizeof name, "#%04x%04x%04x", xc.red, xc.green, xc.blue);
                wclrp c = alc_color(w2, name);
                if (c == nullptr) {
                    rc = RC_ERROR;
                    break;
                }
                // The destination keeps the colour, which its picture now shows.
                XSetForeground(dd->display, wc2->gc, c->c);
                last = px;
                have = true;
            }
            int tx = static_cast<int>(x2 + i), ty = static_cast<int>(y2 + j);
            on_both(dst, [&](Drawable dr) { XDrawPoint(dd->display, dr, wc2->gc, tx, ty); });
        }
    XSetForeground(dd->display, wc2->gc, gc_foreground(wc2));
    XSync(dd->display, False);
    XDestroyImage(im);
    return rc;
}

// ---- Patterns ----

// The named patterns: 8 rows of 8 pixels, bit 0 of each row byte the leftmost.
constexpr unsigned char patbits[][8] = {
    {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, // black
    {0xfe, 0xff, 0xef, 0xff, 0xfe, 0xff, 0xef, 0xff}, // verydark
    {0x77, 0xdd, 0x77, 0xdd, 0x77, 0xdd, 0x77, 0xdd}, // darkgray
    {0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa}, // gray
    {0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44}, // lightgray
    {0x01, 0x00, 0x10, 0x00, 0x01, 0x00, 0x10, 0x00}, // verylight
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, // white
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10}, // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // diagonal
    {0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00}, // horizontal
    {0x10, 0x10, 0x10, 0xff, 0x10, 0x10, 0x10, 0x10}, // grid
    {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82, 0x01}, // trellis
    {0x0f, 0x0f, 0x0f, 0x0f, 0xf0, 0xf0, 0xf0, 0xf0}, // checkers
    {0x1b, 0x18, 0x81, 0xb1, 0x36, 0x06, 0x60, 0x63}, // grains
    {0x02, 0x02, 0x05, 0xf8, 0x20, 0x20, 0x50, 0x8f}, // scales
    {0x03, 0x84, 0x48, 0x30, 0x03, 0x84, 0x48, 0x30}, // waves
};

constexpr stringint siPatternSyms[] = {
    {nullptr, 16},  {"black", 0},    {"checkers", 12}, {"darkgray", 2},   {"diagonal", 8},
    {"grains", 13}, {"gray", 3},     {"grid", 10},     {"horizontal", 9}, {"lightgray", 4},
    {"scales", 14}, {"trellis", 11}, {"vertical", 7},  {"verydark", 1},   {"verylight", 5},
    {"waves", 15},  {"white", 6},
};

// Limits of a described pattern.
constexpr int PAT_ROWS = 256;
constexpr int PAT_BYTES = 256;
constexpr int PAT_WIDTH = 32;

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a pattern description "width,#hex" or "width,row,row,...": RC_OK with the width
// and the rows; RC_ERROR for a pattern beyond the limits; RC_PENDING_ERROR for a syntax
// error (a stray character in the rows records error 205).
rc_t parsepattern(const char *s, long len, int *width, int *nbits, unsigned *bits) {
    const char *p = s, *end = s + len;
    long wd = 0;
    while (p < end && *p >= '0' && *p <= '9' && wd <= PAT_WIDTH)
        wd = wd * 10 + (*p++ - '0');
    while (p < end && *p >= '0' && *p <= '9')
        ++p;
    if (p == s || p == end || *p != ',') return RC_PENDING_ERROR;
    if (wd < 1) return RC_ERROR;
    if (++p == end || (*p == '#' && p + 1 == end)) return RC_PENDING_ERROR;
    if (wd > PAT_WIDTH) return RC_ERROR;
    *width = static_cast<int>(wd);
    int n = 0;
    if (*p == '#') {
        ++p;
        long digits = end - p, per_row = (wd + 3) / 4;
        if ((digits + per_row - 1) / per_row > PAT_ROWS) return RC_ERROR;
        for (long k = 0; k < digits; ++k) {
            int v = hexval(p[k]);
            if (v < 0) return RC_PENDING_ERROR;
            if (k % per_row == 0) bits[n++] = 0;
            bits[n - 1] = (bits[n - 1] << 4) | static_cast<unsigned>(v);
        }
    } else {
        for (;;) {
            unsigned v = 0;
            for (; p < end && *p >= '0' && *p <= '9'; ++p)
                v = v * 10 + static_cast<unsigned>(*p - '0');
            if (n == PAT_ROWS) return RC_ERROR;
            bits[n++] = v;
            if (p == end) break;
            if (*p != ',') {
                rec_error(205, nullptr);
                return RC_PENDING_ERROR;
            }
            ++p;
        }
    }
    if (static_cast<long>(n) * ((wd + 7) / 8) > PAT_BYTES) return RC_ERROR;
    *nbits = n;
    return RC_OK;
}

// Makes the bitmap of `rows` rows of width w, ceil(w / 8) bytes each, lowest byte first,
// the stipple of w's GC.
void set_stipple(wbp b, const unsigned char *data, int width, int rows) {
    Display *d = xdisplay(b);
    Pixmap bm = XCreateBitmapFromData(d, b->window->pix, reinterpret_cast<const char *>(data),
                                      static_cast<unsigned>(width), static_cast<unsigned>(rows));
    XSetStipple(d, b->context->gc, bm);
    XSync(d, False);
    XFreePixmap(d, bm);
}

void SetPatternBits(wbp w, int width, const unsigned *bits, int nbits) {
    unsigned char data[PAT_BYTES];
    int per_row = (width + 7) / 8, k = 0;
    for (int r = 0; r < nbits; ++r)
        for (int b = 0; b < per_row; ++b)
            data[k++] = static_cast<unsigned char>(bits[r] >> (8 * b));
    set_stipple(w, data, width, nbits);
}

// Keeps a copy of s (len bytes) as the name of w's pattern; false, with error 305
// recorded, when there is no room.
bool keep_pattern_name(wcp wc, const char *s, long len) {
    char *copy = static_cast<char *>(std::malloc(static_cast<size_t>(len) + 1));
    if (copy == nullptr) {
        rec_error(305, nullptr);
        return false;
    }
    std::memcpy(copy, s, static_cast<size_t>(len));
    copy[len] = '\0';
    std::free(wc->patternname);
    wc->patternname = copy;
    return true;
}

} // namespace

// The name changes only with the pattern: the attribute reports the one in force.
rc_t SetPattern(wbp w, const char *s, long len) {
    wcp wc = w->context;
    if (len > 0 && *s >= '0' && *s <= '9') {
        int width, nbits;
        unsigned bits[PAT_ROWS];
        rc_t rc = parsepattern(s, len, &width, &nbits, bits);
        if (rc == RC_PENDING_ERROR) rec_error(145, nullptr);
        if (rc != RC_OK) return rc;
        if (wc->gc != nullptr) SetPatternBits(w, width, bits, nbits);
    } else {
        int i = si_s2i(siPatternSyms, s, len);
        if (i < 0) return RC_ERROR;
        if (wc->gc != nullptr) set_stipple(w, patbits[i], 8, 8);
    }
    if (s == wc->patternname) return RC_OK;
    return keep_pattern_name(wc, s, len) ? RC_OK : RC_PENDING_ERROR;
}

// ---- The built-in functions ----

signal_t ZDrawPoint(int nargs, dptr cargp) {
    return draw_points(nargs, cargp, Poly::points);
}

signal_t ZDrawLine(int nargs, dptr cargp) {
    return draw_points(nargs, cargp, Poly::lines);
}

signal_t ZDrawPolygon(int nargs, dptr cargp) {
    return draw_points(nargs, cargp, Poly::polygon);
}

signal_t ZFillPolygon(int nargs, dptr cargp) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    if (args.n == 0 || args.n % 2 != 0) return bad_count();
    XPoint *p = point_array(args.n / 2);
    if (p == nullptr) return SIGNAL_FAIL;
    int bad = all_points(w, args, p);
    if (bad < 0)
        on_both(w->window, [&](Drawable d) {
            XFillPolygon(xdisplay(w), d, gc_of(w), p, args.n / 2, Complex, CoordModeOrigin);
        });
    std::free(p);
    if (bad >= 0) return fail_with(101, &args.a[bad]);
    return give_window(cargp, first);
}

signal_t ZDrawSegment(int nargs, dptr cargp) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    if (args.n == 0 || args.n % 4 != 0) return bad_count();
    XSegment s[BATCH];
    int k = 0;
    auto send = [&] {
        on_both(w->window, [&](Drawable d) { XDrawSegments(xdisplay(w), d, gc_of(w), s, k); });
        k = 0;
    };
    for (int i = 0; i < args.n; i += 4) {
        XPoint a, b;
        int bad = point_at(w, args, i, &a);
        if (bad < 0) bad = point_at(w, args, i + 2, &b);
        if (bad >= 0) return fail_with(101, &args.a[bad]);
        s[k++] = {a.x, a.y, b.x, b.y};
        if (k == BATCH) send();
    }
    if (k > 0) send();
    return give_window(cargp, first);
}

signal_t ZDrawCurve(int nargs, dptr cargp) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    if (args.n == 0 || args.n % 2 != 0) return bad_count();
    long n = args.n / 2;
    XPoint *p = point_array(n + 2);
    if (p == nullptr) return SIGNAL_FAIL;
    int bad = all_points(w, args, p + 1);
    if (bad >= 0) {
        std::free(p);
        return fail_with(101, &args.a[bad]);
    }
    bool closed = n > 1 && p[1].x == p[n].x && p[1].y == p[n].y;
    p[0] = closed ? p[n - 1] : p[1];
    p[n + 1] = closed ? p[2] : p[n];
    bool ok = true;
    if (n == 2)
        send_points(w, Poly::lines, p + 1, 2);
    else if (n >= 3)
        ok = genCurve(w, p, n + 2);
    std::free(p);
    if (!ok) return fail_with(305, nullptr);
    return give_window(cargp, first);
}

signal_t ZDrawRectangle(int nargs, dptr cargp) {
    return do_rects(nargs, cargp, Rect::outline);
}

signal_t ZFillRectangle(int nargs, dptr cargp) {
    return do_rects(nargs, cargp, Rect::fill);
}

signal_t ZEraseArea(int nargs, dptr cargp) {
    return do_rects(nargs, cargp, Rect::erase);
}

signal_t ZDrawArc(int nargs, dptr cargp) {
    return do_arcs(nargs, cargp, false);
}

signal_t ZFillArc(int nargs, dptr cargp) {
    return do_arcs(nargs, cargp, true);
}

signal_t ZDrawCircle(int nargs, dptr cargp) {
    return circles(nargs, cargp, false);
}

signal_t ZFillCircle(int nargs, dptr cargp) {
    return circles(nargs, cargp, true);
}

signal_t ZCopyArea(int nargs, dptr cargp) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    wbp w2 = w;
    if (args.n > 0 && args.a[0].dword == DW_FILE) {
        w2 = open_window(&args.a[0]);
        if (w2 == nullptr) return SIGNAL_FAIL;
        ++args.a;
        --args.n;
    }
    long x, y, width, height;
    int bad = rectargs(w, args, 0, &x, &y, &width, &height);
    if (bad >= 0) return fail_with(101, &args.a[bad]);
    // The destination is a point: only its x and y are read, the destination's origin
    // applied; the default is the destination canvas's top left corner, as for rectangles.
    long x2, y2;
    wcp wc2 = w2->context;
    if (!int_or(args, 4, -static_cast<long>(wc2->dx), &x2)) return fail_with(101, &args.a[4]);
    if (!int_or(args, 5, -static_cast<long>(wc2->dy), &y2)) return fail_with(101, &args.a[5]);
    x2 += wc2->dx;
    y2 += wc2->dy;
    if (w->window->display == w2->window->display)
        copy_same_display(w, w2, x, y, width, height, x2, y2);
    else if (copy_other_display(w, w2, x, y, width, height, x2, y2) != RC_OK)
        return SIGNAL_FAIL;
    return give_window(cargp, first);
}

signal_t ZClip(int nargs, dptr cargp) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    wcp wc = w->context;
    if (args.n == 0) {
        wc->clipx = wc->clipy = 0;
        wc->clipw = wc->cliph = -1;
    } else {
        long x, y, width, height;
        int bad = rectargs(w, args, 0, &x, &y, &width, &height);
        if (bad >= 0) return fail_with(101, &args.a[bad]);
        wc->clipx = static_cast<int>(x - wc->dx);
        wc->clipy = static_cast<int>(y - wc->dy);
        wc->clipw = static_cast<int>(width);
        wc->cliph = static_cast<int>(height);
    }
    set_clip(w);
    return give_window(cargp, first);
}

signal_t ZPattern(int nargs, dptr cargp) {
    int first;
    Args args;
    wbp w = drawing_window(nargs, cargp, &first, &args);
    if (w == nullptr) return SIGNAL_FAIL;
    char sbuf[MAX_CVT];
    descrip s;
    if (args.n == 0 || !cnv_tstr(sbuf, &args.a[0], &s)) return fail_with(103, &nulldesc);
    rc_t rc = SetPattern(w, s.vword.sptr, s.dword);
    if (rc == RC_PENDING_ERROR) return fail_with(t_errornumber, &args.a[0]);
    if (rc == RC_ERROR) return SIGNAL_FAIL;
    return give_window(cargp, first);
}
