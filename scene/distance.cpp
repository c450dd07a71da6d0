// Signed distance fields: negative inside, zero on the surface, positive outside. Combinations
// evaluate both operands, left first, and take the second candidate only when it is strictly
// better, so equal values and values that are not numbers keep the left operand's distance.

#include "scene/geometry.h"
#include "scene/vector_math.h"

namespace {

using vecmath::dot;
using vecmath::length;

float taperedCapsuleDistance(const TaperedCapsuleParams& c, const vec3& p) {
    const vec3 ba = c.b - c.a;
    float h = dot(p - c.a, ba) / dot(ba, ba);
    if (!(h > 0.0f)) {
        h = 0.0f;  // also when a equals b and h is not a number
    } else if (!(h < 1.0f)) {
        h = 1.0f;
    }
    const vec3 q = c.a + h * ba;
    return length(p - q) - c.radius * (1.0f - h * c.taper);
}

float combinationDistance(const CombinationParams& c, const Scene& scene, const vec3& p) {
    const float d1 = objectDistance(scene.objects[c.left], scene, p);
    const float d2 = objectDistance(scene.objects[c.right], scene, p);
    switch (c.operation) {
        case operationUnion: return d2 < d1 ? d2 : d1;
        case operationSubtraction: return -d2 > d1 ? -d2 : d1;
        case operationIntersection: return d2 > d1 ? d2 : d1;
        default: return largestDistance;
    }
}

}  // namespace

float objectDistance(const SceneObject& object, const Scene& scene, vec3 point) {
    const ObjectParams& params = object.params;
    switch (object.kind) {
        case kindPlane: {
            const PlaneParams& plane = params.plane;
            return (point.x - plane.point.x) * plane.normal.x + (point.y - plane.point.y) * plane.normal.y +
                   (point.z - plane.point.z) * plane.normal.z;
        }
        case kindTaperedCapsule: return taperedCapsuleDistance(params.capsule, point);
        case kindSphere: return length(point - params.sphere.centre) - params.sphere.radius;
        case kindCombination: return combinationDistance(params.combination, scene, point);
        default: return largestDistance;  // meshes and unknown kinds are empty space
    }
}
