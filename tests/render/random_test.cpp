/*
 * Pins the generator's first raw draws, then checks how four draws become one float below 1, first
 * with chosen draws and then with real ones.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "render/random.h"

TEST(Random, StartsFromStateOneAndReturnsBits32To62) {
    Random random;
    EXPECT_EQ(random.next(), 1481765933u);
    EXPECT_EQ(random.next(), 1085377743u);
    EXPECT_EQ(random.next(), 1270216262u);
}

// The four bytes form a 32-bit number that is divided by 2^32: 1, 2, 3, 4 give 04030201h, or
// 67305985 / 4294967296 = 0.01567.
TEST(RandomUnit, AssemblesFourDrawsModulo255LowestByteFirst) {
    struct Case {
        const char* name;
        std::vector<uint32_t> draws;
        float expected;
    };
    const Case cases[] = {
        {"bytes 1, 2, 3, 4 from the bottom", {1, 2, 3, 4}, 0.015670896f},
        {"255 gives the byte 0", {255, 0, 0, 0}, 0.0f},
        {"256 gives the byte 1", {256, 0, 0, 0}, 2.3283064e-10f},
        {"the top byte alone", {0, 0, 0, 1}, 0.00390625f},
        {"254 in every byte is the largest value", {254, 254, 254, 254}, 0.99607843f},
        {"the largest draw is 127 modulo 255", {2147483647u, 2147483647u, 2147483647u, 2147483647u}, 0.49803922f},
    };
    for (const Case& c : cases) {
        size_t next = 0;
        const float u = randomUnitFrom([&] { return c.draws[next++]; });
        EXPECT_EQ(u, c.expected) << c.name;
        EXPECT_EQ(next, 4u) << c.name;
    }
}

// Modulo 255 keeps the top byte at 254 or less, so results stay near 0.996 at most and cannot
// round up to 1.
TEST(RandomUnit, NeverReachesOne) {
    Random random;
    for (int i = 0; i < 100000; ++i) ASSERT_LT(randomUnit(random), 1.0f);
}
