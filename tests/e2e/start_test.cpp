// The start screen, the OEM line and its warning, and the mode menu of each card.

#include <chrono>

#include "tests/e2e/e2e.h"

namespace {

using e2e::run;

// The text is 77 characters long, so it ends before the row does. That the bar still reaches
// column 80 shows only in the attributes, which the first test checks column by column.
constexpr char titleBar[] = "           LUMENRUN BENCHMARK v2.1   Freeware. Copy it freely, sell it never.";

// Chooses the first menu entry and leaves after one tile.
const std::string chooseAndLeave = std::string("key Enter\nwait frames 1\n") + e2e::leaveAndCapture;

TEST(StartScreen, WithAMouseTheMouseLineComesBeforeItsWait) {
    const e2e::Run r = run("wait pause\ntext first.txt\nwait pause\ntext second.txt\nwait input\ntext menu.txt\n" +
                           chooseAndLeave);
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::TextScreen first = e2e::readText(r.file("first.txt"));
    EXPECT_EQ(first.line(1), titleBar);
    // attribute() takes the column first and the row second, while text() takes the row and then
    // its first and last column. 79 is 0x4F, white on red.
    for (int column = 1; column <= 80; ++column) EXPECT_EQ(first.attribute(column, 1), 79) << column;
    EXPECT_EQ(first.line(2), "A Kestrelmoot June 2023 submission.");
    EXPECT_EQ(first.attribute(1, 2), 7);
    EXPECT_EQ(first.line(3), "Mouse available (LMB drag = look around, RMB drag = navigate/fly)");
    EXPECT_EQ(first.line(4), "");  // the one-second wait comes before the keyboard line

    const e2e::TextScreen second = e2e::readText(r.file("second.txt"));
    EXPECT_EQ(second.line(4), "Keyboard controls: WASD = Move / QE = Levitate / IJKL = Rotate / R = Reset");
    EXPECT_EQ(second.line(5), "");

    const e2e::TextScreen menu = e2e::readText(r.file("menu.txt"));
    // The comparison stops at column 20, the end of the fixed label; what follows depends on the
    // card.
    EXPECT_EQ(menu.text(5, 1, 20), "VBE 2.0 OEM String: ");
}

// One pause is enough here: the first snapshot must already hold both the mouse line and the
// keyboard line, with no wait between them.
TEST(StartScreen, WithoutAMouseTheKeyboardLineFollowsAtOnce) {
    const e2e::Run r = run("wait pause\ntext first.txt\n" + chooseAndLeave, "--skip-waits --no-mouse");
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::TextScreen first = e2e::readText(r.file("first.txt"));
    EXPECT_EQ(first.line(3), "No mouse driver found");
    EXPECT_EQ(first.line(4), "Keyboard controls: WASD = Move / QE = Levitate / IJKL = Rotate / R = Reset");
}

// The only test that lets the whole-second waits run: 1 + 2 seconds at the start with a mouse,
// 2 without, and 2 after the closing screen. Only lower bounds are checked.
TEST(StartScreen, WaitsTakeTheirSeconds) {
    struct Case {
        const char* arguments;
        double seconds;
    } cases[] = {{"", 5.0}, {"--no-mouse", 4.0}};
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        // The arguments are passed even when empty, because the other runs that name theirs
        // include --skip-waits and this one must not.
        const e2e::Run r = run(chooseAndLeave, c.arguments);
        // The time spans the whole run, start and exit included, so a slow machine can only
        // lengthen it and the lower bound still holds.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GE(elapsed, c.seconds) << c.arguments;
    }
}

// The menu box (columns 29 to 52) is drawn over both lines; the rest of them shows around it.
TEST(OemString, TheWarnedCardGetsABlinkingWarningBeforeTheMenu) {
    const e2e::Run r = run("wait input\ntext menu.txt\n" + chooseAndLeave, "--skip-waits --card voodoo");
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::TextScreen t = e2e::readText(r.file("menu.txt"));
    // The box starts at column 29, which leaves 28 columns to compare: 20 of the label and the
    // first 8 of the card's string.
    EXPECT_EQ(t.text(5, 1, 28), "VBE 2.0 OEM String: 3dfx Int");
    EXPECT_EQ(t.text(6, 1, 28), "Voodoo detected, please make");
    // Right of the box the warning fills columns 53 to 65, 13 characters. They are counted from
    // the end because the box characters before them take several bytes each, so a byte offset
    // from the start would not match the column.
    EXPECT_EQ(t.line(6).substr(t.line(6).size() - 13), "ik is loaded!");
    for (int column = 1; column <= 65; ++column) {
        if (column >= 29 && column <= 52) continue;
        // 132 is 0x84: the blink bit 0x80 plus red (4) on black.
        EXPECT_EQ(t.attribute(column, 6), 132) << column;
    }
    // The rows above and below keep the plain grey 7, so the warning's colour must not spill over.
    EXPECT_EQ(t.attribute(1, 5), 7);
    EXPECT_EQ(t.attribute(1, 7), 7);
}

TEST(OemString, AnyOtherCardGetsNoWarning) {
    const e2e::Run r = run("wait input\ntext menu.txt\n" + chooseAndLeave);
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::TextScreen t = e2e::readText(r.file("menu.txt"));
    EXPECT_EQ(t.text(5, 1, 20), "VBE 2.0 OEM String: ");
    EXPECT_EQ(t.line(6).find("Voodoo"), std::string::npos);
    EXPECT_EQ(t.attribute(1, 6), 7);
}

// Each row is 24 columns wide, 29 to 52 on the screen: 23 of box and one of shadow.
// CardsWithFewerModes reuses rows 0, 14 and 15 as title, bottom edge and shadow, so a new entry
// here moves those indexes.
const char* fullMenuRows[] = {
    "┌─┤ Available modes ├─┐▄",
    "│ 320x240 (32 bpp)    │█",
    "│ 320x240 (24 bpp)    │█",
    "│ 320x240 (16 bpp)    │█",
    "│ 640x480 (32 bpp)    │█",
    "│ 640x480 (24 bpp)    │█",
    "│ 640x480 (16 bpp)    │█",
    "│ 800x600 (32 bpp)    │█",
    "│ 800x600 (24 bpp)    │█",
    "│ 800x600 (16 bpp)    │█",
    "│ 1024x768 (32 bpp)   │█",
    "│ 1024x768 (24 bpp)   │█",
    "│ 1024x768 (16 bpp)   │█",
    "│ VGA fallback        │█",
    "└─────────────────────┘█",
    " ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀",
};

TEST(ModeMenu, FullCardOffersTwelveModesAndTheFallback) {
    // The keys go 2 down, 1 up, 2 down, ending three entries below the first. Six ups are then
    // three more than needed, which tests the stop at the top and leaves the first entry selected
    // for chooseAndLeave.
    const e2e::Run r = run("wait input\ntext menu.txt\nkey Down Down Up Down Down\nwait input\ntext moved.txt\n" +
                           std::string("key Up Up Up Up Up Up\nwait input\ntext top.txt\n") + chooseAndLeave);
    ASSERT_EQ(r.status, 0) << r.err;
    const e2e::TextScreen t = e2e::readText(r.file("menu.txt"));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.text(5 + i, 29, 52), fullMenuRows[i]) << "row " << 5 + i;
    for (int row = 5; row <= 20; ++row) EXPECT_EQ(t.attribute(52, row), 8) << row;
    EXPECT_EQ(t.attribute(29, 5), 31);
    // Column 31 is the first character of an entry, after the frame and a blank. 113 is 0x71, blue
    // on light grey; unselected entries have 31, 0x1F, white on blue.
    EXPECT_EQ(t.attribute(31, 6), 113);  // the first entry is selected
    EXPECT_EQ(t.attribute(31, 7), 31);
    // The bottom shadow begins at column 30, one to the right of the box's left edge.
    EXPECT_EQ(t.attribute(30, 20), 8);

    const e2e::TextScreen moved = e2e::readText(r.file("moved.txt"));
    // Moving must also give the entry it left its normal colours back.
    EXPECT_EQ(moved.attribute(31, 6), 31);
    EXPECT_EQ(moved.attribute(31, 9), 113);  // three down, one up
    const e2e::TextScreen top = e2e::readText(r.file("top.txt"));
    EXPECT_EQ(top.attribute(31, 6), 113);  // up stops at the first entry
}

// nolfb: the fallback alone, title on row 11 and shadow on row 14.
TEST(ModeMenu, CardsWithFewerModes) {
    struct Case {
        const char* card;
        std::vector<std::string> entries;
    } cases[] = {
        {"rgb555",
         {"320x240 (32 bpp)", "320x240 (24 bpp)", "640x480 (32 bpp)", "640x480 (24 bpp)", "800x600 (32 bpp)",
          "800x600 (24 bpp)", "1024x768 (32 bpp)", "1024x768 (24 bpp)", "VGA fallback"}},
        {"nolfb", {"VGA fallback"}},
        // A VBE 1.2 BIOS lists its modes like any other; only setting one fails.
        {"vbe12",
         {"640x480 (32 bpp)", "640x480 (24 bpp)", "640x480 (16 bpp)", "800x600 (24 bpp)", "800x600 (16 bpp)",
          "VGA fallback"}},
    };
    for (const Case& c : cases) {
        const e2e::Run r = run("wait input\ntext menu.txt\n" + chooseAndLeave, std::string("--skip-waits --card ") + c.card);
        ASSERT_EQ(r.status, 0) << c.card << r.err;
        const e2e::TextScreen t = e2e::readText(r.file("menu.txt"));
        const int n = int(c.entries.size());
        // The box is centred by its entry count, and the division rounds down. For nolfb, n = 1
        // gives 10: title on row 11, entry on 12, bottom edge on 13, shadow on 14. For rgb555, n =
        // 9 gives 6, so the title is on row 7; the full card's 13 entries give 4 and row 5.
        const int top = (22 - n) / 2;
        EXPECT_EQ(t.text(top + 1, 29, 52), fullMenuRows[0]) << c.card;
        for (int i = 0; i < n; ++i) {
            std::string entry = c.entries[size_t(i)];
            // Entries are padded to the 19 columns inside the frame and its blanks; "VGA fallback"
            // gets 7 spaces. The entries are plain ASCII, so bytes and columns agree.
            entry.resize(19, ' ');
            EXPECT_EQ(t.text(top + 2 + i, 29, 52), "│ " + entry + " │█") << c.card << " entry " << i;
        }
        EXPECT_EQ(t.text(top + n + 2, 29, 52), fullMenuRows[14]) << c.card;
        EXPECT_EQ(t.text(top + n + 3, 29, 52), fullMenuRows[15]) << c.card;
        // The row under the shadow must be blank, which catches a box drawn taller than its
        // entries need.
        EXPECT_EQ(t.line(top + n + 4), "") << c.card;
    }
}

}  // namespace
