// Work on several threads: tiles rendered ahead and previews give the picture of the same work
// done one tile (one row) at a time with the seeded generators, bit for bit, whatever the
// number of threads and the ring's size; nothing rendered for an earlier view or before a
// restart reaches the picture.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/refine.h"
#include "app/workers.h"
#include "render/render.h"
#include "scene/camera.h"

namespace {

// The built-in scene on a small picture: 4 x 6 tiles.
struct SmallWorld {
    Scene scene;
    Camera camera = initialCamera;
    SmallWorld() {
        initScene(scene, camera, ModeSize{64, 48});
        updateView(camera, scene);
    }
};

struct Refined {
    std::vector<vec3> pixels;
    std::vector<vec3> accumulation;
    RefinementState state;
};

bool samePixels(const std::vector<vec3>& a, const std::vector<vec3>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(vec3)) == 0;
}

// `tiles` tiles one at a time, each from its seeded generator: what the threads must match.
Refined oneAtATime(const Scene& scene, int tiles) {
    Random random;
    RenderTarget target(scene, 64, 48, random);
    const TileGrid grid = makeTileGrid(64, 48);
    Refined r{target.pixels, target.pixels, {}};
    const int32_t count = int32_t(grid.tileOrder.size());
    for (int i = 0; i < tiles; ++i) {
        const int32_t tile = grid.tileOrder[size_t(r.state.tileCounter % count)];
        random.state = tileSeed(tile, r.state.tileCounter / count);
        const TileRect rect = tileRect(grid, tile, 64, 48);
        target.renderRect(rect.x0, rect.y0, rect.x1, rect.y1);
        blendTile(target, r.accumulation, rect, r.state.blendWeight);
        advanceTile(r.state, count);
    }
    r.pixels = target.pixels;
    return r;
}

// `tiles` tiles blended as the loop blends them: every ready tile, in order, from workers
// rendering up to `ahead` tiles ahead.
Refined onThreads(const Scene& scene, int threads, int ahead, int tiles) {
    Random random;
    RenderTarget target(scene, 64, 48, random);
    const TileGrid grid = makeTileGrid(64, 48);
    TileWorkers workers(scene, 64, 48, threads, ahead);
    Refined r{target.pixels, target.pixels, {}};
    while (r.state.tileCounter < tiles) {
        workers.renderAhead(scene, grid, r.state);
        const int ready = workers.waitForTiles();
        EXPECT_GE(ready, 1);
        EXPECT_LE(ready, ahead);
        for (int i = 0; i < ready && r.state.tileCounter < tiles; ++i)
            workers.blendNextTile(target, r.accumulation, grid, r.state);
    }
    r.pixels = target.pixels;
    return r;
}

TEST(TileWorkers, TilesRenderedAheadMatchTheSeededTilesOneAtATime) {
    const SmallWorld world;
    const Refined expected = oneAtATime(world.scene, 60);  // 24 tiles a pass: two and a half passes
    // A ring of 5 wraps many times and its batches end inside a pass, so the weight falls
    // mid-batch; one of 256 holds every tile of the run.
    // One thread is the loop's own, rendering every tile; 64 are more than this machine's processors.
    for (const int threads : {1, 2, 3, 7, 64})
        for (const int ahead : {5, 256}) {
            const Refined got = onThreads(world.scene, threads, ahead, 60);
            EXPECT_TRUE(samePixels(got.pixels, expected.pixels)) << threads << " threads, " << ahead << " ahead";
            EXPECT_TRUE(samePixels(got.accumulation, expected.accumulation)) << threads << " threads, " << ahead;
            EXPECT_EQ(got.state.tileCounter, 60);
            EXPECT_EQ(got.state.blendWeight, expected.state.blendWeight) << threads << " threads";
            EXPECT_EQ(got.state.pixelCount, 60 * pixelsPerTile);
        }
}

// Waits until the workers have filled their ring of `ahead` tiles.
void waitForFullRing(TileWorkers& workers, int ahead) {
    while (workers.waitForTiles() < ahead) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The loop blends some tiles, the workers fill their ring ahead, then the view turns or the
// refinement restarts: none of the tiles rendered before may reach the picture, which must be
// the serial one of the first tiles for the first view and the rest for the second.
TEST(TileWorkers, NoTileRenderedBeforeAViewChangeOrARestartIsBlended) {
    struct Case {
        const char* name;
        bool turn;     // the camera turns
        bool restart;  // the tile counter goes back to 0
    };
    for (const Case c : {Case{"turn", true, false}, Case{"restart", false, true}, Case{"both", true, true}}) {
        SmallWorld world;
        const TileGrid grid = makeTileGrid(64, 48);
        constexpr int before = 7, after = 30, ahead = 12;
        Random random;
        RenderTarget target(world.scene, 64, 48, random);
        std::vector<vec3> accumulation = target.pixels;
        RefinementState state;
        TileWorkers workers(world.scene, 64, 48, 3, ahead);
        workers.renderAhead(world.scene, grid, state);
        for (int i = 0; i < before; ++i) {
            workers.waitForTiles();
            workers.blendNextTile(target, accumulation, grid, state);
        }
        waitForFullRing(workers, ahead);
        Scene first = world.scene;  // the view of the first tiles
        first.accel.built = world.scene.accel.built;
        if (c.turn) {
            world.camera.yaw += 0.3f;
            updateView(world.camera, world.scene);
        }
        if (c.restart) restartRefinement(state);
        const int32_t end = state.tileCounter + after;
        while (state.tileCounter < end) {
            workers.renderAhead(world.scene, grid, state);
            for (int ready = std::min(workers.waitForTiles(), end - state.tileCounter); ready > 0; --ready)
                workers.blendNextTile(target, accumulation, grid, state);
        }

        // The same tiles one at a time: the first ones for the first view, then the rest.
        RenderTarget serial(first, 64, 48, random);
        std::vector<vec3> serialAccumulation = serial.pixels;
        RefinementState serialState;
        const int32_t count = int32_t(grid.tileOrder.size());
        auto refine = [&](int tiles) {
            for (int i = 0; i < tiles; ++i) {
                const int32_t tile = grid.tileOrder[size_t(serialState.tileCounter % count)];
                random.state = tileSeed(tile, serialState.tileCounter / count);
                const TileRect rect = tileRect(grid, tile, 64, 48);
                serial.renderRect(rect.x0, rect.y0, rect.x1, rect.y1);
                blendTile(serial, serialAccumulation, rect, serialState.blendWeight);
                advanceTile(serialState, count);
            }
        };
        refine(before);
        first.header = world.scene.header;
        if (c.restart) restartRefinement(serialState);
        refine(after);
        EXPECT_TRUE(samePixels(accumulation, serialAccumulation)) << c.name;
        EXPECT_TRUE(samePixels(target.pixels, serial.pixels)) << c.name;
        EXPECT_EQ(state.tileCounter, serialState.tileCounter) << c.name;
    }
}

// A restart, a turn or a preview every tile, with tasks still queued or rendering for the work
// before, on far more threads than the ring has room for: the workers neither stall nor let a
// tile of the storm into the pass after it, and their destruction waits for the tasks in flight.
TEST(TileWorkers, AStormOfRestartsLeavesThePassAfterItAsTheSerialOne) {
    SmallWorld world;
    const TileGrid grid = makeTileGrid(64, 48);
    Random random;
    RenderTarget target(world.scene, 64, 48, random), preview(world.scene, 16, 12, random);
    std::vector<vec3> accumulation = target.pixels;
    RefinementState state;
    TileWorkers workers(world.scene, 64, 48, 40, 6);
    for (int i = 0; i < 60; ++i) {
        switch (i % 3) {
            case 0: restartRefinement(state); break;
            case 1:
                world.camera.yaw += 0.05f;
                updateView(world.camera, world.scene);
                break;
            default: workers.renderPreview(world.scene, preview);
        }
        workers.renderAhead(world.scene, grid, state);
        workers.waitForTiles();
        workers.blendNextTile(target, accumulation, grid, state);
    }
    restartRefinement(state);  // the weight is 1: the next pass replaces every pixel
    const int32_t tileCount = int32_t(grid.tileOrder.size());
    while (state.tileCounter < tileCount) {
        workers.renderAhead(world.scene, grid, state);
        for (int ready = std::min(workers.waitForTiles(), tileCount - state.tileCounter); ready > 0; --ready)
            workers.blendNextTile(target, accumulation, grid, state);
    }
    const Refined expected = oneAtATime(world.scene, tileCount);
    EXPECT_TRUE(samePixels(accumulation, expected.accumulation));
    EXPECT_TRUE(samePixels(target.pixels, expected.pixels));
    world.camera.yaw += 0.05f;
    updateView(world.camera, world.scene);
    workers.renderAhead(world.scene, grid, state);  // in flight as the workers go
}

TEST(TileWorkers, PreviewRowsMatchTheSeededRowsOneAtATime) {
    const SmallWorld world;
    Random random;
    RenderTarget expected(world.scene, 16, 12, random);
    for (uint32_t preview = 0; preview < 2; ++preview)
        for (int32_t y = 0; y < 12; ++y) {
            random.state = previewRowSeed(y, preview);
            expected.renderRect(0, y, 16, y + 1);
        }
    const TileGrid grid = makeTileGrid(64, 48);
    for (const int threads : {2, 5}) {
        RenderTarget preview(world.scene, 16, 12, random);
        TileWorkers workers(world.scene, 64, 48, threads, 8);
        workers.renderAhead(world.scene, grid, RefinementState{});  // tiles in flight when the preview comes
        workers.renderPreview(world.scene, preview);
        workers.renderPreview(world.scene, preview);  // the second preview has generators of its own
        EXPECT_TRUE(samePixels(preview.pixels, expected.pixels)) << threads << " threads";
    }
}

TEST(TileWorkers, SeedsDifferAcrossTilesPassesAndRows) {
    EXPECT_NE(tileSeed(3, 0), tileSeed(3, 1));
    EXPECT_NE(tileSeed(3, 0), tileSeed(4, 0));
    EXPECT_NE(previewRowSeed(3, 0), previewRowSeed(3, 1));
    EXPECT_NE(previewRowSeed(0, 0), tileSeed(0, 0));
}

TEST(RenderThreads, AtLeastOne) {
    setRenderThreads(3);
    EXPECT_EQ(renderThreads(), 3);
    setRenderThreads(0);
    EXPECT_EQ(renderThreads(), 1);
    setRenderThreads(1);
    EXPECT_EQ(renderThreads(), 1);
    EXPECT_FALSE(renderAhead()) << "one thread is the single-threaded program";
    setRenderThreads(1, true);
    EXPECT_TRUE(renderAhead());
    setRenderThreads(2);
    EXPECT_TRUE(renderAhead());
    setRenderThreads(1);
}

TEST(RenderThreads, NoMoreBusyThanProcessors) {
    EXPECT_EQ(busyThreadsFor(1), 1);
    EXPECT_GE(busyThreadsFor(2), 1);
    EXPECT_LE(busyThreadsFor(1 << 20), int(std::thread::hardware_concurrency()));
}

}  // namespace
