// Shared set-up of the unit tests that call run-time routines directly: string and block
// regions of their own, made once per test program and emptied before each test.
#pragma once

#include <cstdlib>

#include "errmsg.h"
#include "ralc.h"

// Makes the current regions a pair of empty 1 MB regions, with collector stress off.
inline void use_empty_regions() {
    gc_stress = false;
    static region *strings = newregion(0, 1 << 20), *blocks = newregion(0, 1 << 20);
    curstring = strings;
    curblock = blocks;
    strings->free = strings->base;
    blocks->free = blocks->base;
}

// Fresh current regions of the given sizes for one test, given back when it ends; collector
// stress off, no recorded error.
struct OwnRegions {
    region *str, *blk;
    OwnRegions(uword strbytes, uword blkbytes)
        : str(newregion(0, strbytes)), blk(newregion(0, blkbytes)) {
        curstring = str;
        curblock = blk;
        gc_stress = false;
        t_errornumber = 0;
    }
    ~OwnRegions() {
        for (region *r : {str, blk}) {
            free(r->base);
            free(r);
        }
    }
    bool ok() const { return str != nullptr && blk != nullptr; }
};
