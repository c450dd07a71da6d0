#pragma once
// Small hand-made scenes for the renderer's tests (on the geometry tests' builders): mirror
// materials, triangle meshes, a camera, and a count of the generator's draws.

#include <cstdint>
#include <vector>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "render/random.h"
#include "scene/geometry.h"
#include "scene/scene.h"
#include "tests/scene/geometry_builders.h"

// diffuse 0, reflect 1.
inline Material mirrorMaterial(vec3 colour, float gloss, float baseMix = 0.0f) {
    return Material{0.0f, 1.0f, gloss, baseMix, colour, 0};
}

// A mesh object over the given triangles (each seen from the side where its vertices run
// clockwise), its box around their corners.
inline void addMesh(Scene& scene, const std::vector<std::vector<vec3>>& triangles, Material material) {
    const int32_t first = int32_t(scene.triangles.size());
    vec3 lo = triangles[0][0], hi = triangles[0][0];
    for (const auto& corners : triangles) {
        scene.triangles.push_back(triangle(corners[0], corners[1], corners[2]));
        for (const vec3& v : corners) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
    }
    scene.objects.push_back(meshObject(first, int32_t(scene.triangles.size()) - 1, lo, hi, material));
}

// Primary rays of a width x height picture seen from `eye` towards `centre`.
inline void aimCamera(Scene& scene, vec3 eye, vec3 centre, int width, int height) {
    const mat4 projection = glm::perspective(glm::radians(45.0f), float(width) / float(height), 0.1f, 100.0f);
    const mat4 view = glm::lookAt(eye, centre, vec3(0.0f, 1.0f, 0.0f));
    scene.header.inverseViewProjection = glm::inverse(projection * view);
}

// How many values were drawn to get from `before` to `after` (-1 if more than `limit`).
inline int drawsBetween(Random before, const Random& after, int limit = 100000) {
    for (int n = 0; n <= limit; ++n) {
        if (before.state == after.state) return n;
        before.next();
    }
    return -1;
}

