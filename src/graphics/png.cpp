// PNG files through libpng: read into 15-bit colours and written from them, so that a
// picture takes the same way through the window as a GIF does. libpng reports its errors
// by a long jump back to the routine that set it up; nothing between the two owns storage
// that the jump would leak, the rows being held in one block that the routine frees.
#include <png.h>

#include <csetjmp>
#include <cstdlib>

#include "imgdata.h"

namespace {

// The 15-bit colour of three 8-bit linear intensities and their opacity.
inline uint16_t cell_of(const unsigned char *p) {
    // The clear mark is bit 15, which no colour uses, so the two cannot be confused.
    if (p[3] < 128) return CELL_CLEAR;
    // Keeps the top five bits of each channel: 255 becomes 31, and 7 becomes 0.
    return static_cast<uint16_t>(((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3));
}

// Errors end the read or write through the jump back to the routine; nothing is shown.
[[noreturn]] void png_fail(png_structp png, png_const_charp) {
    // libpng requires that an error handler not return; the jump lands at the setjmp of png_read
    // or png_write.
    png_longjmp(png, 1);
}
void png_quiet(png_structp, png_const_charp) {}

} // namespace

ImgResult png_read(const char *name, uint16_t **cells, int *width, int *height) {
    *cells = nullptr;
    FILE *f = std::fopen(name, "rb");
    if (f == nullptr) return ImgResult::bad;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Reached when either structure could not be made.
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(f);
        return ImgResult::nomem;
    }
    // These change between setjmp and a possible jump, and the cleanup reads them afterwards;
    // without volatile their values would be indeterminate then. Starting at null lets the cleanup
    // free them whether or not they were allocated.
    unsigned char *volatile rows = nullptr;
    uint16_t *volatile out = nullptr;
    png_bytep *volatile ptrs = nullptr;
    // Any jump leaves this at bad, since ok is set after the last libpng call that can fail.
    volatile ImgResult result = ImgResult::bad;
    if (setjmp(png_jmpbuf(png)) == 0) {
        // Set before the header is read, so that an oversized width or height fails inside
        // png_read_info.
        png_set_user_limits(png, imglimit::MAX_SIDE, imglimit::MAX_SIDE);
        png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(imglimit::MAX_FILE));
        png_init_io(png, f);
        png_read_info(png, info);
        long w = static_cast<long>(png_get_image_width(png, info));
        long h = static_cast<long>(png_get_image_height(png, info));
        // The limits above bound each side; this also bounds the product, before anything of that
        // size is allocated.
        if (size_ok(w, h)) {
            // Together these turn each PNG kind into four bytes a pixel, the layout cell_of reads:
            // palettes, low bit depths and transparency chunks are expanded, 16-bit samples cut to
            // 8, opaque alpha added where there is none, and grey copied to three channels.
            png_set_expand(png);
            png_set_strip_16(png);
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
            png_set_gray_to_rgb(png);
            png_set_interlace_handling(png);
            // Must follow the requests above and precede the row size, which then describes the
            // converted rows.
            png_read_update_info(png, info);
            size_t stride = png_get_rowbytes(png, info);
            rows = static_cast<unsigned char *>(std::malloc(stride * static_cast<size_t>(h)));
            out =
                static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(w * h)));
            if (rows == nullptr || out == nullptr || stride < 4 * static_cast<size_t>(w)) {
                result = ImgResult::nomem;
            } else {
                ptrs = static_cast<png_bytep *>(
                    std::malloc(sizeof(png_bytep) * static_cast<size_t>(h)));
                if (ptrs == nullptr) {
                    result = ImgResult::nomem;
                } else {
                    // The row pointers all point into the one block, so freeing rows and ptrs
                    // releases everything.
                    for (long y = 0; y < h; ++y)
                        ptrs[y] = rows + static_cast<size_t>(y) * stride;
                    // Works through all passes of an interlaced file, which is why the whole
                    // picture is held in memory before conversion.
                    png_read_image(png, ptrs);
                    for (long y = 0; y < h; ++y)
                        for (long x = 0; x < w; ++x)
                            out[y * w + x] =
                                cell_of(rows + static_cast<size_t>(y) * stride + 4 * x);
                    *width = static_cast<int>(w);
                    *height = static_cast<int>(h);
                    result = ImgResult::ok;
                }
            }
        }
    }
    // Success, refusal and the error jump all meet here.
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    std::free(rows);
    std::free(ptrs);
    // The cells pass to the caller on success alone; otherwise *cells stays null.
    if (result == ImgResult::ok)
        *cells = out;
    else
        std::free(out);
    return result;
}

// f stays open on every path and belongs to the caller.
ImgResult png_write(FILE *f, const uint16_t *cells, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return ImgResult::nomem;
    }
    // One row of three bytes a pixel, reused for each line of the picture. It is allocated before
    // setjmp, so a jump finds it set and the cleanup frees it.
    unsigned char *volatile row =
        static_cast<unsigned char *>(std::malloc(3 * static_cast<size_t>(width)));
    volatile ImgResult result = row != nullptr ? ImgResult::bad : ImgResult::nomem;
    if (row != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (long y = 0; y < height; ++y) {
            for (long x = 0; x < width; ++x) {
                uint16_t c = cells[y * width + x];
                // Widens a 5-bit level through 16 bits to 8: 31 gives 255, 16 gives 132. The masks
                // drop bit 15, so a CELL_CLEAR cell comes out black.
                row[3 * x] = static_cast<unsigned char>(level16((c >> 10) & 31) >> 8);
                row[3 * x + 1] = static_cast<unsigned char>(level16((c >> 5) & 31) >> 8);
                row[3 * x + 2] = static_cast<unsigned char>(level16(c & 31) >> 8);
            }
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
        // Also asks the stream itself, so a write error recorded on f gives bad even if libpng
        // raised none.
        result = std::ferror(f) ? ImgResult::bad : ImgResult::ok;
    }
    png_destroy_write_struct(&png, &info);
    std::free(row);
    return result;
}
