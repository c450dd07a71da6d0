/*
 * Checks the signed distances that objectDistance returns, negative inside an object and positive
 * outside. Two tables drive the tests: one passes single objects together with a default scene,
 * the other builds combinations whose operands are looked up by index in the scene from
 * operandScene. Results go through sameValue, which compares bits with no tolerance, so a new row
 * needs inputs whose arithmetic comes out exactly at the expected value.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "scene/geometry.h"
#include "tests/scene/geometry_builders.h"

namespace {

const float nan = std::numeric_limits<float>::quiet_NaN();

// The same bits (so +0 and -0 differ), or both not a number.
bool sameValue(float a, float b) {
    // Plain == would not do: NaN never equals itself, and +0 == -0 holds. Two NaNs match whatever
    // their sign or payload.
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

struct PrimitiveCase {
    const char* name;
    SceneObject object;
    vec3 point;
    float expected;
};

// In the capsule rows the last argument is the share of the radius lost on the way from a to b.
// With 1.0 and 0.5 the radius halfway is 0.75, so a point 2 from the axis gives 1.25. When a
// equals b the full radius counts: 3 - 0.5 = 2.5. The plane rows use points outside the object's
// box, which must not affect the distance.
const PrimitiveCase primitiveCases[] = {
    {"sphere centre", sphereObject(vec3(0.0f), 1.0f), vec3(0.0f), -1.0f},
    {"sphere surface", sphereObject(vec3(0.0f), 1.0f), vec3(1.0f, 0.0f, 0.0f), 0.0f},
    {"sphere outside", sphereObject(vec3(0.0f), 1.0f), vec3(2.0f, 0.0f, 0.0f), 1.0f},
    {"sphere off centre", sphereObject(vec3(1.0f, 2.0f, 3.0f), 0.5f), vec3(1.0f, 2.0f, 7.0f), 3.5f},
    {"plane above", planeObject(vec3(0.0f), vec3(0.0f, 1.0f, 0.0f), vec3(-1.0f), vec3(1.0f)), vec3(5.0f, 2.0f, -3.0f),
     2.0f},
    {"plane below", planeObject(vec3(0.0f), vec3(0.0f, 1.0f, 0.0f), vec3(-1.0f), vec3(1.0f)), vec3(5.0f, -2.0f, -3.0f),
     -2.0f},
    {"plane through a point", planeObject(vec3(0.0f, 0.0f, 4.0f), vec3(0.0f, 0.0f, -1.0f), vec3(-1.0f), vec3(1.0f)),
     vec3(9.0f, 9.0f, 1.0f), 3.0f},
    {"capsule side", capsuleObject(vec3(0.0f), vec3(0.0f, 2.0f, 0.0f), 0.5f, 0.0f), vec3(1.0f, 1.0f, 0.0f), 0.5f},
    {"capsule beyond b", capsuleObject(vec3(0.0f), vec3(0.0f, 2.0f, 0.0f), 0.5f, 0.0f), vec3(0.0f, 3.0f, 0.0f), 0.5f},
    {"capsule before a", capsuleObject(vec3(0.0f), vec3(0.0f, 2.0f, 0.0f), 0.5f, 0.0f), vec3(0.0f, -1.0f, 0.0f), 0.5f},
    {"tapered capsule at b", capsuleObject(vec3(0.0f), vec3(0.0f, 2.0f, 0.0f), 0.5f, 0.5f), vec3(1.0f, 2.0f, 0.0f),
     0.75f},
    {"tapered capsule halfway", capsuleObject(vec3(0.0f), vec3(0.0f, 2.0f, 0.0f), 1.0f, 0.5f),
     vec3(2.0f, 1.0f, 0.0f), 1.25f},
    {"capsule with a equal to b is a sphere", capsuleObject(vec3(1.0f), vec3(1.0f), 0.5f, 0.5f),
     vec3(1.0f, 1.0f, 4.0f), 2.5f},
    {"kind 0", objectOfKind(0, vec3(-1.0f), vec3(1.0f)), vec3(0.0f), largestDistance},
    {"kind 9", objectOfKind(9, vec3(-1.0f), vec3(1.0f)), vec3(0.0f), largestDistance},
    {"mesh", meshObject(0, 0, vec3(-1.0f), vec3(1.0f)), vec3(0.0f), largestDistance},
};

TEST(ObjectDistance, Primitives) {
    // The scene has no triangles although the mesh row names triangle 0, so a mesh has to be
    // answered without reading them.
    const Scene scene;
    for (const PrimitiveCase& c : primitiveCases) {
        const float d = objectDistance(c.object, scene, c.point);
        EXPECT_TRUE(sameValue(d, c.expected)) << c.name << ": " << d << " instead of " << c.expected;
    }
}

// Operands for the combinations: objects 0 and 1 are equal unit spheres at the origin, 2 a unit
// sphere at (1, 0, 0), 3 a mesh, 4 a sphere whose distance is not a number, 5 combines 0 and 2.
Scene operandScene() {
    Scene scene;
    // The position in this list is the index that combinationCases and object 5 use, so add new
    // operands at the end.
    scene.objects = {
        sphereObject(vec3(0.0f), 1.0f),
        sphereObject(vec3(0.0f), 1.0f),
        sphereObject(vec3(1.0f, 0.0f, 0.0f), 1.0f),
        meshObject(0, 0, vec3(-1.0f), vec3(1.0f)),
        sphereObject(vec3(0.0f), nan),
        combinationObject(0, 2, operationUnion, vec3(-1.0f), vec3(2.0f)),
    };
    return scene;
}

struct CombinationCase {
    const char* name;
    // The order of operands matters: subtraction cuts right out of left, and on a tie or a NaN the
    // left value stays.
    int32_t left;
    int32_t right;
    // A plain integer, so that rows can hold values that are no operation, such as 7 and -1.
    int32_t operation;
    vec3 point;
    float expected;
};

// The nested row at (1.5, 0, 0): object 5 is the smaller of 0.5 and -0.5, sphere 1 gives 0.5, and
// the larger of -0.5 and 0.5 is 0.5.
const CombinationCase combinationCases[] = {
    // At (-2, 0, 0): sphere 0 gives 1, sphere 2 gives 2.
    {"union takes the smaller", 2, 0, operationUnion, vec3(-2.0f, 0.0f, 0.0f), 1.0f},
    {"intersection takes the larger", 0, 2, operationIntersection, vec3(-2.0f, 0.0f, 0.0f), 2.0f},
    {"subtraction takes the larger of d1 and -d2", 2, 0, operationSubtraction, vec3(0.0f), 1.0f},
    {"subtraction of equal spheres, outside", 0, 1, operationSubtraction, vec3(3.0f, 0.0f, 0.0f), 2.0f},
    {"subtraction of equal spheres, inside", 0, 1, operationSubtraction, vec3(0.5f, 0.0f, 0.0f), 0.5f},
    {"subtraction of equal spheres, centre", 0, 1, operationSubtraction, vec3(0.0f), 1.0f},
    // On the surface d1 is +0 and -d2 is -0: equal, so d1 stays.
    {"subtraction of equal spheres, surface", 0, 1, operationSubtraction, vec3(0.0f, 1.0f, 0.0f), 0.0f},
    {"union with a mesh is the other operand", 3, 2, operationUnion, vec3(3.0f, 0.0f, 0.0f), 1.0f},
    {"intersection with a mesh is empty", 2, 3, operationIntersection, vec3(1.0f, 0.0f, 0.0f), largestDistance},
    {"subtracting a mesh changes nothing", 2, 3, operationSubtraction, vec3(1.0f, 0.0f, 0.0f), -1.0f},
    {"nested combination", 5, 1, operationIntersection, vec3(1.5f, 0.0f, 0.0f), 0.5f},
    {"unknown operation", 0, 2, 7, vec3(0.0f), largestDistance},
    {"negative operation", 0, 2, -1, vec3(0.0f), largestDistance},
    // A value that is not a number never wins a comparison: the left operand's value stays.
    {"union keeps a left NaN", 4, 0, operationUnion, vec3(3.0f, 0.0f, 0.0f), nan},
    {"union ignores a right NaN", 0, 4, operationUnion, vec3(3.0f, 0.0f, 0.0f), 2.0f},
    {"intersection keeps a left NaN", 4, 0, operationIntersection, vec3(3.0f, 0.0f, 0.0f), nan},
    {"intersection ignores a right NaN", 0, 4, operationIntersection, vec3(3.0f, 0.0f, 0.0f), 2.0f},
    {"subtraction keeps a left NaN", 4, 0, operationSubtraction, vec3(3.0f, 0.0f, 0.0f), nan},
    {"subtraction ignores a right NaN", 0, 4, operationSubtraction, vec3(3.0f, 0.0f, 0.0f), 2.0f},
};

TEST(ObjectDistance, Combinations) {
    const Scene scene = operandScene();
    for (const CombinationCase& c : combinationCases) {
        // The combination itself stays outside scene.objects; its operands are what the indices
        // have to find there.
        const SceneObject object = combinationObject(c.left, c.right, c.operation, vec3(-9.0f), vec3(9.0f));
        const float d = objectDistance(object, scene, c.point);
        // A failed row does not stop the loop, so one run reports all wrong rows by name.
        EXPECT_TRUE(sameValue(d, c.expected)) << c.name << ": " << d << " instead of " << c.expected;
    }
}

}  // namespace
