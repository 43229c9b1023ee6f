// Support routines of the input/output functions: reading lines and blocks of bytes,
// writing strings, sleeping and raw terminal input, shared by fsys.cpp and !f.
#pragma once

#include <cstdio>

#include "blocks.h"
#include "descrip.h"
#include "interp.h"

// Bytes of one piece of a line as read() accumulates it.
constexpr int LINE_CHUNK = 512;
// Bytes of one piece of a line as element generation over a file accumulates it.
constexpr int ELEM_CHUNK = 257;

// Sets the event-poll countdown so that window events are looked at again soon; done
// before input and output operations.
inline void io_poll_adjust() {
    pollctr = (pollctr >> 1) + 1;
}

// Reads one line of fbp's stream into buf, at most maxi bytes, the terminator not stored.
// LF ends a line; so do CR and CR LF unless fbp is untranslated. Returns the number of
// bytes stored; -1 at end of file with nothing read; -2 when maxi bytes are stored and
// another byte of the line follows (that byte is pushed back).
int getstrg(char *buf, int maxi, b_file *fbp);

// Reads up to len elements of width bytes into s; returns the number of elements read.
word longread(char *s, int width, word len, FILE *fd);

// Writes the string d to f: RC_OK, or RC_ERROR when not every byte was written.
rc_t putstr(FILE *f, const descrip *d);

// Writes len bytes of s to file; returns len, or -1 if fewer were written.
long longwrite(const char *s, long len, FILE *file);

// Sleeps n milliseconds (none when n <= 0); RC_OK.
rc_t idelay(word n);

// One byte from standard input's descriptor with canonical input off, echo off (getch) or
// on (getche); the byte (0 .. 255) or -1. The terminal's mode is restored before return,
// and also when a terminating signal arrives while waiting.
int rchar(int with_echo);
inline int getch() {
    return rchar(0);
}
inline int getche() {
    return rchar(1);
}

// Non-zero when standard input has a byte ready.
int kbhit();

// The next line of file *fd (or, for a directory, its next entry name) as a new string in
// *result, a line being accumulated in pieces of `piece` bytes (LINE_CHUNK or ELEM_CHUNK)
// so that lines of any length come back whole. Checks that the file is open for reading
// (error 212), repositions a stream last written and marks the file as being read.
// SIGNAL_RETURN with the line, or SIGNAL_FAIL at end of file or after a reported error
// that was converted into failure. *fd may lie on the interpreter stack; the routine
// tends its own copy.
signal_t file_line(const descrip *fd, dptr result, int piece);

// The common preparation of read, reads and !f for file f, which is open for reading:
// a stream last written is repositioned where it stands; FST_READING is set.
void begin_read(b_file *f);
