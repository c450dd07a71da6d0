#pragma once
// Reads the score that a 32-bit VESA frame shows in its bottom bar, glyph by glyph, with the
// program's own digit font (assets/digitfont.img): the text starts at column
// (W - 320) / 2 + 236 - 8n for n characters, top row H - 18, digits 9 columns apart, and only
// the font's non-zero pixels are drawn (0xACACAC and 0xFFFFFF).

#include <optional>
#include <string>

#include "tests/e2e/e2e.h"

namespace e2e {

struct DigitFont {
    int width = 0, height = 0;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels;  // one index per pixel
};

inline DigitFont readDigitFont() {
    const std::vector<uint8_t> b = readBytes(std::filesystem::path(LUMEN_SOURCE_DIR) / "assets/digitfont.img");
    const auto word = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    DigitFont f;
    f.width = int(word(0));
    f.height = int(word(4));
    const uint32_t colours = word(8);
    for (uint32_t i = 0; i < colours; ++i) f.palette.push_back(word(12 + 4 * i));
    for (size_t i = 12 + 4 * colours; i < b.size(); ++i)
        for (int shift = 6; shift >= 0; shift -= 2) f.pixels.push_back(uint8_t(b[i] >> shift & 3));
    return f;
}

// Whether digit d is drawn with its left column at (x, y).
inline bool digitAt(const Frame32& frame, const DigitFont& font, int d, int x, int y) {
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 8; ++column) {
            const uint8_t index = font.pixels[size_t(row * font.width + 8 * d + column)];
            if (index != 0 && (frame.at(x + column, y + row) & 0xFFFFFF) != font.palette[index]) return false;
        }
    return true;
}

// The whole-number score the frame shows, or nullopt when no text of 1 to 12 digits fits.
inline std::optional<std::string> screenScore(const Frame32& frame) {
    static const DigitFont font = readDigitFont();
    const int y = frame.height - 18;
    for (int n = 12; n >= 1; --n) {  // the longest reading first: a "1" can hide in an "11"
        std::string text;
        for (int k = 0; k < n; ++k) {
            const int x = (frame.width - 320) / 2 + 236 - 8 * n + 9 * k;
            for (int d = 0; d <= 9; ++d)
                if (digitAt(frame, font, d, x, y)) {
                    text += char('0' + d);
                    break;
                }
            if (int(text.size()) != k + 1) break;
        }
        if (int(text.size()) == n) return text;
    }
    return std::nullopt;
}

}  // namespace e2e
