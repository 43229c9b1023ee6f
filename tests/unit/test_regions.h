// Shared set-up of the unit tests that call run-time routines directly: string and block
// regions of their own, made once per test program and emptied before each test.
#pragma once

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
