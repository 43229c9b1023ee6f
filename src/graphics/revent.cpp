// Window input: keys, buttons, pointer motion and resizing as the entries of a canvas's
// event queue; taking them out again for Event and for reading a window as a file, with
// the text cursor shown while the program waits; the state of the last event behind the
// keywords &x, &y, &row, &col, &interval, &control, &meta and &shift.
//
// An event takes three elements of the queue: its value (a one-character string, a key
// symbol or a mouse or resize code); x in the low 16 bits with the Control, Meta and Shift
// flags in bits 16, 17 and 18; y in the low 16 bits with the time since the canvas's
// previous event above them, as a 12-bit mantissa and a 4-bit exponent of 16.
#include <cstdint>

#include "errmsg.h"
#include "graphics.h"
#include "revent.h"
#include "rstruct.h"
#include "rsys.h"

descrip amperX = {DW_INTEGER, {0}};
descrip amperY = {DW_INTEGER, {0}};
descrip amperCol = {DW_INTEGER, {0}};
descrip amperRow = {DW_INTEGER, {0}};
descrip amperInterval = {DW_INTEGER, {0}};
int xmod_control, xmod_shift, xmod_meta;
descrip lastEventWin = {DW_NULL, {0}};

namespace {

// The font measures of the window of the last event, for &row and &col after it is closed.
int lastEvFWidth, lastEvLeading, lastEvAscent;

// Presses not yet matched by releases, over all windows; the button masks, the most
// recently pressed first.
int presscount;
unsigned buttonorder[3] = {Button1Mask, Button2Mask, Button3Mask};

constexpr word EV_PRESS = -1;   // -1, -2, -3: buttons 1, 2, 3 pressed
constexpr word EV_RELEASE = -3; // added to a press code
constexpr word EV_DRAG = -7;    // -7, -8, -9: moved with button 1, 2, 3 down
constexpr word EV_RESIZE = -10;

constexpr word FLAG_CONTROL = 1 << 16, FLAG_META = 1 << 17, FLAG_SHIFT = 1 << 18;

// ---- Queuing ----

// The time since the canvas's previous event, packed into 16 bits; 0 for an event without
// a time (t < 0) and for the canvas's first event. The clock of the server wraps around:
// a time before the last one counts as no time at all.
word interval_field(wsp ws, long t) {
    if (t < 0) return 0;
    uint32_t now = static_cast<uint32_t>(t);
    if (ws->timestamp == 0) ws->timestamp = static_cast<word>(now);
    uint32_t before = static_cast<uint32_t>(ws->timestamp);
    uint32_t iv = now > before ? now - before : 0;
    if (now > before) ws->timestamp = static_cast<word>(now);
    word e = 0;
    for (; iv > 0xFFF; iv >>= 4)
        ++e;
    return e * 0x1000 + iv;
}

// Appends the event with value *e at (x, y), of server time t (-1: none) and X modifier
// state, to ws's queue.
void qevent(wsp ws, descrip e, int x, int y, long t, unsigned state) {
    if (ws->listp.dword != DW_LIST) return;
    word flags = ((state & ControlMask) ? FLAG_CONTROL : 0) | ((state & Mod1Mask) ? FLAG_META : 0) |
                 ((state & ShiftMask) ? FLAG_SHIFT : 0);
    descrip xd = mk_int((x & 0xFFFF) | flags);
    descrip yd = mk_int((interval_field(ws, t) << 16) | (y & 0xFFFF));
    c_put(&ws->listp, &e);
    c_put(&ws->listp, &xd);
    c_put(&ws->listp, &yd);
}

bool queue_empty(wsp ws) {
    return ws->listp.dword != DW_LIST || ws->listp.vword.bptr->list.size == 0;
}

// ---- Keys and the mouse ----

void keypress(wsp ws, XKeyEvent ev) {
    ws->pointerx = ev.x;
    ws->pointery = ev.y;
    char s[KEY_CHARS];
    KeySym k = 0;
    int n = translate_key_event(&ev, s, &k);
    if (n < 0) return;
    if (n == 0) {
        qevent(ws, mk_int(static_cast<word>(k)), ev.x, ev.y, static_cast<long>(ev.time), ev.state);
        return;
    }
    for (int i = 0; i < n; ++i)
        qevent(ws, mk_str(1, &allchars[static_cast<unsigned char>(s[i])]), ev.x, ev.y,
               static_cast<long>(ev.time), ev.state);
}

// Moves button mask m to the front of buttonorder, the others keeping their order.
void to_front(unsigned m) {
    int i = 0;
    while (buttonorder[i] != m)
        ++i;
    for (; i > 0; --i)
        buttonorder[i] = buttonorder[i - 1];
    buttonorder[0] = m;
}

// Buttons 1, 2 and 3 are reported; the others (a wheel's, for one) are not.
void button(wsp ws, const XButtonEvent &ev) {
    if (ev.button < Button1 || ev.button > Button3) return;
    word code = EV_PRESS - static_cast<word>(ev.button - Button1);
    to_front(Button1Mask << (ev.button - Button1));
    if (ev.type == ButtonPress) {
        ++presscount;
    } else {
        if (presscount > 0) --presscount;
        code += EV_RELEASE;
        unsigned first = buttonorder[0];
        buttonorder[0] = buttonorder[1];
        buttonorder[1] = buttonorder[2];
        buttonorder[2] = first;
    }
    ws->pointerx = ev.x;
    ws->pointery = ev.y;
    qevent(ws, mk_int(code), ev.x, ev.y, static_cast<long>(ev.time), ev.state);
}

// A drag with the most recently pressed of the buttons that are down.
void motion(wsp ws, const XMotionEvent &ev) {
    if (presscount <= 0) return;
    for (unsigned m : buttonorder)
        if (ev.state & m) {
            word code = m == Button1Mask ? EV_DRAG : m == Button2Mask ? EV_DRAG - 1 : EV_DRAG - 2;
            ws->pointerx = ev.x;
            ws->pointery = ev.y;
            qevent(ws, mk_int(code), ev.x, ev.y, static_cast<long>(ev.time), ev.state);
            return;
        }
}

Atom delete_atom(Display *d) {
    return XInternAtom(d, "WM_DELETE_WINDOW", False);
}

bool is_delete_request(const XClientMessageEvent &ev) {
    return ev.format == 32 && static_cast<Atom>(ev.data.l[0]) == delete_atom(ev.display) &&
           ev.message_type == XInternAtom(ev.display, "WM_PROTOCOLS", False);
}

// A binding of canvas ws, for its font; null when none has a context.
wbp binding_of(wsp ws) {
    for (wbp w = wbndngs; w != nullptr; w = w->next)
        if (w->window == ws && w->context != nullptr) return w;
    return nullptr;
}

// ---- Waiting ----

bool has_input(wsp ws) {
    return !queue_empty(ws);
}

// Handles events until ws's queue holds something: 0, or -1 when the window manager ended
// the program. With one display the wait blocks in it; with several, every display is
// polled every 20 ms so that none is starved.
int await_input(wsp ws) {
    if (wdsplys != nullptr && wdsplys->next == nullptr && ws->display == wdsplys) {
        if (handle_pending(wdsplys) < 0) return -1;
        return wait_for(wdsplys, ws, has_input);
    }
    for (;;) {
        if (pollevent() < 0) return -1;
        if (has_input(ws)) return 0;
        idelay(20);
    }
}

// The text cursor: a bar under the baseline at the text position, drawn in the window
// only, so that the pixmap's copy of the same place takes it away again.
bool cursor_shown(wbp w) {
    wsp ws = w->window;
    return (ws->bits & WSB_CURSOR) && ws->win != 0 && w->context->gc != nullptr;
}

void postcursor(wbp w) {
    wsp ws = w->window;
    wcp wc = w->context;
    Display *d = xdisplay(w);
    XFontStruct *fs = xfont(w);
    XSetFunction(d, wc->gc, GXcopy);
    if (wc->bits & WCB_DRAWREVERSE) XSetForeground(d, wc->gc, wc->fg->c);
    XFillRectangle(d, ws->win, wc->gc, ws->x, ws->y, static_cast<unsigned>(fs->max_bounds.width),
                   static_cast<unsigned>(fs->descent));
    XSync(d, False);
}

void scrubcursor(wbp w) {
    wsp ws = w->window;
    wcp wc = w->context;
    Display *d = xdisplay(w);
    XFontStruct *fs = xfont(w);
    XCopyArea(d, ws->pix, ws->win, ws->display->icongc, ws->x, ws->y,
              static_cast<unsigned>(fs->max_bounds.width), static_cast<unsigned>(fs->descent),
              ws->x, ws->y);
    XSetFunction(d, wc->gc, wc->drawop);
    XSetForeground(d, wc->gc, gc_foreground(wc));
}

// Takes the next element of w's queue into *res, waiting for one: 1, or -1.
int wgetq(wbp w, dptr res) {
    wsp ws = w->window;
    if (queue_empty(ws)) {
        bool cursor = cursor_shown(w);
        if (cursor) postcursor(w);
        int rc = await_input(ws);
        if (cursor && cursor_shown(w)) scrubcursor(w);
        if (rc < 0) return -1;
    }
    if (!c_get(&ws->listp.vword.bptr->list, res)) syserr("wgetq: empty event queue");
    if (is_string(*res) && res->dword > 0) {
        // The characters read, for erasing their echo.
        ws->eventQueue[ws->eQfront] = *res->vword.sptr;
        ws->eQfront = (ws->eQfront + 1) % static_cast<int>(sizeof ws->eventQueue);
        ws->eQback = ws->eQfront;
    }
    return 1;
}

// ---- Rows and columns ----

// v, or the nearest integer a word holds.
word in_word(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<word>(v);
}

// The column of x and the row of y for characters fw wide and lines lead apart; a
// measure of 0 counts as 1.
word col_of(word x, int fw) {
    return x / (fw != 0 ? fw : 1) + 1;
}
word row_of(word y, int lead) {
    word r = y / (lead != 0 ? lead : 1);
    return y <= 0 ? r : r + 1;
}

// The measures of the window of the last event: of its font and context while it is open,
// else those saved when it became that window.
void event_measures(int *fw, int *lead, int *asc) {
    if (is_window(lastEventWin) && is_open_window(lastEventWin)) {
        wbp w = file_of(lastEventWin).fd.wb;
        *fw = xfont(w)->max_bounds.width;
        *lead = w->context->leading;
        *asc = xfont(w)->ascent;
        return;
    }
    *fw = lastEvFWidth;
    *lead = lastEvLeading;
    *asc = lastEvAscent;
}

// ---- Characters ----

// Takes events of w until one whose value is a character, left in *c: 1, -1 or -2.
int wgetchne(wbp w, int *c) {
    for (;;) {
        Tended<1> v;
        int rc = wgetevent(w, &v[0]);
        if (rc < 0) return rc;
        if (is_string(v[0]) && v[0].dword > 0) {
            *c = static_cast<unsigned char>(*v[0].vword.sptr);
            return 1;
        }
    }
}

// The same, with the character echoed when the canvas echoes typing.
int wgetche(wbp w, int *c) {
    int rc = wgetchne(w, c);
    if (rc < 0 || !(w->window->bits & WSB_ECHO) || *c >= 128) return rc;
    wputc(*c, w);
    if (*c == '\r') wputc('\n', w);
    return rc;
}

bool is_erase(int c) {
    return c == '\b' || c == 0x7F;
}

} // namespace

// ---- Events of the server ----

int input_event(wsp ws, const XEvent &e) {
    // A closed canvas that another binding still holds takes no more input.
    if (ws->bits & WSB_CLOSED) return 0;
    switch (e.type) {
    case KeyPress:
        keypress(ws, e.xkey);
        break;
    case ButtonPress:
        if (e.xbutton.window == ws->iconwin) {
            // A click on the icon opens the window again.
            if (ws->iconic == CANVAS_ICONIC) XMapWindow(e.xany.display, ws->win);
            ws->iconic = CANVAS_NORMAL;
            break;
        }
        button(ws, e.xbutton);
        break;
    case ButtonRelease:
        if (e.xbutton.window != ws->iconwin) button(ws, e.xbutton);
        break;
    case MotionNotify:
        if (e.xmotion.window != ws->iconwin) motion(ws, e.xmotion);
        break;
    case ClientMessage:
        return is_delete_request(e.xclient) ? -1 : 0;
    default:
        break;
    }
    return 0;
}

void config_event(wsp ws, const XConfigureEvent &e) {
    if (e.window != ws->win) {
        ws->iconx = e.x;
        ws->icony = e.y;
        return;
    }
    if (wbp w = binding_of(ws)) {
        int right = e.width - xfont(w)->max_bounds.width;
        if (ws->x > right) ws->x = right;
        if (ws->y > e.height) ws->y = e.height;
    }
    ws->posx = e.x;
    ws->posy = e.y;
    if (static_cast<unsigned>(e.width) == ws->width &&
        static_cast<unsigned>(e.height) == ws->height)
        return;
    if (ws->bits & WSB_EXPOSED) qevent(ws, mk_int(EV_RESIZE), e.width, e.height, -1, 0);
}

void accept_delete_request(wsp ws) {
    Display *d = ws->display->display;
    Atom a = delete_atom(d);
    XSetWMProtocols(d, ws->win, &a, 1);
}

void set_event_window(wbp w, const descrip *f) {
    lastEventWin = *f;
    lastEvFWidth = xfont(w)->max_bounds.width;
    lastEvLeading = w->context->leading;
    lastEvAscent = xfont(w)->ascent;
}

int wgetevent(wbp w, dptr res) {
    if (wgetq(w, res) < 0) return -1;
    b_list *q = &w->window->listp.vword.bptr->list;
    if (q->size < 2) return -2;
    descrip xd, yd;
    c_get(q, &xd);
    c_get(q, &yd);
    if (!is_integer(xd) || !is_integer(yd)) return -2;
    word xv = xd.vword.integr, yv = yd.vword.integr;
    wcp wc = w->context;
    amperX.vword.integr = in_word(static_cast<int64_t>(static_cast<int16_t>(xv & 0xFFFF)) - wc->dx);
    amperY.vword.integr = in_word(static_cast<int64_t>(static_cast<int16_t>(yv & 0xFFFF)) - wc->dy);
    amperCol.vword.integr = col_of(amperX.vword.integr, xfont(w)->max_bounds.width);
    amperRow.vword.integr = row_of(amperY.vword.integr, wc->leading);
    xmod_control = (xv & FLAG_CONTROL) != 0;
    xmod_meta = (xv & FLAG_META) != 0;
    xmod_shift = (xv & FLAG_SHIFT) != 0;
    // An interval of the server's 32-bit clock may exceed the largest integer.
    amperInterval.vword.integr =
        in_word(static_cast<int64_t>((yv >> 16) & 0xFFF) << (4 * ((yv >> 28) & 7)));
    return 0;
}

rc_t query_pointer(wbp w, XPoint *p) {
    wsp ws = w->window;
    *p = {0, 0};
    if (ws->win == 0 || ws->display->display == nullptr) return RC_ERROR;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(xdisplay(w), ws->win, &root, &child, &rx, &ry, &wx, &wy, &mask);
    ws->pointerx = wx;
    ws->pointery = wy;
    *p = {static_cast<short>(wx), static_cast<short>(wy)};
    return RC_OK;
}

rc_t query_rootpointer(XPoint *p) {
    if (wdsplys == nullptr && alc_display(nullptr) == nullptr) return RC_ERROR;
    Display *d = wdsplys->display;
    if (d == nullptr) return RC_ERROR;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    *p = {static_cast<short>(rx), static_cast<short>(ry)};
    return RC_OK;
}

// ---- Reading a window as a file ----

namespace {

// A line of w into buf, as wgetstrg.
int get_line(wbp w, char *buf, int maxi) {
    int n = 0;
    for (;;) {
        int c, rc = wgetche(w, &c);
        if (rc < 0) return rc;
        if (is_erase(c)) {
            if (n > 0) --n;
        } else if (c == '\n' || c == '\r') {
            return n;
        } else {
            buf[n++] = static_cast<char>(c);
            if (n == maxi) return -4;
        }
    }
}

// want characters of w into s, as wlongread.
int get_chars(wbp w, char *s, long want) {
    long n = 0;
    while (n < want) {
        int c, rc = wgetche(w, &c);
        if (rc < 0) return rc;
        if (is_erase(c)) {
            if (n > 0) --n;
        } else {
            s[n++] = static_cast<char>(c);
        }
    }
    return static_cast<int>(n);
}

} // namespace

// The echo of the last characters is sent at once: the program may compute for a while
// before it looks at the window again.
int wgetstrg(char *buf, int maxi, b_file *f) {
    wbp w = f->fd.wb; // f may move while the program waits
    int rc = get_line(w, buf, maxi);
    wflush(w);
    return rc;
}

int wlongread(char *s, int width, long len, b_file *f) {
    wbp w = f->fd.wb;
    int rc = get_chars(w, s, width * len);
    wflush(w);
    return rc;
}

// ---- The keywords of the last event ----

void xyrowcol(dptr kw) {
    if (kw != &amperX && kw != &amperY && kw != &amperCol && kw != &amperRow) return;
    int fw, lead, asc;
    event_measures(&fw, &lead, &asc);
    if (kw == &amperX)
        amperCol.vword.integr = col_of(amperX.vword.integr, fw);
    else if (kw == &amperY)
        amperRow.vword.integr = row_of(amperY.vword.integr, lead);
    else if (kw == &amperCol)
        amperX.vword.integr = in_word((static_cast<int64_t>(amperCol.vword.integr) - 1) * fw);
    else
        amperY.vword.integr =
            in_word((static_cast<int64_t>(amperRow.vword.integr) - 1) * lead + asc);
}
