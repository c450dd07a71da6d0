/*
 * Turns a PC text screen or an RGB picture into terminal escape sequences, returned as a string
 * for the caller to write. paintText and paintBlocks compare the new content with what their
 * painter remembers, emit the cells that differ and remember the result, so each returned string
 * has to reach the terminal, in order, or the two drift apart. Clearing a painter's valid flag
 * forces a full redraw, needed once something else has drawn on the screen. textAsColouredLines
 * keeps no such state and uses no cursor positioning, so its output suits an ordinary scrolling
 * screen.
 */
#include "host/terminal_paint.h"

#include <algorithm>
#include <cstring>

#include "host/cp437.h"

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

// The foreground does not count, since these glyphs draw nothing, but a background does: a space
// with attribute 0x1F is a blue cell and must be kept, one with 0x0F is blank.
bool blank(TextCell cell) {
    bool emptyGlyph = cell.character == 0 || cell.character == ' ' || cell.character == 255;
    return emptyGlyph && (cell.attribute & 0x70) == 0;
}

// Nearest entry of the 6 x 6 x 6 colour cube that starts at index 16. Each channel is rounded to a
// level 0..5: 0xFF8000 gives levels 5, 3 and 0, so 16 + 180 + 18 = 214.
int cube256(uint32_t rgb) {
    auto level = [](uint32_t c) { return static_cast<int>((c * 5 + 127) / 255); };
    return 16 + 36 * level((rgb >> 16) & 0xFF) + 6 * level((rgb >> 8) & 0xFF) + level(rgb & 0xFF);
}

// The index is not checked; attributeSgr masks it to 0..15 for a foreground and 0..7 for a
// background.
uint32_t textColour(int index) {
    const auto& c = pc::textPalette[static_cast<size_t>(index)];
    return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
}

// Appends the parameters alone, without the opening escape or the final m, so that a caller can
// join two colours with a semicolon in one sequence.
void appendColour(std::string& out, bool foreground, uint32_t rgb, bool trueColour) {
    out += foreground ? "38;" : "48;";
    if (trueColour) {
        out += "2;";
        appendRgb(out, rgb);
    } else {
        out += "5;";
        appendNumber(out, cube256(rgb));
    }
}

}  // namespace

// The match is exact and case-sensitive; null or any other value falls back to the 16 colours.
TerminalColours terminalColoursFromEnvironment(const char* colorterm) {
    if (colorterm && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
        return TerminalColours::trueColour;
    return TerminalColours::ansi16;
}

// Each sequence starts with a reset, so blink or colours from the cell before cannot linger. In 16
// colours attribute 0x1E has foreground 14, giving 90 + 3, and background 1, giving 40 + 4: the
// parameters are 0;93;44.
std::string attributeSgr(uint8_t attribute, TerminalColours colours) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    std::string out = "\x1b[0;";
    if (colours == TerminalColours::trueColour) {
        appendColour(out, true, textColour(foreground), true);
        out += ';';
        appendColour(out, false, textColour(background), true);
    } else {
        appendNumber(out, foreground < 8 ? 30 + ansiOfPc[foreground] : 90 + ansiOfPc[foreground - 8]);
        out += ';';
        appendNumber(out, 40 + ansiOfPc[background]);
    }
    // The top bit is blink, which is why the background above is masked to 3 bits.
    if (attribute & 0x80) out += ";5";
    out += 'm';
    return out;
}

TextView textViewOf(const pc::TextScreen& screen) {
    TextView view;
    for (size_t i = 0; i < view.cells.size(); ++i) view.cells[i] = TextCell{screen.cells[2 * i], screen.cells[2 * i + 1]};
    // The PC counts its cursor from 1, the view from 0.
    view.cursorColumn = screen.cursorColumn - 1;
    view.cursorRow = screen.cursorRow - 1;
    view.cursorVisible = screen.cursorVisible;
    return view;
}

// Returns an empty string when neither the cells nor the cursor changed.
std::string paintText(TextPainter& painter, const TextView& next) {
    std::string out;
    if (!painter.valid) out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    int attribute = -1;  // what the terminal has set, unknown until this paint sets it
    int row = -1, column = -1;  // where the terminal's cursor is, -1 when unknown
    bool wrote = false;
    for (int r = 0; r < textRows; ++r) {
        for (int c = 0; c < textColumns; ++c) {
            const TextCell& cell = next.cells[r * textColumns + c];
            if (painter.valid && cell == painter.shown.cells[r * textColumns + c]) continue;
            // A move is sent only when the cell does not follow the last one written: changes in
            // columns 5, 6 and 7 of a row need one move. A new row always gets its own, so nothing
            // depends on the terminal wrapping lines.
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

    int cursorColumn = std::clamp(next.cursorColumn, 0, textColumns - 1);
    int cursorRow = std::clamp(next.cursorRow, 0, textRows - 1);
    // A full redraw has just hidden the cursor, so it counts as hidden whatever the painter
    // remembers.
    bool wasVisible = painter.valid && painter.shown.cursorVisible;
    if (next.cursorVisible) {
        bool moved = !painter.valid || cursorColumn != painter.shown.cursorColumn ||
                     cursorRow != painter.shown.cursorRow;
        // Writing cells drags the terminal's cursor along, so it is put back even when the
        // program's cursor stayed where it was.
        if (wrote || moved || !wasVisible) appendMoveTo(out, cursorRow, cursorColumn);
        if (!wasVisible) out += "\x1b[?25h";
    } else if (wasVisible) {
        out += "\x1b[?25l";
    }
    painter.shown = next;
    // The clamped position is kept, because the next paint compares clamped values; a raw one off
    // the screen would look like a move every time.
    painter.shown.cursorColumn = cursorColumn;
    painter.shown.cursorRow = cursorRow;
    painter.valid = true;
    return out;
}

// Blank rows at the bottom and blank cells at each row's end are dropped, while blank rows between
// others stay as empty lines. An entirely blank screen gives an empty string.
std::string textAsColouredLines(const TextView& view, TerminalColours colours) {
    int lastRow = -1;
    for (int r = 0; r < textRows; ++r)
        for (int c = 0; c < textColumns; ++c)
            if (!blank(view.cells[r * textColumns + c])) lastRow = r;
    std::string out;
    for (int r = 0; r <= lastRow; ++r) {
        const TextCell* line = &view.cells[r * textColumns];
        int end = textColumns;
        while (end > 0 && blank(line[end - 1])) --end;
        // Starts afresh on each line, since the reset that ends a line drops the colours set
        // before.
        int attribute = -1;
        for (int c = 0; c < end; ++c) {
            if (line[c].attribute != attribute) {
                attribute = line[c].attribute;
                out += attributeSgr(line[c].attribute, colours);
            }
            appendCp437(out, line[c].character);
        }
        out += "\x1b[0m\n";
    }
    return out;
}

// Fits the picture into the terminal with its shape kept, taking a cell as two square pixels, one
// above the other. For 320 x 240 in 80 columns and 25 rows the area is 80 x 50: the height limits,
// giving 66 x 50 with left 7 and top 0. Sizes of zero or less return the default layout.
BlockLayout blockLayout(int displayWidth, int displayHeight, int columns, int rows) {
    BlockLayout layout;
    if (displayWidth <= 0 || displayHeight <= 0 || columns <= 0 || rows <= 0) return layout;
    int64_t areaHeight = 2 * int64_t{rows};
    // Compares the two shapes by cross-multiplying, in 64 bits, so no fraction is lost and no
    // product overflows.
    if (int64_t{columns} * displayHeight <= areaHeight * displayWidth) {
        layout.width = columns;
        layout.height = static_cast<int>(int64_t{columns} * displayHeight / displayWidth);
    } else {
        layout.height = static_cast<int>(areaHeight);
        layout.width = static_cast<int>(areaHeight * displayWidth / displayHeight);
    }
    // A very long or very tall picture can round down to 0, and sample divides by both sizes.
    layout.width = std::max(layout.width, 1);
    layout.height = std::max(layout.height, 1);
    layout.left = (columns - layout.width) / 2;
    layout.top = (rows - (layout.height + 1) / 2) / 2;
    return layout;
}

namespace {

// The colour (0xRRGGBB) of pixel (x, y) of the `width` x `height` scaled picture: the mean of up
// to 3 x 3 frame pixels spread over the part of the frame it covers.
uint32_t sample(const RgbFrame& frame, int x, int y, int width, int height) {
    // Pixel 10 of 66 over a 320 wide frame covers columns 48 to 52, and the three samples land on
    // 48, 50 and 52. When the picture is enlarged the range could be empty, so it is widened to
    // one pixel.
    int x0 = static_cast<int>(int64_t{x} * frame.width / width);
    int x1 = std::max(x0 + 1, static_cast<int>(int64_t{x + 1} * frame.width / width));
    int y0 = static_cast<int>(int64_t{y} * frame.height / height);
    int y1 = std::max(y0 + 1, static_cast<int>(int64_t{y + 1} * frame.height / height));
    int nx = std::min(x1 - x0, 3), ny = std::min(y1 - y0, 3);
    uint32_t r = 0, g = 0, b = 0;
    for (int j = 0; j < ny; ++j) {
        int sy = y0 + (2 * j + 1) * (y1 - y0) / (2 * ny);
        for (int i = 0; i < nx; ++i) {
            int sx = x0 + (2 * i + 1) * (x1 - x0) / (2 * nx);
            const uint8_t* p = &frame.rgb[(static_cast<size_t>(sy) * frame.width + sx) * 3];
            r += p[0];
            g += p[1];
            b += p[2];
        }
    }
    uint32_t n = static_cast<uint32_t>(nx * ny);
    // Adding half the count rounds each mean to the nearest value instead of down.
    return ((r + n / 2) / n) << 16 | ((g + n / 2) / n) << 8 | ((b + n / 2) / n);
}

}  // namespace

// The display size sets the picture's shape and the frame size is used for sampling, so a mode
// with non-square pixels keeps its proportions. An empty frame or terminal returns nothing and
// leaves the painter untouched.
std::string paintBlocks(BlockPainter& painter, const RgbFrame& frame, int columns, int rows) {
    std::string out;
    if (frame.width <= 0 || frame.height <= 0 || columns <= 0 || rows <= 0) return out;
    if (painter.columns != columns || painter.rows != rows) painter.valid = false;
    BlockLayout layout = blockLayout(frame.displayWidth > 0 ? frame.displayWidth : frame.width,
                                     frame.displayHeight > 0 ? frame.displayHeight : frame.height,
                                     columns, rows);
    int cellRows = (layout.height + 1) / 2;
    size_t cells = static_cast<size_t>(layout.width) * cellRows;
    if (painter.shown.size() != cells) painter.valid = false;
    if (!painter.valid) {
        out += "\x1b[0m\x1b[?25l\x1b[48;2;0;0;0m\x1b[H\x1b[2J";
        // Zero stands for black over black, which is what the cleared screen shows.
        painter.shown.assign(cells, 0);
    }
    int64_t foreground = -1, background = -1;  // the colours the terminal has set
    int row = -1, column = -1;
    for (int r = 0; r < cellRows; ++r) {
        for (int c = 0; c < layout.width; ++c) {
            uint32_t top = sample(frame, c, 2 * r, layout.width, layout.height);
            // With an odd height the last row has no lower pixel; black stands in for it.
            uint32_t bottom = 2 * r + 1 < layout.height ? sample(frame, c, 2 * r + 1, layout.width, layout.height) : 0;
            // Both colours in one number, the upper in the high half: red above blue is
            // 0x00FF0000000000FF.
            uint64_t key = uint64_t{top} << 32 | bottom;
            uint64_t& shown = painter.shown[static_cast<size_t>(r) * layout.width + c];
            // A fresh screen is black: black cells need no drawing.
            if ((painter.valid || key == 0) && shown == key) continue;
            shown = key;
            if (row != r || column != c) appendMoveTo(out, layout.top + r, layout.left + c);
            if (top != foreground || bottom != background) {
                out += "\x1b[";
                if (top != foreground) appendColour(out, true, top, painter.trueColour);
                if (top != foreground && bottom != background) out += ';';
                if (bottom != background) appendColour(out, false, bottom, painter.trueColour);
                out += 'm';
                foreground = top;
                background = bottom;
            }
            // The upper half block takes the foreground colour and leaves the lower half in the
            // background colour, so one character shows two pixels.
            out += "\u2580";
            row = r;
            column = c + 1;
        }
    }
    // Also needed when no cell was drawn, because the clear itself set a black background.
    if (foreground != -1 || !painter.valid) out += "\x1b[0m";
    painter.columns = columns;
    painter.rows = rows;
    painter.valid = true;
    return out;
}
