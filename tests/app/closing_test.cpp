/*
 * Checks the text of the closing screen, its attributes and the score line printed for a run. The
 * screen tests write the segments into a TextGrid and read cells back by column and row, both
 * counted from 1 and with inclusive ranges; an attribute of -1 means that nothing was written
 * there. The score line is checked as a plain optional string.
 */
#include "app/closing.h"

#include <gtest/gtest.h>

#include "app/texts.h"
#include "tests/app/text_grid.h"

namespace {

TEST(ClosingScreen, EveryRowIsSeventySixColumns) {
    for (bool vesa : {true, false}) {
        const auto rows = closingRows(vesa);
        ASSERT_EQ(rows.size(), 16u);
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(segmentsWidth(rows[i]), 76) << "row " << i + 1;
    }
}

// The 76 columns of each row lie in 3 to 78, between margins of attribute 15. Row 16 has no right
// margin, so its columns 79 and 80 stay unwritten.
TEST(ClosingScreen, MarginsFrameTheBoxAndTheCursorEndsOnRow18) {
    TextGrid grid;
    grid.write(closingScreenSegments(true));
    for (int row = 1; row <= 16; ++row) {
        for (int column : {1, 2}) EXPECT_EQ(grid.at(column, row).attribute, 15) << column << "," << row;
        for (int column : {79, 80}) EXPECT_EQ(grid.at(column, row).attribute, row < 16 ? 15 : -1) << column << "," << row;
        for (int column = 3; column <= 78; ++column) EXPECT_NE(grid.at(column, row).attribute, 15) << column << "," << row;
    }
    // The two closing line ends take the cursor from row 16 to row 18, which leaves row 17
    // untouched.
    EXPECT_EQ(grid.at(1, 17).attribute, -1);
    EXPECT_EQ(grid.column, 1);
    EXPECT_EQ(grid.row, 18);
    EXPECT_EQ(closingScreenSegments(true).back(), (TextSegment{7, "\r\n\r\n"}));

    // The 35 is 9 spaces plus the 26 characters of the heading, and the - 1 drops the notice's
    // terminating zero. The rest of the row is not compared.
    EXPECT_EQ(grid.text(2, 3, 78).substr(0, 35 + sizeof(noticeText) - 1),
              std::string(9, ' ') + "LUMENRUN BENCHMARK v2.1   " + noticeText);
    EXPECT_EQ(grid.text(3, 3, 78), " " + std::string(74, '-') + " ");
    EXPECT_EQ(grid.at(3, 3).attribute, 78);
    EXPECT_EQ(grid.text(5, 3, 78).substr(0, 66), " Thank you for using the LUMENRUN(tm) Glimmerfall VESA benchmark. ");
    EXPECT_EQ(grid.at(28, 5).attribute, 78);  // "L" of the product's name
    // The product's name fills columns 28 to 51, so this is the space just after it.
    EXPECT_EQ(grid.at(52, 5).attribute, 79);
    EXPECT_EQ(grid.text(8, 58, 67), webAddress);
    EXPECT_EQ(grid.at(58, 8).attribute, 30);
    // The range is inclusive, so text starting at column 67 ends at 66 plus its length.
    EXPECT_EQ(grid.text(15, 67, 66 + int(sizeof(contactAddress) - 1)), contactAddress);
    EXPECT_EQ(grid.text(15, 3, 66), " A Kestrelmoot June 2023 submission.         v2.1 -- 2023-06-15 ");
}

TEST(ClosingScreen, NamesTheCardKind) {
    struct Case {
        bool vesa;
        const char* tail;
    } cases[] = {{true, ". And with your VESA    "}, {false, ". And with your VGA     "}};
    // The padding takes up the difference between the two card names: both tails are 24
    // characters, and 49 + 24 + 3 fills the 76 columns.
    for (const Case& c : cases) {
        TextGrid grid;
        grid.write(closingScreenSegments(c.vesa));
        EXPECT_EQ(grid.text(9, 3, 78),
                  std::string("     hits such as Quillflat, Brambold and Pockwit") + c.tail + std::string(3, ' '));
        // Columns 21, 32 and 45 hold the first letters of the three names, each with its own
        // attribute; column 52 is the full stop after the last.
        EXPECT_EQ(grid.at(21, 9).attribute, 95);
        EXPECT_EQ(grid.at(32, 9).attribute, 47);
        EXPECT_EQ(grid.at(45, 9).attribute, 31);
        EXPECT_EQ(grid.at(52, 9).attribute, 79);
    }
}

TEST(ClosingScreen, EasterEggCyclesTheColoursAndSkipsTheSpace) {
    // The cycle is 66, 67, 78, 65. The seventh entry belongs to the space, which repeats the 67
    // before it without using up a step, so the next letter gets 78.
    const std::array<uint8_t, 10> expected = {66, 67, 78, 65, 66, 67, 67, 78, 65, 66};
    EXPECT_EQ(easterEggAttributes(), expected);
    TextGrid grid;
    grid.write(closingScreenSegments(false));
    EXPECT_EQ(grid.text(13, 63, 78), "easter egg?     ");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(grid.at(63 + i, 13).attribute, expected[size_t(i)]) << i;
    EXPECT_EQ(grid.at(73, 13).attribute, 79);
}

// The weight decides whether there is a line: at 1.0 even a score of 5000 gives none, while below
// it a score of 0 is still reported. An absent mode is reported as VGA 320x200 with 8 bpp.
TEST(ScoreLine, ShownOnlyAfterACompletePass) {
    const ModeDescription vesa{640, 480, 32};
    struct Case {
        const char* name;
        float score;
        float weight;
        std::optional<ModeDescription> mode;
        const char* expected;  // nullptr: no line
    } cases[] = {
        {"first pass not complete", 5000.0f, 1.0f, vesa, nullptr},
        {"VESA", 12345.6f, 0.8f, vesa, "Your score: 12346 pixels/second @ VESA 640x480 (32 bpp)\n"},
        {"VGA", 98765.0f, 0.64f, std::nullopt, "Your score: 98765 pixels/second @ VGA 320x200 (8 bpp)\n"},
        {"left while previewing", 0.0f, 0.8f, ModeDescription{320, 240, 16},
         "Your score: 0 pixels/second @ VESA 320x240 (16 bpp)\n"},
        {"no thousands separator", 1234567.0f, 0.8f, std::nullopt,
         "Your score: 1234567 pixels/second @ VGA 320x200 (8 bpp)\n"},
        {"rounds half to even like printf", 2.5f, 0.8f, std::nullopt,
         "Your score: 2 pixels/second @ VGA 320x200 (8 bpp)\n"},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> line = scoreLine(c.score, c.weight, c.mode);
        if (!c.expected)
            EXPECT_FALSE(line) << c.name;
        else
            EXPECT_EQ(line.value_or("(none)"), c.expected) << c.name;
    }
}

}  // namespace
