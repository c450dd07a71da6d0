#pragma once
// Presentation: presentFrame shows a render target with the overlays, the crosshair and the
// score. In a VESA mode one of four presenters draws the whole frame into the mode's back
// buffer, in the mode's pixel format, and vbeFlip copies it to the screen; in mode 13h the VGA
// presenter (video/vga.h) writes palette indices straight to the screen.
//
// Pixel formats, from channel bytes R, G, B:
//   32: word R << 16 | G << 8 | B (bytes B, G, R, 0); crosshair 0xFFFFFFFF
//   24: bytes B, G, R; crosshair FF FF FF
//   16: word (R >> 3) << 11 | (G >> 2) << 5 | B >> 3; crosshair 0xFFFF
//   15: word (R >> 3) << 10 | (G >> 3) << 5 | B >> 3; crosshair 0x7FFF

#include <cstdint>

#include "render/render.h"

// The mouse as the last poll left it; presentation draws the crosshair from it. The program's
// own is in app/mouse.h.
struct MouseState {
    bool present;              // a mouse driver answered
    uint16_t buttons;          // bit 0 left, bit 1 right, bit 2 middle
    uint32_t x;                // in screen pixels, not clamped
    uint32_t y;
    uint16_t crosshairFrames;  // the crosshair shows while this is not 0
};

// A picture laid out like a VESA back buffer: width x height pixels of one format, top row
// first, rows without a gap.
struct Surface {
    uint8_t* bytes;
    uint32_t width;
    uint32_t height;
};

// Shows `target` on the active mode (currentMode, or mode 13h when it is null) with the score
// formatted "%.0f", the crosshair of `mouse`, and the centre panel only while `overlayShown`.
void presentFrame(const RenderTarget& target, float score, bool overlayShown, const MouseState& mouse);

// Draw one whole frame into `surface`: the target scaled to it, the bars, the panel when
// `overlayShown`, the crosshair of `mouse` and `scoreText`.
void presentVesa32(const Surface& surface, const RenderTarget& target, bool overlayShown, const char* scoreText, const MouseState& mouse);
void presentVesa24(const Surface& surface, const RenderTarget& target, bool overlayShown, const char* scoreText, const MouseState& mouse);
void presentVesa16(const Surface& surface, const RenderTarget& target, bool overlayShown, const char* scoreText, const MouseState& mouse);
void presentVesa15(const Surface& surface, const RenderTarget& target, bool overlayShown, const char* scoreText, const MouseState& mouse);

// The presenter of `bitsPerPixel` (32, 24, 16 or 15); false, drawing nothing, for any other.
bool presentVesa(uint32_t bitsPerPixel, const Surface& surface, const RenderTarget& target, bool overlayShown, const char* scoreText,
                 const MouseState& mouse);

// The same frames drawn the plain way, pixel by pixel with the depth chosen per pixel: the
// reference the presenters above must equal byte for byte.
bool presentVesaReference(uint32_t bitsPerPixel, const Surface& surface, const RenderTarget& target, bool overlayShown,
                          const char* scoreText, const MouseState& mouse);
