// shade and the two reflection levels on hand-made hits. Most cases have no lights and an
// ambient light of 1, so a diffuse surface's direct light is its own colour.

#include <gtest/gtest.h>

#include "render/render.h"
#include "tests/render/render_fixtures.h"

namespace {

const vec3 up(0.0f, 1.0f, 0.0f);
const Ray downwards = makeRay(vec3(0.0f, 1.0f, 0.0f), vec3(0.0f));

Scene unlitScene() {
    Scene scene;
    scene.header.ambient = vec3(1.0f);
    scene.jitterDirections = {vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f), vec3(-1.0f, 0.0f, 0.0f)};
    return scene;
}

void expectColour(vec3 actual, vec3 expected, const char* name) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << name;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << name;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << name;
}

}  // namespace

TEST(Shade, NeitherDiffuseNorReflectiveIsBlack) {
    const Scene scene = unlitScene();
    for (int32_t pattern : {0, 1}) {
        Random random;
        const ShadingContext context{&scene, &random};
        const Material material{0.0f, 0.0f, 0.5f, 0.5f, vec3(1.0f), pattern};
        const vec3 colour = context.shade(downwards, hitAt(vec3(0.0f), up, material));
        EXPECT_EQ(colour, vec3(0.0f)) << "pattern " << pattern;
        EXPECT_EQ(random.state, Random{}.state);
    }
}

// Nothing to hit: every reflection ray misses and brings half the surface's colour.
TEST(Shade, ReflectingEmptySpace) {
    struct Case {
        const char* name;
        float gloss;
        int32_t samples;
        int draws;
    };
    const Case cases[] = {
        {"gloss 1 follows the mirror ray without a draw", 1.0f, 3, 0},
        {"gloss 0.95 draws one jitter index per sample", 0.95f, 3, 3},
        {"gloss 0 draws too", 0.0f, 2, 2},
    };
    for (const Case& c : cases) {
        Scene scene = unlitScene();
        scene.header.reflectionSamples = c.samples;
        Random random;
        const ShadingContext context{&scene, &random};
        const vec3 surface(0.4f, 0.6f, 0.8f);
        const vec3 colour = context.shade(downwards, hitAt(vec3(0.0f), up, mirrorMaterial(surface, c.gloss, 0.25f)));
        // baseMix c + (1 - baseMix) 0.5 c
        expectColour(colour, 0.25f * surface + 0.75f * (0.5f * surface), c.name);
        EXPECT_EQ(drawsBetween(Random{}, random), c.draws) << c.name;
    }
}

TEST(Shade, BlackMirrorShowsSevenTenthsOfWhatItReflects) {
    Scene scene = unlitScene();
    const vec3 sphereColour(0.5f, 0.25f, 1.0f);
    scene.objects.push_back(sphereObject(vec3(0.0f, 3.0f, 0.0f), 1.0f, coloured(sphereColour)));
    buildFlatHierarchy(scene);
    Random random;
    const ShadingContext context{&scene, &random};
    const vec3 colour = context.shade(downwards, hitAt(vec3(0.0f), up, mirrorMaterial(vec3(0.0f), 1.0f, 0.3f)));
    expectColour(colour, 0.7f * sphereColour, "black mirror");
}

TEST(Shade, CheckerFactor) {
    struct Case {
        const char* name;
        vec3 position;
        float factor;
    };
    const Case cases[] = {
        {"the origin: 10 + 10 is even", {0.0f, 0.0f, 0.0f}, 0.4f},
        {"x 0.72: 11 + 10 is odd", {0.72f, 0.0f, 0.0f}, 0.6f},
        {"z 0.72: 10 + 11 is odd", {0.0f, 0.0f, 0.72f}, 0.6f},
        {"x and z 0.72: 11 + 11 is even", {0.72f, 0.0f, 0.72f}, 0.4f},
        {"x -0.5: 9 + 10 is odd", {-0.5f, 0.0f, 0.0f}, 0.6f},
        {"x -15: -11 + 10 keeps the sign of -1", {-15.0f, 0.0f, 0.0f}, 0.2f},
    };
    const Scene scene = unlitScene();
    for (const Case& c : cases) {
        Random random;
        const ShadingContext context{&scene, &random};
        Material material = coloured(vec3(1.0f, 0.5f, 2.0f));
        material.pattern = 1;
        const vec3 colour = context.shade(downwards, hitAt(c.position, up, material));
        expectColour(colour, c.factor * vec3(1.0f, 0.5f, 2.0f), c.name);
    }
}

// Mirror A (the floor) reflects the primary ray onto mirror B (the wall x = 2), whose own
// reflection must follow the ray that arrived from A: up and to the left, onto the target
// sphere. Following the primary ray's direction instead would lead back down to A.
class SecondLevel : public ::testing::Test {
protected:
    void SetUp() override {
        scene = unlitScene();
        scene.header.shadowSamples = 1;
        scene.lights.push_back(Light{vec3(0.0f, 8.0f, 0.0f), 50.0f, vec3(1.0f), 1.0f});
        scene.objects.push_back(planeObject(vec3(0.0f), up, vec3(-10.0f, -0.01f, -10.0f), vec3(10.0f, 0.01f, 10.0f),
                                            mirrorMaterial(colourA, 1.0f)));
        scene.objects.push_back(planeObject(vec3(2.0f, 0.0f, 0.0f), vec3(-1.0f, 0.0f, 0.0f),
                                            vec3(1.99f, -10.0f, -10.0f), vec3(2.01f, 10.0f, 10.0f),
                                            mirrorMaterial(colourB, 1.0f)));
        // diffuse 0, reflect 1: reached at the second level, it adds its plain colour.
        scene.objects.push_back(sphereObject(vec3(0.0f, 4.0f, 0.0f), 0.5f, mirrorMaterial(colourTarget, 1.0f)));
        buildFlatHierarchy(scene);
    }

    vec3 shadeFloor(Random& random) const {
        const ShadingContext context{&scene, &random};
        const Ray primary = makeRay(vec3(-1.0f, 1.0f, 0.0f), vec3(0.0f));
        return context.shade(primary, hitAt(vec3(0.0f), up, scene.objects[0].material));
    }

    Scene scene;
    const vec3 colourA{0.2f, 0.0f, 0.0f};
    const vec3 colourB{0.0f, 0.2f, 0.0f};
    const vec3 colourTarget{0.0f, 0.0f, 1.0f};
};

TEST_F(SecondLevel, FollowsTheReflectionRay) {
    Random random;
    // 0.5 A + B's sample: 0.5 B + 0 x its direct light + 1 x the target's colour.
    expectColour(shadeFloor(random), 0.5f * colourA + 0.5f * colourB + colourTarget, "second level");
}

TEST_F(SecondLevel, LightsEverySecondLevelHit) {
    // B (diffuse 0) gets no direct light at the first level; the target (diffuse 0 too) gets it
    // at the second level all the same, and its one shadow ray is the only draw.
    Random random;
    shadeFloor(random);
    EXPECT_EQ(drawsBetween(Random{}, random), 1);
}
