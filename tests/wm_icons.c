/* A window manager reduced to what the graphics cases need of one: it takes over the
 * mapping of top-level windows and, for a window that asks to start as an icon and names
 * its own icon window, maps that icon window instead; a later request to map the window
 * maps it and takes the icon away. Configure requests are granted as asked. It returns
 * once it has taken over, and goes on in the background until the X server ends.
 * For the graphics cases, which run without a window manager.
 * Usage: wm_icons */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static int redirect_refused;

static int on_error(Display *d, XErrorEvent *e) {
    (void)d;
    if (e->request_code == 2 /* ChangeWindowAttributes */) redirect_refused = 1;
    return 0;
}

static int on_io_error(Display *d) {
    (void)d;
    _exit(0);
}

static int viewable(Display *d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

static void map_request(Display *d, Window w) {
    XWMHints *h = XGetWMHints(d, w);
    Window icon = 0;
    int iconic = 0;
    if (h != NULL) {
        if (h->flags & IconWindowHint) icon = h->icon_window;
        iconic = (h->flags & StateHint) && h->initial_state == IconicState;
        XFree(h);
    }
    if (icon != 0 && iconic && !viewable(d, icon)) {
        XMapWindow(d, icon);
    } else {
        if (icon != 0) XUnmapWindow(d, icon);
        XMapWindow(d, w);
    }
}

static void configure_request(Display *d, const XConfigureRequestEvent *e) {
    XWindowChanges c;
    c.x = e->x;
    c.y = e->y;
    c.width = e->width;
    c.height = e->height;
    c.border_width = e->border_width;
    c.sibling = e->above;
    c.stack_mode = e->detail;
    XConfigureWindow(d, e->window, (unsigned)e->value_mask, &c);
}

int main(void) {
    Display *d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "wm_icons: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(on_error);
    XSetIOErrorHandler(on_io_error);
    XSelectInput(d, DefaultRootWindow(d), SubstructureRedirectMask);
    XSync(d, False);
    if (redirect_refused) {
        fprintf(stderr, "wm_icons: another window manager is running\n");
        return 1;
    }
    fflush(NULL);
    pid_t pid = fork();
    if (pid < 0) {
        perror("wm_icons: fork");
        return 1;
    }
    if (pid > 0) _exit(0);
    /* Nothing the caller (or the test runner) waits on stays open here: only the
     * connection to the server. */
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        dup2(null, fd);
    long most = sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (most > 0 && most < 65536 ? most : 1024); ++fd)
        if (fd != ConnectionNumber(d)) close(fd);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapRequest)
            map_request(d, e.xmaprequest.window);
        else if (e.type == ConfigureRequest)
            configure_request(d, &e.xconfigurerequest);
        XFlush(d);
    }
}
