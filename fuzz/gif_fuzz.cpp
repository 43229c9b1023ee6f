// Fuzz target for the GIF reader: any bytes as an image file are decoded, with and without
// a palette to map the colours to, without reading outside the buffer, crashing or
// allocating beyond the limits of pictures.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "imgdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (int p : {PAL_NONE, 1, -16}) {
        imgdata imd;
        if (gif_decode(data, size, p, &imd) == ImgResult::ok) {
            // Every pixel lies in the picture, and its index in the palette: each is read.
            unsigned sum = 0;
            for (long i = 0; i < static_cast<long>(imd.width) * imd.height; ++i)
                sum += static_cast<unsigned>(imd.paltbl[imd.data[i]].used);
            if (sum > static_cast<unsigned>(imd.width) * static_cast<unsigned>(imd.height))
                __builtin_trap();
            img_free(&imd);
        }
    }
    return 0;
}
