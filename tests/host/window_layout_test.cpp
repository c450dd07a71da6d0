/*
 * Follows a picture into a window and a mouse position back out of it. pictureViewport places the
 * scaled picture, and driverPosition takes such a viewport, removes its offset and scales the rest
 * to 640 by 200 units. The remaining tests check key and text bytes and the screenshot name
 * against fixed values.
 */
#include "host/window_layout.h"

#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

namespace {

TEST(WindowScale, LargestIntegerScaleThatFitsTheDesktop) {
    struct Case {
        const char* name;
        int modeWidth, modeHeight, desktopWidth, desktopHeight, requested, expected;
    };
    // Mode 13h is measured as 320 x 240, not 320 x 200: a height of 1000 then allows 4, where 200
    // lines would have allowed 5.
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

TEST(PictureViewport, IntegerScaledAndCentred) {
    // The width would allow 6 but 1080 / 240 is 4.5, so the scale is 4. The space left over is
    // split evenly: (1920 - 1280) / 2 = 320 and (1080 - 960) / 2 = 60.
    Viewport full = pictureViewport({320, 240}, 1920, 1080);  // a full screen: scale 4
    EXPECT_EQ(full.width, 1280);
    EXPECT_EQ(full.height, 960);
    EXPECT_EQ(full.x, 320);
    EXPECT_EQ(full.y, 60);
    Viewport exact = pictureViewport({640, 480}, 1280, 960);
    EXPECT_EQ(exact.x, 0);
    EXPECT_EQ(exact.width, 1280);
    // Not even scale 1 fits here, so the viewport takes the whole window size and the picture's
    // 4:3 shape is not kept.
    Viewport tooSmall = pictureViewport({640, 480}, 300, 200);
    EXPECT_EQ(tooSmall.width, 300);
    EXPECT_EQ(tooSmall.height, 200);
}

TEST(DriverPosition, WindowToThe640By200Scale) {
    Viewport v{100, 50, 640, 480};  // 640 x 480 at scale 1, offset
    struct Case {
        int x, y;
        std::optional<DriverPosition> expected;
    };
    // Window coordinates include the offset: (420, 290) is (320, 240) in the picture, and 240 *
    // 200 / 480 gives 100. The right and bottom edges are exclusive, so 100 + 640 = 740 and 50 +
    // 480 = 530 lie outside.
    const Case cases[] = {
        {100, 50, DriverPosition{0, 0}},
        {739, 529, DriverPosition{639, 199}},
        {420, 290, DriverPosition{320, 100}},
        {99, 60, std::nullopt},   // left of the picture
        {740, 60, std::nullopt},  // right of it
        {200, 530, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = driverPosition(v, c.x, c.y);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.x << "," << c.y;
        if (got) {
            EXPECT_EQ(got->x, c.expected->x) << c.x << "," << c.y;
            EXPECT_EQ(got->y, c.expected->y) << c.x << "," << c.y;
        }
    }
    // Mode 13h at scale 3: 960 x 720 window pixels; 1 driver unit in y is 3.6 window pixels.
    Viewport vga{0, 0, 960, 720};
    // 719 / 3.6 is 199.7 and rounds down to 199, the last valid row.
    EXPECT_EQ(driverPosition(vga, 959, 719)->y, 199);
    EXPECT_EQ(driverPosition(vga, 480, 360)->x, 320);
}

TEST(KeyDownBytes, SpecialAndExtendedKeys) {
    using Bytes = std::vector<uint8_t>;
    struct Case {
        int32_t key;
        uint16_t modifiers;
        Bytes expected;
    };
    // Values starting with 0 are two-byte extended codes, so F1 is {0, 59} while Enter is the
    // single byte 13.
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
    EXPECT_EQ(textInputBytes("\xc3\xbc"), (std::vector<uint8_t>{0x81}));  // ü
    // The three UTF-8 bytes form one character, which is left out as a whole.
    EXPECT_EQ(textInputBytes("\xe2\x82\xac"), (std::vector<uint8_t>{}));  // € is not in the code page
}

TEST(ScreenshotFileName, DateAndTime) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // Months count from 0, so 2 becomes 03 in the name.
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    EXPECT_EQ(screenshotFileName(t), "lumenrun-20240305-090703.png");
}

}  // namespace
