/*
 * Tests intersectObject on one object at a time, without bounds lists. Shapes given by a distance
 * function are marched along the ray, so their hits are compared within tolerances; mesh hits are
 * computed directly and must match a record from hitAt byte for byte. In both tables a miss must
 * equal noHit in full. Each test builds one constant scene and runs its table of rays against it.
 */
#include <cmath>
#include <cstring>
#include <optional>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "scene/geometry.h"
#include "tests/scene/geometry_builders.h"

namespace {

// Distance-field objects. Object 1 is an operand only.
enum : int { unitSphere, cutter, cutSphere, floorPlane, capsule, nanSphere };

Scene distanceFieldScene() {
    Scene scene;
    // The order must match the enum above, because the combination refers to its operands by index
    // and the cases pick their object the same way.
    scene.objects = {
        sphereObject(vec3(0.0f), 1.0f, coloured(0.5f, 0.25f, 1.0f)),
        sphereObject(vec3(0.0f, 0.0f, 1.0f), 0.5f),
        combinationObject(unitSphere, cutter, operationSubtraction, vec3(-1.0f), vec3(1.0f), coloured(0.0f, 1.0f, 0.0f)),
        planeObject(vec3(0.0f), vec3(0.0f, 1.0f, 0.0f), vec3(-50.0f, -1.0f, -50.0f), vec3(50.0f, 1.0f, 50.0f),
                    coloured(1.0f, 0.0f, 0.0f)),
        capsuleObject(vec3(0.0f), vec3(0.0f, 2.0f, 0.0f), 0.5f, 0.0f, coloured(0.0f, 0.0f, 1.0f)),
        sphereObject(vec3(0.0f), std::nanf("")),
    };
    // The mark concerns tracing the cutter as an object of its own. As an operand it still shapes
    // the combination, as the case that hits the cut shows.
    scene.objects[cutter].skipTrace = 1;
    return scene;
}

// A start at height 1 above the floor plane, going down at the slope sin(angle) = rise.
vec3 grazingEnd(float rise) { return vec3(0.0f, 1.0f, 0.0f) + 40.0f * vec3(std::sqrt(1.0f - rise * rise), -rise, 0.0f); }

// For a miss the normal is not read. For a hit it may have any length above zero, as the test
// normalises it.
struct TraceCase {
    const char* name;
    int object;
    vec3 start;
    vec3 end;
    std::optional<vec3> position;  // nullopt: a miss
    vec3 normal;
};

// Off centre at x = 0.6 the unit sphere is met at z = sqrt(1 - 0.36) = 0.8. The cutter reaches
// from z = 1 down to 0.5 on the axis, so the cut is hit there; at y = 0.8 the ray passes its
// centre at a distance of 0.8, beyond its radius 0.5, and meets the outer sphere at z = 0.6. The
// starts 0.005 and 0.02 outside the sphere bracket the smallest gap from which a hit is still
// found. At slope 0.1 the floor is reached after 10 of the 40 units, at x = 9.95.
const TraceCase traceCases[] = {
    {"sphere head-on", unitSphere, vec3(0.0f, 0.0f, 5.0f), vec3(0.0f, 0.0f, -5.0f), vec3(0.0f, 0.0f, 1.0f),
     vec3(0.0f, 0.0f, 1.0f)},
    {"sphere off centre", unitSphere, vec3(0.6f, 0.0f, 5.0f), vec3(0.6f, 0.0f, -5.0f), vec3(0.6f, 0.0f, 0.8f),
     vec3(0.6f, 0.0f, 0.8f)},
    {"sphere from below", unitSphere, vec3(0.0f, -3.0f, 0.0f), vec3(0.0f, 3.0f, 0.0f), vec3(0.0f, -1.0f, 0.0f),
     vec3(0.0f, -1.0f, 0.0f)},
    {"start inside the sphere", unitSphere, vec3(0.0f), vec3(0.0f, 0.0f, 5.0f), std::nullopt, vec3(0.0f)},
    {"start 0.005 outside the sphere", unitSphere, vec3(0.0f, 0.0f, 1.005f), vec3(0.0f, 0.0f, -5.0f), std::nullopt,
     vec3(0.0f)},
    {"start 0.02 outside the sphere", unitSphere, vec3(0.0f, 0.0f, 1.02f), vec3(0.0f, 0.0f, -5.0f),
     vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 0.0f, 1.0f)},
    {"segment ends 0.5 short", unitSphere, vec3(0.0f, 0.0f, 5.0f), vec3(0.0f, 0.0f, 1.5f), std::nullopt, vec3(0.0f)},
    {"pointing away", unitSphere, vec3(0.0f, 0.0f, 5.0f), vec3(0.0f, 0.0f, 10.0f), std::nullopt, vec3(0.0f)},
    {"beside the box", unitSphere, vec3(2.0f, 0.0f, 5.0f), vec3(2.0f, 0.0f, -5.0f), std::nullopt, vec3(0.0f)},
    {"zero-length segment", unitSphere, vec3(0.0f, 0.0f, 2.0f), vec3(0.0f, 0.0f, 2.0f), std::nullopt, vec3(0.0f)},
    {"distance not a number", nanSphere, vec3(0.0f, 0.0f, 5.0f), vec3(0.0f, 0.0f, -5.0f), std::nullopt, vec3(0.0f)},
    {"subtraction hits the cut", cutSphere, vec3(0.0f, 0.0f, 5.0f), vec3(0.0f, 0.0f, -5.0f), vec3(0.0f, 0.0f, 0.5f),
     vec3(0.0f, 0.0f, 1.0f)},
    {"subtraction beside the cut", cutSphere, vec3(0.0f, 0.8f, 5.0f), vec3(0.0f, 0.8f, -5.0f),
     vec3(0.0f, 0.8f, 0.6f), vec3(0.0f, 0.8f, 0.6f)},
    {"capsule side", capsule, vec3(3.0f, 1.0f, 0.0f), vec3(-3.0f, 1.0f, 0.0f), vec3(0.5f, 1.0f, 0.0f),
     vec3(1.0f, 0.0f, 0.0f)},
    {"capsule cap", capsule, vec3(0.0f, 5.0f, 0.0f), vec3(0.0f, -5.0f, 0.0f), vec3(0.0f, 2.5f, 0.0f),
     vec3(0.0f, 1.0f, 0.0f)},
    {"plane from above", floorPlane, vec3(0.3f, 2.0f, 0.4f), vec3(0.3f, -2.0f, 0.4f), vec3(0.3f, 0.0f, 0.4f),
     vec3(0.0f, 1.0f, 0.0f)},
    {"plane from below", floorPlane, vec3(0.3f, -2.0f, 0.4f), vec3(0.3f, 2.0f, 0.4f), std::nullopt, vec3(0.0f)},
    // Along a slope s the distance shrinks by 1 - s per step: 0.9^88 < 0.0001 within 128
    // steps, 0.95^k needs 180.
    {"grazing at slope 0.1", floorPlane, vec3(0.0f, 1.0f, 0.0f), grazingEnd(0.1f),
     vec3(std::sqrt(0.99f) / 0.1f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f)},
    {"grazing at slope 0.05 runs out of steps", floorPlane, vec3(0.0f, 1.0f, 0.0f), grazingEnd(0.05f),
     std::nullopt, vec3(0.0f)},
};

TEST(IntersectObject, DistanceFields) {
    const Scene scene = distanceFieldScene();
    for (const TraceCase& c : traceCases) {
        const SceneObject& object = scene.objects[c.object];
        const HitRecord r = intersectObject(object, scene, makeRay(c.start, c.end));
        if (!c.position) {
            // Comparing the whole record also catches a position or normal left over from a march
            // that was given up.
            EXPECT_TRUE(sameBytes(r, noHit)) << c.name << ": " << testing::PrintToString(r);
            continue;
        }
        // This has to be an assertion, since the checks below make sense only for a hit.
        ASSERT_TRUE(r.hit == 1 && r.valid == 1 && r.filler[0] == 0 && r.filler[1] == 0) << c.name;
        // The march stops within 0.0001 of the surface; along a grazing ray that is further.
        EXPECT_LT(std::fabs(objectDistance(object, scene, r.position)), 0.0001f) << c.name;
        // The bound follows from the stopping distance: at slope 0.1, being 0.0001 above the floor
        // means up to 0.0001 / 0.1 = 0.001 left to travel along the ray, and 0.002 leaves room for
        // rounding.
        EXPECT_LT(glm::distance(r.position, *c.position), 0.002f) << c.name << ": " << testing::PrintToString(r);
        EXPECT_LT(glm::distance(r.normal, glm::normalize(c.normal)), 0.002f)
            << c.name << ": " << testing::PrintToString(r);
        // Checked apart from the direction, because a normal of length 1.001 would pass the looser
        // test above.
        EXPECT_NEAR(glm::length(r.normal), 1.0f, 1e-6f) << c.name;
        // The material must be that of the object traced: a hit on the combination carries its own
        // colour, not that of an operand.
        EXPECT_EQ(std::memcmp(&r.material, &object.material, sizeof(Material)), 0) << c.name;
    }
}

// Triangles for the mesh cases: 0 in the plane y = 0 facing up, 1 the same with the opposite
// vertex order, 2 a copy of 0 moved down to y = -1, 3 and 5 copies of 0, 4 a tilted triangle that
// shares vertex (0, 0, 0) with them.
Scene meshScene() {
    Scene scene;
    const vec3 o(0.0f), x(2.0f, 0.0f, 0.0f), z(0.0f, 0.0f, 2.0f), down(0.0f, -1.0f, 0.0f);
    // Exchanging the last two vertices turns the normal round. Triangle 4 stands between two
    // copies of the flat one so that the ranges 3 to 4 and 4 to 5 present the same tie in both
    // orders.
    scene.triangles = {triangle(o, x, z),        triangle(o, z, x), triangle(o + down, x + down, z + down),
                       triangle(o, x, z),        triangle(o, vec3(2.0f, 1.0f, 0.0f), z), triangle(o, x, z)};
    return scene;
}

// The range from first to last includes both ends. The position is not read when a miss is
// expected.
struct MeshCase {
    const char* name;
    uint8_t kind;
    int32_t first;
    int32_t last;
    vec3 start;
    vec3 end;
    int expectedTriangle;  // -1: a miss
    vec3 position;
};

// A segment from above to below, or back, crosses the plane y = 0 at t = 0.5 and ends in the plane
// of the triangle moved down, at t = 1.
vec3 above(float x, float z) { return vec3(x, 1.0f, z); }
vec3 below(float x, float z) { return vec3(x, -1.0f, z); }

// The triangle's legs are 2 long, so (1, 0, 1) gives s + r = 0.5 + 0.5 = 1 and still counts, while
// x = 1.01 gives 1.005 and misses. In the range 0 to 2, triangle 1 is culled, and triangle 0 at t
// = 0.5 beats triangle 2 at t = 1. The segment that stops at y = 0.001 would need t of about
// 1.001. The very short one has |segment . normal| = 0.00006.
const MeshCase meshCases[] = {
    {"from above", kindMesh, 0, 0, above(0.5f, 0.5f), below(0.5f, 0.5f), 0, vec3(0.5f, 0.0f, 0.5f)},
    {"from below is culled", kindMesh, 0, 0, below(0.5f, 0.5f), above(0.5f, 0.5f), -1, vec3(0.0f)},
    {"reversed order, from below", kindMesh, 1, 1, below(0.5f, 0.5f), above(0.5f, 0.5f), 1, vec3(0.5f, 0.0f, 0.5f)},
    {"reversed order, from above is culled", kindMesh, 1, 1, above(0.5f, 0.5f), below(0.5f, 0.5f), -1, vec3(0.0f)},
    {"vertex 0", kindMesh, 0, 0, above(0.0f, 0.0f), below(0.0f, 0.0f), 0, vec3(0.0f)},
    {"vertex 1", kindMesh, 0, 0, above(2.0f, 0.0f), below(2.0f, 0.0f), 0, vec3(2.0f, 0.0f, 0.0f)},
    {"vertex 2", kindMesh, 0, 0, above(0.0f, 2.0f), below(0.0f, 2.0f), 0, vec3(0.0f, 0.0f, 2.0f)},
    {"edge s = 0", kindMesh, 0, 0, above(0.0f, 1.0f), below(0.0f, 1.0f), 0, vec3(0.0f, 0.0f, 1.0f)},
    {"edge r = 0", kindMesh, 0, 0, above(1.0f, 0.0f), below(1.0f, 0.0f), 0, vec3(1.0f, 0.0f, 0.0f)},
    {"edge s + r = 1", kindMesh, 0, 0, above(1.0f, 1.0f), below(1.0f, 1.0f), 0, vec3(1.0f, 0.0f, 1.0f)},
    {"just past s + r = 1", kindMesh, 0, 0, above(1.01f, 1.0f), below(1.01f, 1.0f), -1, vec3(0.0f)},
    {"just past s = 0", kindMesh, 0, 0, above(-0.01f, 1.0f), below(-0.01f, 1.0f), -1, vec3(0.0f)},
    {"segment ends on the plane (t = 1)", kindMesh, 0, 0, above(0.5f, 0.5f), vec3(0.5f, 0.0f, 0.5f), 0,
     vec3(0.5f, 0.0f, 0.5f)},
    {"segment starts on the plane (t = 0)", kindMesh, 0, 0, vec3(0.5f, 0.0f, 0.5f), below(0.5f, 0.5f), 0,
     vec3(0.5f, 0.0f, 0.5f)},
    {"segment stops short", kindMesh, 0, 0, above(0.5f, 0.5f), vec3(0.5f, 0.001f, 0.5f), -1, vec3(0.0f)},
    {"parallel, in the plane", kindMesh, 0, 0, vec3(-1.0f, 0.0f, 0.5f), vec3(3.0f, 0.0f, 0.5f), -1, vec3(0.0f)},
    // Facing the triangle, but |segment . normal| is below 0.0001.
    {"very short segment across the plane", kindMesh, 0, 0, vec3(0.5f, 0.00003f, 0.5f),
     vec3(0.5f, -0.00003f, 0.5f), -1, vec3(0.0f)},
    {"zero-length segment", kindMesh, 0, 0, vec3(0.5f, 0.0f, 0.5f), vec3(0.5f, 0.0f, 0.5f), -1, vec3(0.0f)},
    {"the nearer of two, listed second", kindMesh, 2, 3, above(0.5f, 0.5f), below(0.5f, 0.5f), 3,
     vec3(0.5f, 0.0f, 0.5f)},
    {"the nearer of two, listed first", kindMesh, 0, 2, above(0.5f, 0.5f), below(0.5f, 0.5f), 0,
     vec3(0.5f, 0.0f, 0.5f)},
    {"a triangle below the plane y = 0", kindMesh, 2, 2, above(0.5f, 0.5f), below(0.5f, 0.5f), 2,
     vec3(0.5f, -1.0f, 0.5f)},
    {"equal distance, flat one first", kindMesh, 3, 4, above(0.0f, 0.0f), below(0.0f, 0.0f), 3, vec3(0.0f)},
    {"equal distance, tilted one first", kindMesh, 4, 5, above(0.0f, 0.0f), below(0.0f, 0.0f), 4, vec3(0.0f)},
    {"first after last", kindMesh, 1, 0, above(0.5f, 0.5f), below(0.5f, 0.5f), -1, vec3(0.0f)},
    {"kind 0", 0, 0, 0, above(0.5f, 0.5f), below(0.5f, 0.5f), -1, vec3(0.0f)},
    {"kind 9", 9, 0, 0, above(0.5f, 0.5f), below(0.5f, 0.5f), -1, vec3(0.0f)},
    {"box missed", kindMesh, 0, 0, above(5.0f, 0.5f), below(5.0f, 0.5f), -1, vec3(0.0f)},
};

TEST(IntersectObject, Meshes) {
    const Scene scene = meshScene();
    for (const MeshCase& c : meshCases) {
        // The box is wider than the triangles on every side, so apart from the case at x = 5 it is
        // not the box that causes a miss.
        SceneObject object = meshObject(c.first, c.last, vec3(-1.0f, -2.0f, -1.0f), vec3(3.0f, 2.0f, 3.0f),
                                        coloured(0.25f, 0.5f, 0.75f));
        // Overwritten after the mesh range is stored, so that with kind 0 or 9 the range is still
        // valid and the kind alone must lead to a miss.
        object.kind = c.kind;
        const HitRecord r = intersectObject(object, scene, makeRay(c.start, c.end));
        // The record does not name its triangle; the normal tells them apart. In the ties at the
        // shared vertex the position is the same for both, and only the flat or tilted normal
        // shows which one was kept.
        const HitRecord expected = c.expectedTriangle < 0
                                       ? noHit
                                       : hitAt(c.position, scene.triangles[c.expectedTriangle].normal,
                                                   object.material);
        EXPECT_TRUE(sameBytes(r, expected)) << c.name << ": " << testing::PrintToString(r) << " instead of "
                                            << testing::PrintToString(expected);
    }
}

}  // namespace
