// Ray construction and the scene-wide nearest-hit query over the two-level box hierarchy:
// top boxes group ranges of leaf boxes, leaf boxes group ranges of objects. Every object whose
// boxes pass is intersected (no pruning by the best distance so far, no early exit), and on
// equal distances the object met first keeps the result. closestHit and occluded answer the
// same through the scene's fast query (scene/accel.h) unless the plain walk is chosen.

#include <atomic>
#include <cmath>

#include "scene/accel.h"
#include "scene/detail/ray_math.h"
#include "scene/geometry.h"
#include "scene/vector_math.h"

Ray makeRay(vec3 start, vec3 end) {
    Ray ray{};
    ray.origin = start;
    ray.segment = end - start;
    const vec3& s = ray.segment;
    const float length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // The three reciprocals as one vector division: each lane rounds as the scalar one would,
    // and the ray is on the critical path of every query.
    using Lanes = float __attribute__((vector_size(16)));
    const Lanes direction = Lanes{s.x, s.y, s.z, 1.0f} * (1.0f / length);
    const Lanes inverse = 1.0f / direction;
    ray.direction = vec3(direction[0], direction[1], direction[2]);
    ray.invDirection = vec3(inverse[0], inverse[1], inverse[2]);
    for (int k = 0; k < 3; ++k) ray.signs[k] = inverse[k] < 0.0f ? 1 : 0;
    ray.filler = 0;
    return ray;
}

HitRecord closestHitReference(const Scene& scene, const Ray& ray) {
    HitRecord best = noHit;
    float bestDistance = 0.0f;  // |best.position - origin|^2 once best is a hit
    for (const BoundsRange& top : scene.topBounds) {
        if (!detail::slabTest(top.boundsMin, top.boundsMax, ray)) continue;
        if (top.first > top.last) continue;
        for (int i = top.first; i <= top.last; ++i) {
            const BoundsRange& leaf = scene.leafBounds[i];
            if (!detail::slabTest(leaf.boundsMin, leaf.boundsMax, ray) || leaf.first > leaf.last) continue;
            for (int j = leaf.first; j <= leaf.last; ++j) {
                const SceneObject& object = scene.objects[j];
                if (object.skipTrace != 0) continue;
                const HitRecord r = intersectObject(object, scene, ray);
                if (r.hit == 0 || r.valid == 0) continue;
                const float distance = vecmath::distanceSquared(r.position, ray.origin);
                if (best.hit == 0 || bestDistance > distance) {
                    best = r;
                    bestDistance = distance;
                }
            }
        }
    }
    return best;
}

namespace {
// The program's one switch between the queries (set before rendering starts).
std::atomic<bool> referenceChosen{false};
}  // namespace

void setReferenceRayQuery(bool reference) { referenceChosen.store(reference, std::memory_order_relaxed); }

bool referenceRayQuery() { return referenceChosen.load(std::memory_order_relaxed); }

HitRecord closestHit(const Scene& scene, const Ray& ray) {
    const RayAccel* accel = scene.accel.built.get();
    if (accel == nullptr || referenceRayQuery()) return closestHitReference(scene, ray);
    return closestHitFast(*accel, scene, ray);
}

bool occluded(const Scene& scene, const Ray& ray) {
    const RayAccel* accel = scene.accel.built.get();
    if (accel == nullptr || referenceRayQuery()) return closestHitReference(scene, ray).hit != 0;
    return occludedFast(*accel, scene, ray);
}
