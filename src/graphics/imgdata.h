// Colours, palettes and images as plain data: the colour text of programs, the palettes,
// pictures held as palette indices, and the GIF and PNG codecs. Nothing here needs a
// display, so the unit tests and the fuzz targets call these routines directly; the
// window side (rcolor.cpp, rimage.cpp) draws and reads the pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Limits of pictures read from files ----
//
// Every reader checks a picture's size against these before it allocates anything, so a
// header claiming an enormous picture is refused, not believed.
namespace imglimit {
constexpr long MAX_SIDE = 16384;      // width or height in pixels
constexpr long MAX_PIXELS = 1L << 24; // width x height
constexpr long MAX_FILE = 1L << 28;   // bytes of an image file read into memory
constexpr int LZW_CODES = 4096;       // codes of a GIF's LZW table (12 bits)
constexpr int GIF_BLOCK = 255;        // bytes of one GIF data sub-block
} // namespace imglimit

// True when width x height is a picture the readers accept.
inline bool size_ok(long width, long height) {
    return width > 0 && height > 0 && width <= imglimit::MAX_SIDE && height <= imglimit::MAX_SIDE &&
           width * height <= imglimit::MAX_PIXELS;
}

// ---- Records ----

// Linear intensities, 0 .. 65535 each.
struct LinearColor {
    long red, green, blue;
};

// One palette entry: its colour; whether the picture uses it, it has a colour, it is
// transparent.
struct palentry {
    LinearColor clr;
    char used, valid, transpt;
};

// A picture: width x height palette indices, row by row from the top, with its palette
// of 256 entries. Both arrays are owned (system allocator); img_free releases them.
struct imgdata {
    int width, height;
    palentry *paltbl;
    unsigned char *data;
};

void img_free(imgdata *imd);

// ---- Colour text ----

// The linear intensities of an English colour phrase such as "very light bluish green";
// false when s is not one.
bool colorphrase(const char *s, long *r, long *g, long *b);

// The linear intensities of colour text s in the forms that need no server: three decimal
// intensities "r,g,b", "#" with 3, 6, 9 or 12 hexadecimal digits, or a colour phrase.
// 1: parsed; 0: not one of these forms (the server's colour names may know it); -1: one
// of the numeric forms but malformed or out of range.
int parse_plain_color(const char *s, long *r, long *g, long *b);

// ---- Palettes ----

// c1 .. c6 are 1 .. 6, gN is -N.
constexpr int PAL_NONE = 0;

// The number of palette name s (len bytes): 1 .. 6, -2 .. -256, or PAL_NONE.
int palnum_text(const char *s, long len);

// The palette's 256 entries, built on the first call for p and kept until another palette
// is asked for; null when out of storage.
palentry *palsetup(int p);

// The palette's characters, in order, and their number.
const unsigned char *palchars(int p, int *n);

// The palette character nearest to intensities r, g, b (each 0 .. 1).
unsigned char rgbkey(int p, double r, double g, double b);

// ---- GIF ----

enum class ImgResult { ok, bad, nomem };

// Decodes the first picture of the GIF file in buf[0 .. len-1] into *imd (the caller frees
// it with img_free). With a palette p (not PAL_NONE) each colour of the file is replaced by
// the nearest colour of p. bad: not a GIF this reader takes, or cut short before any
// picture data; nomem: out of storage.
ImgResult gif_decode(const unsigned char *buf, size_t len, int p, imgdata *imd);

// Writes the picture of width x height 15-bit colours (red << 10 | green << 5 | blue, each
// a linear level 0 .. 31) to f as a GIF87a file of at most 256 colours chosen by a median
// cut. bad: a write error; nomem: out of storage.
ImgResult gif_encode(FILE *f, const uint16_t *cells, int width, int height);

// A cell that stands for a transparent pixel instead of a colour.
constexpr uint16_t CELL_CLEAR = 0x8000;

// Reduces width x height 15-bit colours to at most 256 (the median cut) as a picture
// *imd, transparent cells (CELL_CLEAR) to one transparent entry; nomem when out of storage.
ImgResult reduce_colors(const uint16_t *cells, int width, int height, imgdata *imd);

// The 16-bit linear intensity of a 5-bit level.
inline long level16(long v5) {
    return static_cast<long>(v5 * 65535.0 / 31.0 + 0.5);
}

// ---- Files ----

// The whole file `name` in storage of *len bytes (free with std::free), or null when it
// cannot be read or is larger than imglimit::MAX_FILE.
unsigned char *read_file(const char *name, size_t *len);

// True when name ends in suffix, in any letter case.
bool has_suffix(const char *name, const char *suffix);

// ---- PNG (libpng) ----

// Reads the PNG file `name` as width x height 15-bit colours (*cells, free with std::free);
// a pixel less than half opaque is CELL_CLEAR. bad: not a PNG this reader takes; nomem: out of
// storage.
ImgResult png_read(const char *name, uint16_t **cells, int *width, int *height);

// Writes width x height 15-bit colours to f as an 8-bit RGB PNG file.
ImgResult png_write(FILE *f, const uint16_t *cells, int width, int height);
