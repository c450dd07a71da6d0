/*
 * Covers the window from picture size to file name: scaling, mouse positions, pixel formats,
 * keyboard bytes and screenshot names. The geometry, key and text tests compare results with fixed
 * expected values. The pixel format test instead builds a snapshot, converts its frame once
 * through SDL and once through pc::snapshotRgb, and compares the two RGB results byte by byte. The
 * tests share no state, so they can run in any order.
 */
#include "host/window/layout.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_pixels.h>
#include <SDL2/SDL_surface.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

TEST(WindowScale, LargestIntegerScaleThatFitsTheDesktop) {
    struct Case {
        const char* name;
        int modeWidth, modeHeight, desktopWidth, desktopHeight, requested, expected;
    };
    // With requested at 0 the smaller of the two whole-number fits wins: for 320 x 240 on 1920 x
    // 1000 the width allows 6 but the height 4. A nonzero request is taken as it is, even where 3
    // x 640 is wider than the desktop's 800.
    const Case cases[] = {
        {"640x480On1280x1024", 640, 480, 1280, 1024, 0, 2},
        {"640x480On1920x1050", 640, 480, 1920, 1050, 0, 2},
        {"mode13hFitsAsFourToThree", 320, 200, 1280, 1024, 0, 4},  // 320 x 240: 4 x 240 = 960
        {"mode13hHeightDecides", 320, 200, 1920, 1000, 0, 4},
        {"1024x768OnASmallDesktop", 1024, 768, 800, 600, 0, 1},   // never below 1
        {"requestedScaleWins", 640, 480, 800, 600, 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowScale(displaySizeOf(c.modeWidth, c.modeHeight), c.desktopWidth, c.desktopHeight, c.requested),
                  c.expected)
            << c.name;
}

TEST(DriverPosition, PictureToThe640By200Scale) {
    struct Case {
        const char* name;
        DisplaySize display;
        int x, y;
        std::optional<DriverPosition> expected;
    };
    // The last column and row are 639 and 479, so x = 640 and y = 480 are already outside. Inside,
    // x is scaled by 640 / width and y by 200 / height, rounding down: (1, 1) at 320 x 240 gives 2
    // and 0.83, hence {2, 0}.
    const Case cases[] = {
        {"topLeft", {640, 480}, 0, 0, DriverPosition{0, 0}},
        {"bottomRight", {640, 480}, 639, 479, DriverPosition{639, 199}},
        {"centre", {640, 480}, 320, 240, DriverPosition{320, 100}},
        {"leftOfPicture", {640, 480}, -1, 10, std::nullopt},
        {"rightOfPicture", {640, 480}, 640, 10, std::nullopt},
        {"belowPicture", {640, 480}, 10, 480, std::nullopt},
        {"1024x768", {1024, 768}, 1023, 767, DriverPosition{639, 199}},
        {"mode13hAtFourToThree", {320, 240}, 160, 239, DriverPosition{320, 199}},
        {"smallSteps", {320, 240}, 1, 1, DriverPosition{2, 0}},
    };
    for (const Case& c : cases) {
        auto got = driverPosition(c.display, c.x, c.y);
        // ASSERT leaves the test on a mismatch, so the code below does not read an expected
        // position that is empty.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->x, c.expected->x) << c.name;
            EXPECT_EQ(got->y, c.expected->y) << c.name;
        }
    }
}

// A frame handed to the window in its own pixel format must show the colours the screenshot and
// the terminal compute from the same bytes (within a step of the 5- and 6-bit channels' rounding).
TEST(NativePixelFormat, ShowsTheColoursOfTheReferenceConversion) {
    struct Case {
        const char* name;
        int bytes;
        uint8_t redPosition, greenPosition, bluePosition, redSize, greenSize, blueSize;
        bool native;
    };
    // Both 2-byte layouts are given 16 bits per pixel below, so only the channel positions and
    // sizes tell 565 from 555. The last row has red and blue swapped against the first, and must
    // be turned down.
    const Case cases[] = {
        {"xrgb8888", 4, 16, 8, 0, 8, 8, 8, true},
        {"rgb888", 3, 16, 8, 0, 8, 8, 8, true},
        {"rgb565", 2, 11, 5, 0, 5, 6, 5, true},
        {"rgb555", 2, 10, 5, 0, 5, 5, 5, true},
        {"bgr8888", 4, 0, 8, 16, 8, 8, 8, false},  // no such layout on the cards: converted instead
    };
    // The fixed seed gives the same pixel bytes on every run, so a failing byte index can be
    // reproduced.
    std::mt19937 random(3);
    for (const Case& c : cases) {
        pc::ScreenSnapshot snapshot;
        snapshot.video.kind = pc::VideoKind::vesa;
        snapshot.video.width = 64;
        snapshot.video.height = 1;
        snapshot.video.bytesPerPixel = c.bytes;
        snapshot.video.bitsPerPixel = c.bytes * 8;
        snapshot.video.redPosition = c.redPosition;
        snapshot.video.greenPosition = c.greenPosition;
        snapshot.video.bluePosition = c.bluePosition;
        snapshot.video.redSize = c.redSize;
        snapshot.video.greenSize = c.greenSize;
        snapshot.video.blueSize = c.blueSize;
        // One row of 64 pixels without padding, which is why 64 * c.bytes also serves as the row
        // pitch in the SDL call.
        snapshot.frame.resize(64 * size_t(c.bytes));
        for (uint8_t& b : snapshot.frame) b = static_cast<uint8_t>(random());
        uint32_t format = nativePixelFormat(snapshot.video);
        ASSERT_EQ(format != 0, c.native) << c.name;
        // A result of 0 means there is no native format, so there is nothing to convert for this
        // case.
        if (!format) continue;
        std::vector<uint8_t> reference, shown(64 * 3);
        pc::snapshotRgb(snapshot, reference);
        ASSERT_EQ(SDL_ConvertPixels(64, 1, format, snapshot.frame.data(), 64 * c.bytes, SDL_PIXELFORMAT_RGB24,
                                    shown.data(), 64 * 3),
                  0)
            << SDL_GetError();
        // One step of tolerance is needed because a 5- or 6-bit channel can be widened to 8 bits
        // with different rounding; a swapped channel would differ by far more on random bytes.
        for (size_t i = 0; i < shown.size(); ++i)
            ASSERT_LE(std::abs(int(shown[i]) - int(reference[i])), 1) << c.name << " byte " << i;
    }
    pc::ScreenSnapshot vga;
    vga.video.kind = pc::VideoKind::vga13;
    vga.video.bytesPerPixel = 1;
    EXPECT_EQ(nativePixelFormat(vga.video), 0u) << "mode 13h goes through its palette";
}

TEST(KeyDownBytes, SpecialAndExtendedKeys) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        int32_t key;
        uint16_t modifiers;
        Bytes expected;
    };
    // An empty list means the key press itself sends nothing. Shifted W is such a case, since
    // typed characters go through textInputBytes.
    const Case cases[] = {
        {SDLK_RETURN, 0, {13}},   {SDLK_KP_ENTER, 0, {13}},      {SDLK_ESCAPE, 0, {27}},
        {SDLK_BACKSPACE, 0, {8}}, {SDLK_TAB, 0, {9}},            {SDLK_TAB, KMOD_LSHIFT, {0, 15}},
        {SDLK_UP, 0, {0, 72}},    {SDLK_DOWN, 0, {0, 80}},       {SDLK_LEFT, 0, {0, 75}},
        {SDLK_RIGHT, 0, {0, 77}}, {SDLK_F1, 0, {0, 59}},         {SDLK_F10, 0, {0, 68}},
        {SDLK_F11, 0, {0, 133}},  {SDLK_w, KMOD_LSHIFT, {}},     {SDLK_F12, 0, {}},  // F12 takes a screenshot
    };
    for (const Case& c : cases) EXPECT_EQ(keyDownBytes(c.key, c.modifiers), c.expected) << "key " << c.key;
}

TEST(TextInputBytes, TypedCharactersAsCodePage437) {
    EXPECT_EQ(textInputBytes("W"), (std::vector<uint8_t>{'W'}));
    EXPECT_EQ(textInputBytes("a b"), (std::vector<uint8_t>{'a', ' ', 'b'}));
    // The input is UTF-8, so the two bytes C3 BC have to come out as one byte.
    EXPECT_EQ(textInputBytes("\xc3\xbc"), (std::vector<uint8_t>{0x81}));  // ü
    EXPECT_EQ(textInputBytes("\xe2\x82\xac"), (std::vector<uint8_t>{}));  // € is not in the code page
}

TEST(ScreenshotFileName, DateAndTime) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so tm_mon = 2 is March and must print as
    // 03. The single-digit values check that each field is padded to two digits.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    EXPECT_EQ(screenshotFileName(t), "lumenrun-20240305-090703.png");
}

}  // namespace
