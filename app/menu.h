#pragma once
// The video mode menu: which VESA modes are offered, the entries' texts, and the box drawn over
// the start screen. The decisions are plain functions; collectVesaModes and chooseVideoMode
// are the two that talk to the VBE driver and the keyboard.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/console.h"
#include "video/vbe.h"

// The fields of a ModeInfoBlock the menu looks at.
struct ModeFields {
    uint16_t attributes;
    uint16_t width;
    uint16_t height;
    uint8_t bitsPerPixel;
    uint8_t redPosition;
    uint8_t greenPosition;
    uint8_t bluePosition;
};

// Rows: 320 x 240, 640 x 480, 800 x 600, 1024 x 768. Columns: 32, 24, 16 bits per pixel.
using ModeTable = std::array<std::array<bool, 3>, 4>;

struct ModeCell {
    int sizeRow;
    int depthColumn;
};

// The table cell a mode fills, or nullopt when the menu does not offer it (no linear frame
// buffer, another size, another depth or channel layout).
std::optional<ModeCell> modeCell(const ModeFields& mode);

// The flags set by a list of modes in any order; several modes may set the same flag.
ModeTable availableModes(const std::vector<ModeFields>& modes);

// One "%dx%d (%d bpp)" entry per set flag, smallest size first and deepest colour first within
// a size, then "VGA fallback".
std::vector<std::string> menuEntries(const ModeTable& available);

struct MenuGeometry {
    int width;  // W
    int left;   // column of the box's first character
    int top;    // the title is on row top + 1
};
MenuGeometry menuGeometry(const std::vector<std::string>& entries);

// The box with its shadow, entry `selected` highlighted.
std::vector<TextLine> menuLines(const std::vector<std::string>& entries, int selected);

// Key codes as the menu reads them: an extended key is 256 + its scan code.
inline constexpr int keyUp = 256 + 72;
inline constexpr int keyDown = 256 + 80;
inline constexpr int keyEnter = 13;

// The selection after a key other than Enter.
int menuSelectionAfter(int selected, int key, int entryCount);

// Reads one key as the menu sees it: a 0 byte and the scan code after it give 256 + scan code.
int readMenuKey();

// Reads the mode list of the VBE driver (after vbeGetInfo has succeeded) and returns the
// entries (the last is "VGA fallback").
std::vector<std::string> collectVesaModes();
// Draws the menu and reads keys until Enter; returns the chosen index. Hides the cursor.
int chooseVideoMode(const std::vector<std::string>& entries);
