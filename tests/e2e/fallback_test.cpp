// The ways to mode 13h: the fallback notice without a VESA BIOS, the menu's fallback entry, a
// BIOS too old for the mode set, a card that refuses it; and keys typed ahead into the menu.

#include "tests/e2e/e2e.h"

namespace {

using e2e::run;

const std::string leaveAfterOneFrame = std::string("wait frames 1\nframe first.raw\n") + e2e::leaveAndCapture;

TEST(FallbackNotice, WithoutVbeOnlyAKeyTypedAfterThePromptCounts) {
    // The x typed during the start screen is dropped: the notice then tests the keyboard (first
    // empty event) and waits for a key (second), both still in text mode.
    const e2e::Run r = run("key x\nwait input\ntext notice.txt\nscreenshot first.png\nwait input\nscreenshot second.png\n"
                           "key Space\n" + leaveAfterOneFrame,
                           "--skip-waits --card novbe");
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::TextScreen t = e2e::readText(r.file("notice.txt"));
    EXPECT_EQ(t.line(5), "Could not query VBE information.");
    EXPECT_EQ(t.line(6), "Consider loading UNIVBE. Please report the card you are using.");
    EXPECT_EQ(t.line(7), "Falling back to VGA mode 13h (320x200, 8bpp).");
    EXPECT_EQ(t.line(8), "PRESS ANY KEY TO CONTINUE.");
    EXPECT_GT(e2e::pngWidth(r.file("first.png")), 320);
    EXPECT_GT(e2e::pngWidth(r.file("second.png")), 320);
    EXPECT_EQ(e2e::readBytes(r.file("first.raw")).size(), e2e::vgaFrameBytes);
}

TEST(ModeChoice, EachFailedOrDeclinedVesaModeEndsInMode13h) {
    struct Case {
        const char* name;
        const char* arguments;
        const char* keys;     // at the menu
        const char* message;  // printed before mode 13h, or nullptr
    } cases[] = {
        {"the menu's fallback entry", "--card nolfb", "Enter", nullptr},
        {"the last entry of a full menu", "", "Up Down Down Down Down Down Down Down Down Down Down Down Down Down Enter",
         nullptr},
        {"a VBE 1.2 BIOS", "--card vbe12", "Enter", "VBE Version 2.0 or better required..."},
        {"a card that refuses the mode set", "--card noset", "Enter", nullptr},
    };
    for (const Case& c : cases) {
        const e2e::Run r = run(std::string("wait input\nkey ") + c.keys + "\n" + leaveAfterOneFrame,
                               std::string("--skip-waits ") + c.arguments);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(e2e::readBytes(r.file("first.raw")).size(), e2e::vgaFrameBytes) << c.name;
        // No fallback notice and no key wait on the way.
        EXPECT_EQ(r.out.find("Could not query VBE information."), std::string::npos) << c.name;
        EXPECT_EQ(r.out.find("PRESS ANY KEY"), std::string::npos) << c.name;
        if (c.message) {
            EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
        }
        const e2e::TextScreen closing = e2e::readText(r.file("closing.txt"));
        EXPECT_TRUE(closing.line(9).ends_with("And with your VGA")) << c.name << ": " << closing.line(9);
    }
}

TEST(ModeChoice, EnterTypedDuringTheStartScreenChoosesTheFirstEntry) {
    const e2e::Run r = run("key Enter\n" + leaveAfterOneFrame);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::readBytes(r.file("first.raw")).size(), size_t(320 * 240 * 4));
}

}  // namespace
