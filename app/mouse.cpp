/*
 * Turns driver polls into a screen position, button bits and a crosshair countdown, held in one
 * global that the loop reads. mouseInit must find a driver before mousePoll does anything, and
 * mousePoll scales to whichever mode is current at that moment.
 */
#include "app/mouse.h"

#include "pc/platform.h"
#include "video/vbe.h"

MouseState mouseState{};

namespace {

constexpr uint8_t mouseInterrupt = 0x33;
constexpr uint16_t crosshairDuration = 16;

pc::RealModeRegisters mouseCall(uint16_t function) {
    pc::RealModeRegisters r{};
    r.eax = function;
    pc::realModeInterrupt(mouseInterrupt, r);
    return r;
}

}  // namespace

bool updateMouseState(MouseState& s, uint16_t buttons, uint16_t driverX, uint16_t driverY, uint32_t width,
                      uint32_t height) {
    // Driver x 639 on a 320-wide screen gives 204480 / 640 = 319; the product needs more than 16
    // bits.
    const uint32_t x = uint32_t(driverX) * width / 640u;
    const uint32_t y = uint32_t(driverY) * height / 200u;
    if (x == s.x && y == s.y && buttons == s.buttons) {
        if (s.crosshairFrames != 0) --s.crosshairFrames;
        return false;
    }
    s.x = x;
    s.y = y;
    s.buttons = buttons;
    s.crosshairFrames = crosshairDuration;
    return true;
}

void mouseInit() {
    mouseState.present = false;
    mouseState.buttons = 0;
    mouseState.x = 0;
    mouseState.y = 0;
    mouseState.crosshairFrames = 0;
    // Function 0 resets the driver and answers FFFFh in AX when one is installed.
    mouseState.present = (mouseCall(0).eax & 0xFFFF) == 0xFFFF;
}

bool mousePoll() {
    if (!mouseState.present) return false;
    const pc::RealModeRegisters r = mouseCall(3);
    const uint32_t width = currentMode ? currentMode->width : 320u;
    const uint32_t height = currentMode ? currentMode->height : 200u;
    return updateMouseState(mouseState, uint16_t(r.ebx), uint16_t(r.ecx), uint16_t(r.edx), width, height);
}

void mouseReset() { mouseCall(0); }
