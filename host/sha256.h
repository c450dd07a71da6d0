#pragma once
// SHA-256 (FIPS 180-4), enough to fingerprint the scene image and a rendered picture.

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
    uint32_t state[8];
    uint8_t block[64];
    size_t blockBytes = 0;
    uint64_t totalBytes = 0;

    Sha256();
    void add(const void* data, size_t bytes);
    // The digest as 64 lower-case hex digits. Call once, at the end.
    std::string hex();
};

std::string sha256Hex(const void* data, size_t bytes);
