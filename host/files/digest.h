#pragma once
// The fingerprints of the scene image and of a rendered picture: SHA-256 from Nettle.

#include <cstddef>
#include <string>

// The SHA-256 digest of `bytes` bytes at `data`, as 64 lower-case hex digits.
std::string sha256Hex(const void* data, size_t bytes);
