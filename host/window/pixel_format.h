#pragma once
// The texture format of a mode, apart from SDL's window so that it is tested without a display.

#include <cstdint>

#include "pc/machine.h"

// The SDL pixel format that holds a VESA mode's pixels as they are in video memory, so a frame
// goes to the window's texture without conversion; 0 when none does (mode 13h, text, an unusual
// channel layout), and the frame is converted to RGB first.
uint32_t nativePixelFormat(const pc::VideoState& video);
