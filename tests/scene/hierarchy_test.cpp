#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "scene/geometry.h"
#include "tests/scene/geometry_builders.h"

namespace {

const float infinity = std::numeric_limits<float>::infinity();

// The same bits, so that +0 and -0 and the two infinities differ; or both not a number.
bool sameFloat(float a, float b) {
    // Not-a-number values need their own test because their sign and payload bits may vary, while
    // the bit comparison separates +0 from -0, which == would call equal.
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

bool sameVector(vec3 a, vec3 b) { return sameFloat(a.x, b.x) && sameFloat(a.y, b.y) && sameFloat(a.z, b.z); }

// A segment and the ray fields expected from it. An entry of signs is 1 where that component of
// invDirection is below zero.
struct RayCase {
    const char* name;
    vec3 start;
    vec3 end;
    vec3 direction;
    vec3 invDirection;
    uint8_t signs[3];
};

const float nan = std::numeric_limits<float>::quiet_NaN();

// Third case: the segment (0, -3, -4) has length 5, so the direction is (0, -0.6, -0.8) and the
// last reciprocal 1 / -0.8 = -1.25. With zero length the scale is 1 / 0 = infinity and 0 x
// infinity is not a number; comparing that with zero is false, hence signs of 0.
const RayCase rayCases[] = {
    {"along +x", vec3(0.0f), vec3(2.0f, 0.0f, 0.0f), vec3(1.0f, 0.0f, 0.0f), vec3(1.0f, infinity, infinity), {0, 0, 0}},
    {"along -x", vec3(1.0f, 0.0f, 0.0f), vec3(-1.0f, 0.0f, 0.0f), vec3(-1.0f, 0.0f, 0.0f),
     vec3(-1.0f, infinity, infinity), {1, 0, 0}},
    {"along -y and -z", vec3(0.0f, 3.0f, 4.0f), vec3(0.0f), vec3(0.0f, -0.6f, -0.8f),
     vec3(infinity, 1.0f / -0.6f, -1.25f), {0, 1, 1}},
    // A -0 component gives a negative infinity and so a sign of 1.
    {"-0 component", vec3(0.0f), vec3(3.0f, -0.0f, 4.0f), vec3(0.6f, -0.0f, 0.8f), vec3(1.0f / 0.6f, -infinity, 1.25f),
     {0, 1, 0}},
    {"zero length", vec3(1.0f), vec3(1.0f), vec3(nan), vec3(nan), {0, 0, 0}},
};

TEST(MakeRay, Fields) {
    for (const RayCase& c : rayCases) {
        const Ray ray = makeRay(c.start, c.end);
        EXPECT_TRUE(sameVector(ray.origin, c.start)) << c.name;
        // The segment keeps its full length; only direction is normalised.
        EXPECT_TRUE(sameVector(ray.segment, c.end - c.start)) << c.name;
        EXPECT_TRUE(sameVector(ray.direction, c.direction))
            << c.name << ": " << ray.direction.x << ", " << ray.direction.y << ", " << ray.direction.z;
        EXPECT_TRUE(sameVector(ray.invDirection, c.invDirection))
            << c.name << ": " << ray.invDirection.x << ", " << ray.invDirection.y << ", " << ray.invDirection.z;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(ray.signs[k], c.signs[k]) << c.name << " axis " << k;
        EXPECT_EQ(ray.filler, 0) << c.name;
    }
}

// makeRay computes its reciprocals as one vector division; each lane must round as the plain
// scalar formula does, over segments of every scale and sign.
TEST(MakeRay, RoundsAsThePlainFormula) {
    // A fixed seed gives the same sequence of draws on every run, so a failing segment index can
    // be reproduced.
    uint64_t state = 12345;
    const auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The upper half is used because the low bits of a generator modulo a power of two repeat
        // after short periods.
        return uint32_t(state >> 32);
    };
    const auto coordinate = [&] {
        // The first draw gives a value from -0.5 to 0.5, the second an exponent from -30 to 29. A
        // unit of 0.25 with exponent 29 becomes 2^27, so tiny and huge coordinates meet in one
        // segment.
        const float unit = float(next()) / 4294967296.0f - 0.5f;
        return std::ldexp(unit, int(next() % 60) - 30);
    };
    for (int i = 0; i < 100000; ++i) {
        const vec3 start(coordinate(), coordinate(), coordinate()), end(coordinate(), coordinate(), coordinate());
        const vec3 s = end - start;
        const float length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        // Multiplying by the reciprocal length can round differently from dividing by the length.
        // The comparison is bit-exact, so these steps must stay the same as those of makeRay.
        const float scale = 1.0f / length;
        const vec3 direction(s.x * scale, s.y * scale, s.z * scale);
        const vec3 inverse(1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z);
        const Ray ray = makeRay(start, end);
        // An assertion rather than an expectation, so that the loop ends at the first differing
        // segment instead of reporting up to 100000 of them.
        ASSERT_TRUE(sameVector(ray.direction, direction) && sameVector(ray.invDirection, inverse)) << "segment " << i;
        for (int k = 0; k < 3; ++k) ASSERT_EQ(ray.signs[k], inverse[k] < 0.0f ? 1 : 0) << "segment " << i;
    }
}

// makeRays sets rays up four lanes at a time: every ray must be makeRay's, bit for bit, for
// every count (a last group short of four included), with the special segments among them.
TEST(MakeRays, EachIsMakeRayBitForBit) {
    uint64_t state = 777;
    const auto coordinate = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const float unit = float(uint32_t(state >> 32)) / 4294967296.0f - 0.5f;
        return std::ldexp(unit, int(state % 40) - 20);
    };
    const vec3 start(0.25f, -1.5f, 3.0f);
    std::vector<vec3> ends;
    for (const RayCase& c : rayCases) ends.push_back(start + (c.end - c.start));
    ends.push_back(vec3(nan, 1.0f, 2.0f));
    ends.push_back(vec3(infinity, 0.0f, 0.0f));
    while (ends.size() < 64) ends.push_back(vec3(coordinate(), coordinate(), coordinate()));
    for (int32_t count = 0; count <= 13; ++count) {
        for (size_t first = 0; first + size_t(count) <= ends.size(); first += 7) {
            std::vector<Ray> rays(size_t(count) + 1);
            rays[size_t(count)].filler = 0x5A;  // a ray past the count stays untouched
            makeRays(start, ends.data() + first, count, rays.data());
            for (int32_t i = 0; i < count; ++i) {
                const Ray expected = makeRay(start, ends[first + size_t(i)]);
                ASSERT_EQ(std::memcmp(&rays[size_t(i)], &expected, sizeof(Ray)), 0)
                    << "count " << count << ", ray " << i;
            }
            ASSERT_EQ(rays[size_t(count)].filler, 0x5A) << "count " << count;
        }
    }
}

// Two equal unit spheres at the origin ("near" and "twin", told apart by colour) and a far one at
// z = -4, one leaf each, under one top box. The rays run down the z axis from z = 10.
enum : int { nearSphere, twinSphere, farSphere };

Scene baseScene() {
    Scene scene;
    // The order must match the enum above, whose values index objects and, after
    // buildFlatHierarchy, leafBounds as well.
    scene.objects = {
        sphereObject(vec3(0.0f), 1.0f, coloured(1.0f, 0.0f, 0.0f)),
        sphereObject(vec3(0.0f), 1.0f, coloured(0.0f, 1.0f, 0.0f)),
        sphereObject(vec3(0.0f, 0.0f, -4.0f), 1.0f, coloured(0.0f, 0.0f, 1.0f)),
    };
    buildFlatHierarchy(scene);
    return scene;
}

void leafOrder(Scene& scene, int a, int b, int c) {
    // The copy is needed because the new list is put together from the old entries. Each leaf
    // keeps its object index, so only the order of visiting changes: (2, 1, 0) meets the far
    // sphere first.
    const std::vector<BoundsRange> leaves = scene.leafBounds;
    scene.leafBounds = {leaves[a], leaves[b], leaves[c]};
}

// The edit runs after the hierarchy is built, so it can change objects or bounds without the other
// being updated.
struct TraversalCase {
    const char* name;
    void (*edit)(Scene&);
    vec3 start;
    vec3 end;
    int expectedObject;  // -1: the no-hit record
};

const vec3 front(0.0f, 0.0f, 10.0f);
const vec3 back(0.0f, 0.0f, -10.0f);

// From z = 10 the two equal spheres are met at z = 1, distance 9, and the far one at z = -3,
// distance 13. A segment ending at z = 2 is only 8 long and reaches neither. A box shrunk to the
// point (5, 5, 5) is missed by rays on the axis, which hides whatever lies under it.
const TraversalCase traversalCases[] = {
    {"nearest; a tie keeps the first", [](Scene&) {}, front, back, nearSphere},
    {"a tie keeps the first in traversal order", [](Scene& s) { leafOrder(s, 1, 0, 2); }, front, back, twinSphere},
    {"the nearest though met last", [](Scene& s) { leafOrder(s, 2, 1, 0); }, front, back, twinSphere},
    {"skipTrace objects are passed over",
     [](Scene& s) { s.objects[nearSphere].skipTrace = s.objects[twinSphere].skipTrace = 1; }, front, back, farSphere},
    {"segment ends before the near sphere", [](Scene&) {}, front, vec3(0.0f, 0.0f, 2.0f), -1},
    {"pointing away, though the line crosses every box", [](Scene&) {}, front, vec3(0.0f, 0.0f, 20.0f), -1},
    {"from between the spheres towards the far one", [](Scene&) {}, vec3(0.0f, 0.0f, -2.0f), back, farSphere},
    {"empty topBounds", [](Scene& s) { s.topBounds.clear(); }, front, back, -1},
    {"top box missed", [](Scene& s) { s.topBounds[0].boundsMin = s.topBounds[0].boundsMax = vec3(5.0f); }, front, back,
     -1},
    {"top entry with first after last", [](Scene& s) { s.topBounds[0].first = 2, s.topBounds[0].last = 0; }, front,
     back, -1},
    {"leaf with first after last", [](Scene& s) { s.leafBounds[0].first = 1, s.leafBounds[0].last = 0; }, front, back,
     twinSphere},
    {"leaf box missed", [](Scene& s) { s.leafBounds[0].boundsMin = s.leafBounds[0].boundsMax = vec3(5.0f); }, front,
     back, twinSphere},
    {"second top entry holds the nearest",
     [](Scene& s) {
         // The first entry covers only the far sphere, so the search must go on to the second
         // after it has found a hit.
         s.topBounds = {boundsRange(2, 2, s.leafBounds[2].boundsMin, s.leafBounds[2].boundsMax),
                        boundsRange(0, 1, s.leafBounds[0].boundsMin, s.leafBounds[1].boundsMax)};
     },
     front, back, nearSphere},
    {"an object in two leaves",
     [](Scene& s) {
         s.leafBounds.push_back(s.leafBounds[farSphere]);
         s.leafBounds.push_back(s.leafBounds[nearSphere]);
         // The added leaves have indices 3 and 4; without a larger last they would not be visited.
         s.topBounds[0].last = 4;
     },
     front, back, nearSphere},
};

TEST(ClosestHit, Traversal) {
    for (const TraversalCase& c : traversalCases) {
        Scene scene = baseScene();
        c.edit(scene);
        const Ray ray = makeRay(c.start, c.end);
        HitRecord expected = noHit;
        if (c.expectedObject >= 0) {
            expected = intersectObject(scene.objects[c.expectedObject], scene, ray);
            // Without this check a wrongly set up case would expect a miss and could pass for the
            // wrong reason.
            ASSERT_EQ(expected.hit, 1) << c.name;
        }
        const HitRecord r = closestHitReference(scene, ray);
        EXPECT_TRUE(sameBytes(r, expected)) << c.name << ": " << testing::PrintToString(r) << " instead of "
                                            << testing::PrintToString(expected);
    }
}

// A triangle in the plane x = 1 whose box is flat in x and shares its faces y = 0 and z = 0 with
// the leaf and the top box. Rays along those faces meet 0 x infinity in the slab test, which
// must not reject them.
TEST(ClosestHit, RaysAlongBoxFaces) {
    Scene scene;
    // This vertex order turns the front of the triangle towards -x, where the rays come from; the
    // opposite order would be culled.
    scene.triangles = {triangle(vec3(1.0f, 0.0f, 0.0f), vec3(1.0f, 2.0f, 0.0f), vec3(1.0f, 0.0f, 2.0f))};
    scene.objects = {meshObject(0, 0, vec3(1.0f, 0.0f, 0.0f), vec3(1.0f, 2.0f, 2.0f))};
    buildFlatHierarchy(scene);
    const struct {
        const char* name;
        vec3 start;
        vec3 position;
    } cases[] = {
        {"along the face y = 0", vec3(0.0f, 0.0f, 0.5f), vec3(1.0f, 0.0f, 0.5f)},
        {"along the face z = 0", vec3(0.0f, 0.5f, 0.0f), vec3(1.0f, 0.5f, 0.0f)},
        {"along the edge y = z = 0", vec3(0.0f), vec3(1.0f, 0.0f, 0.0f)},
    };
    for (const auto& c : cases) {
        const HitRecord r = closestHitReference(scene, makeRay(c.start, c.start + vec3(2.0f, 0.0f, 0.0f)));
        EXPECT_EQ(r.hit, 1) << c.name;
        // Exact equality is possible because the hit lies halfway along a segment of length 2, and
        // these coordinates have exact float values.
        EXPECT_EQ(r.position, c.position) << c.name;
    }
}

}  // namespace
