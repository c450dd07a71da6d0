#pragma once
// Keyboard and mouse navigation as plain steps on the loop's navigation state and the camera:
// which key does what, how a mouse drag turns or flies, and how both reach the camera. The
// loop (app/benchmark.cpp) calls them once per pass and does the rendering they ask for.

#include <cstdint>

#include "scene/camera.h"

struct NavigationState {
    float lookYaw = 0.0f;  // copied into the camera every pass
    float lookPitch = 0.0f;
    float flyForward = 0.0f;  // per pass, along the view direction and sideways
    float flyStrafe = 0.0f;
    float prevMouseX = 0.0f;  // the scaled mouse position last taken as reference
    float prevMouseY = 0.0f;
    bool overlayShown = false;
    uint8_t lastKey = 0;
};

NavigationState startNavigation(const Camera& camera, uint32_t mouseX, uint32_t mouseY);

inline constexpr uint8_t keyEscape = 27;
inline constexpr uint8_t keyReturn = 13;
inline constexpr uint8_t keyLineFeed = 10;

enum class KeyEffect {
    none,      // nothing for the loop to do
    navigate,  // the camera moved or turned: preview, stretch, restart the refinement
    reset,     // the reset key: the view and the whole refinement start again
};

struct KeyOutcome {
    KeyEffect effect;
    bool running;  // false after Enter while the overlay is shown
};

// Acts on the one byte the keyboard step keeps (the last one waiting). Matching is by exact
// byte, so "W" does nothing. The reset key only reports itself: the loop reloads the scene.
KeyOutcome applyKey(NavigationState& navigation, Camera& camera, uint8_t key);

// The view the reset key returns to (the position comes from reloading the scene).
void resetCameraView(Camera& camera);

// What one mouse poll saw.
struct MouseReading {
    bool changed;         // the poll reported a change of position or buttons
    uint16_t oldButtons;  // before the poll
    uint16_t buttons;     // after it
    uint32_t x;
    uint32_t y;
};

struct MouseOutcome {
    float dYaw = 0.0f;
    float dPitch = 0.0f;
    bool dragEnded = false;  // stretch the last preview and restart the refinement
};

// A left drag turns, a right drag (without left) flies, letting go of the buttons ends a drag.
// Without a change, the fly amounts stay, so a right drag goes on flying while the mouse rests.
MouseOutcome applyMouse(NavigationState& navigation, const MouseReading& reading);

// Applies the turn and the flight to the camera; updateView comes after it.
void applyCameraStep(NavigationState& navigation, Camera& camera, const MouseOutcome& mouse);
