/*
 * Arithmetic and lookups between the machine's screen and SDL, keeping no state between calls. A
 * mode's size first becomes a display size, and the window scale and mouse mapping both start from
 * that, not from the mode's own pixels. Key presses and typed text reach bytes by separate paths,
 * so a printable key is not entered twice.
 */
#include "host/window/layout.h"

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_pixels.h>

#include <algorithm>
#include <cstdio>

#include "host/terminal/keys.h"

DisplaySize displaySizeOf(int modeWidth, int modeHeight) {
    if (modeWidth == 320 && modeHeight == 200) return {320, 240};
    return {modeWidth, modeHeight};
}

int windowScale(DisplaySize display, int desktopWidth, int desktopHeight, int requested) {
    if (requested > 0) return requested;
    if (display.width <= 0 || display.height <= 0) return 1;
    // The tighter direction decides: 640 x 480 on 1920 x 1080 gives min(3, 2) = 2. A desktop
    // smaller than the picture gives 0, raised to 1 below.
    int scale = std::min(desktopWidth / display.width, desktopHeight / display.height);
    return std::max(scale, 1);
}

uint32_t nativePixelFormat(const pc::VideoState& v) {
    auto layout = [&](int bytes, int red, int green, int blue, int redSize, int greenSize, int blueSize) {
        return v.bytesPerPixel == bytes && v.redPosition == red && v.greenPosition == green &&
               v.bluePosition == blue && v.redSize == redSize && v.greenSize == greenSize && v.blueSize == blueSize;
    };
    if (v.kind != pc::VideoKind::vesa) return 0;
    if (layout(4, 16, 8, 0, 8, 8, 8)) return SDL_PIXELFORMAT_RGB888;  // bytes B, G, R, unused
    // SDL names this format by byte order in memory, but the packed ones from the high bits down.
    if (layout(3, 16, 8, 0, 8, 8, 8)) return SDL_PIXELFORMAT_BGR24;   // bytes B, G, R
    if (layout(2, 11, 5, 0, 5, 6, 5)) return SDL_PIXELFORMAT_RGB565;
    if (layout(2, 10, 5, 0, 5, 5, 5)) return SDL_PIXELFORMAT_RGB555;
    return 0;
}

std::optional<DriverPosition> driverPosition(DisplaySize display, int x, int y) {
    // Also turns away an empty display size, so the divisions below never meet 0.
    if (x < 0 || y < 0 || x >= display.width || y >= display.height) return std::nullopt;
    // On 320 x 240, (319, 239) becomes (638, 199).
    return DriverPosition{static_cast<int>(int64_t{x} * 640 / display.width),
                          static_cast<int>(int64_t{y} * 200 / display.height)};
}

std::vector<uint8_t> keyDownBytes(int32_t key, uint16_t modifiers) {
    auto extended = [](uint8_t scan) { return std::vector<uint8_t>{0, scan}; };
    switch (key) {
        case SDLK_RETURN: case SDLK_KP_ENTER: return {13};
        case SDLK_ESCAPE: return {27};
        case SDLK_BACKSPACE: return {8};
        case SDLK_TAB: return (modifiers & KMOD_SHIFT) ? extended(scanCode::shiftTab) : std::vector<uint8_t>{9};
        case SDLK_UP: return extended(scanCode::up);
        case SDLK_DOWN: return extended(scanCode::down);
        case SDLK_LEFT: return extended(scanCode::left);
        case SDLK_RIGHT: return extended(scanCode::right);
        case SDLK_HOME: return extended(scanCode::home);
        case SDLK_END: return extended(scanCode::end);
        case SDLK_PAGEUP: return extended(scanCode::pageUp);
        case SDLK_PAGEDOWN: return extended(scanCode::pageDown);
        case SDLK_INSERT: return extended(scanCode::insert);
        case SDLK_DELETE: return extended(scanCode::del);
        case SDLK_F11: return extended(scanCode::f11);
        default: break;
    }
    // These keys run in sequence in both codes, so F10 is f1 + 9; F11 needs its own case above.
    if (key >= SDLK_F1 && key <= SDLK_F10) return extended(static_cast<uint8_t>(scanCode::f1 + (key - SDLK_F1)));
    return {};
}

std::vector<uint8_t> textInputBytes(const char* utf8) {
    KeyDecoder decoder;
    std::vector<uint8_t> out;
    decodeTerminalInput(decoder, utf8, out);
    flushTerminalInput(decoder, out);
    return out;
}

std::string screenshotFileName(const std::tm& t) {
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0. takeScreenshot cuts the last four characters to
    // number duplicates, so the ending must stay that long.
    std::snprintf(name, sizeof name, "lumenrun-%04d%02d%02d-%02d%02d%02d.png", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}
