#pragma once
// The slab test of a box against a ray, shared by the plain walk, the object test and the fast
// query.

#include "scene/geometry.h"

namespace detail {

// The slab test of an axis-aligned box against the infinite line of the ray (boxes behind the
// origin or beyond the segment's end pass), `negative (axis)` telling whether the ray runs
// towards lower values along the axis (the ray's signs). Comparisons are strict and written so
// that a value that is not a number (0 x infinity when the origin lies on a slab plane) never
// rejects.
template <class Negative>
inline bool slabTest(const vec3& boundsMin, const vec3& boundsMax, const Ray& ray, Negative negative) {
    // box[signs] is the near face, box[1 - signs] the far one (box[0] = min, box[1] = max).
    const vec3& o = ray.origin;
    const vec3& inv = ray.invDirection;
    const float nearX = ((negative(0) ? boundsMax.x : boundsMin.x) - o.x) * inv.x;
    const float farX = ((negative(0) ? boundsMin.x : boundsMax.x) - o.x) * inv.x;
    const float nearY = ((negative(1) ? boundsMax.y : boundsMin.y) - o.y) * inv.y;
    const float farY = ((negative(1) ? boundsMin.y : boundsMax.y) - o.y) * inv.y;
    if (nearX > farY || nearY > farX) return false;
    const float tmin = nearY > nearX ? nearY : nearX;
    const float tmax = farX > farY ? farY : farX;
    const float nearZ = ((negative(2) ? boundsMax.z : boundsMin.z) - o.z) * inv.z;
    const float farZ = ((negative(2) ? boundsMin.z : boundsMax.z) - o.z) * inv.z;
    if (tmin > farZ || nearZ > tmax) return false;
    return true;
}

inline bool slabTest(const vec3& boundsMin, const vec3& boundsMax, const Ray& ray) {
    return slabTest(boundsMin, boundsMax, ray, [&ray](int axis) { return ray.signs[axis] != 0; });
}

}  // namespace detail
