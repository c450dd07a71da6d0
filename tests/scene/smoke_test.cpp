/*
 * Checks that a default-constructed Scene builds and starts 960 pixels wide.
 */
#include <gtest/gtest.h>
#include "scene/scene.h"
TEST(Smoke, Builds) { Scene s; EXPECT_EQ(s.header.renderWidth, 960); }
