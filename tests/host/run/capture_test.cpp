// The text capture format, the plain text lines for pipes, and the text screen as drawn.

#include <gtest/gtest.h>

#include <sstream>

#include "host/window/font.h"
#include "host/run/screenshot.h"

namespace {

// Cells are pairs of bytes, the character and then its attribute, so the loop steps by two.
// Everything else in the screen keeps its default, the cursor included.
pc::TextScreen blankScreen(uint8_t attribute = 7) {
    pc::TextScreen t;
    for (size_t i = 0; i < t.cells.size(); i += 2) {
        t.cells[i] = ' ';
        t.cells[i + 1] = attribute;
    }
    return t;
}

// Column and row count from 1, as on the PC: column 80 of row 4 is byte 2 * (3 * 80 + 79) = 638.
// The text is taken as character codes of the screen, not as UTF-8, and one that passes column 80
// runs on into the next row.
void put(pc::TextScreen& t, int column, int row, const std::string& text, uint8_t attribute = 7) {
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t cell = 2 * (size_t(row - 1) * 80 + size_t(column - 1) + i);
        t.cells[cell] = uint8_t(text[i]);
        t.cells[cell + 1] = attribute;
    }
}

TEST(TextCapture, EveryCharacterAndAttributeRoundTrips) {
    pc::TextScreen t;
    for (size_t i = 0; i < 2000; ++i) {
        t.cells[2 * i] = uint8_t(i % 255 + 1);  // 1..255; 0 shows as a space
        // The product is cut to a byte. As 7 is odd, any 256 cells in a row take all 256
        // attributes.
        t.cells[2 * i + 1] = uint8_t(i * 7);
    }
    const std::string capture = formatTextScreen(t);
    std::istringstream lines(capture);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    // 25 lines of characters, the empty line and 25 lines of attributes.
    ASSERT_EQ(all.size(), 51u);
    EXPECT_EQ(all[25], "");
    EXPECT_EQ(all[26].size(), 160u);
    // The first three attributes, 0, 7 and 14, as two hex digits each; 80 of them make the 160
    // digits of a line.
    EXPECT_EQ(all[26].substr(0, 6), "00070E");
    // Six bytes are two characters here, since each of these takes three bytes in UTF-8.
    EXPECT_EQ(all[0].substr(0, 6), "☺☻");

    pc::TextScreen back;
    std::string error;
    ASSERT_TRUE(parseTextScreen(capture, back, error)) << error;
    EXPECT_EQ(back.cells, t.cells);
}

TEST(TextCapture, MalformedCapturesAreRefused) {
    // A blank screen is all ASCII, so each character line is 81 bytes with its newline, and the
    // empty line is the byte at 81 * 25. The cases cut and insert by these offsets, each making
    // one defect.
    const std::string good = formatTextScreen(blankScreen());
    struct Case {
        std::string capture;
        const char* error;
    } cases[] = {
        {good.substr(1), "line 1: fewer than 80 characters"},
        {" " + good, "line 1: more than 80 characters"},
        {good.substr(0, 81 * 25) + good.substr(81 * 25 + 1), "line 26: expected the empty line"},
        {good.substr(0, good.size() - 2) + "G\n", "line 51: expected 160 hex digits"},
        {good + "07\n", "line 52: more than 25 attribute lines"},
    };
    for (const Case& c : cases) {
        pc::TextScreen t;
        std::string error;
        EXPECT_FALSE(parseTextScreen(c.capture, t, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(PlainText, TrailingSpacesAndBlankLinesGo) {
    pc::TextScreen t = blankScreen();
    EXPECT_EQ(plainTextLines(t), "");
    put(t, 3, 1, "first  ");
    put(t, 1, 3, "\xC9\xCD\xBB");  // box drawing becomes Unicode
    put(t, 80, 4, "x", 0x4F);
    // The blank row 2 stays as an empty line because text follows it, while the rows after the
    // last text disappear. The attribute 0x4F leaves no trace.
    EXPECT_EQ(plainTextLines(t), "  first\n\n╔═╗\n" + std::string(79, ' ') + "x\n");
}

TEST(TextScreenPicture, ColoursBlinkAndCursor) {
    pc::TextScreen t = blankScreen(0x1E);   // yellow on blue
    put(t, 1, 1, "\xDB", 0x1E);            // a full block: all foreground
    // 0x9E is 0x1E with bit 7 set. Read as a plain background number its upper half would be 9, a
    // bright blue, and not 1.
    put(t, 2, 1, " ", 0x9E);               // blink bit: background stays blue, drawn steady
    t.cursorColumn = 3;
    t.cursorRow = 1;
    t.cursorVisible = true;
    std::vector<uint8_t> rgb;
    drawTextScreen(t, rgb);
    ASSERT_EQ(rgb.size(), 640u * 400 * 3);
    const auto pixel = [&](int x, int y) {
        const uint8_t* p = &rgb[(size_t(y) * 640 + size_t(x)) * 3];
        return std::array<uint8_t, 3>{p[0], p[1], p[2]};
    };
    const std::array<uint8_t, 3> yellow{255, 255, 85}, blue{0, 0, 170};
    // A cell is 8 by 16 pixels, so (0, 0) and (7, 15) are opposite corners of the first one. x =
    // 12 lies in the second cell and x = 20 in the third, where the cursor is.
    EXPECT_EQ(pixel(0, 0), yellow);
    EXPECT_EQ(pixel(7, 15), yellow);
    EXPECT_EQ(pixel(12, 8), blue);
    EXPECT_EQ(pixel(20, 8), blue);   // the cursor cell, above the underline
    EXPECT_EQ(pixel(20, 15), yellow);  // the cursor's underline
    t.cursorVisible = false;
    // The same buffer is used again, so the underline from the first drawing has to be painted
    // over.
    drawTextScreen(t, rgb);
    EXPECT_EQ(pixel(20, 15), blue);
}

TEST(Font, DrawnCharactersHavePixelsAndBlanksHaveNone) {
    for (int code : {0, 32, 255}) {
        const Glyph& g = fontGlyph(uint8_t(code));
        EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](uint8_t b) { return b == 0; })) << code;
    }
    for (int code = 1; code < 255; ++code) {
        if (code == 32) continue;
        const Glyph& g = fontGlyph(uint8_t(code));
        EXPECT_TRUE(std::any_of(g.begin(), g.end(), [](uint8_t b) { return b != 0; })) << code;
    }
    // Lines of the box characters reach the cell's edges, so that boxes close.
    EXPECT_EQ(fontGlyph(196)[7], 0xFF);        // ─
    EXPECT_EQ(fontGlyph(205)[6], 0xFF);        // ═
    EXPECT_EQ(fontGlyph(205)[8], 0xFF);
    EXPECT_EQ(fontGlyph(179)[0], fontGlyph(179)[15]);  // │
    // A common bit means that the two lines share a pixel column where the cells touch.
    EXPECT_NE(fontGlyph(218)[15] & fontGlyph(179)[0], 0);  // ┌ meets │ below it
}

TEST(ScreenshotFileName, DateAndTime) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    // tm_mon counts from 0, so 2 is March. The one-digit values check that each field is padded to
    // two digits.
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 7;
    t.tm_sec = 3;
    EXPECT_EQ(screenshotFileName(t), "lumenrun-20240305-090703.png");
}

}  // namespace
