// String concatenation.
#include <cstdint>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "interp.h"
#include "ralc.h"

int Ocater(int, dptr cargp) {
    for (int i = 1; i <= 2; ++i) {
        if (!cnv_str(&cargp[i], &cargp[i])) {
            err_msg(103, &cargp[i]);
            return SIGNAL_FAIL;
        }
    }
    descrip &s1 = cargp[1], &s2 = cargp[2];
    uword len1 = static_cast<uword>(s1.dword), len2 = static_cast<uword>(s2.dword);
    // A string is at most 2147483647 bytes long; a longer result cannot be stored.
    if (len1 + len2 > static_cast<uword>(INT32_MAX)) {
        err_msg(306, nullptr);
        return SIGNAL_FAIL;
    }
    char *start;
    if (s1.vword.sptr + len1 == s2.vword.sptr) {
        start = s1.vword.sptr; // adjacent: nothing to copy
    } else if (s1.vword.sptr + len1 == curstring->free &&
               static_cast<uword>(curstring->end - curstring->free) > len2 &&
               has_room(curstring, len2)) {
        // s1 is the newest string: s2 is appended to it. has_room promises that alcstr
        // collects nothing, which would move s1 away from the free pointer.
        start = s1.vword.sptr;
        if (!alcstr(s2.vword.sptr, len2)) {
            err_msg(0, nullptr);
            return SIGNAL_FAIL;
        }
    } else {
        // Both operands are on the stack, so they stay valid across a collection.
        start = alcstr(nullptr, len1 + len2);
        if (!start) {
            err_msg(0, nullptr);
            return SIGNAL_FAIL;
        }
        std::memcpy(start, s1.vword.sptr, len1);
        std::memcpy(start + len1, s2.vword.sptr, len2);
    }
    cargp[0] = mk_str(static_cast<word>(len1 + len2), start);
    return SIGNAL_RETURN;
}
