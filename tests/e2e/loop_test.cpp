// The refinement loop seen from outside: the order of the tiles, the centre panel, what leaves
// the loop and what does not, and the closing screen with and without a score.

#include <regex>
#include <set>
#include <utility>

#include "tests/e2e/e2e.h"

namespace {

using e2e::run;

// 320 x 240 at 32 bits per pixel, the first entry of the full menu.
const std::string start = "key Enter\n";

// Whether the 16 x 8 tile (column, row) is all one colour, as a stretched preview is.
bool tileIsFlat(const e2e::Frame32& f, int column, int row) {
    for (int y = row * 8; y < row * 8 + 8; ++y)
        for (int x = column * 16; x < column * 16 + 16; ++x)
            if (f.at(x, y) != f.at(column * 16, row * 8)) return false;
    return true;
}

TEST(TileOrder, TilesGrowFromTheCentreOutwards) {
    // "l" turns the view to the lit columns and starts the refinement again over the stretched
    // preview, where every tile not yet rendered is flat.
    const e2e::Run r = run(start + "wait frames 1\nkey l\nwait frames 1\nframe f1.raw\nwait frames 4\nframe f5.raw\n"
                                   "wait frames 4\nframe f9.raw\n" + e2e::leaveAndCapture);
    ASSERT_EQ(r.status, 0) << r.err;
    // The 20 x 30 grid: tile (10, 15) alone has key 0; four tiles have key 1 and four key 2.
    using Tile = std::pair<int, int>;
    const std::set<Tile> one = {{10, 15}};
    std::set<Tile> five = one;
    five.insert({{9, 15}, {11, 15}, {10, 14}, {10, 16}});
    std::set<Tile> nine = five;
    nine.insert({{9, 14}, {11, 14}, {9, 16}, {11, 16}});
    const struct {
        const char* file;
        const std::set<Tile>& rendered;
    } cases[] = {{"f1.raw", one}, {"f5.raw", five}, {"f9.raw", nine}};
    for (const auto& c : cases) {
        const e2e::Frame32 f = e2e::readFrame32(r.file(c.file), 320, 240);
        for (int row = (e2e::pictureTop + 7) / 8; row < e2e::pictureBottom / 8; ++row)
            for (int column = 0; column < 20; ++column)
                EXPECT_EQ(tileIsFlat(f, column, row), c.rendered.count({column, row}) == 0)
                    << c.file << " tile " << column << "," << row;
    }
}

TEST(Overlay, EscShowsTheCentrePanelAndEscHidesIt) {
    const e2e::Run r = run(start + "wait frames 1\nframe plain.raw\nkey Esc\nwait frames 1\nframe panel.raw\n"
                                   "key Esc\nwait frames 1\nframe hidden.raw\n" + e2e::leaveAndCapture);
    ASSERT_EQ(r.status, 0) << r.err;
    // The 128 x 64 panel at (96, 88); outside the first tiles nothing else is drawn there.
    auto panelPixels = [&](const char* file) {
        const e2e::Frame32 f = e2e::readFrame32(r.file(file), 320, 240);
        int lit = 0;
        for (int y = 88; y < 152; ++y)
            for (int x = 96; x < 224; ++x)
                if (!(x >= 144 && x < 192 && y >= 112 && y < 136) && f.at(x, y) != 0) ++lit;
        return lit;
    };
    EXPECT_EQ(panelPixels("plain.raw"), 0);
    EXPECT_GT(panelPixels("panel.raw"), 1000);
    EXPECT_EQ(panelPixels("hidden.raw"), 0);
}

// Every step is followed by frames the program must still present; a run that left too early
// would miss them (and the capture after them).
TEST(ExitRule, OnlyEscThenEnterInALaterPassLeaves) {
    const e2e::Run r = run(start +
                           "wait frames 2\n"
                           "key Enter\nwait frames 2\nframe afterEnter.raw\n"
                           "key Esc Enter\nwait frames 2\nframe afterSamePass.raw\n"
                           "key Esc\nwait frames 1\nkey Esc\nwait frames 1\nkey Enter\nwait frames 2\nframe afterEscEsc.raw\n"
                           "key 0x0A\nwait frames 1\nframe afterLineFeed.raw\n" +
                           e2e::leaveAndCapture);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* file : {"afterEnter.raw", "afterSamePass.raw", "afterEscEsc.raw", "afterLineFeed.raw"})
        EXPECT_TRUE(std::filesystem::exists(r.file(file))) << file;
    EXPECT_TRUE(std::filesystem::exists(r.file("closing.txt")));
}

TEST(ExitRule, AWaitNothingCanSatisfyEndsTheRunWithStatus2) {
    const struct {
        std::string script;
        const char* says;
    } cases[] = {
        {start + "wait frames 2\nwait pause\n", "waits for a pause at line 3"},
        {start + "wait frames 1\nkey Esc\nwait pause\n", "waits for a pause at line 4"},
        {"wait frames 1\n", "waits at line 1"},  // the menu reads a key; text mode presents no frame
        {start + "wait frames 1\n", "the input script is used up"},
        {start + "wait frames 1\nkey Esc\nwait frames 1\nkey Enter\nwait frames 5\n", "ended while the input script waited at line 6"},
    };
    for (const auto& c : cases) {
        const e2e::Run r = run(c.script);
        EXPECT_EQ(r.status, 2) << c.script;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.script << ": " << r.err;
    }
}

TEST(ExitRule, LineFeedLeavesLikeEnter) {
    const e2e::Run r = run(start + "wait frames 1\nkey Esc\nwait frames 1\nkey 0x0A\nwait pause\ntext closing.txt\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(r.file("closing.txt")));
}

// The box of sixteen rows between bright white margins, the same in every closing screen.
void expectClosingBox(const e2e::TextScreen& t, bool vesa) {
    EXPECT_EQ(t.line(2), "           LUMENRUN BENCHMARK v2.1   Freeware. Copy it freely, sell it never.");
    EXPECT_EQ(t.line(5), "   Thank you for using the LUMENRUN(tm) Glimmerfall VESA benchmark.");
    EXPECT_EQ(t.line(8), "    this fine product? Dial into your local BBS or go to lumen.test to grab");
    EXPECT_EQ(t.line(9), std::string("       hits such as Quillflat, Brambold and Pockwit. And with your ") +
                             (vesa ? "VESA" : "VGA"));
    EXPECT_EQ(t.line(13), "       Check it out, it's worth it. Maybe you'll even find an easter egg?");
    EXPECT_EQ(t.line(15), "   A Kestrelmoot June 2023 submission.         v2.1 -- 2023-06-15 mail@lm.test");
    for (int row = 1; row <= 16; ++row) {
        EXPECT_EQ(t.attribute(1, row), 15) << row;
        EXPECT_EQ(t.attribute(2, row), 15) << row;
        EXPECT_EQ(t.attribute(3, row), row == 3 ? 78 : 79) << row;
        if (row < 16) {
            EXPECT_EQ(t.attribute(80, row), 15) << row;
        }
    }
    const int egg[] = {66, 67, 78, 65, 66, 67, 67, 78, 65, 66};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t.attribute(63 + i, 13), egg[i]) << i;
    EXPECT_EQ(t.attribute(58, 8), 30);  // the web address
}

struct ClosingCase {
    const char* name;
    const char* arguments;
    std::string script;     // from the start to the pass in which Esc is typed
    bool vesa;
    const char* scoreLine;  // a pattern; "" for no line
};

void checkClosingScreen(const ClosingCase& c) {
    const e2e::Run r = run(c.script + e2e::leaveAndCapture, std::string("--skip-waits ") + c.arguments);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    const e2e::TextScreen t = e2e::readText(r.file("closing.txt"));
    expectClosingBox(t, c.vesa);
    EXPECT_EQ(t.line(17), "") << c.name;
    EXPECT_TRUE(std::regex_match(t.line(18), std::regex(c.scoreLine))) << c.name << ": " << t.line(18);
    EXPECT_EQ(t.line(19), "") << c.name;
}

const std::string fullPass = "wait frames 600\n";  // 320 x 240: 600 tiles

TEST(ClosingScreen, NoScoreLineWhenLeftInTheFirstPass) {
    const ClosingCase cases[] = {
        {"VESA", "", start + "wait frames 3\n", true, ""},
        {"VGA", "--card nolfb", start + "wait frames 3\n", false, ""},
    };
    for (const ClosingCase& c : cases) checkClosingScreen(c);
}

TEST(ClosingScreen, ScoreLineAfterACompletePass) {
    checkClosingScreen({"VESA", "", start + fullPass, true,
                        "Your score: [1-9][0-9]* pixels/second @ VESA 320x240 \\(32 bpp\\)"});
}

TEST(ClosingScreen, ScoreIsZeroWhenLeftWithAButtonHeld) {
    checkClosingScreen({"VGA", "--card nolfb", start + fullPass + "mouse 100 100 1\nwait frames 1\n", false,
                        "Your score: 0 pixels/second @ VGA 320x200 \\(8 bpp\\)"});
}

}  // namespace
