/*
 * Turns key presses and mouse drags into changes of yaw, pitch and position. The look angles in
 * NavigationState are the master copy: applyCameraStep writes them over the camera's on every
 * call, so turning keys change the state while moving keys change the camera directly. applyMouse
 * works out turn and fly amounts, which applyCameraStep then applies.
 */
#include "app/navigation.h"

namespace {

constexpr float keyStep = 0.3f;
// Ten pixels to the right give 10 * -0.03 = -0.3 of yaw, the same as one press of l.
constexpr float lookFactor = -0.03f;
constexpr float strafeFactor = 0.1f;
constexpr float forwardFactor = -0.1f;

constexpr uint16_t leftButton = 1;
constexpr uint16_t rightButton = 2;

}  // namespace

NavigationState startNavigation(const Camera& camera, uint32_t mouseX, uint32_t mouseY) {
    NavigationState n;
    n.lookYaw = camera.yaw;
    n.lookPitch = camera.pitch;
    n.prevMouseX = float(mouseX);
    n.prevMouseY = float(mouseY);
    return n;
}

KeyOutcome applyKey(NavigationState& n, Camera& camera, uint8_t key) {
    n.lastKey = key;
    KeyEffect effect = KeyEffect::navigate;
    switch (key) {
        case 'w': moveCamera(camera, keyStep, 0.0f); break;
        case 's': moveCamera(camera, -keyStep, 0.0f); break;
        case 'a': moveCamera(camera, 0.0f, -keyStep); break;
        case 'd': moveCamera(camera, 0.0f, keyStep); break;
        case 'q': camera.position.y += keyStep; break;
        case 'e': camera.position.y -= keyStep; break;
        case 'j': n.lookYaw += keyStep; break;
        case 'l': n.lookYaw -= keyStep; break;
        case 'i': n.lookPitch += keyStep; break;
        case 'k': n.lookPitch -= keyStep; break;
        case 'r': effect = KeyEffect::reset; break;
        case keyEscape:
            n.overlayShown = !n.overlayShown;
            effect = KeyEffect::none;
            break;
        case keyReturn:
        case keyLineFeed: return {KeyEffect::none, !n.overlayShown};
        default: effect = KeyEffect::none; break;
    }
    return {effect, true};
}

// The caller must copy these angles into NavigationState as well, or the next applyCameraStep
// brings the old ones back.
void resetCameraView(Camera& camera) {
    camera.direction = initialCamera.direction;
    camera.yaw = initialCamera.yaw;
    camera.pitch = initialCamera.pitch;
}

MouseOutcome applyMouse(NavigationState& n, const MouseReading& r) {
    MouseOutcome out;
    if (!r.changed) return out;
    const float x = float(r.x);
    const float y = float(r.y);
    if (r.buttons & leftButton) {
        out.dYaw = (x - n.prevMouseX) * lookFactor;
        out.dPitch = (y - n.prevMouseY) * lookFactor;
        n.prevMouseX = x;
        n.prevMouseY = y;
        n.flyForward = n.flyStrafe = 0.0f;
    } else if (r.buttons & rightButton) {
        // Set, not added: the latest movement of the drag is the speed for the passes that follow,
        // 10 pixels giving 1.0 a pass.
        n.flyStrafe = (x - n.prevMouseX) * strafeFactor;
        n.flyForward = (y - n.prevMouseY) * forwardFactor;
        n.prevMouseX = x;
        n.prevMouseY = y;
    } else if (r.oldButtons != 0) {
        out.dragEnded = true;
        n.flyForward = n.flyStrafe = 0.0f;
    } else {
        n.prevMouseX = x;
        n.prevMouseY = y;
        n.flyForward = n.flyStrafe = 0.0f;
    }
    return out;
}

void applyCameraStep(NavigationState& n, Camera& camera, const MouseOutcome& mouse) {
    n.lookYaw += mouse.dYaw;
    n.lookPitch += mouse.dPitch;
    const vec3 d = camera.direction;
    // Level and at right angles to the view: direction (0, 0, -1) gives (1, 0, 0). It shortens as
    // the view tilts up or down.
    const vec3 side(-d.z, 0.0f, d.x);
    camera.position += d * n.flyForward + side * n.flyStrafe;
    camera.yaw = n.lookYaw;
    camera.pitch = n.lookPitch;
}
