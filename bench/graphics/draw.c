/* The Xlib requests of draw.tarn, made directly: the same window, backing pixmap and GC,
   and each figure drawn on the window and then on the pixmap, as the interpreter draws. */
#include <X11/Xlib.h>
#include <stdio.h>

/* Draws four kinds of figure 50000 times with one GC, each on a window and then on a pixmap of the
   same size. Drawing starts once the window has been exposed, and the final XSync waits until the
   server has handled every request before the count is printed. */
int main(void) {
    Display *d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    int s = DefaultScreen(d);
    unsigned long black = BlackPixel(d, s), white = WhitePixel(d, s);
    Window win = XCreateSimpleWindow(d, RootWindow(d, s), 0, 0, 400, 300, 1, black, white);
    Pixmap pix = XCreatePixmap(d, RootWindow(d, s), 400, 300, DefaultDepth(d, s));
    XFontStruct *font = XLoadQueryFont(d, "fixed");
    XGCValues v;
    v.foreground = black;
    v.background = white;
    v.font = font->fid;
    v.cap_style = CapProjecting;
    v.fill_style = FillSolid;
    v.line_style = LineSolid;
    v.line_width = 1; /* the line width of a new window */
    GC gc = XCreateGC(d, pix,
                      GCForeground | GCBackground | GCFont | GCFillStyle | GCCapStyle |
                          GCLineStyle | GCLineWidth,
                      &v);
    XSetForeground(d, gc, white);
    /* A new pixmap has undefined contents, so it is filled with the background colour; the GC is
       white only for this fill. */
    XFillRectangle(d, pix, gc, 0, 0, 400, 300);
    XSetForeground(d, gc, black);
    /* Selected before the window is mapped, so that the first Expose cannot be missed. */
    XSelectInput(d, win, ExposureMask);
    XMapWindow(d, win);
    XEvent e;
    do
        XNextEvent(d, &e);
    while (e.type != Expose);
    Drawable both[2] = {win, pix};
    for (int i = 0; i < 50000; ++i) {
        /* The remainders keep the point inside 400 by 300: i = 400 gives x = 3, y = 107. */
        int x = i % 397, y = i % 293;
        XPoint p = {(short)x, (short)y};
        XPoint l[2] = {{(short)x, (short)y}, {(short)(399 - x), (short)(299 - y)}};
        XRectangle r = {(short)y, (short)(x % 290), 6, 4};
        for (int k = 0; k < 2; ++k)
            XDrawPoints(d, both[k], gc, &p, 1, CoordModeOrigin);
        for (int k = 0; k < 2; ++k)
            XDrawLines(d, both[k], gc, l, 2, CoordModeOrigin);
        for (int k = 0; k < 2; ++k)
            XFillRectangles(d, both[k], gc, &r, 1);
        for (int k = 0; k < 2; ++k)
            XDrawString(d, both[k], gc, x, y + 10, "tarn", 4);
    }
    XSync(d, False);
    /* Four figures a pass; the two copies of a figure count once. */
    printf("drew 200000 figures\n");
    XCloseDisplay(d);
    return 0;
}
