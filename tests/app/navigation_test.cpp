/*
 * Drives the navigation code one key, mouse reading or camera step at a time and compares the
 * camera and NavigationState with worked values. Keys move the camera's position at once, while
 * turns go into the look angles and reach the camera in a later applyCameraStep. The mouse works
 * in two stages as well: applyMouse returns the turn and stores the flight speeds, and the camera
 * step applies both. Leaving and resetting are only reported by applyKey, so its caller has to act
 * on the outcome.
 */
#include "app/navigation.h"

#include <gtest/gtest.h>

namespace {

// The start camera after its first updateView.
Camera startCamera() {
    Camera c = initialCamera;
    c.position = vec3(1.0f, 2.0f, 3.0f);
    // For yaw -0.15 and pitch -0.25 this is (sin 0.15, -0.25, -cos 0.15). The pitch is used
    // directly as y, so only the horizontal part has length 1, not the whole vector.
    c.direction = vec3(0.1494381f, -0.25f, -0.9887711f);
    return c;
}

TEST(NavigationKeys, EachLetterMovesOrTurnsByItsStep) {
    struct Case {
        uint8_t key;
        vec3 position;  // expected afterwards
        float lookYaw;
        float lookPitch;
    };
    const Camera c0 = startCamera();
    const vec3 d = c0.direction;
    // The horizontal part of the direction turned a quarter to the right. Its y is 0, so strafing
    // keeps the height even when the camera looks down.
    const vec3 side(-d.z, 0.0f, d.x);
    const Case cases[] = {
        {'w', c0.position + 0.3f * d, -0.15f, -0.25f},
        {'s', c0.position + -0.3f * d, -0.15f, -0.25f},
        {'a', c0.position + -0.3f * side, -0.15f, -0.25f},
        {'d', c0.position + 0.3f * side, -0.15f, -0.25f},
        {'q', c0.position + vec3(0.0f, 0.3f, 0.0f), -0.15f, -0.25f},
        {'e', c0.position - vec3(0.0f, 0.3f, 0.0f), -0.15f, -0.25f},
        {'j', c0.position, -0.15f + 0.3f, -0.25f},
        {'l', c0.position, -0.15f - 0.3f, -0.25f},
        {'i', c0.position, -0.15f, -0.25f + 0.3f},
        {'k', c0.position, -0.15f, -0.25f - 0.3f},
    };
    for (const Case& c : cases) {
        Camera camera = c0;
        NavigationState n = startNavigation(camera, 0, 0);
        const KeyOutcome out = applyKey(n, camera, c.key);
        EXPECT_EQ(out.effect, KeyEffect::navigate) << c.key;
        EXPECT_TRUE(out.running) << c.key;
        // This comparison is exact, so the sums in the table must round just as those in applyKey
        // do. A changed order of operations there can fail here by one bit.
        EXPECT_EQ(camera.position, c.position) << c.key;
        EXPECT_EQ(n.lookYaw, c.lookYaw) << c.key;
        EXPECT_EQ(n.lookPitch, c.lookPitch) << c.key;
        EXPECT_EQ(camera.yaw, c0.yaw) << c.key;  // angles reach the camera in the camera step
        EXPECT_EQ(n.lastKey, c.key);
    }
}

TEST(NavigationKeys, ForwardFollowsTheSlopeAndLevitationIgnoresIt) {
    Camera camera = startCamera();
    NavigationState n = startNavigation(camera, 0, 0);
    applyKey(n, camera, 'w');
    // The direction's y is -0.25, so a forward step of 0.3 sinks by 0.3 x 0.25 = 0.075.
    EXPECT_FLOAT_EQ(camera.position.y, 2.0f - 0.075f);
    const float x = camera.position.x, z = camera.position.z;
    applyKey(n, camera, 'q');
    EXPECT_EQ(camera.position.x, x);
    EXPECT_EQ(camera.position.z, z);
}

TEST(NavigationKeys, OtherBytesDoNothing) {
    // Letters count in lower case only: 'W' must not move and 'R' must not reset.
    for (uint8_t key : {uint8_t('W'), uint8_t('R'), uint8_t(0), uint8_t(72), uint8_t(' '), uint8_t('x')}) {
        Camera camera = startCamera();
        NavigationState n = startNavigation(camera, 5, 6);
        const KeyOutcome out = applyKey(n, camera, key);
        EXPECT_EQ(out.effect, KeyEffect::none) << int(key);
        EXPECT_TRUE(out.running) << int(key);
        EXPECT_EQ(camera.position, startCamera().position) << int(key);
        EXPECT_EQ(n.lookYaw, -0.15f) << int(key);
        EXPECT_FALSE(n.overlayShown) << int(key);
    }
}

TEST(NavigationKeys, ResetOnlyReportsItself) {
    Camera camera = startCamera();
    NavigationState n = startNavigation(camera, 0, 0);
    // The key leaves the camera alone; the caller sees the effect and calls resetCameraView
    // itself.
    EXPECT_EQ(applyKey(n, camera, 'r').effect, KeyEffect::reset);
    EXPECT_EQ(camera.position, startCamera().position);

    camera.yaw = 2.0f;
    camera.pitch = 1.0f;
    camera.direction = vec3(1.0f, 1.0f, 1.0f);
    resetCameraView(camera);
    // The direction goes back to straight ahead, not to the one that belongs to the restored
    // angles, which startCamera shows.
    EXPECT_EQ(camera.direction, vec3(0.0f, 0.0f, -1.0f));
    EXPECT_EQ(camera.yaw, -0.15f);
    EXPECT_EQ(camera.pitch, -0.25f);
}

// Keys read in successive passes (one key a pass): is the loop still running after the last?
TEST(ExitRule, LeavingTakesEscThenEnter) {
    // Esc toggles the overlay, and Enter or line feed ends the loop only while it is shown. A
    // second Esc therefore makes Enter harmless again, whereas a movement key in between leaves
    // the overlay up.
    struct Case {
        const char* name;
        std::vector<uint8_t> keys;
        bool running;
        bool overlayShown;
    } cases[] = {
        {"Enter alone", {13}, true, false},
        {"line feed alone", {10}, true, false},
        {"Esc", {27}, true, true},
        {"Esc, Enter", {27, 13}, false, true},
        {"Esc, line feed", {27, 10}, false, true},
        {"Esc, Esc, Enter", {27, 27, 13}, true, false},
        {"Esc, w, Enter", {27, 'w', 13}, false, true},
    };
    for (const Case& c : cases) {
        Camera camera = startCamera();
        NavigationState n = startNavigation(camera, 0, 0);
        bool running = true;
        for (uint8_t key : c.keys) running = applyKey(n, camera, key).running;
        EXPECT_EQ(running, c.running) << c.name;
        EXPECT_EQ(n.overlayShown, c.overlayShown) << c.name;
    }
}

constexpr uint16_t left = 1, right = 2, middle = 4;

TEST(MouseDrags, LeftTurnsRightFliesReleaseEnds) {
    struct Case {
        const char* name;
        // The two masks are the buttons before and now: right then 0 is a release, 0 then middle a
        // press. The leading flag is false when nothing changed, and flight then goes on at its
        // old speeds.
        MouseReading reading;  // the reference before it is (100, 50), flying (1, 2)
        // A left drag turns by -0.03 per unit: 10 to the right gives yaw -0.3, and 10 up, a y
        // change of -10, gives pitch +0.3.
        float dYaw, dPitch;
        float flyForward, flyStrafe;
        // A release leaves the reference at (100, 50) although the pointer is at (120, 60); a move
        // without buttons does take the new position.
        float prevX, prevY;
        bool dragEnded;
    } cases[] = {
        {"left drag turns", {true, left, left, 110, 40}, -0.3f, 0.3f, 0, 0, 110, 40, false},
        {"left wins over right", {true, left | right, left | right, 110, 40}, -0.3f, 0.3f, 0, 0, 110, 40, false},
        {"right drag flies", {true, right, right, 110, 40}, 0, 0, 1.0f, 1.0f, 110, 40, false},
        {"resting keeps flying", {false, right, right, 100, 50}, 0, 0, 1, 2, 100, 50, false},
        {"release ends the drag", {true, right, 0, 120, 60}, 0, 0, 0, 0, 100, 50, true},
        {"middle release ends it too", {true, middle, 0, 100, 50}, 0, 0, 0, 0, 100, 50, true},
        {"middle press alone", {true, 0, middle, 100, 50}, 0, 0, 0, 0, 100, 50, false},
        {"move without buttons", {true, 0, 0, 7, 8}, 0, 0, 0, 0, 7, 8, false},
    };
    for (const Case& c : cases) {
        NavigationState n;
        n.prevMouseX = 100;
        n.prevMouseY = 50;
        n.flyForward = 1;
        n.flyStrafe = 2;
        const MouseOutcome out = applyMouse(n, c.reading);
        EXPECT_FLOAT_EQ(out.dYaw, c.dYaw) << c.name;
        EXPECT_FLOAT_EQ(out.dPitch, c.dPitch) << c.name;
        EXPECT_FLOAT_EQ(n.flyForward, c.flyForward) << c.name;
        EXPECT_FLOAT_EQ(n.flyStrafe, c.flyStrafe) << c.name;
        EXPECT_EQ(n.prevMouseX, c.prevX) << c.name;
        EXPECT_EQ(n.prevMouseY, c.prevY) << c.name;
        EXPECT_EQ(out.dragEnded, c.dragEnded) << c.name;
    }
}

TEST(CameraStep, AppliesTurnAndFlightEveryPass) {
    Camera camera = startCamera();
    NavigationState n = startNavigation(camera, 0, 0);
    n.flyForward = 2.0f;
    n.flyStrafe = -1.0f;
    MouseOutcome turn;
    turn.dYaw = 0.5f;
    turn.dPitch = -0.1f;
    applyCameraStep(n, camera, turn);
    const vec3 d = startCamera().direction;
    // The flight follows the direction held before this turn: two units along it and one to the
    // left.
    EXPECT_EQ(camera.position, startCamera().position + (d * 2.0f + vec3(-d.z, 0.0f, d.x) * -1.0f));
    EXPECT_EQ(n.lookYaw, -0.15f + 0.5f);
    EXPECT_EQ(camera.yaw, n.lookYaw);
    EXPECT_EQ(camera.pitch, n.lookPitch);
    EXPECT_EQ(n.lookPitch, -0.25f + -0.1f);
}

}  // namespace
