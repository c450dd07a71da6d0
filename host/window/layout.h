#pragma once
// The window's arithmetic, apart from SDL so that it is tested without a display: the integer
// scale that fits the desktop, the texture format of a mode, picture positions to the mouse
// driver's 640 x 200 positions, SDL keys to the PC keyboard's bytes, and the screenshot's
// file name.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"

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

// The SDL pixel format that holds a VESA mode's pixels as they are in video memory, so a frame
// goes to the window's texture without conversion; 0 when none does (mode 13h, text, an unusual
// channel layout), and the frame is converted to RGB first.
uint32_t nativePixelFormat(const pc::VideoState& video);

// The bytes an SDL key press gives the program: Enter, Esc, Backspace, Tab and the extended keys
// (arrows, F1..F11, Home, End, Page Up and Down, Insert, Delete as 0 and the scan code). Printable
// characters come from text input instead, so they give nothing here.
std::vector<uint8_t> keyDownBytes(int32_t sdlKeycode, uint16_t sdlModifiers);

// The bytes of typed text (UTF-8 from SDL's text input) in code page 437; characters the code page
// lacks are dropped.
std::vector<uint8_t> textInputBytes(const char* utf8);

// "lumenrun-YYYYMMDD-HHMMSS.png" for a local time.
std::string screenshotFileName(const std::tm& localTime);
