#pragma once
// Render targets and shading. renderRect casts jittered primary rays through each pixel of a
// rectangle, shades their hits and writes the average; the draws from the generator follow a
// fixed order so a given sequence of calls gives the same picture on every run.

#include <cstdint>
#include <vector>

#include "render/random.h"
#include "scene/geometry.h"
#include "scene/scene.h"

// Rays cast, by purpose. Only counted when a ShadingContext is given a RayCounts (benchmarks).
struct RayCounts {
    uint64_t primary = 0;
    uint64_t shadow = 0;
    uint64_t reflection = 0;

    uint64_t total() const { return primary + shadow + reflection; }
};

// The receiver of the shading operations. It reads the scene and draws from `random`.
struct ShadingContext {
    const Scene* scene;
    Random* random;
    RayCounts* rayCounts = nullptr;

    vec3 directLight(const Ray& ray, const HitRecord& hit) const;
    vec3 shade(const Ray& ray, const HitRecord& hit) const;
    vec3 reflection(const Ray& ray, const HitRecord& hit) const;
    vec3 secondaryReflection(const Ray& ray, const HitRecord& hit) const;
};

struct TileRect {
    int32_t x0, y0, x1, y1;  // x0 <= x < x1, y0 <= y < y1
};

// Renders the pixels of `rect` of a width x height picture into `out`, which holds the pixel
// (x0, y0), its rows `stride` pixels apart. Allocates nothing.
void renderPixels(const ShadingContext& shading, int32_t width, int32_t height, const TileRect& rect, vec3* out,
                  size_t stride);

struct RenderTarget {
    const Scene* scene;
    int32_t width;
    int32_t height;
    std::vector<vec3> pixels;  // width x height, row-major, row 0 at the top
    ShadingContext shading;

    // All pixels black; the shading draws from `random`.
    RenderTarget(const Scene& scene, int32_t width, int32_t height, Random& random = programRandom());

    // Renders and overwrites every pixel with x0 <= x < x1 and y0 <= y < y1. Allocates nothing.
    void renderRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
};

// Overwrites every pixel of `full` with the nearest pixel of `preview`.
void stretchPreview(RenderTarget& full, const RenderTarget& preview);
