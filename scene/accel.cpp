// Building the fast query's data from a scene: the objects the plain walk reaches, in its
// order, under an eight-wide tree of their boxes; each mesh's triangles in blocks of eight,
// sorted in space, under a tree of widened triangle boxes.
//
// Why a widened box holds every point a triangle accepts (u = 2^-24, M the longest edge, a the
// angle between edge1 and edge2). With sin^2 a >= 0.01 the computed s and r differ from the
// exact barycentric coordinates of the hit point's projection by less than 20 u / sin^2 a times
// (|P - vertex0| / |edge| + |s|), which puts an accepted point within 0.003 M of the triangle
// in its plane; the hit point lies off the plane by less than 8 u (|origin| + |vertex0| +
// |segment|), since t's rounding moves it along the ray. The box is widened by 0.01 M plus
// 2^-17 times its coordinates and the query adds 2^-17 times the ray's coordinates, which
// also covers the hit point's distance from the ray's line and the slab test's rounding, so
// that the slab interval of the widened box contains the line position of every accepted hit.
// Triangles outside the limits below are tested by every ray that reaches their mesh.

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/accel.h"
#include "scene/detail/ray_math.h"

namespace {

// Beyond these the builder gives the scene to the plain walk: a larger scene would make the
// copies unreasonable, a deeper tree would overflow the query's fixed stack.
constexpr int64_t entryLimit = int64_t(1) << 20;
constexpr int64_t blockLimit = int64_t(1) << 19;
constexpr int depthLimit = 40;
constexpr int medianDepth = 16;  // from here on splits halve, which bounds the depth
constexpr double coordinateLimit = 1e15;  // keeps every hit distance finite

// A well-shaped triangle: the limits under which the widening above is proven.
constexpr double shapeLimit = 1e6;       // coordinates and longest edge at most this
constexpr double shortestEdge = 1e-6;    // longest edge at least this
constexpr double leastSinSquared = 0.01;
constexpr double normalTolerance = 1e-3;  // | |normal|^2 - 1 |
constexpr double planeMargin = 0.01;      // times the longest edge

struct Item {
    vec3 lo, hi;
    vec3 centroid;  // of the box clamped to finite values; only steers the splits
    int32_t index;  // entry or block
};

bool anyNotNumber(const vec3& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

bool contains(const BoundsRange& outer, const SceneObject& o) {
    for (int k = 0; k < 3; ++k)
        if (!(outer.boundsMin[k] <= o.boundsMin[k] && outer.boundsMax[k] >= o.boundsMax[k])) return false;
    return true;
}

float clampCoordinate(float v) { return std::clamp(v, -1e18f, 1e18f); }

vec3 centroidOf(const vec3& lo, const vec3& hi) {
    vec3 c;
    for (int k = 0; k < 3; ++k) c[k] = 0.5f * (clampCoordinate(lo[k]) + clampCoordinate(hi[k]));
    return c;
}

// Half the surface area of a box, from clamped coordinates; an inverted box counts as flat.
double halfArea(const vec3& lo, const vec3& hi) {
    double e[3];
    for (int k = 0; k < 3; ++k) e[k] = std::max(0.0, double(clampCoordinate(hi[k])) - double(clampCoordinate(lo[k])));
    return e[0] * e[1] + e[1] * e[2] + e[2] * e[0];
}

struct Box {
    vec3 lo{std::numeric_limits<float>::infinity()};
    vec3 hi{-std::numeric_limits<float>::infinity()};
    void grow(const vec3& l, const vec3& h) {
        lo = glm::min(lo, l);
        hi = glm::max(hi, h);
    }
};

Box boxOf(const Item* first, const Item* last) {
    Box b;
    for (const Item* i = first; i != last; ++i) b.grow(i->lo, i->hi);
    return b;
}

int widestAxis(const Box& b) {
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (b.hi[k] - b.lo[k] > b.hi[axis] - b.lo[axis]) axis = k;
    return axis;
}

// Splits [first, last) (two items or more) in two and returns the split point.
Item* splitItems(Item* first, Item* last, int depth) {
    Box centroids;
    for (Item* i = first; i != last; ++i) centroids.grow(i->centroid, i->centroid);
    const int axis = widestAxis(centroids);
    std::sort(first, last, [axis](const Item& a, const Item& b) {
        return a.centroid[axis] < b.centroid[axis] || (a.centroid[axis] == b.centroid[axis] && a.index < b.index);
    });
    const ptrdiff_t n = last - first;
    if (depth >= medianDepth) return first + n / 2;

    // Surface-area sweep: right-hand areas from the end, then left-hand ones from the start.
    std::vector<double> rightArea(static_cast<size_t>(n), 0.0);
    Box right;
    for (ptrdiff_t i = n - 1; i > 0; --i) {
        right.grow(first[i].lo, first[i].hi);
        rightArea[size_t(i)] = halfArea(right.lo, right.hi);
    }
    Box left;
    double bestCost = std::numeric_limits<double>::infinity();
    ptrdiff_t bestSplit = n / 2;
    for (ptrdiff_t i = 1; i < n; ++i) {
        left.grow(first[i - 1].lo, first[i - 1].hi);
        const double cost = halfArea(left.lo, left.hi) * double(i) + rightArea[size_t(i)] * double(n - i);
        if (cost < bestCost) {
            bestCost = cost;
            bestSplit = i;
        }
    }
    return first + bestSplit;
}

// An eight-wide tree over items: a child slot holds a node, or ~index of a single item with
// that item's own box.
struct TreeBuilder {
    std::vector<AccelNode>& nodes;
    int deepest = 0;

    int32_t build(Item* first, Item* last, int depth) {
        deepest = std::max(deepest, depth);
        // Up to eight groups: keep halving the group with the largest box.
        struct Group {
            Item* first;
            Item* last;
        };
        Group groups[accelWidth];
        int count = 1;
        groups[0] = {first, last};
        while (count < accelWidth) {
            int widest = -1;
            double widestArea = -1.0;
            for (int g = 0; g < count; ++g) {
                if (groups[g].last - groups[g].first < 2) continue;
                const Box b = boxOf(groups[g].first, groups[g].last);
                const double area = halfArea(b.lo, b.hi);
                if (area > widestArea) {
                    widestArea = area;
                    widest = g;
                }
            }
            if (widest < 0) break;
            Item* mid = splitItems(groups[widest].first, groups[widest].last, depth);
            groups[count++] = {mid, groups[widest].last};
            groups[widest].last = mid;
        }

        const int32_t index = int32_t(nodes.size());
        nodes.emplace_back();
        AccelNode node{};
        node.count = uint32_t(count);
        for (int g = 0; g < accelWidth; ++g) {
            vec3 lo(0.0f), hi(0.0f);
            int32_t child = 0;
            if (g < count) {
                if (groups[g].last - groups[g].first == 1) {
                    lo = groups[g].first->lo;
                    hi = groups[g].first->hi;
                    child = ~groups[g].first->index;
                } else {
                    const Box b = boxOf(groups[g].first, groups[g].last);
                    lo = b.lo;
                    hi = b.hi;
                    child = build(groups[g].first, groups[g].last, depth + 1);
                }
            }
            for (int k = 0; k < 3; ++k) {
                node.lo[k][g] = lo[k];
                node.hi[k][g] = hi[k];
            }
            node.child[g] = child;
        }
        nodes[size_t(index)] = node;
        return index;
    }
};

bool finiteWithin(const vec3& v, double limit) {
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(double(v[k])) <= limit)) return false;
    return true;
}

// Whether the fast query can take this triangle at all (its hit distances stay finite).
bool admissible(const Triangle& t) {
    if (!finiteWithin(t.vertex0, coordinateLimit) || !finiteWithin(t.edge1, coordinateLimit) ||
        !finiteWithin(t.edge2, coordinateLimit))
        return false;
    for (int k = 0; k < 3; ++k)
        if (std::isinf(t.normal[k])) return false;
    return true;
}

using dvec3 = glm::dvec3;

// The widened box of a well-shaped triangle, or false when the triangle is not well shaped.
bool widenedBox(const Triangle& t, vec3& lo, vec3& hi) {
    if (!finiteWithin(t.normal, 2.0)) return false;
    const dvec3 v0(t.vertex0), e1(t.edge1), e2(t.edge2), n(t.normal);
    const dvec3 corners[3] = {v0, v0 + e1, v0 + e2};
    double largest = 0.0;
    for (const dvec3& c : corners)
        for (int k = 0; k < 3; ++k) largest = std::max(largest, std::fabs(c[k]));
    const double longest = std::sqrt(std::max({glm::dot(e1, e1), glm::dot(e2, e2), glm::dot(e2 - e1, e2 - e1)}));
    if (!(largest <= shapeLimit && longest <= shapeLimit && longest >= shortestEdge)) return false;
    if (!(std::fabs(glm::dot(n, n) - 1.0) <= normalTolerance)) return false;
    const dvec3 c = glm::cross(e1, e2);
    if (!(glm::dot(c, c) >= leastSinSquared * glm::dot(e1, e1) * glm::dot(e2, e2))) return false;

    const double margin = planeMargin * longest + double(accelRayMargin) * (largest + longest) + 1e-30;
    for (int k = 0; k < 3; ++k) {
        const double l = std::min({corners[0][k], corners[1][k], corners[2][k]}) - margin;
        const double h = std::max({corners[0][k], corners[1][k], corners[2][k]}) + margin;
        lo[k] = std::nextafter(float(l), -std::numeric_limits<float>::infinity());
        hi[k] = std::nextafter(float(h), std::numeric_limits<float>::infinity());
    }
    return true;
}

// Copies the given triangles (indices into scene.triangles) into blocks of eight, padding the
// last block with lanes whose normal is not a number.
void addBlocks(RayAccel& accel, const Scene& scene, const int32_t* indices, size_t count, int32_t meshFirst) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t base = 0; base < count; base += accelWidth) {
        TriangleBlock b;
        for (int lane = 0; lane < accelWidth; ++lane) {
            const size_t i = base + size_t(lane);
            if (i < count) {
                const Triangle& t = scene.triangles[size_t(indices[i])];
                for (int k = 0; k < 3; ++k) {
                    b.vertex0[k][lane] = t.vertex0[k];
                    b.edge1[k][lane] = t.edge1[k];
                    b.edge2[k][lane] = t.edge2[k];
                    b.normal[k][lane] = t.normal[k];
                }
                // The plain test derives these for every ray with the same operations.
                b.uu[lane] = detail::dot(t.edge1, t.edge1);
                b.uv[lane] = detail::dot(t.edge1, t.edge2);
                b.vv[lane] = detail::dot(t.edge2, t.edge2);
                b.denominator[lane] = b.uv[lane] * b.uv[lane] - b.uu[lane] * b.vv[lane];
                b.triangle[lane] = indices[i] - meshFirst;
            } else {
                for (int k = 0; k < 3; ++k) {
                    b.vertex0[k][lane] = b.edge1[k][lane] = b.edge2[k][lane] = 0.0f;
                    b.normal[k][lane] = nan;
                }
                b.uu[lane] = b.uv[lane] = b.vv[lane] = 0.0f;
                b.denominator[lane] = 1.0f;
                b.triangle[lane] = std::numeric_limits<int32_t>::max();
            }
        }
        accel.blocks.push_back(b);
    }
}

// Orders well-shaped triangles in space, so that runs of eight make tight blocks: halves along
// the widest spread of centres, at multiples of eight.
void orderInSpace(Item* first, Item* last) {
    const ptrdiff_t n = last - first;
    if (n <= accelWidth) return;
    Box centroids;
    for (Item* i = first; i != last; ++i) centroids.grow(i->centroid, i->centroid);
    const int axis = widestAxis(centroids);
    Item* mid = first + (n + 2 * accelWidth - 1) / (2 * accelWidth) * accelWidth;
    std::nth_element(first, mid, last, [axis](const Item& a, const Item& b) {
        return a.centroid[axis] < b.centroid[axis] || (a.centroid[axis] == b.centroid[axis] && a.index < b.index);
    });
    orderInSpace(first, mid);
    orderInSpace(mid, last);
}

// The triangle tree and blocks of mesh triangles first..last; false when a triangle is beyond
// what the fast query takes.
bool addMesh(RayAccel& accel, const Scene& scene, int32_t first, int32_t last, int& deepest) {
    std::vector<Item> shaped;
    std::vector<int32_t> others;
    for (int64_t i = first; i <= last; ++i) {
        const Triangle& t = scene.triangles[size_t(i)];
        if (!admissible(t)) return false;
        Item item{};
        item.index = int32_t(i);
        if (widenedBox(t, item.lo, item.hi)) {
            item.centroid = centroidOf(item.lo, item.hi);
            shaped.push_back(item);
        } else {
            others.push_back(int32_t(i));
        }
    }
    const int64_t blocks = int64_t((shaped.size() + accelWidth - 1) / accelWidth + (others.size() + accelWidth - 1) / accelWidth);
    if (int64_t(accel.blocks.size()) + blocks > blockLimit) return false;

    AccelMesh mesh{-1, 0, 0};
    if (!shaped.empty()) {
        orderInSpace(shaped.data(), shaped.data() + shaped.size());
        std::vector<Item> blockItems;
        for (size_t base = 0; base < shaped.size(); base += accelWidth) {
            const size_t end = std::min(shaped.size(), base + accelWidth);
            const Box b = boxOf(shaped.data() + base, shaped.data() + end);
            blockItems.push_back(Item{b.lo, b.hi, centroidOf(b.lo, b.hi), int32_t(accel.blocks.size())});
            std::vector<int32_t> indices;
            for (size_t i = base; i < end; ++i) indices.push_back(shaped[i].index);
            addBlocks(accel, scene, indices.data(), indices.size(), first);
        }
        TreeBuilder builder{accel.meshNodes};
        mesh.root = builder.build(blockItems.data(), blockItems.data() + blockItems.size(), 0);
        deepest = std::max(deepest, builder.deepest);
    }
    mesh.firstBlock = int32_t(accel.blocks.size());
    addBlocks(accel, scene, others.data(), others.size(), first);
    mesh.blockCount = int32_t(accel.blocks.size()) - mesh.firstBlock;
    accel.meshes.push_back(mesh);
    return true;
}

// The number of objects the plain walk visits, or -1 when an index is out of range or a box
// is not a number (the plain walk keeps those scenes).
int64_t walkLength(const Scene& scene) {
    const auto& leaves = scene.leafBounds;
    std::vector<int64_t> before(leaves.size() + 1, 0);  // objects under leaves 0 .. i-1
    for (size_t i = 0; i < leaves.size(); ++i) {
        const BoundsRange& l = leaves[i];
        int64_t n = 0;
        if (l.first <= l.last) {
            if (l.first < 0 || size_t(l.last) >= scene.objects.size()) return -1;
            if (anyNotNumber(l.boundsMin) || anyNotNumber(l.boundsMax)) return -1;
            n = int64_t(l.last) - l.first + 1;
        }
        before[i + 1] = before[i] + n;
    }
    int64_t total = 0;
    for (const BoundsRange& t : scene.topBounds) {
        if (t.first > t.last) continue;
        if (t.first < 0 || size_t(t.last) >= leaves.size()) return -1;
        if (anyNotNumber(t.boundsMin) || anyNotNumber(t.boundsMax)) return -1;
        total += before[size_t(t.last) + 1] - before[size_t(t.first)];
        if (total > entryLimit) return -1;
    }
    return total;
}

bool fill(RayAccel& accel, const Scene& scene) {
    if (walkLength(scene) < 0) return false;
    std::vector<int32_t> objectMesh(scene.objects.size(), -1);
    std::vector<Item> items;
    int deepest = 0;
    int32_t order = 0;
    for (size_t t = 0; t < scene.topBounds.size(); ++t) {
        const BoundsRange& top = scene.topBounds[t];
        if (top.first > top.last) continue;
        for (int i = top.first; i <= top.last; ++i) {
            const BoundsRange& leaf = scene.leafBounds[size_t(i)];
            if (leaf.first > leaf.last) continue;
            for (int j = leaf.first; j <= leaf.last; ++j, ++order) {
                const SceneObject& o = scene.objects[size_t(j)];
                if (o.skipTrace != 0) continue;
                if (o.kind < kindPlane || o.kind > kindMesh) continue;  // never hit
                if (anyNotNumber(o.boundsMin) || anyNotNumber(o.boundsMax)) return false;
                AccelEntry e{order, j, contains(top, o) ? -1 : int32_t(t), contains(leaf, o) ? -1 : i, -1};
                if (o.kind == kindMesh) {
                    const MeshParams& m = o.params.mesh;
                    if (m.firstTriangle > m.lastTriangle) continue;  // never hit
                    if (m.firstTriangle < 0 || size_t(m.lastTriangle) >= scene.triangles.size()) return false;
                    if (objectMesh[size_t(j)] < 0) {
                        if (!addMesh(accel, scene, m.firstTriangle, m.lastTriangle, deepest)) return false;
                        objectMesh[size_t(j)] = int32_t(accel.meshes.size()) - 1;
                    }
                    e.mesh = objectMesh[size_t(j)];
                }
                items.push_back(Item{o.boundsMin, o.boundsMax, centroidOf(o.boundsMin, o.boundsMax),
                                     int32_t(accel.entries.size())});
                accel.entries.push_back(e);
            }
        }
    }
    if (!items.empty()) {
        TreeBuilder builder{accel.nodes};
        builder.build(items.data(), items.data() + items.size(), 0);
        deepest = std::max(deepest, builder.deepest);
    }
    return deepest < depthLimit;
}

}  // namespace

std::shared_ptr<const RayAccel> buildRayAccel(const Scene& scene) {
    auto accel = std::make_shared<RayAccel>();
    if (fill(*accel, scene)) {
        accel->usable = true;
    } else {
        *accel = RayAccel{};
    }
    return accel;
}
