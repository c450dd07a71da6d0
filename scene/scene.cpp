/*
 * Supplies the header settings of a new Scene and fills a Scene from a flat byte image. loadScene
 * copies the header, then calls loadBlock once per array with a shared offset that each call
 * leaves just past its block, so the order of the calls is the order of the blocks in the image.
 * Triangle edges and normals are recomputed from the vertices, replacing the copied ones, before
 * the ray acceleration is built from the finished arrays.
 */
#include "scene/scene.h"

#include <cmath>
#include <cstring>

#include "scene/accel.h"
#include "scene/fatal.h"

SceneHeader builtinHeaderDefaults() {
    SceneHeader h{};
    h.renderWidth = 960;
    h.renderHeight = 540;
    h.reserved04 = 10;
    h.samplesPerPixel = 8;
    h.shadowSamples = 1;
    h.reflectionSamples = 1;
    h.secondaryReflectionSamples = 1;
    h.reserved18 = 16;
    h.reserved1C = 1;
    h.fieldOfView = 45.0f;
    h.projection = mat4(1.0f);
    h.view = mat4(1.0f);
    h.inverseViewProjection = mat4(1.0f);
    h.ambient = vec3(0.02f, 0.02f, 0.01f);
    h.aperture = 0.0f;
    h.focusFactor = 6.9f;
    h.nearPlane = 0.1f;
    h.farPlane = 100.0f;
    const float reserved[11] = {0.3f, 1.5f, 2.0f, 0.05f, 95.0f, 7.0f, 0.0f, 0.0f, 0.03f, 0.75f, 0.7f};
    std::memcpy(h.reserved100, reserved, sizeof reserved);
    return h;
}

Scene::Scene() : header(builtinHeaderDefaults()) {}

void deriveTriangle(Triangle& t) {
    t.edge1 = t.vertex1 - t.vertex0;
    t.edge2 = t.vertex2 - t.vertex0;
    const vec3& e1 = t.edge1;
    const vec3& e2 = t.edge2;
    // Edges (1,0,0) and (0,1,0) give (0,0,-1) here; swapping the operands would reverse which
    // faces intersectMesh culls.
    const vec3 c(e2.y * e1.z - e2.z * e1.y, e2.z * e1.x - e2.x * e1.z, e2.x * e1.y - e2.y * e1.x);
    const float inverseLength = 1.0f / std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    t.normal = c * inverseLength;
}

namespace {

// Reads one counted block at p into `records`; the bounds are checked in 64 bits so that no
// count can wrap the arithmetic.
template <typename Record>
void loadBlock(std::vector<Record>& records, const uint8_t* image, uint32_t length, uint64_t& p) {
    if (uint64_t(length) < p + 4) fatalError();
    uint32_t count;
    std::memcpy(&count, image + p, 4);
    const uint64_t bytes = uint64_t(count) * sizeof(Record);
    // The check above keeps this subtraction from going below zero. With 40 bytes left, two
    // 32-byte lights need 64 and end the process.
    if (uint64_t(length) - (p + 4) < bytes) fatalError();
    records.resize(count);  // keeps the storage when the count is unchanged
    // An empty vector may hand out a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (bytes != 0) std::memcpy(records.data(), image + p + 4, bytes);
    p += 4 + bytes;
}

}  // namespace

void loadScene(Scene& scene, const uint8_t* image, uint32_t length) {
    scene.accel.built.reset();  // no stale acceleration if the image turns out malformed
    if (length < sizeof(SceneHeader)) fatalError();
    std::memcpy(&scene.header, image, sizeof(SceneHeader));
    uint64_t p = sizeof(SceneHeader);
    loadBlock(scene.objects, image, length, p);
    loadBlock(scene.lights, image, length, p);
    loadBlock(scene.leafBounds, image, length, p);
    loadBlock(scene.topBounds, image, length, p);
    loadBlock(scene.triangles, image, length, p);
    for (Triangle& t : scene.triangles) deriveTriangle(t);
    loadBlock(scene.jitterDirections, image, length, p);
    loadBlock(scene.extraBytes, image, length, p);
    scene.accel.built = buildRayAccel(scene);
}
