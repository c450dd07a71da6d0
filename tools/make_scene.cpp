// Writes the built-in scene image:
//
//     build-scene/tools/make_scene assets/scene.bin
//
// (`make_scene --draft FILE` writes the image even when the counts are off, to look at a
// composition while it is being balanced; such an image is not the built-in one.)
//
// The scene is a sculpture court at night. A checkered gold mirror (object 0, the floor) is
// inlaid in a stone terrace; a black glossy sphere stands near its middle, three glowing red
// sculptures (a ball on a pedestal, a crystal and a ring) stand around it so that they show in
// the mirror, with a twisted tower, a stepped pyramid and smaller pieces between them. Steps
// lead up to a podium with a colonnade at the back, an arcade lines the left side and a gate
// stands on the right terrace. The terrace and the podium are slabs sunk below the floor plane.
//
// Every mesh but the floor is a closed solid (or several). Builders list faces
// counter-clockwise seen from outside; the image stores them clockwise (vertex 0, 2, 1), the
// order whose normal edge2 x edge1 points out of the solid, so back-face culling keeps exactly
// the outside. The placed objects are one table, `composition()`; the header, lights and jitter
// directions are the program's fixed settings. The generator refuses to write an image whose
// counts or top box differ from the built-in figures, and prints the triangle count of each
// object so the tessellation can be balanced against them.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "scene/scene.h"

namespace {

using vec2 = glm::vec2;
using vec4 = glm::vec4;

struct Mesh {
    std::vector<vec3> vertices;
    std::vector<std::array<int, 3>> faces;  // counter-clockwise seen from outside
};

struct Placed {
    const char* name;
    Material material;
    Mesh mesh;
};

constexpr float pi = 3.14159265358979f;

// ---- Solids, in local coordinates --------------------------------------------------------

// The corners are used as given, so a box's extremes are exactly the floats written here.
Mesh box(vec3 lo, vec3 hi) {
    Mesh m;
    for (int i = 0; i < 8; ++i)
        m.vertices.push_back(vec3(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
    // Corner index bits: 1 = +x, 2 = +y, 4 = +z. Each quad is counter-clockwise from outside.
    const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (auto& q : quads) {
        m.faces.push_back({q[0], q[1], q[2]});
        m.faces.push_back({q[0], q[2], q[3]});
    }
    return m;
}

// A solid of revolution about the y axis. `profile` holds (radius, height) from bottom to top;
// an end of radius 0 becomes a pole, any other end a flat cap. Triangles: 2 x slices per band
// between two rings, slices per band at a pole, slices - 2 per cap.
Mesh lathe(const std::vector<vec2>& profile, int slices, float phase = 0.0f) {
    Mesh m;
    std::vector<int> first;  // index of each ring's first vertex; a pole has one vertex
    for (vec2 p : profile) {
        first.push_back(int(m.vertices.size()));
        if (p.x == 0.0f) {
            m.vertices.push_back(vec3(0.0f, p.y, 0.0f));
            continue;
        }
        for (int j = 0; j < slices; ++j) {
            const float a = phase + 2.0f * pi * float(j) / float(slices);
            m.vertices.push_back(vec3(p.x * std::cos(a), p.y, p.x * std::sin(a)));
        }
    }
    auto at = [&](size_t ring, int j) { return profile[ring].x == 0.0f ? first[ring] : first[ring] + j % slices; };
    for (size_t k = 0; k + 1 < profile.size(); ++k) {
        for (int j = 0; j < slices; ++j) {
            const int a = at(k, j), b = at(k, j + 1), c = at(k + 1, j + 1), d = at(k + 1, j);
            if (profile[k].x == 0.0f) {
                m.faces.push_back({a, d, c});
            } else if (profile[k + 1].x == 0.0f) {
                m.faces.push_back({a, d, b});
            } else {
                m.faces.push_back({a, d, c});
                m.faces.push_back({a, c, b});
            }
        }
    }
    // Angles grow counter-clockwise seen from below, so the bottom cap keeps their order.
    const int bottom = first.front(), top = first.back();
    if (profile.front().x != 0.0f)
        for (int j = 1; j + 1 < slices; ++j) m.faces.push_back({bottom, bottom + j, bottom + j + 1});
    if (profile.back().x != 0.0f)
        for (int j = 1; j + 1 < slices; ++j) m.faces.push_back({top, top + j + 1, top + j});
    return m;
}

// A cylinder, frustum (topRadius > 0) or cone (topRadius 0) standing on y = 0: 4n - 4 or 2n - 2 triangles.
Mesh prism(int sides, float radius, float height, float topRadius, float phase = 0.0f) {
    return lathe({{radius, 0.0f}, {topRadius, height}}, sides, phase);
}

Mesh cylinder(int sides, float radius, float height) { return prism(sides, radius, height, radius); }

// A sphere of `bands` latitude bands between two poles, centred on (0, radius, 0) so that it
// rests on y = 0 at its bottom pole: 2 x slices x (bands - 1) triangles.
Mesh sphere(float radius, int slices, int bands, float phase = 0.0f) {
    std::vector<vec2> profile;
    for (int k = 0; k <= bands; ++k) {
        const float a = pi * float(k) / float(bands);
        profile.push_back({k == 0 || k == bands ? 0.0f : radius * std::sin(a), radius - radius * std::cos(a)});
    }
    return lathe(profile, slices, phase);
}

// A sphere cut flat at the bottom (`cutAngle` radians from the top pole), standing on y = 0.
Mesh dome(float radius, int slices, int bands, float cutAngle) {
    std::vector<vec2> profile;
    const float centre = -radius * std::cos(cutAngle);
    for (int k = bands; k >= 0; --k) {
        const float a = cutAngle * float(k) / float(bands);
        profile.push_back({k == 0 ? 0.0f : radius * std::sin(a), centre + radius * std::cos(a)});
    }
    return lathe(profile, slices);
}

// An icosahedron subdivided `level` times onto its sphere, centred on the origin:
// 20 x 4^level triangles.
Mesh geodesic(float radius, int level) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    Mesh m;
    for (vec3 v : {vec3(-1, t, 0), vec3(1, t, 0), vec3(-1, -t, 0), vec3(1, -t, 0), vec3(0, -1, t), vec3(0, 1, t),
                   vec3(0, -1, -t), vec3(0, 1, -t), vec3(t, 0, -1), vec3(t, 0, 1), vec3(-t, 0, -1), vec3(-t, 0, 1)})
        m.vertices.push_back(glm::normalize(v));
    m.faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
               {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
               {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int l = 0; l < level; ++l) {
        std::vector<std::array<int, 3>> finer;
        std::vector<std::array<int, 3>> midpoints;  // (low index, high index, midpoint)
        auto middle = [&](int a, int b) {
            if (a > b) std::swap(a, b);
            for (auto& e : midpoints)
                if (e[0] == a && e[1] == b) return e[2];
            m.vertices.push_back(glm::normalize(m.vertices[a] + m.vertices[b]));
            midpoints.push_back({a, b, int(m.vertices.size()) - 1});
            return int(m.vertices.size()) - 1;
        };
        for (auto f : m.faces) {
            const int a = middle(f[0], f[1]), b = middle(f[1], f[2]), c = middle(f[2], f[0]);
            finer.insert(finer.end(), {{f[0], a, c}, {f[1], b, a}, {f[2], c, b}, {a, b, c}});
        }
        m.faces = finer;
    }
    for (vec3& v : m.vertices) v *= radius;
    return m;
}

// A ring about the z axis (standing upright, facing +z), centred on the origin:
// 2 x ringSegments x tubeSegments triangles.
Mesh torus(float major, float minor, int ringSegments, int tubeSegments) {
    Mesh m;
    for (int i = 0; i < ringSegments; ++i) {
        const float a = 2.0f * pi * (float(i) + 0.5f) / float(ringSegments);
        for (int j = 0; j < tubeSegments; ++j) {
            const float b = 2.0f * pi * float(j) / float(tubeSegments);
            const float r = major + minor * std::cos(b);
            m.vertices.push_back(vec3(r * std::cos(a), r * std::sin(a), minor * std::sin(b)));
        }
    }
    auto at = [&](int i, int j) { return (i % ringSegments) * tubeSegments + j % tubeSegments; };
    for (int i = 0; i < ringSegments; ++i)
        for (int j = 0; j < tubeSegments; ++j) {
            const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            m.faces.push_back({a, b, c});
            m.faces.push_back({a, c, d});
        }
    return m;
}

// A pointed crystal: a prism of `sides` with a pyramid on top, standing on y = 0.
Mesh crystal(int sides, float radius, float bodyHeight, float tipHeight) {
    return lathe({{radius, 0.0f}, {radius, bodyHeight}, {0.0f, bodyHeight + tipHeight}}, sides, pi / float(sides));
}

// ---- Placement ---------------------------------------------------------------------------

// Turns a solid by `yawDegrees` about y (positive turns +x towards -z), then moves it by `offset`.
Mesh placed(Mesh m, vec3 offset, float yawDegrees = 0.0f) {
    const float a = yawDegrees * pi / 180.0f, c = std::cos(a), s = std::sin(a);
    for (vec3& v : m.vertices) {
        if (yawDegrees != 0.0f) v = vec3(c * v.x + s * v.z, v.y, c * v.z - s * v.x);
        v += offset;
    }
    return m;
}

// Moves a solid so that its lowest point rests at height `y` above (x, z), sunk by `sink`.
Mesh resting(Mesh m, float x, float y, float z, float yawDegrees = 0.0f, float sink = 0.0f) {
    float low = m.vertices[0].y;
    for (vec3 v : m.vertices) low = std::min(low, v.y);
    for (vec3& v : m.vertices) v.y -= low;
    return placed(std::move(m), vec3(x, y - sink, z), yawDegrees);
}

// Lays a solid standing on y = 0 on its side: its axis turns from y to x, centred on the origin.
Mesh rolled(Mesh m) {
    float top = m.vertices[0].y;
    for (vec3 v : m.vertices) top = std::max(top, v.y);
    for (vec3& v : m.vertices) v = vec3(v.y - top / 2.0f, -v.x, v.z);
    return m;
}

// ---- Materials ---------------------------------------------------------------------------

constexpr Material diffuse(float r, float g, float b) { return {1.0f, 0.0f, 0.0f, 0.0f, vec3(r, g, b), 0}; }

constexpr Material mirrorFloor{0.0f, 1.0f, 0.95f, 0.0f, vec3(0.8f, 0.685696f, 0.40252f), 1};
constexpr Material blackGloss{0.0f, 1.0f, 0.95f, 0.3f, vec3(0.0f, 0.0f, 0.0f), 0};
constexpr Material glowingRed = diffuse(2.4f, 0.044832f, 0.018054001f);
constexpr Material marble = diffuse(0.8f, 0.8f, 0.8f);
constexpr Material sandstone = diffuse(0.76f, 0.67f, 0.53f);
constexpr Material darkStone = diffuse(0.46f, 0.42f, 0.38f);
constexpr Material slate = diffuse(0.3f, 0.34f, 0.4f);
constexpr Material ivory = diffuse(0.9f, 0.84f, 0.68f);
constexpr Material bronze = diffuse(0.6f, 0.38f, 0.18f);
constexpr Material gold = diffuse(0.85f, 0.64f, 0.22f);
constexpr Material terracotta = diffuse(0.72f, 0.34f, 0.2f);
constexpr Material teal = diffuse(0.15f, 0.52f, 0.5f);
constexpr Material cobalt = diffuse(0.2f, 0.3f, 0.75f);
constexpr Material jade = diffuse(0.3f, 0.6f, 0.35f);
constexpr Material violet = diffuse(0.45f, 0.3f, 0.62f);
constexpr Material rose = diffuse(0.85f, 0.5f, 0.56f);
constexpr Material paleBlue = diffuse(0.6f, 0.72f, 0.88f);
constexpr Material walnut = diffuse(0.42f, 0.27f, 0.15f);

// ---- The composition ---------------------------------------------------------------------

// The extremes of the whole scene; the slabs and the cornice reach them exactly.
constexpr float mirrorHalf = 2.6672125f;
constexpr float westEdge = -4.1703215f;
constexpr float eastEdge = 6.413616f;
constexpr float slabBottom = -0.6723215f;
constexpr float cornice = 2.633746f;
constexpr float backEdge = -6.245739f;

constexpr float terraceTop = 0.05f;  // the stone rim stands a little above the mirror
constexpr float courtBack = -3.4f;   // where the steps begin
constexpr float stepRise = 0.1f;
constexpr float stepRun = 0.25f;
constexpr float podiumTop = terraceTop + 4.0f * stepRise;
constexpr float podiumFront = courtBack - 3.0f * stepRun;
constexpr float colonnadeZ = -5.45f;

Mesh floorSquare() {
    Mesh m;
    const float h = mirrorHalf;
    m.vertices = {vec3(-h, 0.0f, -h), vec3(h, 0.0f, -h), vec3(h, 0.0f, h), vec3(-h, 0.0f, h)};
    m.faces = {{3, 2, 1}, {3, 1, 0}};
    return m;
}

void add(std::vector<Placed>& s, const char* name, Material material, Mesh mesh) {
    s.push_back({name, material, std::move(mesh)});
}

// A box of `size` standing on `foot` (the middle of its bottom face).
Mesh block(vec3 foot, vec3 size) {
    return box(vec3(foot.x - size.x / 2.0f, foot.y, foot.z - size.z / 2.0f),
               vec3(foot.x + size.x / 2.0f, foot.y + size.y, foot.z + size.z / 2.0f));
}

// A column of three objects standing on `foot`: square base, round shaft, square capital.
void addColumn(std::vector<Placed>& s, vec3 foot, float height, int sides, float radius) {
    const float base = 0.14f, capital = 0.12f, width = 2.0f * radius + 0.2f;
    const Mesh shaft = cylinder(sides, radius, height - base - capital);
    add(s, "column base", marble, block(foot, vec3(width, base, width)));
    add(s, "column shaft", marble, placed(shaft, foot + vec3(0.0f, base, 0.0f), 90.0f / float(sides)));
    add(s, "column capital", marble,
        block(foot + vec3(0.0f, height - capital, 0.0f), vec3(width - 0.04f, capital, width - 0.04f)));
}

// The placed objects, in image order. The black sphere must stay object 23.
std::vector<Placed> composition() {
    std::vector<Placed> s;
    add(s, "mirror floor", mirrorFloor, floorSquare());

    // The court: slabs flush around the mirror, steps and the podium, all sunk into the ground.
    const float rim = mirrorHalf;
    add(s, "west terrace", sandstone, box(vec3(westEdge, slabBottom, courtBack), vec3(-rim, terraceTop, rim)));
    add(s, "east terrace", sandstone, box(vec3(rim, slabBottom, courtBack), vec3(eastEdge, terraceTop, rim)));
    add(s, "north terrace", sandstone, box(vec3(-rim, slabBottom, courtBack), vec3(rim, terraceTop, -rim)));
    for (int k = 1; k <= 3; ++k) {
        const float front = courtBack - stepRun * float(k - 1), top = terraceTop + stepRise * float(k);
        add(s, "step", darkStone, box(vec3(westEdge, slabBottom, front - stepRun), vec3(eastEdge, top, front)));
    }
    add(s, "podium", sandstone, box(vec3(westEdge, slabBottom, backEdge), vec3(eastEdge, podiumTop, podiumFront)));

    // The west arcade: columns on the terrace joined by lintels.
    const float arcadeX = -3.0f, arcadeHeight = 2.0f;
    for (float z : {0.2f, -1.3f, -2.8f}) addColumn(s, vec3(arcadeX, terraceTop, z), arcadeHeight, 8, 0.15f);
    for (float z : {-0.44f, -2.16f})  // meeting over the middle column
        add(s, "arcade lintel", ivory, block(vec3(arcadeX, terraceTop + arcadeHeight, z), vec3(0.44f, 0.16f, 1.72f)));

    // The glowing red ball on its pedestal, front left.
    add(s, "ball pedestal", marble, placed(prism(8, 0.26f, 0.55f, 0.22f, pi / 8.0f), vec3(-1.75f, 0.0f, 1.0f)));
    add(s, "red ball", glowingRed, resting(geodesic(0.3f, 1), -1.75f, 0.55f, 1.0f, 0.0f, 0.02f));

    // The red crystal beside the low light on the east side of the mirror.
    add(s, "crystal plinth", slate, resting(cylinder(6, 0.32f, 0.12f), 2.05f, 0.0f, -0.95f));
    add(s, "red crystal", glowingRed, resting(crystal(6, 0.2f, 0.75f, 0.4f), 2.05f, 0.12f, -0.95f));

    // The black glossy sphere near the middle of the mirror.
    add(s, "black sphere", blackGloss, resting(dome(0.72f, 18, 5, 150.0f * pi / 180.0f), 0.1f, 0.0f, -0.4f));

    // The red ring standing in a block, back left on the mirror.
    add(s, "ring block", darkStone, block(vec3(-1.6f, 0.0f, -1.8f), vec3(0.8f, 0.22f, 0.3f)));
    add(s, "red ring", glowingRed, resting(torus(0.4f, 0.085f, 11, 5), -1.6f, 0.22f, -1.8f, 0.0f, 0.06f));

    // A twisted tower of turned slabs, back right on the mirror.
    for (int k = 0; k < 6; ++k)
        add(s, "tower slab", k % 2 ? gold : ivory,
            placed(block(vec3(0.0f), vec3(0.52f, 0.24f, 0.52f)), vec3(1.45f, 0.24f * float(k), -2.1f),
                   15.0f * float(k)));

    // A stepped pyramid, front right on the mirror.
    for (int k = 0; k < 3; ++k) {
        const float width = 0.72f - 0.22f * float(k);
        add(s, "pyramid tier", k == 1 ? jade : teal,
            block(vec3(1.25f, 0.11f * float(k), 1.45f), vec3(width, 0.11f, width)));
    }

    // A pale ball beside the low light.
    add(s, "ball", paleBlue, resting(sphere(0.17f, 8, 4), 2.45f, 0.0f, -0.1f));

    // The east gate on the terrace, its opening towards the mirror.
    const float gateX = 3.1f, gateHeight = 1.9f, lintelTop = terraceTop + gateHeight + 0.2f;
    for (float z : {0.3f, -1.3f})
        add(s, "gate post", marble, block(vec3(gateX, terraceTop, z), vec3(0.32f, gateHeight, 0.32f)));
    add(s, "gate lintel", darkStone, block(vec3(gateX, terraceTop + gateHeight, -0.5f), vec3(0.44f, 0.2f, 2.0f)));
    for (float z : {0.4f, -1.4f})
        add(s, "gate finial", gold, resting(prism(4, 0.12f, 0.22f, 0.0f, pi / 4.0f), gateX, lintelTop, z));
    add(s, "gate threshold", darkStone, block(vec3(gateX, terraceTop, -0.5f), vec3(0.4f, 0.04f, 1.28f)));

    // Pieces on the east terrace beyond the gate.
    const Mesh drum = rolled(prism(7, 0.17f, 0.6f, 0.17f, pi / 7.0f));  // lying on a face
    add(s, "fallen drum", marble, resting(drum, 3.6f, terraceTop, -2.6f, 30.0f));
    add(s, "cube", cobalt, placed(block(vec3(0.0f), vec3(0.3f)), vec3(3.55f, terraceTop, -0.5f), 20.0f));
    add(s, "cube", rose, placed(block(vec3(0.0f), vec3(0.24f)), vec3(3.75f, terraceTop, -1.6f), 40.0f));
    add(s, "cone", violet, resting(prism(10, 0.18f, 0.6f, 0.0f), 4.2f, terraceTop, -1.9f));
    for (int k = 0; k < 3; ++k) {
        const float width = 0.4f - 0.1f * float(k);
        add(s, "cairn stone", k == 1 ? slate : darkStone,
            placed(block(vec3(0.0f), vec3(width, 0.16f, width)), vec3(4.5f, terraceTop + 0.16f * float(k), -3.0f),
                   25.0f * float(k)));
    }

    // A bench in the arcade.
    for (float z : {-2.39f, -1.71f})
        add(s, "bench leg", darkStone, block(vec3(-3.0f, terraceTop, z), vec3(0.16f, 0.3f, 0.12f)));
    add(s, "bench seat", walnut, block(vec3(-3.0f, terraceTop + 0.3f, -2.05f), vec3(0.26f, 0.06f, 1.0f)));

    // The colonnade on the podium and its entablature, which reaches the top of the scene.
    const float columnHeight = 1.94f, beamBottom = podiumTop + columnHeight;
    for (int i = 0; i < 7; ++i)
        addColumn(s, vec3(-3.45f + 1.55f * float(i), podiumTop, colonnadeZ), columnHeight, 9, 0.17f);
    const float z = colonnadeZ;
    add(s, "architrave", marble, box(vec3(-3.8f, beamBottom, z - 0.3f), vec3(6.2f, beamBottom + 0.12f, z + 0.3f)));
    add(s, "cornice", ivory, box(vec3(-3.9f, beamBottom + 0.12f, z - 0.38f), vec3(6.3f, cornice, z + 0.38f)));

    // Urns on plinths between the colonnade's columns.
    const Mesh urn = lathe({{0.07f, 0.0f}, {0.17f, 0.12f}, {0.19f, 0.27f}, {0.09f, 0.42f}, {0.13f, 0.48f}}, 6);
    for (int i = 0; i < 6; ++i) {
        const vec3 foot(-2.675f + 1.55f * float(i), podiumTop, colonnadeZ + 0.55f);
        add(s, "urn plinth", darkStone, block(foot, vec3(0.4f, 0.2f, 0.4f)));
        add(s, "urn", i % 2 ? terracotta : bronze, resting(urn, foot.x, foot.y + 0.2f, foot.z));
    }
    return s;
}

// ---- Fixed settings ----------------------------------------------------------------------

SceneHeader header() {
    SceneHeader h = builtinHeaderDefaults();
    h.view = mat4(vec4(0.9928086f, 0.02683316f, -0.11666592f, 0.0f), vec4(-0.0f, 0.97455513f, 0.22414768f, 0.0f),
                  vec4(0.119711965f, -0.22253574f, 0.9675468f, 0.0f),
                  vec4(0.041279197f, -1.0347316f, -6.074557f, 1.0f));
    h.projection = mat4(vec4(1.3579952f, 0.0f, 0.0f, 0.0f), vec4(0.0f, 2.4142134f, 0.0f, 0.0f),
                        vec4(0.0f, 0.0f, -1.002002f, -1.0f), vec4(0.0f, 0.0f, -0.2002002f, 0.0f));
    h.inverseViewProjection = glm::inverse(h.projection * h.view);
    return h;
}

const Light lights[] = {
    {vec3(0.0f, 10.0f, 0.0f), 30.0f, vec3(0.8f, 0.8f, 0.64000005f), 1.0f},
    {vec3(0.0f, -10.0f, 0.0f), 30.0f, vec3(0.3f, 0.3f, 0.3f), 1.0f},
    {vec3(-1.291123f, 3.720001f, 2.608569f), 6.0f, vec3(1.8f, 1.8f, 1.8f), 1.0f},
    {vec3(-1.291123f, 5.720001f, -1.608569f), 6.0f, vec3(1.8f, 1.8f, 1.8f), 1.0f},
    {vec3(2.006018f, 0.43f, 0.23957f), 3.0f, vec3(0.8f, 0.8f, 0.8f), 1.0f},
};

const vec3 jitterDirections[] = {
    {-0.57284975f, 0.43113044f, -0.69711524f}, {-0.38933694f, 0.50563467f, 0.7699027f},
    {0.13030583f, -0.97742844f, 0.16629525f},  {-0.9670517f, 0.15566848f, -0.20144053f},
    {-0.6264985f, 0.7488715f, -0.21608075f},   {0.95407975f, 0.03558716f, -0.2974311f},
    {0.09830488f, -0.798153f, -0.5943803f},    {-0.75147223f, -0.5727204f, 0.32753766f},
    {0.57870954f, -0.68925554f, -0.43591523f}, {-0.98660016f, 0.1532706f, -0.05593253f},
    {0.32243592f, 0.76792634f, 0.5534657f},    {0.5410615f, -0.11689091f, 0.8328199f},
    {-0.97616637f, -0.19487444f, -0.09551511f}, {-0.05889991f, 0.9691135f, -0.23947792f},
    {0.06998977f, 0.8713563f, 0.485633f},      {-0.7012003f, -0.70946896f, -0.070511736f},
};

// The built-in figures the image must meet.
constexpr size_t objectCount = 87;
constexpr int triangleCount = 1894;
constexpr int largestMesh = 178;
constexpr size_t blackSphereIndex = 23;
const vec3 topMin(westEdge, slabBottom, backEdge), topMax(eastEdge, cornice, mirrorHalf);

// ---- Image -------------------------------------------------------------------------------

template <typename Record>
void writeBlock(std::vector<uint8_t>& out, const Record* records, uint32_t count) {
    const size_t at = out.size();
    out.resize(at + 4 + size_t(count) * sizeof(Record));
    std::memcpy(out.data() + at, &count, 4);
    if (count) std::memcpy(out.data() + at + 4, records, size_t(count) * sizeof(Record));
}

bool fail(const std::string& message) {
    std::fprintf(stderr, "make_scene: %s\n", message.c_str());
    return false;
}

bool build(std::vector<uint8_t>& image, bool draft) {
    const std::vector<Placed> placedObjects = composition();
    std::vector<SceneObject> objects;
    std::vector<BoundsRange> leaves;
    std::vector<Triangle> triangles;
    int largest = 0;
    for (const Placed& p : placedObjects) {
        SceneObject o{};
        o.material = p.material;
        o.kind = kindMesh;
        o.skipTrace = 0;
        // The filler and the parameter bytes a mesh does not use are never read; they hold
        // arbitrary values on purpose.
        o.filler[0] = 0xA5;
        o.filler[1] = uint8_t(0x5A ^ objects.size());
        for (int b = 8; b < 32; ++b) o.params.bytes[b] = uint8_t(0x11 * (b % 15 + 1) + objects.size());
        o.params.mesh.firstTriangle = int32_t(triangles.size());
        o.params.mesh.lastTriangle = int32_t(triangles.size() + p.mesh.faces.size() - 1);
        o.boundsMin = o.boundsMax = p.mesh.vertices[0];
        for (vec3 v : p.mesh.vertices) {
            o.boundsMin = glm::min(o.boundsMin, v);
            o.boundsMax = glm::max(o.boundsMax, v);
        }
        for (auto f : p.mesh.faces) {
            Triangle t{};
            t.vertex0 = p.mesh.vertices[f[0]];
            t.vertex1 = p.mesh.vertices[f[2]];
            t.vertex2 = p.mesh.vertices[f[1]];
            triangles.push_back(t);
        }
        largest = std::max(largest, int(p.mesh.faces.size()));
        std::printf("%3zu %-18s %4zu triangles\n", objects.size(), p.name, p.mesh.faces.size());
        leaves.push_back({int16_t(objects.size()), int16_t(objects.size()), o.boundsMin, o.boundsMax});
        objects.push_back(o);
    }
    BoundsRange top{0, int16_t(leaves.size() - 1), leaves[0].boundsMin, leaves[0].boundsMax};
    for (const BoundsRange& l : leaves) {
        top.boundsMin = glm::min(top.boundsMin, l.boundsMin);
        top.boundsMax = glm::max(top.boundsMax, l.boundsMax);
    }
    std::printf("%zu objects, %zu triangles, largest mesh %d\n", objects.size(), triangles.size(), largest);
    bool ok = true;

    if (objects.size() != objectCount) ok = fail("expected " + std::to_string(objectCount) + " objects");
    if (int(triangles.size()) != triangleCount) ok = fail("expected " + std::to_string(triangleCount) + " triangles");
    if (largest != largestMesh) ok = fail("expected a largest mesh of " + std::to_string(largestMesh) + " triangles");
    if (objects.size() <= blackSphereIndex ||
        std::memcmp(&objects[blackSphereIndex].material, &blackGloss, sizeof(Material)) != 0)
        ok = fail("the black sphere must be object " + std::to_string(blackSphereIndex));
    if (top.boundsMin != topMin || top.boundsMax != topMax) ok = fail("the scene's extremes moved");

    if (!ok && !draft) return false;

    const SceneHeader h = header();
    image.resize(sizeof h);
    std::memcpy(image.data(), &h, sizeof h);
    writeBlock(image, objects.data(), uint32_t(objects.size()));
    writeBlock(image, lights, uint32_t(std::size(lights)));
    writeBlock(image, leaves.data(), uint32_t(leaves.size()));
    writeBlock(image, &top, 1);
    writeBlock(image, triangles.data(), uint32_t(triangles.size()));
    writeBlock(image, jitterDirections, uint32_t(std::size(jitterDirections)));
    writeBlock(image, static_cast<const uint8_t*>(nullptr), 0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool draft = argc == 3 && std::strcmp(argv[1], "--draft") == 0;
    if (argc != 2 && !draft) {
        std::fprintf(stderr, "usage: make_scene [--draft] OUTPUT\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    std::vector<uint8_t> image;
    if (!build(image, draft)) return 1;
    FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_scene: cannot write %s\n", path);
        return 1;
    }
    std::printf("wrote %s, %zu bytes\n", path, image.size());
    return 0;
}
