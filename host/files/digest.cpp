/*
 * Hashes one block of memory with Nettle and spells the digest as text.
 */
#include "host/files/digest.h"

#include <nettle/sha2.h>

std::string sha256Hex(const void* data, size_t bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes, static_cast<const uint8_t*>(data));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    for (const uint8_t byte : digest) {
        // The high half goes first, so 0xa7 becomes "a7" and each byte takes exactly two
        // characters.
        hex += hexDigits[byte >> 4];
        hex += hexDigits[byte & 15];
    }
    return hex;
}
