/*
 * Runs the window geometry through tables of worked cases. A mode size first passes through
 * displaySizeOf, and the size that returns is what windowScale fits to the desktop. driverPosition
 * takes display sizes directly and maps a picture point to 640 by 200 units, or to nothing outside
 * the picture.
 */
#include "host/window/geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowScale, LargestIntegerScaleThatFitsTheDesktop) {
    struct Case {
        const char* name;
        int modeWidth, modeHeight, desktopWidth, desktopHeight, requested, expected;
    };
    // A requested scale of 0 leaves the choice to the desktop, and the tighter direction decides:
    // 1920 / 640 gives 3 but 1050 / 480 only 2, so 2 is expected.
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
    // Fractions are dropped: 479 * 200 / 480 is 199.58 and becomes 199, and y = 1 of 240 is 0.83
    // and becomes 0.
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
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->x, c.expected->x) << c.name;
            EXPECT_EQ(got->y, c.expected->y) << c.name;
        }
    }
}

}  // namespace
