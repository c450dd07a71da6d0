/*
 * Checks how a camera's angles and moves become a position and a view matrix, and how a loaded
 * scene gets its projection and start position for a picture size. updateView writes the look
 * direction into the camera and the matrices into the scene header; moveCamera then shifts the
 * position. setUpLoadedScene works from a view already in the header, while initScene loads the
 * built-in image as well. The stored inverse has to match projection times view after either
 * route.
 */
#include <cstring>
#include <optional>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <gtest/gtest.h>

#include "scene/camera.h"

namespace {

void expectNear(vec3 actual, vec3 expected, float tolerance, const char* what) {
    EXPECT_LT(glm::distance(actual, expected), tolerance)
        << what << ": (" << actual.x << ", " << actual.y << ", " << actual.z << ")";
}

// The stored inverse is multiplied back and compared with the identity, so a projection or view
// changed without refreshing the inverse shows up here.
void expectInverse(const SceneHeader& h, const char* what) {
    const mat4 product = h.inverseViewProjection * h.projection * h.view;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-4f) << what;
    }
}

// The view stored in the built-in scene image; its inverse's translation is the start position.
mat4 storedView() {
    return mat4(0.9928086f, 0.02683316f, -0.11666592f, 0.0f, -0.0f, 0.97455513f, 0.22414768f, 0.0f, 0.119711965f,
                -0.22253574f, 0.9675468f, 0.0f, 0.041279197f, -1.0347316f, -6.074557f, 1.0f);
}

const vec3 startPosition(-0.72191f, 2.37000f, 5.64221f);

struct ViewCase {
    const char* name;
    float yaw;
    float pitch;
    float forward;
    float right;
    vec3 direction;
    vec3 step;
};

// The expected directions follow (-sin yaw, pitch, -cos yaw). Pitch is used as a height, not an
// angle, so the direction is not of unit length: pitch 2 gives length 2.236. A step is forward
// times that direction plus right times (cos yaw, 0, -sin yaw), so looking up or down lengthens
// forward steps but not sideways ones.
const ViewCase viewCases[] = {
    {"straight ahead, step right", 0.0f, 0.0f, 0.0f, 1.0f, vec3(0.0f, 0.0f, -1.0f), vec3(1.0f, 0.0f, 0.0f)},
    {"straight ahead, step forward", 0.0f, 0.0f, 2.0f, 0.0f, vec3(0.0f, 0.0f, -1.0f), vec3(0.0f, 0.0f, -2.0f)},
    {"start camera, step forward", -0.15f, -0.25f, 0.3f, 0.0f, vec3(0.1494381f, -0.25f, -0.9887711f),
     vec3(0.04483143f, -0.075f, -0.29663133f)},
    {"turned to -x, step right goes to -z", 1.5707964f, 0.0f, 0.0f, 1.0f, vec3(-1.0f, 0.0f, 0.0f),
     vec3(0.0f, 0.0f, -1.0f)},
    {"looking up, step back and left", 0.5f, 2.0f, -1.0f, -1.0f, vec3(-0.47942555f, 2.0f, -0.87758255f),
     vec3(0.47942555f - 0.87758255f, -2.0f, 0.87758255f + 0.47942555f)},
};

TEST(Camera, UpdateViewAndMove) {
    for (const ViewCase& c : viewCases) {
        Scene scene;
        Camera camera = initialCamera;
        camera.position = vec3(1.0f, 2.0f, 3.0f);
        camera.yaw = c.yaw;
        camera.pitch = c.pitch;
        updateView(camera, scene);
        expectNear(camera.direction, c.direction, 1e-6f, c.name);

        // The view takes the eye to the origin, the look direction to -z, the camera's right
        // (direction x up) to +x and up to +y.
        const mat4& view = scene.header.view;
        const vec3 right(-camera.direction.z, 0.0f, camera.direction.x);
        expectNear(vec3(view * glm::vec4(camera.position, 1.0f)), vec3(0.0f), 1e-5f, c.name);
        const vec3 ahead(view * glm::vec4(camera.position + camera.direction, 1.0f));
        // A view matrix keeps lengths, so the point lands at minus the direction's length rather
        // than at -1.
        expectNear(ahead, vec3(0.0f, 0.0f, -glm::length(camera.direction)), 1e-5f, c.name);
        // Just the signs are tested, because for a pitched camera world up also has a part along
        // the view axis.
        EXPECT_GT((view * glm::vec4(camera.position + right, 1.0f)).x, 0.0f) << c.name;
        EXPECT_GT((view * glm::vec4(camera.position + vec3(0.0f, 1.0f, 0.0f), 1.0f)).y, 0.0f) << c.name;
        expectInverse(scene.header, c.name);

        moveCamera(camera, c.forward, c.right);
        expectNear(camera.position - vec3(1.0f, 2.0f, 3.0f), c.step, 1e-6f, c.name);
    }
}

struct ProjectionCase {
    const char* name;
    std::optional<ModeSize> mode;
    int16_t width;
    int16_t height;
    // 2.4142 (the cotangent of half of 45 degrees) over width / height: 1.8107 for 4:3, 1.3580 for
    // 16:9.
    float xScale;  // projection[0][0]
};

const ProjectionCase projectionCases[] = {
    {"VGA renders at 320 x 240", std::nullopt, 320, 240, 1.8106601f},
    {"320 x 240", ModeSize{320, 240}, 320, 240, 1.8106601f},
    {"640 x 480", ModeSize{640, 480}, 640, 480, 1.8106601f},
    {"800 x 600", ModeSize{800, 600}, 800, 600, 1.8106601f},
    {"1024 x 768", ModeSize{1024, 768}, 1024, 768, 1.8106601f},
    {"960 x 540, the stored projection", ModeSize{960, 540}, 960, 540, 1.3579952f},
};

TEST(Camera, ProjectionForEachMode) {
    for (const ProjectionCase& c : projectionCases) {
        Scene scene;
        scene.header.view = storedView();
        // Differs from the 8 expected below, so that value has to come from setUpLoadedScene.
        scene.header.samplesPerPixel = 1;
        Camera camera = initialCamera;
        setUpLoadedScene(scene, camera, c.mode);
        const SceneHeader& h = scene.header;
        EXPECT_EQ(h.renderWidth, c.width) << c.name;
        EXPECT_EQ(h.renderHeight, c.height) << c.name;
        EXPECT_EQ(h.samplesPerPixel, 8) << c.name;
        mat4 expected(0.0f);
        expected[0][0] = c.xScale;
        expected[1][1] = 2.4142134f;
        // With near 0.1 and far 100 this is -(100 + 0.1) / 99.9, and the entry at [3][2] is -2 x
        // 100 x 0.1 / 99.9.
        expected[2][2] = -1.002002f;
        expected[2][3] = -1.0f;
        expected[3][2] = -0.2002002f;
        for (int col = 0; col < 4; ++col) {
            for (int row = 0; row < 4; ++row) {
                EXPECT_EQ(h.projection[col][row], expected[col][row]) << c.name << " [" << col << "][" << row << "]";
            }
        }
        expectInverse(h, c.name);
        expectNear(camera.position, startPosition, 1e-4f, c.name);
        // Only the position comes from the image.
        EXPECT_EQ(camera.direction, initialCamera.direction) << c.name;
        EXPECT_EQ(camera.yaw, initialCamera.yaw) << c.name;
    }
}

TEST(Camera, InitSceneLoadsTheBuiltInImage) {
    Scene scene;
    Camera camera = initialCamera;
    initScene(scene, camera, ModeSize{640, 480});
    EXPECT_EQ(scene.header.renderWidth, 640);
    EXPECT_EQ(scene.header.projection[0][0], 1.8106601f);
    expectNear(camera.position, startPosition, 1e-4f, "start position");
}

TEST(Camera, ResetRestoresTheStart) {
    Scene scene;
    Camera camera = initialCamera;
    initScene(scene, camera, ModeSize{800, 600});
    // Taken after loading, because the position then comes from the image and not from
    // initialCamera.
    const Camera startCamera = camera;
    const SceneHeader startHeader = scene.header;

    camera.yaw = 2.0f;
    camera.pitch = 0.7f;
    updateView(camera, scene);
    moveCamera(camera, 3.0f, -1.5f);
    camera.position.y += 4.0f;
    updateView(camera, scene);

    // Needed before initScene, since loading brings back the position but leaves yaw and direction
    // as they are.
    camera = initialCamera;
    initScene(scene, camera, ModeSize{800, 600});
    // Comparing bytes is stricter than comparing floats: even 0.0 against -0.0 would fail.
    EXPECT_EQ(std::memcmp(&camera, &startCamera, sizeof camera), 0);
    EXPECT_EQ(std::memcmp(&scene.header, &startHeader, sizeof startHeader), 0);
}

}  // namespace
