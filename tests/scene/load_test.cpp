// Loading scene images: the counted blocks, the derived triangle fields, every way an image
// can be too short (each one ends the process with "Error" on standard output and status 1),
// and what reloading keeps.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "scene/fatal.h"
#include "scene/scene.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Record sizes of the seven blocks, in image order.
constexpr size_t recordSizes[7] = {92, 32, 28, 28, 72, 12, 1};
constexpr size_t triangleBlock = 4;

// A header whose every byte differs from the defaults, so a copy that skips or moves bytes shows.
Bytes header() {
    Bytes b(sizeof(SceneHeader));
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

void putCount(Bytes& image, uint32_t count) {
    const size_t at = image.size();
    image.resize(at + 4);
    std::memcpy(image.data() + at, &count, 4);
}

template <typename Record>
void putRecords(Bytes& image, const std::vector<Record>& records) {
    putCount(image, uint32_t(records.size()));
    const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
    image.insert(image.end(), bytes, bytes + records.size() * sizeof(Record));
}

// A header and seven empty blocks: 328 bytes.
Bytes emptyImage() {
    Bytes image = header();
    for (int k = 0; k < 7; ++k) putCount(image, 0);
    return image;
}

// Empty blocks up to `block`, which has `count` records of which only `present` bytes follow.
Bytes cutImage(size_t block, uint32_t count, size_t present) {
    Bytes image = header();
    for (size_t k = 0; k < block; ++k) putCount(image, 0);
    putCount(image, count);
    image.resize(image.size() + present, 0x5A);
    return image;
}

Triangle triangle(vec3 a, vec3 b, vec3 c) {
    Triangle t;
    std::memset(&t, 0xEE, sizeof t);  // the derived fields must be overwritten
    t.vertex0 = a;
    t.vertex1 = b;
    t.vertex2 = c;
    return t;
}

// One record in every block, each with distinct bytes, and two trailing bytes.
Bytes fullImage() {
    Bytes image = header();
    SceneObject object;
    std::memset(&object, 0x3C, sizeof object);
    object.kind = 9;  // the loader does not look at kinds
    putRecords(image, std::vector<SceneObject>{object});
    putRecords(image, std::vector<Light>{{vec3(1, 2, 3), 4, vec3(5, 6, 7), 0.5f}});
    putRecords(image, std::vector<BoundsRange>{{3, 1, vec3(-1), vec3(1)}});
    putRecords(image, std::vector<BoundsRange>{{0, 0, vec3(-2), vec3(2)}, {2, -1, vec3(0), vec3(0)}});
    putRecords(image, std::vector<Triangle>{triangle(vec3(1, 1, 1), vec3(4, 1, 1), vec3(1, 5, 1)),
                                            triangle(vec3(0, 0, 0), vec3(1, 1, 1), vec3(2, 2, 2))});
    putRecords(image, std::vector<vec3>{vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, 1)});
    putRecords(image, Bytes{7, 8, 9});
    image.push_back(0xFF);
    image.push_back(0xFE);
    return image;
}

Scene load(const Bytes& image) {
    Scene s;
    loadScene(s, image.data(), uint32_t(image.size()));
    return s;
}

template <typename Record>
bool sameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Record)) == 0);
}

bool sameScene(const Scene& a, const Scene& b) {
    return std::memcmp(&a.header, &b.header, sizeof a.header) == 0 && sameRecords(a.objects, b.objects) &&
           sameRecords(a.lights, b.lights) && sameRecords(a.leafBounds, b.leafBounds) &&
           sameRecords(a.topBounds, b.topBounds) && sameRecords(a.triangles, b.triangles) &&
           sameRecords(a.jitterDirections, b.jitterDirections) && sameRecords(a.extraBytes, b.extraBytes);
}

// Death tests match standard error; the failure line goes to standard output, so the dying
// statement sends standard output to standard error first.
void loadWithStdoutOnStderr(const Bytes& image) {
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    Scene s;
    loadScene(s, image.data(), uint32_t(image.size()));
}

TEST(LoadScene, EmptyImageGivesAnEmptySceneWithItsHeader) {
    const Bytes image = emptyImage();
    ASSERT_EQ(image.size(), 328u);
    Scene expected;
    std::memcpy(&expected.header, image.data(), sizeof(SceneHeader));
    EXPECT_TRUE(sameScene(load(image), expected));
}

TEST(LoadScene, CopiesEveryBlockAndIgnoresTrailingBytes) {
    const Bytes image = fullImage();
    const Scene s = load(image);
    EXPECT_EQ(std::memcmp(&s.header, image.data(), sizeof(SceneHeader)), 0);
    ASSERT_EQ(s.objects.size(), 1u);
    EXPECT_EQ(std::memcmp(&s.objects[0], image.data() + 304, sizeof(SceneObject)), 0);
    ASSERT_EQ(s.lights.size(), 1u);
    EXPECT_EQ(s.lights[0].color, vec3(5, 6, 7));
    ASSERT_EQ(s.leafBounds.size(), 1u);
    EXPECT_EQ(s.leafBounds[0].first, 3);
    ASSERT_EQ(s.topBounds.size(), 2u);
    EXPECT_EQ(s.topBounds[1].last, -1);
    ASSERT_EQ(s.triangles.size(), 2u);
    EXPECT_EQ(s.triangles[0].vertex2, vec3(1, 5, 1));
    EXPECT_EQ(s.jitterDirections, (std::vector<vec3>{vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, 1)}));
    EXPECT_EQ(s.extraBytes, (Bytes{7, 8, 9}));
}

TEST(LoadScene, DerivesEdgesAndTheNormalEdge2CrossEdge1) {
    const Scene s = load(fullImage());
    const Triangle& t = s.triangles[0];
    EXPECT_EQ(t.edge1, vec3(3, 0, 0));
    EXPECT_EQ(t.edge2, vec3(0, 4, 0));
    EXPECT_EQ(t.normal, vec3(0, 0, -1));  // edge1 x edge2 would point the other way
    // A triangle without area gets a normal that is not a number, which no ray can face.
    const vec3 n = s.triangles[1].normal;
    EXPECT_FALSE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
}

TEST(LoadScene, ReloadingRestoresEverythingInTheSameStorage) {
    Scene s;
    loadScene(s, builtinSceneImage, builtinSceneImageSize);
    const Scene first = s;
    const void* storage[7] = {s.objects.data(), s.lights.data(), s.leafBounds.data(), s.topBounds.data(),
                              s.triangles.data(), s.jitterDirections.data(), s.extraBytes.data()};
    // What the camera and a careless caller might change between loads.
    s.header.view = mat4(2.0f);
    s.header.renderWidth = 320;
    s.triangles[5].normal = vec3(7.0f);
    s.objects[3].kind = 0;

    loadScene(s, builtinSceneImage, builtinSceneImageSize);
    EXPECT_TRUE(sameScene(s, first));
    const void* reloaded[7] = {s.objects.data(), s.lights.data(), s.leafBounds.data(), s.topBounds.data(),
                               s.triangles.data(), s.jitterDirections.data(), s.extraBytes.data()};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(reloaded[k], storage[k]) << "block " << k;
}

TEST(LoadScene, ASmallerImageReplacesTheWholeScene) {
    Scene s;
    loadScene(s, builtinSceneImage, builtinSceneImageSize);
    const Bytes image = fullImage();
    loadScene(s, image.data(), uint32_t(image.size()));
    EXPECT_TRUE(sameScene(s, load(image)));
}

TEST(LoadSceneDeathTest, ShortImagesEndTheProcessWithError) {
    struct Case {
        std::string name;
        Bytes image;
    };
    std::vector<Case> cases = {
        {"no bytes", {}},
        {"299 bytes, one short of the header", Bytes(299, 0)},
        {"header only", header()},
        {"object count cut short", cutImage(0, 0, 0)},
        {"one object missing its last byte", cutImage(0, 1, 91)},
        {"two triangles but one present", cutImage(triangleBlock, 2, 72 + 40)},
        {"triangle bytes that fit only if 72 x count wrapped", cutImage(triangleBlock, 0x38E38E39, 8)},
        {"one extra byte missing", cutImage(6, 1, 0)},
    };
    cases[3].image.resize(cases[3].image.size() - 1);  // three of the four count bytes
    for (size_t k = 0; k < 7; ++k)
        cases.push_back({"count 4294967295 in block " + std::to_string(k), cutImage(k, 4294967295u, 64)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(loadWithStdoutOnStderr(c.image), testing::ExitedWithCode(1), testing::StrEq("Error\n"));
    }
}

const Scene* watched = nullptr;

// Reports the first triangle's derived fields on standard error, then fails as usual.
void reportDerivedFields() {
    const Triangle& t = watched->triangles.at(0);
    std::fprintf(stderr, "edge1 %g %g %g, edge2 %g %g %g, normal %g %g %g\n", t.edge1.x, t.edge1.y, t.edge1.z,
                 t.edge2.x, t.edge2.y, t.edge2.z, t.normal.x, t.normal.y, t.normal.z);
    setFatalErrorHandler(nullptr);
    fatalError();
}

TEST(LoadSceneDeathTest, TrianglesAreDerivedBeforeTheJitterCountIsSought) {
    Bytes image = header();
    for (int k = 0; k < 4; ++k) putCount(image, 0);
    putRecords(image, std::vector<Triangle>{triangle(vec3(1, 1, 1), vec3(5, 1, 1), vec3(1, 1, 3))});
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Scene s;
            watched = &s;
            setFatalErrorHandler(reportDerivedFields);
            loadScene(s, image.data(), uint32_t(image.size()));
        },
        testing::ExitedWithCode(1), testing::StrEq("edge1 4 0 0, edge2 0 0 2, normal 0 1 0\nError\n"));
}

}  // namespace
