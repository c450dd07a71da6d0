#pragma once
// The camera record and the three operations that keep it and the scene's matrices in step.

#include <optional>

#include "scene/scene.h"

struct Camera {
    vec3 position;
    vec3 direction;  // (-sin yaw, pitch, -cos yaw) after each updateView; not normalised
    float yaw;       // radians about world y; 0 looks along -z
    float pitch;     // rise per unit of horizontal distance, not an angle
};

// The start camera; initScene sets the position.
inline constexpr Camera initialCamera{vec3(0.0f), vec3(0.0f, 0.0f, -1.0f), -0.15f, -0.25f};

struct ModeSize {
    int width;
    int height;
};

// Loads the built-in scene image and sets the camera position, render size and matrices.
// `mode` is the active graphics mode's size; nullopt means VGA mode 13h (rendered at 320 x 240).
void initScene(Scene& scene, Camera& camera, std::optional<ModeSize> mode);

// The steps of initScene after loading: the camera position from the stored view, then the
// render size, samplesPerPixel, projection and inverseViewProjection.
void setUpLoadedScene(Scene& scene, Camera& camera, std::optional<ModeSize> mode);

void updateView(Camera& camera, Scene& scene);

void moveCamera(Camera& camera, float forward, float right);
