// The records behind a window value: displays, drawing contexts, canvases and bindings,
// with colours and fonts, their chains and the routines that make, share and free them.
// Private to the graphics subsystem: this and the files beside it are the only code that
// includes Xlib.
#pragma once

#include <cstdint>

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <string_view>

#include "descrip.h"
#include "graphics.h"
#include "imgdata.h"

// ---- Flags and codes ----

// Canvas bits.
constexpr int WSB_DESTROYING = 0x1; // a DestroyNotify of our own destruction is expected
constexpr int WSB_CURSOR = 0x2;     // the text cursor is shown while waiting for input
constexpr int WSB_CLOSED = 0x40;    // the window value has been closed
constexpr int WSB_RESIZE = 0x80;    // the user may resize the window
constexpr int WSB_EXPOSED = 0x100;  // the window has been shown once since mapping
constexpr int WSB_ECHO = 0x400;     // typed characters are echoed

// Context bits.
constexpr int WCB_REVERSE = 0x8;
constexpr int WCB_DRAWREVERSE = 0x10;

// Canvas states.
constexpr int CANVAS_NORMAL = 1;
constexpr int CANVAS_ICONIC = 3;
constexpr int CANVAS_ROOT = 4;
constexpr int CANVAS_MAXIMAL = 5;
constexpr int CANVAS_HIDDEN = 6;

// Colour kinds.
constexpr int CLR_SHARED = 0;
constexpr int CLR_MUTABLE = 1;

// A window position not given yet.
constexpr int POS_UNSET = static_cast<int>(0x80000001u);

// Cursor-font glyphs: codes are even, a canvas stores code / 2.
constexpr int NUM_CURSORS = 78;

// ---- Records ----

struct wcolor {
    unsigned long c; // X pixel value
    int refcount;    // holders; 0 means free for reuse
    int type;        // CLR_SHARED or CLR_MUTABLE
    int next;        // next entry in the same colour-cache bucket, 0 ends it
    unsigned short r, g, b;
    char name[46];
};
using wclrp = wcolor *;

struct _wfont {
    int refcount, serial;
    _wfont *previous, *next;
    char *name;
    int height; // ascent + descent
    XFontStruct *fsp;
};
using wfp = _wfont *;

struct _wdisplay {
    int refcount, serial;
    char name[64];
    Display *display;
    Visual *visual;
    GC icongc;
    Colormap cmap;
    double gamma;
    int screen;
    int numFonts;
    wfp fonts; // head is always "fixed"
    int numColors, cpSize;
    wclrp *colrptrs; // entry 0 black, entry 1 white
    Cursor cursors[NUM_CURSORS];
    _wdisplay *previous, *next;
    int *rgbhash; // colour-cache buckets (TrueColor only), made on first use
};
using wdp = _wdisplay *;

struct _wcontext {
    int refcount, serial;
    _wcontext *previous, *next;
    int clipx, clipy, clipw, cliph; // clipw < 0: no clipping
    char *patternname;              // null: "black"
    wfp font;
    int dx, dy;
    int fillstyle, drawop;
    double gamma;
    int bits;
    wdp display;
    GC gc;
    wclrp fg, bg;
    int linestyle, linewidth, leading;
};
using wcp = _wcontext *;

struct _wstate {
    int refcount, serial;
    _wstate *previous, *next;
    int pixheight, pixwidth;
    char *windowlabel, *iconimage, *iconlabel;
    int y, x;
    int pointery, pointerx;
    int posy, posx;
    unsigned int height, width;
    int bits;
    int theCursor;
    word timestamp;
    char eventQueue[256];
    int eQfront, eQback;
    descrip filep, listp;
    wdp display;
    Window win;
    Pixmap pix, initialPix;
    Window iconwin;
    Pixmap iconpix;
    int normalx, normaly, normalw, normalh;
    int numColors;
    short theColors[256];
    int numiColors;
    short iconColors[256];
    int iconic;
    int iconx, icony;
    unsigned int iconw, iconh;
    long wmhintflags;
    imgdata initimage, initicon; // pictures given before mapping, drawn by wmap
};
using wsp = _wstate *;

struct _wbinding {
    int refcount, serial;
    _wbinding *previous, *next;
    wcp context;
    wsp window;
};

// ---- Name tables ----

// A name table: element 0 holds a null name and the number n of entries; elements 1 .. n
// are sorted by name in byte order.
struct stringint {
    const char *s;
    int i;
};

// True when table holds n entries after element 0, in strictly increasing byte order (for
// the static checks of the tables).
template <size_t N>
constexpr bool names_in_order(const stringint (&table)[N]) {
    if (table[0].i != static_cast<int>(N) - 1) return false;
    for (size_t k = 2; k < N; ++k)
        if (!(std::string_view(table[k - 1].s) < std::string_view(table[k].s))) return false;
    return true;
}

// The number of the entry named s (len bytes), or -1.
int si_s2i(const stringint *table, const char *s, long len);
// The name of the first entry numbered i, or null.
const char *si_i2s(const stringint *table, int i);

extern const stringint cursorsyms[];
extern const stringint drawops[];

// ---- Chains and allocation ----

extern wdp wdsplys;
extern wcp wcntxts;
extern wsp wstates;
extern _wbinding *wbndngs;

// Each returns the new record, or null; allocation failure records error 305, a display
// that cannot be reached records nothing.
wdp alc_display(const char *name);
wcp alc_context(wbp w);
wcp clone_context(wbp w);
wsp alc_winstate();
wbp alc_wbinding();

// Points wc at display wd and takes wd's default colours and font, counting each reference;
// wc's earlier display, colours and font are the caller's to release.
void use_display(wcp wc, wdp wd);

// Drop one reference; the last frees. free_window: 0, or -1 when the window manager killed
// a window meanwhile.
void free_binding(wbp w);
void free_context(wcp wc);
void free_display(wdp wd);
int free_window(wsp ws);

// Gives binding w the context of w2: RC_OK, or RC_ERROR when they are on different displays.
rc_t rebind(wbp w, wbp w2);

// The canvas with a pending event that Active reports, or null (error 141 recorded when
// the window manager destroyed a window).
wsp getactivewindow();

// Drops one reference of entry c.
void free_color(wdp wd, wclrp c);

// A new font record (reference count 1) for X font fsp named s, or null.
wfp new_font(const char *s, XFontStruct *fsp);

// ---- The arguments of the graphics functions (fwindow.cpp) ----

inline b_file &file_of(const descrip &d) {
    return d.vword.bptr->file;
}
inline bool is_window(const descrip &d) {
    return d.dword == DW_FILE && (file_of(d).status & FST_WINDOW);
}
inline bool is_open_window(const descrip &d) {
    const b_file &f = file_of(d);
    return (f.status & (FST_READ | FST_WRITE)) && !(f.fd.wb->window->bits & WSB_CLOSED);
}

// The binding of window *d, which must be a window (error 140) that is open (error 142);
// null after a reported error.
wbp open_window(dptr d);

// The window a graphics function works on: its first argument when that is a file, else
// &window. *first is the index of the function's own first argument. Null after an error.
wbp window_arg(int nargs, dptr cargp, int *first);

// The window value a function returns: its explicit window argument, else &window.
signal_t give_window(dptr cargp, int first);

// The arguments of a graphics function after its window: a[0 .. n-1].
struct Args {
    dptr a;
    int n;
    // Argument i, or null when the call has fewer.
    dptr at(int i) const { return i < n ? &a[i] : &nulldesc; }
};

// A rectangle from args[i .. i+3], in window coordinates: x and y default to the canvas's
// left and top edge, width and height to the rest of the canvas; a negative extent goes to
// the left (up) of x (y). -1, or the index of the argument that is not an integer.
int rectargs(wbp w, const Args &args, int i, long *x, long *y, long *width, long *height);

// The X rectangle of the area (x, y, width, height) in window coordinates, cut to what the
// 16-bit fields of the X records can reach (never wrapped round).
XRectangle xrect(long x, long y, long width, long height);

// The X rectangle of context wc's clip rectangle, with its drawing origin.
XRectangle clip_rect(wcp wc);

// ---- Helpers shared by the graphics modules ----

// The code of the last request the server refused (0: none since it was reset). Refused
// requests do not end the program; the routines that must know reset this and synchronise.
extern int last_x_error;

// The largest width or height of a canvas, in pixels.
constexpr long MAX_CANVAS = 32767;

inline Display *xdisplay(wbp w) {
    return w->window->display->display;
}

// The X font behind w's context.
inline XFontStruct *xfont(wbp w) {
    return w->context->font->fsp;
}

// Calls draw(d) with the canvas's X window, when it has one, and then with its backing
// pixmap: every figure goes to both, so that the pixmap holds the whole picture.
template <class F>
void on_both(wsp ws, F draw) {
    if (ws->win != 0) draw(static_cast<Drawable>(ws->win));
    draw(static_cast<Drawable>(ws->pix));
}

// v cut to the range of an int: window coordinates computed from program values.
inline int clamp_int(long long v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
}

// v cut to the 16-bit range of the coordinates in X requests: a place beyond it stays out
// of sight at its end rather than wrapping round into view.
inline short clamp_short(long long v) {
    return static_cast<short>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The foreground pixel the GC draws with (foreground xor background in reverse drawing).
unsigned long gc_foreground(wcp wc);
// Each puts fields of wc into v and gives the mask of the fields it set: the colours, font,
// fill and cap style (gc_values); the line width, style and dash length (line_values).
unsigned long gc_values(wcp wc, XGCValues *v);
unsigned long line_values(wcp wc, XGCValues *v);

// Draws the icon window of ws: its icon image, or else its icon label.
void draw_icon(wsp ws);

// The canvas whose X window or icon window is win, or null.
wsp find_canvas(Window win);

// A condition of wait_for: the canvas's X window is gone.
inline bool has_no_window(wsp ws) {
    return ws->win == 0;
}

// Handles the events of display wd until done(ws) holds or the window manager kills a
// window (then -1); 0 when done. Every wait for the server goes through here.
int wait_for(wdp wd, wsp ws, bool (*done)(wsp));

// Processes the pending events of display wd; -1 when the window manager killed a window.
int handle_pending(wdp wd);

// Enlarges w's pixmap to at least width x height: 1, or 0 when no pixmap could be made.
int resizePixmap(wbp w, int width, int height);

// Maps the window of binding w: RC_OK, RC_ERROR or RC_PENDING_ERROR.
rc_t wmap(wbp w);

// Reads or writes one attribute given as the text s (len bytes). For a query the value is
// left in *answer (an integer, a real, null, or a string into abuf or a constant).
rc_t wattrib(wbp w, const char *s, long len, dptr answer, char *abuf);

// Carries out a change of position (1), size (2) or both (3) recorded by wattrib.
rc_t do_config(wbp w, int status);

// XSync of w's display without discarding events; every display when w is null.
void wsync(wbp w);

// Frees the binding of window value *f, which has just been uncoupled: RC_OK, or
// RC_PENDING_ERROR when its label could not be kept for its image.
rc_t wuncouple(dptr f);

// Rings the bell at volume v (-100 .. 100).
void walert(wbp w, int volume);
void raiseWindow(wbp w);
void lowerWindow(wbp w);

// The X resource prog.opt of w's display: RC_OK with the text in *answer (a constant
// owned by Xlib), or RC_ERROR.
rc_t getdefault(wbp w, const char *prog, const char *opt, const char **answer);

// Sets the clip rectangle of w's context (clipw < 0: none) on its GC, when it has one.
void set_clip(wbp w);

// ---- Drawing, text and fonts (rdraw.cpp, rtext.cpp, rfont.cpp) ----

// Makes the pattern named or described by s (len bytes) w's fill pattern: RC_OK; RC_ERROR
// for an unknown name or a pattern beyond the limits; RC_PENDING_ERROR with the error
// recorded. Before mapping only the name is kept; wmap sets it.
rc_t SetPattern(wbp w, const char *s, long len);

// Makes the font that description s names w's font: RC_OK, or RC_ERROR when there is none.
rc_t setfont(wbp w, const char *s);
// ---- Colours (rcolor.cpp) ----

// A new entry (reference count 1) of wd's colour table, a free one reused unless the
// visual is TrueColor: its index, or -1 with error 305 recorded.
int alc_centry(wdp wd);
// A new shared entry named name (its first characters that fit) for pixel, already
// allocated, whose colour is rgb's: its index, or -1 with error 305 recorded.
int add_shared_color(wdp wd, const char *name, unsigned long pixel, const XColor &rgb);

// The linear intensities of colour text s after its leading white space: the forms of
// parse_plain_color, then the colour names of w's server (w may be null). RC_OK or RC_ERROR.
rc_t parsecolor(wbp w, const char *s, long *r, long *g, long *b);

// A shared colour of w's display for linear intensities r, g, b under the name s, held by
// w's canvas (or its icon); null when no colour cell can be had. alc_color parses s first.
wclrp alc_rgb(wbp w, const char *s, long r, long g, long b, bool is_iconcolor);
wclrp alc_color(wbp w, const char *s);

// Foreground and background by colour text (a negative number: a mutable colour).
rc_t setfg(wbp w, const char *s);
rc_t setbg(wbp w, const char *s);
// The context's gamma; the colours are encoded anew.
rc_t setgamma(wbp w, double gamma);

// The colours held by canvas ws given back: extent 0, all but the foreground and
// background of context keep; 2, all; 1, the icon's.
void free_xcolors(wsp ws, int extent, wcp keep);
// The canvas of w2 takes a reference to every shared colour w's canvas holds.
void copy_colors(wbp w, wbp w2);

// The linear form of a colour the server reports (16-bit device intensities).
LinearColor lcolor(wbp w, unsigned short r, unsigned short g, unsigned short b);

// The display of w takes a private copy of its colormap, once: true when it did now.
bool go_virtual(wbp w);

// The mutable colour number of display entry c, or 0 when it is a shared colour.
long mutable_number(wclrp c);

// ---- Images (rimage.cpp) ----

// Draws the palette picture *imd at (x, y) of the canvas: the number of
// colours replaced by black or white, or -1 when no image could be made.
int strimage(wbp w, int x, int y, const imgdata *imd);

// Reads an XBM or XPM file into a new pixmap of the screen's depth: the pixmap, or 0 (the
// file cannot be read, or claims a picture beyond the limits). *status is 1 when libXpm
// could not allocate every colour. atorigin: the picture goes to the top left, so the
// canvas's colours may be given back first when it covers the canvas.
Pixmap loadimage(wbp w, const char *name, unsigned *width, unsigned *height, bool atorigin,
                 int *status);

// The picture of an icon: a GIF, PNG, XBM or XPM file in a new pixmap, or 0.
Pixmap load_icon(wbp w, const char *name, unsigned *width, unsigned *height);

// The attributes image and iconimage: RC_OK, RC_ERROR or RC_PENDING_ERROR.
rc_t setimage(wbp w, const char *s);
rc_t seticonimage(wbp w, const char *s);
