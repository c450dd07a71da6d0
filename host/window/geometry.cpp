/*
 * Plain arithmetic between mode, window and mouse driver coordinates, with no state.
 */
#include "host/window/geometry.h"

#include <algorithm>
#include <cstdint>

DisplaySize displaySizeOf(int modeWidth, int modeHeight) {
    if (modeWidth == 320 && modeHeight == 200) return {320, 240};
    return {modeWidth, modeHeight};
}

int windowScale(DisplaySize display, int desktopWidth, int desktopHeight, int requested) {
    if (requested > 0) return requested;
    if (display.width <= 0 || display.height <= 0) return 1;
    // The tighter direction decides: 320 x 240 on 1920 x 1080 allows 6 and 4, so 4.
    int scale = std::min(desktopWidth / display.width, desktopHeight / display.height);
    return std::max(scale, 1);
}

std::optional<DriverPosition> driverPosition(DisplaySize display, int x, int y) {
    if (x < 0 || y < 0 || x >= display.width || y >= display.height) return std::nullopt;
    // The bounds check keeps results in range: in 320 x 240, (319, 239) becomes (638, 199).
    return DriverPosition{static_cast<int>(int64_t{x} * 640 / display.width),
                          static_cast<int>(int64_t{y} * 200 / display.height)};
}
