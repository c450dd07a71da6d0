// The whole rendering path on a small hand-made scene, compared bit for bit with a committed
// picture: spheres, a floor plane with the checkerboard that is both lit and glossy, a black
// glossy sphere, a triangle-mesh wall, two lights, soft shadows, depth of field.
//
// After an intended change to the renderer's output, rewrite the picture and commit it:
//   LUMEN_UPDATE_GOLDEN=1 build/release/tests/render_tests --gtest_filter='Golden.*'
// and look at tests/render/data/golden_scene.pfm before committing.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/render/render_fixtures.h"

namespace {

constexpr int width = 32;
constexpr int height = 16;
const std::string goldenPath = std::string(LUMEN_SOURCE_DIR) + "/tests/render/data/golden_scene.pfm";

Scene goldenScene() {
    Scene scene;
    SceneHeader& h = scene.header;
    h.samplesPerPixel = 4;
    h.shadowSamples = 2;
    h.reflectionSamples = 2;
    h.secondaryReflectionSamples = 1;
    h.ambient = vec3(0.05f, 0.05f, 0.08f);
    h.aperture = 0.01f;
    h.focusFactor = 6.9f;
    scene.jitterDirections = {{-0.57284975f, 0.43113044f, -0.69711524f}, {-0.38933694f, 0.50563467f, 0.7699027f},
                              {0.13030583f, -0.97742844f, 0.16629525f},  {-0.9670517f, 0.15566848f, -0.20144053f},
                              {-0.6264985f, 0.7488715f, -0.21608075f},   {0.95407975f, 0.03558716f, -0.2974311f},
                              {0.09830488f, -0.798153f, -0.5943803f},    {-0.75147223f, -0.5727204f, 0.32753766f}};
    scene.lights.push_back(Light{{2.0f, 4.0f, 3.0f}, 12.0f, {1.0f, 0.9f, 0.8f}, 1.0f});
    scene.lights.push_back(Light{{-3.0f, 2.0f, 1.0f}, 6.0f, {0.5f, 0.6f, 1.0f}, 0.5f});

    Material floor{0.6f, 0.4f, 0.9f, 0.2f, {0.8f, 0.7f, 0.4f}, 1};
    scene.objects.push_back(
        planeObject(vec3(0.0f), vec3(0.0f, 1.0f, 0.0f), {-3.0f, -0.001f, -3.0f}, {3.0f, 0.001f, 3.0f}, floor));
    scene.objects.push_back(sphereObject({-0.8f, 0.5f, 0.0f}, 0.5f, coloured(2.4f, 0.05f, 0.02f)));
    scene.objects.push_back(sphereObject({0.7f, 0.6f, -0.3f}, 0.6f, mirrorMaterial(vec3(0.0f), 0.95f, 0.3f)));
    addMesh(scene,
            {{{-2.0f, 0.0f, -2.0f}, {-2.0f, 2.0f, -2.0f}, {2.0f, 0.0f, -2.0f}},
             {{2.0f, 0.0f, -2.0f}, {-2.0f, 2.0f, -2.0f}, {2.0f, 2.0f, -2.0f}}},
            coloured(0.8f, 0.8f, 0.8f));
    buildFlatHierarchy(scene);
    aimCamera(scene, {0.0f, 1.5f, 4.0f}, {0.0f, 0.5f, 0.0f}, width, height);
    return scene;
}

// Four tiles, in an order that starts away from the corner.
std::vector<vec3> renderGolden() {
    const Scene scene = goldenScene();
    Random random;
    RenderTarget target(scene, width, height, random);
    target.renderRect(16, 8, 32, 16);
    target.renderRect(0, 0, 16, 8);
    target.renderRect(16, 0, 32, 8);
    target.renderRect(0, 8, 16, 16);
    return target.pixels;
}

// PFM: "PF", size, -1.0 (little-endian), then rows of RGB floats from the bottom up.
void writePfm(const std::string& path, const std::vector<vec3>& pixels) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fprintf(f, "PF\n%d %d\n-1.0\n", width, height);
    for (int y = height - 1; y >= 0; --y) std::fwrite(&pixels[size_t(y * width)], sizeof(vec3), width, f);
    std::fclose(f);
}

bool readPfm(const std::string& path, std::vector<vec3>& pixels) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[3] = {}, scale[16] = {};
    int w = 0, h = 0;
    const bool ok = std::fscanf(f, "%2s %d %d %15s", magic, &w, &h, scale) == 4 && std::strcmp(magic, "PF") == 0 &&
                    std::strcmp(scale, "-1.0") == 0 && w == width && h == height && std::fgetc(f) == '\n';
    pixels.assign(size_t(width * height), vec3(0.0f));
    size_t rows = 0;
    if (ok)
        for (int y = height - 1; y >= 0; --y) rows += std::fread(&pixels[size_t(y * width)], sizeof(vec3), width, f) == width;
    std::fclose(f);
    return ok && rows == size_t(height);
}

}  // namespace

TEST(Golden, SmallSceneMatchesTheCommittedPicture) {
    static_assert(sizeof(vec3) == 12);
    const std::vector<vec3> pixels = renderGolden();
    if (const char* update = std::getenv("LUMEN_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        writePfm(goldenPath, pixels);
        GTEST_SKIP() << "rewrote " << goldenPath;
    }
    std::vector<vec3> expected;
    ASSERT_TRUE(readPfm(goldenPath, expected)) << goldenPath;
    int differing = 0, first = -1;
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (std::memcmp(&pixels[i], &expected[i], sizeof(vec3)) != 0) {
            if (first < 0) first = int(i);
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "first at (" << first % width << ", " << first / width << "): got ("
                            << pixels[size_t(first < 0 ? 0 : first)].x << ", ...)";
}

// The picture is worth comparing: most pixels are lit, some are black (sky), none is NaN.
TEST(Golden, PictureHasContent) {
    const std::vector<vec3> pixels = renderGolden();
    int lit = 0, black = 0;
    for (const vec3& p : pixels) {
        ASSERT_FALSE(std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z));
        lit += p.x + p.y + p.z > 0.05f;
        black += p == vec3(0.0f);
    }
    EXPECT_GT(lit, width * height / 2);
    EXPECT_GT(black, 0);
}
