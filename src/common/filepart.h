// Pure operations on path names.
#pragma once

// Rewrites `path` in place into canonical form: leading slashes kept, repeated slashes
// merged, "." components removed, ".." folded into the component before it (kept when there
// is none or that one is ".." too), no trailing slash, "." for an empty result. Returns path.
char *canonize(char *path);
