#pragma once
// The closing screen: a red box of sixteen rows between bright white margins, then the score
// line on standard output when the run produced a score.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/console.h"

inline constexpr int closingRowWidth = 76;

// The mode the run used; nullopt is VGA mode 13h.
struct ModeDescription {
    int width;
    int height;
    int bitsPerPixel;
};

// The attributes of the ten characters of "easter egg": blue, green, cyan and yellow on red in
// turn, the space keeping the colour of the letter before it.
std::array<uint8_t, 10> easterEggAttributes();

// The sixteen rows of the box, each exactly 76 columns.
std::vector<std::vector<TextSegment>> closingRows(bool vesaActive);

// Everything written to the console after the clear: the margins, the rows, and the move of
// the cursor to column 1 of row 18.
std::vector<TextSegment> closingScreenSegments(bool vesaActive);

// The score line, present only when a pass over all tiles was completed since the last restart
// (the blend weight has left 1.0).
std::optional<std::string> scoreLine(float score, float blendWeight, std::optional<ModeDescription> mode);

void showClosingScreen(float score, float blendWeight, std::optional<ModeDescription> mode);
