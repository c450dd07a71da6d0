/*
 * Turns a list of mode descriptions into menu texts and a drawable box. Modes are sorted into a
 * table of flags, the table is read in display order to make the entries, and the entries alone
 * fix the box's size and position. Nothing here keeps state: the caller holds the selection and
 * asks for the lines again after a key.
 */
#include "app/menu.h"

#include <algorithm>
#include <cstdio>

namespace {

struct Size {
    uint16_t width;
    uint16_t height;
};
constexpr Size menuSizes[4] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}};
constexpr int menuDepths[3] = {32, 24, 16};

constexpr uint16_t linearFrameBufferBit = 0x80;

// 31 is white on blue, 113 blue on light grey and 8 dark grey on black.
constexpr uint8_t attributeBox = 31;
constexpr uint8_t attributeSelected = 113;
constexpr uint8_t attributeShadow = 8;

// The box: centred on the 80 x 25 text screen, columns and rows counted from 1.
constexpr int textColumns = 80;
constexpr int textRows = 25;
constexpr int titleWidth = 21;               // the two corners and "┤ Available modes ├" between them
constexpr int minimumWidth = titleWidth + 2; // at least one line each side of the title
constexpr int entryFrame = 4;                // "│ " before an entry and " │" after it
constexpr int rowsBesideEntries = 3;         // the title line, the bottom line and the shadow line

// Code page 437 box-drawing and block characters.
constexpr char cornerTopLeft = char(218), cornerTopRight = char(191);
constexpr char cornerBottomLeft = char(192), cornerBottomRight = char(217);
constexpr char horizontal = char(196), vertical = char(179);
constexpr char teeLeft = char(180), teeRight = char(195);
constexpr char halfBlockLower = char(220), halfBlockUpper = char(223), fullBlock = char(219);

// A negative count would turn into a huge size_t, so it is raised to 0 first.
std::string repeated(char c, int count) { return std::string(size_t(std::max(count, 0)), c); }

}  // namespace

std::optional<ModeCell> modeCell(const ModeFields& m) {
    if (!(m.attributes & linearFrameBufferBit)) return std::nullopt;
    int row = -1;
    for (int i = 0; i < 4; ++i)
        if (m.width == menuSizes[i].width && m.height == menuSizes[i].height) row = i;
    if (row < 0) return std::nullopt;
    // Depth alone does not settle the channel order: a 16-bit mode with red at bit 10 is turned
    // down, while 11, 5, 0 at 800 x 600 gives {2, 2}.
    const bool rgb888 = m.redPosition == 16 && m.greenPosition == 8 && m.bluePosition == 0;
    const bool rgb565 = m.redPosition == 11 && m.greenPosition == 5 && m.bluePosition == 0;
    if (m.bitsPerPixel == 32 && rgb888) return ModeCell{row, 0};
    if (m.bitsPerPixel == 24 && rgb888) return ModeCell{row, 1};
    if (m.bitsPerPixel == 16 && rgb565) return ModeCell{row, 2};
    return std::nullopt;
}

ModeTable availableModes(const std::vector<ModeFields>& modes) {
    ModeTable table{};
    for (const ModeFields& m : modes)
        if (const std::optional<ModeCell> cell = modeCell(m)) table[size_t(cell->sizeRow)][size_t(cell->depthColumn)] = true;
    return table;
}

std::vector<std::string> menuEntries(const ModeTable& available) {
    std::vector<std::string> entries;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column) {
            if (!available[row][column]) continue;
            char text[64];
            // programMain reads the size and depth back out of this text with the same format, so
            // both must change together.
            std::snprintf(text, sizeof text, "%dx%d (%d bpp)", menuSizes[row].width, menuSizes[row].height,
                          menuDepths[column]);
            entries.push_back(text);
        }
    // Does not match that format, which is how programMain ends up in mode 13h; it also keeps the
    // list from being empty.
    entries.push_back("VGA fallback");
    return entries;
}

// With all 13 entries the longest text has 17 characters; 17 + 4 is below the minimum, so the box
// is 23 wide from column 29. top is (25 - 16) / 2 = 4, with the title on row 5 and the shadow on
// row 20.
MenuGeometry menuGeometry(const std::vector<std::string>& entries) {
    int longest = 0;
    for (const std::string& e : entries) longest = std::max(longest, int(e.size()));
    const int width = std::max(minimumWidth, longest + entryFrame);
    const int n = int(entries.size());
    // top is the row above the title: the box and its shadow line are centred below it.
    return {width, (textColumns - width) / 2 + 1, (textRows - (n + rowsBesideEntries)) / 2};
}

std::vector<TextLine> menuLines(const std::vector<std::string>& entries, int selected) {
    const MenuGeometry g = menuGeometry(entries);
    const int w = g.width;
    const int n = int(entries.size());
    std::vector<TextLine> lines;

    // An odd remainder goes to the right: width 24 gives 1 line before the title and 2 after.
    const int lead = (w - titleWidth) / 2;
    const std::string title = std::string(1, teeLeft) + " Available modes " + teeRight;
    lines.push_back({g.left, g.top + 1,
                     {{attributeBox, cornerTopLeft + repeated(horizontal, lead) + title +
                                         repeated(horizontal, w - titleWidth - lead) + cornerTopRight},
                      {attributeShadow, std::string(1, halfBlockLower)}}});

    for (int i = 0; i < n; ++i) {
        std::string text = entries[size_t(i)];
        // Padding to the inner width lines up the right border and makes the highlight a full bar.
        text.resize(size_t(std::max(w - entryFrame, int(text.size()))), ' ');
        lines.push_back({g.left, g.top + 2 + i,
                         {{attributeBox, std::string(1, vertical) + ' '},
                          {i == selected ? attributeSelected : attributeBox, text},
                          {attributeBox, std::string(" ") + vertical},
                          {attributeShadow, std::string(1, fullBlock)}}});
    }

    lines.push_back({g.left, g.top + n + 2,
                     {{attributeBox, cornerBottomLeft + repeated(horizontal, w - 2) + cornerBottomRight},
                      {attributeShadow, std::string(1, fullBlock)}}});
    // The leading space shifts the shadow one column right, so it meets the blocks beside the box.
    lines.push_back({g.left, g.top + n + 3, {{attributeShadow, " " + repeated(halfBlockUpper, w)}}});
    return lines;
}

// Stops at both ends instead of wrapping. entryCount must be at least 1, as 0 would give -1 on the
// down key.
int menuSelectionAfter(int selected, int key, int entryCount) {
    if (key == keyUp) return std::max(selected - 1, 0);
    if (key == keyDown) return std::min(selected + 1, entryCount - 1);
    return selected;
}
