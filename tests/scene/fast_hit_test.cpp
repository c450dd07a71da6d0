// The fast nearest-hit query against the plain walk: for every ray both must give the same
// record, byte for byte, on every instruction set this machine runs. The rays: camera rays as
// the renderer casts them (several views and sizes), the shadow and reflection rays that
// shading casts from their hits, random segments, axis-parallel ones, segments starting on
// surfaces and zero-length ones; then small scenes built to catch one rule each (ties, the
// walk's own boxes, distance fields, ill-shaped triangles, scenes the fast query refuses).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include "scene/accel.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "tests/scene/geometry_builders.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int rayScale = 4;  // the sanitizers slow both paths down several times over
#else
constexpr int rayScale = 1;
#endif

HitRecord referenceHit(const Scene& scene, const Ray& ray) { return closestHitReference(scene, ray); }

// Runs `check` once for each instruction set the fast query was built for that this CPU runs
// (an accel takes the one chosen when it is built).
template <class Check>
void forEachTarget(Check check) {
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        ASSERT_STREQ(rayQueryTargetName(), hwy::TargetName(target));
        check(std::string(hwy::TargetName(target)));
    }
    hwy::SetSupportedTargetsForTest(0);
}

std::string describe(const Ray& ray) {
    char text[200];
    std::snprintf(text, sizeof text, "origin (%a, %a, %a) segment (%a, %a, %a)", ray.origin.x, ray.origin.y,
                  ray.origin.z, ray.segment.x, ray.segment.y, ray.segment.z);
    return text;
}

// Both paths on every ray, the nearest hit and whether there is one; reports the first few
// rays that differ.
void expectSameAnswers(const Scene& scene, const RayAccel& accel, const std::vector<Ray>& rays,
                       const std::string& what) {
    int differing = 0;
    int32_t hint = 0;  // one caller's slot for every ray, whatever direction it takes
    for (const Ray& ray : rays) {
        const HitRecord expected = referenceHit(scene, ray);
        const HitRecord fast = closestHitFast(accel, scene, ray);
        const bool blocked = expected.hit != 0;
        if (sameBytes(fast, expected) && occludedFast(accel, scene, ray) == blocked &&
            occludedFast(accel, scene, ray, &hint) == blocked)
            continue;
        if (++differing <= 3)
            ADD_FAILURE() << what << ": " << describe(ray) << "\n  fast " << testing::PrintToString(fast)
                          << "\n  plain " << testing::PrintToString(expected);
    }
    EXPECT_EQ(differing, 0) << what << ": " << differing << " of " << rays.size() << " rays differ";
}

class RayMaker {
public:
    explicit RayMaker(uint32_t seed) : generator_(seed) {}

    float unit() { return float(generator_() >> 8) * 0x1p-24f; }
    float between(float a, float b) { return a + (b - a) * unit(); }
    vec3 inBox(vec3 lo, vec3 hi) { return vec3(between(lo.x, hi.x), between(lo.y, hi.y), between(lo.z, hi.z)); }
    vec3 unitVector() {
        for (;;) {
            const vec3 v(between(-1.0f, 1.0f), between(-1.0f, 1.0f), between(-1.0f, 1.0f));
            const float l = glm::length(v);
            if (l > 0.01f && l <= 1.0f) return v / l;
        }
    }
    uint32_t index(uint32_t n) { return generator_() % n; }

private:
    std::mt19937 generator_;
};

// The built-in scene as the program has it after set-up for a width x height picture, the
// camera turned by `yaw` and moved by `forward`.
struct View {
    int width, height;
    float yaw, forward;
};

Scene builtinScene(const View& view, Camera& camera) {
    Scene scene;
    camera = initialCamera;
    initScene(scene, camera, ModeSize{view.width, view.height});
    camera.yaw += view.yaw;
    moveCamera(camera, view.forward, 0.0f);
    updateView(camera, scene);
    return scene;
}

vec3 unproject(const mat4& m, float px, float py, float depth, float width, float height) {
    const float nx = 2.0f * px / width - 1.0f;
    const float ny = 1.0f - 2.0f * py / height;
    const glm::vec4 r = m[0] * nx + m[1] * ny + m[2] * depth + m[3];
    return vec3(r.x / r.w, r.y / r.w, r.z / r.w);
}

// Primary rays as the renderer casts them, every `step`-th pixel: from the pixel centre on the
// depth-0 plane to a jittered point on the far plane.
std::vector<Ray> cameraRays(const Scene& scene, int width, int height, int step, RayMaker& maker) {
    std::vector<Ray> rays;
    const mat4& m = scene.header.inverseViewProjection;
    const float w = float(width), h = float(height);
    for (int y = 0; y < height; y += step)
        for (int x = 0; x < width; x += step) {
            const vec3 start = unproject(m, float(x) + 0.5f, float(y) + 0.5f, 0.0f, w, h);
            const float jx = float(x) + maker.between(-0.5f, 0.5f), jy = float(y) + maker.between(-0.5f, 0.5f);
            rays.push_back(makeRay(start, unproject(m, jx + 0.5f, jy + 0.5f, 1.0f, w, h)));
        }
    return rays;
}

// The rays shading casts from a hit, built as directLight and the reflections build them:
// shadow rays to every light in range and a glossy reflection ray (or the mirror ray).
void shadingRays(const Scene& scene, const Ray& ray, const HitRecord& hit, RayMaker& maker, std::vector<Ray>& out) {
    const vec3 p = hit.position, n = hit.normal;
    const vec3 shadowOrigin = p + 0.01f * n;
    for (const Light& light : scene.lights) {
        const vec3 v = light.position - p;
        const float dist = glm::length(v);
        if (dist > light.radius) continue;
        const vec3& j = scene.jitterDirections[maker.index(uint32_t(scene.jitterDirections.size()))];
        const vec3 direction = glm::normalize(0.100000024f * j + 0.9f * (v / dist));
        out.push_back(makeRay(shadowOrigin, shadowOrigin + dist * direction));
    }
    const vec3 mirror = ray.direction - 2.0f * glm::dot(ray.direction, n) * n;
    const vec3& j = scene.jitterDirections[maker.index(uint32_t(scene.jitterDirections.size()))];
    const vec3 direction = maker.unit() < 0.2f ? mirror : glm::normalize(0.025f * j + 0.975f * mirror);
    const vec3 origin = p + 0.001f * n;
    out.push_back(makeRay(origin, origin + 100.0f * direction));
}

// Random segments in and around `lo`..`hi`: long and short, some along the axes (with +0, -0
// or tiny components), some leaving points on surfaces or ending on them, some of zero length.
std::vector<Ray> randomRays(const Scene& scene, vec3 lo, vec3 hi, int count, RayMaker& maker) {
    std::vector<Ray> rays;
    const vec3 pad = 0.25f * (hi - lo);
    for (int i = 0; i < count; ++i) {
        const vec3 start = maker.inBox(lo - pad, hi + pad);
        switch (i % 8) {
            case 0:
            case 1:
            case 2: rays.push_back(makeRay(start, maker.inBox(lo - pad, hi + pad))); break;
            case 3: rays.push_back(makeRay(start, start + maker.between(0.0f, 0.5f) * maker.unitVector())); break;
            case 4: {  // along an axis, either way, the other components +0, -0 or tiny (beyond 2^64 inverted)
                const float others[] = {0.0f, -0.0f, 3e-20f, -3e-20f, 1e-12f};
                vec3 d(others[maker.index(5)], others[maker.index(5)], others[maker.index(5)]);
                d[int(maker.index(3))] = maker.unit() < 0.5f ? 30.0f : -30.0f;
                rays.push_back(makeRay(start, start + d));
                break;
            }
            case 5: {  // from wherever a random ray lands, on into the scene
                const HitRecord h = referenceHit(scene, makeRay(start, maker.inBox(lo, hi)));
                const vec3 from = h.hit ? h.position : start;
                rays.push_back(makeRay(from, from + 20.0f * maker.unitVector()));
                break;
            }
            case 6: {  // from elsewhere to exactly where a random ray lands
                const HitRecord h = referenceHit(scene, makeRay(start, maker.inBox(lo, hi)));
                rays.push_back(makeRay(maker.inBox(lo - pad, hi + pad), h.hit ? h.position : start));
                break;
            }
            default: rays.push_back(makeRay(start, start)); break;
        }
    }
    return rays;
}

TEST(FastHit, BuiltinSceneCameraAndShadingRays) {
    const View views[] = {
        {320, 240, 0.0f, 0.0f}, {640, 480, 0.0f, 0.0f}, {800, 600, 0.9f, 1.5f}, {1024, 768, -1.2f, 3.0f},
        {320, 240, 3.1f, -2.0f},
    };
    forEachTarget([&](const std::string& target) {
        RayMaker maker(7);
        for (const View& view : views) {
            Camera camera;
            const Scene scene = builtinScene(view, camera);
            const std::shared_ptr<const RayAccel> accel = buildRayAccel(scene);
            ASSERT_TRUE(accel->usable);
            const std::string what = target + " " + std::to_string(view.width) + "x" + std::to_string(view.height);

            // Camera rays; then what shading casts from their hits, and from the hits of those.
            std::vector<Ray> rays = cameraRays(scene, view.width, view.height, 4 * rayScale * view.width / 320, maker);
            std::vector<Ray> secondary;
            for (const Ray& ray : rays) {
                const HitRecord h = referenceHit(scene, ray);
                if (h.hit) shadingRays(scene, ray, h, maker, secondary);
            }
            std::vector<Ray> tertiary;
            for (const Ray& ray : secondary) {
                const HitRecord h = referenceHit(scene, ray);
                if (h.hit && h.material.reflect != 0.0f) shadingRays(scene, ray, h, maker, tertiary);
            }
            expectSameAnswers(scene, *accel, rays, what + " camera");
            expectSameAnswers(scene, *accel, secondary, what + " shading");
            expectSameAnswers(scene, *accel, tertiary, what + " second reflections");
        }
    });
}

TEST(FastHit, BuiltinSceneRandomRays) {
    Camera camera;
    const Scene scene = builtinScene({640, 480, 0.0f, 0.0f}, camera);
    const BoundsRange& top = scene.topBounds[0];
    forEachTarget([&](const std::string& target) {
        const std::shared_ptr<const RayAccel> accel = buildRayAccel(scene);
        RayMaker maker(11);
        expectSameAnswers(scene, *accel, randomRays(scene, top.boundsMin, top.boundsMax, 80000 / rayScale, maker),
                          target + " random");
    });
}

// Rays aimed at one point from all around, for the small scenes below.
std::vector<Ray> raysAround(vec3 target, float radius, int count, RayMaker& maker) {
    std::vector<Ray> rays;
    for (int i = 0; i < count; ++i) {
        const vec3 from = target + radius * maker.unitVector();
        const vec3 to = target + 0.3f * radius * maker.unitVector();
        rays.push_back(makeRay(from, from + 2.0f * (to - from)));
    }
    return rays;
}

Scene twoSquares(float gap) {
    // Two squares facing +z, the second `gap` behind the first, each its own mesh object.
    Scene scene;
    for (int k = 0; k < 2; ++k) {
        const float z = -gap * float(k);
        const int32_t first = int32_t(scene.triangles.size());
        scene.triangles.push_back(triangle(vec3(-1, -1, z), vec3(-1, 1, z), vec3(1, 1, z)));
        scene.triangles.push_back(triangle(vec3(-1, -1, z), vec3(1, 1, z), vec3(1, -1, z)));
        scene.objects.push_back(meshObject(first, first + 1, vec3(-1, -1, z), vec3(1, 1, z),
                                           coloured(float(k), 1.0f - float(k), 0.5f)));
    }
    buildFlatHierarchy(scene);
    return scene;
}

// Three copies of one bumpy grid mesh, met in the walk in the order 2, 0, 1: every hit is a
// three-way tie, won by the copy met first, wherever the tree happens to put the copies.
Scene tiedCopies() {
    Scene scene;
    for (int copy = 0; copy < 3; ++copy) {
        const int32_t first = int32_t(scene.triangles.size());
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j) {
                auto at = [](int x, int y) { return vec3(0.2f * float(x) - 1.0f, 0.2f * float(y) - 1.0f, 0.05f * float((x * 7 + y * 3) % 4)); };
                scene.triangles.push_back(triangle(at(i, j), at(i, j + 1), at(i + 1, j + 1)));
                scene.triangles.push_back(triangle(at(i, j), at(i + 1, j + 1), at(i + 1, j)));
            }
        scene.objects.push_back(meshObject(first, int32_t(scene.triangles.size()) - 1, vec3(-1.0f, -1.0f, 0.0f),
                                           vec3(1.0f, 1.0f, 0.15f), coloured(float(copy), 0.5f, 0.5f)));
    }
    buildFlatHierarchy(scene);
    std::swap(scene.leafBounds[0], scene.leafBounds[2]);
    std::swap(scene.leafBounds[1], scene.leafBounds[2]);
    return scene;
}

// Two triangles of one mesh that share the edge from (-1, 0, 0) to (1, 0, 0): a flat one on
// y >= 0 and one sloping down to y < 0, both seen from above.
Scene sharedEdge() {
    Scene scene;
    scene.triangles = {triangle(vec3(-1, 0, 0), vec3(0, 1, 0), vec3(1, 0, 0)),
                       triangle(vec3(1, 0, 0), vec3(0, -1, -1), vec3(-1, 0, 0))};
    scene.objects = {meshObject(0, 1, vec3(-1, -1, -1), vec3(1, 1, 0))};
    buildFlatHierarchy(scene);
    return scene;
}

// Rays from above, with no zero component, through points of that edge: every value of both
// triangle tests is exact there, so both report the same point, a tie the lower index wins.
std::vector<Ray> sharedEdgeRays(RayMaker&) {
    std::vector<Ray> rays;
    for (int i = -19; i <= 19; ++i)
        for (int j = 1; j <= 39; ++j) {
            const vec3 target(float(i) / 32.0f, 0.0f, 0.0f);
            const vec3 start = target + vec3(float(2 * (j % 7) - 5) / 16.0f, -float(j % 5 + 1) / 16.0f, float(j) / 8.0f);
            rays.push_back(makeRay(start, start + 2.0f * (target - start)));
        }
    return rays;
}

// A plane on the flat box of its square, z = 0 over -1..1: its field tree's box is that box.
Scene planeOnItsBox() {
    Scene scene;
    scene.objects = {planeObject(vec3(0.0f), vec3(0.0f, 0.0f, 1.0f), vec3(-1.0f, -1.0f, 0.0f), vec3(1.0f, 1.0f, 0.0f))};
    buildFlatHierarchy(scene);
    return scene;
}

// Rays from above through the square's corners and through points of its edges, inwards and
// outwards at 45 degrees on every axis: each one crosses the plane exactly where it enters or
// leaves the box on another axis, so the box's line positions tie and only strict comparisons
// let it through.
std::vector<Ray> edgeGrazingRays(RayMaker&) {
    const float at[] = {-1.0f, -0.5f, 0.25f, 1.0f};
    std::vector<Ray> rays;
    for (const float x : at)
        for (const float y : at) {
            if (std::fabs(x) != 1.0f && std::fabs(y) != 1.0f) continue;  // inside the square
            const vec3 p(x, y, 0.0f);
            for (const float sx : {-1.0f, 1.0f})
                for (const float sy : {-1.0f, 1.0f})
                    for (const float h : {0.5f, 1.5f}) {
                        const vec3 lean = h * vec3(sx, sy, 1.0f);
                        rays.push_back(makeRay(p + lean, p - lean));
                    }
        }
    return rays;
}

struct SceneCase {
    const char* name;
    Scene (*make)();
    vec3 target;
    float radius;
    std::vector<Ray> (*rays)(RayMaker&) = nullptr;  // default: aimed at `target` from all around
};

const SceneCase sceneCases[] = {
    {"coincident squares: a tie keeps the first in walk order", [] { return twoSquares(0.0f); }, vec3(0.0f), 3.0f},
    {"coincident squares, walk order reversed",
     [] {
         Scene s = twoSquares(0.0f);
         std::swap(s.leafBounds[0], s.leafBounds[1]);
         return s;
     },
     vec3(0.0f), 3.0f},
    {"three tied copies of a mesh", tiedCopies, vec3(0.0f), 3.0f},
    {"two triangles of a mesh tied on their shared edge", sharedEdge, vec3(0.0f), 3.0f, sharedEdgeRays},
    {"a square behind a square", [] { return twoSquares(0.5f); }, vec3(0.0f), 3.0f},
    {"one mesh reached through two leaves and two tops",
     [] {
         Scene s = twoSquares(0.2f);
         s.leafBounds.push_back(s.leafBounds[0]);
         s.topBounds.push_back(boundsRange(2, 2, vec3(-1.0f, -1.0f, -0.2f), vec3(1.0f, 1.0f, 0.0f)));
         return s;
     },
     vec3(0.0f), 3.0f},
    {"leaf and top boxes smaller than their objects",
     [] {
         Scene s = twoSquares(0.2f);
         s.leafBounds[0].boundsMax = vec3(0.0f, 1.0f, 0.0f);
         s.topBounds[0].boundsMin = vec3(-0.5f, -1.0f, -0.2f);
         return s;
     },
     vec3(0.0f), 3.0f},
    {"an object box that misses half its triangles",
     [] {
         Scene s = twoSquares(0.2f);
         s.objects[0].boundsMax.x = 0.0f;
         return s;
     },
     vec3(0.0f), 3.0f},
    {"an object box inverted on one axis",  // its boxes still contain it, so it alone decides
     [] {
         Scene s = twoSquares(0.2f);
         std::swap(s.objects[0].boundsMin.x, s.objects[0].boundsMax.x);
         return s;
     },
     vec3(0.0f), 3.0f},
    {"skipTrace, kind 0 and an empty mesh",
     [] {
         Scene s = twoSquares(0.2f);
         s.objects[0].skipTrace = 1;
         s.objects.push_back(s.objects[1]);
         s.objects.back().kind = 0;
         s.objects.push_back(meshObject(1, 0, vec3(-1.0f), vec3(1.0f)));
         buildFlatHierarchy(s);
         return s;
     },
     vec3(0.0f), 3.0f},
    {"spheres and a capsule among meshes",
     [] {
         Scene s = twoSquares(0.4f);
         s.objects.push_back(sphereObject(vec3(0.3f, 0.0f, -0.2f), 0.35f, coloured(0.2f, 0.3f, 0.4f)));
         s.objects.push_back(capsuleObject(vec3(-1.0f, 0.5f, 0.0f), vec3(1.0f, 0.5f, -0.4f), 0.1f, 0.0f));
         buildFlatHierarchy(s);
         return s;
     },
     vec3(0.0f), 3.0f},
    {"a plane met exactly at its box's edges", planeOnItsBox, vec3(0.0f), 3.0f, edgeGrazingRays},
    {"slivers and a degenerate triangle, tested by every ray",
     [] {
         Scene s;
         s.triangles = {triangle(vec3(-1, 0, 0), vec3(1, 0.0001f, 0), vec3(1, -0.0001f, 0)),
                        triangle(vec3(-1, -1, -0.1f), vec3(-1, 1, -0.1f), vec3(1, 1, -0.1f)),
                        triangle(vec3(0, 0, -0.2f), vec3(1, 1, -0.2f), vec3(2, 2, -0.2f)),
                        triangle(vec3(-1, 0.5f, 0.1f), vec3(1, 0.5f + 1e-6f, 0.1f), vec3(1, 0.5f, 0.1f))};
         s.objects = {meshObject(0, 3, vec3(-1, -1, -0.2f), vec3(2, 2, 0.1f))};
         buildFlatHierarchy(s);
         return s;
     },
     vec3(0.0f), 3.0f},
    {"big and tiny triangles far from the origin",
     [] {
         Scene s;
         const vec3 c(5e4f, -3e4f, 2e4f);
         s.triangles = {triangle(c + vec3(-1e3f, -1e3f, 0), c + vec3(-1e3f, 1e3f, 0), c + vec3(1e3f, 1e3f, 0)),
                        triangle(c + vec3(0, 0, 1), c + vec3(0, 1e-3f, 1), c + vec3(1e-3f, 1e-3f, 1))};
         s.objects = {meshObject(0, 1, c + vec3(-1e3f, -1e3f, 0), c + vec3(1e3f, 1e3f, 1))};
         buildFlatHierarchy(s);
         return s;
     },
     vec3(5e4f, -3e4f, 2e4f), 3e3f},
};

TEST(FastHit, SmallScenes) {
    forEachTarget([&](const std::string& target) {
        for (const SceneCase& c : sceneCases) {
            const Scene scene = c.make();
            const std::shared_ptr<const RayAccel> accel = buildRayAccel(scene);
            EXPECT_TRUE(accel->usable) << c.name;
            RayMaker maker(3);
            expectSameAnswers(scene, *accel,
                              c.rays ? c.rays(maker) : raysAround(c.target, c.radius, 20000 / rayScale, maker),
                              target + " " + c.name);
        }
    });
}

// The shared-edge rays really tie: each triangle alone is hit at the same point, and the
// plain walk reports the first triangle's normal.
TEST(FastHit, SharedEdgeRaysTie) {
    const Scene both = sharedEdge();
    Scene first = both, second = both;
    first.objects[0].params.mesh.lastTriangle = 0;
    second.objects[0].params.mesh.firstTriangle = 1;
    RayMaker maker(3);
    for (const Ray& ray : sharedEdgeRays(maker)) {
        const HitRecord a = referenceHit(first, ray), b = referenceHit(second, ray), r = referenceHit(both, ray);
        ASSERT_TRUE(a.hit && b.hit) << describe(ray);
        ASSERT_EQ(a.position, b.position) << describe(ray);
        ASSERT_EQ(r.normal, both.triangles[0].normal) << describe(ray);
    }
}

// Scenes outside what the fast query takes still get the plain walk's answers through it.
TEST(FastHit, RefusedScenesAnswerThroughThePlainWalk) {
    const struct {
        const char* name;
        void (*edit)(Scene&);
    } cases[] = {
        {"a box that is not a number", [](Scene& s) { s.objects[1].boundsMin.y = std::nanf(""); }},
        {"a leaf range past the objects", [](Scene& s) { s.leafBounds[1].last = 7; }},
        {"a triangle range past the triangles", [](Scene& s) { s.objects[1].params.mesh.lastTriangle = 9; }},
        {"a vertex beyond the coordinate limit", [](Scene& s) { s.triangles[3].vertex0.x = 1e16f; }},
    };
    for (const auto& c : cases) {
        Scene scene = twoSquares(0.5f);
        c.edit(scene);
        const std::shared_ptr<const RayAccel> accel = buildRayAccel(scene);
        EXPECT_FALSE(accel->usable) << c.name;
        // A ray whose line misses the second square's boxes: the plain walk would read the
        // broken ranges itself.
        const Ray ray = makeRay(vec3(0.0f, 0.0f, 2.0f), vec3(0.9f, 0.0f, 0.0f));
        EXPECT_TRUE(sameBytes(closestHitFast(*accel, scene, ray), referenceHit(scene, ray))) << c.name;
    }
}

// Occlusion queries try the block that last blocked a ray of about the same direction (or with
// the same caller's slot) first: that hint must never decide an answer, whether it blocks this
// ray, misses it, or comes from another scene whose blocks it does not even index.
TEST(FastHit, OcclusionHintsNeverDecide) {
    Camera camera;
    const Scene big = builtinScene({640, 480, 0.0f, 0.0f}, camera);
    const Scene small = twoSquares(0.5f);
    const std::shared_ptr<const RayAccel> smallAccel = buildRayAccel(small);
    const RayAccel& bigAccel = *big.accel.built;
    const vec3 along(0.02f, 0.01f, -4.0f);  // every ray in one direction
    struct Step {
        const Scene* scene;
        const RayAccel* accel;
        vec3 start;
    };
    const Step steps[] = {
        {&small, smallAccel.get(), vec3(0.0f, 0.0f, 2.0f)},   // blocked by the first square
        {&small, smallAccel.get(), vec3(1.5f, 0.0f, 2.0f)},   // beside both squares
        {&small, smallAccel.get(), vec3(0.0f, 0.0f, 2.0f)},
        {&big, &bigAccel, vec3(-2.0f, 1.0f, 1.0f)},            // the built-in scene, with the small one's hint
        {&big, &bigAccel, vec3(0.1f, 0.4f, 3.0f)},
        {&small, smallAccel.get(), vec3(0.5f, 0.5f, 2.0f)},   // the big one's hint indexes no block here
        {&small, smallAccel.get(), vec3(0.0f, 1.5f, 2.0f)},
        {&big, &bigAccel, vec3(0.1f, 0.4f, 3.0f)},
    };
    int32_t slot = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        const Ray ray = makeRay(step.start, step.start + along);
        const bool blocked = referenceHit(*step.scene, ray).hit != 0;
        EXPECT_EQ(occludedFast(*step.accel, *step.scene, ray), blocked) << "step " << i;
        EXPECT_EQ(occludedFast(*step.accel, *step.scene, ray, &slot), blocked) << "step " << i << " with a slot";
    }
}

TEST(FastHit, EmptyHierarchyMissesEverything) {
    Scene scene = twoSquares(0.5f);
    scene.topBounds.clear();
    const std::shared_ptr<const RayAccel> accel = buildRayAccel(scene);
    EXPECT_TRUE(accel->usable);
    const Ray ray = makeRay(vec3(0.0f, 0.0f, 2.0f), vec3(0.1f, 0.0f, -2.0f));
    EXPECT_TRUE(sameBytes(closestHitFast(*accel, scene, ray), noHit));
}

}  // namespace
