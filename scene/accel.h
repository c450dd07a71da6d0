#pragma once
// The fast nearest-hit query. buildRayAccel gathers the triangles of every mesh the plain walk
// can reach into blocks of eight or sixteen (structure of arrays, with the dot products the
// plain test derives again for every ray), sorted in space under trees of widened boxes,
// eight or sixteen to a node (one for each query), and puts the distance-field objects under a
// tree of their own boxes. closestHitFast walks its triangle tree nearest box first and
// answers with exactly the plain walk's record, bit for bit, because:
// - every test that decides a hit (triangle, object, top and leaf box) is the plain test,
//   operation for operation, in single precision (no fused multiply-adds there; only the
//   widened boxes of the triangle tree, which decide nothing, may use them);
// - the triangle tree only skips triangles that cannot pass: a well-shaped triangle accepts
//   only points within a small, proven distance of itself (scene/accel.cpp), and its box is
//   widened by that distance and by the rounding of the hit point and of the slab test; boxes
//   are also skipped wholly behind the origin, beyond the segment, or beyond the nearest hit
//   found so far;
// - a triangle's hit counts only when its object passes the plain walk's box tests (top box,
//   leaf box, object box), under the first of its places in the walk where it does;
// - the distance-field tree's boxes contain the object boxes below them and the slab
//   arithmetic is monotone in the faces, so it passes every ray one of them passes;
// - hits are ranked by (squared distance, position in the plain walk, triangle index), the
//   order the plain walk's strict comparisons give, since every distance is finite.
// Rays the argument does not cover (an axis-parallel or zero-length direction, inverse
// direction components summing past 2^64, origin and segment magnitudes summing past 1e15)
// and scenes it does not cover (a box that is not a number, a vertex beyond 1e15, an
// infinite normal, an index out of range, oversized arrays) get the plain walk itself.

#include <cstdint>
#include <memory>
#include <vector>

#include "scene/geometry.h"
#include "scene/scene.h"

inline constexpr int accelWidth = 8;

// Trees at least this deep are left to the plain walk (the query's stack is fixed).
inline constexpr int accelDepthLimit = 40;

// The triangle boxes are widened, per ray, by this share of the sum of the magnitudes of the
// ray's origin and segment components (scene/accel.cpp derives it).
inline constexpr float accelRayMargin = 0x1p-17f;

// W child boxes, one array per face coordinate so that each is one vector load.
template <int W>
struct alignas(4 * W) AccelNodeOf {
    // Face coordinates of each child: row 3 s + a holds axis a of box[s] (box[0] = boundsMin,
    // box[1] = boundsMax), so a ray picks its near and far rows by its signs.
    float faces[6 * W];
    int32_t child[W];  // >= 0: a node; < 0: item ~child (a block, or an object entry)
    uint32_t used;     // bit i set for each slot that holds a child (slots 0 .. n - 1)
};

// Nodes of eight, and of sixteen for the instruction sets whose vectors hold sixteen floats
// (TriangleTreeOf): there a node's test takes one pass too, and the built-in scene's blocks
// sit two levels under the root rather than three (a ray tests about 2.1 to 2.5 nodes instead
// of 3). Where vectors hold eight floats, nodes of sixteen measured slower.
using AccelNode = AccelNodeOf<accelWidth>;

// W triangles; lanes past the end have normals that are not a number, so the culling test
// drops them. Aligned to a vector, so that no row's load spans two cache lines.
template <int W>
struct alignas(4 * W) TriangleBlockOf {
    float vertex0[3][W];
    float normal[3][W];  // beside vertex0: a shadow ray's test mostly ends after these two
    float edge1[3][W];
    float edge2[3][W];
    float uu[W];           // edge1 . edge1
    float uv[W];           // edge1 . edge2
    float vv[W];           // edge2 . edge2
    float denominator[W];  // uv * uv - uu * vv
    int32_t mesh[W];       // index into RayAccel::meshes
    int32_t triangle[W];   // index within the mesh; it breaks distance ties
};

// Blocks of eight, and of sixteen for the instruction sets whose vectors hold sixteen floats:
// each block is tested in one pass.
using TriangleBlock = TriangleBlockOf<accelWidth>;
using WideTriangleBlock = TriangleBlockOf<2 * accelWidth>;

// A tree of widened triangle boxes over blocks of W triangles, W children to a node; nodes[0]
// is the root (one without children when there are no triangles). A child c >= 0 is the node
// at byte offset c, and ~c the block at byte offset c, which saves the walk a multiplication at
// each.
template <int W>
struct TriangleTreeOf {
    std::vector<AccelNodeOf<W>> nodes;
    std::vector<TriangleBlockOf<W>> blocks;
    int32_t firstLooseBlock = 0;  // blocks from here on (ill-shaped triangles) are tested by every ray
};

// One place of an object in the plain walk.
struct AccelEntry {
    int32_t order;   // position in the walk; the lower wins a distance tie
    int32_t object;  // index into scene.objects
    int32_t top;     // topBounds index whose box must pass too, -1 when the object's box implies it
    int32_t leaf;    // leafBounds index, likewise
};

// A mesh object and its places in the walk, in walk order.
struct AccelMesh {
    // The object's box, each corner followed by a zero: a vector of four floats from either
    // holds only numbers (others, such as an index read as a float, can make arithmetic slow).
    glm::vec4 boundsMin, boundsMax;
    int32_t object;
    int32_t firstEntry;  // into RayAccel::meshEntries
    int32_t entryCount;
    // The order of the object's only place when its box alone decides it (no top or leaf box
    // of its own to pass) and is not inverted on any axis, else -1.
    int32_t soleOrder;
};

struct RayAccel;
using RayQuery = HitRecord (*)(const RayAccel&, const Scene&, const Ray&);
using OcclusionQuery = bool (*)(const RayAccel&, const Scene&, const Ray&, int32_t*);

struct RayAccel {
    bool usable = false;             // false: every query takes the plain walk
    // The tree walks for the instruction set chosen when this was built, one for each octant of
    // directions (the index is the ray's signs, x in bit 0, y in bit 1, z in bit 2).
    const RayQuery* query = nullptr;
    const OcclusionQuery* occlusion = nullptr;
    // Two trees over the same triangles, as wide as the chosen instruction set's blocks (the
    // wide ones when its vectors hold sixteen floats; the others stay empty), each of the least
    // cost by box areas for its walk: the nearest-hit walk's and the any-hit walk's, whose rays
    // mostly start on a surface and pass every box they meet (scene/accel.cpp).
    TriangleTreeOf<accelWidth> nearestTree, anyHitTree;
    TriangleTreeOf<2 * accelWidth> wideNearestTree, wideAnyHitTree;
    std::vector<AccelMesh> meshes;
    std::vector<AccelEntry> meshEntries;
    std::vector<AccelNode> fieldNodes;     // object boxes; nodes[0] is the root; leaf ~i is fieldEntries[i]
    std::vector<AccelEntry> fieldEntries;  // distance-field objects
    bool treeOnly = false;  // no distance-field objects and no loose blocks: a ray walks the triangle tree alone
};

// Built from the scene's objects, boxes and triangles (not its header or lights); it must be
// rebuilt whenever those change. loadScene keeps one with the scene (Scene::accel).
std::shared_ptr<const RayAccel> buildRayAccel(const Scene& scene);

// The octant of a ray's direction, the index of its walk: bit a set when axis a runs negative,
// as Ray::signs says (each sign is 0 or 1; the mask keeps the index inside the tables whatever
// they hold).
inline int rayOctant(const Ray& ray) { return (ray.signs[0] | ray.signs[1] << 1 | ray.signs[2] << 2) & 7; }

// The two queries below are inline so that a ray reaches its octant's walk in one call.

// The nearest hit along `ray`, identical to closestHitReference (scene, ray). `accel` must
// have been built from `scene` as it is now.
inline HitRecord closestHitFast(const RayAccel& accel, const Scene& scene, const Ray& ray) {
    if (!accel.usable) return closestHitReference(scene, ray);
    return accel.query[rayOctant(ray)](accel, scene, ray);
}

// Whether closestHitReference (scene, ray) hits anything, found without looking for the
// nearest: the walk ends at the first hit that the plain walk would also have met. It starts
// with the block that last blocked a ray of about the same direction on this thread (a hint
// that only changes how soon the answer is found).
// A caller's `hint` slot (0 at first) keeps the hint instead of the direction's bin: for the
// rays towards one light, which the caller gives a slot of its own.
inline bool occludedFast(const RayAccel& accel, const Scene& scene, const Ray& ray, int32_t* hint = nullptr) {
    if (!accel.usable) return closestHitReference(scene, ray).hit != 0;
    return accel.occlusion[rayOctant(ray)](accel, scene, ray, hint);
}

// The tree walks for the best instruction set this CPU runs (or the one a test chose), eight
// of each as RayAccel holds them, and the width of the triangle blocks they take.
struct ChosenQueries {
    const RayQuery* query;
    const OcclusionQuery* occlusion;
    int blockWidth;
};
ChosenQueries chosenRayQueries();

// The name of the instruction set chosenRayQueries picks.
const char* rayQueryTargetName();
