#pragma once
// Single-precision vector helpers of the scene and the renderer, written out so that every sum
// runs x, y, z in that order, whatever the vector library does, and every caller rounds the
// same way.

#include <cmath>

#include "scene/vector.h"

namespace vecmath {

inline float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline float length(const vec3& v) { return std::sqrt(dot(v, v)); }

// v / s, the three quotients as one vector division: each lane rounds as the scalar one does,
// and the divisions do not queue behind each other.
inline vec3 divided(const vec3& v, float s) {
    using Lanes = float __attribute__((vector_size(16)));
    const Lanes q = Lanes{v.x, v.y, v.z, 1.0f} / s;
    return vec3(q[0], q[1], q[2]);
}

inline vec3 normalise(const vec3& v) { return divided(v, length(v)); }

// |a - b|^2.
inline float distanceSquared(const vec3& a, const vec3& b) { return dot(a - b, a - b); }

}  // namespace vecmath
