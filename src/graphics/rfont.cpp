// Fonts: the description language "family,style...,size", the search of the server's
// fonts for the best match, the chain of fonts loaded on a display, and Font().
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cnv.h"
#include "errmsg.h"
#include "fdefs.h"
#include "ralc.h"
#include "wrec.h"

namespace {

// The categories of style words, and the flag of each word within its category.
constexpr int FONT_SPACING = 0x01000000;
constexpr int FONT_SERIF = 0x02000000;
constexpr int FONT_SLANT = 0x04000000;
constexpr int FONT_WEIGHT = 0x08000000;
constexpr int FONT_WIDTH = 0x10000000;
constexpr int FONT_CATEGORIES = 0x1F000000;

constexpr int FONTFLAG_MONO = 0x1;
constexpr int FONTFLAG_PROPORTIONAL = 0x2;
constexpr int FONTFLAG_SANS = 0x4;
constexpr int FONTFLAG_SERIF = 0x8;
constexpr int FONTFLAG_ROMAN = 0x10;
constexpr int FONTFLAG_ITALIC = 0x20;
constexpr int FONTFLAG_OBLIQUE = 0x40;
constexpr int FONTFLAG_LIGHT = 0x100;
constexpr int FONTFLAG_MEDIUM = 0x200;
constexpr int FONTFLAG_DEMI = 0x400;
constexpr int FONTFLAG_BOLD = 0x800;
constexpr int FONTFLAG_CONDENSED = 0x1000;
constexpr int FONTFLAG_NARROW = 0x2000;
constexpr int FONTFLAG_NORMAL = 0x4000;
constexpr int FONTFLAG_WIDE = 0x8000;
constexpr int FONTFLAG_EXTENDED = 0x10000;

constexpr stringint fontwords[] = {
    {nullptr, 17},
    {"bold", FONT_WEIGHT | FONTFLAG_BOLD},
    {"condensed", FONT_WIDTH | FONTFLAG_CONDENSED},
    {"demi", FONT_WEIGHT | FONTFLAG_DEMI},
    {"demibold", FONT_WEIGHT | FONTFLAG_DEMI | FONTFLAG_BOLD},
    {"extended", FONT_WIDTH | FONTFLAG_EXTENDED},
    {"italic", FONT_SLANT | FONTFLAG_ITALIC},
    {"light", FONT_WEIGHT | FONTFLAG_LIGHT},
    {"medium", FONT_WEIGHT | FONTFLAG_MEDIUM},
    {"mono", FONT_SPACING | FONTFLAG_MONO},
    {"narrow", FONT_WIDTH | FONTFLAG_NARROW},
    {"normal", FONT_WIDTH | FONTFLAG_NORMAL},
    {"oblique", FONT_SLANT | FONTFLAG_OBLIQUE},
    {"proportional", FONT_SPACING | FONTFLAG_PROPORTIONAL},
    {"roman", FONT_SLANT | FONTFLAG_ROMAN},
    {"sans", FONT_SERIF | FONTFLAG_SANS},
    {"serif", FONT_SERIF | FONTFLAG_SERIF},
    {"wide", FONT_WIDTH | FONTFLAG_WIDE},
};

// A family name is shorter than this.
constexpr int FAMILY_MAX = 40;
// The size looked for when the description gives none.
constexpr int DEFAULT_SIZE = 14;
constexpr int MAX_LISTED = 2500;

// The flags of the words of one category present in style.
int flags_of(int style, int category) {
    int mask = 0;
    for (int k = 1; k <= fontwords[0].i; ++k)
        if (fontwords[k].i & category) mask |= fontwords[k].i & ~FONT_CATEGORIES;
    return style & mask;
}

// Splits description s into its family (at most FAMILY_MAX - 1 characters), style words
// and size (-1 when none): 1, or 0 for no family, a word too long, two sizes or two styles
// of one category.
int parsefont(const char *s, char *family, int *style, int *size) {
    *family = '\0';
    *style = 0;
    *size = -1;
    for (;;) {
        while (*s == ' ' || *s == '\t' || *s == ',')
            ++s;
        if (*s == '\0') return *family != '\0';
        char word[FAMILY_MAX];
        int n = 0;
        for (; *s != ',' && *s != '\0'; ++s) {
            if (n == FAMILY_MAX - 1) return 0;
            word[n++] = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
        }
        while (n > 0 && (word[n - 1] == ' ' || word[n - 1] == '\t'))
            --n;
        word[n] = '\0';
        if (*family == '\0') {
            std::memcpy(family, word, static_cast<size_t>(n) + 1);
            continue;
        }
        char *end;
        long v = std::strtol(word, &end, 10);
        if (std::isdigit(static_cast<unsigned char>(*word)) && *end == '\0' && v > 0) {
            // A size beyond an int is one that no font has.
            if (v > INT_MAX) v = INT_MAX;
            if (*size > 0 && *size != v) return 0;
            *size = static_cast<int>(v);
            continue;
        }
        int t = si_s2i(fontwords, word, n);
        if (t < 0) continue;
        int category = t & FONT_CATEGORIES;
        int present = flags_of(*style, category);
        if (present != 0 && present != (t & ~FONT_CATEGORIES)) return 0;
        *style |= t;
    }
}

// The text after the i-th "-" of X font name `name`, "" when it has fewer.
const char *xlfd_field(const char *name, int i) {
    for (; i > 0; --i) {
        name = std::strchr(name, '-');
        if (name == nullptr) return "";
        ++name;
    }
    return name;
}

// The pixel size of a font name: field 7; n for a scalable font (0); 0 when missing.
int xlfd_size(const char *name, int n) {
    const char *f = xlfd_field(name, 7);
    if (*f == '\0') return 0;
    int v = std::atoi(f);
    return v == 0 ? n : v;
}

bool field_is(const char *name, const char *value, int field) {
    return std::strncmp(xlfd_field(name, field), value, std::strlen(value)) == 0;
}

// +1 when only f2's field begins with value, -1 when only f1's does, else 0.
int fieldcmp(const char *f1, const char *f2, const char *value, int field) {
    return static_cast<int>(field_is(f2, value, field)) -
           static_cast<int>(field_is(f1, value, field));
}

// Negative when f1 matches size and flags better than f2, positive when worse.
int fontcmp(const char *f1, const char *f2, int size, int flags) {
    int d = std::abs(xlfd_size(f1, size) - size) - std::abs(xlfd_size(f2, size) - size);
    if (d != 0) return d;
    struct Pref {
        int flag; // the preference applies when this flag is asked for (0: always)
        const char *value;
        int field;
        bool match; // false: a mismatch wins
    };
    static constexpr Pref prefs[] = {
        {FONTFLAG_SANS, "sans", 6, true},
        {FONTFLAG_SANS, "serif", 6, false},
        {FONTFLAG_SERIF, "serif", 6, true},
        {FONTFLAG_SERIF, "sans", 6, false},
        {0, "r", 4, true},
        {0, "medium", 3, true},
        {0, "demi", 3, false},
        {0, "normal", 5, true},
        {0, "iso8859", 13, true},
        {0, "0", 8, false},
        {0, "adobe", 1, true},
    };
    for (const Pref &p : prefs) {
        if (p.flag != 0 && !(flags & p.flag)) continue;
        int c = fieldcmp(f1, f2, p.value, p.field);
        if (c != 0) return p.match ? c : -c;
    }
    return 0;
}

// Whether font name `name` has the size (when one is asked for) and the spacing wanted.
bool okfont(const char *name, int size, int flags) {
    if (size > 0 && xlfd_size(name, size) != size) return false;
    if ((flags & FONTFLAG_MONO) && field_is(name, "p", 11)) return false;
    return true;
}

const char *weight_field(int flags) {
    if (flags & FONTFLAG_MEDIUM) return "medium";
    if ((flags & FONTFLAG_DEMI) && (flags & FONTFLAG_BOLD)) return "demibold";
    if (flags & FONTFLAG_BOLD) return "bold";
    if (flags & FONTFLAG_DEMI) return "demi";
    if (flags & FONTFLAG_LIGHT) return "light";
    return "*";
}

const char *slant_field(int flags) {
    if (flags & FONTFLAG_ITALIC) return "i";
    if (flags & FONTFLAG_OBLIQUE) return "o";
    if (flags & FONTFLAG_ROMAN) return "r";
    return "*";
}

const char *width_field(int flags) {
    if (flags & FONTFLAG_NARROW) return "narrow";
    if (flags & FONTFLAG_CONDENSED) return "condensed";
    if (flags & FONTFLAG_NORMAL) return "normal";
    if (flags & FONTFLAG_WIDE) return "wide";
    if (flags & FONTFLAG_EXTENDED) return "extended";
    return "*";
}

// The font of display wd with X name s, loaded if need be (a font loaded for the first
// time sets w's leading to its height); null when the server has none.
wfp tryfont(wbp w, const char *name) {
    wdp wd = w->window->display;
    for (wfp f = wd->fonts; f != nullptr; f = f->next)
        if (std::strcmp(f->name, name) == 0) {
            ++f->refcount;
            return f;
        }
    XFontStruct *fsp = XLoadQueryFont(wd->display, name);
    if (fsp == nullptr) return nullptr;
    wfp f = new_font(name, fsp);
    if (f == nullptr) {
        XFreeFont(wd->display, fsp);
        rec_error(305, nullptr);
        return nullptr;
    }
    w->context->leading = f->height;
    // After the head, which stays "fixed".
    f->previous = wd->fonts;
    f->next = wd->fonts->next;
    if (f->next != nullptr) f->next->previous = f;
    wd->fonts->next = f;
    ++wd->numFonts;
    return f;
}

// The best font of the server in family `family` for size and flags, loaded; or null.
wfp findfont(wbp w, const char *family, int size, int flags) {
    int bestsize = size < 1 ? DEFAULT_SIZE : size;
    char pattern[256];
    std::snprintf(pattern, sizeof pattern, "-*-%s-%s-%s-%s-*-*-*-*-*-%s-*-*-*", family,
                  weight_field(flags), slant_field(flags), width_field(flags),
                  (flags & FONTFLAG_PROPORTIONAL) ? "p" : "*");
    int count = 0;
    char **names = XListFonts(xdisplay(w), pattern, MAX_LISTED, &count);
    if (names == nullptr) return nullptr;
    const char *champ = nullptr;
    for (int i = 0; i < count; ++i) {
        if (!okfont(names[i], size, flags)) continue;
        if (champ == nullptr || fontcmp(names[i], champ, bestsize, flags) < 0) champ = names[i];
    }
    wfp f = nullptr;
    if (champ != nullptr) {
        char name[512];
        const char *px = xlfd_field(champ, 7);
        if (px[0] == '0' && px[1] == '-') {
            // A scalable font: made at the size wanted.
            std::snprintf(name, sizeof name, "%.*s%d%s", static_cast<int>(px - champ), champ,
                          bestsize, px + 1);
        } else {
            std::snprintf(name, sizeof name, "%s", champ);
        }
        f = tryfont(w, name);
    }
    XFreeFontNames(names);
    return f;
}

// The font that description s names: "fixed" as it is; a family with styles and a size
// as the best match of the server; anything else as an X font name or alias.
wfp alc_font(wbp w, const char *s) {
    if (std::strcmp(s, "fixed") == 0) return tryfont(w, s);
    char family[FAMILY_MAX];
    int style, size;
    if (parsefont(s, family, &style, &size)) {
        struct Generic {
            const char *name, *xfamily;
            int flags;
        };
        static constexpr Generic generic[] = {
            {"mono", "lucidatypewriter", FONTFLAG_MONO | FONTFLAG_SANS},
            {"typewriter", "courier", FONTFLAG_MONO | FONTFLAG_SERIF},
            {"sans", "helvetica", FONTFLAG_PROPORTIONAL | FONTFLAG_SANS},
            {"serif", "times", FONTFLAG_PROPORTIONAL | FONTFLAG_SERIF},
        };
        wfp f = nullptr;
        bool known = false;
        for (const Generic &g : generic)
            if (std::strcmp(family, g.name) == 0) {
                known = true;
                int flags = style | g.flags;
                f = findfont(w, g.xfamily, size, flags);
                if (f == nullptr) f = findfont(w, "*", size, flags);
            }
        if (!known) f = findfont(w, family, size, style);
        if (f != nullptr) return f;
    }
    return tryfont(w, s);
}

} // namespace

rc_t setfont(wbp w, const char *s) {
    wfp f = alc_font(w, s);
    if (f == nullptr) return RC_ERROR;
    wcp wc = w->context;
    wc->font = f;
    if (wc->gc != nullptr) XSetFont(xdisplay(w), wc->gc, f->fsp->fid);
    wsp ws = w->window;
    if (ws->pix == 0) {
        ws->x = 0;
        ws->y = f->fsp->max_bounds.ascent;
    }
    return RC_OK;
}

signal_t ZFont(int nargs, dptr cargp) {
    int first;
    wbp w = window_arg(nargs, cargp, &first);
    if (w == nullptr) return SIGNAL_FAIL;
    if (first <= nargs && !is_null(cargp[first])) {
        Tended<1> s;
        if (!cnv_c_str(&cargp[first], &s[0])) return fail_with(103, &cargp[first]);
        if (setfont(w, s[0].vword.sptr) != RC_OK) return SIGNAL_FAIL;
    }
    const char *name = w->context->font->name;
    word len = static_cast<word>(std::strlen(name));
    char *t = alcstr(name, static_cast<uword>(len));
    if (t == nullptr) return fail_with(0, nullptr);
    cargp[0] = mk_str(len, t);
    return SIGNAL_RETURN;
}
