/*
 * Turns SDL keyboard events into the bytes a PC program reads. keyDownBytes covers Enter, Escape,
 * the arrows and other special keys by key code, while textInputBytes sends typed text through the
 * decoder the terminal uses.
 */
#include "host/window/keys.h"

#include <SDL2/SDL_keycode.h>

#include "host/terminal/keys.h"

std::vector<uint8_t> keyDownBytes(int32_t key, uint16_t modifiers) {
    // A zero byte announces that a scan code follows, so such a key is two bytes.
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
    // SDL numbers F1 to F10 consecutively, so F3 becomes scanCode::f1 + 2; F11 has its own case
    // above.
    if (key >= SDLK_F1 && key <= SDLK_F10) return extended(static_cast<uint8_t>(scanCode::f1 + (key - SDLK_F1)));
    return {};
}

std::vector<uint8_t> textInputBytes(const char* utf8) {
    KeyDecoder decoder;
    std::vector<uint8_t> out;
    decodeTerminalInput(decoder, utf8, out);
    // The decoder lasts for this call alone, so whatever it still holds is drained now.
    flushTerminalInput(decoder, out);
    return out;
}
