// Passes on several threads: the pool runs every share of every job, and the tile and preview
// passes give the picture of the same work done one tile (one row) at a time with the seeded
// generators, bit for bit, whatever the number of threads.

#include <atomic>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/refine.h"
#include "app/workers.h"
#include "render/render.h"
#include "render/workers.h"
#include "scene/camera.h"

namespace {

TEST(WorkerPool, RunsEveryShareOfEveryJobAndShowsTheirWrites) {
    for (int size : {1, 2, 5}) {
        WorkerPool pool(size);
        ASSERT_EQ(pool.size(), size);
        struct Context {
            std::vector<int> runs;
            std::atomic<int> total{0};
        } context;
        context.runs.assign(size_t(size), 0);
        for (int job = 0; job < 2000; ++job) {
            pool.run([](void* c, int share) {
                auto& ctx = *static_cast<Context*>(c);
                ++ctx.runs[size_t(share)];  // plain writes, read after run returns
                ctx.total.fetch_add(1, std::memory_order_relaxed);
            }, &context);
        }
        for (int share = 0; share < size; ++share) EXPECT_EQ(context.runs[size_t(share)], 2000) << size << " " << share;
        EXPECT_EQ(context.total.load(), 2000 * size);
    }
}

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

Refined onThreads(const Scene& scene, int threads, int batches) {
    Random random;
    RenderTarget target(scene, 64, 48, random);
    const TileGrid grid = makeTileGrid(64, 48);
    TileWorkers workers(scene, 64, 48, 4, 3, threads);
    Refined r{target.pixels, target.pixels, {}};
    for (int b = 0; b < batches; ++b) {
        const int n = workers.renderNextTiles(grid, r.state);
        EXPECT_EQ(n, threads);
        for (int i = 0; i < n; ++i) workers.blendRendered(i, target, r.accumulation, grid, r.state);
    }
    r.pixels = target.pixels;
    return r;
}

TEST(TileWorkers, TilePassesMatchTheSeededTilesOneAtATime) {
    const SmallWorld world;
    // 24 tiles a pass: batches of 5 and 7 end inside a pass, so the weight falls mid-batch.
    for (const int threads : {2, 5, 7}) {
        const int batches = 60 / threads + 1;
        const Refined expected = oneAtATime(world.scene, batches * threads);
        const Refined got = onThreads(world.scene, threads, batches);
        EXPECT_TRUE(samePixels(got.pixels, expected.pixels)) << threads << " threads";
        EXPECT_TRUE(samePixels(got.accumulation, expected.accumulation)) << threads << " threads";
        EXPECT_EQ(got.state.tileCounter, expected.state.tileCounter);
        EXPECT_EQ(got.state.blendWeight, expected.state.blendWeight) << threads << " threads";
        EXPECT_EQ(got.state.pixelCount, int64_t(batches * threads * pixelsPerTile));
    }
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
    for (const int threads : {2, 5}) {
        RenderTarget preview(world.scene, 16, 12, random);
        TileWorkers workers(world.scene, 64, 48, 16, 12, threads);
        workers.renderPreview(preview);
        workers.renderPreview(preview);  // the second preview has generators of its own
        EXPECT_TRUE(samePixels(preview.pixels, expected.pixels)) << threads << " threads";
    }
}

TEST(TileWorkers, SeedsDifferAcrossTilesPassesAndRows) {
    EXPECT_NE(tileSeed(3, 0), tileSeed(3, 1));
    EXPECT_NE(tileSeed(3, 0), tileSeed(4, 0));
    EXPECT_NE(previewRowSeed(3, 0), previewRowSeed(3, 1));
    EXPECT_NE(previewRowSeed(0, 0), tileSeed(0, 0));
}

TEST(RenderThreads, ZeroMeansOnePerCore) {
    setRenderThreads(3);
    EXPECT_EQ(renderThreads(), 3);
    setRenderThreads(0);
    EXPECT_GE(renderThreads(), 1);
    setRenderThreads(1);
    EXPECT_EQ(renderThreads(), 1);
}

}  // namespace
