// The GIF codec: a reader of GIF87a and GIF89a files held in storage (interlaced or not,
// the first picture only) and a writer of GIF87a files that reduces a picture of 15-bit
// colours to at most 256 by a median cut. Neither needs a display.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "imgdata.h"

void img_free(imgdata *imd) {
    std::free(imd->paltbl);
    std::free(imd->data);
    imd->paltbl = nullptr;
    imd->data = nullptr;
}

bool has_suffix(const char *name, const char *suffix) {
    size_t n = std::strlen(name), k = std::strlen(suffix);
    return n >= k && strcasecmp(name + n - k, suffix) == 0;
}

unsigned char *read_file(const char *name, size_t *len) {
    FILE *f = std::fopen(name, "rb");
    if (f == nullptr) return nullptr;
    unsigned char *buf = nullptr;
    size_t n = 0, cap = 0;
    for (;;) {
        if (n == cap) {
            if (cap >= static_cast<size_t>(imglimit::MAX_FILE)) {
                std::free(buf);
                buf = nullptr;
                break;
            }
            cap = cap == 0 ? 65536 : 2 * cap;
            void *p = std::realloc(buf, cap);
            if (p == nullptr) {
                std::free(buf);
                buf = nullptr;
                break;
            }
            buf = static_cast<unsigned char *>(p);
        }
        size_t got = std::fread(buf + n, 1, cap - n, f);
        n += got;
        if (got == 0) break;
    }
    if (buf != nullptr && std::ferror(f)) {
        std::free(buf);
        buf = nullptr;
    }
    std::fclose(f);
    *len = n;
    return buf;
}

// ---- Reading ----

namespace {

// The bytes of a file, read with bounds checks: every read past the end gives -1.
struct Bytes {
    const unsigned char *b;
    size_t n, pos;
    int get() { return pos < n ? b[pos++] : -1; }
    bool has(size_t k) const { return n - pos >= k; }
    unsigned word16(size_t at) const { return b[at] | (b[at + 1] << 8u); }
};

// Reads a colour table of 2^nbits entries into the palette.
bool read_table(Bytes &in, int nbits, int p, palentry *pal) {
    int n = 1 << nbits;
    if (!in.has(3 * static_cast<size_t>(n))) return false;
    palentry *key = p != PAL_NONE ? palsetup(p) : nullptr;
    for (int i = 0; i < n; ++i) {
        int r = in.get(), g = in.get(), b = in.get();
        palentry &e = pal[i];
        if (key != nullptr)
            e.clr = key[rgbkey(p, r / 255.0, g / 255.0, b / 255.0)].clr;
        else
            e.clr = {r * 257L, g * 257L, b * 257L};
        if (!e.transpt) e.valid = 1;
    }
    return true;
}

// Skips data sub-blocks up to their terminator; false at the end of the file.
bool skip_blocks(Bytes &in) {
    for (;;) {
        int size = in.get();
        if (size < 0) return false;
        if (size == 0) return true;
        if (!in.has(static_cast<size_t>(size))) return false;
        in.pos += static_cast<size_t>(size);
    }
}

// An extension after its "!": a graphic control extension may make one index transparent.
bool read_extension(Bytes &in, palentry *pal) {
    int label = in.get();
    if (label < 0) return false;
    if (label == 0xF9) {
        int size = in.get();
        if (size < 0 || !in.has(static_cast<size_t>(size))) return false;
        if (size >= 4 && (in.b[in.pos] & 1)) {
            palentry &e = pal[in.b[in.pos + 3]];
            e.transpt = 1;
            e.valid = 0;
        }
        in.pos += static_cast<size_t>(size);
        if (size == 0) return true;
    }
    return skip_blocks(in);
}

// Variable-width codes from the data sub-blocks, least significant bit first.
struct CodeReader {
    Bytes &in;
    int left = 0;      // bytes left in the present sub-block
    bool done = false; // the terminator or the end of the file was met
    unsigned long bits = 0;
    int nbits = 0;

    int next_byte() {
        if (done) return -1;
        if (left == 0) {
            int size = in.get();
            if (size <= 0) {
                done = true;
                return -1;
            }
            left = size;
        }
        int c = in.get();
        if (c < 0) {
            done = true;
            return -1;
        }
        --left;
        return c;
    }
    // The next code of `width` bits, or -1 at the end of the data.
    int code(int width) {
        while (nbits < width) {
            int c = next_byte();
            if (c < 0) return -1;
            bits |= static_cast<unsigned long>(c) << nbits;
            nbits += 8;
        }
        int v = static_cast<int>(bits & ((1ul << width) - 1));
        bits >>= width;
        nbits -= width;
        return v;
    }
};

// Where the next decoded pixel goes: row by row, or in the four passes of an interlaced
// picture (rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...).
struct Output {
    imgdata *imd;
    bool interlaced;
    int row = 0, col = 0, step, pass = 0;
    long written = 0;

    Output(imgdata *d, bool il) : imd(d), interlaced(il), step(il ? 8 : 1) {}
    bool full() const { return row >= imd->height; }
    void put(unsigned char v) {
        if (full()) return;
        imd->data[static_cast<long>(row) * imd->width + col] = v;
        imd->paltbl[v].used = 1;
        ++written;
        if (++col < imd->width) return;
        col = 0;
        row += step;
        while (interlaced && row >= imd->height && pass < 3) {
            static constexpr int starts[] = {4, 2, 1}, steps[] = {8, 4, 2};
            row = starts[pass];
            step = steps[pass];
            ++pass;
        }
    }
    // Decoding may stop here: the pixels written end a row run (a row of an interlaced
    // picture, the whole picture otherwise).
    bool at_run_end() const { return interlaced ? col == 0 : full(); }
};

// The LZW decoder over the picture's data. False when the data are corrupt.
bool decode_lzw(Bytes &in, Output &out) {
    int s = in.get();
    if (s < 1 || s > 8) return false;
    const int clear = 1 << s, end = clear + 1;
    short prefix[imglimit::LZW_CODES];
    unsigned char suffix[imglimit::LZW_CODES], first[imglimit::LZW_CODES];
    unsigned char stack[imglimit::LZW_CODES];
    for (int i = 0; i < imglimit::LZW_CODES; ++i) {
        prefix[i] = -1;
        suffix[i] = first[i] = static_cast<unsigned char>(i);
    }
    CodeReader rd{in};
    int width = s + 1, avail = clear + 2, a = -1;
    auto emit = [&](int code) {
        int n = 0;
        for (int c = code; c >= 0; c = prefix[c])
            stack[n++] = suffix[c];
        while (n > 0)
            out.put(stack[--n]);
    };
    auto add = [&](int pre, unsigned char c) {
        if (avail >= imglimit::LZW_CODES) return;
        prefix[avail] = static_cast<short>(pre);
        suffix[avail] = c;
        first[avail] = first[pre];
        ++avail;
        if (avail >= (1 << width) && width < 12) ++width;
    };
    for (;;) {
        int b = rd.code(width);
        if (b < 0 || b == end) return true;
        if (b == clear) {
            width = s + 1;
            avail = end + 1;
            a = -1;
            continue;
        }
        if (a < 0) {
            // The first code after a clear (or of the data) must stand for one pixel.
            if (b >= clear) return out.at_run_end();
            emit(b);
        } else if (b < avail) {
            emit(b);
            add(a, first[b]);
        } else if (b == avail) {
            unsigned char c = first[a];
            emit(a);
            out.put(c);
            add(a, c);
        } else {
            return out.at_run_end();
        }
        a = b;
        if (out.full()) return true;
    }
}

} // namespace

ImgResult gif_decode(const unsigned char *buf, size_t len, int p, imgdata *imd) {
    *imd = imgdata{0, 0, nullptr, nullptr};
    Bytes in{buf, len, 0};
    if (!in.has(13) || std::memcmp(buf, "GIF", 3) != 0 || !std::isdigit(buf[3]) ||
        !std::isdigit(buf[4]))
        return ImgResult::bad;
    imd->paltbl = static_cast<palentry *>(std::calloc(256, sizeof(palentry)));
    if (imd->paltbl == nullptr) return ImgResult::nomem;
    int packed = buf[10];
    in.pos = 13;
    ImgResult result = ImgResult::bad;
    do {
        if ((packed & 0x80) && !read_table(in, (packed & 7) + 1, p, imd->paltbl)) break;
        int c;
        while ((c = in.get()) >= 0 && c != ',')
            if (c == '!' && !read_extension(in, imd->paltbl)) break;
        if (c != ',' || !in.has(9)) break;
        long width = in.word16(in.pos + 4), height = in.word16(in.pos + 6);
        int ipacked = in.b[in.pos + 8];
        in.pos += 9;
        if (!size_ok(width, height)) break;
        if ((ipacked & 0x80) && !read_table(in, (ipacked & 7) + 1, p, imd->paltbl)) break;
        imd->width = static_cast<int>(width);
        imd->height = static_cast<int>(height);
        imd->data =
            static_cast<unsigned char *>(std::calloc(static_cast<size_t>(width * height), 1));
        if (imd->data == nullptr) {
            result = ImgResult::nomem;
            break;
        }
        Output out(imd, (ipacked & 0x40) != 0);
        if (!decode_lzw(in, out)) break;
        // The pixels the data did not reach keep index 0.
        if (out.written < width * height) imd->paltbl[0].used = 1;
        result = ImgResult::ok;
    } while (false);
    if (result != ImgResult::ok) img_free(imd);
    return result;
}

// ---- The median cut ----

namespace {

constexpr int CELLS = 32768;

inline int cell(int r, int g, int b) {
    return (r << 10) | (g << 5) | b;
}

// A box of the 32 x 32 x 32 colour cube.
struct Box {
    int next; // index of the next box in the list, -1 ends it
    long count;
    int maxaxis, maxdim, cutpt;
    int lo[3], hi[3]; // red, green, blue bounds, inclusive
};

struct MedianCut {
    long *hist; // counts per cell, then palette indices per cell
    Box boxes[256];
    int nboxes = 0, head = -1;

    long at(int r, int g, int b) const { return hist[cell(r, g, b)]; }

    // Moves the box's bounds in past empty levels and finds the axis and point of its cut.
    void shrink(Box &bx) {
        long sums[3][32] = {};
        bx.count = 0;
        for (int r = bx.lo[0]; r <= bx.hi[0]; ++r)
            for (int g = bx.lo[1]; g <= bx.hi[1]; ++g)
                for (int b = bx.lo[2]; b <= bx.hi[2]; ++b) {
                    long n = at(r, g, b);
                    sums[0][r] += n;
                    sums[1][g] += n;
                    sums[2][b] += n;
                    bx.count += n;
                }
        for (int a = 0; a < 3; ++a) {
            while (bx.lo[a] < bx.hi[a] && sums[a][bx.lo[a]] == 0)
                ++bx.lo[a];
            while (bx.hi[a] > bx.lo[a] && sums[a][bx.hi[a]] == 0)
                --bx.hi[a];
        }
        int dr = bx.hi[0] - bx.lo[0], dg = bx.hi[1] - bx.lo[1], db = bx.hi[2] - bx.lo[2];
        bx.maxaxis = (db > dr && db > dg) ? 2 : dr > dg ? 0 : 1;
        median(bx, sums[bx.maxaxis]);
    }

    // The cut on the box's axis: two sums grow from both ends toward the middle, the
    // smaller one taking the next level (the upper one when they are equal); the level
    // where they meet goes to the smaller side.
    static void median(Box &bx, const long *levels) {
        int i = bx.lo[bx.maxaxis], j = bx.hi[bx.maxaxis];
        bx.maxdim = j - i + 1;
        long sl = 0, sh = 0;
        while (i < j) {
            if (sl < sh)
                sl += levels[i++];
            else
                sh += levels[j--];
        }
        bx.cutpt = sl < sh ? i + 1 : i;
    }

    // Box a sorts before box b: larger maxdim, then larger count.
    static bool larger(const Box &a, const Box &b) {
        return a.maxdim > b.maxdim || (a.maxdim == b.maxdim && a.count > b.count);
    }

    void insert(int k) {
        int *link = &head;
        while (*link >= 0 && larger(boxes[*link], boxes[k]))
            link = &boxes[*link].next;
        boxes[k].next = *link;
        *link = k;
    }

    void cut() {
        int k1 = head;
        head = boxes[k1].next;
        int k2 = nboxes++;
        boxes[k2] = boxes[k1];
        int axis = boxes[k1].maxaxis;
        boxes[k1].hi[axis] = boxes[k1].cutpt - 1;
        boxes[k2].lo[axis] = boxes[k1].cutpt;
        shrink(boxes[k1]);
        shrink(boxes[k2]);
        insert(k1);
        insert(k2);
    }

    // Palette index i for every cell of box bx; its colour is the count-weighted mean.
    void setcolor(const Box &bx, palentry *pe, int i) {
        double sum[3] = {0, 0, 0};
        long total = 0;
        for (int r = bx.lo[0]; r <= bx.hi[0]; ++r)
            for (int g = bx.lo[1]; g <= bx.hi[1]; ++g)
                for (int b = bx.lo[2]; b <= bx.hi[2]; ++b) {
                    long &n = hist[cell(r, g, b)];
                    sum[0] += static_cast<double>(n) * r;
                    sum[1] += static_cast<double>(n) * g;
                    sum[2] += static_cast<double>(n) * b;
                    total += n;
                    n = i;
                }
        long v[3];
        for (int a = 0; a < 3; ++a)
            v[a] = total > 0 ? static_cast<long>(sum[a] / total * (65535.0 / 31.0) + 0.5) : 0;
        pe->clr = {v[0], v[1], v[2]};
        pe->used = pe->valid = 1;
    }

    // At most ncolors boxes; their colours into plist[0 ..]; the number of boxes.
    int run(palentry *plist, int ncolors) {
        Box &all = boxes[0];
        all = Box{-1, 0, 0, 0, 0, {0, 0, 0}, {31, 31, 31}};
        nboxes = 1;
        shrink(all);
        if (all.count == 0) return 0;
        head = 0;
        while (nboxes < ncolors && boxes[head].maxdim > 1)
            cut();
        int i = 0;
        for (int k = head; k >= 0; k = boxes[k].next, ++i)
            setcolor(boxes[k], &plist[i], i);
        return i;
    }
};

// The histogram of the cells (transparent ones left out), reduced to at most ncolors
// colours: the map from cell to index in *hist (CELLS entries, owned by the caller; null
// when out of storage), the colours in pal; the number of colours.
int medcut(const uint16_t *cells, long n, long **hist, palentry *pal, int ncolors) {
    *hist = static_cast<long *>(std::calloc(CELLS, sizeof(long)));
    if (*hist == nullptr) return 0;
    for (long i = 0; i < n; ++i)
        if (!(cells[i] & CELL_CLEAR)) ++(*hist)[cells[i]];
    MedianCut mc;
    mc.hist = *hist;
    return mc.run(pal, ncolors);
}

} // namespace

ImgResult reduce_colors(const uint16_t *cells, int width, int height, imgdata *imd) {
    long n = static_cast<long>(width) * height;
    *imd = imgdata{width, height, nullptr, nullptr};
    imd->paltbl = static_cast<palentry *>(std::calloc(256, sizeof(palentry)));
    imd->data = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(n)));
    bool clear = false;
    for (long i = 0; i < n && !clear; ++i)
        clear = (cells[i] & CELL_CLEAR) != 0;
    long *map = nullptr;
    int k = 0;
    if (imd->paltbl != nullptr && imd->data != nullptr)
        k = medcut(cells, n, &map, imd->paltbl, clear ? 255 : 256);
    if (map == nullptr) {
        img_free(imd);
        return ImgResult::nomem;
    }
    // Transparent pixels take the entry after the colours.
    if (clear) imd->paltbl[k].used = imd->paltbl[k].transpt = 1;
    for (long i = 0; i < n; ++i)
        imd->data[i] =
            static_cast<unsigned char>(cells[i] & CELL_CLEAR ? k : map[cells[i] & (CELLS - 1)]);
    std::free(map);
    return ImgResult::ok;
}

// ---- Writing ----

namespace {

// Codes packed least significant bit first into sub-blocks of 255 bytes.
struct CodeWriter {
    FILE *f;
    unsigned char buf[imglimit::GIF_BLOCK];
    int n = 0;
    unsigned long bits = 0;
    int nbits = 0;

    void flush_block() {
        if (n == 0) return;
        std::fputc(n, f);
        std::fwrite(buf, 1, static_cast<size_t>(n), f);
        n = 0;
    }
    void byte(unsigned char c) {
        buf[n++] = c;
        if (n == imglimit::GIF_BLOCK) flush_block();
    }
    void code(int c, int width) {
        bits |= static_cast<unsigned long>(c) << nbits;
        nbits += width;
        while (nbits >= 8) {
            byte(static_cast<unsigned char>(bits & 0xFF));
            bits >>= 8;
            nbits -= 8;
        }
    }
    void finish() {
        code(0, 7);
        flush_block();
    }
};

// A node of the encoder's string tree.
struct lzwnode {
    short tcode, child, sibling;
};

void put16(FILE *f, unsigned v) {
    std::fputc(static_cast<int>(v & 0xFF), f);
    std::fputc(static_cast<int>((v >> 8) & 0xFF), f);
}

void encode_lzw(FILE *f, const unsigned char *data, long n, int codesize) {
    const int clear = 1 << codesize, end = clear + 1;
    static lzwnode tree[imglimit::LZW_CODES + 1];
    int width = codesize + 1, avail = end + 1;
    auto reset = [&]() {
        for (int i = 0; i < clear; ++i)
            tree[i] = {static_cast<short>(i), -1, -1};
        width = codesize + 1;
        avail = end + 1;
    };
    reset();
    CodeWriter out{f, {}};
    out.code(clear, width);
    int cur = data[0];
    for (long i = 1; i < n; ++i) {
        int c = data[i];
        int k = tree[cur].child;
        while (k >= 0 && tree[k].tcode != c)
            k = tree[k].sibling;
        if (k >= 0) {
            cur = k;
            continue;
        }
        out.code(cur, width);
        tree[avail] = {static_cast<short>(c), -1, tree[cur].child};
        tree[cur].child = static_cast<short>(avail);
        ++avail;
        cur = c;
        if (avail > (1 << width)) {
            if (avail < imglimit::LZW_CODES + 1) {
                ++width;
            } else {
                out.code(clear, width);
                reset();
            }
        }
    }
    out.code(cur, width);
    out.code(end, width);
    out.finish();
}

} // namespace

ImgResult gif_encode(FILE *f, const uint16_t *cells, int width, int height) {
    imgdata imd;
    if (reduce_colors(cells, width, height, &imd) != ImgResult::ok) return ImgResult::nomem;
    int ncolors = 0;
    while (ncolors < 256 && imd.paltbl[ncolors].valid)
        ++ncolors;
    int nbits = 1;
    while ((1 << nbits) < ncolors)
        ++nbits;
    int codesize = nbits < 2 ? 2 : nbits;
    std::fwrite("GIF87a", 1, 6, f);
    put16(f, static_cast<unsigned>(width));
    put16(f, static_cast<unsigned>(height));
    std::fputc(0x80 | ((nbits - 1) << 4) | (nbits - 1), f);
    std::fputc(0, f);
    std::fputc(0, f);
    for (int i = 0; i < (1 << nbits); ++i) {
        const LinearColor &c = imd.paltbl[i].clr;
        bool used = i < ncolors;
        std::fputc(used ? static_cast<int>(c.red >> 8) : 0, f);
        std::fputc(used ? static_cast<int>(c.green >> 8) : 0, f);
        std::fputc(used ? static_cast<int>(c.blue >> 8) : 0, f);
    }
    std::fputc(',', f);
    put16(f, 0);
    put16(f, 0);
    put16(f, static_cast<unsigned>(width));
    put16(f, static_cast<unsigned>(height));
    std::fputc(nbits - 1, f);
    std::fputc(codesize, f);
    encode_lzw(f, imd.data, static_cast<long>(width) * height, codesize);
    std::fputc(0, f);
    std::fputc(';', f);
    img_free(&imd);
    return std::ferror(f) ? ImgResult::bad : ImgResult::ok;
}
