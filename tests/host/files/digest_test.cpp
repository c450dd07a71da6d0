#include "host/files/digest.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Known answers of SHA-256 in the lower-case hex the benchmark's results carry.
TEST(Sha256Hex, KnownAnswers) {
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits in the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256Hex(c.message.data(), c.message.size()), c.digest) << c.message.size();
}

// A picture's floats are hashed as their bytes, whatever their alignment.
TEST(Sha256Hex, HashesTheBytesOfAnyBuffer) {
    const std::vector<float> pixels(3, 0.0f);
    EXPECT_EQ(sha256Hex(pixels.data(), pixels.size() * sizeof(float)), sha256Hex(std::string(12, '\0').data(), 12));
}

}  // namespace
