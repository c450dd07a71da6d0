// One object against one ray segment. The object's box screens first; distance-field objects
// are then sphere-traced (the march must start clear of the surface and stops at the segment's
// end), meshes are tested triangle by triangle with back faces culled, keeping the nearest hit
// and, at equal distance, the lower triangle index.

#include <cmath>

#include "scene/detail/ray_math.h"
#include "scene/geometry.h"
#include "scene/vector_math.h"

namespace {

using vecmath::distanceSquared;
using vecmath::dot;
using vecmath::length;

// A march whose origin lies within 0.01 of the surface, or inside it, reports a miss, so a ray
// leaving a surface does not hit that same surface at once.
constexpr float startClearance = 0.01f;
constexpr float surfaceThreshold = 0.0001f;
constexpr int stepLimit = 128;
constexpr float normalOffset = 0.001f;
constexpr float parallelThreshold = 0.0001f;

// Central differences of the signed distance; each offset point moves one component only.
vec3 distanceNormal(const SceneObject& object, const Scene& scene, const vec3& p) {
    const float h = normalOffset;
    const vec3 n(objectDistance(object, scene, vec3(p.x + h, p.y, p.z)) -
                     objectDistance(object, scene, vec3(p.x - h, p.y, p.z)),
                 objectDistance(object, scene, vec3(p.x, p.y + h, p.z)) -
                     objectDistance(object, scene, vec3(p.x, p.y - h, p.z)),
                 objectDistance(object, scene, vec3(p.x, p.y, p.z + h)) -
                     objectDistance(object, scene, vec3(p.x, p.y, p.z - h)));
    // The differences are not divided by 2h: scaling to unit length cancels any common factor.
    return n * (1.0f / length(n));
}

HitRecord traceDistanceField(const SceneObject& object, const Scene& scene, const Ray& ray) {
    // Written as a negated comparison so that a NaN distance also counts as a miss.
    if (!(objectDistance(object, scene, ray.origin) > startClearance)) return noHit;
    const float segmentLength = length(ray.segment);
    float t = 0.0f;
    for (int step = 0; step < stepLimit; ++step) {
        const vec3 p = ray.origin + t * ray.direction;
        // The absolute value keeps t from moving backwards if a step lands just inside the
        // surface.
        const float d = std::fabs(objectDistance(object, scene, p));
        if (d < surfaceThreshold) return hitAt(p, distanceNormal(object, scene, p), object.material);
        t = t + d;
        // ray.direction has unit length, so t is a distance and compares directly with the
        // segment's length.
        if (t >= segmentLength) return noHit;
    }
    // Running out of steps, as a ray skimming a surface can, counts as a miss.
    return noHit;
}

HitRecord intersectMesh(const SceneObject& object, const Scene& scene, const Ray& ray) {
    const MeshParams& mesh = object.params.mesh;
    if (mesh.firstTriangle > mesh.lastTriangle) return noHit;
    bool found = false;
    vec3 bestPosition(0.0f);
    vec3 bestNormal(0.0f);
    float bestDistance = 0.0f;
    // The 64-bit index can step past a lastTriangle of 2147483647 without overflowing.
    for (int64_t i = mesh.firstTriangle; i <= mesh.lastTriangle; ++i) {
        const Triangle& tri = scene.triangles[size_t(i)];
        if (!(dot(ray.direction, tri.normal) < 0.0f)) continue;  // faces away, edge-on or not finite
        const float denom = dot(ray.segment, tri.normal);
        if (std::fabs(denom) < parallelThreshold) continue;
        // Here t is a fraction of the segment, not a distance: an origin 2 in front of the plane
        // with a segment running 4 straight towards it gives -2 / -4 = 0.5.
        const float t = -dot(ray.origin - tri.vertex0, tri.normal) / denom;
        if (t < 0.0f || t > 1.0f) continue;
        const vec3 p = ray.origin + t * ray.segment;
        const vec3 w = p - tri.vertex0;
        const float uu = dot(tri.edge1, tri.edge1);
        const float uv = dot(tri.edge1, tri.edge2);
        const float vv = dot(tri.edge2, tri.edge2);
        const float wu = dot(w, tri.edge1);
        const float wv = dot(w, tri.edge2);
        // Solves w = s * edge1 + r * edge2. With perpendicular unit edges and w = 0.25 edge1 + 0.5
        // edge2, the denominator is -1, s is 0.25 and r is 0.5.
        const float denominator = uv * uv - uu * vv;
        const float s = (uv * wv - vv * wu) / denominator;
        if (s < 0.0f || s > 1.0f) continue;
        const float r = (uv * wu - uu * wv) / denominator;
        if (r < 0.0f || r > 1.0f) continue;
        // The separate ranges admit the whole parallelogram; the sum cuts it to the triangle, so s
        // = 0.75 with r = 0.5 is outside.
        if (s + r > 1.0f) continue;
        const float distance = distanceSquared(p, ray.origin);
        // bestDistance means nothing until found is set, hence the first test.
        if (!found || distance < bestDistance) {
            found = true;
            bestPosition = p;
            bestNormal = tri.normal;
            bestDistance = distance;
        }
    }
    return found ? hitAt(bestPosition, bestNormal, object.material) : noHit;
}

}  // namespace

HitRecord intersectObject(const SceneObject& object, const Scene& scene, const Ray& ray) {
    // A box that does not enclose its shape loses hits, since nothing outside it is tried.
    if (!detail::slabTest(object.boundsMin, object.boundsMax, ray)) return noHit;
    switch (object.kind) {
        case kindPlane:
        case kindTaperedCapsule:
        case kindSphere:
        case kindCombination: return traceDistanceField(object, scene, ray);
        case kindMesh: return intersectMesh(object, scene, ray);
        default: return noHit;
    }
}
