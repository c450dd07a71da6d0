/*
 * Checks which pixels a render target writes, how many random values it draws, and how a small
 * preview is spread over a full picture. The rendering tests bind a scene and a generator to a
 * target, fill the pixels with a marker value, call renderRect, then look at the pixels and at the
 * generator's state. The target advances the caller's own generator, so draws can be counted from
 * outside. The preview tests bypass rendering and write the pixels by hand.
 */
#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/render/render_fixtures.h"

namespace {

// Marks a pixel as untouched. The black of a missed ray cannot be mistaken for it.
const vec3 sentinel(7.0f, 8.0f, 9.0f);

// A lit sphere filling the middle of an 8 x 8 picture, with one light and shadow rays.
Scene sphereScene() {
    Scene scene;
    scene.jitterDirections = {vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f)};
    scene.lights.push_back(Light{vec3(2.0f, 3.0f, 4.0f), 20.0f, vec3(1.0f), 1.0f});
    scene.objects.push_back(sphereObject(vec3(0.0f), 1.0f, coloured(vec3(0.8f))));
    buildFlatHierarchy(scene);
    // From distance 4 the unit sphere spans asin(1/4), about 14.5 degrees, either side of the axis
    // of a 45 degree view. That is 0.62 of the way to the edge, or 2.5 of 4 pixels, so the border
    // sees empty space.
    aimCamera(scene, vec3(0.0f, 0.0f, 4.0f), vec3(0.0f), 8, 8);
    return scene;
}

}  // namespace

TEST(RenderTarget, StartsBlack) {
    const Scene scene;
    const RenderTarget target(scene, 5, 3);
    EXPECT_EQ(target.pixels, std::vector<vec3>(15, vec3(0.0f)));
    EXPECT_EQ(target.shading.scene, &scene);
}

TEST(RenderRect, EmptyRectangleWritesAndDrawsNothing) {
    struct Case {
        int32_t x0, y0, x1, y1;
    };
    // Zero width, zero height, then limits the wrong way round in x (5 to 3) and in y (6 to 2).
    const Case cases[] = {{0, 0, 0, 8}, {0, 0, 8, 0}, {5, 0, 3, 8}, {0, 6, 8, 2}};
    const Scene scene = sphereScene();
    for (const Case& c : cases) {
        Random random;
        RenderTarget target(scene, 8, 8, random);
        target.pixels.assign(64, sentinel);
        target.renderRect(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(target.pixels, std::vector<vec3>(64, sentinel)) << c.x0 << "," << c.y0 << "," << c.x1 << "," << c.y1;
        EXPECT_EQ(random.state, Random{}.state);
    }
}

// Nothing to hit: the draws are the primary sample's own, and the pixel is black.
TEST(RenderRect, DrawsPerPrimarySampleWhenEverythingMisses) {
    struct Case {
        const char* name;
        int32_t samplesPerPixel;
        float aperture;
        // Total for the single pixel rendered: 8 x 8 = 64, 3 x 8 = 24, and 8 x (8 + 12) = 160.
        int draws;
    };
    const Case cases[] = {
        {"eight samples, no depth of field: eight draws each", 8, 0.0f, 64},
        {"three samples", 3, 0.0f, 24},
        {"depth of field adds twelve per sample", 8, 0.05f, 160},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.header.samplesPerPixel = c.samplesPerPixel;
        scene.header.aperture = c.aperture;
        aimCamera(scene, vec3(0.0f, 0.0f, 4.0f), vec3(0.0f), 2, 2);
        Random random;
        RenderTarget target(scene, 2, 2, random);
        target.pixels.assign(4, sentinel);
        // The far limits are exclusive, so this is the one pixel at index 0 x 2 + 1 = 1, with a
        // neighbour to the left (0) and one in the row below (2).
        target.renderRect(1, 0, 2, 1);
        EXPECT_EQ(drawsBetween(Random{}, random), c.draws) << c.name;
        EXPECT_EQ(target.pixels[1], vec3(0.0f)) << c.name;
        EXPECT_EQ(target.pixels[0], sentinel) << c.name;
        EXPECT_EQ(target.pixels[2], sentinel) << c.name;
    }
}

TEST(RenderRect, WritesOnlyItsRectangle) {
    const Scene scene = sphereScene();
    Random random;
    RenderTarget target(scene, 8, 8, random);
    target.pixels.assign(64, sentinel);
    target.renderRect(2, 3, 6, 5);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 5;
            EXPECT_EQ(target.pixels[size_t(y * 8 + x)] != sentinel, inside) << x << "," << y;
        }
    }
    // The centre looks at the lit sphere.
    EXPECT_GT(target.pixels[4 * 8 + 4].x, 0.1f);
}

TEST(RenderRect, SecondRenderOfTheSameRectangleHasOtherNoise) {
    const Scene scene = sphereScene();
    Random random;
    RenderTarget target(scene, 8, 8, random);
    target.renderRect(0, 0, 8, 8);
    const std::vector<vec3> first = target.pixels;
    // The generator carries on from where the first pass left it; resetting it in between would
    // repeat the same picture.
    target.renderRect(0, 0, 8, 8);
    EXPECT_NE(target.pixels, first);
}

// The preview has a sixteenth of the width and the height. Columns map by x / 16 in both
// cases; rows by y / 16 only where the height is a multiple of 16.
TEST(StretchPreview, EveryFullPixelTakesItsScaledPreviewPixel) {
    struct Case {
        int32_t width, height;
        int32_t (*previewRow)(int32_t y);
    };
    // 600 / 16 rounds down to 37 preview rows, so row 16 gives 37 x 16 / 600 = 0, where y / 16
    // would give 1.
    const Case cases[] = {
        {320, 240, [](int32_t y) { return y / 16; }},
        {800, 600, [](int32_t y) { return (37 * y) / 600; }},
    };
    const Scene scene;
    for (const Case& c : cases) {
        RenderTarget full(scene, c.width, c.height);
        RenderTarget preview(scene, c.width / 16, c.height / 16);
        // Storing the pixel's own index lets a stretched value tell which preview pixel it came
        // from.
        for (size_t i = 0; i < preview.pixels.size(); ++i) preview.pixels[i] = vec3(float(i), 0.0f, 0.0f);
        stretchPreview(full, preview);
        int wrong = 0;
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                wrong += full.pixels[size_t(y * c.width + x)].x != float(c.previewRow(y) * preview.width + x / 16);
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
    }
    // 800 x 600: row 32 takes preview row 1 (not 2), the last row preview row 36 (row 37 does not exist).
    RenderTarget full(scene, 800, 600);
    RenderTarget preview(scene, 50, 37);
    for (size_t i = 0; i < preview.pixels.size(); ++i) preview.pixels[i] = vec3(float(i), 0.0f, 0.0f);
    stretchPreview(full, preview);
    EXPECT_EQ(full.pixels[32 * 800].x, float(1 * 50));
    // Row 37 x 599 / 600 = 36 and column 799 / 16 = 49 make 1849, the last preview pixel.
    EXPECT_EQ(full.pixels[599 * 800 + 799].x, float(36 * 50 + 49));
}
