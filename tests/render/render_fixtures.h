#pragma once
// Small hand-made scenes for the renderer's tests: distance-field spheres and planes, triangle
// meshes, a flat box hierarchy over them, a camera, and a count of the generator's draws.

#include <cstdint>
#include <vector>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "render/random.h"
#include "scene/geometry.h"
#include "scene/scene.h"

inline Material diffuseMaterial(vec3 colour) {
    Material m = defaultMaterial;
    m.color = colour;
    return m;
}

// diffuse 0, reflect 1.
inline Material mirrorMaterial(vec3 colour, float gloss, float baseMix = 0.0f) {
    return Material{0.0f, 1.0f, gloss, baseMix, colour, 0};
}

inline SceneObject sphereObject(vec3 centre, float radius, Material material) {
    SceneObject o{};
    o.boundsMin = centre - vec3(radius);
    o.boundsMax = centre + vec3(radius);
    o.material = material;
    o.kind = kindSphere;
    o.params.sphere = {centre, radius};
    return o;
}

inline SceneObject planeObject(vec3 point, vec3 normal, vec3 boundsMin, vec3 boundsMax, Material material) {
    SceneObject o{};
    o.boundsMin = boundsMin;
    o.boundsMax = boundsMax;
    o.material = material;
    o.kind = kindPlane;
    o.params.plane = {point, normal};
    return o;
}

// A mesh object over the given triangles (each seen from the side where its vertices run clockwise).
inline void addMesh(Scene& scene, const std::vector<std::vector<vec3>>& triangles, Material material) {
    SceneObject o{};
    o.material = material;
    o.kind = kindMesh;
    o.params.mesh = {int32_t(scene.triangles.size()), int32_t(scene.triangles.size() + triangles.size()) - 1};
    o.boundsMin = triangles[0][0];
    o.boundsMax = triangles[0][0];
    for (const auto& corners : triangles) {
        Triangle t{};
        t.vertex0 = corners[0];
        t.vertex1 = corners[1];
        t.vertex2 = corners[2];
        deriveTriangle(t);
        scene.triangles.push_back(t);
        for (const vec3& v : corners) {
            o.boundsMin = glm::min(o.boundsMin, v);
            o.boundsMax = glm::max(o.boundsMax, v);
        }
    }
    scene.objects.push_back(o);
}

// One leaf box per object and one top box over all of them.
inline void buildHierarchy(Scene& scene) {
    scene.leafBounds.clear();
    scene.topBounds.clear();
    if (scene.objects.empty()) return;
    vec3 lo = scene.objects[0].boundsMin, hi = scene.objects[0].boundsMax;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const SceneObject& o = scene.objects[i];
        scene.leafBounds.push_back(BoundsRange{int16_t(i), int16_t(i), o.boundsMin, o.boundsMax});
        lo = glm::min(lo, o.boundsMin);
        hi = glm::max(hi, o.boundsMax);
    }
    scene.topBounds.push_back(BoundsRange{0, int16_t(scene.objects.size() - 1), lo, hi});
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

