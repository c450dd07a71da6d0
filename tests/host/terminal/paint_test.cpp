/*
 * Tests the painters that turn text screens and pictures into terminal escape sequences. Their
 * output is mostly fed to FakeTerminal, whose grid of glyphs and pens is then compared with what
 * was painted; some tests compare the bytes directly. A painter remembers what it last wrote, so
 * its output has to reach the terminal in the order it was made, unless a test drops it on
 * purpose. The glyphsWritten counter shows how much was redrawn. Random input comes from fixed
 * seeds, so a failure can be repeated.
 */
#include "host/terminal/paint.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "host/terminal/cp437.h"

namespace {

// A tiny terminal: understands what the painters write (cursor moves, clears, SGR colours, the
// cursor's visibility, UTF-8 glyphs) and keeps the resulting grid, so the tests check what the
// user would see rather than the bytes.
struct Pen {
    // Colours are kept as text naming how they were set, such as "ansi31", "5,196," or
    // "2,255,0,0,". Two pens are therefore equal only if the same kind of colour code set them,
    // even where the shades would look alike.
    std::string foreground = "default", background = "default";
    bool blink = false;
    bool operator==(const Pen&) const = default;
};

struct ScreenCell {
    std::string glyph = " ";
    Pen pen;
};

struct FakeTerminal {
    int columns, rows;
    std::vector<ScreenCell> cells;
    int row = 0, column = 0;
    // Set after a glyph lands in the last column: the cursor stays on that column, and the move to
    // the next row happens only when another glyph arrives.
    bool pendingWrap = false;
    bool cursorVisible = true;
    Pen pen;
    // Counts glyphs, not bytes, so a three-byte block character is one. Tests set it to 0 before a
    // paint to measure that paint alone.
    size_t glyphsWritten = 0;

    FakeTerminal(int c, int r) : columns(c), rows(r), cells(static_cast<size_t>(c) * r) {}

    ScreenCell& at(int r, int c) { return cells[static_cast<size_t>(r) * columns + c]; }

    // Splits parameters at semicolons, and a missing number counts as 0: "1;31" gives 1 and 31,
    // "1;" gives 1 and 0, and an empty string gives a single 0. Other characters are not expected,
    // which is why feed handles "?25" without coming here.
    static std::vector<int> numbers(const std::string& params) {
        std::vector<int> out;
        int value = 0;
        bool any = false;
        for (char ch : params) {
            if (ch == ';') {
                out.push_back(value);
                value = 0;
                any = false;
            } else {
                value = value * 10 + (ch - '0');
                any = true;
            }
        }
        if (any || !out.empty() || params.empty()) out.push_back(value);
        return out;
    }

    void sgr(const std::string& params) {
        std::vector<int> n = numbers(params);
        for (size_t i = 0; i < n.size(); ++i) {
            int v = n[i];
            // Parameters apply from left to right, so a leading 0 clears the pen before the
            // colours after it are set.
            if (v == 0) pen = Pen{};
            else if (v == 5) pen.blink = true;
            else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) pen.foreground = "ansi" + std::to_string(v);
            else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107)) pen.background = "ansi" + std::to_string(v);
            else if (v == 38 || v == 48) {
                std::string colour;
                // An extended colour takes four more numbers as 2;r;g;b, or two as 5;index. For
                // 38;5;196 the text becomes "5,196,".
                size_t count = n.at(i + 1) == 2 ? 4 : 2;
                for (size_t k = 1; k <= count; ++k) colour += std::to_string(n.at(i + k)) + ",";
                (v == 38 ? pen.foreground : pen.background) = colour;
                // Skips the numbers just used. Otherwise the 5 in 38;5;196 would be read again as
                // blink.
                i += count;
            } else {
                ADD_FAILURE() << "unexpected SGR " << v;
            }
        }
    }

    // Takes whole sequences and whole characters only, since nothing is carried over to the next
    // call; a sequence cut short makes at() throw. A failed ASSERT leaves this function but not
    // the test that called it.
    void feed(const std::string& bytes) {
        size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] == '\x1b') {
                ASSERT_EQ(bytes.at(i + 1), '[');
                // The search for the final byte starts after the bracket, because '[' itself lies
                // in the range 0x40 to 0x7E.
                size_t j = i + 2;
                while (!(bytes.at(j) >= 0x40 && bytes.at(j) <= 0x7E)) ++j;
                std::string params = bytes.substr(i + 2, j - i - 2);
                char final = bytes[j];
                if (final == 'H') {
                    // Positions are sent counting from 1 and kept counting from 0. Bare ESC [ H
                    // means the top left corner, for which numbers() would return one value
                    // instead of the two read here.
                    std::vector<int> n = params.empty() ? std::vector<int>{1, 1} : numbers(params);
                    row = n.at(0) - 1;
                    column = n.at(1) - 1;
                    // An explicit move cancels the waiting wrap; otherwise the next glyph would
                    // land one row too low.
                    pendingWrap = false;
                    ASSERT_TRUE(row >= 0 && row < rows && column >= 0 && column < columns) << params;
                } else if (final == 'J') {
                    ASSERT_EQ(params, "2");
                    // Clearing fills the cells with the current background colour, not the default
                    // one, so a painter that clears with a leftover background leaves it visible.
                    // The cursor stays where it is.
                    for (ScreenCell& c : cells) c = ScreenCell{" ", Pen{"default", pen.background, false}};
                } else if (final == 'm') {
                    sgr(params);
                } else if (params == "?25" && (final == 'h' || final == 'l')) {
                    cursorVisible = final == 'h';
                } else {
                    ADD_FAILURE() << "unexpected sequence " << params << final;
                }
                i = j + 1;
                continue;
            }
            size_t length = 1;
            auto lead = static_cast<uint8_t>(bytes[i]);
            // The lead byte alone tells the length of a character, so the whole character goes
            // into one cell and counts as one column.
            if (lead >= 0xF0) length = 4;
            else if (lead >= 0xE0) length = 3;
            else if (lead >= 0xC0) length = 2;
            // Rejects newlines, carriage returns and the like: the painters have to position text
            // with cursor moves.
            ASSERT_GE(lead, 0x20) << "control byte in the output";
            if (pendingWrap) {
                column = 0;
                // The row stops at the last one instead of scrolling, so output that runs past the
                // bottom right corner overwrites the last row.
                row = std::min(row + 1, rows - 1);
                pendingWrap = false;
            }
            at(row, column) = ScreenCell{bytes.substr(i, length), pen};
            ++glyphsWritten;
            // In a terminal of 4 columns, the fourth glyph goes into column 3 and the cursor stays
            // there with the wrap pending; a fifth would go to column 0 of the next row.
            if (++column == columns) {
                column = columns - 1;
                pendingWrap = true;
            }
            i += length;
        }
    }
};

// Gets the expected pen by running attributeSgr through a terminal of one cell. A wrong colour
// mapping would therefore pass in tests that use this helper; the AttributeSgr test is what pins
// the mapping itself.
Pen penOf(uint8_t attribute, TerminalColours colours) {
    FakeTerminal t(1, 1);
    t.feed(attributeSgr(attribute, colours));
    return t.pen;
}

// Compares the top left part of the terminal, which may be larger than the view. The cursor's
// place counts only while it is shown, so a painter need not move a hidden cursor.
void expectShows(FakeTerminal& terminal, const TextView& view, TerminalColours colours) {
    for (int r = 0; r < textRows; ++r)
        for (int c = 0; c < textColumns; ++c) {
            const TextCell& cell = view.cells[r * textColumns + c];
            std::string glyph;
            appendCp437(glyph, cell.character);
            ASSERT_EQ(terminal.at(r, c).glyph, glyph) << "row " << r << " column " << c;
            ASSERT_EQ(terminal.at(r, c).pen, penOf(cell.attribute, colours)) << "row " << r << " column " << c;
        }
    EXPECT_EQ(terminal.cursorVisible, view.cursorVisible);
    if (view.cursorVisible) {
        EXPECT_EQ(terminal.row, view.cursorRow);
        EXPECT_EQ(terminal.column, view.cursorColumn);
    }
}

TEST(AttributeSgr, PcColoursToTerminalColours) {
    struct Case {
        uint8_t attribute;
        TerminalColours colours;
        const char* sgr;
    };
    // The low four bits of an attribute are the foreground, the next three the background, and the
    // top bit is blink. PC colours have blue as 1 and red as 4, the reverse of ANSI: 0x4F is
    // bright white 15 on red 4, which becomes 97 and 41.
    const Case cases[] = {
        {0x07, TerminalColours::ansi16, "\x1b[0;37;40m"},   // light grey on black
        {0x4F, TerminalColours::ansi16, "\x1b[0;97;41m"},   // white on red
        {0x1F, TerminalColours::ansi16, "\x1b[0;97;44m"},   // white on blue
        {0x71, TerminalColours::ansi16, "\x1b[0;34;47m"},   // blue on light grey
        {0x08, TerminalColours::ansi16, "\x1b[0;90;40m"},   // dark grey
        {0x4E, TerminalColours::ansi16, "\x1b[0;93;41m"},   // yellow on red
        {0x36, TerminalColours::ansi16, "\x1b[0;33;46m"},   // brown on cyan
        {0x84, TerminalColours::ansi16, "\x1b[0;31;40;5m"}, // blinking red
        {0x4F, TerminalColours::trueColour, "\x1b[0;38;2;255;255;255;48;2;170;0;0m"},
        {0x06, TerminalColours::trueColour, "\x1b[0;38;2;170;85;0;48;2;0;0;0m"},
        {0xF9, TerminalColours::trueColour, "\x1b[0;38;2;85;85;255;48;2;170;170;170;5m"},
    };
    for (const Case& c : cases) EXPECT_EQ(attributeSgr(c.attribute, c.colours), c.sgr) << int(c.attribute);
}

// The first argument decides when it names true colour; otherwise the terminal's name is looked
// at, and 16 colours are what remains. A null pointer stands for a variable that is not set.
TEST(TerminalColoursFromEnvironment, ColortermThenTheTerminalsName) {
    EXPECT_EQ(terminalColoursFromEnvironment("truecolor"), TerminalColours::trueColour);
    EXPECT_EQ(terminalColoursFromEnvironment("24bit", "xterm"), TerminalColours::trueColour);
    EXPECT_EQ(terminalColoursFromEnvironment("yes"), TerminalColours::ansi16);
    EXPECT_EQ(terminalColoursFromEnvironment(nullptr), TerminalColours::ansi16);
    EXPECT_EQ(terminalColoursFromEnvironment(nullptr, "xterm-direct"), TerminalColours::trueColour);
    EXPECT_EQ(terminalColoursFromEnvironment("", "xterm-256color"), TerminalColours::palette256);
    EXPECT_EQ(terminalColoursFromEnvironment(nullptr, "linux"), TerminalColours::ansi16);
    TerminalColours parsed{};
    EXPECT_TRUE(parseTerminalColours("256", parsed));
    EXPECT_EQ(parsed, TerminalColours::palette256);
    EXPECT_FALSE(parseTerminalColours("true", parsed));
}

TextView randomView(std::mt19937& random) {
    TextView view;
    // Characters and attributes cover the full byte range, control codes and blink included. The
    // braces evaluate the two calls from left to right, so the same seed gives the same screen.
    for (TextCell& cell : view.cells)
        cell = TextCell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
    view.cursorColumn = static_cast<int>(random() % textColumns);
    view.cursorRow = static_cast<int>(random() % textRows);
    view.cursorVisible = random() % 2;
    return view;
}

// Paints a series of screens, each a few cells away from the last, and checks after each paint
// that the terminal shows exactly the screen, having been sent only the cells that changed.
TEST(PaintText, TerminalShowsEachScreenAfterWritingOnlyChanges) {
    for (TerminalColours colours : {TerminalColours::ansi16, TerminalColours::palette256, TerminalColours::trueColour}) {
        std::mt19937 random(7);
        FakeTerminal terminal(100, 30);
        TextPainter painter;
        painter.colours = colours;
        TextView view = randomView(random);
        terminal.feed(paintText(painter, view));
        expectShows(terminal, view, colours);
        // The first paint has nothing to build on and must write each cell once, blanks included.
        EXPECT_EQ(terminal.glyphsWritten, size_t{textColumns * textRows});
        for (int step = 0; step < 40; ++step) {
            // From 0 to 5 changes, so some steps alter no cell and must write no glyph.
            int changes = static_cast<int>(random() % 6);
            for (int k = 0; k < changes; ++k) {
                // Bias towards the row ends, where the terminal's cursor waits to wrap.
                int r = static_cast<int>(random() % textRows);
                int c = random() % 3 == 0 ? textColumns - 1 - static_cast<int>(random() % 2)
                                          : static_cast<int>(random() % textColumns);
                view.cells[r * textColumns + c] = TextCell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
            }
            if (random() % 4 == 0) view.cursorVisible = !view.cursorVisible;
            if (random() % 4 == 0) view.cursorColumn = static_cast<int>(random() % textColumns);
            terminal.glyphsWritten = 0;
            terminal.feed(paintText(painter, view));
            expectShows(terminal, view, colours);
            // At most, not exactly: two changes can hit the same cell, or a new cell can equal the
            // old one.
            EXPECT_LE(terminal.glyphsWritten, static_cast<size_t>(changes));
        }
    }
}

TEST(PaintText, UnchangedScreenWritesNothing) {
    TextPainter painter;
    TextView view;
    view.cells[0] = TextCell{'A', 0x4F};
    paintText(painter, view);
    // The first result was thrown away on purpose. The painter takes what it returned as shown, so
    // a second call with the same view has nothing to add.
    EXPECT_EQ(paintText(painter, view), "");
    view.cursorVisible = false;
    EXPECT_EQ(paintText(painter, view), "\x1b[?25l");
}

TEST(PaintText, InvalidPainterRedrawsEverything) {
    TextPainter painter;
    TextView view;
    paintText(painter, view);
    FakeTerminal terminal(80, 25);
    terminal.at(3, 3).glyph = "#";  // say, a message written over the screen
    // The painter still believes its last screen is on the terminal. Clearing valid makes it
    // forget that; otherwise it would write nothing and the # would stay.
    painter.valid = false;
    terminal.feed(paintText(painter, view));
    expectShows(terminal, view, painter.colours);
}

// Every row is painted to the width of the widest, so a box's margins are painted on every row.
TEST(TextAsColouredLines, StopsAtTheLastRowInUseAndPaintsRowsToOneWidth) {
    TextView view;
    // The bar ends in column 77, which makes 78 the common width. Row 1 is then 2 blanks and 76
    // red cells, and row 3 is Y and 77 blanks. Row 2 is blank but still printed, since a row in
    // use follows it.
    for (int c = 2; c < 78; ++c) view.cells[c] = TextCell{' ', 0x4F};  // a red bar on row 1
    view.cells[2 * textColumns] = TextCell{'Y', 0x07};                   // "Y" on row 3
    std::string text = textAsColouredLines(view, TerminalColours::ansi16);
    // The colour is reset before each newline, so a background cannot run on past the end of a
    // line.
    std::string expected = "\x1b[0;37;40m  \x1b[0;97;41m" + std::string(76, ' ') + "\x1b[0m\n" +
                           "\x1b[0;37;40m" + std::string(78, ' ') + "\x1b[0m\n" + "\x1b[0;37;40mY" +
                           std::string(77, ' ') + "\x1b[0m\n";
    EXPECT_EQ(text, expected);
}

TEST(BlockLayout, FitsAndCentres) {
    struct Case {
        const char* name;
        int displayWidth, displayHeight, columns, rows;
        BlockLayout expected;
    };
    // Left, top and width count cells, but height counts half cells, two to a row. At 640 by 480
    // in 80 by 24, the height is limited to 48 halves, the width becomes 64 and the left margin
    // (80 - 64) / 2 = 8. In the tall terminal, 30 halves take 15 rows, and (100 - 15) / 2 rounds
    // down to 42.
    const Case cases[] = {
        {"640x480InAWideTerminal", 640, 480, 80, 24, {8, 0, 64, 48}},
        {"mode13hAtFourToThree", 320, 240, 200, 50, {33, 0, 133, 100}},
        {"tallTerminal", 640, 480, 40, 100, {0, 42, 40, 30}},
        {"oddHeightRoundsUpToWholeRows", 4, 3, 4, 10, {0, 4, 4, 3}},
    };
    for (const Case& c : cases) {
        BlockLayout got = blockLayout(c.displayWidth, c.displayHeight, c.columns, c.rows);
        EXPECT_EQ(got.left, c.expected.left) << c.name;
        EXPECT_EQ(got.top, c.expected.top) << c.name;
        EXPECT_EQ(got.width, c.expected.width) << c.name;
        EXPECT_EQ(got.height, c.expected.height) << c.name;
    }
}

void setPixel(RgbFrame& frame, int index, uint32_t rgb) {
    frame.rgb[3 * index] = static_cast<uint8_t>(rgb >> 16);
    frame.rgb[3 * index + 1] = static_cast<uint8_t>(rgb >> 8);
    frame.rgb[3 * index + 2] = static_cast<uint8_t>(rgb);
}

// Pixels are 0xRRGGBB, row by row from the top, and there must be width times height of them. The
// display size is set equal to the pixel size, so pixels count as square unless the caller changes
// it.
RgbFrame frameOf(int width, int height, const std::vector<uint32_t>& pixels) {
    RgbFrame frame{width, height, std::vector<uint8_t>(pixels.size() * 3), width, height};
    for (size_t i = 0; i < pixels.size(); ++i) setPixel(frame, static_cast<int>(i), pixels[i]);
    return frame;
}

TEST(PaintBlocks, TwoPictureRowsPerCellAndOnlyChangesRedrawn) {
    // 4 x 4 pixels in a 4 x 2 terminal: one pixel per half cell. Top half red, bottom half blue,
    // except one green pixel.
    RgbFrame frame = frameOf(4, 4, std::vector<uint32_t>(16, 0xFF0000));
    for (int i = 8; i < 16; ++i) setPixel(frame, i, 0x0000FF);
    setPixel(frame, 5, 0x00FF00);  // x 1, y 1: the bottom half of cell (0, 1)
    BlockPainter painter;
    FakeTerminal terminal(4, 2);
    terminal.feed(paintBlocks(painter, frame, 4, 2));
    // The glyph is the upper half block: its foreground colours the upper pixel and its background
    // the lower one.
    EXPECT_EQ(terminal.at(0, 0).glyph, "\u2580");
    EXPECT_EQ(terminal.at(0, 0).pen.foreground, "2,255,0,0,");
    EXPECT_EQ(terminal.at(0, 0).pen.background, "2,255,0,0,");
    EXPECT_EQ(terminal.at(0, 1).pen.background, "2,0,255,0,");
    EXPECT_EQ(terminal.at(1, 3).pen.foreground, "2,0,0,255,");
    EXPECT_EQ(terminal.at(1, 3).pen.background, "2,0,0,255,");

    terminal.glyphsWritten = 0;
    terminal.feed(paintBlocks(painter, frame, 4, 2));
    EXPECT_EQ(terminal.glyphsWritten, 0u);

    // Pixel 15 is x 3, y 3, the lower half of cell (1, 3), so only that cell is redrawn and only
    // its background changes.
    setPixel(frame, 15, 0xFFFFFF);
    terminal.feed(paintBlocks(painter, frame, 4, 2));
    EXPECT_EQ(terminal.glyphsWritten, 1u);
    EXPECT_EQ(terminal.at(1, 3).pen.background, "2,255,255,255,");
    EXPECT_EQ(terminal.at(1, 3).pen.foreground, "2,0,0,255,");
}

TEST(PaintBlocks, DownscalesByAveraging) {
    // 2 x 2 pixels into a 1 x 1 cell... of one column: the picture becomes 1 x 1 at the top.
    // Checkerboard of black and white averages to grey.
    RgbFrame frame = frameOf(2, 2, {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000});
    BlockPainter painter;
    FakeTerminal terminal(1, 1);
    terminal.feed(paintBlocks(painter, frame, 1, 1));
    // The mean of 0, 255, 255 and 0 is 127.5, rounded up to 128. Only the foreground is checked,
    // because the lower half of the cell lies outside the picture.
    EXPECT_EQ(terminal.at(0, 0).pen.foreground, "2,128,128,128,");
}

TEST(PaintBlocks, ResizeRedrawsWholePicture) {
    RgbFrame frame = frameOf(2, 2, std::vector<uint32_t>(4, 0x123456));
    BlockPainter painter;
    // Leaves the painter with a picture of 2 by 1 cells. At 4 by 2 all 8 cells must be written
    // although the colour is the same, since the old layout says nothing about the new one.
    paintBlocks(painter, frame, 2, 1);
    FakeTerminal terminal(4, 2);
    terminal.feed(paintBlocks(painter, frame, 4, 2));
    EXPECT_EQ(terminal.glyphsWritten, 8u);
}

// A refining picture under the overlay words, painted as the terminal front end paints it: the
// picture's part of a frame writes nothing into the cells the words cover (a terminal that shows
// it before the rest still shows the words), the words are written again only when they change,
// and a cell they leave (the panel gone, a shorter score) shows the picture.
TEST(PaintBlocks, CellsUnderTheWordsAreLeftToThem) {
    // 640 by 480 fits 64 by 24 cells exactly, without margins, and a frame of 64 by 48 pixels then
    // has one pixel for each half cell.
    const int columns = 64, rows = 24;
    const BlockLayout layout = blockLayout(640, 480, columns, rows);
    std::mt19937 random(3);
    struct Step {
        const char* name;
        bool newPicture;
        OverlayWords words;
    };
    // Where the picture stays, a cell the words leave has the colours it had before they came,
    // so it is drawn again only if the painter kept that words showed there.
    const Step steps[] = {
        {"the first frame", true, {false, false, "123456"}},
        {"the panel shows", false, {true, false, "123456"}},
        {"the panel goes", false, {false, false, "123456"}},
        {"the panel shows as the picture refines", true, {true, false, "123456"}},
        {"the picture refines under the panel", true, {true, false, "123456"}},
        {"the panel goes and the score shortens", false, {false, false, "9"}},
    };
    BlockPainter painter;
    FakeTerminal terminal(columns, rows);
    std::vector<WordsRun> shown;
    RgbFrame frame;
    for (const Step& step : steps) {
        if (step.newPicture) {
            // No black pixels: a fresh screen leaves those cells blank rather than drawn.
            std::vector<uint32_t> pixels(64 * 48);
            for (uint32_t& pixel : pixels) pixel = (random() & 0xFFFFFF) | 0x010101;
            frame = frameOf(64, 48, pixels);
            frame.displayWidth = 640;
            frame.displayHeight = 480;
        }
        const std::vector<WordsRun> runs = overlayWords(layout, 480, step.words);
        ASSERT_EQ(runs.size() > 2, step.words.panel) << "the panel fits between the bars";
        // Marks the cells covered by words, row by row like the terminal's own cells, so one index
        // serves both.
        std::vector<uint8_t> underWords(static_cast<size_t>(columns) * rows, 0);
        for (const WordsRun& run : runs)
            for (size_t i = 0; i < run.text.size(); ++i) underWords[static_cast<size_t>(run.row) * columns + run.column + i] = 1;

        // Has to be read before painting, which may change it. On a fresh screen the old contents
        // do not count, so the comparison with them is skipped.
        const bool fresh = !painter.valid;
        const std::vector<ScreenCell> before = terminal.cells;
        terminal.feed(paintBlocks(painter, frame, columns, rows, runs));
        // Checked between the picture and the words, the moment at which a terminal could show a
        // half-finished frame. After the words are written, a picture that had overwritten them
        // could no longer be noticed.
        if (!fresh)
            for (size_t i = 0; i < before.size(); ++i)
                if (underWords[i]) {
                    ASSERT_EQ(terminal.cells[i].glyph, before[i].glyph) << step.name << ", cell " << i;
                    ASSERT_EQ(terminal.cells[i].pen, before[i].pen) << step.name << ", cell " << i;
                }
        if (fresh || runs != shown) terminal.feed(paintWords(runs, painter.colours));
        shown = runs;

        // A new painter and an empty terminal show the bare picture, with no history of words. It
        // is the standard for the cells that words do not cover.
        BlockPainter referencePainter;
        FakeTerminal picture(columns, rows);
        picture.feed(paintBlocks(referencePainter, frame, columns, rows));
        for (const WordsRun& run : runs)
            for (size_t i = 0; i < run.text.size(); ++i) {
                const ScreenCell& cell = terminal.at(run.row, run.column + static_cast<int>(i));
                ASSERT_EQ(cell.glyph, std::string(1, run.text[i])) << step.name << ", row " << run.row;
                ASSERT_EQ(cell.pen, penOf(run.attribute, painter.colours)) << step.name << ", row " << run.row;
            }
        // Catches cells the words have just left: if the painter took their picture colours as
        // still shown, it would skip them and old letters would remain.
        for (size_t i = 0; i < picture.cells.size(); ++i)
            if (!underWords[i]) {
                ASSERT_EQ(terminal.cells[i].glyph, picture.cells[i].glyph) << step.name << ", cell " << i;
                ASSERT_EQ(terminal.cells[i].pen, picture.cells[i].pen) << step.name << ", cell " << i;
            }
    }
}

// A smooth dark ramp in 256 colours: the dither mixes the two nearest palette entries, so the
// mean over a 4 x 4 block follows the ramp instead of jumping from one band to the next.
TEST(Dither256, MeanOfABlockFollowsTheColour) {
    // Turns a palette index back into its colour, for 16 to 255 only. From 232 up it is a grey
    // ramp from 8 to 238; below that a cube of 6 levels a channel, where 196 gives 180 = 5 * 36,
    // pure red.
    auto paletteRgb = [](int index) {
        if (index >= 232) return std::array<int, 3>{8 + 10 * (index - 232), 8 + 10 * (index - 232), 8 + 10 * (index - 232)};
        static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        return std::array<int, 3>{levels[i / 36], levels[i / 6 % 6], levels[i % 6]};
    };
    for (uint32_t rgb : {0x101010u, 0x1A1A1Au, 0x302010u, 0x406080u, 0xC8C8C8u}) {
        // Sums each channel over the 16 cells of a block. Red 48 in 0x302010 lies between the cube
        // levels 0 and 95: eight cells of each average 47.5, while either level alone would be off
        // by at least 47.
        std::array<int, 3> sum{};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const auto c = paletteRgb(dithered256(rgb, x, y));
                for (int k = 0; k < 3; ++k) sum[size_t(k)] += c[size_t(k)];
            }
        const int want[3] = {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)};
        // Within one sixteenth of the gap between neighbouring levels (at most 95 in the cube).
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(sum[size_t(k)] / 16.0, want[k], 6.0) << std::hex << rgb << " channel " << k;
    }
}

TEST(PaintBlocks, PaletteAndSixteenColours) {
    RgbFrame frame = frameOf(2, 2, {0xFF0000, 0xFF0000, 0x0000AA, 0x0000AA});
    // In the palette, 196 is the cube's pure red and 19 its blue level 175, the nearest to 170.
    // With 16 colours, 0xFF0000 is closer to the PC's red (170, 0, 0) than to its light red (255,
    // 85, 85), hence 31 and not 91.
    for (auto [colours, top, bottom] : {std::tuple{TerminalColours::palette256, "5,196,", "5,19,"},
                                        std::tuple{TerminalColours::ansi16, "ansi31", "ansi44"}}) {
        BlockPainter painter;
        painter.colours = colours;
        FakeTerminal terminal(2, 1);
        terminal.feed(paintBlocks(painter, frame, 2, 1));
        EXPECT_EQ(terminal.at(0, 0).pen.foreground, top);
        EXPECT_EQ(terminal.at(0, 0).pen.background, bottom);
    }
}

}  // namespace
