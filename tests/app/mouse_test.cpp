/*
 * Feeds driver readings to updateMouseState and checks the scaled position, the returned change
 * flag and the crosshair counter, all kept in one MouseState between calls. The driver's range is
 * 640 by 200 whatever the screen, so y 199 on 480 lines gives 199 x 480 / 200 = 477, rounded down.
 * Change is judged after scaling.
 */
#include "app/mouse.h"

#include <gtest/gtest.h>

namespace {

TEST(MouseScaling, DriverSpaceMapsOntoTheScreen) {
    struct Case {
        const char* name;
        uint32_t width, height;
        uint16_t driverX, driverY;
        uint32_t x, y;
    } cases[] = {
        {"VGA halves x", 320, 200, 639, 199, 319, 199},
        {"320x240", 320, 240, 101, 100, 50, 120},
        {"640x480", 640, 480, 639, 199, 639, 477},
        {"1024x768", 1024, 768, 639, 199, 1022, 764},
        {"800x600 origin", 800, 600, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The 9999 start makes even the origin case a move, so the call has to return true.
        MouseState s{true, 0, 9999, 9999, 0};
        EXPECT_TRUE(updateMouseState(s, 0, c.driverX, c.driverY, c.width, c.height)) << c.name;
        EXPECT_EQ(s.x, c.x) << c.name;
        EXPECT_EQ(s.y, c.y) << c.name;
    }
}

TEST(MouseScaling, MovesSmallerThanAScaledUnitAreNoChange) {
    MouseState s{true, 0, 0, 0, 5};
    EXPECT_FALSE(updateMouseState(s, 0, 1, 0, 320, 240));  // 1 x 320 / 640 = 0
    EXPECT_EQ(s.crosshairFrames, 4);
    EXPECT_TRUE(updateMouseState(s, 0, 2, 0, 320, 240));
    EXPECT_EQ(s.x, 1u);
    EXPECT_EQ(s.crosshairFrames, 16);
    EXPECT_TRUE(updateMouseState(s, 2, 2, 0, 320, 240));  // a button alone is a change
    EXPECT_EQ(s.buttons, 2);
}

TEST(MouseScaling, CrosshairCountsDownToZeroAndStays) {
    MouseState s{true, 0, 0, 0, 0};
    ASSERT_TRUE(updateMouseState(s, 0, 100, 100, 320, 200));
    // The move set the counter to 16, so the first idle call leaves 15 and the sixteenth leaves 0.
    for (int i = 15; i >= 0; --i) {
        EXPECT_FALSE(updateMouseState(s, 0, 100, 100, 320, 200));
        EXPECT_EQ(s.crosshairFrames, i);
    }
    EXPECT_FALSE(updateMouseState(s, 0, 100, 100, 320, 200));
    EXPECT_EQ(s.crosshairFrames, 0);
}

}  // namespace
