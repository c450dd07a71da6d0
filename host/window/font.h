#pragma once
// The 8 x 16 text-mode font for the 256 characters of code page 437, of this project's own
// drawing: one byte per glyph row, the leftmost pixel in the top bit.

#include <array>
#include <cstdint>

using Glyph = std::array<uint8_t, 16>;

const Glyph& fontGlyph(uint8_t code);
