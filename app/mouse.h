#pragma once
// The mouse driver (interrupt 33h) and the program's mouse, which the loop passes to every frame
// it presents for the crosshair. Positions come from the driver's 640 x 200 space, scaled to
// the screen.

#include <cstdint>

#include "video/present.h"

// The one mouse of the program, as the last poll left it.
extern MouseState mouseState;

// Stores a poll's buttons and the position scaled to a width x height screen (unsigned 32-bit
// arithmetic, truncating); returns true when either changed. An unchanged poll counts the
// crosshair down; a changed one shows it for 16 frames.
bool updateMouseState(MouseState& state, uint16_t buttons, uint16_t driverX, uint16_t driverY, uint32_t width,
                      uint32_t height);

// Clears mouseState and resets the driver; mouseState.present tells whether one answered.
void mouseInit();
// Polls the driver into mouseState (scaled to currentMode, or 320 x 200 in VGA mode 13h).
// Returns true when the position or the buttons changed; always false without a driver.
bool mousePoll();
// Resets the driver without touching mouseState (at shutdown).
void mouseReset();
