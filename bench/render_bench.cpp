// renderRect on the built-in scene from the start view: one 16 x 8 tile at the centre of a
// 640 x 480 target (the unit of work the benchmark loop times) and a whole 320 x 240 target.
// Reported: pixels per second and rays per second (primary, shadow and reflection rays).
// The timed loop runs the plain renderer; the rays per call are counted beforehand, on a copy
// of the target whose generator starts where the timed one does. Then tiles rendered ahead of
// the blend on every core, by the program's own threads and by oneTBB's task arena.

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/refine.h"
#include "app/workers.h"
#include "host/processors.h"
#include "render/render.h"
#include "scene/camera.h"

namespace {

const Scene& startView(int width, int height) {
    static Scene scenes[2];
    Scene& scene = scenes[width == 640 ? 0 : 1];
    if (scene.objects.empty()) {
        Camera camera = initialCamera;
        initScene(scene, camera, ModeSize{width, height});
        updateView(camera, scene);
    }
    return scene;
}

// Rays per renderRect call, averaged over `calls` calls that draw from a copy of `random`.
RayCounts countRays(const Scene& scene, int width, int height, const Random& random, int calls, int x0, int y0,
                    int x1, int y1) {
    Random copy = random;
    RenderTarget target(scene, width, height, copy);
    RayCounts counts;
    target.shading.rayCounts = &counts;
    for (int i = 0; i < calls; ++i) target.renderRect(x0, y0, x1, y1);
    counts.primary /= uint64_t(calls);
    counts.shadow /= uint64_t(calls);
    counts.reflection /= uint64_t(calls);
    return counts;
}

void report(benchmark::State& state, int pixels, const RayCounts& perCall) {
    using benchmark::Counter;
    const double calls = double(state.iterations());
    state.counters["pixels/s"] = Counter(calls * pixels, Counter::kIsRate);
    state.counters["rays/s"] = Counter(calls * double(perCall.total()), Counter::kIsRate);
    state.counters["primary/px"] = double(perCall.primary) / pixels;
    state.counters["shadow/px"] = double(perCall.shadow) / pixels;
    state.counters["reflect/px"] = double(perCall.reflection) / pixels;
}

void renderRectBench(benchmark::State& state, int width, int height, int x0, int y0, int x1, int y1, int countCalls) {
    const Scene& scene = startView(width, height);
    Random random;
    const RayCounts perCall = countRays(scene, width, height, random, countCalls, x0, y0, x1, y1);
    RenderTarget target(scene, width, height, random);
    for (auto _ : state) {
        target.renderRect(x0, y0, x1, y1);
        benchmark::DoNotOptimize(target.pixels.data());
    }
    report(state, (x1 - x0) * (y1 - y0), perCall);
}

void centreTile640x480(benchmark::State& state) { renderRectBench(state, 640, 480, 320, 240, 336, 248, 64); }

void whole320x240(benchmark::State& state) { renderRectBench(state, 320, 240, 0, 0, 320, 240, 1); }

// ---- Tiles rendered ahead on every core: the program's threads against oneTBB ----

constexpr int width = 640, height = 480;

// Every processor this process may run on, as --threads 0 takes them.
int allCores() { return allowedProcessors(); }

// The start view of 640 x 480, the first 32 tiles per core of its order from the centre, and
// the picture they are blended into.
struct Ahead {
    const Scene& scene = startView(width, height);
    TileGrid grid = makeTileGrid(width, height);
    Random random;
    RenderTarget full{scene, width, height, random};
    std::vector<vec3> accumulation = full.pixels;
    Ahead() { grid.tileOrder.resize(std::min(grid.tileOrder.size(), size_t(32 * allCores()))); }
};

// The program's workers: they render ahead into their ring while this thread blends in order.
void aheadOwnThreads(benchmark::State& state) {
    Ahead a;
    const Scene& scene = a.scene;
    const TileGrid& grid = a.grid;
    TileWorkers workers(scene, width, height, allCores());
    RefinementState refinement;  // the counter runs on across iterations, as in a long run
    for (auto _ : state) {
        const int32_t end = refinement.tileCounter + int32_t(grid.tileOrder.size());
        while (refinement.tileCounter < end) {
            workers.renderAhead(scene, grid, refinement);
            for (int ready = std::min(workers.waitForTiles(), end - refinement.tileCounter); ready > 0; --ready)
                workers.blendNextTile(a.full, a.accumulation, grid, refinement);
        }
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * double(grid.tileOrder.size() * pixelsPerTile), benchmark::Counter::kIsRate);
}

// The same on oneTBB: an arena of every core runs one task per tile, spawned by this thread up
// to the ring's size ahead of the blend; a tile's generator is seeded from the tile alone, so
// a task needs no state of its thread. This thread waits for the next tile by yielding.
void aheadTbb(benchmark::State& state) {
    Ahead a;
    const Scene& scene = a.scene;
    const TileGrid& grid = a.grid;
    const int threads = allCores();
    const size_t ring = size_t(tilesAheadFor(threads));
    struct Slot {
        std::vector<vec3> pixels = std::vector<vec3>(size_t(tileWidth * tileHeight));
        std::atomic<int64_t> ready{-1};  // the sequence rendered into it
    };
    std::vector<Slot> slots(ring);
    tbb::global_control parallelism(tbb::global_control::max_allowed_parallelism, size_t(threads) + 1);
    tbb::task_arena arena(threads, 0);  // no slot kept for this thread: it only blends
    std::atomic<int64_t> finished{0};
    RefinementState refinement;
    const int32_t count = int32_t(grid.tileOrder.size());
    int64_t spawned = 0, pixels = 0;
    for (auto _ : state) {
        const int32_t end = refinement.tileCounter + count;
        while (refinement.tileCounter < end) {
            for (; spawned < refinement.tileCounter + int64_t(ring); ++spawned) {
                arena.enqueue([&, k = spawned] {
                    Random tileRandom;
                    const int32_t tile = grid.tileOrder[size_t(k % count)];
                    tileRandom.state = tileSeed(tile, int32_t(k / count));
                    Slot& slot = slots[size_t(k) % ring];
                    renderPixels(ShadingContext{&scene, &tileRandom}, width, height, tileRect(grid, tile, width, height),
                                 slot.pixels.data(), size_t(tileWidth));
                    slot.ready.store(k, std::memory_order_release);
                    finished.fetch_add(1, std::memory_order_release);
                });
            }
            do {
                const int64_t k = refinement.tileCounter;
                Slot& slot = slots[size_t(k) % ring];
                while (slot.ready.load(std::memory_order_acquire) != k) std::this_thread::yield();
                const TileRect r = tileRect(grid, grid.tileOrder[size_t(k % count)], width, height);
                for (int32_t y = r.y0; y < r.y1; ++y)
                    std::copy_n(slot.pixels.begin() + (y - r.y0) * tileWidth, r.x1 - r.x0, a.full.pixels.begin() + y * width + r.x0);
                blendTile(a.full, a.accumulation, r, refinement.blendWeight);
                advanceTile(refinement, count);
            } while (refinement.tileCounter < end &&
                     slots[size_t(refinement.tileCounter) % ring].ready.load(std::memory_order_acquire) == refinement.tileCounter);
        }
        pixels += int64_t(count) * pixelsPerTile;
    }
    // The tiles still ahead finish before their slots go.
    while (finished.load(std::memory_order_acquire) != spawned) std::this_thread::yield();
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
    state.counters["threads"] = double(threads);
}

}  // namespace

BENCHMARK(centreTile640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(whole320x240)->Unit(benchmark::kMillisecond);
BENCHMARK(aheadOwnThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(aheadTbb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
