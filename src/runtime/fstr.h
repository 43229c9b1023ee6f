// String-building functions (center, left, right, detab, entab, map, repl, reverse, trim):
// the state they keep between calls, which the collector must know about.
#pragma once

#include "descrip.h"

// The second and third arguments of the map() call that built the current translation
// table (null until the first call). A later call whose arguments are the same descriptors
// reuses the table, so these are collector roots: they must be marked and relocated with
// the strings they name, or a moved string could later match a stale entry.
extern descrip maps2, maps3;
