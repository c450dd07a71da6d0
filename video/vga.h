#pragma once
// VGA mode 13h output: 320 x 200 pixels of palette indices. The palette is a colour cube of
// 7 red, 9 green and 4 blue levels, index 36r + 4g + b (0 to 251), with gamma-shaped spacing;
// three tables map a channel byte to its level's share of the index.

#include <array>
#include <cstdint>

#include "render/render.h"
#include "video/present.h"

inline constexpr uint32_t vgaWidth = 320;
inline constexpr uint32_t vgaHeight = 200;

// The palette index of bytes (R, G, B) is redLevel[R] + greenLevel[G] + blueLevel[B].
struct VgaLevels {
    std::array<uint8_t, 256> redLevel;
    std::array<uint8_t, 256> greenLevel;
    std::array<uint8_t, 256> blueLevel;

    uint8_t index(uint8_t r, uint8_t g, uint8_t b) const { return uint8_t(redLevel[r] + greenLevel[g] + blueLevel[b]); }
    uint8_t index(uint32_t rgb) const { return index(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }
};

VgaLevels makeVgaLevels();
// The tables of the program, filled by vgaInit.
extern VgaLevels vgaLevels;

// The 6-bit DAC values of palette entry `index` (0 to 251).
struct DacColour {
    uint8_t red, green, blue;
};
DacColour vgaDacColour(uint32_t index);

// Fills vgaLevels, sets mode 13h and loads DAC entries 0 to 251.
void vgaInit();

// Draws a frame straight to the mode 13h screen with vgaLevels, then reports it complete.
void presentVga(const RenderTarget& target, const char* scoreText, bool overlayShown, const MouseState& mouse);
// The same frame into `screen` (320 x 200 bytes), for tests and benchmarks.
void drawVgaFrame(uint8_t* screen, const RenderTarget& target, const char* scoreText, bool overlayShown, const MouseState& mouse,
                  const VgaLevels& levels);
// The same frame drawn pixel by pixel, each straight from the layout functions of video/overlay.h
// and `levels`: the reference for the above.
void drawVgaFrameReference(uint8_t* screen, const RenderTarget& target, const char* scoreText, bool overlayShown,
                           const MouseState& mouse, const VgaLevels& levels);
