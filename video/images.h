#pragma once
// The overlay images: a bar across the top and the bottom of the screen, a small inset of the
// bottom bar that only mode 13h shows, the centre panel, and the font of the score digits.
// They are stored in a packed format with two bits per pixel and a palette of up to four
// 0x00RRGGBB colours, and decoded once, before the program's main runs.
//
// Stored format, little-endian, no alignment: width, height, colourCount (uint32 each), then
// colourCount palette words, then (width x height + 3) / 4 bytes of pixels in row-major order,
// four to a byte, the first pixel in bits 7..6.

#include <cstddef>
#include <cstdint>
#include <vector>

struct Image2bpp {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;     // palette indices, row-major, pixels[r * width + c]
    std::vector<uint32_t> palette;   // 0x00RRGGBB, as many as stored

    Image2bpp() = default;
    // Decodes trusted stored data (the embedded images): nothing is checked.
    explicit Image2bpp(const uint8_t* stored);

    uint32_t colourAt(int32_t column, int32_t row) const { return palette[pixels[size_t(row) * size_t(width) + size_t(column)]]; }
};

// Decodes data from outside the program: false, leaving `image` untouched, unless `size` is
// exactly the stored size of the header's image, colourCount is 1 to 4, the picture holds at
// most maxImagePixels pixels and each of its pixels indexes the palette.
inline constexpr uint32_t maxImagePixels = 1u << 24;
bool decodeImage2bpp(const uint8_t* data, size_t size, Image2bpp& image);

// The program's five images, in the order they are decoded.
extern const Image2bpp topBarImage;          // 320 x 28
extern const Image2bpp bottomBarImage;       // 320 x 28
extern const Image2bpp centrePanelImage;     // 128 x 64, while the controls are shown
extern const Image2bpp bottomBarInsetImage;  // 27 x 12, over the bottom bar in mode 13h
extern const Image2bpp digitFont;            // 82 x 8: digit d at columns 8d..8d+7, "." at 80..81
