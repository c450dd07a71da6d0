// The VBE driver on the emulated PC's card profiles, and its copying of the controller
// information's strings and mode list on hand-made real-mode memory.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/platform.h"
#include "tests/video/video_fixtures.h"
#include "video/detail/vbe_copy.h"
#include "video/vbe.h"

namespace {

// The text screen's lines, trailing blanks removed, empty lines dropped.
std::vector<std::string> screenLines() {
    // Reads the text back from a snapshot of the emulated screen, which is how the tests see the
    // messages the driver prints.
    pc::ScreenSnapshot snapshot;
    pc::takeSnapshot(snapshot);
    std::vector<std::string> lines;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        // A cell is two bytes, the character and then its attribute, so only the even offsets are
        // taken.
        for (int column = 0; column < 80; ++column) line += char(snapshot.text.cells[size_t(row * 80 + column) * 2]);
        // The length 2 is given because the blank set contains a zero byte, at which a plain C
        // string would end. For a line of blanks alone the search returns npos, and npos + 1 is 0,
        // so the whole line is erased.
        line.erase(line.find_last_not_of(" \0", std::string::npos, 2) + 1);
        if (!line.empty() && line.find_first_not_of(std::string(" \0", 2)) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Makes a null pointer comparable: a std::string can't be built from null, and "(null)" keeps a
// missing string distinct from an empty one.
std::string text(const char* p) { return p ? p : "(null)"; }

TEST(VbeGetInfo, CopiesTheStringsAndTheModeListOfEachCard) {
    struct Case {
        pc::Card card;
        bool found;
        uint16_t version;
        const char *oem, *vendor, *product, *revision;
        uint16_t firstMode;
        size_t modes;
    };
    // The version holds major and minor number in its two bytes, 0x0102 for 1.2. That card has an
    // OEM string but no vendor, product or revision, which must read as null and not as empty
    // text. The last two columns are the first listed mode and the number of modes without the
    // terminator.
    const Case cases[] = {
        {pc::Card::vbe2, true, 0x0200, "Lumen Emulated VGA", "Lumenrun PC", "VBE 2.0 linear frame buffer card", "Revision 2.0", 0x112, 25},
        {pc::Card::vbe12, true, 0x0102, "Lumen Emulated VGA (VBE 1.2)", "(null)", "(null)", "(null)", 0x101, 6},
        {pc::Card::voodoo, true, 0x0200, "3dfx Interactive, Inc.", "Lumenrun PC", "OEM string test card", "Revision 2.0", 0x112, 25},
        {pc::Card::nolfb, true, 0x0200, "Lumen Emulated VGA (banked)", "Lumenrun PC", "VBE 2.0 banked card", "Revision 2.0", 0x129, 8},
        {pc::Card::novbe, false, 0, "", "", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        freshMachine(c.card);
        const VbeInfoBlock* info = vbeGetInfo();
        ASSERT_EQ(info != nullptr, c.found) << int(c.card);
        EXPECT_EQ(vbeDriver.infoValid, c.found);
        if (!info) {
            // Without controller information there is no list either: callers get null, not an
            // empty list.
            EXPECT_EQ(vbeModeList(), nullptr);
            continue;
        }
        EXPECT_EQ(std::memcmp(info->VbeSignature, "VESA", 4), 0);
        EXPECT_EQ(info->VbeVersion, c.version);
        // A copy of the block reads the same: the pointers lead into the block itself.
        const VbeInfoBlock copy = *info;
        EXPECT_EQ(text(vbeOemString(copy)), c.oem);
        EXPECT_EQ(text(vbeOemText(copy, copy.OemVendorNamePtr)), c.vendor);
        EXPECT_EQ(text(vbeOemText(copy, copy.OemProductNamePtr)), c.product);
        EXPECT_EQ(text(vbeOemText(copy, copy.OemProductRevPtr)), c.revision);
        ASSERT_EQ(vbeDriver.modeList.size(), c.modes + 2) << "the terminator and a spare entry";
        EXPECT_EQ(vbeModeList(), vbeDriver.modeList.data());
        EXPECT_EQ(vbeModeList()[0], c.firstMode);
        EXPECT_EQ(vbeModeList()[c.modes], 0xFFFF);
        // Shows that the terminator checked above is the first one, so a caller walking the list
        // sees all of the card's modes.
        for (size_t i = 0; i < c.modes; ++i) EXPECT_NE(vbeModeList()[i], 0xFFFF);
    }
}

TEST(VbeFindMode, TakesTheFirstListedModeOfThatSizeAndAdjustedDepth) {
    struct Case {
        pc::Card card;
        uint16_t width, height;
        uint8_t bitsPerPixel;
        uint16_t mode;
    };
    // The depth asked for is compared after adjustment: a mode reported as 16 bits but laid out
    // 5:5:5 counts as 15. That is why rgb555 has no 640 x 480 mode of 16 bits and finds 0x110 for
    // 15. A result of 0 means that no listed mode fits.
    const Case cases[] = {
        {pc::Card::vbe2, 640, 480, 15, 0x110},    // reported as 16 bits, laid out 5:5:5
        {pc::Card::vbe2, 640, 480, 16, 0x111},
        {pc::Card::vbe2, 320, 240, 15, 0x123},    // reported as 15 bits
        {pc::Card::vbe2, 1024, 768, 32, 0x138},   // listed before 0x12C
        {pc::Card::vbe2, 800, 600, 32, 0x12A},    // the linear one, listed before its banked twin
        {pc::Card::vbe2, 640, 400, 32, 0x13A},    // size and depth are all that count
        {pc::Card::vbe2, 1280, 1024, 16, 0},
        {pc::Card::rgb555, 640, 480, 16, 0},
        {pc::Card::rgb555, 640, 480, 15, 0x110},
        {pc::Card::nolfb, 640, 480, 32, 0x129},   // no linear frame buffer, still found
    };
    for (const Case& c : cases) {
        freshMachine(c.card);
        // Both lookups depend on vbeGetInfo having run since the reset. Before that they report
        // nothing found, even for a mode the card has.
        EXPECT_EQ(vbeFindMode(c.width, c.height, c.bitsPerPixel), 0) << "nothing before vbeGetInfo";
        EXPECT_EQ(vbeGetModeInfo(0x112), nullptr);
        ASSERT_NE(vbeGetInfo(), nullptr);
        EXPECT_EQ(vbeFindMode(c.width, c.height, c.bitsPerPixel), c.mode)
            << int(c.card) << ": " << c.width << "x" << c.height << "x" << int(c.bitsPerPixel);
    }
    freshMachine(pc::Card::vbe2);
    ASSERT_NE(vbeGetInfo(), nullptr);
    EXPECT_EQ(vbeGetModeInfo(0x1FF), nullptr) << "a mode the BIOS does not know";
    const ModeInfoBlock* info = vbeGetModeInfo(0x110);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->BitsPerPixel, 15);
    EXPECT_EQ(vbeGetModeInfo(0x112)->BitsPerPixel, 24) << "other depths stay as reported";
}

TEST(VbeInit, SetsTheModeOrSaysWhyNot) {
    struct Case {
        pc::Card card;
        uint16_t width, height;
        uint8_t bitsPerPixel;
        const char* message;  // null: the mode is set
        uint32_t bytesPerPixel, frameBytes, frameWords;
    };
    // The message column has three meanings: null for success, text for a refusal that is printed,
    // and an empty string for a refusal without a word. Depth 15 takes 2 bytes per pixel. A frame
    // is width x height x bytes, and frameWords counts it in units of 4 bytes: 640 x 480 x 3 =
    // 921600 bytes, or 230400 words.
    const Case cases[] = {
        {pc::Card::vbe2, 640, 480, 24, nullptr, 3, 921600, 230400},
        {pc::Card::vbe2, 320, 240, 15, nullptr, 2, 153600, 38400},
        {pc::Card::vbe2, 1024, 768, 32, nullptr, 4, 3145728, 786432},
        {pc::Card::rgb555, 800, 600, 15, nullptr, 2, 960000, 240000},
        {pc::Card::novbe, 640, 480, 32, "No Vesa Bios Extension found...", 0, 0, 0},
        {pc::Card::vbe12, 640, 480, 32, "VBE Version 2.0 or better required...", 0, 0, 0},
        {pc::Card::vbe2, 1280, 1024, 16, "No appropriate Videomode available...", 0, 0, 0},
        {pc::Card::rgb555, 640, 480, 16, "No appropriate Videomode available...", 0, 0, 0},
        {pc::Card::noset, 640, 480, 32, "", 0, 0, 0},  // refused: no message
        {pc::Card::nolfb, 640, 480, 32, "", 0, 0, 0},  // no linear frame buffer to set
    };
    for (const Case& c : cases) {
        freshMachine(c.card);
        const std::string name = std::to_string(int(c.card)) + ": " + std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                                 std::to_string(int(c.bitsPerPixel));
        VideoMode* mode = vbeInit(c.width, c.height, c.bitsPerPixel);
        if (c.message) {
            EXPECT_EQ(mode, nullptr) << name;
            // An empty message expects no lines at all, not one empty line, because screenLines
            // drops empty ones.
            const std::vector<std::string> expected = *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
            EXPECT_EQ(screenLines(), expected) << name;
            // After each refusal the screen must still be in text mode, or a printed message could
            // not be read.
            EXPECT_EQ(screenMode().kind, pc::VideoKind::text) << name;
            continue;
        }
        ASSERT_NE(mode, nullptr) << name;
        EXPECT_EQ(mode->width, c.width);
        EXPECT_EQ(mode->height, c.height);
        EXPECT_EQ(mode->bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(mode->bytesPerPixel, c.bytesPerPixel) << name;
        EXPECT_EQ(mode->frameBytes, c.frameBytes) << name;
        EXPECT_EQ(mode->frameWords, c.frameWords) << name;
        ASSERT_NE(mode->backBuffer, nullptr);
        // The buffer must start out black over its whole length, since a flip may come before
        // anything has been drawn.
        EXPECT_EQ(std::vector<uint8_t>(mode->backBuffer, mode->backBuffer + mode->frameBytes), std::vector<uint8_t>(c.frameBytes, 0));
        const pc::VideoState screen = screenMode();
        EXPECT_EQ(screen.kind, pc::VideoKind::vesa);
        EXPECT_EQ(screen.width, c.width);
        EXPECT_EQ(screen.height, c.height);
        EXPECT_TRUE(screenLines().empty()) << name;
        EXPECT_EQ(vbeShutdown(), 0);
    }
}

TEST(VbeSetMode, RefusesASecondSetUntilShutdown) {
    freshMachine(pc::Card::vbe2);
    VideoMode* mode = vbeInit(640, 480, 32);
    ASSERT_NE(mode, nullptr);
    // The emulated machine counts mode sets, which lets the tests tell a refusal made by the
    // driver itself from one that first went to the BIOS.
    const uint32_t modeSets = screenMode().modeSets;
    const uint8_t* backBuffer = mode->backBuffer;
    EXPECT_EQ(vbeSetMode(0x111), nullptr);
    EXPECT_EQ(screenMode().modeSets, modeSets) << "no BIOS call";
    EXPECT_EQ(screenMode().mode, 0x129);
    // The first mode stays in use after the refusal, so its description and back buffer must not
    // have been touched by the failed second call.
    EXPECT_EQ(mode->width, 640);
    EXPECT_EQ(mode->bitsPerPixel, 32u);
    EXPECT_EQ(mode->backBuffer, backBuffer);
    EXPECT_EQ(vbeShutdown(), 0);
    // vbeShutdown also drops the controller information, so it has to be fetched again before
    // another mode can be set.
    ASSERT_NE(vbeGetInfo(), nullptr);
    EXPECT_NE(vbeSetMode(0x111), nullptr) << "allowed again after shutdown";
    EXPECT_EQ(vbeShutdown(), 0);
}

// A frame larger than the memory the card reports would be flipped past the end of the
// mapping: such a mode is refused silently, before the BIOS is asked to set it. A frame that
// fills the memory exactly is set.
TEST(VbeSetMode, RefusesAFrameLargerThanTheCardsMemory) {
    struct Case {
        uint16_t totalMemory;  // in 64 KB blocks, as the controller information reports it
        uint16_t width, height;
        uint8_t bitsPerPixel;
        bool set;
    };
    // A frame of 1024 x 768 x 4 bytes is 3145728, exactly 48 blocks of 65536. One of 640 x 480 x 2
    // is 614400: it fits the 655360 bytes of 10 blocks but not the 589824 of 9.
    const Case cases[] = {
        {48, 1024, 768, 32, true},  // 3 MB exactly
        {47, 1024, 768, 32, false},
        {10, 640, 480, 16, true},   // 600 KB in 640 KB
        {9, 640, 480, 16, false},   // 600 KB in 576 KB
        {0, 320, 240, 15, false},   // a card that reports no memory at all
    };
    for (const Case& c : cases) {
        freshMachine(pc::Card::vbe2);
        ASSERT_NE(vbeGetInfo(), nullptr);
        // Overwrites the driver's stored copy, which is what vbeSetMode compares the frame with.
        // It has to happen after vbeGetInfo, which fills that copy.
        vbeDriver.info.TotalMemory = c.totalMemory;
        const uint16_t number = vbeFindMode(c.width, c.height, c.bitsPerPixel);
        ASSERT_NE(number, 0);
        const uint32_t modeSets = screenMode().modeSets;
        VideoMode* mode = vbeSetMode(number);
        EXPECT_EQ(mode != nullptr, c.set) << c.totalMemory << " blocks, " << c.width << "x" << c.height;
        if (mode) {
            EXPECT_EQ(vbeShutdown(), 0);
            continue;
        }
        EXPECT_EQ(screenMode().modeSets, modeSets) << "no BIOS call";
        EXPECT_EQ(screenMode().kind, pc::VideoKind::text);
        EXPECT_TRUE(screenLines().empty()) << "nothing printed";
        EXPECT_FALSE(vbeDriver.modeActive);
    }
}

// With no memory for the back buffer once the BIOS has set the mode, vbeSetMode gives back the
// mapping and the selector: its caller gets no mode, so it never shuts one down.
TEST(VbeSetMode, TakesNothingWhenTheBackBufferFindsNoMemory) {
    // Resets the machine directly, because this test needs the nomemory fault; programReset then
    // clears the program's side to match.
    pc::machineReset({pc::Card::vbe2, true, true, pc::Fault::nomemory});
    programReset();
    ASSERT_NE(vbeGetInfo(), nullptr);
    const uint16_t number = vbeFindMode(640, 480, 32);
    ASSERT_NE(number, 0);
    const uint32_t modeSets = screenMode().modeSets;
    EXPECT_EQ(vbeSetMode(number), nullptr);
    // The count goes up by one, so the failure really comes after the BIOS call, at the point
    // where there is already something to give back.
    EXPECT_EQ(screenMode().modeSets, modeSets + 1) << "the BIOS set the mode";
    EXPECT_FALSE(vbeDriver.modeActive);
    EXPECT_EQ(vbeDriver.mode.backBuffer, nullptr);
    // The machine hands out the descriptor that was just freed, and the driver's record still
    // holds its old number. Had vbeSetMode kept it, the next allocation would give a different
    // one. The probe is freed again so that the test itself holds nothing.
    const uint16_t next = pc::allocateDescriptor();
    EXPECT_EQ(next, vbeDriver.mode.selector) << "its descriptor was given back";
    pc::freeDescriptor(next);
    EXPECT_EQ(vbeShutdown(), 1) << "no mode to leave";
}

TEST(VbeFlip, CopiesTheBackBufferToTheScreen) {
    freshMachine(pc::Card::vbe2);
    VideoMode* mode = vbeInit(800, 600, 24);  // a mode whose BIOS scan line starts longer than its width
    ASSERT_NE(mode, nullptr);
    // A row is 800 x 3 = 2400 bytes, so i / 2400 adds the row number to the pattern. With i * 7
    // alone each row would start 160 higher than the last, modulo 256, and every eighth row would
    // be the same; now rows repeat only after 256, and a copy that skips or swaps rows shows.
    for (uint32_t i = 0; i < mode->frameBytes; ++i) mode->backBuffer[i] = uint8_t(i * 7 + i / 2400);
    vbeFlip();
    pc::ScreenSnapshot snapshot;
    pc::takeSnapshot(snapshot);
    // One call to vbeFlip must show exactly one frame.
    EXPECT_EQ(snapshot.frames, 1u);
    EXPECT_TRUE(snapshot.frame == std::vector<uint8_t>(mode->backBuffer, mode->backBuffer + mode->frameBytes));
    EXPECT_EQ(vbeShutdown(), 0);
}

TEST(VbeShutdown, LeavesTheModeOnceThenReportsNothingToLeave) {
    freshMachine(pc::Card::vbe2);
    ASSERT_NE(vbeInit(640, 480, 16), nullptr);
    EXPECT_EQ(vbeShutdown(), 0);
    EXPECT_EQ(screenMode().kind, pc::VideoKind::text);
    // Mode 3 is the standard 80 x 25 colour text mode of PC video cards.
    EXPECT_EQ(screenMode().mode, 3);
    EXPECT_FALSE(vbeDriver.infoValid);
    EXPECT_FALSE(vbeDriver.modeActive);
    // The mode list goes together with the information block, so no caller can walk a list left
    // over from before the shutdown.
    EXPECT_EQ(vbeModeList(), nullptr);
    EXPECT_EQ(vbeDriver.mode.backBuffer, nullptr);
    EXPECT_TRUE(screenLines().empty());

    // A second call is harmless but not silent: it returns 1, prints its message and leaves the
    // screen in text mode.
    EXPECT_EQ(vbeShutdown(), 1);
    EXPECT_EQ(screenMode().kind, pc::VideoKind::text);
    EXPECT_EQ(screenLines(), std::vector<std::string>{"uninitialized..."});
}

// ---- The copies on hand-made real-mode memory ----------------------------------------------

std::vector<uint8_t>& lowMemory() {
    // One megabyte, the range real-mode addresses are meant to stay in here. Both copy tests share
    // it, so each clears it before writing its own data.
    static std::vector<uint8_t> memory(0x100000);
    return memory;
}
uint32_t highestRead = 0;
// Handed to the copy functions in place of real memory access. It fails the test on an address
// past the megabyte, and at() then throws instead of reading outside the vector. highestRead
// remembers how far the copy went.
uint8_t readByte(uint32_t address) {
    EXPECT_LT(address, 0x100000u);
    highestRead = std::max(highestRead, address);
    return lowMemory().at(address);
}
// Checks the second byte of the word as well, so a word that straddles the end of the megabyte is
// caught. Words are stored low byte first.
uint16_t readWord(uint32_t address) {
    EXPECT_LE(address + 2, 0x100000u);
    highestRead = std::max(highestRead, address + 1);
    return uint16_t(lowMemory().at(address) | lowMemory().at(address + 1) << 8);
}
// Builds a segment:offset pointer with the smallest possible offset: 0xC0100 becomes segment
// 0xC010 and offset 0, the value 0xC0100000.
uint32_t farPointer(uint32_t linear) { return (linear / 16) << 16 | (linear % 16); }

// Takes a std::string and not a C string, so that zero bytes can be part of what is written.
void put(uint32_t address, const std::string& bytes) { std::copy(bytes.begin(), bytes.end(), lowMemory().begin() + address); }

TEST(VbeCopies, StringsLongerThanOemDataAreCutWithATerminator) {
    std::fill(lowMemory().begin(), lowMemory().end(), 0);
    put(0xC0000, std::string(200, 'a') + '\0');
    put(0xC1000, std::string(100, 'b') + '\0');
    put(0xC2000, "short");
    put(0xC3000, std::string(70000, 'd'));  // no terminator for a long way
    VbeInfoBlock info{};
    // Nonzero filler, so a terminator that the copy forgets to write is not supplied by cleared
    // memory.
    std::memset(info.OemData, 0xEE, sizeof info.OemData);
    uint32_t used = 0;
    // The three copies share OemData's 256 bytes through used. The first takes 200 characters and
    // a zero, 201 bytes; the second gets the remaining 55, which is 54 characters and a zero. The
    // third finds no room and must still read as an empty string, since null would show as
    // "(null)".
    const uint32_t first = copyVbeOemString(info, farPointer(0xC0000), used, readByte);
    const uint32_t second = copyVbeOemString(info, farPointer(0xC1000), used, readByte);
    const uint32_t third = copyVbeOemString(info, farPointer(0xC2000), used, readByte);
    EXPECT_EQ(text(vbeOemText(info, first)), std::string(200, 'a'));
    EXPECT_EQ(text(vbeOemText(info, second)), std::string(54, 'b')) << "cut at the end of OemData";
    EXPECT_EQ(text(vbeOemText(info, third)), "") << "no room left";
    EXPECT_EQ(info.OemData[255], 0);
    EXPECT_EQ(used, 256u);

    // Starting again at 0 reuses the whole block: 255 characters and the terminator fill it.
    used = 0;
    highestRead = 0;
    const uint32_t unterminated = copyVbeOemString(info, farPointer(0xC3000), used, readByte);
    EXPECT_EQ(text(vbeOemText(info, unterminated)), std::string(255, 'd'));
    EXPECT_LT(highestRead, 0xC3000u + 256) << "reads stop when OemData is full";

    used = 0;
    put(0xFFFF0, std::string(16, 'e'));  // runs into the end of the megabyte
    // Segment 0xFFFF with offset 0 is address 0xFFFF0, just 16 bytes below the end. The string has
    // no terminator there, so the copy must stop by itself; one more read would fail in readByte.
    const uint32_t atTheEnd = copyVbeOemString(info, 0xFFFF0000u, used, readByte);
    EXPECT_EQ(text(vbeOemText(info, atTheEnd)), std::string(16, 'e'));
    EXPECT_EQ(vbeOemText(info, 0), nullptr) << "a field that is no copy";
}

TEST(VbeCopies, ModeListWithoutTerminatorIsBounded) {
    struct Case {
        const char* name;
        uint32_t address;
        uint32_t entries;  // written before the terminator, or all the way up when unterminated
        bool terminated;
        size_t copied;     // entries before the copy's terminator
    };
    // The third list starts at 0xFFF00 and its 128 two-byte entries end exactly at 0x100000, so
    // only the memory limit can stop the copy. The fourth has memory left and no terminator
    // anywhere, so only the limit vbeMaxModes can.
    const Case cases[] = {
        {"terminated", 0xC0100, 3, true, 3},
        {"empty", 0xC0100, 0, true, 0},
        {"runs to the end of the megabyte", 0xFFF00, 128, false, 128},
        {"longer than any BIOS lists", 0x20000, 5000, false, vbeMaxModes},
    };
    for (const Case& c : cases) {
        std::fill(lowMemory().begin(), lowMemory().end(), 0);
        // Each entry is mode 0x100, low byte first. The braces build a string of two characters,
        // which keeps the leading zero byte.
        for (uint32_t i = 0; i < c.entries; ++i) put(c.address + 2 * i, std::string{char(0x00), char(0x01)});
        if (c.terminated) put(c.address + 2 * c.entries, "\xFF\xFF");
        const std::vector<uint16_t> list = copyVbeModeList(farPointer(c.address), readWord);
        // Two entries more than were copied: whatever ends the copy, the result has its own
        // terminator and a spare one after it, so a reader needs no separate length.
        ASSERT_EQ(list.size(), c.copied + 2) << c.name;
        for (size_t i = 0; i < c.copied; ++i) EXPECT_EQ(list[i], 0x100) << c.name;
        EXPECT_EQ(list[c.copied], 0xFFFF) << c.name;
        EXPECT_EQ(list[c.copied + 1], 0xFFFF) << c.name;
    }
}

}  // namespace
