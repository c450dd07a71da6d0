// Rendering through the fast ray query and through the plain walk: from the same generator
// state the same tiles come out with the same pixels, bit for bit, and the same rays cast.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "render/render.h"
#include "scene/camera.h"
#include "scene/geometry.h"

namespace {

struct Rendered {
    std::vector<vec3> pixels;
    RayCounts rays;
};

// A few 16 x 8 tiles of the start view at 640 x 480: the centre, the floor's mirror, an edge.
Rendered renderTiles(const Scene& scene, bool reference) {
    setReferenceRayQuery(reference);
    Random random;
    RenderTarget target(scene, 640, 480, random);
    Rendered out;
    target.shading.rayCounts = &out.rays;
    const int tiles[][2] = {{312, 232}, {300, 400}, {0, 0}, {624, 472}, {160, 300}};
    for (const auto& t : tiles) target.renderRect(t[0], t[1], t[0] + 16, t[1] + 8);
    setReferenceRayQuery(false);
    out.pixels = target.pixels;
    return out;
}

TEST(FastPathRender, TilesMatchThePlainWalkBitForBit) {
    Scene scene;
    Camera camera = initialCamera;
    initScene(scene, camera, ModeSize{640, 480});
    updateView(camera, scene);
    ASSERT_NE(scene.accel.built, nullptr);

    const Rendered fast = renderTiles(scene, false);
    const Rendered plain = renderTiles(scene, true);
    ASSERT_EQ(fast.pixels.size(), plain.pixels.size());
    EXPECT_EQ(std::memcmp(fast.pixels.data(), plain.pixels.data(), fast.pixels.size() * sizeof(vec3)), 0);
    EXPECT_EQ(fast.rays.primary, plain.rays.primary);
    EXPECT_EQ(fast.rays.shadow, plain.rays.shadow);
    EXPECT_EQ(fast.rays.reflection, plain.rays.reflection);
    // Lit surfaces and the mirror floor are among them.
    EXPECT_GT(fast.rays.shadow, 0u);
    EXPECT_GT(fast.rays.reflection, 0u);
}

}  // namespace
