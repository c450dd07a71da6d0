// One pass: keyboard step, mouse step, camera step, then a preview pass or a tile pass, each
// ending with presentFrame. Navigation restarts the refinement from the stretched preview; a
// preview pass restarts the timing; the reset key restarts everything from black.

#include "app/benchmark.h"

#include <algorithm>

#include "app/mouse.h"
#include "app/workers.h"
#include "pc/platform.h"
#include "video/present.h"

static_assert(sizeof(vec3) == 3 * sizeof(float), "the accumulation is reported as plain floats");

namespace {

// With several render threads (world.workers set), tiles are rendered ahead on them and
// previews spread over them (app/workers.h).
void renderWholePreview(BenchmarkWorld& world) {
    if (world.workers)
        world.workers->renderPreview(world.scene, world.preview);
    else
        world.preview.renderRect(0, 0, world.preview.width, world.preview.height);
}

void clearPixels(RenderTarget& target) { std::fill(target.pixels.begin(), target.pixels.end(), vec3(0.0f)); }

// Reads every waiting byte and acts on the last one. Returns false when the user leaves.
bool keyboardStep(BenchmarkWorld& world, NavigationState& navigation, RefinementState& refinement) {
    bool anyKey = false;
    uint8_t key = 0;
    while (pc::keyWaiting()) {
        key = pc::readKey();
        anyKey = true;
    }
    if (!anyKey) return true;
    const KeyOutcome outcome = applyKey(navigation, world.camera, key);
    if (outcome.effect == KeyEffect::navigate) {
        renderWholePreview(world);
        stretchPreview(world.full, world.preview);
        restartRefinement(refinement);
    } else if (outcome.effect == KeyEffect::reset) {
        resetCameraView(world.camera);
        initScene(world.scene, world.camera, world.modeSize);
        navigation.lookYaw = world.camera.yaw;
        navigation.lookPitch = world.camera.pitch;
        clearPixels(world.full);
        clearPixels(world.preview);
        restartTiming(refinement, world.clock());
        restartRefinement(refinement);
        navigation.flyForward = navigation.flyStrafe = 0.0f;
    }
    return outcome.running;
}

MouseOutcome mouseStep(BenchmarkWorld& world, NavigationState& navigation, RefinementState& refinement) {
    const uint16_t oldButtons = mouseState.buttons;
    const bool changed = mousePoll();
    const MouseOutcome outcome =
        applyMouse(navigation, {changed, oldButtons, mouseState.buttons, mouseState.x, mouseState.y});
    if (outcome.dragEnded) {
        stretchPreview(world.full, world.preview);
        restartRefinement(refinement);
    }
    return outcome;
}

}  // namespace

void previewPass(BenchmarkWorld& world, const NavigationState& navigation, RefinementState& refinement) {
    renderWholePreview(world);
    const int64_t now = world.clock();
    presentFrame(world.preview, 0.0f, navigation.overlayShown, mouseState);
    restartTiming(refinement, now);
}

// One thread: one tile. With workers: batches of the ready tiles, in order, until a frame is due,
// so that presenting costs the same each second whatever the number of threads.
void tilePass(BenchmarkWorld& world, const NavigationState& navigation, RefinementState& refinement) {
    const int32_t tileCount = int32_t(world.grid.tileOrder.size());
    // A complete pass over the tiles is reported with the accumulation just after its last tile.
    auto reportAfterTile = [&] {
        if (refinement.tileCounter % tileCount == 0)
            pc::reportCompletePass(&world.accumulation[0].x, uint32_t(world.accumulation.size() * 3),
                                   uint32_t(refinement.tileCounter / tileCount));
    };
    if (TileWorkers* const workers = world.workers) {
        workers->renderAhead(world.scene, world.grid, refinement);
        const bool restarted = refinement.tileCounter == 0;
        bool passEnded = false;
        int64_t now = 0;
        do {
            for (int ready = workers->waitForTiles(); ready > 0 && !passEnded; --ready) {
                workers->blendNextTile(world.full, world.accumulation, world.grid, refinement);
                reportAfterTile();
                passEnded = refinement.tileCounter % tileCount == 0;
            }
            now = world.clock();
            updateScore(refinement, now);
        } while (!restarted && !passEnded && now - world.presentDue < 0);
        presentFrame(world.full, refinement.score, navigation.overlayShown, mouseState);
        // At most a second apart, whatever a jumping clock says the frame took.
        world.presentDue = now + std::clamp(framesCostAtMost * (world.clock() - now), ticksPerFrame, pc::clockTicksPerSecond);
        return;
    }
    refineNextTile(world.full, world.accumulation, world.grid, refinement);
    updateScore(refinement, world.clock());
    reportAfterTile();
    presentFrame(world.full, refinement.score, navigation.overlayShown, mouseState);
}

void runRefinementLoop(BenchmarkWorld& world, NavigationState& navigation, RefinementState& refinement) {
    for (;;) {
        const bool running = keyboardStep(world, navigation, refinement);
        const MouseOutcome mouse = mouseStep(world, navigation, refinement);
        applyCameraStep(navigation, world.camera, mouse);
        updateView(world.camera, world.scene);
        if (mouseState.buttons != 0)
            previewPass(world, navigation, refinement);
        else
            tilePass(world, navigation, refinement);
        if (!running) return;
    }
}
