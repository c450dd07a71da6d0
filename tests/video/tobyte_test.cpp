/*
 * Pins down toByte at its edges: 1 and above and NaN give 255, zero and below give 0, values
 * between are truncated, 0.5 to 127.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "video/tobyte.h"

TEST(ToByte, Channels) {
    struct Case {
        float c;
        int expected;
    };
    const Case cases[] = {
        {1.0f, 255}, {2.4f, 255}, {std::numeric_limits<float>::infinity(), 255}, {0.999f, 254}, {0.5f, 127},
        {1.0f / 255.0f, 1}, {0.0f, 0}, {-0.0f, 0}, {-0.5f, 0}, {-std::numeric_limits<float>::infinity(), 0},
        {std::nanf(""), 255},
    };
    for (const Case& c : cases) EXPECT_EQ(int(toByte(c.c)), c.expected) << c.c;
}
