// The scene-wide ray query alone: closestHit on the primary rays of the start view at 640 x 480,
// built as the renderer builds them (pixel centre unprojected at depth 0 and at depth 1, no
// jitter). One iteration fires the whole frame; items are rays.

#include <vector>

#include <benchmark/benchmark.h>
#include <glm/vec4.hpp>

#include "scene/camera.h"
#include "scene/geometry.h"

namespace {

struct StartView {
    Scene scene;
    std::vector<Ray> rays;
};

const StartView& startView() {
    static const StartView view = [] {
        StartView v;
        Camera camera = initialCamera;
        initScene(v.scene, camera, ModeSize{640, 480});
        updateView(camera, v.scene);
        const SceneHeader& h = v.scene.header;
        const float width = float(h.renderWidth), height = float(h.renderHeight);
        auto unproject = [&](float px, float py, float depth) {
            const glm::vec4 p = h.inverseViewProjection * glm::vec4(2.0f * px / width - 1.0f, 1.0f - 2.0f * py / height,
                                                                    depth, 1.0f);
            return vec3(p) / p.w;
        };
        for (int y = 0; y < h.renderHeight; ++y) {
            for (int x = 0; x < h.renderWidth; ++x) {
                const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                v.rays.push_back(makeRay(unproject(px, py, 0.0f), unproject(px, py, 1.0f)));
            }
        }
        return v;
    }();
    return view;
}

void closestHitStartView(benchmark::State& state) {
    const StartView& view = startView();
    int64_t hits = 0;
    for (auto _ : state) {
        for (const Ray& ray : view.rays) {
            const HitRecord r = closestHit(view.scene, ray);
            hits += r.hit;
            benchmark::DoNotOptimize(r);
        }
    }
    const double rays = double(state.iterations()) * double(view.rays.size());
    state.SetItemsProcessed(int64_t(rays));
    state.counters["time_per_ray"] = benchmark::Counter(rays, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["hit_share"] = double(hits) / rays;
}

}  // namespace

BENCHMARK(closestHitStartView)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
