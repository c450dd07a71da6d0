// Decoding of the packed overlay images, and the five images of the program. All five are
// defined here, in decoding order, because objects of one translation unit are initialised in
// the order they are defined (and destroyed in the reverse order).

#include "video/images.h"

#include <limits>

#include "assets/assets.h"

namespace {

uint32_t readWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

constexpr size_t headerBytes = 12;

void decodeStored(const uint8_t* stored, Image2bpp& image) {
    image.width = int32_t(readWord(stored));
    image.height = int32_t(readWord(stored + 4));
    const uint32_t colourCount = readWord(stored + 8);
    image.palette.resize(colourCount);
    for (uint32_t i = 0; i < colourCount; ++i) image.palette[i] = readWord(stored + headerBytes + 4 * i);
    const uint8_t* packed = stored + headerBytes + 4 * size_t(colourCount);
    const size_t count = size_t(image.width) * size_t(image.height);
    image.pixels.clear();
    image.pixels.reserve(count);
    // A picture whose size is not a multiple of four gets up to three surplus entries.
    for (size_t i = 0; i < (count + 3) / 4; ++i) {
        const uint8_t b = packed[i];
        image.pixels.insert(image.pixels.end(), {uint8_t(b >> 6), uint8_t((b >> 4) & 3), uint8_t((b >> 2) & 3), uint8_t(b & 3)});
    }
}

}  // namespace

Image2bpp::Image2bpp(const uint8_t* stored) { decodeStored(stored, *this); }

bool decodeImage2bpp(const uint8_t* data, size_t size, Image2bpp& image) {
    if (size < headerBytes) return false;
    const uint64_t width = readWord(data);
    const uint64_t height = readWord(data + 4);
    const uint32_t colourCount = readWord(data + 8);
    if (width > uint64_t(std::numeric_limits<int32_t>::max()) || height > uint64_t(std::numeric_limits<int32_t>::max()))
        return false;
    if (colourCount < 1 || colourCount > 4 || width * height > maxImagePixels) return false;
    const uint64_t count = width * height;
    if (size != headerBytes + 4 * colourCount + (count + 3) / 4) return false;
    Image2bpp decoded;
    decodeStored(data, decoded);
    for (size_t i = 0; i < count; ++i)
        if (decoded.pixels[i] >= colourCount) return false;
    image = std::move(decoded);
    return true;
}

const Image2bpp topBarImage(overlayTopBar);
const Image2bpp bottomBarImage(overlayBottomBar);
const Image2bpp centrePanelImage(overlayCentrePanel);
const Image2bpp bottomBarInsetImage(overlayBottomBarInset);
const Image2bpp digitFont(overlayDigitFont);
