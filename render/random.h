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

// Uniform in [0, 0.99607843]: four draws modulo 255, one byte each from the lowest up.
float randomUnit(Random& random);
