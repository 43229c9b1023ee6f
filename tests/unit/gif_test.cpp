// The GIF codec and the colour reduction without a display: pictures written and read back,
// interlaced rows, data that end early, hostile headers and the palettes' nearest keys.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imgdata.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The memory stream settles buf and len only when it is flushed or closed, so fclose comes before
// the copy; the buffer it allocated is then released with free. EXPECT is used because gtest's
// ASSERT macros cannot stand in a function that returns a value.
Bytes encode(const std::vector<uint16_t> &cells, int width, int height) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    EXPECT_EQ(gif_encode(f, cells.data(), width, height), ImgResult::ok);
    fclose(f);
    Bytes b(buf, buf + len);
    free(buf);
    return b;
}

// Red takes bits 10 to 14, green 5 to 9 and blue 0 to 4, so cell(15, 7, 3) is 15360 + 224 + 3 =
// 15587. Nothing is masked: a component above 31 would spill into its neighbour.
uint16_t cell(int r, int g, int b) {
    return static_cast<uint16_t>((r << 10) | (g << 5) | b);
}

// The 15-bit colour the decoded picture shows at pixel i.
uint16_t decoded(const imgdata &imd, long i) {
    const LinearColor &c = imd.paltbl[imd.data[i]].clr;
    // Adding 0.5 before the cast rounds to the nearest of the 32 levels. A component of 31611
    // gives 14.95 and must come back as 15, where plain truncation would make it 14.
    auto level = [](long v) { return static_cast<int>(v * 31 / 65535.0 + 0.5); };
    return cell(level(c.red), level(c.green), level(c.blue));
}

// A picture of every third 15-bit colour, more than the 256 a GIF holds.
std::vector<uint16_t> many_colors(int width, int height) {
    std::vector<uint16_t> v(static_cast<size_t>(width * height));
    // 3 has no factor in common with 32768, so no colour repeats within 32768 cells. At i = 10923
    // the product passes 0x7FFF and wraps to colour 1, and 30000 pixels are still all different.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<uint16_t>((i * 3) & 0x7FFF);
    return v;
}

TEST(Gif, FewColoursComeBackExactly) {
    int width = 37, height = 23; // rows not a multiple of anything the coder likes
    std::vector<uint16_t> cells(static_cast<size_t>(width * height));
    const uint16_t colors[] = {cell(31, 0, 0),   cell(0, 31, 0), cell(0, 0, 31),
                               cell(31, 31, 31), cell(0, 0, 0),  cell(15, 7, 3)};
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = colors[(i * 7 + i / 5) % 6];
    Bytes b = encode(cells, width, height);
    ASSERT_EQ(std::string(b.begin(), b.begin() + 6), "GIF87a");
    imgdata imd;
    ASSERT_EQ(gif_decode(b.data(), b.size(), PAL_NONE, &imd), ImgResult::ok);
    ASSERT_EQ(imd.width, width);
    ASSERT_EQ(imd.height, height);
    for (long i = 0; i < width * height; ++i)
        ASSERT_EQ(decoded(imd, i), cells[static_cast<size_t>(i)]) << "pixel " << i;
    img_free(&imd);
}

TEST(Gif, ManyColoursAreReducedToTheNearestOfTwoHundredFiftySix) {
    int width = 200, height = 150; // 30000 pixels: the LZW table fills and is cleared
    std::vector<uint16_t> cells = many_colors(width, height);
    Bytes b = encode(cells, width, height);
    imgdata imd;
    ASSERT_EQ(gif_decode(b.data(), b.size(), PAL_NONE, &imd), ImgResult::ok);
    int used = 0;
    for (int i = 0; i < 256; ++i)
        used += imd.paltbl[i].used;
    EXPECT_EQ(used, 256);
    // Each pixel keeps its colour within the box the median cut put it in.
    for (long i = 0; i < width * height; ++i) {
        uint16_t want = cells[static_cast<size_t>(i)], got = decoded(imd, i);
        // The shifts pick red, green and blue in turn; a red of 20 may come back as anything from
        // 16 to 24.
        for (int shift : {10, 5, 0})
            ASSERT_LE(std::abs(((want >> shift) & 31) - ((got >> shift) & 31)), 4) << "pixel " << i;
    }
    img_free(&imd);
}

TEST(Gif, TransparentCellsTakeOneTransparentEntry) {
    std::vector<uint16_t> cells = many_colors(40, 40);
    // Cell 0 is among those cleared, which is why the first pixel's index can stand for the
    // transparent entry below.
    for (size_t i = 0; i < cells.size(); i += 3)
        cells[i] = CELL_CLEAR;
    imgdata imd;
    ASSERT_EQ(reduce_colors(cells.data(), 40, 40, &imd), ImgResult::ok);
    int clear = imd.data[0];
    EXPECT_TRUE(imd.paltbl[clear].transpt);
    EXPECT_FALSE(imd.paltbl[clear].valid);
    // The comparison works both ways: a cleared cell must have this index and a coloured one must
    // not, so no real colour shares the transparent entry.
    for (size_t i = 0; i < cells.size(); ++i)
        ASSERT_EQ(imd.data[i] == clear, i % 3 == 0) << "pixel " << i;
    img_free(&imd);
    // A picture with no colour at all is one transparent entry.
    std::vector<uint16_t> none(4, CELL_CLEAR);
    ASSERT_EQ(reduce_colors(none.data(), 2, 2, &imd), ImgResult::ok);
    EXPECT_TRUE(imd.paltbl[imd.data[3]].transpt);
    img_free(&imd);
}

TEST(Gif, InterlacedRowsLandInOrder) {
    // Written with the rows in the order of the four passes, then marked interlaced.
    int width = 3, height = 11;
    std::vector<int> order;
    // Eleven rows give the order 0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9.
    for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int r = start; r < height; r += step)
            order.push_back(r);
    std::vector<uint16_t> stored;
    // Each row carries its own number in red and 31 minus it in blue, so a row put in the wrong
    // place shows up in the comparison.
    for (int r : order)
        for (int x = 0; x < width; ++x)
            stored.push_back(cell(r, x, 31 - r));
    Bytes b = encode(stored, width, height);
    // The signature and screen descriptor take 13 bytes, and the low three bits of byte 10 give
    // the table size. A value of 7 means 256 colours of 3 bytes, which puts the image descriptor
    // at 13 + 768 = 781.
    size_t descriptor = 13 + 3 * (1u << ((b[10] & 7) + 1));
    ASSERT_EQ(b[descriptor], ',');
    // The flags follow the separator and four 16-bit fields, hence offset 9. Only the interlace
    // bit changes; the coded pixels stay in their stored order.
    b[descriptor + 9] |= 0x40;
    imgdata imd;
    ASSERT_EQ(gif_decode(b.data(), b.size(), PAL_NONE, &imd), ImgResult::ok);
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(decoded(imd, r * width + x), cell(r, x, 31 - r)) << "row " << r;
    img_free(&imd);
}

TEST(Gif, DataEndingEarlyLeaveColourZero) {
    int width = 64, height = 64;
    std::vector<uint16_t> cells = many_colors(width, height);
    Bytes b = encode(cells, width, height);
    // After the colour table come the 10 bytes of the image descriptor and one byte for the
    // initial code size, so the cut below keeps 40 bytes of the pixel data itself.
    size_t data = 13 + 3 * (1u << ((b[10] & 7) + 1)) + 10 + 1;
    Bytes cut(b.begin(), b.begin() + static_cast<long>(data + 40));
    imgdata imd;
    ASSERT_EQ(gif_decode(cut.data(), cut.size(), PAL_NONE, &imd), ImgResult::ok);
    EXPECT_EQ(imd.data[width * height - 1], 0); // the pixels never reached are colour 0
    EXPECT_TRUE(imd.paltbl[0].used);
    img_free(&imd);
}

TEST(Gif, MalformedFilesAreRefused) {
    std::vector<uint16_t> cells = many_colors(8, 8);
    Bytes good = encode(cells, 8, 8);
    size_t table = 3 * (1u << ((good[10] & 7) + 1)), descriptor = 13 + table;
    struct Case {
        const char *what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // Thirteen bytes make a header of full length, so a short read cannot be the reason for
    // refusing this one.
    cases.push_back({"not a GIF", Bytes{'G', 'I', 'F', '8', 'x', 'a', 0, 0, 0, 0, 0, 0, 0}});
    cases.push_back({"header cut short", Bytes(good.begin(), good.begin() + 10)});
    cases.push_back({"colour table cut short", Bytes(good.begin(), good.begin() + 20)});
    cases.push_back(
        {"no picture", Bytes(good.begin(), good.begin() + static_cast<long>(descriptor))});
    cases.push_back({"descriptor cut short",
                     Bytes(good.begin(), good.begin() + static_cast<long>(descriptor + 5))});
    Bytes huge = good;
    // Width and height are little-endian at offsets 5 to 8. Their product, 4294836225, does not
    // fit a signed 32-bit integer, while the file still has data for only 64 pixels.
    huge[descriptor + 5] = huge[descriptor + 6] = huge[descriptor + 7] = huge[descriptor + 8] =
        0xFF;
    cases.push_back({"65535 x 65535 pixels", huge});
    Bytes zero = good;
    zero[descriptor + 5] = zero[descriptor + 6] = 0;
    cases.push_back({"zero width", zero});
    Bytes codesize = good;
    // The byte after the descriptor is the initial LZW code size, which cannot exceed 8 for GIF's
    // one-byte colour indices.
    codesize[descriptor + 10] = 12;
    cases.push_back({"code size beyond 8", codesize});
    Bytes ext = good;
    // The resize keeps just the three inserted bytes after the colour table, so the extension
    // announces a block of 200 bytes and supplies none of it.
    ext.insert(ext.begin() + static_cast<long>(descriptor), {'!', 0xF9, 200});
    ext.resize(descriptor + 3);
    cases.push_back({"extension cut short", ext});
    for (const Case &c : cases) {
        imgdata imd;
        EXPECT_EQ(gif_decode(c.bytes.data(), c.bytes.size(), PAL_NONE, &imd), ImgResult::bad)
            << c.what;
        EXPECT_EQ(imd.data, nullptr) << c.what;
    }
}

TEST(Gif, TransparentIndexAndPaletteMapping) {
    // A GIF89a of 2 x 1 pixels, colours red and green, index 1 transparent.
    Bytes b = {'G', 'I', 'F', '8', '9', 'a',  2, 0, 1, 0,    0x80, 0, 0,   255, 0,
               0,   0,   255, 0,   '!', 0xF9, 4, 1, 0, 0,    1,    0, ',', 0,   0,
               0,   0,   2,   0,   1,   0,    0, 2, 2, 0x44, 0x0A, 0, ';'};
    imgdata imd;
    ASSERT_EQ(gif_decode(b.data(), b.size(), PAL_NONE, &imd), ImgResult::ok);
    EXPECT_TRUE(imd.paltbl[0].valid);
    // A transparent entry is marked transpt and not valid, the same pair of flags that
    // reduce_colors gives to cleared cells.
    EXPECT_TRUE(imd.paltbl[1].transpt);
    EXPECT_FALSE(imd.paltbl[1].valid);
    EXPECT_EQ(imd.paltbl[0].clr.red, 65535);
    img_free(&imd);
    // With palette c2 the red becomes c2's red, "r".
    ASSERT_EQ(gif_decode(b.data(), b.size(), 2, &imd), ImgResult::ok);
    EXPECT_EQ(imd.paltbl[0].clr.red, 65535);
    EXPECT_EQ(imd.paltbl[0].clr.green, 0);
    img_free(&imd);
}

TEST(Palette, NamesCharactersAndKeys) {
    EXPECT_EQ(palnum_text("c1", 2), 1);
    EXPECT_EQ(palnum_text("c6", 2), 6);
    EXPECT_EQ(palnum_text("g256", 4), -256);
    // The number may have blanks or a sign before it, as a scanned integer may.
    EXPECT_EQ(palnum_text("c 1", 3), 1);
    EXPECT_EQ(palnum_text("g +16", 5), -16);
    // The number must lie in 1 to 6 after c and in 2 to 256 after g. Nothing may follow it, not
    // even a blank, although blanks before it are accepted.
    for (const char *bad : {"c0", "c7", "g1", "g257", "x3", "c", "c1x", "c1 ", ""})
        EXPECT_EQ(palnum_text(bad, static_cast<long>(strlen(bad))), PAL_NONE) << bad;
    int n;
    const unsigned char *c2 = palchars(2, &n);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c2), static_cast<size_t>(n)), "kbgcrmywx");
    // For palettes 2 to 6 the number of keys is n cubed plus (n - 1) squared, so c5 has 125 + 16 =
    // 141. A negative number is a grey palette with that many keys.
    for (auto [p, count] :
         {std::pair{1, 90}, {3, 31}, {4, 73}, {5, 141}, {6, 241}, {-2, 2}, {-200, 200}}) {
        palchars(p, &n);
        EXPECT_EQ(n, count) << p;
    }
    // The grey keys of the cube palettes and the quoted rows of c1's cube.
    struct Key {
        int p;
        double r, g, b;
        char want;
    };
    const Key keys[] = {
        {2, 0.5, 0.5, 0.5, 'x'}, {3, 0.5, 0.5, 0.5, 'M'}, {1, 0, 0, 0, '0'},
        {1, 1, 1, 1, '6'},       {-16, 1, 1, 1, 'F'},     {1, 0, 0, 5 / 9.0, 'W'},
        {1, 1, 0, 7 / 9.0, 'L'}, {1, 1, 1, 2 / 9.0, 'd'}, {1, 1, 1, 6 / 9.0, ','},
        {4, 1, 0, 0, 'm'},
    };
    for (const Key &k : keys)
        EXPECT_EQ(rgbkey(k.p, k.r, k.g, k.b), k.want)
            << k.p << " " << k.r << " " << k.g << " " << k.b;
    palentry *pal = palsetup(2);
    // Half of 65535 is 32767.5, and the expected value is the one cut down, not rounded up.
    EXPECT_EQ(pal['x'].clr.red, 32767);
    EXPECT_TRUE(pal['~'].transpt);
    pal = palsetup(6);
    EXPECT_FALSE(pal['~'].transpt); // c6 uses byte 126 as a colour
    EXPECT_TRUE(pal[255].transpt);
}

} // namespace
