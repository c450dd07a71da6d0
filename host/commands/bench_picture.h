#pragma once
// The picture a --bench invocation rendered, kept for the history and the report.

#include <cstdint>
#include <vector>

struct BenchPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // 8-bit RGB, top row first; empty when no run completed a pass
};
