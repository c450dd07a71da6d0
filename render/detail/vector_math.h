#pragma once
// Single-precision vector helpers of the renderer, written out so that every sum runs x, y, z
// in that order whatever the vector library does.

#include <cmath>

#include "scene/scene.h"

namespace detail {

inline float dot3(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline float length3(const vec3& v) { return std::sqrt(dot3(v, v)); }

inline vec3 normalise(const vec3& v) { return v / length3(v); }

}  // namespace detail
