// renderRect on the built-in scene from the start view: one 16 x 8 tile at the centre of a
// 640 x 480 target (the unit of work the benchmark loop times) and a whole 320 x 240 target.
// Reported: pixels per second and rays per second (primary, shadow and reflection rays).
// The timed loop runs the plain renderer; the rays per call are counted beforehand, on a copy
// of the target whose generator starts where the timed one does. The program's workers on
// every core are measured in compare_bench (renderAhead), beside the forms they replaced.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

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

}  // namespace

BENCHMARK(centreTile640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(whole320x240)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
