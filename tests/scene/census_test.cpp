// The built-in scene image, loaded as the program loads it: its settings, the records the
// renderer relies on, and the geometry (closed, outward-facing meshes inside tight boxes).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "assets/assets.h"
#include "scene/geometry.h"
#include "scene/scene.h"

namespace {

// Loads the image on the first call and hands the same constant scene to the tests after that. A
// test that wants to alter records has to work on a copy.
const Scene& builtin() {
    static const Scene scene = [] {
        Scene s;
        loadScene(s, builtinSceneImage, builtinSceneImageSize);
        return s;
    }();
    return scene;
}

// Compares whole records bit for bit, padding included, so no field can be forgotten and the types
// need no comparison operator. The assertion stops two types of different size from being
// compared.
bool sameBytes(const auto& a, const auto& b) {
    static_assert(sizeof a == sizeof b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fills the matrix in memory order, which in glm is column after column. Pass exactly sixteen
// values: more would write past the matrix, fewer would leave entries unset.
mat4 columns(std::initializer_list<float> values) {
    mat4 m;
    std::copy(values.begin(), values.end(), &m[0][0]);
    return m;
}

// The scalar settings shared by the image's header and a freshly constructed Scene.
void expectBuiltinScalars(const SceneHeader& h) {
    EXPECT_EQ(h.renderWidth, 960);
    EXPECT_EQ(h.renderHeight, 540);
    EXPECT_EQ(h.reserved04, 10);
    EXPECT_EQ(h.samplesPerPixel, 8);
    EXPECT_EQ(h.shadowSamples, 1);
    EXPECT_EQ(h.reflectionSamples, 1);
    EXPECT_EQ(h.secondaryReflectionSamples, 1);
    EXPECT_EQ(h.reserved18, 16);
    EXPECT_EQ(h.reserved1C, 1);
    EXPECT_EQ(h.fieldOfView, 45.0f);
    EXPECT_EQ(h.ambient, vec3(0.02f, 0.02f, 0.01f));
    EXPECT_EQ(h.aperture, 0.0f);
    EXPECT_EQ(h.focusFactor, 6.9f);
    EXPECT_EQ(h.nearPlane, 0.1f);
    EXPECT_EQ(h.farPlane, 100.0f);
    const float reserved[11] = {0.3f, 1.5f, 2.0f, 0.05f, 95.0f, 7.0f, 0.0f, 0.0f, 0.03f, 0.75f, 0.7f};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(h.reserved100[i], reserved[i]) << "reserved100[" << i << "]";
}

TEST(BuiltinSettings, ImageHeaderHoldsTheBuiltinScalars) { expectBuiltinScalars(builtin().header); }

// Hand-made scenes in the renderer's tests start from these defaults and override a few, so
// changing a default here changes what those scenes render.
TEST(BuiltinSettings, FreshSceneHasTheBuiltinScalarsIdentityMatricesAndNoRecords) {
    const Scene s;
    expectBuiltinScalars(s.header);
    EXPECT_EQ(s.header.projection, mat4(1.0f));
    EXPECT_EQ(s.header.view, mat4(1.0f));
    EXPECT_EQ(s.header.inverseViewProjection, mat4(1.0f));
    EXPECT_TRUE(s.objects.empty() && s.lights.empty() && s.leafBounds.empty() && s.topBounds.empty() &&
                s.triangles.empty() && s.jitterDirections.empty() && s.extraBytes.empty());
}

TEST(BuiltinImage, StoredMatricesPlaceTheStartCamera) {
    const SceneHeader& h = builtin().header;
    const mat4 view = columns({0.9928086f, 0.02683316f, -0.11666592f, 0.0f,
                               -0.0f, 0.97455513f, 0.22414768f, 0.0f,
                               0.119711965f, -0.22253574f, 0.9675468f, 0.0f,
                               0.041279197f, -1.0347316f, -6.074557f, 1.0f});
    const mat4 projection = columns({1.3579952f, 0.0f, 0.0f, 0.0f, 0.0f, 2.4142134f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     -1.002002f, -1.0f, 0.0f, 0.0f, -0.2002002f, 0.0f});
    EXPECT_EQ(h.view, view);
    EXPECT_EQ(h.projection, projection);
    // Exact equality, so the stored inverse has to agree to the last bit with glm's own inverse of
    // projection times view, in that order.
    EXPECT_EQ(h.inverseViewProjection, glm::inverse(projection * view));
    // The last column of the inverted view is where the view's origin lies in the world, which is
    // the eye.
    const vec3 eye(glm::inverse(h.view)[3]);
    EXPECT_NEAR(eye.x, -0.72191f, 1e-4f);
    EXPECT_NEAR(eye.y, 2.37f, 1e-4f);
    EXPECT_NEAR(eye.z, 5.64221f, 1e-4f);
}

TEST(BuiltinImage, HasTheBuiltinSizeAndCounts) {
    const Scene& s = builtin();
    EXPECT_EQ(builtinSceneImageSize, 147516u);
    EXPECT_EQ(s.objects.size(), 87u);
    EXPECT_EQ(s.lights.size(), 5u);
    EXPECT_EQ(s.leafBounds.size(), 87u);
    EXPECT_EQ(s.topBounds.size(), 1u);
    EXPECT_EQ(s.triangles.size(), 1894u);
    EXPECT_EQ(s.jitterDirections.size(), 16u);
    EXPECT_EQ(s.extraBytes.size(), 0u);
}

// Walks the objects with the index the next mesh must start at. Triangle ranges include both ends,
// so a mesh ending at 1 must be followed by one starting at 2; a gap or an overlap breaks the
// chain, and ending at 1894 shows that the last triangle is covered too.
TEST(BuiltinImage, ObjectsAreMeshesCoveringEveryTriangleOnceInOrder) {
    const Scene& s = builtin();
    int next = 0, largest = 0;
    for (size_t i = 0; i < s.objects.size(); ++i) {
        const SceneObject& o = s.objects[i];
        SCOPED_TRACE("object " + std::to_string(i));
        EXPECT_EQ(o.kind, kindMesh);
        EXPECT_EQ(o.skipTrace, 0);
        EXPECT_EQ(o.params.mesh.firstTriangle, next);
        EXPECT_GE(o.params.mesh.lastTriangle, o.params.mesh.firstTriangle);
        next = o.params.mesh.lastTriangle + 1;
        largest = std::max(largest, o.params.mesh.lastTriangle - o.params.mesh.firstTriangle + 1);
    }
    EXPECT_EQ(next, 1894);
    EXPECT_EQ(largest, 178);
}

TEST(BuiltinImage, FloorIsAnUpwardSquareAtHeightZero) {
    const Scene& s = builtin();
    const SceneObject& floor = s.objects[0];
    EXPECT_EQ(floor.params.mesh.firstTriangle, 0);
    EXPECT_EQ(floor.params.mesh.lastTriangle, 1);
    // The box is flat: both corners have y 0, and its sides are 2 x 2.6672125 = 5.334425 long.
    EXPECT_EQ(floor.boundsMin, vec3(-2.6672125f, 0.0f, -2.6672125f));
    EXPECT_EQ(floor.boundsMax, vec3(2.6672125f, 0.0f, 2.6672125f));
    EXPECT_EQ(s.triangles[0].normal, vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(s.triangles[1].normal, vec3(0.0f, 1.0f, 0.0f));
}

TEST(BuiltinImage, MaterialsMatchTheBuiltinCensus) {
    const Scene& s = builtin();
    const Material mirror{0.0f, 1.0f, 0.95f, 0.0f, vec3(0.8f, 0.685696f, 0.40252f), 1};
    const Material black{0.0f, 1.0f, 0.95f, 0.3f, vec3(0.0f), 0};
    EXPECT_TRUE(sameBytes(s.objects[0].material, mirror));
    EXPECT_TRUE(sameBytes(s.objects[23].material, black));

    // Materials go in as byte strings because these can be ordered and compared as set keys. The
    // 85 plain ones plus objects 0 and 23 make up the 87 objects. Of the 18 distinct materials two
    // belong to that pair, leaving 16 among the plain ones, whose test ignores colour.
    std::set<std::vector<uint8_t>> distinct;
    int plain = 0, grey = 0, red = 0;
    for (const SceneObject& o : s.objects) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&o.material);
        distinct.insert(std::vector<uint8_t>(bytes, bytes + sizeof(Material)));
        const Material& m = o.material;
        if (m.diffuse == 1.0f && m.reflect == 0.0f && m.gloss == 0.0f && m.baseMix == 0.0f && m.pattern == 0) ++plain;
        if (m.color == vec3(0.8f, 0.8f, 0.8f)) ++grey;
        // Colour components may exceed 1, as 2.4 does here and 1.8 does in two of the lights, so
        // they must not be clamped on loading.
        if (m.color == vec3(2.4f, 0.044832f, 0.018054001f)) ++red;
    }
    EXPECT_EQ(distinct.size(), 18u);
    EXPECT_EQ(plain, 85);
    EXPECT_EQ(grey, 35);
    EXPECT_EQ(red, 3);
}

TEST(BuiltinImage, LightsAndJitterDirectionsAreTheBuiltinOnes) {
    const Scene& s = builtin();
    const Light lights[5] = {
        {vec3(0.0f, 10.0f, 0.0f), 30.0f, vec3(0.8f, 0.8f, 0.64000005f), 1.0f},
        {vec3(0.0f, -10.0f, 0.0f), 30.0f, vec3(0.3f, 0.3f, 0.3f), 1.0f},
        {vec3(-1.291123f, 3.720001f, 2.608569f), 6.0f, vec3(1.8f, 1.8f, 1.8f), 1.0f},
        {vec3(-1.291123f, 5.720001f, -1.608569f), 6.0f, vec3(1.8f, 1.8f, 1.8f), 1.0f},
        {vec3(2.006018f, 0.43f, 0.23957f), 3.0f, vec3(0.8f, 0.8f, 0.8f), 1.0f},
    };
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(sameBytes(s.lights[i], lights[i])) << "light " << i;
    // The order counts as well as the values: gloss reflections draw an index into this list, so
    // reordering it would change the picture for the same generator state.
    const vec3 jitter[16] = {
        {-0.57284975f, 0.43113044f, -0.69711524f}, {-0.38933694f, 0.50563467f, 0.7699027f},
        {0.13030583f, -0.97742844f, 0.16629525f},  {-0.9670517f, 0.15566848f, -0.20144053f},
        {-0.6264985f, 0.7488715f, -0.21608075f},   {0.95407975f, 0.03558716f, -0.2974311f},
        {0.09830488f, -0.798153f, -0.5943803f},    {-0.75147223f, -0.5727204f, 0.32753766f},
        {0.57870954f, -0.68925554f, -0.43591523f}, {-0.98660016f, 0.1532706f, -0.05593253f},
        {0.32243592f, 0.76792634f, 0.5534657f},    {0.5410615f, -0.11689091f, 0.8328199f},
        {-0.97616637f, -0.19487444f, -0.09551511f}, {-0.05889991f, 0.9691135f, -0.23947792f},
        {0.06998977f, 0.8713563f, 0.485633f},      {-0.7012003f, -0.70946896f, -0.070511736f},
    };
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.jitterDirections[i], jitter[i]) << "jitter direction " << i;
}

TEST(BuiltinImage, ObjectBoxesAreTheExactBoxesOfTheirTriangles) {
    const Scene& s = builtin();
    for (size_t i = 0; i < s.objects.size(); ++i) {
        const SceneObject& o = s.objects[i];
        // Starts from a real corner rather than from zero, which would stretch the box of a mesh
        // that lies away from the origin.
        vec3 lo = s.triangles[o.params.mesh.firstTriangle].vertex0, hi = lo;
        for (int t = o.params.mesh.firstTriangle; t <= o.params.mesh.lastTriangle; ++t)
            for (vec3 v : {s.triangles[t].vertex0, s.triangles[t].vertex1, s.triangles[t].vertex2}) {
                lo = glm::min(lo, v);
                hi = glm::max(hi, v);
            }
        // Equality can be exact because min and max pick existing coordinates and do no
        // arithmetic.
        EXPECT_EQ(o.boundsMin, lo) << "object " << i;
        EXPECT_EQ(o.boundsMax, hi) << "object " << i;
    }
}

// Leaf i covers just object i and repeats its box, so moving or resizing an object means updating
// its leaf too. The range ends are inclusive, hence 86 for the last of 87 leaves.
TEST(BuiltinImage, OneLeafPerObjectUnderOneTopBox) {
    const Scene& s = builtin();
    for (size_t i = 0; i < s.leafBounds.size(); ++i) {
        const BoundsRange& leaf = s.leafBounds[i];
        EXPECT_EQ(leaf.first, int(i));
        EXPECT_EQ(leaf.last, int(i));
        EXPECT_EQ(leaf.boundsMin, s.objects[i].boundsMin) << "leaf " << i;
        EXPECT_EQ(leaf.boundsMax, s.objects[i].boundsMax) << "leaf " << i;
    }
    const BoundsRange& top = s.topBounds[0];
    EXPECT_EQ(top.first, 0);
    EXPECT_EQ(top.last, 86);
    EXPECT_EQ(top.boundsMin, vec3(-4.1703215f, -0.6723215f, -6.245739f));
    EXPECT_EQ(top.boundsMax, vec3(6.413616f, 2.633746f, 2.6672125f));
    // A leaf sticking out of the top box could lose hits, since a ray that misses the outer box
    // gives no reason to look inside it.
    for (const BoundsRange& leaf : s.leafBounds) {
        EXPECT_TRUE(glm::all(glm::lessThanEqual(top.boundsMin, leaf.boundsMin)));
        EXPECT_TRUE(glm::all(glm::lessThanEqual(leaf.boundsMax, top.boundsMax)));
    }
}

TEST(BuiltinImage, TrianglesAreStoredWithoutDerivedFieldsAndNoneIsDegenerate) {
    const Scene& s = builtin();
    // The byte offset of the first triangle: a 300-byte header, then objects of 92 bytes, lights
    // of 32, leaves and the top box of 28, with 4 bytes ahead of each list, 10948 in total. It has
    // to change with the counts or the stored record sizes.
    const size_t trianglesAt = 300 + 4 + 87 * 92 + 4 + 5 * 32 + 4 + 87 * 28 + 4 + 28 + 4;
    for (size_t i = 0; i < s.triangles.size(); ++i) {
        const uint8_t* record = builtinSceneImage + trianglesAt + i * sizeof(Triangle);
        // Everything from edge1 to the end of the record is checked in the raw image, not in the
        // loaded scene, where these fields may hold computed values.
        const uint8_t* derived = record + offsetof(Triangle, edge1);
        const bool zeros = std::all_of(derived, record + sizeof(Triangle), [](uint8_t b) { return b == 0; });
        EXPECT_TRUE(zeros) << "triangle " << i;
        const vec3 n = s.triangles[i].normal;
        // A triangle without area has no direction to normalise, and dividing by its zero length
        // would leave a value that is not finite.
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << "triangle " << i;
        EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f) << "triangle " << i;
    }
}

TEST(BuiltinImage, UnusedObjectBytesHoldArbitraryValuesThatChangeNoHit) {
    const Scene& s = builtin();
    // A copy, because the scene from builtin() is shared between the tests.
    Scene cleared = s;
    for (size_t i = 0; i < s.objects.size(); ++i) {
        const SceneObject& o = s.objects[i];
        // Makes sure there is something to clear; with zeros already in place the comparison below
        // would prove nothing.
        EXPECT_TRUE(o.filler[0] != 0 || o.filler[1] != 0) << "object " << i;
        // A mesh uses the first 8 of the 32 parameter bytes for its two triangle indices, so bytes
        // 8 to 31 carry no meaning for it.
        const bool filled = std::any_of(o.params.bytes + 8, o.params.bytes + 32, [](uint8_t b) { return b != 0; });
        EXPECT_TRUE(filled) << "object " << i;
        SceneObject& c = cleared.objects[i];
        c.filler[0] = c.filler[1] = 0;
        std::fill(c.params.bytes + 8, c.params.bytes + 32, uint8_t(0));
    }
    // Rays through the stored camera's view, from the near plane to the far plane.
    int hits = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 64; ++x) {
            // Pixel centres of a 64 x 36 grid, the 16:9 shape of the stored projection. x = 0 maps
            // to 0.5 / 32 - 1 = -0.984, and y is flipped so that row 0, at 0.972, is the top one.
            const glm::vec4 ndc((float(x) + 0.5f) / 32.0f - 1.0f, 1.0f - (float(y) + 0.5f) / 18.0f, -1.0f, 1.0f);
            const glm::vec4 near = s.header.inverseViewProjection * ndc;
            const glm::vec4 far = s.header.inverseViewProjection * glm::vec4(ndc.x, ndc.y, 1.0f, 1.0f);
            // Unprojected points are homogeneous, so they must be divided by w before they are
            // positions in the world.
            const Ray ray = makeRay(vec3(near) / near.w, vec3(far) / far.w);
            const HitRecord a = closestHit(s, ray), b = closestHit(cleared, ray);
            hits += a.hit;
            // The whole record is compared, for misses as well as for hits.
            EXPECT_TRUE(sameBytes(a, b)) << "ray " << x << ", " << y;
        }
    // More than 1152 of the 2304 rays must hit something, otherwise the comparison would mostly be
    // between misses.
    EXPECT_GT(hits, 64 * 36 / 2);
}

// Every mesh but the floor is closed and faces outwards: each directed edge is met exactly once
// in the opposite direction by another triangle, and every connected piece encloses a positive
// volume when its normals (edge2 x edge1) are taken as pointing out.
TEST(BuiltinImage, MeshesAreClosedAndFaceOutwards) {
    const Scene& s = builtin();
    using Point = std::array<float, 3>;
    // Arrays have the ordering that a map key needs and vec3 lacks. Corners match by exact value,
    // so neighbouring triangles must store identical coordinates for a shared corner.
    auto point = [](vec3 v) { return Point{v.x, v.y, v.z}; };
    // Starts at 1 because the floor is an open square whose outer edges have no partner.
    for (size_t i = 1; i < s.objects.size(); ++i) {
        SCOPED_TRACE("object " + std::to_string(i));
        const int first = s.objects[i].params.mesh.firstTriangle, last = s.objects[i].params.mesh.lastTriangle;
        std::map<std::pair<Point, Point>, std::vector<int>> edges;  // directed edge -> triangles
        for (int t = first; t <= last; ++t) {
            const Triangle& tr = s.triangles[t];
            const Point p[3] = {point(tr.vertex0), point(tr.vertex1), point(tr.vertex2)};
            // Neighbours with the same winding run along their shared edge in opposite directions.
            // A flipped triangle therefore shows up as the same directed edge met twice.
            for (int k = 0; k < 3; ++k) edges[{p[k], p[(k + 1) % 3]}].push_back(t);
        }
        // A disjoint-set forest over the mesh's triangles, numbered from 0 within the mesh. At
        // first each triangle is its own piece, and paired edges merge them.
        std::vector<int> piece(last - first + 1);
        std::iota(piece.begin(), piece.end(), 0);
        // Follows parents up to the triangle that is its own parent, shortening the path on the
        // way so that later lookups are quicker.
        auto root = [&](int t) {
            while (piece[t] != t) t = piece[t] = piece[piece[t]];
            return t;
        };
        int unpaired = 0;
        for (const auto& [edge, triangles] : edges) {
            const auto opposite = edges.find({edge.second, edge.first});
            // Rejects an edge used twice in one direction, a border edge with no partner, and a
            // partner that is itself used more than once.
            if (triangles.size() != 1 || opposite == edges.end() || opposite->second.size() != 1) {
                ++unpaired;
                continue;
            }
            // Each pair is visited from both directions; the second visit finds one common root
            // and changes nothing.
            piece[root(triangles[0] - first)] = root(opposite->second[0] - first);
        }
        EXPECT_EQ(unpaired, 0);
        std::map<int, double> volume;  // six times the signed volume of each piece
        for (int t = first; t <= last; ++t) {
            const Triangle& tr = s.triangles[t];
            const glm::dvec3 v0(tr.vertex0), e1 = glm::dvec3(tr.vertex1) - v0, e2 = glm::dvec3(tr.vertex2) - v0;
            // Adds the signed volume of the tetrahedron between the origin and the triangle, times
            // six. Corners (1,0,0), (0,0,1), (0,1,0) give e2 x e1 = (1,1,1) and a term of 1, for a
            // volume of 1/6; swapping two corners gives -1. For a closed piece the parts outside
            // it cancel, so its distance from the origin does not matter. Doubles keep rounding
            // small in that cancellation.
            volume[root(t - first)] += glm::dot(v0, glm::cross(e2, e1));
        }
        // Tested per piece, since a small piece turned inside out could hide in the total of a
        // larger one. Adding first turns the root back into a scene triangle index.
        for (const auto& [p, v] : volume) EXPECT_GT(v, 0.0) << "piece of triangle " << first + p;
    }
}

}  // namespace
