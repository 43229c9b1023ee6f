// The window system of a build without libX11: no window can be opened, so open() with
// mode "g" or "x" fails, and the routines that only ever see windows are never reached.
#include "cnv.h"
#include "graphics.h"
#include "interp.h"

wbp wopen(const char *, const descrip *, dptr, int, int *err_index) {
    *err_index = -1;
    return nullptr;
}

void wopened(wbp, const descrip *) {}

int wclose(dptr) {
    return 0;
}

rc_t wputstr(wbp, const char *, long) {
    return RC_ERROR;
}

rc_t wputc(int, wbp) {
    return RC_ERROR;
}

int wgetstrg(char *, int, b_file *) {
    return -3;
}

int wlongread(char *, int, long, b_file *) {
    return -3;
}

void wflush(wbp) {}

void wflushall(FILE *) {}

bool window_ident(const b_file *, long *, long *, descrip *) {
    return false;
}

void xyrowcol(dptr) {}

int pollevent() {
    return 400;
}
