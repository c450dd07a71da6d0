/*
 * Compares two ways of turning the same random frame into RGB: SDL, using the format
 * nativePixelFormat picks, and pc::snapshotRgb as the reference. Layouts without a native format
 * must give 0 and skip the comparison.
 */
#include "host/window/pixel_format.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_pixels.h>
#include <SDL2/SDL_surface.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

// A frame handed to the window in its own pixel format must show the colours the screenshot and
// the terminal compute from the same bytes (within a step of the 5- and 6-bit channels' rounding).
TEST(NativePixelFormat, ShowsTheColoursOfTheReferenceConversion) {
    struct Case {
        const char* name;
        int bytes;
        uint8_t redPosition, greenPosition, bluePosition, redSize, greenSize, blueSize;
        bool native;
    };
    // Positions are bit offsets within the pixel: in rgb565 blue fills bits 0 to 4, green 5 to 10
    // and red 11 to 15. In rgb555 red starts at bit 10, which leaves the top bit unused.
    const Case cases[] = {
        {"xrgb8888", 4, 16, 8, 0, 8, 8, 8, true},
        {"rgb888", 3, 16, 8, 0, 8, 8, 8, true},
        {"rgb565", 2, 11, 5, 0, 5, 6, 5, true},
        {"rgb555", 2, 10, 5, 0, 5, 5, 5, true},
        {"bgr8888", 4, 0, 8, 16, 8, 8, 8, false},  // no such layout on the cards: converted instead
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        pc::ScreenSnapshot snapshot;
        snapshot.video.kind = pc::VideoKind::vesa;
        snapshot.video.width = 64;
        snapshot.video.height = 1;
        snapshot.video.bytesPerPixel = c.bytes;
        // This gives 16 for rgb555 too, so the depth alone cannot separate it from rgb565.
        snapshot.video.bitsPerPixel = c.bytes * 8;
        snapshot.video.redPosition = c.redPosition;
        snapshot.video.greenPosition = c.greenPosition;
        snapshot.video.bluePosition = c.bluePosition;
        snapshot.video.redSize = c.redSize;
        snapshot.video.greenSize = c.greenSize;
        snapshot.video.blueSize = c.blueSize;
        snapshot.frame.resize(64 * size_t(c.bytes));
        for (uint8_t& b : snapshot.frame) b = static_cast<uint8_t>(random());
        uint32_t format = nativePixelFormat(snapshot.video);
        ASSERT_EQ(format != 0, c.native) << c.name;
        if (!format) continue;
        std::vector<uint8_t> reference, shown(64 * 3);
        pc::snapshotRgb(snapshot, reference);
        // SDL_ConvertPixels returns 0 on success; stopping here on failure keeps the loop below
        // from comparing output that was not written.
        ASSERT_EQ(SDL_ConvertPixels(64, 1, format, snapshot.frame.data(), 64 * c.bytes, SDL_PIXELFORMAT_RGB24,
                                    shown.data(), 64 * 3),
                  0)
            << SDL_GetError();
        for (size_t i = 0; i < shown.size(); ++i)
            ASSERT_LE(std::abs(int(shown[i]) - int(reference[i])), 1) << c.name << " byte " << i;
    }
    // The one-byte pixels of this mode are palette indexes without colour channels of their own,
    // so no direct format can describe them.
    pc::ScreenSnapshot vga;
    vga.video.kind = pc::VideoKind::vga13;
    vga.video.bytesPerPixel = 1;
    EXPECT_EQ(nativePixelFormat(vga.video), 0u) << "mode 13h goes through its palette";
}

}  // namespace
