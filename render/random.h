#pragma once
// The run-time's random generator: a 64-bit linear congruential generator whose state starts
// at 1; each call returns bits 32..62 of the new state. The benchmark draws from one
// program-wide instance; threads and tests hold their own.

#include <cstdint>

struct Random {
    uint64_t state = 1;

    uint32_t next() {
        state = state * 6364136223846793005ull + 1ull;
        return uint32_t(state >> 32) & 0x7fffffffu;
    }
};

Random& programRandom();

// Uniform in [0, 0.99607843] from four draws of `draw`: each taken modulo 255 (so no byte is
// ever 255 and the result never reaches 1), the first in the lowest byte.
template <class Draw>
float randomUnitFrom(Draw&& draw) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= (uint32_t(draw()) % 255u) << (8 * i);
    return float(u) * 2.3283064e-10f;  // 2^-32
}

inline float randomUnit(Random& random) {
    return randomUnitFrom([&random] { return random.next(); });
}
