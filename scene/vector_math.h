#pragma once
// Single-precision vector helpers of the scene and the renderer, written out so that every sum
// runs x, y, z in that order, whatever the vector library does, and every caller rounds the
// same way.

#include <cmath>

#include "scene/vector.h"

namespace vecmath {

inline float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline float length(const vec3& v) { return std::sqrt(dot(v, v)); }

inline vec3 normalise(const vec3& v) { return v / length(v); }

// |a - b|^2.
inline float distanceSquared(const vec3& a, const vec3& b) { return dot(a - b, a - b); }

}  // namespace vecmath
