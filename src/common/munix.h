// Locating the running interpreter on the host file system, and allocation that ends the
// process when memory runs out.
#pragma once

#include <cstddef>

// A newly allocated path: the directory of the running interpreter's executable (found from
// argv[0] `prog`, links followed) joined with `mod` and made canonical; a trailing "/" of mod
// is kept. Ends the process with "cannot find location of ..." when the executable cannot be
// found.
char *relfile(const char *prog, const char *mod);

// The canonical absolute path of executable `name` in buf (len bytes): used as it is when it
// contains "/", otherwise searched on PATH. Null when not found or too long.
char *findexe(const char *name, char *buf, size_t len);

// The first PATH entry holding an executable regular file `name`, as entry/name in buf.
// Null when there is none or a candidate does not fit in len bytes.
char *findonpath(const char *name, char *buf, size_t len);

// `name` with its symbolic links resolved (at most 23 in a chain) in buf; null when name is
// no link, the chain is 24 links or longer, or a path does not fit in len bytes.
char *followsym(const char *name, char *buf, size_t len);

// A newly allocated copy of s; ends the process when out of memory.
char *salloc(const char *s);

// n zeroed bytes (at least one); ends the process when out of memory.
void *alloc(size_t n);
