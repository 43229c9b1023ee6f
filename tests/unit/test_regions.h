// Shared set-up of the unit tests that call run-time routines directly: string and block
// regions of their own, and for routines that may collect, everything a collection needs.
#pragma once

#include <cstdlib>
#include <vector>

#include "errmsg.h"
#include "init.h"
#include "interp.h"
#include "ralc.h"
#include "rmemmgt.h"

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

// A run-time system that can collect, for tests whose routines may: a qualifier list, an
// empty &main whose interpreter stack has `slots` slots, the globals gl[0 .. n-1] (null) and
// no statics, the system allocators and collector stress off. Regions come from
// fresh_region; everything is given back when the object ends.
struct CollectableWorld {
    std::vector<region *> regions;
    b_coexpr *mainblk;

    CollectableWorld(descrip *gl, int n, int slots) {
        sysmem = malloc;
        qualmem = realloc;
        gc_stress = false;
        qualsize = 5000;
        quallist = static_cast<dptr *>(malloc(qualsize));
        qualfree = quallist;
        equallist = quallist + qualsize / sizeof(dptr);
        mainblk = static_cast<b_coexpr *>(
            calloc(1, sizeof(b_coexpr) + static_cast<size_t>(slots) * sizeof(stkword)));
        mainblk->title = TC_COEXPR;
        mainblk->freshblk = nulldesc;
        k_main = k_current = mk_block(DW_COEXPR, as_block(mainblk));
        stklist = nullptr;
        tend = nullptr;
        sp = stack_base() - 1; // an empty stack
        pfp = nullptr;
        efp = nullptr;
        gfp = nullptr;
        for (int i = 0; i < n; ++i)
            gl[i] = nulldesc;
        globals = gl;
        eglobals = gl + n;
        statics = estatics = nullptr;
    }
    ~CollectableWorld() {
        gc_stress = false;
        sp = nullptr;
        globals = eglobals = nullptr;
        k_main = k_current = nulldesc;
        free(mainblk);
        free(quallist);
        quallist = nullptr;
        for (region *r : regions) {
            free(r->base);
            free(r);
        }
        sysmem = malloc;
        qualmem = realloc;
    }
    CollectableWorld(const CollectableWorld &) = delete;
    CollectableWorld &operator=(const CollectableWorld &) = delete;

    // A new region of size bytes, given back with the rest.
    region *fresh_region(uword size) {
        region *r = newregion(0, size);
        regions.push_back(r);
        return r;
    }
    // The first slot of the main interpreter stack.
    stkword *stack_base() { return reinterpret_cast<stkword *>(mainblk + 1); }
};
