// Colour text that needs no server (decimal intensities, "#" hexadecimal, English colour
// phrases) and the fixed palettes c1 .. c6 and g2 .. g256 with their nearest-key search.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imgdata.h"

namespace {

// ---- English colour phrases ----

struct Hue {
    // The key of find_word's binary search; the -ish form is matched by find_ish instead.
    const char *name, *ish;
    // Degrees for hue, percent for the other two; colorphrase divides the percentages by 100.
    float hue, light, sat;
};
// Sorted by name.
constexpr Hue hues[] = {
    {"black", "blackish", 0, 0, 0},        {"blue", "bluish", 240, 50, 100},
    {"brown", "brownish", 30, 25, 100},    {"cyan", "cyanish", 180, 50, 100},
    {"gray", "grayish", 0, 50, 0},         {"green", "greenish", 120, 50, 100},
    {"grey", "greyish", 0, 50, 0},         {"magenta", "magentaish", 300, 50, 100},
    {"orange", "orangish", 15, 50, 100},   {"pink", "pinkish", 345, 75, 100},
    {"purple", "purplish", 270, 50, 100},  {"red", "reddish", 0, 50, 100},
    {"violet", "violetish", 270, 75, 100}, {"white", "whitish", 0, 100, 0},
    {"yellow", "yellowish", 60, 50, 100},
};

// One modifier of a phrase, its value in percent. The member must be called name, since find_word
// reads it from whichever table it searches.
struct Word {
    const char *name;
    int value;
};
// Must stay sorted, as find_word halves the table by strcmp. "pale" and "deep" share the values of
// "light" and "dark", but colorphrase also makes them count as "very".
constexpr Word lightness[] = {
    {"dark", 0}, {"deep", 0}, {"light", 100}, {"medium", 50}, {"pale", 100}};
constexpr Word saturation[] = {{"moderate", 50}, {"strong", 75}, {"vivid", 100}, {"weak", 25}};

// Binary search of a table sorted by name; null when w is not there.
template <class T, size_t N>
const T *find_word(const T (&table)[N], const char *w) {
    // The word, if present, lies in lo .. hi-1; each step drops mid as well, so the loop ends.
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = std::strcmp(table[mid].name, w);
        if (c == 0) return &table[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// The hue whose -ish form is w, or null (a linear search: the forms are not in order).
const Hue *find_ish(const char *w) {
    for (const Hue &h : hues)
        if (std::strcmp(h.ish, w) == 0) return &h;
    return nullptr;
}

// One channel of the conversion from hue, lightness and saturation.
float rgbval(float n1, float n2, float hue) {
    // colorphrase passes a hue shifted by at most 120 either way, so one turn of correction is
    // enough.
    if (hue > 360)
        hue -= 360;
    else if (hue < 0)
        hue += 360;
    // Over the circle a channel climbs from n1 to n2 in 60 degrees, stays there to 180, falls back
    // by 240 and then rests at n1.
    if (hue < 60) return n1 + (n2 - n1) * hue / 60;
    if (hue < 180) return n2;
    if (hue < 240) return n1 + (n2 - n1) * (240 - hue) / 60;
    return n1;
}

// ---- Palettes ----

struct C1Color {
    char ch;
    unsigned char r, g, b; // 48ths of full intensity
};
// The order matters: palchars hands it out, the first seven entries are the greys from black to
// white that rgbkey indexes directly, and make_lists gives a tie to the earlier entry.
constexpr C1Color c1colors[] = {
    {'0', 0, 0, 0},
    {'1', 8, 8, 8},
    {'2', 16, 16, 16},
    {'3', 24, 24, 24},
    {'4', 32, 32, 32},
    {'5', 40, 40, 40},
    {'6', 48, 48, 48},
    {'7', 48, 24, 30},
    {'8', 36, 24, 48},
    {'9', 48, 36, 24},
    {'?', 24, 12, 0},
    {'!', 8, 4, 0},
    // red, orange, red-yellow, yellow, yellow-green, green, cyan-green, cyan, blue-cyan, blue,
    // purple, magenta, magenta-red: dark, medium, full, light, pale, weak.
    {'n', 16, 0, 0},
    {'N', 32, 0, 0},
    {'A', 48, 0, 0},
    {'a', 48, 16, 16},
    {'#', 48, 32, 32},
    {'@', 30, 18, 18},
    {'o', 16, 4, 0},
    {'O', 32, 8, 0},
    {'B', 48, 12, 0},
    {'b', 48, 24, 16},
    {'$', 48, 36, 32},
    {'%', 30, 21, 18},
    {'p', 16, 8, 0},
    {'P', 32, 16, 0},
    {'C', 48, 24, 0},
    {'c', 48, 32, 16},
    {'&', 48, 40, 32},
    {'|', 30, 24, 18},
    {'q', 16, 16, 0},
    {'Q', 32, 32, 0},
    {'D', 48, 48, 0},
    {'d', 48, 48, 16},
    {',', 48, 48, 32},
    {'.', 30, 30, 18},
    {'r', 8, 16, 0},
    {'R', 16, 32, 0},
    {'E', 24, 48, 0},
    {'e', 32, 48, 16},
    {';', 40, 48, 32},
    {':', 24, 30, 18},
    {'s', 0, 16, 0},
    {'S', 0, 32, 0},
    {'F', 0, 48, 0},
    {'f', 16, 48, 16},
    {'+', 32, 48, 32},
    {'-', 18, 30, 18},
    {'t', 0, 16, 8},
    {'T', 0, 32, 16},
    {'G', 0, 48, 24},
    {'g', 16, 48, 32},
    {'*', 32, 48, 40},
    {'/', 18, 30, 24},
    {'u', 0, 16, 16},
    {'U', 0, 32, 32},
    {'H', 0, 48, 48},
    {'h', 16, 48, 48},
    {'`', 32, 48, 48},
    {'\'', 18, 30, 30},
    {'v', 0, 8, 16},
    {'V', 0, 16, 32},
    {'I', 0, 24, 48},
    {'i', 16, 32, 48},
    {'<', 32, 40, 48},
    {'>', 18, 24, 30},
    {'w', 0, 0, 16},
    {'W', 0, 0, 32},
    {'J', 0, 0, 48},
    {'j', 16, 16, 48},
    {'(', 32, 32, 48},
    {')', 18, 18, 30},
    {'x', 8, 0, 16},
    {'X', 16, 0, 32},
    {'K', 24, 0, 48},
    {'k', 32, 16, 48},
    {'[', 40, 32, 48},
    {']', 24, 18, 30},
    {'y', 16, 0, 16},
    {'Y', 32, 0, 32},
    {'L', 48, 0, 48},
    {'l', 48, 16, 48},
    {'{', 48, 32, 48},
    {'}', 30, 18, 30},
    {'z', 16, 0, 8},
    {'Z', 32, 0, 16},
    {'M', 48, 0, 24},
    {'m', 48, 16, 32},
    {'^', 48, 32, 40},
    {'=', 30, 18, 24},
};
constexpr int C1_SIZE = sizeof c1colors / sizeof c1colors[0];
static_assert(C1_SIZE == 90);

constexpr char c2list[] = "kbgcrmywx";
constexpr char c3list[] = "@ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
constexpr char c4list[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz{}$%&*+-/?@";
static_assert(sizeof c4list - 1 == 73);

// The characters of every palette in order (c1's list, then byte values where needed).
struct CharLists {
    unsigned char c1[C1_SIZE];
    unsigned char bytes[256];
    // Cell (R, G, B) is at 100R + 10G + B, the index rgbkey forms with ten levels.
    unsigned char cube[1000]; // c1's key for each cell of a 10-level cube
    bool ready = false;
};
CharLists lists;

// Squared distance between a c1 colour and a cube point, in 48ths.
double c1_distance(const C1Color &c, double r, double g, double b) {
    double dr = c.r - r, dg = c.g - g, db = c.b - b;
    return dr * dr + dg * dg + db * db;
}

// Fills the lists once. palchars calls this first, so code that reads lists must go through
// palchars before it, as rgbkey does.
void make_lists() {
    if (lists.ready) return;
    for (int i = 0; i < C1_SIZE; ++i)
        lists.c1[i] = static_cast<unsigned char>(c1colors[i].ch);
    for (int i = 0; i < 256; ++i)
        lists.bytes[i] = static_cast<unsigned char>(i);
    // Each cube cell takes the nearest c1 colour (the first of equals).
    for (int R = 0; R < 10; ++R)
        for (int G = 0; G < 10; ++G)
            for (int B = 0; B < 10; ++B) {
                // Cube levels 0 .. 9 become 48ths, the unit of c1colors: level 3 is 16.
                double r = R * 48.0 / 9, g = G * 48.0 / 9, b = B * 48.0 / 9;
                int best = 0;
                for (int i = 1; i < C1_SIZE; ++i)
                    if (c1_distance(c1colors[i], r, g, b) < c1_distance(c1colors[best], r, g, b))
                        best = i;
                lists.cube[100 * R + 10 * G + B] = lists.c1[best];
            }
    lists.ready = true;
}

// The n-th extra grey of cube palette cN lies at level k of N(N-1): the cube's own greys are
// the multiples of N, so the extra ones are the others, in order.
int extra_grey_index(int N, int k) {
    // k must lie between 1 and N(N-1)-1 and not be a multiple of N. The subtraction of (k-1)/N
    // closes the gaps left by skipped multiples: for N = 3, levels 1, 2, 4, 5 give 27, 28, 29, 30,
    // right after the 27 cube colours.
    return N * N * N + (k - 1) - (k - 1) / N;
}

// The index in cN's character list of grey level k of N(N-1).
int grey_key_index(int N, int k) {
    // A multiple of N is a grey on the cube's diagonal, with all three channels at level m. For N
    // = 3 and k = 3, m is 1 and the index is 13.
    if (k % N == 0) {
        int m = k / N;
        return (m * N + m) * N + m;
    }
    return extra_grey_index(N, k);
}

// Indexed by palette character, not by position in the list. There is one table for all palettes,
// so a pointer from palsetup shows new contents once another palette is built.
palentry pal_table[256];
int pal_current = PAL_NONE;

// Clears the transparent mark too, so a palette that uses character 126 or 255 as a colour
// overrides the mark palsetup put there.
void set_entry(unsigned char ch, long r, long g, long b) {
    palentry &e = pal_table[ch];
    e.clr = {r, g, b};
    e.valid = 1;
    e.transpt = 0;
}

} // namespace

// Takes, in order, an optional "very", a lightness, a saturation, a second hue to mix in, and the
// base hue. The mix is made in hue, lightness and saturation, and converted to channels at the
// end; the outputs are untouched on failure.
bool colorphrase(const char *s, long *r, long *g, long *b) {
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        --n;
    // At most 39 characters remain, so the text with its NUL and the up to 40 word pointers fit
    // their arrays.
    if (n >= 40) return false;
    // The words, lowered, each ended by a NUL.
    char text[41];
    const char *words[41];
    int nwords = 0;
    words[nwords++] = text;
    for (size_t i = 0; i < n; ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        if (c == ' ' || c == '-') {
            text[i] = '\0';
            // Two separators in a row make an empty word, which no table holds, so the phrase is
            // refused.
            words[nwords++] = text + i + 1;
        } else {
            text[i] = c;
        }
    }
    text[n] = '\0';
    int at = 0;
    // Steps to the next word; false when the modifiers have used up the phrase, as in "light"
    // alone.
    auto next = [&]() { return ++at < nwords; };
    float lgt = -1, sat = 1;
    bool very = false;
    if (std::strcmp(words[at], "very") == 0) {
        very = true;
        if (!next()) return false;
    }
    if (const Word *l = find_word(lightness, words[at])) {
        // "pale" is very light and "deep" very dark.
        if (std::strcmp(l->name, "pale") == 0 || std::strcmp(l->name, "deep") == 0) very = true;
        if (!next()) return false;
        // "medium" leaves lgt at -1, which keeps the lightness of the hue itself.
        if (l->value != 50) lgt = l->value / 100.0f;
    } else if (very) {
        // "very" needs a lightness word after it: "very vivid red" is refused.
        return false;
    }
    if (const Word *w = find_word(saturation, words[at])) {
        sat = w->value / 100.0f;
        if (!next()) return false;
    }
    float blend = 0, h1 = 0, l1 = 0, s1 = 0;
    // With two or more words left, the first is the hue to mix in; a plain name weighs one half,
    // an -ish form one quarter.
    if (at + 1 < nwords) {
        const Hue *m = find_word(hues, words[at]);
        if (m != nullptr) {
            blend = 0.5f;
        } else if ((m = find_ish(words[at])) != nullptr) {
            blend = 0.25f;
        } else {
            return false;
        }
        h1 = m->hue;
        l1 = m->light / 100.0f;
        s1 = m->sat / 100.0f;
        ++at;
    }
    const Hue *base = find_word(hues, words[at]);
    // The base hue must be the last word, so any surplus word makes the phrase fail here.
    if (base == nullptr || at + 1 != nwords) return false;
    float h2 = base->hue, l2 = base->light / 100.0f, s2 = base->sat / 100.0f;
    if (blend > 0) {
        float bl2 = 1 - blend;
        // Both hues are real, so they mix along the shorter arc. "reddish purple" has 0 and 270,
        // more than 180 apart: 270 counts as -90, three quarters of it is -67.5, and the wrap
        // below gives 292.5.
        if (s1 > 0 && s2 > 0) {
            if (h2 - h1 > 180)
                h2 = blend * h1 + bl2 * (h2 - 360);
            else if (h1 - h2 > 180)
                h2 = blend * (h1 - 360) + bl2 * h2;
            else
                h2 = blend * h1 + bl2 * h2;
        } else if (s1 > 0) {
            // The base is a grey whose hue means nothing, so "bluish gray" takes its hue wholly
            // from blue.
            h2 = h1;
        }
        if (h2 < 0) h2 += 360;
        l2 = blend * l1 + bl2 * l2;
        s2 = blend * s1 + bl2 * s2;
    }
    // Plain "light" moves a third of the way to the limit, "very light" two thirds: from 0.5 they
    // give about 0.67 and 0.83.
    if (lgt >= 0) l2 = very ? (l2 + 2 * lgt) / 3 : (lgt + 2 * l2) / 3;
    s2 *= sat;
    float fr, fg, fb;
    if (s2 == 0) {
        fr = fg = fb = l2;
    } else {
        // m2 is the highest channel level and m1 the lowest, both averaging to l2. For red, l2 =
        // 0.5 and s2 = 1 give 1 and 0, and the shifted hues 120, 0 and -120 yield 1, 0, 0.
        float m2 = l2 < 0.5f ? l2 * (1 + s2) : l2 + s2 - l2 * s2;
        float m1 = 2 * l2 - m2;
        fr = rgbval(m1, m2, h2 + 120);
        fg = rgbval(m1, m2, h2);
        fb = rgbval(m1, m2, h2 - 120);
    }
    *r = static_cast<long>(fr * 65535);
    *g = static_cast<long>(fg * 65535);
    *b = static_cast<long>(fb * 65535);
    return true;
}

namespace {

// "r,g,b": three real numbers and nothing else. 1, 0 (not this form) or -1 (out of range).
int decimal_color(const char *s, long *r, long *g, long *b) {
    double v[3];
    char extra;
    // The %c catches anything after the third number: "1,2,3x" converts four items and is not this
    // form.
    if (std::sscanf(s, "%lf,%lf,%lf%c", &v[0], &v[1], &v[2], &extra) != 3) return 0;
    long *out[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        // Written as a negated range so that NaN fails too, and tested before the cast so that the
        // value fits a long. Fractions are cut off: 65535.9 is stored as 65535.
        if (!(v[i] > -1 && v[i] < 65536)) return -1;
        long n = static_cast<long>(v[i]);
        if (n < 0 || n > 65535) return -1;
        *out[i] = n;
    }
    return 1;
}

// Meaningful just for hexadecimal digits; hex_color checks them all before calling.
int hex_digit(char c) {
    return std::isdigit(static_cast<unsigned char>(c))
               ? c - '0'
               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// "#" and 3, 6, 9 or 12 hexadecimal digits. 1, or -1 for anything else.
int hex_color(const char *s, long *r, long *g, long *b) {
    const char *p = s + 1;
    size_t n = 0;
    while (std::isalnum(static_cast<unsigned char>(p[n])))
        ++n;
    if (p[n] != '\0' || (n != 3 && n != 6 && n != 9 && n != 12)) return -1;
    for (size_t i = 0; i < n; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(p[i]))) return -1;
    size_t k = n / 3;
    // Indexed by digits per channel, to stretch them to 16 bits: "f" is 15 * 4369 = 65535 and "ff"
    // is 255 * 257 = 65535, while "fff" is 4095 * 16 = 65520.
    static constexpr long scale[] = {0, 4369, 257, 16, 1};
    long *out[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        long v = 0;
        for (size_t i = 0; i < k; ++i)
            v = v * 16 + hex_digit(p[c * k + i]);
        *out[c] = v * scale[k];
    }
    return 1;
}

} // namespace

int parse_plain_color(const char *s, long *r, long *g, long *b) {
    int d = decimal_color(s, r, g, b);
    // A numeric triple out of range stops here with -1 and is not tried as another form.
    if (d != 0) return d;
    if (*s == '#') return hex_color(s, r, g, b);
    return colorphrase(s, r, g, b) ? 1 : 0;
}

int palnum_text(const char *s, long len) {
    if (len < 2 || len > 32) return PAL_NONE;
    // s is counted, not NUL-terminated, while strtol needs a terminator, hence the copy.
    char text[33];
    std::memcpy(text, s, static_cast<size_t>(len));
    text[len] = '\0';
    // A NUL inside the name would hide the rest of it from strtol.
    if (std::strlen(text) != static_cast<size_t>(len)) return PAL_NONE;
    char *end;
    long n = std::strtol(text + 1, &end, 10);
    if (end == text + 1 || *end != '\0') return PAL_NONE;
    if (text[0] == 'c' && n >= 1 && n <= 6) return static_cast<int>(n);
    if (text[0] == 'g' && n >= 2 && n <= 256) return static_cast<int>(-n);
    return PAL_NONE;
}

// A cube palette cN has N*N*N colours followed by (N-1)*(N-1) extra greys, which gives the counts
// below: c5 has 125 + 16 = 141.
const unsigned char *palchars(int p, int *n) {
    make_lists();
    switch (p) {
    case 1:
        *n = C1_SIZE;
        return lists.c1;
    case 2:
        *n = 9;
        return reinterpret_cast<const unsigned char *>(c2list);
    case 3:
        *n = 31;
        return reinterpret_cast<const unsigned char *>(c3list);
    case 4:
        *n = 73;
        return reinterpret_cast<const unsigned char *>(c4list);
    case 5:
        *n = 141;
        return lists.bytes;
    case 6:
        *n = 241;
        return lists.bytes;
    }
    *n = -p;
    // Up to 64 greys use printable characters, a prefix of c4's list; larger palettes use the byte
    // values themselves.
    return -p <= 64 ? reinterpret_cast<const unsigned char *>(c4list) : lists.bytes;
}

palentry *palsetup(int p) {
    // The table still holds this palette, so nothing is rebuilt.
    if (p == pal_current) return pal_table;
    for (palentry &e : pal_table)
        e = palentry{{0, 0, 0}, 0, 0, 0};
    // Marked before the colours go in, since set_entry must be able to clear the mark where the
    // palette has a colour.
    pal_table[126].transpt = 1;
    pal_table[255].transpt = 1;
    int n;
    const unsigned char *chars = palchars(p, &n);
    if (p == 1) {
        for (int i = 0; i < C1_SIZE; ++i) {
            const C1Color &c = c1colors[i];
            set_entry(chars[i], c.r * 65535L / 48, c.g * 65535L / 48, c.b * 65535L / 48);
        }
    } else if (p > 1) {
        // Red varies slowest and blue fastest, the same index that rgbkey and grey_key_index
        // compute.
        long N = p, top = N - 1;
        for (long r = 0; r < N; ++r)
            for (long g = 0; g < N; ++g)
                for (long b = 0; b < N; ++b)
                    set_entry(chars[(r * N + g) * N + b], 65535 * r / top, 65535 * g / top,
                              65535 * b / top);
        long L = N * (N - 1);
        // Multiples of N are skipped because the cube loop has already set them as its diagonal.
        for (long k = 1; k < L; ++k)
            if (k % N != 0) {
                long v = 65535 * k / L;
                set_entry(chars[extra_grey_index(static_cast<int>(N), static_cast<int>(k))], v, v,
                          v);
            }
    } else {
        long N = -p;
        for (long i = 0; i < N; ++i) {
            // The first grey is 0 and the last 65535; N is at least 2 for names palnum_text
            // accepts, so the divisor is not zero.
            long v = 65535 * i / (N - 1);
            set_entry(chars[i], v, v, v);
        }
    }
    pal_current = p;
    return pal_table;
}

unsigned char rgbkey(int p, double r, double g, double b) {
    int n;
    const unsigned char *chars = palchars(p, &n);
    if (p < 1) {
        // Weighted brightness, rounded to the nearest grey: in g4, 0.4 on all channels gives 1.2 +
        // 0.5, cut to 1. The clamp below keeps rounding or stray input inside the list.
        long i = static_cast<long>((0.299 * r + 0.587 * g + 0.114 * b) * (n - 1) + 0.5);
        return chars[i < 0 ? 0 : i >= n ? n - 1 : i];
    }
    // Exact greys bypass the cube to reach the finer grey steps. In c3, 0.5 is level 3 of 6, the
    // cube's middle grey; 0.33 is level 2, an extra grey at index 28.
    if (r == g && g == b) {
        if (p == 1) return chars[static_cast<int>(g * 6 + 0.501)];
        int L = p * (p - 1);
        return chars[grey_key_index(p, static_cast<int>(g * L + 0.501))];
    }
    // c1 is no regular cube, so its nearest keys were worked out beforehand on ten levels per
    // channel; c2 .. c6 round straight to their own levels.
    int e = p == 1 ? 10 : p;
    auto level = [e](double v) { return static_cast<int>(v * (e - 1) + 0.501); };
    int index = e * (e * level(r) + level(g)) + level(b);
    return p == 1 ? lists.cube[index] : chars[index];
}
