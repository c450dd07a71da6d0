// The camera and the header matrices derived from it. The stored view of the scene image only
// fixes the start position; updateView rebuilds the view from yaw and pitch every pass.

#include <cmath>

#include <glm/ext/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "assets/assets.h"
#include "scene/camera.h"

namespace {

// Setup takes the eye position from the loaded view and fixes the projection for the chosen
// picture size. updateView then turns yaw and pitch into a direction and refreshes the view and
// the inverse view-projection, reusing that projection. moveCamera shifts only the position, along
// the direction updateView last wrote, so the matrices follow at the next updateView.
constexpr float degreesToRadians = 0.017453292f;
constexpr float vgaAspect = 1.3333334f;
constexpr int16_t vgaRenderWidth = 320;
constexpr int16_t vgaRenderHeight = 240;

// Right-handed perspective with depth range -1..1.
mat4 perspective(float fieldOfViewDegrees, float aspect, float nearPlane, float farPlane) {
    const float t = std::tan(fieldOfViewDegrees * degreesToRadians / 2.0f);
    mat4 m(0.0f);
    m[0][0] = 1.0f / (aspect * t);
    m[1][1] = 1.0f / t;
    m[2][2] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    // Puts -z into clip w, so the perspective divide maps the near plane to -1 and the far plane
    // to 1.
    m[2][3] = -1.0f;
    m[3][2] = -(2.0f * farPlane * nearPlane) / (farPlane - nearPlane);
    return m;
}

}  // namespace

void initScene(Scene& scene, Camera& camera, std::optional<ModeSize> mode) {
    loadScene(scene, builtinSceneImage, builtinSceneImageSize);
    setUpLoadedScene(scene, camera, mode);
}

void setUpLoadedScene(Scene& scene, Camera& camera, std::optional<ModeSize> mode) {
    SceneHeader& h = scene.header;
    // The fourth column of the inverse view is the eye in world space; it must be read before
    // updateView overwrites the view.
    camera.position = vec3(glm::inverse(h.view)[3]);
    h.samplesPerPixel = 8;
    float aspect = vgaAspect;
    if (mode) {
        h.renderWidth = int16_t(mode->width);
        h.renderHeight = int16_t(mode->height);
        aspect = float(h.renderWidth) / float(h.renderHeight);
    } else {
        h.renderWidth = vgaRenderWidth;
        h.renderHeight = vgaRenderHeight;
    }
    h.projection = perspective(h.fieldOfView, aspect, h.nearPlane, h.farPlane);
    h.inverseViewProjection = glm::inverse(h.projection * h.view);
}

void updateView(Camera& camera, Scene& scene) {
    const float s = std::sin(camera.yaw);
    const float c = std::cos(camera.yaw);
    // Pitch is a slope, not an angle: 1 looks 45 degrees up. The horizontal part keeps length 1,
    // so the direction is never parallel to the up vector lookAtRH gets.
    camera.direction = vec3(-s, camera.pitch, -c);
    SceneHeader& h = scene.header;
    h.view = glm::lookAtRH(camera.position, camera.position + camera.direction, vec3(0.0f, 1.0f, 0.0f));
    h.inverseViewProjection = glm::inverse(h.projection * h.view);
}

void moveCamera(Camera& camera, float forward, float right) {
    const vec3& d = camera.direction;
    // The sideways vector is direction cross up: at yaw 0, d.z is -1 and right is +x.
    camera.position += forward * d + right * vec3(-d.z, 0.0f, d.x);
}
