#pragma once
// What the terminal front end writes to the terminal, as pure functions from pictures to escape
// sequences: the 80 x 25 text screen (only the cells that changed since the last paint) and a
// graphics frame drawn with upper-half-block characters, two picture rows per terminal row.
// Nothing here touches a file descriptor, so all of it is tested on strings.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"

inline constexpr int textColumns = 80;
inline constexpr int textRows = 25;

// What the terminal shows: the 16 ANSI colours, the 256-colour palette, or 24-bit colour. Text
// screens use the 16 colours unless the terminal has 24-bit colour; pictures use the best the
// terminal has, with ordered dithering below 24 bits so that dark gradients do not band.
enum class TerminalColours { ansi16, palette256, trueColour };

// From the environment: COLORTERM=truecolor or 24bit, or a TERM whose name says so ("-direct",
// "truecolor", "24bit"), gives 24-bit colour; a TERM with "256color" in it the 256-colour
// palette; anything else the 16 colours.
TerminalColours terminalColoursFromEnvironment(const char* colorterm, const char* term = nullptr);

// "24bit", "256" or "16" (the --colors option); false for anything else.
bool parseTerminalColours(const std::string& name, TerminalColours& colours);

// The SGR sequence for a PC text attribute: foreground (low four bits), background (next three),
// blink (top bit); the 16 colours unless `colours` is 24-bit.
std::string attributeSgr(uint8_t attribute, TerminalColours colours);

struct TextCell {
    uint8_t character = ' ';
    uint8_t attribute = 7;
    bool operator==(const TextCell&) const = default;
};

// One look at the emulated text screen: cells row by row, the cursor (0-based) and its shape.
struct TextView {
    std::array<TextCell, textColumns * textRows> cells{};
    int cursorColumn = 0;
    int cursorRow = 0;
    bool cursorVisible = true;
};

// The machine's text screen as a view (its cursor is 1-based).
TextView textViewOf(const pc::TextScreen& screen);

// What the terminal shows now, so that the next paint writes only the differences.
struct TextPainter {
    TerminalColours colours = TerminalColours::ansi16;
    bool valid = false;  // false: the next paint clears and draws every cell
    TextView shown;
};

// The bytes that turn the terminal's picture of `painter.shown` into `next` (every cell at the
// top-left of the terminal when the painter is not valid); updates the painter.
std::string paintText(TextPainter& painter, const TextView& next);

// The text screen as coloured lines for the terminal's normal screen after the run: rows 1 up to
// the last row that holds something other than blank black cells, each painted to the same width
// (the last column in use on any of them) so that a box and its margins read whole on dark and
// light terminals alike; each line ends with the colours reset and "\n".
std::string textAsColouredLines(const TextView& view, TerminalColours colours);

// A picture of 8-bit RGB triples, top row first, with the shape a monitor gives it (mode 13h:
// 320 x 200 pixels shown at 4:3, as 320 x 240).
struct RgbFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    int displayWidth = 0;
    int displayHeight = 0;
};

// The picture scaled to a terminal of `columns` x `rows` with the same trick as the text screen:
// only the cells whose two colours changed are written.
struct BlockPainter {
    TerminalColours colours = TerminalColours::trueColour;
    bool valid = false;
    int columns = 0;
    int rows = 0;
    std::vector<uint64_t> shown;  // top << 32 | bottom per cell; ~0 where words, not the picture, show
};

// Sizes of the scaled picture in cells: as large as fits, square pixels assuming a terminal cell
// is twice as tall as it is wide, centred.
struct BlockLayout {
    int left = 0, top = 0;         // first cell, 0-based
    int width = 0, height = 0;     // picture pixels: width columns, height / 2 rows
};
BlockLayout blockLayout(int displayWidth, int displayHeight, int columns, int rows);

// Text written over the picture: `text` (ASCII, one cell a character) from the 0-based terminal
// cell (row, column) on, in a PC text attribute.
struct WordsRun {
    int row = 0, column = 0;
    std::string text;
    uint8_t attribute = 0x07;
    bool operator==(const WordsRun&) const = default;
};

// The picture's cells that changed, except those under `words`: the words alone write those, so
// a terminal that shows part of a frame never shows picture where the words belong. A cell the
// words have left is drawn again.
std::string paintBlocks(BlockPainter& painter, const RgbFrame& frame, int columns, int rows,
                        const std::vector<WordsRun>& words = {});

// The words of the overlays a graphics frame shows, which half-block pixels cannot carry, as text
// cells over the picture (laid out as `layout`, of a mode `modeHeight` rows high): the bars' on
// the middle row of each bar, the controls panel's in the middle of the picture while the program
// shows it (where it fits between the bars).
struct OverlayWords {
    bool panel = false;    // the program shows the controls panel
    bool vgaLamp = false;  // the bottom bar's lamp is lit (mode 13h)
    std::string score;     // as the bottom bar shows it; "" when it shows none
    bool operator==(const OverlayWords&) const = default;
};
std::vector<WordsRun> overlayWords(const BlockLayout& layout, int modeHeight, const OverlayWords& words);
std::string paintWords(const std::vector<WordsRun>& words, TerminalColours colours);

// The palette entry (16..255) for 0xRRGGBB at picture pixel (x, y) under a 4 x 4 ordered dither:
// the grey ramp for near-greys, the 6 x 6 x 6 cube for the rest.
int dithered256(uint32_t rgb, int x, int y);
// The same for the 16 colours (a PC text colour index, 0..15).
int dithered16(uint32_t rgb, int x, int y);
