#pragma once
// The scene record: a 300-byte settings block and seven counted arrays of fixed-size records,
// laid out in memory exactly as in the scene image (little-endian, no padding), so loading
// copies bytes. Only the loader and the camera write to a Scene.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/vector.h"

struct Material {
    float diffuse;
    float reflect;
    float gloss;
    float baseMix;
    vec3 color;
    int32_t pattern;  // 1 = checkerboard
};

inline constexpr Material defaultMaterial{1.0f, 0.0f, 0.0f, 0.0f, vec3(1.0f, 1.0f, 1.0f), 0};

enum ObjectKind : uint8_t {
    kindPlane = 1,
    kindTaperedCapsule = 2,
    kindSphere = 3,
    kindCombination = 4,
    kindMesh = 5,
};

enum CombinationOperation : int32_t {
    operationIntersection = 0,
    operationUnion = 1,
    operationSubtraction = 2,
};

struct PlaneParams {
    vec3 point;
    vec3 normal;
};
struct TaperedCapsuleParams {
    vec3 a;
    float radius;
    vec3 b;
    float taper;
};
struct SphereParams {
    vec3 centre;
    float radius;
};
struct CombinationParams {
    int32_t left;
    int32_t right;
    int32_t operation;
};
struct MeshParams {
    int32_t firstTriangle;
    int32_t lastTriangle;
};

// The 32 parameter bytes of an object, read through the member its kind names.
union ObjectParams {
    PlaneParams plane;
    TaperedCapsuleParams capsule;
    SphereParams sphere;
    CombinationParams combination;
    MeshParams mesh;
    uint8_t bytes[32];
};

struct SceneObject {
    vec3 boundsMin;
    vec3 boundsMax;
    Material material;
    uint8_t kind;
    uint8_t skipTrace;
    uint8_t filler[2];
    ObjectParams params;
};

struct Light {
    vec3 position;
    float radius;
    vec3 color;
    float softness;
};

struct BoundsRange {
    int16_t first;
    int16_t last;
    vec3 boundsMin;
    vec3 boundsMax;
};

struct Triangle {
    vec3 vertex0;
    vec3 vertex1;
    vec3 vertex2;
    vec3 edge1;   // derived by the loader: vertex1 - vertex0
    vec3 edge2;   // vertex2 - vertex0
    vec3 normal;  // (edge2 x edge1) / |edge2 x edge1|
};

struct SceneHeader {
    int16_t renderWidth;
    int16_t renderHeight;
    int32_t reserved04;
    int32_t samplesPerPixel;
    int32_t shadowSamples;
    int32_t reflectionSamples;
    int32_t secondaryReflectionSamples;
    int32_t reserved18;
    int32_t reserved1C;
    float fieldOfView;
    mat4 projection;
    mat4 view;
    mat4 inverseViewProjection;
    vec3 ambient;
    float aperture;
    float focusFactor;
    float nearPlane;
    float farPlane;
    float reserved100[11];
};

static_assert(sizeof(Material) == 32);
static_assert(offsetof(Material, color) == 16 && offsetof(Material, pattern) == 28);
static_assert(sizeof(SceneObject) == 92);
static_assert(offsetof(SceneObject, material) == 24);
static_assert(offsetof(SceneObject, kind) == 56);
static_assert(offsetof(SceneObject, skipTrace) == 57);
static_assert(offsetof(SceneObject, params) == 60);
static_assert(offsetof(TaperedCapsuleParams, b) == 16 && offsetof(TaperedCapsuleParams, taper) == 28);
static_assert(offsetof(CombinationParams, operation) == 8);
static_assert(sizeof(Light) == 32 && offsetof(Light, color) == 16 && offsetof(Light, softness) == 28);
static_assert(sizeof(BoundsRange) == 28 && offsetof(BoundsRange, boundsMin) == 4 &&
              offsetof(BoundsRange, boundsMax) == 16);
static_assert(sizeof(Triangle) == 72 && offsetof(Triangle, edge1) == 36 && offsetof(Triangle, normal) == 60);
static_assert(sizeof(SceneHeader) == 300);
static_assert(offsetof(SceneHeader, samplesPerPixel) == 8);
static_assert(offsetof(SceneHeader, fieldOfView) == 32);
static_assert(offsetof(SceneHeader, projection) == 36);
static_assert(offsetof(SceneHeader, view) == 100);
static_assert(offsetof(SceneHeader, inverseViewProjection) == 164);
static_assert(offsetof(SceneHeader, ambient) == 228);
static_assert(offsetof(SceneHeader, aperture) == 240);
static_assert(offsetof(SceneHeader, farPlane) == 252);
static_assert(offsetof(SceneHeader, reserved100) == 256);

struct RayAccel;  // scene/accel.h

// The fast ray query's data, built by loadScene from a scene's boxes, objects and triangles.
// A copy of a scene starts without it, since the copy may then be changed: closestHit answers
// such a scene through the plain walk.
struct SceneAccel {
    std::shared_ptr<const RayAccel> built;

    SceneAccel() = default;
    SceneAccel(const SceneAccel&) {}
    SceneAccel& operator=(const SceneAccel&) {
        built.reset();
        return *this;
    }
    SceneAccel(SceneAccel&&) = default;
    SceneAccel& operator=(SceneAccel&&) = default;
};

struct Scene {
    SceneHeader header;
    std::vector<SceneObject> objects;
    std::vector<Light> lights;
    std::vector<BoundsRange> leafBounds;
    std::vector<BoundsRange> topBounds;
    std::vector<Triangle> triangles;
    std::vector<vec3> jitterDirections;
    std::vector<uint8_t> extraBytes;
    SceneAccel accel;

    // The built-in scalar settings, identity matrices and empty arrays.
    Scene();
};

// The settings of a freshly constructed scene (the same scalars as the built-in image's header).
SceneHeader builtinHeaderDefaults();

// Fills `scene` from a scene image, replacing its contents, and builds its ray-query
// acceleration. A malformed image ends the process through fatalError.
void loadScene(Scene& scene, const uint8_t* image, uint32_t length);

// Derives edge1, edge2 and normal from the three vertices.
void deriveTriangle(Triangle& triangle);
