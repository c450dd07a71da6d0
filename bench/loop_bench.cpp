// How many cores the loop's thread can feed. With several threads the loop takes the rendered
// tiles from the ring in order, copies and blends each into the accumulation and presents at
// most about 60 frames a second, presenting taking at most 2% of its time; past some count of
// threads it cannot keep up and the rest wait. Measured here with every tile of the ring ready
// at once (the ring refilled between timed batches):
// the loop's seconds per blended tile, a frame's seconds (present and copy to the screen), and
// one thread's seconds per rendered tile over a whole pass of the tile order. From them:
//
//   loop tiles/s = (1 - min(60 x frame seconds, 2%)) / loop seconds per tile
//   cores fed    = loop tiles/s / one thread's tiles/s
//   efficiency at n threads = min(1 / (1 + loop share), cores fed / n), the loop share being its
//                             seconds per tile over a tile's render seconds
//
// (a model: it leaves out the mutex the workers share and the memory bandwidth of many cores).
//
//     taskset -c 0-3 build-x/bench/loop_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/benchmark.h"
#include "app/refine.h"
#include "app/workers.h"
#include "render/render.h"
#include "scene/camera.h"
#include "video/present.h"

namespace {

using Clock = std::chrono::steady_clock;

struct World {
    Scene scene;
    TileGrid grid;
    World(int width, int height) {
        Camera camera = initialCamera;
        initScene(scene, camera, ModeSize{width, height});
        updateView(camera, scene);
        grid = makeTileGrid(width, height);
    }
};

// One thread's seconds per tile over the whole tile order, each tile from its seeded generator.
double renderSecondsPerTile(const World& world, int width, int height) {
    Random random;
    RenderTarget target(world.scene, width, height, random);
    const auto start = Clock::now();
    for (const int32_t tile : world.grid.tileOrder) {
        random.state = tileSeed(tile, 0);
        const TileRect r = tileRect(world.grid, tile, width, height);
        target.renderRect(r.x0, r.y0, r.x1, r.y1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / double(world.grid.tileOrder.size());
}

// A frame as the loop shows it: the presenter into a back buffer, then the copy to the screen.
double frameSeconds(const World& world, int width, int height) {
    const RenderTarget target(world.scene, width, height);
    std::vector<uint8_t> back(size_t(width) * size_t(height) * 4), screen(back.size());
    const Surface surface{back.data(), uint32_t(width), uint32_t(height)};
    const MouseState mouse{};
    constexpr int frames = 200;
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        presentVesa(32, surface, target, false, "1234567", mouse);
        std::memcpy(screen.data(), back.data(), back.size());
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / frames;
}

void loopFeeds(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const World world(width, height);
    constexpr int ring = 1024;
    const int threads = std::max(2, int(std::thread::hardware_concurrency()));
    TileWorkers workers(world.scene, width, height, threads, ring);
    RenderTarget full(world.scene, width, height);
    std::vector<vec3> accumulation = full.pixels;
    RefinementState refinement;
    double blended = 0, seconds = 0;
    for (auto _ : state) {
        workers.renderAhead(world.scene, world.grid, refinement);
        while (workers.waitForTiles() < ring) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto start = Clock::now();
        for (int i = 0; i < ring; ++i) workers.blendNextTile(full, accumulation, world.grid, refinement);
        workers.renderAhead(world.scene, world.grid, refinement);  // the slots back to the workers
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(elapsed);
        blended += ring;
        seconds += elapsed;
    }
    const double loopPerTile = seconds / blended;
    const double frame = frameSeconds(world, width, height);
    const double renderPerTile = renderSecondsPerTile(world, width, height);
    const double loopTilesPerSecond = (1 - std::min(60 * frame, 1.0 / double(framesCostAtMost))) / loopPerTile;
    const double cores = loopTilesPerSecond * renderPerTile;
    const double share = loopPerTile / renderPerTile;
    state.counters["loop_us/tile"] = loopPerTile * 1e6;
    state.counters["frame_us"] = frame * 1e6;
    state.counters["render_us/tile"] = renderPerTile * 1e6;
    state.counters["loop_tiles/s"] = loopTilesPerSecond;
    state.counters["cores_fed"] = cores;
    for (const int n : {32, 64, 128, 256})
        state.counters["eff" + std::to_string(n)] = std::min(1 / (1 + share), cores / n);
}

}  // namespace

BENCHMARK(loopFeeds)->Args({640, 480})->Args({1024, 768})->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
