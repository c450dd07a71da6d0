// Building the fast query's data from a scene: the places in the plain walk of every object
// it reaches, in walk order; the triangles of the meshes among them in blocks of eight or
// sixteen, sorted in space under two trees of widened triangle boxes as wide as the blocks (one
// for nearest hits, one for any hit); the distance-field objects under a tree of their own
// boxes.
//
// Why a widened box holds every point its triangle accepts (u = 2^-24, M the longest edge, a
// the angle between edge1 and edge2 at vertex0, k = 17 u / sin^2 a). The computed
// denominator uv^2 - uu vv is off by less than 16 u |edge1|^2 |edge2|^2 and the numerators by
// less than 17 u |edge1| |edge2|^2 |w|, so the computed s is within k (|w| / |edge1| + |s'|) of
// the exact coordinate s' of the hit point's projection onto the triangle's plane, and r
// likewise. As an accepted s and r lie in [0, 1], this puts the projection within 6 k M
// (+ 2 k times the distance off the plane) of the triangle. The hit point lies off the plane
// by less than 8 u (|origin| + |vertex0| + |segment|), because the rounding of t only moves it
// along the ray. The box is widened by (12 k + 0.001) M plus 2^-17 times its largest
// coordinate; the query adds 2^-17 times the sum of the magnitudes of the ray's origin and
// segment components (at least its largest coordinate), which covers the distance off the
// plane, the hit point's distance from the ray's line and the rounding of the slab test, so
// that the slab interval of the widened box holds the line position of every accepted hit.
// (The query forms a face's line position as face * inverse minus the moved origin times
// inverse: rounded in two or three steps, that is off by less than 3 u (|face| + |origin| +
// |t|) in space along the axis, well inside both shares of 2^-17.) Triangles outside the
// limits below (k > 0.01, a normal off unit length, tiny or huge ones) are tested by every ray.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "scene/accel.h"
#include "scene/vector_math.h"

namespace {

// Beyond these the builder gives the scene to the plain walk: a larger scene, or one whose
// hierarchy or meshes list the same objects or triangles over and over, would make the copies
// unreasonable; a deeper tree would overflow the query's fixed stack.
constexpr int64_t entryLimit = int64_t(1) << 20;
constexpr int64_t triangleLimit = int64_t(1) << 20;
constexpr int medianDepth = 16;  // from here on splits halve, which bounds the depth
constexpr ptrdiff_t binnedAbove = 256;  // larger groups are split by binned centres
constexpr double coordinateLimit = 1e15;  // keeps every hit distance finite

// A well-shaped triangle: the limits under which the widening above is proven.
constexpr double shapeLimit = 1e6;        // coordinates and longest edge at most this
constexpr double shortestEdge = 1e-6;     // longest edge at least this
constexpr double largestK = 0.01;
constexpr double normalTolerance = 1e-3;  // | |normal|^2 - 1 |
constexpr double unitRoundoff = 0x1p-24;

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

// Sorts [first, last) by centre along `axis`, ties by index.
void sortAlong(Item* first, Item* last, int axis) {
    std::sort(first, last, [axis](const Item& a, const Item& b) {
        return a.centroid[axis] < b.centroid[axis] || (a.centroid[axis] == b.centroid[axis] && a.index < b.index);
    });
}

// The cheapest split of [first, last), sorted along one axis, by the surface-area heuristic:
// a side costs its area times its items (the chance that a ray meets its box, times the tests
// that follow).
std::pair<double, ptrdiff_t> cheapestSplit(const Item* first, const Item* last, std::vector<double>& rightArea) {
    const ptrdiff_t n = last - first;
    rightArea.assign(static_cast<size_t>(n), 0.0);
    Box right;
    for (ptrdiff_t i = n - 1; i > 0; --i) {
        right.grow(first[i].lo, first[i].hi);
        rightArea[size_t(i)] = halfArea(right.lo, right.hi);
    }
    Box left;
    std::pair<double, ptrdiff_t> best{std::numeric_limits<double>::infinity(), n / 2};
    for (ptrdiff_t i = 1; i < n; ++i) {
        left.grow(first[i - 1].lo, first[i - 1].hi);
        const double cost = halfArea(left.lo, left.hi) * double(i) + rightArea[size_t(i)] * double(n - i);
        if (cost < best.first) best = {cost, i};
    }
    return best;
}

// The cheapest split of a large [first, last) among the boundaries of equal bins of centres
// along each axis (sorting every large group three times would make the build slow).
Item* splitBinned(Item* first, Item* last) {
    constexpr int bins = 32;
    Box centroids;
    for (Item* i = first; i != last; ++i) centroids.grow(i->centroid, i->centroid);
    auto binOf = [&](const Item& item, int axis) {
        const float lo = centroids.lo[axis], extent = centroids.hi[axis] - lo;
        return std::min(bins - 1, int(float(bins) * (item.centroid[axis] - lo) / extent));
    };
    double bestCost = std::numeric_limits<double>::infinity();
    int bestAxis = -1, bestBin = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(centroids.hi[axis] - centroids.lo[axis] > 0.0f)) continue;
        Box box[bins];
        int64_t count[bins] = {};
        for (Item* i = first; i != last; ++i) {
            const int b = binOf(*i, axis);
            box[b].grow(i->lo, i->hi);
            ++count[b];
        }
        double rightArea[bins];
        int64_t rightCount[bins];
        Box right;
        int64_t n = 0;
        for (int b = bins - 1; b > 0; --b) {
            right.grow(box[b].lo, box[b].hi);
            n += count[b];
            rightArea[b] = halfArea(right.lo, right.hi);
            rightCount[b] = n;
        }
        Box left;
        int64_t m = 0;
        for (int b = 1; b < bins; ++b) {
            left.grow(box[b - 1].lo, box[b - 1].hi);
            m += count[b - 1];
            if (m == 0 || rightCount[b] == 0) continue;
            const double cost = halfArea(left.lo, left.hi) * double(m) + rightArea[b] * double(rightCount[b]);
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = axis;
                bestBin = b;
            }
        }
    }
    if (bestAxis < 0) {  // every centre in one place: halves
        sortAlong(first, last, 0);
        return first + (last - first) / 2;
    }
    return std::partition(first, last, [&](const Item& i) { return binOf(i, bestAxis) < bestBin; });
}

// Splits [first, last) (two items or more) in two and returns the split point: the cheapest
// split over the three axes, or the median along the widest spread of centres once deep.
Item* splitItems(Item* first, Item* last, int depth) {
    const ptrdiff_t n = last - first;
    if (depth >= medianDepth) {
        Box centroids;
        for (Item* i = first; i != last; ++i) centroids.grow(i->centroid, i->centroid);
        sortAlong(first, last, widestAxis(centroids));
        return first + n / 2;
    }
    if (n > binnedAbove) return splitBinned(first, last);
    std::vector<double> rightArea;
    int bestAxis = 0;
    std::pair<double, ptrdiff_t> best{std::numeric_limits<double>::infinity(), n / 2};
    for (int axis = 0; axis < 3; ++axis) {
        sortAlong(first, last, axis);
        const auto split = cheapestSplit(first, last, rightArea);
        if (split.first < best.first) {
            best = split;
            bestAxis = axis;
        }
    }
    sortAlong(first, last, bestAxis);
    return first + best.second;
}

// What one slot of a node holds: items [first, last), their box, and whether they form a leaf.
struct Slot {
    Item* first;
    Item* last;
    Box box;
    bool leaf;
};

// Appends a node with the slots' boxes and children (child (slot): a node's index, or ~leaf)
// and returns its index; the children are made in slot order, after the node.
template <int W, class Child>
int32_t writeNode(std::vector<AccelNodeOf<W>>& nodes, const Slot* slots, int count, Child child) {
    const int32_t index = int32_t(nodes.size());
    nodes.emplace_back();
    AccelNodeOf<W> node{};
    node.used = (1u << count) - 1u;
    for (int g = 0; g < count; ++g) {
        for (int k = 0; k < 3; ++k) {
            node.faces[k * W + g] = slots[g].box.lo[k];
            node.faces[(3 + k) * W + g] = slots[g].box.hi[k];
        }
        node.child[g] = child(slots[g]);
    }
    nodes[size_t(index)] = node;
    return index;
}

// A tree over items, W children to a node. A child slot holds a node, or ~leaf (leaf = makeLeaf (first,
// last) for at most leafLimit items), with the box of what it holds. Groups of more than
// leafSize items are split while a node has slots to spare; a group left with at most
// leafLimit items is a leaf rather than a node of smaller leaves.
template <int W, class MakeLeaf>
struct TreeBuilder {
    std::vector<AccelNodeOf<W>>& nodes;
    int leafSize;
    int leafLimit;
    MakeLeaf makeLeaf;
    int deepest = 0;

    int32_t build(Item* first, Item* last, int depth) {
        deepest = std::max(deepest, depth);
        // Up to W groups: keep halving the costliest group, by box area times items.
        struct Group {
            Item* first;
            Item* last;
        };
        Group groups[W];
        int count = 1;
        groups[0] = {first, last};
        while (count < W) {
            int costliest = -1;
            double highest = -1.0;
            for (int g = 0; g < count; ++g) {
                const ptrdiff_t size = groups[g].last - groups[g].first;
                if (size <= leafSize) continue;
                const Box b = boxOf(groups[g].first, groups[g].last);
                const double cost = halfArea(b.lo, b.hi) * double(size);
                if (cost > highest) {
                    highest = cost;
                    costliest = g;
                }
            }
            if (costliest < 0) break;
            Item* mid = splitItems(groups[costliest].first, groups[costliest].last, depth);
            groups[count++] = {mid, groups[costliest].last};
            groups[costliest].last = mid;
        }

        Slot slots[W];
        for (int g = 0; g < count; ++g) {
            const Group& group = groups[g];
            slots[g] = {group.first, group.last, boxOf(group.first, group.last), group.last - group.first <= leafLimit};
        }
        return writeNode<W>(nodes, slots, count, [&](const Slot& slot) {
            return slot.leaf ? ~makeLeaf(slot.first, slot.last) : build(slot.first, slot.last, depth + 1);
        });
    }
};

// A tree over items, W children to a node, of the least cost over the nodes of a binary tree
// of splits (each split as splitItems makes it): each binary node is a leaf (at most leafLimit
// items), a node of its own, or spread over some of its parent's slots, whichever costs least,
// where testing a node costs nodeCost and a leaf leafCost, times the chance that a ray meets
// its box (its area). Pricing goes bottom-up: cost[n][i] is the least cost of binary node n in
// at most i slots.
template <int W, class MakeLeaf>
struct LeastCostBuilder {
    std::vector<AccelNodeOf<W>>& nodes;
    int leafLimit;
    MakeLeaf makeLeaf;
    double nodeCost, leafCost;
    int deepest = 0;

    struct Split {
        Item* first;
        Item* last;
        Box box;
        int32_t left = -1, right = -1;  // the two halves; -1 for a single item
    };
    std::vector<Split> splits;  // parents before their halves
    std::vector<std::array<double, W + 1>> cost;
    // way[n][1]: 1 when n in one slot is a node, 0 a leaf; way[n][i > 1]: the slots its left
    // half takes, 0 when it takes i - 1 slots or fewer; way[n][0]: the left half's slots when
    // n is a node.
    std::vector<std::array<int8_t, W + 1>> way;

    int32_t split(Item* first, Item* last, int depth) {
        const int32_t index = int32_t(splits.size());
        splits.push_back(Split{first, last, boxOf(first, last)});
        if (last - first > 1) {
            // splitItems counts depth in levels of wide nodes, about three binary levels each.
            Item* mid = splitItems(first, last, depth / 3);
            const int32_t left = split(first, mid, depth + 1);
            const int32_t right = split(mid, last, depth + 1);
            splits[size_t(index)].left = left;
            splits[size_t(index)].right = right;
        }
        return index;
    }

    void price() {
        cost.resize(splits.size());
        way.resize(splits.size());
        const double infinite = std::numeric_limits<double>::infinity();
        for (size_t n = splits.size(); n-- > 0;) {
            const Split& s = splits[n];
            const double area = halfArea(s.box.lo, s.box.hi);
            const double leaf = s.last - s.first <= leafLimit ? area * leafCost : infinite;
            auto& c = cost[n];
            auto& w = way[n];
            w.fill(0);
            if (s.left < 0) {
                c.fill(leaf);
                continue;
            }
            const auto &l = cost[size_t(s.left)], &r = cost[size_t(s.right)];
            // spread[j]: both halves in j slots, the left in leftSlots[j] of them.
            double spread[W + 1];
            int8_t leftSlots[W + 1];
            for (int j = 2; j <= W; ++j) {
                spread[j] = infinite;
                leftSlots[j] = 1;
                for (int k = 1; k < j; ++k)
                    if (l[size_t(k)] + r[size_t(j - k)] < spread[j]) {
                        spread[j] = l[size_t(k)] + r[size_t(j - k)];
                        leftSlots[j] = int8_t(k);
                    }
            }
            const double node = area * nodeCost + spread[W];
            w[0] = leftSlots[W];
            c[1] = std::min(leaf, node);
            w[1] = leaf <= node ? 0 : 1;
            for (int i = 2; i <= W; ++i) {
                c[size_t(i)] = std::min(c[size_t(i - 1)], spread[i]);
                w[size_t(i)] = spread[i] < c[size_t(i - 1)] ? leftSlots[i] : 0;
            }
        }
    }

    // The binary nodes that fill at most i slots for binary node n.
    void fill(int32_t n, int i, int32_t* out, int& count) const {
        const int k = way[size_t(n)][size_t(i)];
        if (i == 1) {
            out[count++] = n;
        } else if (k == 0) {
            fill(n, i - 1, out, count);
        } else {
            fill(splits[size_t(n)].left, k, out, count);
            fill(splits[size_t(n)].right, i - k, out, count);
        }
    }

    int32_t build(int32_t n, int depth) {
        deepest = std::max(deepest, depth);
        int32_t filled[W];
        int count = 0;
        const Split& s = splits[size_t(n)];
        if (s.left < 0) {
            filled[count++] = n;
        } else {
            fill(s.left, way[size_t(n)][0], filled, count);
            fill(s.right, W - way[size_t(n)][0], filled, count);
        }
        Slot slots[W];
        for (int g = 0; g < count; ++g) {
            const Split& f = splits[size_t(filled[g])];
            slots[g] = {f.first, f.last, f.box, f.left < 0 || way[size_t(filled[g])][1] == 0};
        }
        return writeNode<W>(nodes, slots, count, [&](const Slot& slot) {
            if (slot.leaf) return ~makeLeaf(slot.first, slot.last);
            return build(filled[&slot - slots], depth + 1);
        });
    }
};

template <int W, class MakeLeaf>
int buildTree(std::vector<AccelNodeOf<W>>& nodes, std::vector<Item>& items, int leafSize, int leafLimit,
              MakeLeaf makeLeaf) {
    TreeBuilder<W, MakeLeaf> builder{nodes, leafSize, leafLimit, makeLeaf};
    builder.build(items.data(), items.data() + items.size(), 0);
    return builder.deepest;
}

// The least-cost tree, for at most leastCostItems items (its tables take about 200 bytes an
// item); more take buildTree's.
constexpr size_t leastCostItems = size_t(1) << 16;

// The costs of testing a node and a leaf that each triangle tree is built for, as measured on
// the built-in scene. Nearest hits: 1 and 1 (2 and 1 give the same tree; 1 and 2 one slower
// for camera rays). Any hit: 1 and 3, as most shadow rays start on a surface and pass every
// box they meet (with the triangles grouped by mesh, 1 and 2 measures the same, 1 and 4 2%
// slower and 1 and 6 about as 1 and 4; a tree by halving the costliest group, 3% slower).
struct TreeCosts {
    double node, leaf;
};
constexpr TreeCosts nearestCosts{1.0, 1.0}, anyHitCosts{1.0, 3.0};

template <int W, class MakeLeaf>
int buildLeastCostTree(std::vector<AccelNodeOf<W>>& nodes, std::vector<Item>& items, int leafSize, int leafLimit,
                       MakeLeaf makeLeaf, TreeCosts costs) {
    if (items.size() > leastCostItems) return buildTree(nodes, items, leafSize, leafLimit, makeLeaf);
    LeastCostBuilder<W, MakeLeaf> builder{nodes, leafLimit, makeLeaf, costs.node, costs.leaf, 0, {}, {}, {}};
    builder.split(items.data(), items.data() + items.size(), 0);
    builder.price();
    builder.build(0, 0);
    return builder.deepest;
}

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
    const double sinSquared = glm::dot(c, c) / (glm::dot(e1, e1) * glm::dot(e2, e2));
    const double k = 17.0 * unitRoundoff / sinSquared;
    if (!(k <= largestK)) return false;

    const double margin = (12.0 * k + 0.001) * longest + double(accelRayMargin) * (largest + longest) + 1e-30;
    for (int k = 0; k < 3; ++k) {
        const double l = std::min({corners[0][k], corners[1][k], corners[2][k]}) - margin;
        const double h = std::max({corners[0][k], corners[1][k], corners[2][k]}) + margin;
        lo[k] = std::nextafter(float(l), -std::numeric_limits<float>::infinity());
        hi[k] = std::nextafter(float(h), std::numeric_limits<float>::infinity());
    }
    return true;
}

// A triangle on its way into a block.
struct Placed {
    int32_t index;     // into scene.triangles
    int32_t mesh;      // into RayAccel::meshes
    int32_t triangle;  // within the mesh
};

// Copies triangles into blocks of W, padding the last block with lanes whose normal is not a
// number.
template <int W>
void addBlocks(std::vector<TriangleBlockOf<W>>& blocks, const Scene& scene, const std::vector<Placed>& placed) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t base = 0; base < placed.size(); base += W) {
        TriangleBlockOf<W> b;
        for (int lane = 0; lane < W; ++lane) {
            const size_t i = base + size_t(lane);
            if (i < placed.size()) {
                const Triangle& t = scene.triangles[size_t(placed[i].index)];
                for (int k = 0; k < 3; ++k) {
                    b.vertex0[k][lane] = t.vertex0[k];
                    b.edge1[k][lane] = t.edge1[k];
                    b.edge2[k][lane] = t.edge2[k];
                    b.normal[k][lane] = t.normal[k];
                }
                // The plain test derives these for every ray with the same operations.
                b.uu[lane] = vecmath::dot(t.edge1, t.edge1);
                b.uv[lane] = vecmath::dot(t.edge1, t.edge2);
                b.vv[lane] = vecmath::dot(t.edge2, t.edge2);
                b.denominator[lane] = b.uv[lane] * b.uv[lane] - b.uu[lane] * b.vv[lane];
                b.mesh[lane] = placed[i].mesh;
                b.triangle[lane] = placed[i].triangle;
            } else {
                for (int k = 0; k < 3; ++k) {
                    b.vertex0[k][lane] = b.edge1[k][lane] = b.edge2[k][lane] = 0.0f;
                    b.normal[k][lane] = nan;
                }
                b.uu[lane] = b.uv[lane] = b.vv[lane] = 0.0f;
                b.denominator[lane] = 1.0f;
                b.mesh[lane] = 0;
                b.triangle[lane] = std::numeric_limits<int32_t>::max();
            }
        }
        blocks.push_back(b);
    }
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
        if (total > std::min(entryLimit, 2 * int64_t(scene.objects.size()) + 4096)) return -1;
    }
    return total;
}

// The places of every object the walk can hit, in walk order.
bool gatherEntries(RayAccel& accel, const Scene& scene, std::vector<std::vector<AccelEntry>>& meshPlaces) {
    std::vector<int32_t> objectMesh(scene.objects.size(), -1);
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
                const AccelEntry e{order, j, contains(top, o) ? -1 : int32_t(t), contains(leaf, o) ? -1 : i};
                if (o.kind != kindMesh) {
                    accel.fieldEntries.push_back(e);
                    continue;
                }
                const MeshParams& m = o.params.mesh;
                if (m.firstTriangle > m.lastTriangle) continue;  // never hit
                if (m.firstTriangle < 0 || size_t(m.lastTriangle) >= scene.triangles.size()) return false;
                if (objectMesh[size_t(j)] < 0) {
                    objectMesh[size_t(j)] = int32_t(accel.meshes.size());
                    accel.meshes.push_back(AccelMesh{glm::vec4(o.boundsMin, 0.0f), glm::vec4(o.boundsMax, 0.0f), j, 0, 0, -1});
                    meshPlaces.emplace_back();
                }
                meshPlaces[size_t(objectMesh[size_t(j)])].push_back(e);
            }
        }
    }
    return true;
}

// Each mesh's places in the walk as its run of mesh entries, and its sole place where the
// mesh's own box decides it alone.
void listMeshEntries(RayAccel& accel, const std::vector<std::vector<AccelEntry>>& meshPlaces) {
    for (size_t m = 0; m < accel.meshes.size(); ++m) {
        AccelMesh& mesh = accel.meshes[m];
        mesh.firstEntry = int32_t(accel.meshEntries.size());
        mesh.entryCount = int32_t(meshPlaces[m].size());
        const AccelEntry& only = meshPlaces[m].front();
        const bool ordered = glm::all(glm::lessThanEqual(vec3(mesh.boundsMin), vec3(mesh.boundsMax)));
        if (meshPlaces[m].size() == 1 && only.top < 0 && only.leaf < 0 && ordered) mesh.soleOrder = only.order;
        accel.meshEntries.insert(accel.meshEntries.end(), meshPlaces[m].begin(), meshPlaces[m].end());
    }
}

// A triangle tree over the boxed items, with its blocks, then the blocks of the loose
// triangles: the tree's depth.
template <int W>
int plantTree(TriangleTreeOf<W>& tree, std::vector<Item> items, const std::vector<Placed>& placed,
              const std::vector<Placed>& loose, const Scene& scene, TreeCosts costs) {
    int deepest = 0;
    if (!items.empty()) {
        std::vector<Placed> run;
        // A leaf is one block. Where buildTree takes a large scene, wide blocks take leaves of
        // up to sixteen, which spares the walk the small nodes at the bottom, but groups of
        // more than ten are still split while a node has slots: measured on the built-in scene,
        // splitting down to eight leaves camera rays more nodes to test, and stopping at
        // sixteen gives shadow rays larger leaves to test in vain.
        const int leafSize = W == accelWidth ? W : 10;
        const auto makeLeaf = [&](const Item* first, const Item* last) {
            run.clear();
            for (const Item* i = first; i != last; ++i) run.push_back(placed[size_t(i->index)]);
            addBlocks(tree.blocks, scene, run);
            return int32_t(tree.blocks.size()) - 1;
        };
        deepest = buildLeastCostTree(tree.nodes, items, leafSize, W, makeLeaf, costs);
        // Children as byte offsets (TriangleTreeOf::nodes); int32 holds them, as the tree has
        // fewer nodes than triangles and each leaf holds one.
        static_assert(triangleLimit * int64_t(sizeof(TriangleBlockOf<2 * accelWidth>)) < (int64_t(1) << 31));
        for (AccelNodeOf<W>& node : tree.nodes)
            for (int32_t& child : node.child)
                child = child >= 0 ? child * int32_t(sizeof(AccelNodeOf<W>)) : ~(~child * int32_t(sizeof(TriangleBlockOf<W>)));
    }
    if (items.empty()) tree.nodes.emplace_back();  // a root without children, so that the walk needs no check
    tree.firstLooseBlock = int32_t(tree.blocks.size());
    addBlocks(tree.blocks, scene, loose);
    return deepest;
}

// The two triangle trees over the well-shaped triangles of every mesh (RayAccel): the deeper
// one's depth, or -1 for triangles the fast query does not take.
template <int W>
int buildTriangleTrees(const RayAccel& accel, TriangleTreeOf<W>& nearest, TriangleTreeOf<W>& anyHit,
                       const Scene& scene) {
    // Every triangle of every mesh: well-shaped ones as boxed items, the rest loose.
    std::vector<Item> shaped;
    std::vector<Placed> placed, loose;
    int64_t triangles = 0;
    for (size_t m = 0; m < accel.meshes.size(); ++m) {
        const MeshParams& range = scene.objects[size_t(accel.meshes[m].object)].params.mesh;
        triangles += int64_t(range.lastTriangle) - range.firstTriangle + 1;
        if (triangles > std::min(triangleLimit, 2 * int64_t(scene.triangles.size()) + 4096)) return -1;
        // The splits take each triangle at its mesh's centre, moved towards its own by a small
        // share: a mesh's triangles stay together and keep their order among themselves. Split
        // by their own centres, the faces of neighbouring boxes went into leaves whose boxes
        // each covered them all, so that a ray passing near them tested every one of those
        // leaves (measured on the built-in scene: shadow rays 4% faster, camera rays 3%). A mesh
        // much smaller than its distance from the origin loses its own triangles' order to
        // rounding, which only makes its leaves looser.
        const vec3 centre = centroidOf(vec3(accel.meshes[m].boundsMin), vec3(accel.meshes[m].boundsMax));
        for (int64_t i = range.firstTriangle; i <= range.lastTriangle; ++i) {
            const Triangle& t = scene.triangles[size_t(i)];
            if (!admissible(t)) return -1;
            const Placed p{int32_t(i), int32_t(m), int32_t(i - range.firstTriangle)};
            Item item{};
            if (widenedBox(t, item.lo, item.hi)) {
                item.centroid = centre + 0x1p-10f * (centroidOf(item.lo, item.hi) - centre);
                item.index = int32_t(placed.size());
                placed.push_back(p);
                shaped.push_back(item);
            } else {
                loose.push_back(p);
            }
        }
    }
    const int nearestDepth = plantTree(nearest, shaped, placed, loose, scene, nearestCosts);
    return std::max(nearestDepth, plantTree(anyHit, std::move(shaped), placed, loose, scene, anyHitCosts));
}

// The tree over the boxes of the distance-field objects: its depth.
int buildFieldTree(RayAccel& accel, const Scene& scene) {
    if (accel.fieldEntries.empty()) return 0;
    std::vector<Item> items;
    for (size_t e = 0; e < accel.fieldEntries.size(); ++e) {
        const SceneObject& o = scene.objects[size_t(accel.fieldEntries[e].object)];
        items.push_back(Item{o.boundsMin, o.boundsMax, centroidOf(o.boundsMin, o.boundsMax), int32_t(e)});
    }
    return buildTree(accel.fieldNodes, items, 1, 1, [](const Item* first, const Item*) { return first->index; });
}

// Everything the fast query walks; false for a scene outside what it takes.
template <int W>
bool buildWalkedData(RayAccel& accel, TriangleTreeOf<W>& nearest, TriangleTreeOf<W>& anyHit, const Scene& scene) {
    if (walkLength(scene) < 0) return false;
    std::vector<std::vector<AccelEntry>> meshPlaces;
    if (!gatherEntries(accel, scene, meshPlaces)) return false;
    listMeshEntries(accel, meshPlaces);
    const int triangleDepth = buildTriangleTrees(accel, nearest, anyHit, scene);
    if (triangleDepth < 0) return false;
    const int fieldDepth = buildFieldTree(accel, scene);
    // Both trees end with the same loose blocks.
    accel.treeOnly = accel.fieldNodes.empty() && size_t(nearest.firstLooseBlock) == nearest.blocks.size();
    return std::max(triangleDepth, fieldDepth) < accelDepthLimit;
}

}  // namespace

std::shared_ptr<const RayAccel> buildRayAccel(const Scene& scene) {
    auto accel = std::make_shared<RayAccel>();
    const ChosenQueries chosen = chosenRayQueries();
    const bool wide = chosen.blockWidth == 2 * accelWidth;
    if (wide ? buildWalkedData(*accel, accel->wideNearestTree, accel->wideAnyHitTree, scene)
             : buildWalkedData(*accel, accel->nearestTree, accel->anyHitTree, scene)) {
        accel->usable = true;
        accel->query = chosen.query;
        accel->occlusion = chosen.occlusion;
    } else {
        *accel = RayAccel{};
    }
    return accel;
}
