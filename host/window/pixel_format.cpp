/*
 * Picks a texture format by exact match of pixel size, channel positions and channel widths; one
 * differing value gives 0, and scanOut then builds an RGB24 picture.
 */
#include "host/window/pixel_format.h"

#include <SDL2/SDL_pixels.h>

uint32_t nativePixelFormat(const pc::VideoState& v) {
    auto layout = [&](int bytes, int red, int green, int blue, int redSize, int greenSize, int blueSize) {
        return v.bytesPerPixel == bytes && v.redPosition == red && v.greenPosition == green &&
               v.bluePosition == blue && v.redSize == redSize && v.greenSize == greenSize && v.blueSize == blueSize;
    };
    // Tested first, so other kinds of mode get 0 whatever their channel fields hold.
    if (v.kind != pc::VideoKind::vesa) return 0;
    if (layout(4, 16, 8, 0, 8, 8, 8)) return SDL_PIXELFORMAT_RGB888;  // bytes B, G, R, unused
    if (layout(3, 16, 8, 0, 8, 8, 8)) return SDL_PIXELFORMAT_BGR24;   // bytes B, G, R
    if (layout(2, 11, 5, 0, 5, 6, 5)) return SDL_PIXELFORMAT_RGB565;
    if (layout(2, 10, 5, 0, 5, 5, 5)) return SDL_PIXELFORMAT_RGB555;
    return 0;
}
