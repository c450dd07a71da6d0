// The fast nearest-hit query: the trees of scene/accel.h walked a node's boxes per test (the
// triangle tree from its root, nearest child first), triangles tested a block at a time,
// compiled for every instruction set Highway knows and chosen at run time. Each lane of the
// triangle and object box tests repeats the plain code's arithmetic operation for operation
// (the build forbids implicit fused multiply-adds; the one written here forms the widened
// triangle-tree boxes, which decide nothing), so a lane's values are the plain code's values;
// scene/accel.h says why the answer is the same record.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "scene/fast_hit.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "scene/accel.h"
#include "scene/detail/ray_math.h"
#include "scene/vector_math.h"

#ifndef LUMEN_FAST_HIT_ONCE
#define LUMEN_FAST_HIT_ONCE
namespace fasthit {

// Each level of a tree of W-wide nodes defers at most W - 1 children (the triangle walk goes
// on into one of them; the distance-field walk pops one for the ones it pushes).
constexpr int stackSizeFor(int width) { return (width - 1) * accelDepthLimit + width; }
// Rays beyond these take the plain walk: the sum of the magnitudes of the origin's and the
// segment's components, and that of the inverse direction's (a direction component below
// about 2^-64).
constexpr float coordinateLimit = 1e15f;
constexpr float inverseLimit = 0x1p64f;
constexpr float parallelThreshold = 0.0001f;
constexpr float slack = 0x1p-18f;  // relative rounding allowance of the distance bounds

// The best hit so far, ranked by (distance, walk order, triangle). A mesh hit keeps its parts,
// written into the answer only at the end: assembling a record field by field and copying it
// at once stalls on forwarding the small stores into the copy's wide loads. Every hit's
// distance is finite, so any hit beats the infinite distance of none. `found` says the same and
// is kept for the walks' early ends: the compiler follows a flag set just before them, not a
// distance, and folds those checks away.
struct Best {
    bool found = false;
    float distance = std::numeric_limits<float>::infinity();
    int32_t order = 0;
    int32_t triangle = 0;
    int32_t block = -1;  // the triangle block of a mesh hit (kept by the any-hit walk, for its hint)
    vec3 position{0.0f};
    vec3 normal{0.0f};
    const Material* material = nullptr;  // null: a distance-field hit, kept whole in `record`
    HitRecord record;

    bool beats(float d, int32_t o, int32_t t) const {
        if (d != distance) return d < distance;
        return o < order || (o == order && t < triangle);
    }

    HitRecord answer() const {
        if (!found) return noHit;
        if (material == nullptr) return record;
        return HitRecord{1, 1, {0, 0}, position, normal, *material};
    }
};

// The triangle block that last blocked a shadow ray, by the ray's direction: a shadow ray
// towards the same light from a nearby point is likely blocked by the same triangles, and
// testing them first ends the walk at once. Only a hint: a block's hit still counts only after
// the plain tests, and any index beyond the tree's blocks is ignored (the loose blocks after
// them are tested by every ray anyway). Each bin holds the block's index plus one (0: none),
// so that the bins start empty. A caller that knows which light a ray goes to keeps its own
// slot for that light instead, which the same rule fills.
inline thread_local int32_t recentBlocker[8 * 8 * 8];

// The bin of a unit direction: each component in eighths of [-1, 1] (1 itself wraps to the
// first, which only shares a bin).
HWY_INLINE int32_t& blockerOf(const vec3& direction) {
    const int x = int((direction.x + 1.0f) * 4.0f) & 7;
    const int y = int((direction.y + 1.0f) * 4.0f) & 7;
    const int z = int((direction.z + 1.0f) * 4.0f) & 7;
    return recentBlocker[x << 6 | y << 3 | z];
}

}  // namespace fasthit
#endif

HWY_BEFORE_NAMESPACE();
namespace fasthit {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<float, accelWidth>;
using V = hn::Vec<D>;

// Blocks and triangle-tree nodes of sixteen where a vector holds sixteen floats, so that each
// takes one pass.
constexpr int kBlockWidth = HWY_LANES(float) >= 2 * accelWidth ? 2 * accelWidth : accelWidth;
using Block = TriangleBlockOf<kBlockWidth>;
using Node = AccelNodeOf<kBlockWidth>;
using DB = hn::CappedTag<float, kBlockWidth>;
using VB = hn::Vec<DB>;

// The triangle tree of the nearest-hit walk, or of the any-hit walk.
template <bool kAnyHit, int W = kBlockWidth>
HWY_INLINE const TriangleTreeOf<W>& treeOf(const RayAccel& accel) {
    if constexpr (W == accelWidth) {
        return kAnyHit ? accel.anyHitTree : accel.nearestTree;
    } else {
        return kAnyHit ? accel.wideAnyHitTree : accel.wideNearestTree;
    }
}

// What the tree tests need of a ray besides the ray itself, as scalars: broadcasting one where
// it is used costs no more than reloading a vector kept aside.
struct RayLanes {
    const Ray* ray;
    // The origin moved so that the near faces lie `margin` further out (the far ones likewise),
    // times the inverse direction: a box face f lies at f * inverse - scaled on the line.
    float nearScaled[3];
    float farScaled[3];
    float margin;    // widening of the triangle boxes for this ray
    float limit;     // line position beyond which no hit can beat the best (or lie on the segment)
};

// The walks are compiled once for each octant of directions (rayOctant), so that the near and
// far faces of every box are fixed offsets. Row 3 s + a of a node's faces holds box[s] on
// axis a, and box[signs] is the near face.
template <int kOctant>
constexpr bool negative(int axis) {
    return (kOctant >> axis) & 1;
}

template <int kOctant, int W = accelWidth>
constexpr int nearRow(int axis) {
    return (negative<kOctant>(axis) ? 3 + axis : axis) * W;
}

template <int kOctant, int W = accelWidth>
constexpr int farRow(int axis) {
    return (negative<kOctant>(axis) ? axis : 3 + axis) * W;
}

// The ray's values for the tree walks, or false when the ray lies outside what they cover:
// bounded coordinates keep every hit distance finite, and bounded inverses keep every product
// of the box arithmetic finite (no value there is ever not a number). Sums of magnitudes
// bound each magnitude and carry any value that is not a number into the comparison. Scalar
// loads: a ray is often written just before, field by field, and a vector load of fields
// written separately waits for the writes to reach the cache.
template <int kOctant>
HWY_INLINE bool prepare(const Ray& ray, RayLanes& r) {
    const vec3 &o = ray.origin, &s = ray.segment, &inv = ray.invDirection;
    using std::fabs;
    const float extent = ((fabs(o.x) + fabs(o.y)) + (fabs(o.z) + fabs(s.x))) + (fabs(s.y) + fabs(s.z));
    const float steepness = fabs(inv.x) + fabs(inv.y) + fabs(inv.z);
    if (!(extent <= coordinateLimit && steepness <= inverseLimit)) return false;
    r.ray = &ray;
    r.margin = accelRayMargin * extent + 1e-30f;
    r.limit = (std::sqrt(vecmath::dot(s, s)) + r.margin) * (1.0f + slack);  // vecmath::length, kept inline
    // A near face moves outwards by the margin, down for a minimum and up for a maximum: as
    // far as the line positions go, the origin moves the other way.
    for (int a = 0; a < 3; ++a) {
        const float out = negative<kOctant>(a) ? -r.margin : r.margin;
        r.nearScaled[a] = (o[a] + out) * inv[a];
        r.farScaled[a] = (o[a] - out) * inv[a];
    }
    return true;
}

// The plain slab test with the near and far faces fixed by the octant.
template <int kOctant>
HWY_INLINE bool slabTest(const vec3& boundsMin, const vec3& boundsMax, const Ray& ray) {
    return detail::slabTest(boundsMin, boundsMax, ray, [](int axis) { return negative<kOctant>(axis); });
}

// The first three lanes of four.
alignas(16) constexpr uint32_t firstThree[4] = {0xffffffff, 0xffffffff, 0xffffffff, 0};

// The plain slab test of a box that is not inverted on any axis, in four lanes (x, y, z and a
// zero lane). Each axis's near and far line positions are then the lesser and the greater of
// its two faces', and the plain test rejects the ray when one axis's near position exceeds
// another axis's far one: six comparisons, which two rotations of the near positions line up
// with the far ones. It loads the ray as vectors, unlike prepare: by the time a hit is ranked,
// the ray's fields have long been written.
HWY_INLINE bool slabTestOrdered(const glm::vec4& boundsMin, const glm::vec4& boundsMax, const Ray& ray) {
#if HWY_TARGET == HWY_SCALAR
    return detail::slabTest(vec3(boundsMin), vec3(boundsMax), ray);
#else
    // Each load's fourth lane is the next field of the ray, so it stays inside it.
    static_assert(offsetof(Ray, segment) == offsetof(Ray, origin) + sizeof(vec3) &&
                  offsetof(Ray, signs) == offsetof(Ray, invDirection) + sizeof(vec3));
    const hn::Full128<float> d4;
    const hn::RebindToUnsigned<decltype(d4)> du4;
    const auto origin = hn::LoadU(d4, &ray.origin.x);  // and segment.x
    const auto inverse = hn::And(hn::LoadU(d4, &ray.invDirection.x), hn::BitCast(d4, hn::Load(du4, firstThree)));  // not the signs
    const auto low = hn::Mul(hn::Sub(hn::LoadU(d4, &boundsMin.x), origin), inverse);
    const auto high = hn::Mul(hn::Sub(hn::LoadU(d4, &boundsMax.x), origin), inverse);
    const auto entry = hn::Min(low, high), exit = hn::Max(low, high);
    alignas(16) static constexpr int32_t zxy[4] = {2, 0, 1, 3}, yzx[4] = {1, 2, 0, 3};
    const auto apart = hn::Or(hn::Gt(hn::TableLookupLanes(entry, hn::SetTableIndices(d4, zxy)), exit),
                              hn::Gt(hn::TableLookupLanes(entry, hn::SetTableIndices(d4, yzx)), exit));
    return hn::AllFalse(d4, apart);
#endif
}

template <class Tag>
HWY_INLINE uint32_t maskBits(const Tag d, hn::Mask<Tag> m) {
    uint8_t bits[8] = {};
    hn::StoreMaskBits(d, m, bits);
    if constexpr (hn::MaxLanes(Tag()) <= 8) {
        return bits[0];
    } else {
        uint16_t both;  // one load, not two bytes put together
        std::memcpy(&both, bits, sizeof both);
        return both;
    }
}

// Bit i set when the plain slab test rejects child box i of a distance-field tree node.
template <int kOctant>
HWY_INLINE uint32_t rejectedExactly(const D d, const RayLanes& r, const AccelNode& node) {
    const size_t n = hn::Lanes(d);
    const Ray& ray = *r.ray;
    const V ox = hn::Set(d, ray.origin.x), oy = hn::Set(d, ray.origin.y), oz = hn::Set(d, ray.origin.z);
    const V ix = hn::Set(d, ray.invDirection.x), iy = hn::Set(d, ray.invDirection.y), iz = hn::Set(d, ray.invDirection.z);
    uint32_t rejected = 0;
    for (size_t k = 0; k < size_t(accelWidth); k += n) {
        const V nx = hn::Mul(hn::Sub(hn::LoadU(d, node.faces + nearRow<kOctant>(0) + k), ox), ix);
        const V fx = hn::Mul(hn::Sub(hn::LoadU(d, node.faces + farRow<kOctant>(0) + k), ox), ix);
        const V ny = hn::Mul(hn::Sub(hn::LoadU(d, node.faces + nearRow<kOctant>(1) + k), oy), iy);
        const V fy = hn::Mul(hn::Sub(hn::LoadU(d, node.faces + farRow<kOctant>(1) + k), oy), iy);
        const V nz = hn::Mul(hn::Sub(hn::LoadU(d, node.faces + nearRow<kOctant>(2) + k), oz), iz);
        const V fz = hn::Mul(hn::Sub(hn::LoadU(d, node.faces + farRow<kOctant>(2) + k), oz), iz);
        const V tmin = hn::IfThenElse(hn::Gt(ny, nx), ny, nx);
        const V tmax = hn::IfThenElse(hn::Gt(fx, fy), fy, fx);
        const auto reject =
            hn::Or(hn::Or(hn::Gt(nx, fy), hn::Gt(ny, fx)), hn::Or(hn::Gt(tmin, fz), hn::Gt(nz, tmax)));
        rejected |= maskBits(d, reject) << k;
    }
    return rejected;
}

// Bit i set when child box i of a triangle-tree node, widened by the ray's margin, misses the
// ray's line, lies wholly behind the origin or wholly beyond r.limit; the entry positions of
// the boxes (at least -margin) go to `entry`. A face's line position is formed as
// face * inverse - scaled, fused where the processor can: whichever way it rounds, the
// widening covers it (scene/accel.cpp).
template <int kOctant, bool kEntries = true>
HWY_INLINE uint32_t rejectedWidened(const DB d, const RayLanes& r, const Node& node, float* entry) {
    constexpr int W = kBlockWidth;
    const size_t n = hn::Lanes(d);
    const VB behind = hn::Set(d, -r.margin);
    const VB beyond = hn::Set(d, r.limit);
    const Ray& ray = *r.ray;
    const VB ix = hn::Set(d, ray.invDirection.x), iy = hn::Set(d, ray.invDirection.y), iz = hn::Set(d, ray.invDirection.z);
    uint32_t rejected = 0;
    for (size_t k = 0; k < size_t(W); k += n) {
        const VB nx = hn::MulSub(hn::LoadU(d, node.faces + nearRow<kOctant, W>(0) + k), ix, hn::Set(d, r.nearScaled[0]));
        const VB fx = hn::MulSub(hn::LoadU(d, node.faces + farRow<kOctant, W>(0) + k), ix, hn::Set(d, r.farScaled[0]));
        const VB ny = hn::MulSub(hn::LoadU(d, node.faces + nearRow<kOctant, W>(1) + k), iy, hn::Set(d, r.nearScaled[1]));
        const VB fy = hn::MulSub(hn::LoadU(d, node.faces + farRow<kOctant, W>(1) + k), iy, hn::Set(d, r.farScaled[1]));
        const VB nz = hn::MulSub(hn::LoadU(d, node.faces + nearRow<kOctant, W>(2) + k), iz, hn::Set(d, r.nearScaled[2]));
        const VB fz = hn::MulSub(hn::LoadU(d, node.faces + farRow<kOctant, W>(2) + k), iz, hn::Set(d, r.farScaled[2]));
        const VB tmin = hn::Max(hn::Max(hn::Max(nx, ny), nz), behind);
        const VB tmax = hn::Min(hn::Min(hn::Min(fx, fy), fz), beyond);
        if constexpr (kEntries) hn::StoreU(tmin, d, entry + k);
        rejected |= maskBits(d, hn::Gt(tmin, tmax)) << k;
    }
    return rejected;
}

HWY_INLINE VB dot3(const VB ax, const VB ay, const VB az, const VB bx, const VB by, const VB bz) {
    return hn::Add(hn::Add(hn::Mul(ax, bx), hn::Mul(ay, by)), hn::Mul(az, bz));
}

// The plain mesh test on the triangles of one block: bit j set when lane j passes, with its hit
// point and squared distance at index j (written only when some lane passes). No branch before
// the lanes are known, so that the processor overlaps the block's long chains of dependent
// divisions with what follows; except, with kEarlyOut, one once every lane has failed the
// plane test: most blocks that a shadow ray's walk reaches (such as the surface it leaves)
// miss it there, and the rest of the test, with its two divisions, would only confirm it.
// Without kPoints only the lanes come back (a shadow ray needs no hit point).
template <bool kEarlyOut, bool kPoints = true>
HWY_INLINE uint32_t hitTriangles(const DB d, const RayLanes& r, const Block& b, float* px, float* py,
                                 float* pz, float* distance) {
    const size_t n = hn::Lanes(d);
    const VB zero = hn::Zero(d);
    const VB one = hn::Set(d, 1.0f);
    const VB parallel = hn::Set(d, parallelThreshold);
    const Ray& ray = *r.ray;
    const VB ox = hn::Set(d, ray.origin.x), oy = hn::Set(d, ray.origin.y), oz = hn::Set(d, ray.origin.z);
    const VB sx = hn::Set(d, ray.segment.x), sy = hn::Set(d, ray.segment.y), sz = hn::Set(d, ray.segment.z);
    const VB dx = hn::Set(d, ray.direction.x), dy = hn::Set(d, ray.direction.y), dz = hn::Set(d, ray.direction.z);
    uint32_t passed = 0;
    for (size_t k = 0; k < size_t(kBlockWidth); k += n) {
        const VB nx = hn::LoadU(d, b.normal[0] + k);
        const VB ny = hn::LoadU(d, b.normal[1] + k);
        const VB nz = hn::LoadU(d, b.normal[2] + k);
        const VB c = dot3(dx, dy, dz, nx, ny, nz);
        auto reject = hn::Not(hn::Lt(c, zero));
        const VB denom = dot3(sx, sy, sz, nx, ny, nz);
        reject = hn::Or(reject, hn::Lt(hn::Abs(denom), parallel));
        const VB v0x = hn::LoadU(d, b.vertex0[0] + k);
        const VB v0y = hn::LoadU(d, b.vertex0[1] + k);
        const VB v0z = hn::LoadU(d, b.vertex0[2] + k);
        const VB num = dot3(hn::Sub(ox, v0x), hn::Sub(oy, v0y), hn::Sub(oz, v0z), nx, ny, nz);
        const VB t = hn::Div(hn::Neg(num), denom);
        reject = hn::Or(reject, hn::Or(hn::Lt(t, zero), hn::Gt(t, one)));
        if (kEarlyOut && hn::AllTrue(d, reject)) continue;

        const VB x = hn::Add(ox, hn::Mul(t, sx));
        const VB y = hn::Add(oy, hn::Mul(t, sy));
        const VB z = hn::Add(oz, hn::Mul(t, sz));
        const VB wx = hn::Sub(x, v0x);
        const VB wy = hn::Sub(y, v0y);
        const VB wz = hn::Sub(z, v0z);
        const VB wu = dot3(wx, wy, wz, hn::LoadU(d, b.edge1[0] + k), hn::LoadU(d, b.edge1[1] + k),
                          hn::LoadU(d, b.edge1[2] + k));
        const VB wv = dot3(wx, wy, wz, hn::LoadU(d, b.edge2[0] + k), hn::LoadU(d, b.edge2[1] + k),
                          hn::LoadU(d, b.edge2[2] + k));
        const VB uu = hn::LoadU(d, b.uu + k);
        const VB uv = hn::LoadU(d, b.uv + k);
        const VB vv = hn::LoadU(d, b.vv + k);
        const VB den = hn::LoadU(d, b.denominator + k);
        const VB s = hn::Div(hn::Sub(hn::Mul(uv, wv), hn::Mul(vv, wu)), den);
        reject = hn::Or(reject, hn::Or(hn::Lt(s, zero), hn::Gt(s, one)));
        const VB rr = hn::Div(hn::Sub(hn::Mul(uv, wu), hn::Mul(uu, wv)), den);
        reject = hn::Or(reject, hn::Or(hn::Lt(rr, zero), hn::Gt(rr, one)));
        reject = hn::Or(reject, hn::Gt(hn::Add(s, rr), one));

        const uint32_t lanes = ~maskBits(d, reject) & ((1u << n) - 1u);
        if (lanes == 0) continue;
        if constexpr (!kPoints) {
            passed |= lanes << k;
            continue;
        }
        const VB fx = hn::Sub(x, ox);
        const VB fy = hn::Sub(y, oy);
        const VB fz = hn::Sub(z, oz);
        hn::StoreU(x, d, px + k);
        hn::StoreU(y, d, py + k);
        hn::StoreU(z, d, pz + k);
        hn::StoreU(dot3(fx, fy, fz, fx, fy, fz), d, distance + k);
        passed |= lanes << k;
    }
    return passed;
}

// A new best at squared distance `d` also brings in the limit beyond which nothing can beat it
// (when any hit will do, the first ends the walk).
template <bool kAnyHit>
HWY_INLINE void tighten(RayLanes& r, float d) {
    const float reach = kAnyHit ? -std::numeric_limits<float>::infinity()
                                : (std::sqrt(d) * (1.0f + slack) + r.margin) * (1.0f + slack);
    if (reach < r.limit) r.limit = reach;
}

// Whether the plain walk, at this place, tests the object: its top, leaf and object boxes pass.
template <int kOctant>
HWY_INLINE bool reaches(const Scene& scene, const AccelEntry& e, const Ray& ray) {
    const SceneObject& o = scene.objects[size_t(e.object)];
    if (!slabTest<kOctant>(o.boundsMin, o.boundsMax, ray)) return false;
    if (e.top >= 0) {
        const BoundsRange& t = scene.topBounds[size_t(e.top)];
        if (!slabTest<kOctant>(t.boundsMin, t.boundsMax, ray)) return false;
    }
    if (e.leaf >= 0) {
        const BoundsRange& l = scene.leafBounds[size_t(e.leaf)];
        if (!slabTest<kOctant>(l.boundsMin, l.boundsMax, ray)) return false;
    }
    return true;
}

// The order of the first place in the plain walk where a mesh's object is tested, or -1 when
// none is reached: a triangle's hit counts only there.
template <int kOctant>
HWY_INLINE int32_t placeOf(const RayAccel& accel, const Scene& scene, const AccelMesh& mesh, const Ray& ray) {
    if (mesh.soleOrder >= 0) return slabTestOrdered(mesh.boundsMin, mesh.boundsMax, ray) ? mesh.soleOrder : -1;
    for (int32_t i = 0; i < mesh.entryCount; ++i) {
        const AccelEntry& e = accel.meshEntries[size_t(mesh.firstEntry + i)];
        if (reaches<kOctant>(scene, e, ray)) return e.order;
    }
    return -1;
}

template <bool kAnyHit, int kOctant, bool kHint = false>
HWY_INLINE void testBlock(RayLanes& r, const RayAccel& accel, const Scene& scene, const Ray& ray, const Block& b,
                          Best& best) {
    if constexpr (kAnyHit) {
        // Only whether a hit counts: no hit point or distance. A hint usually blocks the ray;
        // elsewhere most blocks a shadow ray reaches miss it.
        const uint32_t lanes = hitTriangles<!kHint, false>(DB(), r, b, nullptr, nullptr, nullptr, nullptr);
        for (uint32_t passed = lanes; passed != 0; passed &= passed - 1) {
            const AccelMesh& mesh = accel.meshes[size_t(b.mesh[__builtin_ctz(passed)])];
            if (placeOf<kOctant>(accel, scene, mesh, ray) < 0) continue;
            best.found = true;
            best.block = int32_t(&b - treeOf<kAnyHit>(accel).blocks.data());  // only hints read it
            best.material = &scene.objects[size_t(mesh.object)].material;
            return;
        }
    } else {
        alignas(64) float px[kBlockWidth], py[kBlockWidth], pz[kBlockWidth], distance[kBlockWidth];
        const uint32_t lanes = hitTriangles<false>(DB(), r, b, px, py, pz, distance);
        for (uint32_t passed = lanes; passed != 0; passed &= passed - 1) {
            const int lane = __builtin_ctz(passed);
            if (distance[lane] > best.distance) continue;
            const AccelMesh& mesh = accel.meshes[size_t(b.mesh[lane])];
            const int32_t order = placeOf<kOctant>(accel, scene, mesh, ray);
            if (order < 0 || !best.beats(distance[lane], order, b.triangle[lane])) continue;
            best.found = true;
            best.distance = distance[lane];
            best.order = order;
            best.triangle = b.triangle[lane];
            best.position = vec3(px[lane], py[lane], pz[lane]);
            best.normal = vec3(b.normal[0][lane], b.normal[1][lane], b.normal[2][lane]);
            best.material = &scene.objects[size_t(mesh.object)].material;
            tighten<false>(r, distance[lane]);
        }
    }
}

// The triangle tree from its root, nearest child first, skipping whatever lies beyond the best
// hit so far; when any hit will do, in slot order up to the first.
template <bool kAnyHit, int kOctant>
HWY_INLINE void walkTriangles(RayLanes& r, const RayAccel& accel, const Scene& scene, const Ray& ray,
                              Best& best) {
    int32_t children[stackSizeFor(kBlockWidth)];  // deferred, nearest on top
    int top = 0;
    int32_t at = 0;  // a byte offset (TriangleTreeOf::nodes)
    const TriangleTreeOf<kBlockWidth>& tree = treeOf<kAnyHit>(accel);
    const char* const nodes = reinterpret_cast<const char*>(tree.nodes.data());
    const char* const blocks = reinterpret_cast<const char*>(tree.blocks.data());
    if constexpr (kAnyHit) {
        // Any hit ends the walk, so the limit never moves and no box's entry is needed: the
        // first passing child goes next, the others are deferred in slot order.
        for (;;) {
            if (at < 0) {
                testBlock<true, kOctant>(r, accel, scene, ray, *reinterpret_cast<const Block*>(blocks + ~at), best);
                if (best.found) return;
            } else {
                const Node& node = *reinterpret_cast<const Node*>(nodes + at);
                uint32_t pass = ~rejectedWidened<kOctant, false>(DB(), r, node, nullptr) & node.used;
                if (pass != 0) {
                    at = node.child[__builtin_ctz(pass)];
                    for (pass &= pass - 1; pass != 0; pass &= pass - 1)
                        children[top++] = node.child[__builtin_ctz(pass)];
                    continue;
                }
            }
            if (top == 0) return;
            at = children[--top];
        }
    } else {
        // Their entry distances, beside them. Two arrays rather than pairs: a pair written field
        // by field and read back whole would stall on store forwarding.
        float entries[stackSizeFor(kBlockWidth)];
        for (;;) {
            if (at < 0) {
                testBlock<false, kOctant>(r, accel, scene, ray, *reinterpret_cast<const Block*>(blocks + ~at), best);
            } else {
                const Node& node = *reinterpret_cast<const Node*>(nodes + at);
                alignas(64) float entry[kBlockWidth];
                uint32_t pass = ~rejectedWidened<kOctant>(DB(), r, node, entry) & node.used;
                if (pass != 0) {
                    // One child: straight in. Two: the nearer, the other deferred. More: the
                    // nearest, the others deferred unsorted, which costs less than sorting them gains.
                    const int first = __builtin_ctz(pass);
                    pass &= pass - 1;
                    if (pass == 0) {
                        at = node.child[first];
                        continue;
                    }
                    const int second = __builtin_ctz(pass);
                    pass &= pass - 1;
                    const bool swap = entry[second] < entry[first];
                    const int nearSlot = swap ? second : first;
                    const int farSlot = swap ? first : second;
                    if (pass == 0) {
                        entries[top] = entry[farSlot];
                        children[top++] = node.child[farSlot];
                        at = node.child[nearSlot];
                        continue;
                    }
                    int nearest = nearSlot;
                    entries[top] = entry[farSlot];
                    children[top++] = node.child[farSlot];
                    for (; pass != 0; pass &= pass - 1) {
                        int slot = __builtin_ctz(pass);
                        if (entry[slot] < entry[nearest]) std::swap(slot, nearest);
                        entries[top] = entry[slot];
                        children[top++] = node.child[slot];
                    }
                    at = node.child[nearest];
                    continue;
                }
            }
            // The nearest deferred child that can still hold a nearer hit.
            do {
                if (top == 0) return;
                --top;
            } while (entries[top] > r.limit);
            at = children[top];
        }
    }
}

// The distance-field objects, through the tree of their own boxes and the plain object test.
template <bool kAnyHit, int kOctant>
HWY_INLINE void walkFields(const D d, RayLanes& r, const RayAccel& accel, const Scene& scene, const Ray& ray,
                           Best& best) {
    int32_t stack[stackSizeFor(accelWidth)];
    int top = 0;
    stack[top++] = 0;
    while (top > 0 && !(kAnyHit && best.found)) {
        const AccelNode& node = accel.fieldNodes[size_t(stack[--top])];
        for (uint32_t pass = ~rejectedExactly<kOctant>(d, r, node) & node.used; pass != 0; pass &= pass - 1) {
            const int32_t child = node.child[__builtin_ctz(pass)];
            if (child >= 0) {
                stack[top++] = child;
                continue;
            }
            const AccelEntry& e = accel.fieldEntries[size_t(~child)];
            if (!reaches<kOctant>(scene, e, ray)) continue;
            const HitRecord h = intersectObject(scene.objects[size_t(e.object)], scene, ray);
            if (h.hit == 0 || h.valid == 0) continue;
            const float distance = vecmath::distanceSquared(h.position, ray.origin);
            if (!best.beats(distance, e.order, 0)) continue;
            best.found = true;
            best.distance = distance;
            best.order = e.order;
            best.triangle = 0;
            best.material = nullptr;
            best.record = h;
            tighten<kAnyHit>(r, distance);
        }
    }
}

// The walk shared by both queries: every source of hits, the best of them kept (a shadow ray's
// hint in `slot`, or else in its direction's bin). False when the ray needs the plain walk
// instead.
template <bool kAnyHit, int kOctant>
HWY_INLINE bool walk(const RayAccel& accel, const Scene& scene, const Ray& ray, Best& best,
                     int32_t* slot = nullptr) {
    const D d;
    RayLanes r;
    if (!prepare<kOctant>(ray, r)) return false;
    const TriangleTreeOf<kBlockWidth>& tree = treeOf<kAnyHit>(accel);
    int32_t* blocker = nullptr;
    if (kAnyHit) {
        blocker = slot != nullptr ? slot : &blockerOf(ray.direction);
        const uint32_t hint = uint32_t(*blocker) - 1u;
        if (hint < uint32_t(tree.firstLooseBlock)) {
            testBlock<true, kOctant, true>(r, accel, scene, ray, tree.blocks[hint], best);
            if (best.found) return true;
        }
    }
    if (!accel.treeOnly) {  // one test for the scenes that have neither
        if (!accel.fieldNodes.empty()) walkFields<kAnyHit, kOctant>(d, r, accel, scene, ray, best);
        // Bounded by pointers: the vector's size would take a division by the block's size on every ray.
        const Block* const blocksEnd = tree.blocks.data() + tree.blocks.size();
        for (const Block* b = tree.blocks.data() + tree.firstLooseBlock; b != blocksEnd && !(kAnyHit && best.found); ++b)
            testBlock<kAnyHit, kOctant>(r, accel, scene, ray, *b, best);
    }
    if (!(kAnyHit && best.found)) walkTriangles<kAnyHit, kOctant>(r, accel, scene, ray, best);
    if (kAnyHit) *blocker = best.found && best.material != nullptr ? best.block + 1 : 0;
    return true;
}

// The two queries for the rays of one octant.
template <int kOctant>
HWY_NOINLINE HitRecord closestHitIn(const RayAccel& accel, const Scene& scene, const Ray& ray) {
    Best best;
    if (!walk<false, kOctant>(accel, scene, ray, best)) return closestHitReference(scene, ray);
    return best.answer();
}

template <int kOctant>
HWY_NOINLINE bool occludedIn(const RayAccel& accel, const Scene& scene, const Ray& ray, int32_t* hint) {
    Best best;
    if (!walk<true, kOctant>(accel, scene, ray, best, hint)) return closestHitReference(scene, ray).hit != 0;
    return best.found;
}

constexpr RayQuery closestHitByOctant[8] = {closestHitIn<0>, closestHitIn<1>, closestHitIn<2>, closestHitIn<3>,
                                            closestHitIn<4>, closestHitIn<5>, closestHitIn<6>, closestHitIn<7>};
constexpr OcclusionQuery occludedByOctant[8] = {occludedIn<0>, occludedIn<1>, occludedIn<2>, occludedIn<3>,
                                                occludedIn<4>, occludedIn<5>, occludedIn<6>, occludedIn<7>};

ChosenQueries Queries() { return {closestHitByOctant, occludedByOctant, kBlockWidth}; }

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace fasthit
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace fasthit {
HWY_EXPORT(Queries);
HWY_EXPORT(TargetName);
}  // namespace fasthit

// Named unqualified, found through the namespace: where only one instruction set is compiled,
// the dispatch becomes a direct call that puts that set's namespace before the name.
ChosenQueries chosenRayQueries() {
    using namespace fasthit;
    return HWY_DYNAMIC_DISPATCH(Queries)();
}

const char* rayQueryTargetName() {
    using namespace fasthit;
    return HWY_DYNAMIC_DISPATCH(TargetName)();
}
#endif
