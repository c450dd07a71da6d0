// Ray construction and the scene-wide nearest-hit query over the two-level box hierarchy:
// top boxes group ranges of leaf boxes, leaf boxes group ranges of objects. Every object whose
// boxes pass is intersected (no pruning by the best distance so far, no early exit), and on
// equal distances the object met first keeps the result. closestHit and occluded answer the
// same through the scene's fast query (scene/accel.h) unless the plain walk is chosen.

#include <algorithm>
#include <atomic>
#include <cmath>

#include <immintrin.h>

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

void makeRays(vec3 start, const vec3* ends, int32_t count, Ray* rays) {
    // Lanes of four rays by coordinate; a group short of four repeats its last end.
    for (int32_t first = 0; first < count; first += 4) {
        alignas(16) float x[4], y[4], z[4];
        for (int32_t lane = 0; lane < 4; ++lane) {
            const vec3& end = ends[std::min(first + lane, count - 1)];
            x[lane] = end.x;
            y[lane] = end.y;
            z[lane] = end.z;
        }
        const __m128 sx = _mm_sub_ps(_mm_load_ps(x), _mm_set1_ps(start.x));
        const __m128 sy = _mm_sub_ps(_mm_load_ps(y), _mm_set1_ps(start.y));
        const __m128 sz = _mm_sub_ps(_mm_load_ps(z), _mm_set1_ps(start.z));
        const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(sy, sy)), _mm_mul_ps(sz, sz));
        const __m128 length = _mm_sqrt_ps(squared);
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 scale = _mm_div_ps(one, length);
        const __m128 dx = _mm_mul_ps(sx, scale), dy = _mm_mul_ps(sy, scale), dz = _mm_mul_ps(sz, scale);
        const __m128 ix = _mm_div_ps(one, dx), iy = _mm_div_ps(one, dy), iz = _mm_div_ps(one, dz);
        alignas(16) float lanes[9][4];
        const __m128 fields[9] = {sx, sy, sz, dx, dy, dz, ix, iy, iz};
        for (int f = 0; f < 9; ++f) _mm_store_ps(lanes[f], fields[f]);
        for (int32_t lane = 0; lane < 4 && first + lane < count; ++lane) {
            Ray& ray = rays[first + lane];
            ray = Ray{};
            ray.origin = start;
            ray.segment = vec3(lanes[0][lane], lanes[1][lane], lanes[2][lane]);
            ray.direction = vec3(lanes[3][lane], lanes[4][lane], lanes[5][lane]);
            ray.invDirection = vec3(lanes[6][lane], lanes[7][lane], lanes[8][lane]);
            for (int k = 0; k < 3; ++k) ray.signs[k] = lanes[6 + k][lane] < 0.0f ? 1 : 0;
        }
    }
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

bool occluded(const Scene& scene, const Ray& ray, int32_t* hint) {
    const RayAccel* accel = scene.accel.built.get();
    if (accel == nullptr || referenceRayQuery()) return closestHitReference(scene, ray).hit != 0;
    return occludedFast(*accel, scene, ray, hint);
}
