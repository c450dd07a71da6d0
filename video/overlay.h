#pragma once
// The overlay layout that every presenter follows on a W x H screen (320 x 200 in mode 13h):
// the top bar centred at row 0, the bottom bar centred on the last 28 rows, the panel in the
// middle, the crosshair, and the score text last. Divisions truncate toward zero, so on a
// screen narrower than an image its left column is negative and the presenters clip.

#include <cstdint>
#include <cstring>

#include "video/images.h"

inline int32_t barLeft(int32_t screenWidth) { return (screenWidth - topBarImage.width) / 2; }
inline int32_t bottomBarTop(int32_t screenHeight) { return screenHeight - bottomBarImage.height; }
inline int32_t panelLeft(int32_t screenWidth) { return (screenWidth - centrePanelImage.width) / 2; }
inline int32_t panelTop(int32_t screenHeight) { return (screenHeight - centrePanelImage.height) / 2; }

// Half the crosshair's arms: it covers (mx + i, my) and (mx, my + i) for -10 <= i <= 10.
inline constexpr int64_t crosshairReach = 10;

// The score's place on the bottom bar: the text is right-aligned on the bar's score field, which
// ends 236 columns from the bar's left edge (each character counted 8 columns wide there), and its
// glyphs start 18 rows above the screen's bottom edge, 10 rows into the bar.
inline constexpr int32_t scoreFieldEnd = 236;
inline constexpr int32_t scoreRowsAboveBottom = 18;

// The digit font: glyphs "0" to "9" side by side, 8 columns each, then "." in 2 columns.
inline constexpr int32_t digitColumns = 8;
inline constexpr int32_t digitAdvance = 9;  // one blank column between digits
inline constexpr int32_t pointFontColumn = 10 * digitColumns;
inline constexpr int32_t pointColumns = 2;
inline constexpr int32_t pointAdvance = 3;

// Calls plot(x, y, index) for every drawn pixel of the score text, in drawing order: digits are
// 8 x 8 glyphs advancing 9 columns, "." is 2 x 8 advancing 3, any other character is skipped,
// and font index 0 is not drawn. x may fall outside the screen; the caller clips.
template <class Plot>
void forEachScorePixel(const char* text, int32_t screenWidth, int32_t screenHeight, Plot&& plot) {
    const int32_t n = int32_t(std::strlen(text));
    int32_t x = barLeft(screenWidth) + scoreFieldEnd - digitColumns * n;
    const int32_t top = screenHeight - scoreRowsAboveBottom;
    for (const char* c = text; *c; ++c) {
        int32_t fontColumn, columns, advance;
        if (*c >= '0' && *c <= '9') {
            fontColumn = digitColumns * (*c - '0');
            columns = digitColumns;
            advance = digitAdvance;
        } else if (*c == '.') {
            fontColumn = pointFontColumn;
            columns = pointColumns;
            advance = pointAdvance;
        } else {
            continue;
        }
        for (int32_t r = 0; r < digitFont.height; ++r)
            for (int32_t k = 0; k < columns; ++k) {
                const uint8_t index = digitFont.pixels[size_t(r) * size_t(digitFont.width) + size_t(fontColumn + k)];
                if (index != 0) plot(x + k, top + r, index);
            }
        x += advance;
    }
}
