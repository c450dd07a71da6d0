// Mode 13h: the DAC's auto-incrementing index and 6-bit values, the frame at A0000h, and the
// picture the monitor shows from them.

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/platform.h"
#include "tests/pc/bios_calls.h"

namespace {

class Vga : public testing::Test {
protected:
    void SetUp() override {
        pc::machineReset({});
        pc::enableFlatAccess();
        callVideoBios(0x0013);
    }
};

TEST_F(Vga, DacIndexAdvancesAfterEachTriple) {
    pc::outPortByte(0x3C8, 254);
    const uint8_t values[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xFF};  // entries 254, 255, then 0 (red only)
    for (uint8_t v : values) pc::outPortByte(0x3C9, v);
    pc::ScreenSnapshot s;
    pc::takeSnapshot(s);
    EXPECT_EQ(s.dac[3 * 254 + 0], 1);
    EXPECT_EQ(s.dac[3 * 254 + 2], 3);
    EXPECT_EQ(s.dac[3 * 255 + 0], 4);
    EXPECT_EQ(s.dac[3 * 255 + 2], 6);
    EXPECT_EQ(s.dac[0], 7);
    EXPECT_EQ(s.dac[1], 8);
    EXPECT_EQ(s.dac[2], 0x3F);  // only the low six bits reach the DAC

    pc::outPortByte(0x3C8, 10);  // a new index starts a new triple
    pc::outPortByte(0x3C9, 20);
    pc::outPortByte(0x3C8, 11);
    pc::outPortByte(0x3C9, 30);
    pc::takeSnapshot(s);
    EXPECT_EQ(s.dac[30], 20);
    EXPECT_EQ(s.dac[33], 30);
}

TEST_F(Vga, FrameAndPictureThroughTheDac) {
    pc::outPortByte(0x3C8, 1);
    for (uint8_t v : {63, 0, 0, 0, 32, 63}) pc::outPortByte(0x3C9, v);
    pc::storeLowMemoryByte(0xA0000, 1);               // top-left
    pc::storeLowMemoryByte(0xA0000 + 320 * 199 + 319, 2);  // bottom-right
    pc::vgaFrameComplete();
    pc::ScreenSnapshot s;
    pc::takeSnapshot(s);
    ASSERT_EQ(s.frame.size(), 64000u);
    EXPECT_EQ(s.frame[0], 1);
    EXPECT_EQ(s.frame[63999], 2);
    EXPECT_EQ(s.frames, 1u);
    std::vector<uint8_t> rgb;
    pc::snapshotRgb(s, rgb);
    ASSERT_EQ(rgb.size(), 64000u * 3);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[3 * 63999 + 1], 32 * 255 / 63);
    EXPECT_EQ(rgb[3 * 63999 + 2], 255);
}

TEST_F(Vga, ModeSetClearsTheFrameAndFramesCountOnlyInMode13h) {
    pc::storeLowMemoryByte(0xA0010, 9);
    callVideoBios(0x0013);
    pc::ScreenSnapshot s;
    pc::takeSnapshot(s);
    EXPECT_EQ(s.frame[16], 0);
    pc::setTextMode3();
    pc::vgaFrameComplete();
    pc::takeSnapshot(s);
    EXPECT_EQ(s.frames, 0u);
}

}  // namespace
