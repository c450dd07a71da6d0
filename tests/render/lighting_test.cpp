// directLight on hand-made surface points: one light, no geometry unless a case needs an
// occluder, so each expected value follows from the falloff, the cosine and the shadow count.

#include <cmath>

#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/render/render_fixtures.h"

namespace {

// The three channels differ, so a result with swapped or shared channels cannot pass.
const vec3 ambient(0.1f, 0.2f, 0.3f);
const vec3 up(0.0f, 1.0f, 0.0f);

// The light is white, so it adds the same amount to x, y and z. The scene starts without objects;
// a test that adds some builds the hierarchy afterwards. The two jitter directions are opposites,
// which lets a test tell from a draw's parity which way a shadow ray leans.
Scene oneLightScene(vec3 lightPosition, float radius, float softness, int32_t shadowSamples) {
    Scene scene;
    scene.header.ambient = ambient;
    scene.header.shadowSamples = shadowSamples;
    scene.lights.push_back(Light{lightPosition, radius, vec3(1.0f), softness});
    scene.jitterDirections = {vec3(1.0f, 0.0f, 0.0f), vec3(-1.0f, 0.0f, 0.0f)};
    return scene;
}

struct Lit {
    vec3 colour;
    int draws;
};

// Lights a white surface point at the origin, so the result is the ambient light plus the light's
// share, unscaled. The generator is taken by value: the call advances the local copy, and
// comparing it with the state saved before gives the number of draws.
Lit lightAt(const Scene& scene, vec3 normal, Random random = Random{}) {
    const Random before = random;
    const ShadingContext context{&scene, &random};
    const HitRecord hit = hitAt(vec3(0.0f), normal, coloured(vec3(1.0f)));
    const vec3 colour = context.directLight(makeRay(vec3(0.0f, 1.0f, 0.0f), vec3(0.0f)), hit);
    return Lit{colour, drawsBetween(before, random)};
}

}  // namespace

TEST(DirectLight, FalloffCosineAndDraws) {
    struct Case {
        const char* name;
        vec3 light;
        float radius, softness;
        int32_t shadowSamples;
        vec3 normal;
        float expected;  // added to the ambient light
        int draws;
    };
    // The expected values fit t * t * (3 - 2t) with t = (R - d) / (R * s), capped at 1, times the
    // cosine. For R = 8, s = 1, d = 2, t is 0.75 and the result 0.84375. For the light at (3, 4,
    // 0), d is 5 = R(1 - s), so t is 1 and the cosine 4/5 gives 0.8. Draws depend on the radius
    // and the sample count, not on the cosine.
    const Case cases[] = {
        {"beyond the radius adds nothing and draws nothing", {0, 10, 0}, 9.0f, 1.0f, 1, up, 0.0f, 0},
        {"exactly at the radius is processed with falloff 0", {0, 8, 0}, 8.0f, 1.0f, 1, up, 0.0f, 1},
        {"at R(1 - s) the full colour times the cosine", {3, 4, 0}, 10.0f, 0.5f, 1, up, 0.8f, 1},
        {"nearer than R(1 - s) still the full colour", {0, 2, 0}, 10.0f, 0.5f, 1, up, 1.0f, 1},
        {"half the radius with softness 1 gives 0.5", {0, 4, 0}, 8.0f, 1.0f, 1, up, 0.5f, 1},
        {"a quarter of the radius gives 0.84375", {0, 2, 0}, 8.0f, 1.0f, 1, up, 0.84375f, 1},
        {"facing away gets nothing but still casts", {0, 2, 0}, 8.0f, 1.0f, 3, -up, 0.0f, 3},
        {"edge-on gets nothing", {2, 0, 0}, 8.0f, 1.0f, 1, up, 0.0f, 1},
        {"no shadow samples: ambient only", {0, 2, 0}, 8.0f, 1.0f, 0, up, 0.0f, 0},
    };
    for (const Case& c : cases) {
        const Scene scene = oneLightScene(c.light, c.radius, c.softness, c.shadowSamples);
        const Lit lit = lightAt(scene, c.normal);
        EXPECT_FLOAT_EQ(lit.colour.x, ambient.x + c.expected) << c.name;
        EXPECT_FLOAT_EQ(lit.colour.y, ambient.y + c.expected) << c.name;
        EXPECT_FLOAT_EQ(lit.colour.z, ambient.z + c.expected) << c.name;
        EXPECT_EQ(lit.draws, c.draws) << c.name;
    }
}

// The light is straight above and nearer than R(1 - s) = 5, so falloff and cosine are both 1.
// Light and surface colours differ by channel, and the surface scales the ambient part too: x is
// (0.1 + 2) * 0.5 = 1.05.
TEST(DirectLight, MultipliesByTheSurfaceColour) {
    Scene scene = oneLightScene({0, 2, 0}, 10.0f, 0.5f, 1);
    scene.lights[0].color = vec3(2.0f, 1.0f, 0.5f);
    Random random;
    const ShadingContext context{&scene, &random};
    const HitRecord hit = hitAt(vec3(0.0f), up, coloured(vec3(0.5f, 1.0f, 2.0f)));
    const vec3 colour = context.directLight(makeRay(vec3(0.0f, 1.0f, 0.0f), vec3(0.0f)), hit);
    EXPECT_FLOAT_EQ(colour.x, (ambient.x + 2.0f) * 0.5f);
    EXPECT_FLOAT_EQ(colour.y, (ambient.y + 1.0f) * 1.0f);
    EXPECT_FLOAT_EQ(colour.z, (ambient.z + 0.5f) * 2.0f);
}

// Light straight above at distance 10 with full falloff. The two jitter directions tilt the
// shadow rays by about 6 degrees to +x or -x; at height 5 they pass x = +-0.556.
TEST(DirectLight, VisibleFractionOfShadowRays) {
    struct Case {
        const char* name;
        vec3 occluderCentre;
        float occluderRadius;
        float expected;
    };
    // The second sphere sits on the +x ray and is too small to reach the other, about 1.11 away.
    // The last one spans heights 10.5 to 13.5, above the light at 10, so it fails if shadow rays
    // run on past the light.
    const Case cases[] = {
        {"every shadow ray blocked adds nothing", {0.0f, 5.0f, 0.0f}, 1.5f, 0.0f},
        {"one of two blocked adds half", {0.5556f, 5.0f, 0.0f}, 0.3f, 0.5f},
        {"an occluder beside both rays blocks none", {3.0f, 5.0f, 0.0f}, 0.3f, 1.0f},
        {"an occluder beyond the light blocks none", {0.0f, 12.0f, 0.0f}, 1.5f, 1.0f},
    };
    for (const Case& c : cases) {
        // Radius 20 with softness 0.5 keeps the full falloff up to distance 10, exactly where the
        // light is, so the result shows the unblocked fraction alone.
        Scene scene = oneLightScene({0, 10, 0}, 20.0f, 0.5f, 2);
        scene.objects.push_back(sphereObject(c.occluderCentre, c.occluderRadius, coloured(vec3(1.0f))));
        buildFlatHierarchy(scene);
        // This generator's next two draws are odd then even: one shadow ray takes each direction.
        Random random;
        // Skips the first draw, 1481765933; the next two are 1085377743 and 1270216262, odd and
        // even. Without the skip both draws would be odd and both rays would take the same
        // direction.
        random.next();
        const Lit lit = lightAt(scene, up, random);
        EXPECT_FLOAT_EQ(lit.colour.x, ambient.x + c.expected) << c.name;
        EXPECT_EQ(lit.draws, 2) << c.name;
    }
}

// Many lights, some beyond their radius, some shadow rays blocked: directLight must equal the
// lights taken one at a time in their order from the same generator (each alone, without
// ambient light, gives its own term), whatever the number of shadow rays per light; and a light
// whose every ray is blocked adds nothing however many rays it casts.
TEST(DirectLight, ManyLightsAddUpAsEachAlone) {
    Scene scene;
    scene.header.ambient = ambient;
    scene.jitterDirections = {vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 0.6f, 0.8f), vec3(-0.6f, 0.0f, -0.8f),
                              vec3(0.0f, -1.0f, 0.0f), vec3(0.48f, 0.6f, 0.64f)};
    for (int i = 0; i < 11; ++i) {
        const float angle = 0.6f * float(i);
        const vec3 position(3.0f * std::cos(angle), 2.0f + float(i % 4), 3.0f * std::sin(angle));
        const float radius = i % 5 == 3 ? 2.0f : 12.0f;  // lights 3 and 8 out of range
        scene.lights.push_back(Light{position, radius, vec3(0.1f * float(i + 1), 0.5f, 1.0f), 0.7f});
    }
    scene.objects.push_back(sphereObject(vec3(2.0f, 2.0f, 0.5f), 0.8f, coloured(vec3(1.0f))));
    scene.objects.push_back(sphereObject(vec3(-1.5f, 3.0f, 1.5f), 0.6f, coloured(vec3(1.0f))));
    buildFlatHierarchy(scene);
    const HitRecord hit = hitAt(vec3(0.0f), up, coloured(vec3(1.0f)));
    const Ray unused = makeRay(vec3(0.0f, 1.0f, 0.0f), vec3(0.0f));
    for (int32_t k : {1, 3, 8, 9, 17}) {
        scene.header.shadowSamples = k;
        Random together, alone;
        const vec3 colour = ShadingContext{&scene, &together}.directLight(unused, hit);
        vec3 expected = ambient;
        for (const Light& light : scene.lights) {
            Scene one = scene;
            one.header.ambient = vec3(0.0f);
            one.lights = {light};
            expected += ShadingContext{&one, &alone}.directLight(unused, hit);
        }
        EXPECT_EQ(together.state, alone.state) << k << " rays a light";
        EXPECT_TRUE(colour == expected) << k << " rays a light: " << colour.x << " against " << expected.x;
    }

    // A light wholly inside a sphere: all its rays are blocked, and with more rays than are set
    // up at once the count must carry over.
    Scene boxed = scene;
    boxed.lights = {Light{vec3(0.0f, 3.0f, 0.0f), 12.0f, vec3(1.0f), 0.7f}};
    boxed.objects.push_back(sphereObject(vec3(0.0f, 3.0f, 0.0f), 1.0f, coloured(vec3(1.0f))));
    buildFlatHierarchy(boxed);
    for (int32_t k : {1, 8, 9, 17}) {
        boxed.header.shadowSamples = k;
        Random random;
        const vec3 colour = ShadingContext{&boxed, &random}.directLight(unused, hit);
        EXPECT_TRUE(colour == ambient) << k << " rays: " << colour.x;
    }
}
