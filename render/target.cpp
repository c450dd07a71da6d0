// Render targets and primary rays. Every sample of a pixel starts at the unjittered pixel centre
// on the depth-0 plane and ends at a jittered point on the far plane; the generator is drawn in
// a fixed order (row jitter, column jitter, then the depth-of-field offsets sz, sy, sx when the
// aperture is open, then whatever the shading draws), so a sequence of calls always gives the
// same picture.

#include "render/render.h"

namespace {

// The world point at normalised depth `depth` under the pixel position (px, py), measured in
// pixels from the top-left corner of a width x height picture.
vec3 unproject(const mat4& m, float px, float py, float depth, float width, float height) {
    const float nx = 2.0f * px / width - 1.0f;
    const float ny = 1.0f - 2.0f * py / height;
    const glm::vec4 r = m[0] * nx + m[1] * ny + m[2] * depth + m[3];
    return vec3(r.x / r.w, r.y / r.w, r.z / r.w);
}

// In [-1, 0.99215686].
float signedUnit(Random& random) { return 2.0f * randomUnit(random) - 1.0f; }

}  // namespace

RenderTarget::RenderTarget(const Scene& scene, int32_t width, int32_t height, Random& random)
    : scene(&scene),
      width(width),
      height(height),
      pixels(size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0), vec3(0.0f)),
      shading{&scene, &random} {}

void RenderTarget::renderRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    renderPixels(shading, width, height, TileRect{x0, y0, x1, y1}, pixels.data() + size_t(y0) * size_t(width) + size_t(x0),
                 size_t(width));
}

void renderPixels(const ShadingContext& shading, int32_t width, int32_t height, const TileRect& rect, vec3* out,
                  size_t stride) {
    const Scene* scene = shading.scene;
    const int32_t x0 = rect.x0, y0 = rect.y0, x1 = rect.x1, y1 = rect.y1;
    const SceneHeader& header = scene->header;
    const mat4& inverse = header.inverseViewProjection;
    const float w = float(width);
    const float h = float(height);
    const float aperture = header.aperture;
    const float focusFactor = header.focusFactor;
    const int32_t samples = header.samplesPerPixel;
    Random& random = *shading.random;

    // The picture's extent on the depth-0 plane; the depth-of-field offsets scale with it.
    const vec3 span = unproject(inverse, w - 0.5f, h - 0.5f, 0.0f, w, h) - unproject(inverse, 0.5f, 0.5f, 0.0f, w, h);

    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) {
            const vec3 centre = unproject(inverse, float(x) + 0.5f, float(y) + 0.5f, 0.0f, w, h);
            vec3 sum(0.0f);
            for (int32_t s = 0; s < samples; ++s) {
                const float jy = float(y) + 0.5f * signedUnit(random);
                const float jx = float(x) + 0.5f * signedUnit(random);
                vec3 start = centre;
                vec3 end = unproject(inverse, jx + 0.5f, jy + 0.5f, 1.0f, w, h);
                if (aperture != 0.0f) {
                    const float sz = signedUnit(random);
                    const float sy = signedUnit(random);
                    const float sx = signedUnit(random);
                    const vec3 d(aperture * sx * span.x, aperture * sy * span.y, aperture * sz * span.z);
                    start += d;
                    end -= focusFactor * d;
                }
                const Ray ray = makeRay(start, end);
                if (shading.rayCounts) ++shading.rayCounts->primary;
                const HitRecord hit = closestHit(*scene, ray);
                if (hit.hit) sum += shading.shade(ray, hit);
            }
            out[size_t(y - y0) * stride + size_t(x - x0)] = sum / float(samples);
        }
    }
}

void stretchPreview(RenderTarget& full, const RenderTarget& preview) {
    const int32_t W = full.width, H = full.height;
    const int32_t w = preview.width, h = preview.height;
    for (int32_t i = 0; i < H; ++i) {
        const int32_t sy = (i * h) / H;
        for (int32_t x = 0; x < W; ++x) {
            const int32_t sx = (x * w) / W;
            full.pixels[size_t(i) * size_t(W) + size_t(x)] = preview.pixels[size_t(sy) * size_t(w) + size_t(sx)];
        }
    }
}
