// The text console and standard output on the 80 x 25 screen: attributes at the cursor, the
// wrap after column 80, the scroll below row 25, and the control characters of each channel.

#include <gtest/gtest.h>

#include <string>

#include "pc/machine.h"
#include "pc/platform.h"

namespace {

class Console : public testing::Test {
protected:
    void SetUp() override { pc::machineReset({}); }
    pc::TextScreen screen() {
        pc::ScreenSnapshot s;
        pc::takeSnapshot(s);
        return s.text;
    }
    static uint8_t character(const pc::TextScreen& t, int column, int row) {
        return t.cells[2 * size_t((row - 1) * 80 + column - 1)];
    }
    static uint8_t attribute(const pc::TextScreen& t, int column, int row) {
        return t.cells[2 * size_t((row - 1) * 80 + column - 1) + 1];
    }
    static std::string rowText(const pc::TextScreen& t, int row) {
        std::string s;
        for (int c = 1; c <= 80; ++c) s += char(character(t, c, row));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }
};

TEST_F(Console, WritesAtTheCursorInTheCurrentAttribute) {
    pc::gotoXY(5, 3);
    pc::setTextAttribute(79);
    pc::consolePrintf("%s=%d", "x", 42);
    pc::setTextAttribute(7);
    pc::consoleWrite("!");
    const pc::TextScreen t = screen();
    EXPECT_EQ(rowText(t, 3), "    x=42!");
    EXPECT_EQ(attribute(t, 5, 3), 79);
    EXPECT_EQ(attribute(t, 8, 3), 79);
    EXPECT_EQ(attribute(t, 9, 3), 7);
    EXPECT_EQ(t.cursorColumn, 10);
    EXPECT_EQ(t.cursorRow, 3);
}

TEST_F(Console, Column80WrapsToTheNextLine) {
    pc::setTextAttribute(79);
    pc::consoleWrite(std::string(80, '#').c_str());
    pc::TextScreen t = screen();
    EXPECT_EQ(t.cursorColumn, 1);
    EXPECT_EQ(t.cursorRow, 2);
    pc::consoleWrite("ab");
    t = screen();
    EXPECT_EQ(attribute(t, 80, 1), 79);
    EXPECT_EQ(rowText(t, 2), "ab");
}

TEST_F(Console, Row25ScrollsKeepingAttributes) {
    for (int row = 1; row <= 25; ++row) {
        pc::setTextAttribute(uint8_t(row));
        pc::gotoXY(1, row);
        pc::consolePrintf("row %d", row);
    }
    pc::setTextAttribute(0x1F);
    pc::consoleWrite("\r\n");  // from row 25: the screen moves up one line
    const pc::TextScreen t = screen();
    EXPECT_EQ(rowText(t, 1), "row 2");
    EXPECT_EQ(attribute(t, 1, 1), 2);
    EXPECT_EQ(rowText(t, 24), "row 25");
    EXPECT_EQ(attribute(t, 1, 24), 25);
    EXPECT_EQ(rowText(t, 25), "");
    EXPECT_EQ(attribute(t, 1, 25), 0x1F);  // the new line is blank in the current attribute
    EXPECT_EQ(t.cursorRow, 25);

    pc::gotoXY(80, 25);  // the bottom-right cell: writing it scrolls at once
    pc::consoleWrite("z");
    const pc::TextScreen u = screen();
    EXPECT_EQ(character(u, 80, 24), 'z');
    EXPECT_EQ(u.cursorColumn, 1);
    EXPECT_EQ(u.cursorRow, 25);
}

TEST_F(Console, LineBreaksOfEachChannel) {
    pc::consoleWrite("ab\ncd\rX");  // console: "\n" only moves down
    pc::gotoXY(1, 5);
    pc::stdoutPrintf("ab\ncd\tT\b!\a");  // standard output: CR LF, tab stops, backspace
    const pc::TextScreen t = screen();
    EXPECT_EQ(rowText(t, 1), "ab");
    EXPECT_EQ(rowText(t, 2), "X cd");
    EXPECT_EQ(rowText(t, 5), "ab");
    EXPECT_EQ(rowText(t, 6), "cd      !");
}

TEST_F(Console, ClearFillsWithTheCurrentAttribute) {
    pc::consoleWrite("text");
    pc::setTextAttribute(0x4E);
    pc::clearScreen();
    const pc::TextScreen t = screen();
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(character(t, column, row), ' ');
            ASSERT_EQ(attribute(t, column, row), 0x4E);
        }
    EXPECT_EQ(t.cursorColumn, 1);
    EXPECT_EQ(t.cursorRow, 1);
}

TEST_F(Console, CursorPositionAndShape) {
    pc::gotoXY(81, 1);  // off the screen: ignored
    pc::gotoXY(0, 3);
    EXPECT_EQ(screen().cursorColumn, 1);
    pc::setCursorShape(pc::CursorShape::hidden);
    EXPECT_FALSE(screen().cursorVisible);
    pc::setCursorShape(pc::CursorShape::normal);
    EXPECT_TRUE(screen().cursorVisible);
    pc::setCursorShape(pc::CursorShape::hidden);
    pc::gotoXY(10, 10);
    pc::setTextMode3();  // a mode set: blank screen, cursor home and shown
    const pc::TextScreen t = screen();
    EXPECT_TRUE(t.cursorVisible);
    EXPECT_EQ(t.cursorColumn, 1);
    EXPECT_EQ(t.cursorRow, 1);
}

}  // namespace
