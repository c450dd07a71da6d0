// The video BIOS of every card profile, seen as the program sees it: the blocks at ES:DI, the
// far pointers into the ROM, the mode list and the answers to mode sets.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "pc/machine.h"
#include "tests/pc/bios_calls.h"

namespace {

// ModeInfoBlock offsets.
constexpr size_t modeAttributes = 0, bytesPerScanLine = 16, xResolution = 18, yResolution = 20, bitsPerPixel = 25,
                 memoryModel = 27, redMask = 31, redPosition = 32, greenMask = 33, greenPosition = 34, blueMask = 35,
                 bluePosition = 36, physBasePtr = 40, offScreenMemSize = 48;

// Fields picked out of one ModeInfoBlock, held as plain numbers so they stay valid after the BIOS
// answer they came from is gone. The order matters, because modeInfo fills the struct by position.
struct ModeInfo {
    uint16_t attributes, width, height;
    uint8_t bits, redSize, redPos, greenSize, greenPos, blueSize, bluePos;
    uint32_t base;
    uint16_t pitch, offScreen;
};

// Asks function 4F01h about one mode and decodes the block it writes. AX = 004Fh means the
// function is supported (AL = 4Fh) and succeeded (AH = 0). A failure is recorded with the mode
// number but does not stop the caller, which then gets whatever the buffer held.
ModeInfo modeInfo(uint16_t mode) {
    const BiosAnswer a = callVideoBios(0x4F01, 0, mode);
    EXPECT_EQ(a.ax(), 0x004F) << "mode " << std::hex << mode;
    const auto& b = a.buffer;
    return {word(b, modeAttributes), word(b, xResolution), word(b, yResolution), b[bitsPerPixel], b[redMask],
            b[redPosition], b[greenMask], b[greenPosition], b[blueMask], b[bluePosition], dword(b, physBasePtr),
            word(b, bytesPerScanLine), word(b, offScreenMemSize)};
}

// Follows the far pointer at offset 14 of the controller block to the mode list. The returned
// vector still ends with the FFFFh terminator, so callers have to stop at it or skip it.
std::vector<uint16_t> listedModes() {
    const BiosAnswer a = callVideoBios(0x4F00, 0, 0, "VBE2");
    EXPECT_EQ(a.ax(), 0x004F);
    return farModeList(dword(a.buffer, 14));
}

// The program's mode filter: the size rows and depth columns a mode fills, as "WxHxD".
std::set<std::string> offeredModes() {
    std::set<std::string> offered;
    for (uint16_t mode : listedModes()) {
        // The terminator must not reach modeInfo, which would ask the BIOS about mode FFFFh and
        // record a failure.
        if (mode == 0xFFFF) break;
        const ModeInfo m = modeInfo(mode);
        const bool size = (m.width == 320 && m.height == 240) || (m.width == 640 && m.height == 480) ||
                          (m.width == 800 && m.height == 600) || (m.width == 1024 && m.height == 768);
        const bool rgb = m.redPos == 16 && m.greenPos == 8 && m.bluePos == 0;
        // The bit count alone does not settle the 16-bit case. Mode 110h reports 16 bits but has
        // red at bit 10, which makes it 5:5:5, so it is dropped; mode 111h has red at bit 11 and
        // stays.
        const bool depth = ((m.bits == 32 || m.bits == 24) && rgb) ||
                           (m.bits == 16 && m.redPos == 11 && m.greenPos == 5 && m.bluePos == 0);
        // Attribute bit 7 says that the mode has a linear frame buffer. Two modes with the same
        // size and depth, such as 138h and 12Ch at 1024x768x32, leave one entry in the set.
        if ((m.attributes & 0x80) && size && depth)
            offered.insert(std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bits));
    }
    return offered;
}

// Four sizes at three depths: the complete result of offeredModes for a card that lacks none of
// them.
const std::set<std::string> allTwelve = {
    "320x240x32", "320x240x24", "320x240x16", "640x480x32", "640x480x24", "640x480x16",
    "800x600x32", "800x600x24", "800x600x16", "1024x768x32", "1024x768x24", "1024x768x16"};

// The fixture has no SetUp: each test picks its card by calling reset before its first BIOS call,
// and tests that loop over cards reset the machine again for each one.
class VideoBios : public testing::Test {
protected:
    void reset(pc::Card card) { pc::machineReset({card, true, true}); }
};

// Walks the 4F00h block of the cards that have a VBE. The version is binary-coded, so 0x0102 reads
// as 1.2, and it decides which half of the last check applies.
TEST_F(VideoBios, ControllerInformationOfEachCard) {
    struct Case {
        pc::Card card;
        uint16_t version;
        const char* oem;
    } cases[] = {
        {pc::Card::vbe2, 0x0200, "Lumen Emulated VGA"},
        {pc::Card::vbe12, 0x0102, "Lumen Emulated VGA (VBE 1.2)"},
        {pc::Card::nolfb, 0x0200, "Lumen Emulated VGA (banked)"},
        {pc::Card::voodoo, 0x0200, "3dfx Interactive, Inc."},
        {pc::Card::rgb555, 0x0200, "Lumen Emulated VGA (5:5:5)"},
        {pc::Card::noset, 0x0200, "Lumen Emulated VGA (no mode set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oem);
        reset(c.card);
        // The caller puts "VBE2" at the start of the buffer to ask for the longer block, and the
        // BIOS overwrites it with "VESA". The request is the same for the 1.2 card, which must
        // answer with the short block anyway.
        const BiosAnswer a = callVideoBios(0x4F00, 0, 0, "VBE2");
        ASSERT_EQ(a.ax(), 0x004F);
        EXPECT_EQ(std::string(a.buffer.begin(), a.buffer.begin() + 4), "VESA");
        EXPECT_EQ(word(a.buffer, 4), c.version);
        EXPECT_EQ(farString(dword(a.buffer, 6)), c.oem);
        // Enough memory for 1024x768x32 with room to spare.
        EXPECT_GE(uint32_t(word(a.buffer, 18)) * 65536, 1024u * 768 * 4 + 1024 * 1024);
        // The pointers lead into the video ROM at C000h.
        EXPECT_EQ(dword(a.buffer, 6) >> 16, 0xC000u);
        EXPECT_EQ(dword(a.buffer, 14) >> 16, 0xC000u);
        const std::vector<uint16_t> modes = farModeList(dword(a.buffer, 14));
        EXPECT_GT(modes.size(), 1u);
        // One terminator and a size above 1 together prove that the list names at least one real
        // mode.
        EXPECT_EQ(std::count(modes.begin(), modes.end(), 0xFFFF), 1);
        for (uint16_t mode : modes) {
            if (mode == 0xFFFF) continue;
            EXPECT_EQ(callVideoBios(0x4F01, 0, mode).ax(), 0x004F) << std::hex << mode;
        }
        if (c.version >= 0x0200) {
            // Offsets 22, 26 and 30 hold far pointers to the vendor, product and revision strings,
            // which exist from VBE 2.0 on.
            EXPECT_FALSE(farString(dword(a.buffer, 22)).empty());
            EXPECT_FALSE(farString(dword(a.buffer, 26)).empty());
            EXPECT_FALSE(farString(dword(a.buffer, 30)).empty());
        } else {  // an older BIOS writes 256 bytes and leaves the rest of the buffer alone
            EXPECT_EQ(dword(a.buffer, 22), 0u);
            EXPECT_TRUE(std::all_of(a.buffer.begin() + 256, a.buffer.end(), [](uint8_t b) { return b == 0xCC; }));
        }
    }
}

// Pins the exact strings of the full card, then repeats the call without the signature to show
// that the caller's request, and not just the card, selects the block size.
TEST_F(VideoBios, FullCardStringsAndVbe2FieldsOnlyWhenAsked) {
    reset(pc::Card::vbe2);
    const BiosAnswer a = callVideoBios(0x4F00, 0, 0, "VBE2");
    EXPECT_EQ(farString(dword(a.buffer, 22)), "Lumenrun PC");
    EXPECT_EQ(farString(dword(a.buffer, 26)), "VBE 2.0 linear frame buffer card");
    EXPECT_EQ(farString(dword(a.buffer, 30)), "Revision 2.0");
    // Without "VBE2" the caller gets the 256-byte block of an older interface.
    const BiosAnswer old = callVideoBios(0x4F00);
    EXPECT_EQ(old.ax(), 0x004F);
    EXPECT_EQ(dword(old.buffer, 22), 0u);
    // Byte 256 is the first one past the short block. Finding the 0xCC filler there shows that the
    // BIOS stopped in time, which protects a caller that reserved just 256 bytes.
    EXPECT_EQ(old.buffer[256], 0xCC);
}

TEST_F(VideoBios, NoVbeCardFailsEveryVbeFunction) {
    reset(pc::Card::novbe);
    // One set of registers serves all four functions: BX = 4129h is mode 129h with the linear bit
    // for the mode set, and CX = 129h is the mode for the information call. AL other than 4Fh is
    // how a caller learns that the function does not exist.
    for (uint16_t ax : {0x4F00, 0x4F01, 0x4F02, 0x4F06})
        EXPECT_NE(callVideoBios(ax, 0x4129, 0x129, "VBE2").ax() & 0xFF, 0x4F) << std::hex << ax;
    EXPECT_EQ(callVideoBios(0x0013).ax(), 0x0013);  // mode 13h is always there
    pc::ScreenSnapshot s;
    pc::takeSnapshot(s);
    EXPECT_EQ(s.video.kind, pc::VideoKind::vga13);
}

// Pins the order, layout and memory figures of the full card's modes. The table is compared
// position by position, so adding, removing or moving a mode in the BIOS means changing the same
// row here.
TEST_F(VideoBios, FullCardModeListInBiosOrder) {
    reset(pc::Card::vbe2);
    struct Mode {
        uint16_t number, width, height;
        uint8_t bits, redPos, greenPos, bluePos;
        bool linear;
    };
    // 32-bit and 24-bit modes are 8:8:8 at 16, 8, 0; 16-bit 5:6:5 at 11, 5, 0; 5:5:5 at 10, 5, 0.
    const Mode expected[] = {
        {0x112, 640, 480, 24, 16, 8, 0, true},   {0x101, 640, 480, 8, 0, 0, 0, true},
        {0x117, 1024, 768, 16, 11, 5, 0, true},  {0x110, 640, 480, 16, 10, 5, 0, true},
        {0x138, 1024, 768, 32, 16, 8, 0, true},  {0x129, 640, 480, 32, 16, 8, 0, true},
        {0x114, 800, 600, 16, 11, 5, 0, true},   {0x100, 640, 400, 8, 0, 0, 0, true},
        {0x13A, 640, 400, 32, 16, 8, 0, true},   {0x118, 1024, 768, 24, 16, 8, 0, true},
        {0x120, 320, 240, 32, 16, 8, 0, true},   {0x121, 320, 240, 24, 16, 8, 0, true},
        {0x122, 320, 240, 16, 11, 5, 0, true},   {0x123, 320, 240, 15, 10, 5, 0, true},
        {0x113, 800, 600, 15, 10, 5, 0, true},   {0x116, 1024, 768, 16, 10, 5, 0, true},
        {0x111, 640, 480, 16, 11, 5, 0, true},   {0x115, 800, 600, 24, 16, 8, 0, true},
        {0x12A, 800, 600, 32, 16, 8, 0, true},   {0x13B, 800, 600, 32, 16, 8, 0, false},
        {0x107, 1280, 1024, 8, 0, 0, 0, true},   {0x13C, 1280, 1024, 32, 16, 8, 0, true},
        {0x105, 1024, 768, 8, 0, 0, 0, true},    {0x12C, 1024, 768, 32, 16, 8, 0, true},
        {0x103, 800, 600, 8, 0, 0, 0, true},
    };
    const std::vector<uint16_t> modes = listedModes();
    // The extra entry is the terminator. This has to be an ASSERT, since the loop below indexes
    // modes by table position.
    ASSERT_EQ(modes.size(), std::size(expected) + 1);
    EXPECT_EQ(modes.back(), 0xFFFF);
    const BiosAnswer info = callVideoBios(0x4F00, 0, 0, "VBE2");
    // The word at offset 18 counts blocks of 64 KB, so a value of 128 would mean 8 MB.
    const uint32_t memory = uint32_t(word(info.buffer, 18)) * 65536;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Mode& e = expected[i];
        SCOPED_TRACE(testing::Message() << "mode " << std::hex << e.number);
        ASSERT_EQ(modes[i], e.number);
        const ModeInfo m = modeInfo(e.number);
        EXPECT_EQ(m.width, e.width);
        EXPECT_EQ(m.height, e.height);
        EXPECT_EQ(m.bits, e.bits);
        EXPECT_EQ(m.redPos, e.redPos);
        EXPECT_EQ(m.greenPos, e.greenPos);
        EXPECT_EQ(m.bluePos, e.bluePos);
        // The green width follows from the red position: red at 10 means 5:5:5, red at 11 means
        // 5:6:5, 8-bit palette modes have no colour fields, and the rest are 8:8:8. The three
        // widths then add up to 15, 16, 0 or 24; a 32-bit mode also gives 24, as its top byte
        // carries no colour.
        const int green = e.redPos == 10 ? 5 : e.redPos == 11 ? 6 : e.bits == 8 ? 0 : 8;
        EXPECT_EQ(m.greenSize, green);
        EXPECT_EQ(m.redSize + m.greenSize + m.blueSize, e.bits == 8 ? 0 : e.redPos == 10 ? 15 : e.bits == 16 ? 16 : 24);
        EXPECT_EQ(bool(m.attributes & 0x80), e.linear);
        EXPECT_EQ(m.attributes & 0x01, 1);
        // Adding one before the division rounds 15 bits up to 2 bytes and leaves the other depths
        // right: 8 gives 1, 16 gives 2, 24 gives 3 and 32 gives 4. The pitch may be larger than
        // width times bytes, because lines can be padded.
        const uint32_t bytes = (e.bits + 1u) / 8;
        EXPECT_GE(m.pitch, e.width * bytes);
        if (e.linear) {
            EXPECT_EQ(m.base, 0xE0000000u);
            // Off-screen memory is what remains after the visible lines, in KB, and is counted
            // with the padded pitch. With 8 MB and 600 lines of 3328 bytes it would be (8388608 -
            // 1996800) / 1024 = 6242.
            EXPECT_EQ(m.offScreen, (memory - uint32_t(m.pitch) * e.height) / 1024);
        } else {
            EXPECT_EQ(m.base, 0u);
        }
    }
    // Of the 25 listed modes the filter drops the 8-bit, 5:5:5, 640x400, 1280x1024 and banked
    // ones. Thirteen are left, two of them both 1024x768x32, which makes twelve entries.
    EXPECT_EQ(offeredModes(), allTwelve);
}

// Runs the same filter over the other cards. The 5:5:5 card loses its 16-bit entries because red
// is not at bit 11, and the card that refuses mode sets still lists everything, so its fault shows
// up no earlier than the set itself. The card without VBE is left out, since listedModes expects a
// successful answer.
TEST_F(VideoBios, WhatEachCardOffersTheMenu) {
    struct Case {
        pc::Card card;
        std::set<std::string> offered;
    } cases[] = {
        {pc::Card::nolfb, {}},
        {pc::Card::voodoo, allTwelve},
        {pc::Card::noset, allTwelve},
        {pc::Card::rgb555, {"320x240x32", "320x240x24", "640x480x32", "640x480x24", "800x600x32", "800x600x24",
                            "1024x768x32", "1024x768x24"}},
    };
    for (const Case& c : cases) {
        reset(c.card);
        EXPECT_EQ(offeredModes(), c.offered) << int(c.card);
    }
    reset(pc::Card::vbe12);  // looks usable, so that the version check is what stops it
    EXPECT_FALSE(offeredModes().empty());
}

// 014Fh means that the function exists but the call failed. Mode 13h fails here although function
// 4F02h can set it, because it has no VBE information block.
TEST_F(VideoBios, UnknownModeInformationFails) {
    reset(pc::Card::vbe2);
    EXPECT_EQ(callVideoBios(0x4F01, 0, 0x1FF).ax(), 0x014F);
    EXPECT_EQ(callVideoBios(0x4F01, 0, 0x0013).ax(), 0x014F);
}

// In BX, bit 14 asks for the linear frame buffer, bit 15 keeps video memory and the low bits are
// the mode number: C122h is 8000h + 4000h + 122h. A failed set must leave the machine in 80x25
// text, so the snapshot is checked as well as AX.
TEST_F(VideoBios, ModeSetAnswers) {
    struct Case {
        const char* name;
        pc::Card card;
        uint16_t bx;
        uint16_t ax;  // after the call
        pc::VideoKind kind;
        int width, height, bits;
    } cases[] = {
        {"linear 640x480x32", pc::Card::vbe2, 0x4129, 0x004F, pc::VideoKind::vesa, 640, 480, 32},
        {"linear 320x240x16, no clear", pc::Card::vbe2, 0xC122, 0x004F, pc::VideoKind::vesa, 320, 240, 16},
        {"banked set of a linear-only mode", pc::Card::vbe2, 0x0129, 0x014F, pc::VideoKind::text, 80, 25, 4},
        {"linear set of a banked mode", pc::Card::vbe2, 0x413B, 0x014F, pc::VideoKind::text, 80, 25, 4},
        {"banked set of a banked mode", pc::Card::vbe2, 0x013B, 0x004F, pc::VideoKind::vesa, 800, 600, 32},
        {"unknown mode", pc::Card::vbe2, 0x4199, 0x014F, pc::VideoKind::text, 80, 25, 4},
        {"VGA mode 13h", pc::Card::vbe2, 0x0013, 0x004F, pc::VideoKind::vga13, 320, 200, 8},
        {"VGA mode 13h linear", pc::Card::vbe2, 0x4013, 0x014F, pc::VideoKind::text, 80, 25, 4},
        {"refusing card", pc::Card::noset, 0x4129, 0x014F, pc::VideoKind::text, 80, 25, 4},
        {"no VBE", pc::Card::novbe, 0x4129, 0x4F02, pc::VideoKind::text, 80, 25, 4},
        {"5:5:5 card", pc::Card::rgb555, 0x4111, 0x004F, pc::VideoKind::vesa, 640, 480, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case: the text screen expected after a refusal and the mode-set
        // count of 0 or 1 would not hold if an earlier case had already set a mode.
        reset(c.card);
        EXPECT_EQ(callVideoBios(0x4F02, c.bx).ax(), c.ax);
        pc::ScreenSnapshot s;
        pc::takeSnapshot(s);
        EXPECT_EQ(s.video.kind, c.kind);
        EXPECT_EQ(s.video.width, c.width);
        EXPECT_EQ(s.video.height, c.height);
        EXPECT_EQ(s.video.bitsPerPixel, c.bits);
        // Refused sets are not counted, so this also catches a BIOS that switches the mode and
        // then reports failure.
        EXPECT_EQ(s.video.modeSets, c.ax == 0x004F ? 1u : 0u);
    }
}

// Function 4F06h with BL = 0 sets the line length from CX in pixels, and with BL = 1 reads it. The
// call before the mode set must come first, as it checks the answer while no VESA mode is active.
TEST_F(VideoBios, ScanLineLength) {
    reset(pc::Card::vbe2);
    EXPECT_EQ(callVideoBios(0x4F06, 0x0000, 800).ax(), 0x014F);  // no VESA mode yet
    ASSERT_EQ(callVideoBios(0x4F02, 0x412A).ax(), 0x004F);       // 800x600x32
    // 800 pixels of 4 bytes need 3200 bytes, but the default line has 3328, or 832 pixels. Code
    // that computes the pitch from the width would draw a slanted picture in this mode.
    EXPECT_EQ(word(callVideoBios(0x4F01, 0, 0x12A).buffer, bytesPerScanLine), 3328);
    BiosAnswer get = callVideoBios(0x4F06, 0x0001);
    EXPECT_EQ(get.ax(), 0x004F);
    EXPECT_EQ(get.registers.ebx & 0xFFFF, 3328u);

    BiosAnswer set = callVideoBios(0x4F06, 0x0000, 800);
    EXPECT_EQ(set.ax(), 0x004F);
    // BX returns the new length in bytes and CX in pixels: 800 * 4 = 3200.
    EXPECT_EQ(set.registers.ebx & 0xFFFF, 3200u);
    EXPECT_EQ(set.registers.ecx & 0xFFFF, 800u);
    EXPECT_EQ(callVideoBios(0x4F06, 0x0000, 799).ax(), 0x024F);  // shorter than the screen is wide
    // The refused length of 799 must not have changed anything, so reading back still gives 3200.
    EXPECT_EQ(callVideoBios(0x4F06, 0x0001).registers.ebx & 0xFFFF, 3200u);
}

TEST_F(VideoBios, ModeSetClearsVideoMemoryAndTextModeComesBack) {
    reset(pc::Card::vbe2);
    pc::enableFlatAccess();
    ASSERT_EQ(callVideoBios(0x4F02, 0x4120).ax(), 0x004F);
    const uint32_t linear = pc::mapPhysicalAddress(0xE0000000, 320 * 240 * 4);
    const uint16_t selector = pc::allocateDescriptor();
    pc::setSegmentBase(selector, linear);
    // A segment limit is the last valid offset and not the size: 307200 bytes give 307199.
    pc::setSegmentLimit(selector, 320 * 240 * 4 - 1);
    pc::storeByteToSelector(selector, 5, 0x77);
    ASSERT_EQ(callVideoBios(0x4F02, 0x4120).ax(), 0x004F);
    pc::ScreenSnapshot s;
    pc::takeSnapshot(s);
    EXPECT_EQ(s.frame[5], 0);
    // The previous mode set cleared this byte, so it has to be written again; otherwise the check
    // after the keep-memory set would have nothing to find.
    pc::storeByteToSelector(selector, 5, 0x77);
    ASSERT_EQ(callVideoBios(0x4F02, 0xC120).ax(), 0x004F);  // bit 15: keep memory
    pc::takeSnapshot(s);
    EXPECT_EQ(s.frame[5], 0x77);

    pc::setTextMode3();
    pc::takeSnapshot(s);
    EXPECT_EQ(s.video.kind, pc::VideoKind::text);
    // Text memory alternates character and attribute bytes, so the first cell is a blank in
    // attribute 7, light grey on black.
    EXPECT_EQ(s.text.cells[0], ' ');
    EXPECT_EQ(s.text.cells[1], 7);
    EXPECT_TRUE(s.frame.empty());
}

}  // namespace
