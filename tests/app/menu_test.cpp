/*
 * Checks the video mode menu from the filtering of modes to the drawn box and the arrow keys. Mode
 * descriptions pass through modeCell or availableModes, menuEntries turns the usable ones into
 * labels, and menuLines lays these out for a TextGrid whose cells are then read back. Selections
 * are indices from 0, while grid columns and rows count from 1. The box tests use exact positions,
 * so a change in layout has to be matched here.
 */
#include "app/menu.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "tests/app/text_grid.h"

namespace {

constexpr uint16_t lfb = 0x80 | 0x1b;  // the usual attribute bits of a graphics mode with LFB

// The arguments r, g and b are the bit positions where each colour starts: 16, 8, 0 in the
// accepted 24 and 32 bit layouts, and 11, 5, 0 in the 16 bit one.
ModeFields mode(uint16_t w, uint16_t h, uint8_t bpp, uint8_t r, uint8_t g, uint8_t b, uint16_t attributes = lfb) {
    return {attributes, w, h, bpp, r, g, b};
}

// One mode and the cell expected for it: sizeRow runs from 0 for 320x240 to 3 for 1024x768,
// depthColumn from 0 for 32 bpp to 2 for 16 bpp. When sizeRow is -1 the depthColumn is not looked
// at.
struct CellCase {
    const char* name;
    ModeFields mode;
    int sizeRow;  // -1: not offered
    int depthColumn;
};

// Size, depth and colour positions must all match together. Of the attribute bits tried here, 0x80
// is the one that decides: 0x1b without it is refused, and 0x80 alone is enough.
TEST(MenuFilter, OffersOnlyTheFourSizesAndThreeLayouts) {
    const CellCase cases[] = {
        {"320x240x32", mode(320, 240, 32, 16, 8, 0), 0, 0},
        {"640x480x24", mode(640, 480, 24, 16, 8, 0), 1, 1},
        {"800x600x16 565", mode(800, 600, 16, 11, 5, 0), 2, 2},
        {"1024x768x32", mode(1024, 768, 32, 16, 8, 0), 3, 0},
        {"16 bit laid out 5:5:5", mode(640, 480, 16, 10, 5, 0), -1, 0},
        {"15 bit", mode(640, 480, 15, 10, 5, 0), -1, 0},
        {"8 bit", mode(640, 480, 8, 0, 0, 0), -1, 0},
        {"32 bit blue on top", mode(640, 480, 32, 0, 8, 16), -1, 0},
        {"24 bit with 5:6:5 positions", mode(640, 480, 24, 11, 5, 0), -1, 0},
        {"no linear frame buffer", mode(640, 480, 32, 16, 8, 0, 0x1b), -1, 0},
        {"only the LFB bit", mode(640, 480, 32, 16, 8, 0, 0x80), 1, 0},
        {"640x400", mode(640, 400, 32, 16, 8, 0), -1, 0},
        {"1280x1024", mode(1280, 1024, 32, 16, 8, 0), -1, 0},
        {"width of one size, height of another", mode(640, 600, 32, 16, 8, 0), -1, 0},
    };
    for (const CellCase& c : cases) {
        const std::optional<ModeCell> cell = modeCell(c.mode);
        if (c.sizeRow < 0) {
            EXPECT_FALSE(cell) << c.name;
        } else {
            // Stops the test on an empty result, which the two lines below would otherwise
            // dereference.
            ASSERT_TRUE(cell) << c.name;
            EXPECT_EQ(cell->sizeRow, c.sizeRow) << c.name;
            EXPECT_EQ(cell->depthColumn, c.depthColumn) << c.name;
        }
    }
}

// Four sizes times three layouts give twelve modes, so a full menu has thirteen entries with the
// fallback.
std::vector<ModeFields> everyOfferedMode() {
    std::vector<ModeFields> modes;
    const uint16_t sizes[4][2] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}};
    for (const auto& s : sizes) {
        modes.push_back(mode(s[0], s[1], 32, 16, 8, 0));
        modes.push_back(mode(s[0], s[1], 24, 16, 8, 0));
        modes.push_back(mode(s[0], s[1], 16, 11, 5, 0));
    }
    return modes;
}

TEST(MenuEntries, RunFromSmallestSizeAndDeepestColourWhateverTheListOrder) {
    std::vector<ModeFields> modes = everyOfferedMode();
    modes.push_back(mode(640, 480, 32, 16, 8, 0));  // a second mode number for the same entry
    // A 5:5:5 layout, which must add no entry: fourteen modes go in, and twelve come out besides
    // the fallback.
    modes.push_back(mode(640, 480, 16, 10, 5, 0));
    // The fixed seed repeats the same shuffle on every run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 shuffle(7);
    std::shuffle(modes.begin(), modes.end(), shuffle);

    const std::vector<std::string> expected = {
        "320x240 (32 bpp)",  "320x240 (24 bpp)",  "320x240 (16 bpp)",  "640x480 (32 bpp)", "640x480 (24 bpp)",
        "640x480 (16 bpp)",  "800x600 (32 bpp)",  "800x600 (24 bpp)",  "800x600 (16 bpp)", "1024x768 (32 bpp)",
        "1024x768 (24 bpp)", "1024x768 (16 bpp)", "VGA fallback"};
    EXPECT_EQ(menuEntries(availableModes(modes)), expected);
}

// One mode fails by its colour layout and the other by its height, so the list of usable modes is
// empty.
TEST(MenuEntries, WithoutUsableModesOnlyTheFallbackRemains) {
    EXPECT_EQ(menuEntries(availableModes({mode(640, 480, 16, 10, 5, 0), mode(640, 400, 32, 16, 8, 0)})),
              std::vector<std::string>{"VGA fallback"});
}

TextGrid drawn(const std::vector<std::string>& entries, int selected) {
    TextGrid grid;
    grid.draw(menuLines(entries, selected));
    return grid;
}

// Thirteen entries take rows 6 to 18, between the borders on rows 5 and 19, with the shadow on row
// 20. The box spans columns 29 to 51 and its shadow column is 52.
TEST(MenuBox, FullMenuSpansRowsFiveToTwentyAndColumns29To52) {
    const std::vector<std::string> entries = menuEntries(availableModes(everyOfferedMode()));
    ASSERT_EQ(entries.size(), 13u);
    const TextGrid grid = drawn(entries, 2);

    EXPECT_EQ(grid.text(5, 29, 52), "\xDA\xC4\xB4 Available modes \xC3\xC4\xBF\xDC");
    EXPECT_EQ(grid.text(6, 29, 52), "\xB3 320x240 (32 bpp)    \xB3\xDB");
    EXPECT_EQ(grid.text(18, 29, 52), "\xB3 VGA fallback        \xB3\xDB");
    EXPECT_EQ(grid.text(19, 29, 52), "\xC0" + std::string(21, '\xC4') + "\xD9\xDB");
    // The shadow lies one column to the right of the box: a blank under column 29, then 23 cells
    // under columns 30 to 52.
    EXPECT_EQ(grid.text(20, 29, 52), " " + std::string(23, '\xDF'));
    for (int row = 5; row <= 20; ++row) {
        EXPECT_EQ(grid.at(28, row).attribute, -1) << row;  // nothing left of the box
        EXPECT_EQ(grid.at(53, row).attribute, -1) << row;  // nor right of the shadow
        EXPECT_EQ(grid.at(52, row).attribute, 8) << row;
    }
    EXPECT_EQ(grid.at(29, 4).attribute, -1);
    EXPECT_EQ(grid.at(29, 21).attribute, -1);
    // The blank at the shadow's left end is still written, with the shadow's attribute, unlike the
    // untouched cells above and below the menu.
    EXPECT_EQ(grid.at(29, 20).attribute, 8);
    EXPECT_EQ(grid.at(29, 19).attribute, 31);

    // Entry 2 (row 8) is highlighted from its first letter to the padding's end, nothing more.
    for (int row = 6; row <= 18; ++row)
        for (int column = 31; column <= 49; ++column)
            EXPECT_EQ(grid.at(column, row).attribute, row == 8 ? 113 : 31) << column << "," << row;
    // Columns 30 and 50 are the blanks just inside the side borders, and they keep the box's
    // attribute even on the selected row.
    EXPECT_EQ(grid.at(30, 8).attribute, 31);
    EXPECT_EQ(grid.at(50, 8).attribute, 31);
}

// With twelve entries fewer, the top moves down six rows, from 5 to 11, and the shadow up six,
// from 20 to 14, so the menu stays centred on the same line.
TEST(MenuBox, FallbackAloneSitsOnRows11To14) {
    const TextGrid grid = drawn({"VGA fallback"}, 0);
    EXPECT_EQ(grid.text(11, 29, 52), "\xDA\xC4\xB4 Available modes \xC3\xC4\xBF\xDC");
    EXPECT_EQ(grid.text(12, 29, 52), "\xB3 VGA fallback        \xB3\xDB");
    EXPECT_EQ(grid.at(31, 12).attribute, 113);
    EXPECT_EQ(grid.text(13, 29, 52), "\xC0" + std::string(21, '\xC4') + "\xD9\xDB");
    EXPECT_EQ(grid.text(14, 30, 52), std::string(23, '\xDF'));
    EXPECT_EQ(grid.at(29, 10).attribute, -1);
    EXPECT_EQ(grid.at(29, 15).attribute, -1);
}

TEST(MenuBox, WidensForALongEntry) {
    const std::vector<std::string> entries = {std::string(25, 'x'), "VGA fallback"};
    const MenuGeometry g = menuGeometry(entries);
    // The 25 characters plus a blank and a border on each side make 29. The box then covers
    // columns 26 to 54, centred on column 40 like the narrower one at 29 to 51.
    EXPECT_EQ(g.width, 29);
    EXPECT_EQ(g.left, 26);
    const TextGrid grid = drawn(entries, 0);
    // The grid row of the top border is g.top + 1, whereas g.left is already the grid column of
    // the left border. The first entry follows on g.top + 2.
    EXPECT_EQ(grid.text(g.top + 1, 26, 55), "\xDA\xC4\xC4\xC4\xC4\xB4 Available modes \xC3\xC4\xC4\xC4\xC4\xBF\xDC");
    EXPECT_EQ(grid.at(55, g.top + 2).character, '\xDB');
}

// An arrow key arrives as 256 plus a code, as the left arrow's 256 + 75 shows, so the plain bytes
// 72 and 80 are letters and must not move the selection.
TEST(MenuKeys, UpAndDownStayInsideTheList) {
    struct Case {
        const char* name;
        int selected;
        int key;
        int expected;
    } cases[] = {
        {"up on the first", 0, keyUp, 0},
        {"down on the last", 12, keyDown, 12},
        {"up", 5, keyUp, 4},
        {"down", 5, keyDown, 6},
        {"left arrow", 5, 256 + 75, 5},
        {"plain byte 72 is H, not up", 5, 72, 5},
        {"plain byte 80 is P, not down", 5, 80, 5},
        {"escape", 5, 27, 5},
    };
    // The 13 is the number of entries, which makes 12 the last index; moving past either end
    // leaves the selection where it is.
    for (const Case& c : cases) EXPECT_EQ(menuSelectionAfter(c.selected, c.key, 13), c.expected) << c.name;
}

}  // namespace
