// The window system as the rest of the run-time system sees it. Nothing here names an X
// type: the records behind a window binding are private to src/graphics/, and a build
// without libX11 links a version of these routines in which no window can be opened.
#pragma once

#include <cstdio>

#include "blocks.h"
#include "descrip.h"
#include "results.h"

struct _wbinding;
using wbp = _wbinding *;

// Opens a window named `name` (a NUL-terminated string) whose event queue is the list *lp;
// attr[0 .. n-1] are its attribute strings. The binding, or null with *err_index set:
// i >= 0, attribute i gave an error (error 145 with it); -1, open fails; -2, error 305.
wbp wopen(const char *name, const descrip *lp, dptr attr, int n, int *err_index);

// Records the window value *fp made for the new binding w (the canvas's first file value,
// and the window of the last event when there is none yet).
void wopened(wbp w, const descrip *fp);

// Closes window value *f for close(), which has set its status to FST_WINDOW alone: the
// canvas is marked closed and released unless another binding shares it, and the binding
// is freed; the file block keeps the serial numbers and label that its image shows.
// 0; -1 when the window manager ended the program; -2 when there was no room to keep the
// label (error recorded for err_msg(0, ...)).
int wclose(dptr f);

// Writes len bytes of s, or one character c, as text at the window's text position.
// RC_OK or RC_ERROR.
rc_t wputstr(wbp w, const char *s, long len);
rc_t wputc(int c, wbp w);

// Reads typed input of window f: as getstrg reads a line (wgetstrg) or as longread reads
// bytes (wlongread). The count, or -1 (window manager), -2 (malformed event queue), -3
// (no input: the read fails), -4 (wgetstrg: the piece filled buf, the line goes on).
int wgetstrg(char *buf, int maxi, b_file *f);
int wlongread(char *s, int width, long len, b_file *f);

// Sends buffered requests to the server: of w's display (wflush), or of every display when
// fp, about to be read, is a terminal (wflushall), so that the windows show everything the
// program has drawn while it waits for typed input.
void wflush(wbp w);
void wflushall(FILE *fp);

// The serial numbers of a window's canvas and context and its label, for images and
// ordering; false when fp is not a window.
bool window_ident(const b_file *fp, long *canvas, long *context, descrip *label);

// After an assignment to the keyword variable *kw: when it is &x, &y, &col or &row, its
// partner (&col, &row, &x, &y) is computed anew from the font of the last event's window.
void xyrowcol(dptr kw);

// Processes pending window-system events; returns the new poll countdown (400), or -1
// when the window manager has ended the program.
int pollevent();
