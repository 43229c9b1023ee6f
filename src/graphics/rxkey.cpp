// The translation of an X key press into what the event queue holds: the characters the
// key types, or its key symbol when it types none, or nothing for a key that only modifies
// others.
#include "revent.h"

namespace {

// Keys that change what other keys mean: Shift, Control, Caps and Shift Lock, Meta, Alt,
// Super and Hyper; the keyboard group keys; Mode switch and Num Lock.
bool is_modifier(KeySym k) {
    return (k >= 0xFFE1 && k <= 0xFFEE) || (k >= 0xFE01 && k <= 0xFE0F) || k == 0xFF7E ||
           k == 0xFF7F;
}

} // namespace

int translate_key_event(XKeyEvent *event, char *s, KeySym *k) {
    int n = XLookupString(event, s, KEY_CHARS, k, nullptr);
    if (n > 0) return n;
    return is_modifier(*k) ? -1 : 0;
}
