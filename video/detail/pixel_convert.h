#pragma once
// The conversion of a run of render-target pixels to a VESA pixel format, many pixels per
// instruction (present_simd.cpp). The presenters call it once per source row.

#include <cstdint>

#include "scene/vector.h"

// `count` pixels of `source` through toByte, stored in the format of `bitsPerPixel` (32, 24,
// 16 or 15) from `out` on.
using PixelConverter = void (*)(const vec3* source, uint32_t count, uint8_t* out);
PixelConverter pixelConverter(uint32_t bitsPerPixel);
