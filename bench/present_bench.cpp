// The cost of presenting one frame: each VESA presenter, and the plain reference beside it, on
// a full-size target at 640 x 480 and 1024 x 768 (the frame a tile pass shows), and on the
// sixteenth-size preview target (what a mouse drag shows). Frames per second and nanoseconds
// per screen pixel. `copy` is the anchor: memcpy moving as many bytes as the presenter reads
// (the float target) and writes (the frame) together, so presenters / copy in frames per
// second says how close a presenter comes to what the memory system moves.
//
//     build-x/bench/present_bench

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/render.h"
#include "video/present.h"

namespace {

const Scene& scene() {
    static const Scene s;
    return s;
}

// A smooth picture with some channels above 1, as a lit scene has.
RenderTarget picture(int32_t width, int32_t height) {
    RenderTarget target(scene(), width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            target.pixels[size_t(y) * size_t(width) + size_t(x)] =
                vec3(float(x) / float(width) * 1.2f, float(y) / float(height), 0.5f + 0.5f * std::sin(float(x + y) * 0.05f));
    return target;
}

template <bool reference>
void present(benchmark::State& state) {
    const uint32_t bitsPerPixel = uint32_t(state.range(0));
    const uint32_t width = uint32_t(state.range(1)), height = uint32_t(state.range(2));
    const int32_t divisor = int32_t(state.range(3));
    const RenderTarget target = picture(int32_t(width) / divisor, int32_t(height) / divisor);
    std::vector<uint8_t> bytes(size_t(width) * height * ((bitsPerPixel + 1) / 8));
    const Surface surface{bytes.data(), width, height};
    const MouseState mouse{true, 0, width / 3, height / 3, 16};
    for (auto _ : state) {
        if (reference)
            presentVesaReference(bitsPerPixel, surface, target, false, "1234567", mouse);
        else
            presentVesa(bitsPerPixel, surface, target, false, "1234567", mouse);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["s/pixel"] = benchmark::Counter(double(state.iterations()) * width * height,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    const double moved = double(target.pixels.size() * sizeof(vec3) + bytes.size());
    state.counters["bytes/s"] = benchmark::Counter(double(state.iterations()) * moved, benchmark::Counter::kIsRate,
                                                   benchmark::Counter::kIs1024);
}

// Half the bytes on each side: memcpy reads and writes each byte it copies.
void copy(benchmark::State& state) {
    const size_t bytesPerPixel = size_t((state.range(0) + 1) / 8);
    const size_t width = size_t(state.range(1)), height = size_t(state.range(2));
    const size_t divisor = size_t(state.range(3));
    const size_t read = (width / divisor) * (height / divisor) * sizeof(vec3), written = width * height * bytesPerPixel;
    std::vector<uint8_t> from((read + written) / 2, 1), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter(double(state.iterations()) * double(read + written),
                                                   benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bpp", "w", "h", "target/"});
    for (int divisor : {1, 16})
        for (int bpp : {32, 24, 16, 15})
            for (auto [w, h] : {std::pair{640, 480}, std::pair{1024, 768}}) b->Args({bpp, w, h, divisor});
    b->Unit(benchmark::kMicrosecond);
}

void presenters(benchmark::State& state) { present<false>(state); }
void reference(benchmark::State& state) { present<true>(state); }

}  // namespace

BENCHMARK(presenters)->Apply(sizes);
BENCHMARK(reference)->Apply(sizes);
BENCHMARK(copy)->Apply(sizes);

BENCHMARK_MAIN();
