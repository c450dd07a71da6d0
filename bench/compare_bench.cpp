// The ray queries and the renderer side by side, in one run, on the same work: camera rays of
// the start view at 640 x 480 (as the renderer casts them) and the shadow rays of their hits,
// through the plain walk, the fast query (for shadow rays also its occlusion query, with its
// hints by direction and, as shading casts them, with a hint slot for each light) and
// Embree 3's single-ray queries (closest hit for camera rays, occlusion for shadow rays); renderRect on the same centre tiles from the same
// generator states, plain and fast, on one thread and on all cores (as the program's tile passes
// render them, one tile per thread, and from a shared queue); and what a 640 x 480 x 32 tile
// pass spends outside renderRect (the VESA presenter, the copy to the frame buffer and the
// blend), on one thread and in whole tile passes on all cores. The last lines are the ratios.
//
//     build-x/bench/compare_bench
//     bench/ray_queries.sh build-x      (rays per second and, under callgrind, instructions per
//                                       ray of each query: compare_bench --instructions [stride
//                                       [pass...]])

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/refine.h"
#include "app/workers.h"
#include "bench/worker_pool.h"
#include "host/processors.h"
#include "render/render.h"
#include "scene/accel.h"
#include "scene/camera.h"
#include "scene/geometry.h"
#include "video/present.h"

namespace {

constexpr int width = 640, height = 480;

struct Work {
    Scene scene;
    std::vector<Ray> cameraRays;
    std::vector<Ray> shadowRays;
    // The same rays by where they start and end: each shading point's start, where its rays
    // begin in shadowRays (and, last, their count), and every ray's end.
    std::vector<vec3> shadowStarts;
    std::vector<int32_t> shadowFirst;
    std::vector<vec3> shadowEnds;
    std::vector<int32_t> shadowLights;  // the light each shadow ray goes to
    TileGrid grid;
    std::vector<int32_t> tiles;  // the centre tiles every renderRect run renders
};

vec3 unproject(const mat4& m, float px, float py, float depth) {
    const float nx = 2.0f * px / float(width) - 1.0f, ny = 1.0f - 2.0f * py / float(height);
    const glm::vec4 r = m[0] * nx + m[1] * ny + m[2] * depth + m[3];
    return vec3(r.x / r.w, r.y / r.w, r.z / r.w);
}

// Every processor this process may run on, as --threads 0 takes them.
int allCores() { return allowedProcessors(); }

const Work& work() {
    static const Work w = [] {
        Work w;
        Camera camera = initialCamera;
        initScene(w.scene, camera, ModeSize{width, height});
        updateView(camera, w.scene);
        Random random;
        const mat4& m = w.scene.header.inverseViewProjection;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const float jy = float(y) + 0.5f * (2.0f * randomUnit(random) - 1.0f);
                const float jx = float(x) + 0.5f * (2.0f * randomUnit(random) - 1.0f);
                const Ray ray = makeRay(unproject(m, float(x) + 0.5f, float(y) + 0.5f, 0.0f),
                                        unproject(m, jx + 0.5f, jy + 0.5f, 1.0f));
                w.cameraRays.push_back(ray);
                // The shadow rays of the hit, as directLight casts them.
                const HitRecord h = closestHitReference(w.scene, ray);
                if (!h.hit) continue;
                const vec3 origin = h.position + 0.01f * h.normal;
                w.shadowStarts.push_back(origin);
                w.shadowFirst.push_back(int32_t(w.shadowRays.size()));
                for (const Light& light : w.scene.lights) {
                    const int32_t index = int32_t(&light - w.scene.lights.data());
                    const vec3 v = light.position - h.position;
                    const float dist = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                    if (dist > light.radius) continue;
                    const vec3 j = w.scene.jitterDirections[random.next() % w.scene.jitterDirections.size()];
                    const vec3 d = 0.100000024f * j + 0.9f * (v / dist);
                    w.shadowEnds.push_back(origin + dist * (d / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z)));
                    w.shadowRays.push_back(makeRay(origin, w.shadowEnds.back()));
                    w.shadowLights.push_back(index);
                }
            }
        w.shadowFirst.push_back(int32_t(w.shadowRays.size()));
        w.grid = makeTileGrid(width, height);
        const size_t count = size_t(32 * allCores());
        w.tiles.assign(w.grid.tileOrder.begin(), w.grid.tileOrder.begin() + ptrdiff_t(std::min(count, w.grid.tileOrder.size())));
        return w;
    }();
    return w;
}

// Embree's scene: every triangle of every mesh object, as stored.
struct EmbreeScene {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    EmbreeScene() {
        const Scene& s = work().scene;
        // No thread count: any count makes Embree hold a oneTBB parallelism limit for as long as
        // the device lives, and the lowest limit in the process holds, so the program's workers
        // in the forms below would run on one thread. The queries run on the caller's thread.
        device = rtcNewDevice("threads=0");
        scene = rtcNewScene(device);
        rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t n = s.triangles.size();
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, 3 * n));
        auto* index = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, n));
        for (size_t i = 0; i < n; ++i) {
            const Triangle& t = s.triangles[i];
            const vec3 corners[3] = {t.vertex0, t.vertex1, t.vertex2};
            for (size_t c = 0; c < 3; ++c) {
                for (int k = 0; k < 3; ++k) v[(3 * i + c) * 3 + size_t(k)] = corners[c][k];
                index[3 * i + c] = unsigned(3 * i + c);
            }
        }
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    ~EmbreeScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
};

const EmbreeScene& embree() {
    static const EmbreeScene e;
    return e;
}

RTCRay embreeRay(const Ray& r) {
    RTCRay e{};
    e.org_x = r.origin.x, e.org_y = r.origin.y, e.org_z = r.origin.z;
    e.dir_x = r.direction.x, e.dir_y = r.direction.y, e.dir_z = r.direction.z;
    e.tnear = 0.0f;
    e.tfar = std::sqrt(r.segment.x * r.segment.x + r.segment.y * r.segment.y + r.segment.z * r.segment.z);
    e.mask = ~0u;
    return e;
}

void rate(benchmark::State& state, double itemsPerIteration, const char* unit) {
    state.counters[unit] = benchmark::Counter(double(state.iterations()) * itemsPerIteration, benchmark::Counter::kIsRate);
}

// The fast and Embree's occlusion queries answer whether anything blocks a ray; the others
// find the nearest hit.
enum class Query { reference, fast, fastOcclusion, embree, embreeOcclusion };

// One query over the rays; the number of rays that hit something (are blocked).
int64_t castRays(Query query, std::span<const Ray> rays) {
    const Work& w = work();
    const RayAccel& accel = *w.scene.accel.built;
    const EmbreeScene& e = embree();
    int64_t hits = 0;
    for (const Ray& ray : rays) {
        switch (query) {
            case Query::reference: hits += closestHitReference(w.scene, ray).hit; break;
            case Query::fast: hits += closestHitFast(accel, w.scene, ray).hit; break;
            case Query::fastOcclusion: hits += occludedFast(accel, w.scene, ray); break;
            case Query::embree: {
                RTCIntersectContext context;
                rtcInitIntersectContext(&context);
                RTCRayHit rh{};
                rh.ray = embreeRay(ray);
                rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                rtcIntersect1(e.scene, &context, &rh);
                hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                break;
            }
            case Query::embreeOcclusion: {
                RTCIntersectContext context;
                rtcInitIntersectContext(&context);
                RTCRay r = embreeRay(ray);
                rtcOccluded1(e.scene, &context, &r);
                hits += r.tfar < 0.0f;
                break;
            }
        }
    }
    return hits;
}

void castEach(benchmark::State& state, const std::vector<Ray>& rays, Query query) {
    int64_t hits = 0;
    for (auto _ : state) hits += castRays(query, rays);
    benchmark::DoNotOptimize(hits);
    rate(state, double(rays.size()), "rays/s");
}
void cameraRays(benchmark::State& state, Query query) { castEach(state, work().cameraRays, query); }
void shadowRays(benchmark::State& state, Query query) { castEach(state, work().shadowRays, query); }

// The fast occlusion query with a hint slot for each light, as shading casts its shadow rays.
void shadowRaysByLight(benchmark::State& state) {
    const Work& w = work();
    const RayAccel& accel = *w.scene.accel.built;
    std::vector<int32_t> hints(w.scene.lights.size(), 0);
    int64_t hits = 0;
    for (auto _ : state)
        for (size_t i = 0; i < w.shadowRays.size(); ++i)
            hits += occludedFast(accel, w.scene, w.shadowRays[i], &hints[size_t(w.shadowLights[i])]);
    benchmark::DoNotOptimize(hits);
    rate(state, double(w.shadowRays.size()), "rays/s");
}

// The shadow rays of the shading points from their starts and ends, as shading casts them: each
// point's rays set up together, then each cast with its light's hint slot.
void shadowRaysFromPoints(benchmark::State& state) {
    const Work& w = work();
    const RayAccel& accel = *w.scene.accel.built;
    std::vector<int32_t> hints(w.scene.lights.size(), 0);
    std::vector<Ray> rays(w.scene.lights.size());
    int64_t hits = 0;
    for (auto _ : state)
        for (size_t p = 0; p < w.shadowStarts.size(); ++p) {
            const int32_t first = w.shadowFirst[p], count = w.shadowFirst[p + 1] - first;
            makeRays(w.shadowStarts[p], &w.shadowEnds[size_t(first)], count, rays.data());
            for (int32_t i = 0; i < count; ++i)
                hits += occludedFast(accel, w.scene, rays[size_t(i)], &hints[size_t(w.shadowLights[size_t(first + i)])]);
        }
    benchmark::DoNotOptimize(hits);
    rate(state, double(w.shadowRays.size()), "rays/s");
}

// The fast query on the same camera rays on every core at once, each core all of them: how the
// processor itself scales on this work, with no tiles, passes or shared state in the way.
void cameraRaysAllCores(benchmark::State& state) {
    WorkerPool pool(allCores());
    for (auto _ : state) {
        pool.run([](void*, int) {
            const Work& w = work();
            int64_t hits = 0;
            for (const Ray& ray : w.cameraRays) hits += closestHitFast(*w.scene.accel.built, w.scene, ray).hit;
            benchmark::DoNotOptimize(hits);
        }, nullptr);
    }
    rate(state, double(work().cameraRays.size()) * pool.size(), "rays/s");
}

// The fast query against Embree's on the same rays, taken in turns: slice by slice, each slice
// through one query and then the other (the first changing every slice), each timed alone, so
// that any change in the load of the processor's neighbours falls on both alike. Separate
// benchmarks, seconds apart, may each meet a different load. Reports both rates and their
// ratio.
void pairedRays(benchmark::State& state, const std::vector<Ray>& rays, Query fast, Query theirs) {
    constexpr size_t slice = 1024;
    using Clock = std::chrono::steady_clock;
    Clock::duration spent[2] = {};  // fast, Embree
    int64_t answers = 0;
    bool fastFirst = true;
    for (auto _ : state) {
        for (size_t at = 0; at < rays.size(); at += slice) {
            const std::span<const Ray> part(rays.data() + at, std::min(slice, rays.size() - at));
            for (const bool first : {true, false}) {
                const bool isFast = first == fastFirst;
                const Clock::time_point start = Clock::now();
                answers += castRays(isFast ? fast : theirs, part);
                spent[isFast ? 0 : 1] += Clock::now() - start;
            }
            fastFirst = !fastFirst;
        }
    }
    benchmark::DoNotOptimize(answers);
    const double total = double(state.iterations()) * double(rays.size());
    const double fastRate = total / std::chrono::duration<double>(spent[0]).count();
    const double embreeRate = total / std::chrono::duration<double>(spent[1]).count();
    state.counters["fast rays/s"] = fastRate;
    state.counters["embree rays/s"] = embreeRate;
    state.counters["fast/embree"] = fastRate / embreeRate;
}

void cameraRaysPaired(benchmark::State& state) { pairedRays(state, work().cameraRays, Query::fast, Query::embree); }
void shadowRaysPaired(benchmark::State& state) {
    pairedRays(state, work().shadowRays, Query::fastOcclusion, Query::embreeOcclusion);
}

// Under callgrind or bench/step_count (bench/ray_queries.sh): each ray query once over every
// `stride`-th camera and shadow ray (only the passes named, when any are), its instructions
// counted alone; each count is dumped under the name printed here with its number of rays.
// Outside either the client requests do nothing.
int countInstructions(size_t stride, const std::vector<std::string>& only) {
    const Work& w = work();
    (void)embree();
    std::vector<Ray> camera, shadow;
    for (size_t i = 0; i < w.cameraRays.size(); i += stride) camera.push_back(w.cameraRays[i]);
    for (size_t i = 0; i < w.shadowRays.size(); i += stride) shadow.push_back(w.shadowRays[i]);
    const struct {
        const char* name;
        bool cameraRays;
        Query query;
    } passes[] = {
        {"camera-reference", true, Query::reference},  {"camera-fast", true, Query::fast},
        {"camera-embree", true, Query::embree},        {"shadow-reference", false, Query::reference},
        {"shadow-fast", false, Query::fast},           {"shadow-fastOcclusion", false, Query::fastOcclusion},
        {"shadow-embree", false, Query::embreeOcclusion},
    };
    for (const std::string& name : only) {
        if (std::none_of(std::begin(passes), std::end(passes), [&](const auto& pass) { return name == pass.name; })) {
            std::fprintf(stderr, "compare_bench: no pass %s\n", name.c_str());
            return 2;
        }
    }
    std::printf("target %s\n", rayQueryTargetName());
    CALLGRIND_START_INSTRUMENTATION;
    for (const auto& pass : passes) {
        if (!only.empty() && std::find(only.begin(), only.end(), pass.name) == only.end()) continue;
        CALLGRIND_ZERO_STATS;
        const int64_t hits = castRays(pass.query, pass.cameraRays ? camera : shadow);
        CALLGRIND_DUMP_STATS_AT(pass.name);
        std::printf("%s %zu rays %lld hits\n", pass.name, pass.cameraRays ? camera.size() : shadow.size(),
                    static_cast<long long>(hits));
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    return 0;
}

// The centre tiles one after another, each from its seeded generator.
void renderOneThread(benchmark::State& state, bool reference) {
    const Work& w = work();
    Random random;
    RenderTarget target(w.scene, width, height, random);
    setReferenceRayQuery(reference);
    int64_t pixels = 0;
    for (auto _ : state) {
        for (const int32_t tile : w.tiles) {
            const TileRect r = tileRect(w.grid, tile, width, height);
            random.state = tileSeed(tile, 0);
            target.renderRect(r.x0, r.y0, r.x1, r.y1);
            pixels += int64_t(r.x1 - r.x0) * (r.y1 - r.y0);
        }
    }
    setReferenceRayQuery(false);
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}

// What one thread of the forms below renders into: a full-size target with its own generator.
struct Share {
    Random random;
    RenderTarget target;
    explicit Share(const Scene& scene) : target(scene, width, height, random) {}
};

// The same tiles in the earlier form of the program's tile passes: each pass renders as many
// tiles as there are threads, each thread into a full-size target of its own, waits for the
// slowest, then blends them in order. With `frames`, whole 640 x 480 x 32 passes: after the
// tiles and their blends, the frame drawn on the calling thread (the program no longer draws
// frames in bands on the workers) and copied to a frame buffer; it counts the share of the time
// spent outside the tiles' rendering.
void renderAllCores(benchmark::State& state, bool reference, bool frames) {
    const Work& w = work();
    struct Pass {
        const TileGrid* grid;
        std::vector<std::unique_ptr<Share>> shares;
        std::vector<int32_t> tiles;  // this pass's, and who rendered each
        std::vector<int> renderedBy;
        std::atomic<int> next{0};
    };
    Random random;
    RenderTarget full(w.scene, width, height, random);
    std::vector<vec3> accumulation = full.pixels;
    WorkerPool pool(allCores());
    TileGrid grid = w.grid;
    grid.tileOrder = w.tiles;  // the passes run over the centre tiles only
    Pass pass{&grid, {}, {}, {}, {}};
    for (int i = 0; i < pool.size(); ++i) pass.shares.push_back(std::make_unique<Share>(w.scene));
    std::vector<uint8_t> back(size_t(width) * height * 4), screen(back.size());
    const Surface surface{back.data(), uint32_t(width), uint32_t(height)};
    const MouseState mouse{true, 0, 200, 100, 0};
    setReferenceRayQuery(reference);
    using Clock = std::chrono::steady_clock;
    double rendering = 0.0, total = 0.0;
    int64_t pixels = 0;
    for (auto _ : state) {
        RefinementState refinement;
        const auto start = Clock::now();
        while (refinement.tileCounter < int32_t(w.tiles.size())) {
            const auto passStart = Clock::now();
            const int32_t count = int32_t(grid.tileOrder.size());
            pass.tiles.clear();
            for (int i = 0; i < pool.size(); ++i)
                pass.tiles.push_back(grid.tileOrder[size_t((refinement.tileCounter + i) % count)]);
            pass.renderedBy.assign(pass.tiles.size(), 0);
            pass.next = 0;
            pool.run([](void* context, int share) {
                Pass& p = *static_cast<Pass*>(context);
                Share& s = *p.shares[size_t(share)];
                for (size_t i; (i = size_t(p.next.fetch_add(1))) < p.tiles.size();) {
                    const TileRect r = tileRect(*p.grid, p.tiles[i], width, height);
                    s.random.state = tileSeed(p.tiles[i], 0);
                    s.target.renderRect(r.x0, r.y0, r.x1, r.y1);
                    p.renderedBy[i] = share;
                }
            }, &pass);
            rendering += std::chrono::duration<double>(Clock::now() - passStart).count();
            for (size_t i = 0; i < pass.tiles.size(); ++i) {
                const TileRect r = tileRect(grid, pass.tiles[i], width, height);
                const RenderTarget& from = pass.shares[size_t(pass.renderedBy[i])]->target;
                for (int32_t y = r.y0; y < r.y1; ++y)
                    std::copy_n(from.pixels.begin() + y * width + r.x0, r.x1 - r.x0, full.pixels.begin() + y * width + r.x0);
                blendTile(full, accumulation, r, refinement.blendWeight);
                advanceTile(refinement, count);
            }
            if (!frames) continue;
            presentVesa32(surface, full, false, "123456", mouse);
            std::memcpy(screen.data(), back.data(), back.size());
            benchmark::ClobberMemory();
        }
        total += std::chrono::duration<double>(Clock::now() - start).count();
        pixels += int64_t(refinement.tileCounter) * pixelsPerTile;
    }
    setReferenceRayQuery(false);
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
    state.counters["threads"] = double(pool.size());
    if (frames) state.counters["outside"] = total > 0.0 ? 1.0 - rendering / total : 0.0;
}

// ---- Tiles rendered ahead of the blend: the program's form with several threads ----

// The program's workers over the centre tiles, on every core: they render ahead of the blend
// into their ring while this thread blends the ready tiles in order; with `frames`, this
// thread also draws a 640 x 480 x 32 frame after each batch of ready tiles, as the loop
// presents once per pass. `tilesAhead` is the ring's size (0: the program's).
void renderAhead(benchmark::State& state, bool reference, bool frames, int tilesAhead) {
    const Work& w = work();
    Random random;
    RenderTarget full(w.scene, width, height, random);
    std::vector<vec3> accumulation = full.pixels;
    TileGrid grid = w.grid;
    grid.tileOrder = w.tiles;
    TileWorkers workers(w.scene, width, height, allCores(), tilesAhead);
    std::vector<uint8_t> back(size_t(width) * height * 4), screen(back.size());
    const Surface surface{back.data(), uint32_t(width), uint32_t(height)};
    const MouseState mouse{true, 0, 200, 100, 0};
    setReferenceRayQuery(reference);
    RefinementState refinement;  // the counter runs on across iterations, as in a long run
    int64_t pixels = 0, frameCount = 0;
    for (auto _ : state) {
        const int32_t end = refinement.tileCounter + int32_t(w.tiles.size());
        while (refinement.tileCounter < end) {
            workers.renderAhead(w.scene, grid, refinement);
            for (int ready = std::min(workers.waitForTiles(), end - refinement.tileCounter); ready > 0; --ready)
                workers.blendNextTile(full, accumulation, grid, refinement);
            if (!frames) continue;
            presentVesa32(surface, full, false, "123456", mouse);
            std::memcpy(screen.data(), back.data(), back.size());
            benchmark::ClobberMemory();
            ++frameCount;
        }
        pixels += int64_t(w.tiles.size()) * pixelsPerTile;
    }
    setReferenceRayQuery(false);
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
    state.counters["threads"] = double(workers.threads());
    if (frames) state.counters["tiles/frame"] = frameCount > 0 ? double(pixels / pixelsPerTile) / double(frameCount) : 0.0;
}

// ---- end of the render-ahead block ----

// What a 640 x 480 x 32 tile pass does besides renderRect: the presenter draws the whole frame
// into the back buffer, the flip copies it to the frame buffer, the blend mixes one tile.
void outsideRenderRect(benchmark::State& state) {
    const Work& w = work();
    Random random;
    RenderTarget full(w.scene, width, height, random);
    for (size_t i = 0; i < full.pixels.size(); ++i) full.pixels[i] = vec3(float(i % 640) / 640.0f, 0.5f, 1.2f);
    std::vector<vec3> accumulation = full.pixels;
    std::vector<uint8_t> back(size_t(width) * height * 4), screen(back.size());
    const Surface surface{back.data(), uint32_t(width), uint32_t(height)};
    const MouseState mouse{true, 0, 200, 100, 0};
    const TileRect tile = tileRect(w.grid, w.grid.tileOrder[0], width, height);
    for (auto _ : state) {
        blendTile(full, accumulation, tile, 0.8f);
        presentVesa32(surface, full, false, "123456", mouse);
        std::memcpy(screen.data(), back.data(), back.size());
        benchmark::DoNotOptimize(screen.data());
        benchmark::ClobberMemory();
    }
    state.counters["passes/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Every core rendering the same tiles from one shared queue, each thread into a target of its
// own: how the renderer itself scales, without the tile passes' wait for their slowest tile.
void renderQueued(benchmark::State& state, bool reference) {
    const Work& w = work();
    struct Queue {
        const Work* work;
        std::vector<std::unique_ptr<Share>> shares;
        std::atomic<size_t> next{0};
    } queue{&w, {}, {}};
    WorkerPool pool(allCores());
    for (int i = 0; i < pool.size(); ++i) queue.shares.push_back(std::make_unique<Share>(w.scene));
    setReferenceRayQuery(reference);
    int64_t pixels = 0;
    for (auto _ : state) {
        queue.next = 0;
        pool.run([](void* context, int share) {
            Queue& q = *static_cast<Queue*>(context);
            Share& s = *q.shares[size_t(share)];
            for (size_t i; (i = q.next.fetch_add(1)) < q.work->tiles.size();) {
                const int32_t tile = q.work->tiles[i];
                const TileRect r = tileRect(q.work->grid, tile, width, height);
                s.random.state = tileSeed(tile, 0);
                s.target.renderRect(r.x0, r.y0, r.x1, r.y1);
            }
        }, &queue);
        pixels += int64_t(w.tiles.size()) * pixelsPerTile;
    }
    setReferenceRayQuery(false);
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}

// Keeps every run's counters for the ratios printed at the end, by name without the options.
// With repetitions, the median of each benchmark's runs stands for it (reported after them).
class Reporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> counters;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            for (const auto& [name, counter] : run.counters) {
                std::string key = run.run_name.str();
                for (const char* option : {"/min_time", "/real_time"})
                    if (const size_t at = key.find(option); at != std::string::npos) key.erase(at);
                counters[key + " " + name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double get(const std::string& key) const {
        const auto it = counters.find(key);
        return it == counters.end() ? 0.0 : it->second;
    }
};

}  // namespace

BENCHMARK_CAPTURE(cameraRays, reference, Query::reference)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cameraRays, fast, Query::fast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cameraRays, embree, Query::embree)->Unit(benchmark::kMillisecond);
BENCHMARK(cameraRaysPaired)->Unit(benchmark::kMillisecond);
BENCHMARK(cameraRaysAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(shadowRays, reference, Query::reference)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(shadowRays, fast, Query::fast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(shadowRays, fastOcclusion, Query::fastOcclusion)->Unit(benchmark::kMillisecond);
BENCHMARK(shadowRaysByLight)->Unit(benchmark::kMillisecond);
BENCHMARK(shadowRaysFromPoints)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(shadowRays, embree, Query::embreeOcclusion)->Unit(benchmark::kMillisecond);
BENCHMARK(shadowRaysPaired)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderOneThread, reference, true)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(renderOneThread, fast, false)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK_CAPTURE(renderAllCores, reference, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderAllCores, fast, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderAllCores, fastWithFrames, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderAhead, reference, true, false, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderAhead, fast, false, false, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderAhead, fastWithFrames, false, true, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderAhead, fast16Ahead, false, false, 16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderAhead, fast64Ahead, false, false, 64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderAhead, fast1024Ahead, false, false, 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderQueued, reference, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderQueued, fast, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(outsideRenderRect)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--instructions") == 0)
        return countInstructions(argc >= 3 ? size_t(std::max(1, std::atoi(argv[2]))) : 1,
                                 std::vector<std::string>(argv + std::min(argc, 3), argv + argc));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("fast query on %s, %d cores; %zu camera rays, %zu shadow rays, %zu tiles\n", rayQueryTargetName(),
                allCores(), work().cameraRays.size(), work().shadowRays.size(), work().tiles.size());
    (void)embree();  // built before any timing
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto ratio = [&](const char* a, const char* b) {
        const double x = reporter.get(a), y = reporter.get(b);
        return y > 0.0 ? x / y : 0.0;
    };
    const double tilePass = 1.0 / reporter.get("renderOneThread/fast pixels/s") * pixelsPerTile;  // seconds
    const double outside = 1.0 / std::max(reporter.get("outsideRenderRect passes/s"), 1e-9);
    std::printf("camera rays      fast/reference %.2f   fast/embree %.2f\n",
                ratio("cameraRays/fast rays/s", "cameraRays/reference rays/s"),
                ratio("cameraRays/fast rays/s", "cameraRays/embree rays/s"));
    std::printf("shadow rays      fast/reference %.2f   fast/embree %.2f (nearest hit against Embree's occlusion)\n",
                ratio("shadowRays/fast rays/s", "shadowRays/reference rays/s"),
                ratio("shadowRays/fast rays/s", "shadowRays/embree rays/s"));
    std::printf("shadow rays      fast occlusion/reference %.2f   fast occlusion/embree %.2f\n",
                ratio("shadowRays/fastOcclusion rays/s", "shadowRays/reference rays/s"),
                ratio("shadowRays/fastOcclusion rays/s", "shadowRays/embree rays/s"));
    std::printf("taken in turns   camera rays fast/embree %.2f   shadow rays fast occlusion/embree %.2f\n",
                reporter.get("cameraRaysPaired fast/embree"), reporter.get("shadowRaysPaired fast/embree"));
    std::printf("renderRect       fast/reference %.2f on one thread, %.2f on all cores\n",
                ratio("renderOneThread/fast pixels/s", "renderOneThread/reference pixels/s"),
                ratio("renderAllCores/fast pixels/s", "renderAllCores/reference pixels/s"));
    const double passes = ratio("renderAllCores/fast pixels/s", "renderOneThread/fast pixels/s");
    const double queued = ratio("renderQueued/fast pixels/s", "renderOneThread/fast pixels/s");
    std::printf("all cores/one core  tile passes: fast %.2f, reference %.2f (%.2f of %d cores)\n", passes,
                ratio("renderAllCores/reference pixels/s", "renderOneThread/reference pixels/s"), passes / allCores(),
                allCores());
    std::printf("all cores/one core  shared queue: fast %.2f, reference %.2f (%.2f of %d cores)\n", queued,
                ratio("renderQueued/reference pixels/s", "renderOneThread/reference pixels/s"), queued / allCores(),
                allCores());
    const double ahead = ratio("renderAhead/fast pixels/s", "renderOneThread/fast pixels/s");
    std::printf("all cores/one core  rendered ahead: fast %.2f, reference %.2f, fast with frames %.2f (%.2f of %d cores)\n",
                ahead, ratio("renderAhead/reference pixels/s", "renderOneThread/reference pixels/s"),
                ratio("renderAhead/fastWithFrames pixels/s", "renderOneThread/fast pixels/s"), ahead / allCores(),
                allCores());
    std::printf("rendered ahead, fast, by tiles ahead: 16 %.2f, 64 %.2f, program's %.2f, 1024 %.2f\n",
                ratio("renderAhead/fast16Ahead pixels/s", "renderOneThread/fast pixels/s"),
                ratio("renderAhead/fast64Ahead pixels/s", "renderOneThread/fast pixels/s"), ahead,
                ratio("renderAhead/fast1024Ahead pixels/s", "renderOneThread/fast pixels/s"));
    const double rays = ratio("cameraRaysAllCores rays/s", "cameraRays/fast rays/s");
    std::printf("all cores/one core  camera rays, fast query alone: %.2f (%.2f of %d cores)\n", rays, rays / allCores(),
                allCores());
    // Only when both sides ran (a filter may leave either out).
    if (reporter.get("renderOneThread/fast pixels/s") > 0.0 && reporter.get("outsideRenderRect passes/s") > 0.0)
        std::printf("640x480x32 tile pass outside renderRect: %.1f%% (%.0f us of %.0f us) on one thread, %.1f%% on all cores\n",
                    100.0 * outside / (outside + tilePass), outside * 1e6, (outside + tilePass) * 1e6,
                    100.0 * reporter.get("renderAllCores/fastWithFrames outside"));
    return 0;
}
