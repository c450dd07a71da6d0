#pragma once
// The fast nearest-hit query. buildRayAccel turns a scene's hierarchy into an eight-wide box
// tree over the objects the plain walk can reach, and each mesh's triangles into blocks of
// eight (structure of arrays, with the dot products the plain test derives again for every ray)
// under a tree of their own. closestHitFast answers with exactly the plain walk's record, bit
// for bit, because:
// - every triangle and object box test is the plain test, operation for operation, in single
//   precision (no fused multiply-adds anywhere);
// - a box of the object tree contains the object boxes below it, and the slab arithmetic is
//   monotone in the box faces, so it passes every ray that one of them passes;
// - the triangle trees only skip triangles that cannot pass: a well-shaped triangle accepts
//   only points within a small, proven distance of itself (scene/accel.cpp), and its box is
//   widened by that distance, by the rounding of the ray's hit point and of the slab test;
//   they also skip what lies beyond the segment or beyond the nearest hit found so far;
// - hits are ranked by (squared distance, position in the plain walk, triangle index), the
//   order the plain walk's strict comparisons give, since every distance is finite.
// Rays the argument does not cover (an axis-parallel or zero-length direction, coordinates
// beyond 1e15) and scenes it does not cover (a box that is not a number, a vertex beyond 1e15,
// an infinite normal, an index out of range, oversized arrays) get the plain walk itself.

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/geometry.h"
#include "scene/scene.h"

inline constexpr int accelWidth = 8;

// The triangle trees widen their boxes, per ray, by this share of the largest coordinate of
// the ray's origin and segment (scene/accel.cpp derives it).
inline constexpr float accelRayMargin = 0x1p-17f;

// Eight child boxes, one array per face coordinate so that each is one vector load.
struct alignas(32) AccelNode {
    float lo[3][accelWidth];      // boundsMin x, y, z of each child
    float hi[3][accelWidth];      // boundsMax
    int32_t child[accelWidth];    // >= 0: a node; < 0: entry ~child, whose box is the object's own
    uint32_t count;               // children in slots 0 .. count - 1
};

// Eight triangles of one mesh; lanes past the mesh's end have normals that are not a number,
// so the culling test drops them.
struct alignas(32) TriangleBlock {
    float vertex0[3][accelWidth];
    float edge1[3][accelWidth];
    float edge2[3][accelWidth];
    float normal[3][accelWidth];
    float uu[accelWidth];           // edge1 . edge1
    float uv[accelWidth];           // edge1 . edge2
    float vv[accelWidth];           // edge2 . edge2
    float denominator[accelWidth];  // uv * uv - uu * vv
    int32_t triangle[accelWidth];   // index within the mesh; it breaks distance ties
};

// One object as the plain walk meets it under one top box and one leaf box.
struct AccelEntry {
    int32_t order;  // position in the plain walk; the lower wins a distance tie
    int32_t object; // index into scene.objects
    int32_t top;    // topBounds index whose box must pass too, -1 when the object's box implies it
    int32_t leaf;   // leafBounds index, likewise
    int32_t mesh;   // index into RayAccel::meshes, -1 for a distance field
};

// A mesh's triangles: the well-shaped ones sorted into blocks under a tree of bounding boxes,
// the others in blocks that every ray tests.
struct AccelMesh {
    int32_t root;        // node of meshNodes, -1 when no triangle is well shaped
    int32_t firstBlock;  // the blocks that every ray tests
    int32_t blockCount;
};

struct RayAccel {
    bool usable = false;  // false: every query takes the plain walk
    std::vector<AccelNode> nodes;  // over the objects' boxes; nodes[0] is the root when entries exist
    std::vector<AccelEntry> entries;
    std::vector<AccelMesh> meshes;
    std::vector<AccelNode> meshNodes;  // over triangle blocks; a leaf child ~i is blocks[i]
    std::vector<TriangleBlock> blocks;
};

// Built from the scene's objects, boxes and triangles (not its header or lights); it must be
// rebuilt whenever those change.
std::shared_ptr<const RayAccel> buildRayAccel(const Scene& scene);

// The nearest hit along `ray`, identical to closestHitReference (scene, ray). `accel` must
// have been built from `scene` as it is now.
HitRecord closestHitFast(const RayAccel& accel, const Scene& scene, const Ray& ray);

// Whether closestHitFast answers `ray` through the tree rather than the plain walk.
bool fastPathCovers(const Ray& ray);

// The instruction set the fast query runs on (chosen once per process from the CPU).
const char* rayQueryTargetName();
