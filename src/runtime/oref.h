// The language's random-number generator, whose state is &random; random selection and
// random large integers draw from it.
#pragma once

#include "descrip.h"

// One draw: advances &random to its next value and returns its fraction f, 0 <= f < 1.
double rand_draw();

// One draw choosing among n > 0 things: an index from 0 to n - 1.
word rand_index(word n);
