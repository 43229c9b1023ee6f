// Fuzz target for the GIF reader: any bytes as an image file are decoded, with and without
// a palette to map the colours to, without reading outside the buffer, crashing or
// allocating beyond the limits of pictures.
#include <cstddef>
#include <cstdint>

#include "imgdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (int p : {PAL_NONE, 1, -16}) {
        imgdata imd;
        if (gif_decode(data, size, p, &imd) == ImgResult::ok) {
            // Every pixel lies in the picture, and its index in the palette.
            volatile unsigned sum = 0;
            for (long i = 0; i < static_cast<long>(imd.width) * imd.height; ++i)
                sum += imd.paltbl[imd.data[i]].used;
            img_free(&imd);
        }
    }
    return 0;
}
