// The box hierarchy against brute force: a large fixed set of rays goes through the plain walk,
// through closestHit and through a plain loop over every object, and all must give the same
// record, byte for byte.
// The rays are drawn from a seeded generator: camera fans from several eyes, random segments,
// axis-aligned ones (including some that run along box faces), rays leaving surfaces as shadow
// and reflection rays do, and very short segments.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "scene/geometry.h"
#include "tests/scene/geometry_builders.h"

namespace {

// Every object in index order, nearest by squared distance, the first kept on a tie.
HitRecord bruteForceHit(const Scene& scene, const Ray& ray) {
    HitRecord best = noHit;
    float bestDistance = 0.0f;
    for (const SceneObject& object : scene.objects) {
        if (object.skipTrace != 0) continue;
        const HitRecord r = intersectObject(object, scene, ray);
        if (r.hit == 0 || r.valid == 0) continue;
        const vec3 d = r.position - ray.origin;
        const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
        if (best.hit == 0 || distance < bestDistance) {
            best = r;
            bestDistance = distance;
        }
    }
    return best;
}

class RayMaker {
public:
    RayMaker(uint32_t seed, vec3 lo, vec3 hi) : generator_(seed), lo_(lo), hi_(hi) {}

    float unit() { return float(generator_() >> 8) * 0x1p-24f; }
    float between(float a, float b) { return a + (b - a) * unit(); }
    vec3 inBox() { return vec3(between(lo_.x, hi_.x), between(lo_.y, hi_.y), between(lo_.z, hi_.z)); }
    vec3 unitVector() {
        for (;;) {
            const vec3 v(between(-1.0f, 1.0f), between(-1.0f, 1.0f), between(-1.0f, 1.0f));
            const float l = glm::length(v);
            if (l > 0.01f && l <= 1.0f) return v / l;
        }
    }
    int index(int n) { return int(generator_() % uint32_t(n)); }

private:
    std::mt19937 generator_;
    vec3 lo_, hi_;
};

struct RaySet {
    std::vector<Ray> rays;
    std::vector<vec3> faceValues;  // box coordinates that rays may start on
};

// A width x height fan from `eye` towards `target`, 45 degrees high, reaching `reach` far.
void addCameraFan(std::vector<Ray>& rays, vec3 eye, vec3 target, int width, int height, float reach) {
    const vec3 forward = glm::normalize(target - eye);
    const vec3 right = glm::normalize(glm::cross(forward, vec3(0.0f, 1.0f, 0.0f)));
    const vec3 up = glm::cross(right, forward);
    const float t = std::tan(0.3926991f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float sx = (2.0f * (float(x) + 0.5f) / float(width) - 1.0f) * t * float(width) / float(height);
            const float sy = (1.0f - 2.0f * (float(y) + 0.5f) / float(height)) * t;
            const vec3 d = glm::normalize(forward + sx * right + sy * up);
            rays.push_back(makeRay(eye + 0.2f * d, eye + reach * d));
        }
    }
}

struct RayCounts {
    int fanWidth, fanHeight, random, axisAligned, fromSurfaces, shortSegments;
};

std::vector<Ray> makeRays(const Scene& scene, const std::vector<vec3>& eyes, vec3 target, RayCounts counts,
                          uint32_t seed) {
    vec3 lo = scene.topBounds[0].boundsMin, hi = scene.topBounds[0].boundsMax;
    for (const BoundsRange& top : scene.topBounds) {
        lo = glm::min(lo, top.boundsMin);
        hi = glm::max(hi, top.boundsMax);
    }
    const vec3 margin = 0.25f * (hi - lo);
    RayMaker maker(seed, lo - margin, hi + margin);
    const float reach = 4.0f * glm::length(hi - lo);

    std::vector<Ray> rays;
    for (const vec3& eye : eyes) addCameraFan(rays, eye, target, counts.fanWidth, counts.fanHeight, reach);
    for (int i = 0; i < counts.random; ++i) rays.push_back(makeRay(maker.inBox(), maker.inBox()));

    // Along the axes, half of them starting on a coordinate of some object's box, so that the
    // slab tests meet 0 x infinity.
    for (int i = 0; i < counts.axisAligned; ++i) {
        vec3 start = maker.inBox();
        const int axis = maker.index(3);
        if (i % 2 == 0) {
            const SceneObject& o = scene.objects[size_t(maker.index(int(scene.objects.size())))];
            const int other = (axis + 1 + maker.index(2)) % 3;
            start[other] = maker.index(2) ? o.boundsMax[other] : o.boundsMin[other];
        }
        vec3 end = start;
        end[axis] += (maker.index(2) ? 1.0f : -1.0f) * maker.between(0.1f, reach);
        rays.push_back(makeRay(start, end));
    }

    // Shadow- and reflection-like rays from the hit points of the camera fans: exactly on the
    // surface or lifted off it slightly, in any direction.
    std::vector<HitRecord> hits;
    for (size_t i = 0; i < rays.size() && hits.size() < size_t(counts.fromSurfaces + counts.shortSegments); i += 3) {
        const HitRecord r = closestHit(scene, rays[i]);
        if (r.hit) hits.push_back(r);
    }
    if (hits.empty()) return rays;
    for (int i = 0; i < counts.fromSurfaces; ++i) {
        const HitRecord& h = hits[size_t(maker.index(int(hits.size())))];
        const vec3 start = i % 2 ? h.position : h.position + 0.001f * h.normal;
        rays.push_back(makeRay(start, start + maker.between(0.5f, reach) * maker.unitVector()));
    }
    for (int i = 0; i < counts.shortSegments; ++i) {
        const HitRecord& h = hits[size_t(maker.index(int(hits.size())))];
        const vec3 start = h.position + maker.between(0.0f, 0.01f) * maker.unitVector();
        const float length = std::pow(10.0f, maker.between(-4.0f, -1.0f));
        rays.push_back(makeRay(start, start + length * maker.unitVector()));
    }
    return rays;
}

// Fires every ray through the brute force, the plain walk and closestHit (the fast query when
// the scene has its acceleration); returns the share of rays that hit something.
float crossCheck(const Scene& scene, const std::vector<Ray>& rays) {
    int hits = 0, mismatches = 0;
    for (size_t i = 0; i < rays.size(); ++i) {
        const HitRecord slow = bruteForceHit(scene, rays[i]);
        const HitRecord walk = closestHitReference(scene, rays[i]);
        const HitRecord fast = closestHit(scene, rays[i]);
        hits += walk.hit;
        if ((!sameBytes(walk, slow) || !sameBytes(fast, slow)) && ++mismatches <= 5) {
            ADD_FAILURE() << "ray " << i << ": closestHitReference " << testing::PrintToString(walk) << ", closestHit "
                          << testing::PrintToString(fast) << ", brute force " << testing::PrintToString(slow);
        }
    }
    EXPECT_EQ(mismatches, 0) << "of " << rays.size() << " rays";
    return float(hits) / float(rays.size());
}

TEST(CrossCheck, BuiltInScene) {
    Scene scene;
    loadScene(scene, builtinSceneImage, builtinSceneImageSize);
    ASSERT_FALSE(scene.topBounds.empty());
    const std::vector<vec3> eyes = {vec3(-0.72191f, 2.37f, 5.64221f), vec3(5.0f, 1.5f, 4.0f), vec3(-4.0f, 0.4f, -5.0f),
                                    vec3(0.5f, 6.0f, 0.5f), vec3(0.0f, 0.8f, 0.0f)};
    const vec3 target(0.5f, 0.5f, -1.0f);
    const std::vector<Ray> rays = makeRays(scene, eyes, target, {128, 96, 15000, 8000, 12000, 6000}, 20240601u);
    ASSERT_GE(rays.size(), 100000u);
    // Most camera rays see something; the other kinds hit less often.
    EXPECT_GT(crossCheck(scene, rays), 0.4f);
}

// Spheres, capsules, planes, a mesh and all three combinations, with skipTrace operands, several
// leaves (one empty) under several top entries, and two equal spheres for ties. Leaves and top
// entries run over the objects in index order, as the brute force does.
Scene handMadeScene() {
    Scene scene;
    std::vector<SceneObject>& o = scene.objects;
    o.push_back(sphereObject(vec3(0.0f, 1.0f, 0.0f), 1.0f, coloured(0.9f, 0.1f, 0.1f)));
    o.push_back(sphereObject(vec3(0.0f, 1.0f, 0.0f), 1.0f, coloured(0.1f, 0.9f, 0.1f)));  // a tie with 0
    o.push_back(capsuleObject(vec3(2.5f, 0.0f, 0.0f), vec3(2.5f, 2.0f, 0.5f), 0.5f, 0.6f, coloured(0.2f, 0.2f, 0.9f)));
    // Union of two spheres.
    o.push_back(sphereObject(vec3(-2.5f, 1.0f, 0.0f), 1.0f));
    o.push_back(sphereObject(vec3(-2.0f, 1.6f, 0.6f), 0.7f));
    o.push_back(combinationObject(3, 4, operationUnion, glm::min(o[3].boundsMin, o[4].boundsMin),
                                  glm::max(o[3].boundsMax, o[4].boundsMax), coloured(0.8f, 0.8f, 0.2f)));
    // A sphere with a capsule cut out.
    o.push_back(sphereObject(vec3(0.0f, 1.2f, -3.0f), 1.2f));
    o.push_back(capsuleObject(vec3(-1.5f, 1.2f, -2.2f), vec3(1.5f, 1.4f, -2.2f), 0.5f, 0.0f));
    o.push_back(combinationObject(6, 7, operationSubtraction, o[6].boundsMin, o[6].boundsMax,
                                  coloured(0.2f, 0.8f, 0.8f)));
    // A sphere cut by a slanted plane.
    o.push_back(sphereObject(vec3(3.0f, 1.0f, -3.0f), 1.0f));
    o.push_back(planeObject(vec3(3.0f, 1.2f, -3.0f), glm::normalize(vec3(1.0f, 1.0f, 0.0f)), o[9].boundsMin,
                            o[9].boundsMax));
    o.push_back(combinationObject(9, 10, operationIntersection, o[9].boundsMin, o[9].boundsMax,
                                  coloured(0.8f, 0.2f, 0.8f)));
    for (int i : {3, 4, 6, 7, 9, 10}) o[size_t(i)].skipTrace = 1;
    // The floor, a wall of two triangles, and a small sphere on the floor.
    o.push_back(planeObject(vec3(0.0f), vec3(0.0f, 1.0f, 0.0f), vec3(-6.0f, -0.01f, -6.0f), vec3(6.0f, 0.01f, 6.0f),
                            coloured(0.7f, 0.7f, 0.7f)));
    scene.triangles = {triangle(vec3(-5.0f, 0.0f, -5.0f), vec3(-5.0f, 3.0f, -5.0f), vec3(5.0f, 0.0f, -5.0f)),
                       triangle(vec3(5.0f, 0.0f, -5.0f), vec3(-5.0f, 3.0f, -5.0f), vec3(5.0f, 3.0f, -5.0f))};
    o.push_back(meshObject(0, 1, vec3(-5.0f, 0.0f, -5.0f), vec3(5.0f, 3.0f, -5.0f), coloured(0.5f, 0.4f, 0.3f)));
    o.push_back(sphereObject(vec3(1.0f, 0.3f, 2.0f), 0.3f, coloured(1.0f, 1.0f, 1.0f)));

    auto leaf = [&](int16_t first, int16_t last) {
        vec3 lo = o[size_t(first)].boundsMin, hi = o[size_t(first)].boundsMax;
        for (int i = first; i <= last; ++i) {
            lo = glm::min(lo, o[size_t(i)].boundsMin);
            hi = glm::max(hi, o[size_t(i)].boundsMax);
        }
        scene.leafBounds.push_back(boundsRange(first, last, lo, hi));
    };
    leaf(0, 2);
    leaf(3, 5);
    leaf(6, 8);
    leaf(9, 11);
    scene.leafBounds.push_back(boundsRange(1, 0, vec3(-6.0f), vec3(6.0f)));  // empty
    leaf(12, 14);
    auto top = [&](int16_t first, int16_t last) {
        vec3 lo = scene.leafBounds[size_t(first)].boundsMin, hi = scene.leafBounds[size_t(first)].boundsMax;
        for (int i = first; i <= last; ++i) {
            lo = glm::min(lo, scene.leafBounds[size_t(i)].boundsMin);
            hi = glm::max(hi, scene.leafBounds[size_t(i)].boundsMax);
        }
        scene.topBounds.push_back(boundsRange(first, last, lo, hi));
    };
    top(0, 1);
    top(2, 3);
    top(4, 5);
    return scene;
}

TEST(CrossCheck, HandMadeScene) {
    const Scene scene = handMadeScene();
    const std::vector<vec3> eyes = {vec3(0.0f, 2.5f, 8.0f), vec3(-7.0f, 1.0f, 1.0f), vec3(4.0f, 5.0f, -1.0f)};
    const std::vector<Ray> rays = makeRays(scene, eyes, vec3(0.0f, 1.0f, -1.0f), {80, 60, 6000, 4000, 6000, 3000}, 7u);
    EXPECT_GT(crossCheck(scene, rays), 0.4f);
}

}  // namespace
