// Window input inside the graphics subsystem: the X events that become entries of a
// canvas's event queue, and the routines that take them out again.
#pragma once

#include "wrec.h"

// The window of the last event (null until a window is opened).
extern descrip lastEventWin;

// The most characters one key press may type.
constexpr int KEY_CHARS = 10;

// What key press *event types: -1, nothing (a modifier key); 0, no character, its key
// symbol is in *k; n > 0, the n characters placed in s (room for KEY_CHARS).
int translate_key_event(XKeyEvent *event, char *s, KeySym *k);

// A key, button, pointer-motion or client-message event e of canvas ws: queued as the
// program sees it. 0, or -1 when it is the window manager's request to end the program.
int input_event(wsp ws, const XEvent &e);

// A configure event of ws's window, before the canvas takes the new size: keeps the text
// position inside the window, records the position and queues a resize event when the
// window has been shown and its size changes.
void config_event(wsp ws, const XConfigureEvent &e);

// Asks the window manager of ws's new window to send a request, not to end the program's
// connection, when the user closes the window.
void accept_delete_request(wsp ws);

// Makes window value *f, whose binding is w, the window of the last event, saving its
// font's width and ascent and its leading.
void set_event_window(wbp w, const descrip *f);

// Takes the next event of w's queue, waiting for one, and sets the keywords of the last
// event; the event's value is left in *res (a tended place). 0; -1, the window manager
// ended the program; -2, the queue held no whole event.
int wgetevent(wbp w, dptr res);

// The pointer position in w's window (also kept in the canvas), or on the screen of the
// first display: RC_OK, or RC_ERROR when there is no window or no display.
rc_t query_pointer(wbp w, XPoint *p);
rc_t query_rootpointer(XPoint *p);
