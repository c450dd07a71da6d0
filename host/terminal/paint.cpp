/*
 * Compares what the terminal should show with what a painter object remembers from the previous
 * call, and returns the escape sequences for the difference. The painters are the state that lasts
 * between calls, so each returned string has to reach the terminal in full and in order, or memory
 * and screen drift apart. Picture colours go through colourCode, which dithers them to what the
 * terminal can show, and appendColourCode, which spells the result as SGR parameters. For a
 * graphics frame, blockLayout places the picture, overlayWords places text on that layout,
 * paintBlocks draws around the text, and paintWords then writes it.
 */
#include "host/terminal/paint.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "assets/overlay_words.h"
#include "host/terminal/cp437.h"
#include "video/images.h"

namespace {

// PC colour order is blue, green, red in bits 0..2; ANSI's is red, green, blue.
constexpr int ansiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

void appendRgb(std::string& out, uint32_t rgb) {
    appendNumber(out, (rgb >> 16) & 0xFF);
    out += ';';
    appendNumber(out, (rgb >> 8) & 0xFF);
    out += ';';
    appendNumber(out, rgb & 0xFF);
}

// 1-based row and column, as the terminal counts.
void appendMoveTo(std::string& out, int row, int column) {
    out += "\x1b[";
    appendNumber(out, row + 1);
    out += ';';
    appendNumber(out, column + 1);
    out += 'H';
}

// Bits 4..6 are the background, so a space with attribute 0x17 is not blank: its blue shows. The
// foreground and the blink bit are ignored because there is no glyph to show them.
bool blank(TextCell cell) {
    bool emptyGlyph = cell.character == 0 || cell.character == ' ' || cell.character == 255;
    return emptyGlyph && (cell.attribute & 0x70) == 0;
}

uint32_t textColour(int index) {
    const auto& c = pc::textPalette[static_cast<size_t>(index)];
    return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
}

// The threshold of pixel (x, y) in a 4 x 4 Bayer matrix, in sixteenths plus a half (0.5..15.5).
int bayer(int x, int y) {
    // The masks repeat the tile over the whole picture: pixel (5, 2) reads row 2, column 1, which
    // is 11.
    static constexpr int matrix[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return matrix[y & 3][x & 3];
}

// Of the ascending `levels`, the one below or above `value`, chosen by how far value lies
// between them against the threshold.
template <size_t N>
size_t ditherLevel(int value, const int (&levels)[N], int threshold) {
    // The loop leaves i at N - 2 at most, so levels[i + 1] stays inside the array.
    size_t i = 0;
    while (i + 2 < N && value >= levels[i + 1]) ++i;
    if (value >= levels[N - 1]) return N - 1;
    // value is in [levels[i], levels[i + 1]): up when its fraction passes the threshold.
    const int span = levels[i + 1] - levels[i];
    // The fraction is compared without dividing. For 115 between 95 and 135 the left side is 32 *
    // 20 = 640: threshold 7 gives 15 * 40 = 600 and goes up, threshold 8 gives 680 and stays down,
    // so half of a tile takes the higher level. A value exactly on a level stays there, as 0
    // exceeds nothing.
    return 32 * (value - levels[i]) > (2 * threshold + 1) * span ? i + 1 : i;
}

// Channel values of the 256-colour palette's cube; the index here is the base-6 digit that
// dithered256 puts into the palette number.
constexpr int cubeLevels[6] = {0, 95, 135, 175, 215, 255};
// The grey ramp 232..255 with the cube's black and white at its ends.
constexpr int greyLevels[26] = {0,   8,   18,  28,  38,  48,  58,  68,  78,  88,  98,  108, 118,
                                128, 138, 148, 158, 168, 178, 188, 198, 208, 218, 228, 238, 255};

// A colour as the terminal is told it: 0xRRGGBB for 24-bit colour, else a palette index.
uint32_t colourCode(uint32_t rgb, TerminalColours colours, int x, int y) {
    switch (colours) {
        case TerminalColours::trueColour: return rgb;
        case TerminalColours::palette256: return static_cast<uint32_t>(dithered256(rgb, x, y));
        case TerminalColours::ansi16: return static_cast<uint32_t>(dithered16(rgb, x, y));
    }
    return rgb;
}

// `code` must already be in the form `colours` asks for: 0xRRGGBB, a 256-colour index, or a PC
// colour index 0..15. It writes parameters without the introducer or the final 'm', so callers can
// join several with ';'.
void appendColourCode(std::string& out, bool foreground, uint32_t code, TerminalColours colours) {
    if (colours == TerminalColours::ansi16) {
        const int base = foreground ? 30 : 40;
        // Bright colours sit 60 above the dark ones. PC blue, 1, becomes 30 + 4 = 34 as
        // foreground; PC bright red, 12, becomes 30 + 60 + 1 = 91.
        appendNumber(out, code < 8 ? base + ansiOfPc[code] : base + 60 + ansiOfPc[code - 8]);
        return;
    }
    out += foreground ? "38;" : "48;";
    if (colours == TerminalColours::trueColour) {
        out += "2;";
        appendRgb(out, code);
    } else {
        out += "5;";
        appendNumber(out, static_cast<int>(code));
    }
}

}  // namespace

// Either pointer may be null, as getenv gives for an unset variable, and then counts as empty.
// COLORTERM must match exactly while TERM is searched for parts. The 24-bit test comes first, so
// COLORTERM=truecolor wins over a TERM of xterm-256color.
TerminalColours terminalColoursFromEnvironment(const char* colorterm, const char* term) {
    const std::string c = colorterm ? colorterm : "", t = term ? term : "";
    auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
    if (c == "truecolor" || c == "24bit" || has("-direct") || has("truecolor") || has("24bit"))
        return TerminalColours::trueColour;
    return has("256color") ? TerminalColours::palette256 : TerminalColours::ansi16;
}

// On false `colours` is left untouched; chosenTerminalColours takes that as the sign to look at
// the environment instead.
bool parseTerminalColours(const std::string& name, TerminalColours& colours) {
    if (name == "24bit") colours = TerminalColours::trueColour;
    else if (name == "256") colours = TerminalColours::palette256;
    else if (name == "16") colours = TerminalColours::ansi16;
    else return false;
    return true;
}

std::string attributeSgr(uint8_t attribute, TerminalColours colours) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    // Text keeps to the 16 colours unless the terminal has 24-bit colour.
    const bool trueColour = colours == TerminalColours::trueColour;
    const TerminalColours used = trueColour ? colours : TerminalColours::ansi16;
    // The leading 0 resets what earlier sequences set, so blink cannot carry over from the cell
    // before. With 16 colours, attribute 0x9F gives "0;97;44;5": bright white on blue, blinking.
    std::string out = "\x1b[0;";
    appendColourCode(out, true, trueColour ? textColour(foreground) : uint32_t(foreground), used);
    out += ';';
    appendColourCode(out, false, trueColour ? textColour(background) : uint32_t(background), used);
    if (attribute & 0x80) out += ";5";
    out += 'm';
    return out;
}

TextView textViewOf(const pc::TextScreen& screen) {
    TextView view;
    // The screen's memory interleaves the two bytes of a cell: character at the even offset,
    // attribute right after it.
    for (size_t i = 0; i < view.cells.size(); ++i) view.cells[i] = TextCell{screen.cells[2 * i], screen.cells[2 * i + 1]};
    view.cursorColumn = screen.cursorColumn - 1;
    view.cursorRow = screen.cursorRow - 1;
    view.cursorVisible = screen.cursorVisible;
    return view;
}

std::string paintText(TextPainter& painter, const TextView& next) {
    std::string out;
    // The reset precedes the erase so that the screen is not cleared in a leftover colour. The
    // cursor is hidden here, which is why wasVisible below is false for an invalid painter.
    if (!painter.valid) out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    int attribute = -1;  // what the terminal has set, unknown until this paint sets it
    int row = -1, column = -1;  // where the terminal's cursor is, -1 when unknown
    bool wrote = false;
    for (int r = 0; r < textRows; ++r) {
        for (int c = 0; c < textColumns; ++c) {
            const TextCell& cell = next.cells[r * textColumns + c];
            if (painter.valid && cell == painter.shown.cells[r * textColumns + c]) continue;
            // Writing a character moves the terminal's cursor one column on, so neighbouring
            // changed cells share one move: changes in columns 10, 11 and 15 of a row take two
            // moves, to 10 and to 15.
            if (r != row || c != column) appendMoveTo(out, r, c);
            if (cell.attribute != attribute) {
                out += attributeSgr(cell.attribute, painter.colours);
                attribute = cell.attribute;
            }
            appendCp437(out, cell.character);
            wrote = true;
            row = r;
            column = c + 1;  // past the last column no cell follows on this row
        }
    }
    if (attribute != -1) out += "\x1b[0m";

    // The clamped position is the one sent, compared and remembered; an out-of-range cursor would
    // otherwise count as moved on every paint.
    int cursorColumn = std::clamp(next.cursorColumn, 0, textColumns - 1);
    int cursorRow = std::clamp(next.cursorRow, 0, textRows - 1);
    bool wasVisible = painter.valid && painter.shown.cursorVisible;
    if (next.cursorVisible) {
        bool moved = !painter.valid || cursorColumn != painter.shown.cursorColumn ||
                     cursorRow != painter.shown.cursorRow;
        // Drawing cells drags the terminal's cursor along, so it is put back even when its own
        // position did not change. A hidden cursor is left wherever drawing ended, and placed
        // again before it is shown.
        if (wrote || moved || !wasVisible) appendMoveTo(out, cursorRow, cursorColumn);
        if (!wasVisible) out += "\x1b[?25h";
    } else if (wasVisible) {
        out += "\x1b[?25l";
    }
    painter.shown = next;
    // TerminalScreen::paint sets the remembered row to -1 after moving the cursor itself; no
    // clamped row equals that, so the next paint of a visible cursor moves it back.
    painter.shown.cursorColumn = cursorColumn;
    painter.shown.cursorRow = cursorRow;
    painter.valid = true;
    return out;
}

std::string textAsColouredLines(const TextView& view, TerminalColours colours) {
    // A screen of blank cells leaves lastRow at -1, and the result is an empty string.
    int lastRow = -1, end = 0;
    for (int r = 0; r < textRows; ++r)
        for (int c = 0; c < textColumns; ++c)
            if (!blank(view.cells[r * textColumns + c])) {
                lastRow = r;
                end = std::max(end, c + 1);
            }
    std::string out;
    for (int r = 0; r <= lastRow; ++r) {
        const TextCell* line = &view.cells[r * textColumns];
        // Forgotten at the start of each row because the previous line ended with a reset, so the
        // first cell has to set its colours again.
        int attribute = -1;
        for (int c = 0; c < end; ++c) {
            if (line[c].attribute != attribute) {
                attribute = line[c].attribute;
                out += attributeSgr(line[c].attribute, colours);
            }
            appendCp437(out, line[c].character);
        }
        // The reset comes before the newline so that the background colour does not spill past the
        // line's end or into a row scrolled in.
        out += "\x1b[0m\n";
    }
    return out;
}

BlockLayout blockLayout(int displayWidth, int displayHeight, int columns, int rows) {
    BlockLayout layout;
    // The default layout, with zero width and height, stands for nothing to draw.
    if (displayWidth <= 0 || displayHeight <= 0 || columns <= 0 || rows <= 0) return layout;
    int64_t areaHeight = 2 * int64_t{rows};
    // Tests by cross-multiplication, in 64 bits against overflow, whether the picture at full
    // width fits the height. For 320 x 240 on 80 x 25 cells, 80 * 240 = 19200 exceeds 50 * 320 =
    // 16000, so height decides: 50 pixels high, 50 * 320 / 240 = 66 wide, left 7, top 0.
    if (int64_t{columns} * displayHeight <= areaHeight * displayWidth) {
        layout.width = columns;
        layout.height = static_cast<int>(int64_t{columns} * displayHeight / displayWidth);
    } else {
        layout.height = static_cast<int>(areaHeight);
        layout.width = static_cast<int>(areaHeight * displayWidth / displayHeight);
    }
    // A very flat or narrow shape can round down to zero, as 1000 x 1 on 80 columns does (80 /
    // 1000); sample divides by these sizes, so they stay at least 1.
    layout.width = std::max(layout.width, 1);
    layout.height = std::max(layout.height, 1);
    layout.left = (columns - layout.width) / 2;
    // An odd pixel height still takes up a whole last row, hence the rounding up before centring.
    layout.top = (rows - (layout.height + 1) / 2) / 2;
    return layout;
}

namespace {

// The colour (0xRRGGBB) of pixel (x, y) of the `width` x `height` scaled picture: the mean of up
// to 3 x 3 frame pixels spread over the part of the frame it covers.
uint32_t sample(const RgbFrame& frame, int x, int y, int width, int height) {
    int x0 = static_cast<int>(int64_t{x} * frame.width / width);
    // The covered range is half open and holds at least one frame pixel, so enlarging a small
    // frame repeats pixels instead of averaging none. As x is below width, x0 is at most
    // frame.width - 1 and the range stays inside the frame.
    int x1 = std::max(x0 + 1, static_cast<int>(int64_t{x + 1} * frame.width / width));
    int y0 = static_cast<int>(int64_t{y} * frame.height / height);
    int y1 = std::max(y0 + 1, static_cast<int>(int64_t{y + 1} * frame.height / height));
    int nx = std::min(x1 - x0, 3), ny = std::min(y1 - y0, 3);
    uint32_t r = 0, g = 0, b = 0;
    for (int j = 0; j < ny; ++j) {
        int sy = y0 + (2 * j + 1) * (y1 - y0) / (2 * ny);
        for (int i = 0; i < nx; ++i) {
            // Takes the middle of each of nx equal parts. For x = 1 with 320 pixels scaled to 66,
            // the range is 4..8 and the picks are 4, 6 and 8.
            int sx = x0 + (2 * i + 1) * (x1 - x0) / (2 * nx);
            const uint8_t* p = &frame.rgb[(static_cast<size_t>(sy) * frame.width + sx) * 3];
            r += p[0];
            g += p[1];
            b += p[2];
        }
    }
    uint32_t n = static_cast<uint32_t>(nx * ny);
    // Adding n / 2 before dividing rounds the mean to nearest instead of down.
    return ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
}

}  // namespace

std::string paintBlocks(BlockPainter& painter, const RgbFrame& frame, int columns, int rows,
                        const std::vector<WordsRun>& words) {
    std::string out;
    if (frame.width <= 0 || frame.height <= 0 || columns <= 0 || rows <= 0) return out;
    if (painter.columns != columns || painter.rows != rows) painter.valid = false;
    BlockLayout layout = blockLayout(frame.displayWidth > 0 ? frame.displayWidth : frame.width,
                                     frame.displayHeight > 0 ? frame.displayHeight : frame.height,
                                     columns, rows);
    int cellRows = (layout.height + 1) / 2;
    size_t cells = static_cast<size_t>(layout.width) * cellRows;
    // A frame of another shape can change the layout while the terminal keeps its size, and the
    // remembered cells then no longer line up.
    if (painter.shown.size() != cells) painter.valid = false;
    if (!painter.valid) {
        out += "\x1b[0m\x1b[?25l\x1b[";
        appendColourCode(out, false, colourCode(0, painter.colours, 0, 0), painter.colours);
        // The background is set before the erase so that terminals which erase in the current
        // colour make the margins black too. TerminalScreen::paint searches the result for this
        // erase sequence to know that words and status line must be written again.
        out += "m\x1b[H\x1b[2J";
        // Zero is the key of a cell with both halves black, matching the screen just cleared.
        painter.shown.assign(cells, 0);
    }
    constexpr uint64_t underWords = ~uint64_t{0};  // no picture's key: both halves are 24-bit
    std::vector<bool> covered(cells, false);
    for (const WordsRun& run : words) {
        // Runs are in terminal cells and `covered` in picture cells, so the layout's origin is
        // subtracted and parts outside the picture are clipped.
        const int r = run.row - layout.top;
        if (r < 0 || r >= cellRows) continue;
        const int first = std::max(run.column - layout.left, 0);
        const int end = std::min(run.column - layout.left + static_cast<int>(run.text.size()), layout.width);
        for (int c = first; c < end; ++c) covered[static_cast<size_t>(r) * layout.width + c] = true;
    }
    // Wider than the 32-bit codes, so -1 equals no real colour and the first drawn cell sets both.
    int64_t foreground = -1, background = -1;  // the colour codes the terminal has set
    int row = -1, column = -1;
    for (int r = 0; r < cellRows; ++r) {
        for (int c = 0; c < layout.width; ++c) {
            uint32_t top = sample(frame, c, 2 * r, layout.width, layout.height);
            // With an odd picture height the last cell has no lower pixel; that half is black.
            uint32_t bottom = 2 * r + 1 < layout.height ? sample(frame, c, 2 * r + 1, layout.width, layout.height) : 0;
            // Colours are compared before dithering. That suffices because the dither depends on
            // position alone: the same RGB in the same cell gives the same codes.
            uint64_t key = uint64_t{top} << 32 | bottom;
            const size_t cell = static_cast<size_t>(r) * layout.width + c;
            uint64_t& shown = painter.shown[cell];
            if (covered[cell]) {
                // Once the words move away, this marker differs from the picture's key, so the
                // cell is redrawn even if the picture beneath did not change.
                shown = underWords;
                continue;
            }
            // A fresh screen is black: black cells need no drawing.
            if ((painter.valid || key == 0) && shown == key) continue;
            shown = key;
            if (row != r || column != c) appendMoveTo(out, layout.top + r, layout.left + c);
            // The foreground colours the upper half of the block character and the background the
            // lower. Dither positions count picture pixels, so the halves use rows 2r and 2r + 1
            // and the pattern runs on across cells.
            const int64_t topCode = colourCode(top, painter.colours, c, 2 * r);
            const int64_t bottomCode = colourCode(bottom, painter.colours, c, 2 * r + 1);
            if (topCode != foreground || bottomCode != background) {
                out += "\x1b[";
                if (topCode != foreground) appendColourCode(out, true, uint32_t(topCode), painter.colours);
                if (topCode != foreground && bottomCode != background) out += ';';
                if (bottomCode != background) appendColourCode(out, false, uint32_t(bottomCode), painter.colours);
                out += 'm';
                foreground = topCode;
                background = bottomCode;
            }
            out += "\u2580";
            row = r;
            column = c + 1;
        }
    }
    // After a clear the black background is still set even when no cell was drawn, as with an
    // all-black frame, so that case needs the reset too.
    if (foreground != -1 || !painter.valid) out += "\x1b[0m";
    painter.columns = columns;
    painter.rows = rows;
    painter.valid = true;
    return out;
}

namespace {

// `text` centred on the picture's columns in row `row` (cut to the picture's width).
WordsRun centred(const BlockLayout& layout, int row, std::string text, uint8_t attribute) {
    // Cut first: a longer text would make the spare width negative and start left of the picture.
    if (text.size() > static_cast<size_t>(layout.width)) text.resize(static_cast<size_t>(layout.width));
    const int column = layout.left + (layout.width - static_cast<int>(text.size())) / 2;
    return WordsRun{row, column, std::move(text), attribute};
}

std::string padded(std::string text, size_t width) {
    // The maximum keeps resize from cutting a text already longer than `width`.
    text.resize(std::max(text.size(), width), ' ');
    return text;
}

}  // namespace

std::vector<WordsRun> overlayWords(const BlockLayout& layout, int modeHeight, const OverlayWords& words) {
    std::vector<WordsRun> runs;
    // Rounds down, so a last row holding just half a cell of picture gets no words.
    const int rows = layout.height / 2;
    if (rows < 3 || layout.width < 8 || modeHeight <= 0) return runs;
    // The words go on the middle cell row of each bar's rows.
    const int barRows = std::max(1, rows * int(topBarImage.height) / modeHeight);
    const uint8_t bar = 0x70;  // black on light grey, as the bars are drawn
    runs.push_back(centred(layout, layout.top + (barRows - 1) / 2,
                           std::string(" ") + topBarName + "  " + topBarTagline[0] + " " + topBarTagline[1] + " ", bar));
    std::string bottom = " ";
    if (words.vgaLamp) bottom += std::string(bottomBarLamp) + "  ";
    bottom += std::string(bottomBarScore) + " " + (words.score.empty() ? "-" : words.score) + " " + bottomBarUnit + " ";
    // Mirrors the top bar's row from the bottom. With 24 rows and 2 rows a bar, the words go on
    // rows 0 and 23 of the picture.
    runs.push_back(centred(layout, layout.top + rows - 1 - (barRows - 1) / 2, bottom, bar));

    // The panel: its title, a line per control, the way out; only where it fits between the bars.
    std::vector<std::string> lines{panelTitle};
    // Keys are filled to six characters so that the actions line up; longer keys push their action
    // to the right.
    for (const PanelLine& line : panelLines) lines.push_back(padded(line.keys, 6) + line.action);
    lines.push_back(panelLast);
    size_t width = 0;
    // The extra two leave a space on either side of the longest line.
    for (const std::string& line : lines) width = std::max(width, line.size() + 2);
    const int panelRows = static_cast<int>(lines.size());
    // The panel is centred, so it needs a bar's height free both above and below it.
    if (words.panel && rows >= panelRows + 2 * barRows && static_cast<size_t>(layout.width) >= width) {
        const int first = layout.top + (rows - panelRows) / 2;
        for (int i = 0; i < panelRows; ++i) {
            const std::string& line = lines[static_cast<size_t>(i)];
            const size_t indent = i == 0 ? (width - line.size()) / 2 : 1;
            // Padding the lines to one width makes `centred` give them the same column, so the
            // panel is a solid rectangle with no picture showing at its edges.
            runs.push_back(centred(layout, first + i, padded(std::string(indent, ' ') + line, width), i == 0 ? 0x70 : 0x0F));
        }
    }
    return runs;
}

// Keeps no memory of earlier words: it writes the whole list, and the caller decides when that is
// needed. Cells the words have left are paintBlocks' task.
std::string paintWords(const std::vector<WordsRun>& words, TerminalColours colours) {
    std::string out;
    for (const WordsRun& run : words) {
        appendMoveTo(out, run.row, run.column);
        out += attributeSgr(run.attribute, colours) + run.text;
    }
    if (!words.empty()) out += "\x1b[0m";
    return out;
}

int dithered256(uint32_t rgb, int x, int y) {
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    const int threshold = bayer(x, y);
    // Near-greys go to the ramp because its steps are finer than the cube's, which has nothing
    // between 0 and 95.
    if (std::max({r, g, b}) - std::min({r, g, b}) < 12) {
        const size_t level = ditherLevel((r + g + b) / 3, greyLevels, threshold);
        // The ramp has no pure black or white, so the two ends borrow the cube's corners, 16 and
        // 231; levels 1..24 map to 232..255.
        return level == 0 ? 16 : level == 25 ? 231 : 231 + static_cast<int>(level);
    }
    // One threshold serves the three channels. At (0, 0) the threshold is 0, and 0xFF8000 gives
    // digits 5, 2 and 0: 16 + 180 + 12 = 208.
    return 16 + 36 * static_cast<int>(ditherLevel(r, cubeLevels, threshold)) +
           6 * static_cast<int>(ditherLevel(g, cubeLevels, threshold)) +
           static_cast<int>(ditherLevel(b, cubeLevels, threshold));
}

int dithered16(uint32_t rgb, int x, int y) {
    // Nudged by the threshold, then the nearest of the 16 colours.
    const int offset = (2 * bayer(x, y) - 15) * 3;
    // The offset runs from -45 to 45 across a tile, so a colour between two entries falls to one
    // or the other by position; clamping keeps the channel in 0..255.
    const int r = std::clamp(static_cast<int>((rgb >> 16) & 0xFF) + offset, 0, 255);
    const int g = std::clamp(static_cast<int>((rgb >> 8) & 0xFF) + offset, 0, 255);
    const int b = std::clamp(static_cast<int>(rgb & 0xFF) + offset, 0, 255);
    int best = 0, bestDistance = INT32_MAX;
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = textColour(i);
        const int dr = r - static_cast<int>(c >> 16), dg = g - static_cast<int>((c >> 8) & 0xFF), db = b - static_cast<int>(c & 0xFF);
        const int distance = dr * dr + dg * dg + db * db;
        // Strictly less, so on a tie the lower colour index stays.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}
