/*
 * Makes objects, triangles and bounds entries from a few arguments, so that a test can state a
 * scene in a few lines. The object builders go through objectOfKind for box, material and kind,
 * then fill the params member that belongs to that kind. Objects must be in scene.objects before
 * buildFlatHierarchy runs, because it copies their boxes; a box changed later needs another call.
 * sameBytes and PrintTo serve the assertions on hit records.
 */
#pragma once
// Builders for small hand-made scenes and a byte-exact comparison of hit records, shared by
// the geometry and renderer tests.

#include <cstring>
#include <ostream>

#include <glm/common.hpp>

#include "scene/geometry.h"
#include "scene/scene.h"

// The default material in another colour.
inline Material coloured(vec3 colour) {
    Material m = defaultMaterial;
    m.color = colour;
    return m;
}

inline Material coloured(float r, float g, float b) { return coloured(vec3(r, g, b)); }

inline SceneObject objectOfKind(uint8_t kind, vec3 boundsMin, vec3 boundsMax, Material material = defaultMaterial) {
    SceneObject o{};
    o.boundsMin = boundsMin;
    o.boundsMax = boundsMax;
    o.material = material;
    o.kind = kind;
    return o;
}

inline SceneObject sphereObject(vec3 centre, float radius, Material material = defaultMaterial) {
    SceneObject o = objectOfKind(kindSphere, centre - vec3(radius), centre + vec3(radius), material);
    o.params.sphere = {centre, radius};
    return o;
}

inline SceneObject capsuleObject(vec3 a, vec3 b, float radius, float taper, Material material = defaultMaterial) {
    // The component-wise min and max let a and b come in either order: (0, 0, 0) and (0, 2, 0)
    // with radius 0.5 give a box from (-0.5, -0.5, -0.5) to (0.5, 2.5, 0.5).
    SceneObject o = objectOfKind(kindTaperedCapsule, glm::min(a, b) - vec3(radius), glm::max(a, b) + vec3(radius),
                                 material);
    o.params.capsule = {a, radius, b, taper};
    return o;
}

inline SceneObject planeObject(vec3 point, vec3 normal, vec3 boundsMin, vec3 boundsMax,
                               Material material = defaultMaterial) {
    SceneObject o = objectOfKind(kindPlane, boundsMin, boundsMax, material);
    o.params.plane = {point, normal};
    return o;
}

inline SceneObject combinationObject(int32_t left, int32_t right, int32_t operation, vec3 boundsMin, vec3 boundsMax,
                                     Material material = defaultMaterial) {
    SceneObject o = objectOfKind(kindCombination, boundsMin, boundsMax, material);
    o.params.combination = {left, right, operation};
    return o;
}

inline SceneObject meshObject(int32_t first, int32_t last, vec3 boundsMin, vec3 boundsMax,
                              Material material = defaultMaterial) {
    SceneObject o = objectOfKind(kindMesh, boundsMin, boundsMax, material);
    // Both ends are inclusive indices into scene.triangles, so (0, 0) is one triangle.
    o.params.mesh = {first, last};
    return o;
}

inline Triangle triangle(vec3 v0, vec3 v1, vec3 v2) {
    Triangle t{};
    t.vertex0 = v0;
    t.vertex1 = v1;
    t.vertex2 = v2;
    // Must follow the vertices, since it works out the remaining fields, the normal among them,
    // from these three.
    deriveTriangle(t);
    return t;
}

inline BoundsRange boundsRange(int16_t first, int16_t last, vec3 boundsMin, vec3 boundsMax) {
    return BoundsRange{first, last, boundsMin, boundsMax};
}

// One leaf per object with the object's box, and one top entry over all leaves.
inline void buildFlatHierarchy(Scene& scene) {
    scene.leafBounds.clear();
    scene.topBounds.clear();
    if (scene.objects.empty()) return;
    // Starting from a real box rather than from zero keeps the origin out of the union when no
    // object is near it.
    vec3 lo = scene.objects[0].boundsMin;
    vec3 hi = scene.objects[0].boundsMax;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const SceneObject& o = scene.objects[i];
        // Leaf i holds just object i. The indices are 16 bits wide, so the last object index may
        // be at most 32767.
        scene.leafBounds.push_back(boundsRange(int16_t(i), int16_t(i), o.boundsMin, o.boundsMax));
        lo = glm::min(lo, o.boundsMin);
        hi = glm::max(hi, o.boundsMax);
    }
    scene.topBounds.push_back(boundsRange(0, int16_t(scene.objects.size() - 1), lo, hi));
}

inline bool sameBytes(const HitRecord& a, const HitRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// GoogleTest finds this function by its name and argument type. The casts make the flags print as
// numbers.
inline void PrintTo(const HitRecord& r, std::ostream* os) {
    *os << "{hit " << int(r.hit) << " valid " << int(r.valid) << " position (" << r.position.x << ", "
        << r.position.y << ", " << r.position.z << ") normal (" << r.normal.x << ", " << r.normal.y << ", "
        << r.normal.z << ") colour (" << r.material.color.x << ", " << r.material.color.y << ", "
        << r.material.color.z << ")}";
}
