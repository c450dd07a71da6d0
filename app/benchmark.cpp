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

// With several render threads (workers set), passes render on all of them (app/workers.h).
void renderWholePreview(RenderTarget& preview, TileWorkers* workers) {
    if (workers)
        workers->renderPreview(preview);
    else
        preview.renderRect(0, 0, preview.width, preview.height);
}

void clearPixels(RenderTarget& target) { std::fill(target.pixels.begin(), target.pixels.end(), vec3(0.0f)); }

// Reads every waiting byte and acts on the last one. Returns false when the user leaves.
bool keyboardStep(BenchmarkWorld& w, NavigationState& n, RefinementState& r, TileWorkers* workers) {
    bool anyKey = false;
    uint8_t key = 0;
    while (pc::keyWaiting()) {
        key = pc::readKey();
        anyKey = true;
    }
    if (!anyKey) return true;
    const KeyOutcome outcome = applyKey(n, w.camera, key);
    if (outcome.effect == KeyEffect::navigate) {
        renderWholePreview(w.preview, workers);
        stretchPreview(w.full, w.preview);
        restartRefinement(r);
    } else if (outcome.effect == KeyEffect::reset) {
        resetCameraView(w.camera);
        initScene(w.scene, w.camera, w.modeSize);
        n.lookYaw = w.camera.yaw;
        n.lookPitch = w.camera.pitch;
        clearPixels(w.full);
        clearPixels(w.preview);
        restartTiming(r, pc::clockTicks());
        restartRefinement(r);
        n.flyForward = n.flyStrafe = 0.0f;
    }
    return outcome.running;
}

MouseOutcome mouseStep(BenchmarkWorld& w, NavigationState& n, RefinementState& r) {
    const uint16_t oldButtons = mouseState.buttons;
    const bool changed = mousePoll();
    const MouseOutcome outcome =
        applyMouse(n, {changed, oldButtons, mouseState.buttons, mouseState.x, mouseState.y});
    if (outcome.dragEnded) {
        stretchPreview(w.full, w.preview);
        restartRefinement(r);
    }
    return outcome;
}

void previewPass(BenchmarkWorld& w, const NavigationState& n, RefinementState& r, TileWorkers* workers) {
    renderWholePreview(w.preview, workers);
    const int64_t now = pc::clockTicks();
    presentFrame(w.preview, 0.0f, n.overlayShown);
    restartTiming(r, now);
}

void tilePass(BenchmarkWorld& w, const NavigationState& n, RefinementState& r, TileWorkers* workers) {
    const int32_t tileCount = int32_t(w.grid.tileOrder.size());
    // A complete pass over the tiles is reported with the accumulation just after its last tile.
    auto reportAfterTile = [&] {
        if (r.tileCounter % tileCount == 0)
            pc::reportCompletePass(&w.accumulation[0].x, uint32_t(w.accumulation.size() * 3),
                                   uint32_t(r.tileCounter / tileCount));
    };
    if (workers) {
        const int tiles = workers->renderNextTiles(w.grid, r);
        for (int i = 0; i < tiles; ++i) {
            workers->blendRendered(i, w.full, w.accumulation, w.grid, r);
            reportAfterTile();
        }
        updateScore(r, pc::clockTicks());
    } else {
        refineNextTile(w.full, w.accumulation, w.grid, r);
        updateScore(r, pc::clockTicks());
        reportAfterTile();
    }
    presentFrame(w.full, r.score, n.overlayShown);
}

}  // namespace

void runRefinementLoop(BenchmarkWorld& w, NavigationState& n, RefinementState& r) {
    std::optional<TileWorkers> workers;
    if (renderThreads() > 1)
        workers.emplace(w.scene, w.full.width, w.full.height, w.preview.width, w.preview.height, renderThreads());
    TileWorkers* const pool = workers ? &*workers : nullptr;
    // The workers also draw the frames' rows, until the loop ends, however it ends.
    struct PresentWorkers {
        explicit PresentWorkers(TileWorkers* w) { setPresentWorkers(w ? &w->pool() : nullptr); }
        ~PresentWorkers() { setPresentWorkers(nullptr); }
    } presentWorkers(pool);
    for (;;) {
        const bool running = keyboardStep(w, n, r, pool);
        const MouseOutcome mouse = mouseStep(w, n, r);
        applyCameraStep(n, w.camera, mouse);
        updateView(w.camera, w.scene);
        if (mouseState.buttons != 0)
            previewPass(w, n, r, pool);
        else
            tilePass(w, n, r, pool);
        if (!running) return;
    }
}
