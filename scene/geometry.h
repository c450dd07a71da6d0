#pragma once
// Ray queries: distance fields, one object against a ray, and the scene-wide nearest hit
// through the two-level box hierarchy. These are the plain reference functions; the faster
// path behind closestHit returns identical records.

#include <cstdint>

#include "scene/scene.h"

struct HitRecord {
    uint8_t hit;
    uint8_t valid;
    uint8_t filler[2];
    vec3 position;
    vec3 normal;
    Material material;
};

// Returned for every miss and the starting value of every search.
inline constexpr HitRecord noHit{0, 0, {0, 0}, vec3(0.0f), vec3(0.0f, 0.0f, 1.0f), defaultMaterial};

// A hit record with both flags set.
inline HitRecord hitAt(const vec3& position, const vec3& normal, const Material& material) {
    HitRecord r = noHit;
    r.hit = 1;
    r.valid = 1;
    r.position = position;
    r.normal = normal;
    r.material = material;
    return r;
}

struct Ray {
    vec3 origin;
    vec3 segment;       // end - origin, not normalised; its length bounds the search
    vec3 direction;     // segment / |segment|
    vec3 invDirection;  // 1 / direction, per component
    uint8_t signs[3];   // 1 where invDirection < 0
    uint8_t filler;
};

inline constexpr float largestDistance = 3.4028235e38f;

Ray makeRay(vec3 start, vec3 end);

// The rays from `start` to each of the `count` points `ends`, each bit for bit makeRay (start,
// ends[i]), set up four at a time in vector lanes: one ray's square root and divisions wait on
// each other, several rays' overlap.
void makeRays(vec3 start, const vec3* ends, int32_t count, Ray* rays);

// Signed distance of `point` to a distance-field object; 3.4028235e38 for meshes and unknown kinds.
float objectDistance(const SceneObject& object, const Scene& scene, vec3 point);

HitRecord intersectObject(const SceneObject& object, const Scene& scene, const Ray& ray);

// The nearest hit along the ray segment, through the two-level box hierarchy: the plain walk,
// which defines the answer.
HitRecord closestHitReference(const Scene& scene, const Ray& ray);

// The nearest hit, identical to closestHitReference: through the scene's acceleration when it
// has one (scene/accel.h) and the reference query is not selected, else the plain walk.
HitRecord closestHit(const Scene& scene, const Ray& ray);

// Whether closestHit (scene, ray) would report a hit, found without looking for the nearest:
// for shadow rays, which only need to know.
// With a `hint` slot (0 at first), the fast query keeps its hint there: the caller's slot for
// the rays towards one light, since such rays from nearby points are often blocked by the same
// triangles.
bool occluded(const Scene& scene, const Ray& ray, int32_t* hint = nullptr);

// Program-wide choice of the plain walk for every closestHit and occluded (for comparisons);
// set it before rendering starts.
void setReferenceRayQuery(bool reference);
bool referenceRayQuery();
