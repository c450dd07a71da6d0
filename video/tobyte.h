#pragma once
// The conversion of one linear colour channel to a byte, shared by every presenter.

#include <cstdint>

// 1.0 and above (and NaN) give 255; values above 0 scale by 255 and truncate; the rest give 0.
inline uint8_t toByte(float c) {
    if (!(c < 1.0f)) return 255;
    if (c > 0.0f) return uint8_t(c * 255.0f);
    return 0;
}
