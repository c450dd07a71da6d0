// decodeImage2bpp on arbitrary bytes: it accepts exactly the well-formed images (size, colour
// count, pixel limit, every index within the palette) and leaves the image untouched otherwise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "video/images.h"

namespace {
uint32_t word(const uint8_t* data, size_t at) {
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Image2bpp image;
    image.width = 7;
    image.palette = {0x123456};
    if (!decodeImage2bpp(data, size, image)) {
        if (image.width != 7 || image.height != 0 || !image.pixels.empty() || image.palette.size() != 1) std::abort();
        return 0;
    }
    // Accepted: the header must say what the checks promise.
    if (size < 12) std::abort();
    const uint64_t width = word(data, 0), height = word(data, 4), colours = word(data, 8);
    const uint64_t pixels = width * height;
    if (colours < 1 || colours > 4 || pixels > maxImagePixels) std::abort();
    if (size != 12 + 4 * colours + (pixels + 3) / 4) std::abort();
    if (uint64_t(image.width) != width || uint64_t(image.height) != height) std::abort();
    if (image.palette.size() != colours || image.pixels.size() < pixels) std::abort();
    for (uint64_t i = 0; i < pixels; ++i)
        if (image.pixels[i] >= colours) std::abort();
    // Every pixel can be looked up (a picture with no columns may still have 2^31 rows).
    uint32_t sum = 0;
    for (int32_t r = 0; image.width > 0 && r < image.height; ++r)
        for (int32_t c = 0; c < image.width; ++c) sum += image.colourAt(c, r);
    (void)sum;
    return 0;
}
