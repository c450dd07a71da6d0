#pragma once
// Where the picture sits in the window, apart from SDL so that it is tested without a display: the
// size a monitor shows a mode at, the integer scale that fits the desktop, and picture positions
// as the mouse driver's 640 x 200 positions.

#include <optional>

// The size a monitor shows a mode at: mode 13h's 320 x 200 pixels fill a 4:3 screen, as 320 x 240.
struct DisplaySize {
    int width = 0;
    int height = 0;
};
DisplaySize displaySizeOf(int modeWidth, int modeHeight);

// The scale to open the window at: `requested` when it is not 0, otherwise the largest integer
// scale at which the display size fits the desktop's usable area (at least 1).
int windowScale(DisplaySize display, int desktopWidth, int desktopHeight, int requested);

// A position on the picture, in display pixels (0..width-1, 0..height-1 of the display size), as
// the mouse driver's position (0..639, 0..199); nothing when the position is off the picture.
struct DriverPosition {
    int x = 0, y = 0;
};
std::optional<DriverPosition> driverPosition(DisplaySize display, int x, int y);
