// The event poll of a build without a window system. It is weak: the window system's own
// routine replaces it.
#include "interp.h"

// Without a window system there are no events to process.
__attribute__((weak)) int pollevent() {
    return 400;
}
