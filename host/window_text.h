#pragma once
// The text screen as a picture for the window when there is no terminal to show it in.

#include <cstdint>
#include <vector>

#include "pc/machine.h"

// 8-bit RGB triples, top row first; `width` x `height` are set to the picture's size.
void renderTextScreen(const pc::TextScreen& screen, std::vector<uint8_t>& rgb, int& width, int& height);
