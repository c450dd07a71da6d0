// The DPMI memory services: what arrives where, and every misuse stopping the program with the
// operation and the address instead of writing somewhere.

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "pc/platform.h"
#include "tests/pc/bios_calls.h"

namespace {

// Physical address of the frame buffer. Selectors are never based on it directly, but on the
// linear address that mapPhysicalAddress returns for it.
constexpr uint32_t frameBase = 0xE0000000;

class Memory : public testing::Test {
protected:
    // Each test starts from a freshly reset machine, so descriptors, mappings, the video mode and
    // flat access do not carry over from the one before.
    void SetUp() override { pc::machineReset({}); }

    // A selector over `bytes` of the frame buffer, as the VBE driver makes it.
    uint16_t frameSelector(uint32_t bytes) {
        linear = pc::mapPhysicalAddress(frameBase, bytes);
        pc::lockLinearRegion(linear, bytes);
        const uint16_t selector = pc::allocateDescriptor();
        pc::setSegmentBase(selector, linear);
        // A limit is the last valid offset, not a size: 65536 bytes give FFFFh.
        pc::setSegmentLimit(selector, bytes - 1);
        return selector;
    }
    // Kept from the latest frameSelector call so that a test can free the mapping while its
    // selector still exists.
    uint32_t linear = 0;
};

TEST_F(Memory, TransferBufferSitsInConventionalMemory) {
    const uint32_t address = pc::transferBufferAddress();
    EXPECT_LT(address + pc::transferBufferSize(), 0x100000u);
    EXPECT_GE(pc::transferBufferSize(), 512u);
    const char text[] = "block";
    pc::copyToTransferBuffer(text, sizeof text, 3);
    char back[sizeof text] = {};
    // The linear address is split into segment and offset: address / 16 is the paragraph, and the
    // remainder of at most 15 plus 3 stays a small offset. The copy includes the terminating zero,
    // so back is a complete string.
    pc::readRealModeMemory(uint16_t(address / 16), uint16_t(address % 16 + 3), back, sizeof back);
    EXPECT_STREQ(back, "block");
    EXPECT_EQ(pc::readRealModeByte(address + 3), 'b');
    EXPECT_EQ(pc::readRealModeWord(address + 4), 'l' | 'o' << 8);
}

TEST_F(Memory, SelectorCopiesArriveInOrder) {
    // Bit 14 of the VBE mode number (4000h) asks for the linear frame buffer, and 004Fh in AX
    // means the call succeeded. The mode has to be set first, since it gives the snapshot its size
    // and pixel layout.
    ASSERT_EQ(callVideoBios(0x4F02, 0x4120).ax(), 0x004F);  // 320x240x32
    const uint16_t selector = frameSelector(8 * 1024 * 1024);
    const uint32_t words[] = {0x00112233, 0x00445566};
    // The offset is in bytes but the count is in 32-bit words: 320 * 4 = 1280 is where row 1
    // starts, and 2 words cover 8 bytes.
    pc::copyWordsToSelector(selector, 320 * 4, words, 2);  // row 1
    pc::storeByteToSelector(selector, 0, 0xAB);
    pc::ScreenSnapshot s;
    pc::takeSnapshot(s);
    EXPECT_EQ(s.frame[0], 0xAB);
    // Words are stored low byte first, so 00112233h lies in memory as 33 22 11 00 and the next
    // word begins at +4 with 66.
    EXPECT_EQ(s.frame[320 * 4 + 0], 0x33);
    EXPECT_EQ(s.frame[320 * 4 + 2], 0x11);
    EXPECT_EQ(s.frame[320 * 4 + 4], 0x66);
    EXPECT_EQ(s.frames, 0u);  // no whole frame was copied
}

// A frame counts as presented only when one copy starts at offset 0 and covers all 320 x 240 =
// 76800 words. The three copies below fail on length, fail on offset, and then meet both
// conditions.
TEST_F(Memory, AWholeFrameAtOffsetZeroIsOnePresentedFrame) {
    ASSERT_EQ(callVideoBios(0x4F02, 0x4120).ax(), 0x004F);
    const uint16_t selector = frameSelector(8 * 1024 * 1024);
    std::vector<uint32_t> frame(320 * 240, 0x00FF0000);
    pc::copyWordsToSelector(selector, 0, frame.data(), 4096);  // a part: no frame
    // Ends 4 bytes beyond the visible picture, which is allowed because the selector spans 8 MB.
    pc::copyWordsToSelector(selector, 4, frame.data(), uint32_t(frame.size()));  // not at the start
    pc::copyWordsToSelector(selector, 0, frame.data(), uint32_t(frame.size()));
    pc::ScreenSnapshot s;
    pc::takeSnapshot(s);
    EXPECT_EQ(s.frames, 1u);
    std::vector<uint8_t> rgb;
    pc::snapshotRgb(s, rgb);
    ASSERT_EQ(rgb.size(), 320u * 240 * 3);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
}

TEST_F(Memory, DescriptorsAreDistinctAndReused) {
    const uint16_t a = pc::allocateDescriptor(), b = pc::allocateDescriptor();
    EXPECT_NE(a, b);
    EXPECT_NE(a, 0);
    // b stays allocated, so the next request can only return a if freed descriptors are handed out
    // again.
    pc::freeDescriptor(a);
    EXPECT_EQ(pc::allocateDescriptor(), a);
}

using MemoryDeath = Memory;

// EXPECT_EXIT runs its statement in a child process and matches the pattern against what that
// child writes to standard error. The parent's machine therefore stays as SetUp left it, and no
// case sees the selectors or flat access of another.
TEST_F(MemoryDeath, MisuseStopsTheProgramWithTheOperationAndAddress) {
    // The first word would just fit, ending at offset 65535; the second crosses the limit. The
    // check covers the whole 8 bytes, as the message shows.
    const auto copyPastLimit = [this] {
        const uint16_t selector = frameSelector(65536);
        const uint32_t words[2] = {};
        pc::copyWordsToSelector(selector, 65532, words, 2);
    };
    EXPECT_EXIT(copyPastLimit(), testing::ExitedWithCode(3),
                "copyWordsToSelector: offset 0000FFFCh, 8 bytes through selector .*past its limit 0000FFFFh");
    const auto storePastLimit = [this] { pc::storeByteToSelector(frameSelector(4096), 4096, 1); };
    EXPECT_EXIT(storePastLimit(), testing::ExitedWithCode(3), "storeByteToSelector: offset 00001000h.*limit 00000FFFh");
    // Offset 0 is within the limit, so the fault must come from the base, which no mapping covers.
    const auto unmapped = [] {
        const uint16_t selector = pc::allocateDescriptor();
        pc::setSegmentBase(selector, 0x70000000);
        pc::setSegmentLimit(selector, 0xFFFF);
        pc::storeByteToSelector(selector, 0, 1);
    };
    EXPECT_EXIT(unmapped(), testing::ExitedWithCode(3), "storeByteToSelector: linear address 70000000h .* not mapped");
    // The descriptor remains valid here and only the memory behind it is gone; freedSelector below
    // is the reverse, and the two messages must differ.
    const auto afterFree = [this] {
        const uint16_t selector = frameSelector(4096);
        pc::freePhysicalMapping(linear);
        pc::storeByteToSelector(selector, 0, 1);
    };
    EXPECT_EXIT(afterFree(), testing::ExitedWithCode(3), "storeByteToSelector: linear address .* not mapped");
    const auto freedSelector = [this] {
        const uint16_t selector = frameSelector(4096);
        pc::freeDescriptor(selector);
        pc::storeByteToSelector(selector, 0, 1);
    };
    EXPECT_EXIT(freedSelector(), testing::ExitedWithCode(3), "storeByteToSelector: selector .* not an allocated descriptor");
    EXPECT_EXIT(pc::mapPhysicalAddress(frameBase, 0x10000000), testing::ExitedWithCode(3),
                "mapPhysicalAddress: physical range E0000000h, 268435456 bytes has no memory");
    // The literal is 2 bytes with its terminator, so starting at the buffer's last byte puts the
    // second one outside.
    EXPECT_EXIT(pc::copyToTransferBuffer("x", 2, pc::transferBufferSize() - 1), testing::ExitedWithCode(3),
                "copyToTransferBuffer: offset .* past the .*transfer buffer");
    // The low byte is the last one of the first megabyte; the high byte would lie at 100000h.
    EXPECT_EXIT(pc::readRealModeWord(0xFFFFF), testing::ExitedWithCode(3), "readRealModeWord: real-mode address FFFFFh");
    EXPECT_EXIT(pc::storeLowMemoryByte(0xA0000, 1), testing::ExitedWithCode(3),
                "storeLowMemoryByte: address A0000h written without flat access");
    // Flat access is enabled first so that the address check is what fails; 9FFFFh is one byte
    // below A0000h, where the VGA memory starts.
    const auto outsideVideo = [] {
        pc::enableFlatAccess();
        pc::storeLowMemoryByte(0x9FFFF, 1);
    };
    EXPECT_EXIT(outsideVideo(), testing::ExitedWithCode(3), "storeLowMemoryByte: address 9FFFFh is outside video memory");
    EXPECT_EXIT(pc::outPortByte(0x60, 1), testing::ExitedWithCode(3), "outPortByte: port 0060h");
    const auto otherInterrupt = [] {
        pc::RealModeRegisters r{};
        r.eax = 0x4C00;
        pc::realModeInterrupt(0x21, r);
    };
    EXPECT_EXIT(otherInterrupt(), testing::ExitedWithCode(3), "realModeInterrupt: interrupt 21h \\(AX = 4C00h\\)");
}

// Within runOnMachine a fault ends only the emulated program, and its status comes back as the
// return value, so no child process is needed. Selector 1234h was never allocated, and a result of
// 0 would mean the store had gone through.
TEST_F(Memory, InsideARunAFaultEndsTheProgramWithStatus3) {
    const int status = pc::runOnMachine([] {
        pc::storeByteToSelector(0x1234, 0, 0);
        return 0;
    });
    EXPECT_EQ(status, 3);
}

}  // namespace
