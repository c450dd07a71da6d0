// Lighting and shading of hits. directLight sums ambient light and the point lights in range,
// each with a smooth falloff, the cosine term and the fraction of its shadow rays that get
// through. shade adds one level of glossy reflection whose hits are lit and reflected once more;
// the level below that takes the reached surface's plain colour. Draws from the generator, in
// order: directLight's shadow rays, then each reflection sample's jitter index followed by the
// draws of the shading of what it hit.

#include "render/render.h"
#include "scene/vector_math.h"

using vecmath::divided;
using vecmath::dot;
using vecmath::length;
using vecmath::normalise;

namespace {

// The weights of the shadow direction's blend from a jitter direction towards the light:
// 1 - 0.9 evaluated in single precision, and 0.9.
constexpr float shadowJitterWeight = 0.100000024f;
constexpr float shadowLightWeight = 0.9f;
constexpr float shadowOffset = 0.01f;
constexpr float reflectionOffset = 0.001f;
constexpr float reflectionLength = 100.0f;
constexpr int32_t shadowBatch = 8;  // shadow rays set up together, and lights waiting on them

// 0 at u <= 0, 1 at u >= 1, smooth between (a value that is not a number passes through).
float smoothstep(float u) {
    if (u < 0.0f) return 0.0f;
    if (u > 1.0f) return 1.0f;
    return u * u * (3.0f - 2.0f * u);
}

HitRecord traceReflection(const ShadingContext& context, const Ray& ray) {
    if (context.rayCounts) ++context.rayCounts->reflection;
    return closestHit(*context.scene, ray);
}

// The occlusion query's hint slot of each light's shadow rays on this thread (the first lights';
// the others' rays go without).
constexpr size_t hintedLights = 64;
thread_local int32_t shadowHints[hintedLights];

// A shadow ray needs only whether anything blocks it, not the nearest blocker; `hint` is its
// light's slot, or null.
bool shadowBlocked(const ShadingContext& context, const Ray& ray, int32_t* hint) {
    if (context.rayCounts) ++context.rayCounts->shadow;
    return occluded(*context.scene, ray, hint);
}

const vec3& jitterDirection(const ShadingContext& context) {
    const std::vector<vec3>& directions = context.scene->jitterDirections;
    return directions[context.random->next() % uint32_t(directions.size())];
}

// The reflection samples of `hit` along the mirror direction of `ray`, blurred by the gloss.
// The first level (`secondary` false) lights and reflects what its rays hit; the second lights
// it and adds its plain colour times its reflect weight.
vec3 reflectSamples(const ShadingContext& context, const Ray& ray, const HitRecord& hit, bool secondary) {
    const Material& material = hit.material;
    const vec3& c = material.color;
    const float t = 0.5f * material.gloss + 0.5f;
    const vec3 n = normalise(hit.normal);
    const vec3& d = ray.direction;
    const vec3 r = d - 2.0f * dot(d, n) * n;
    const vec3 origin = hit.position + reflectionOffset * n;
    const SceneHeader& header = context.scene->header;
    const int32_t samples = secondary ? header.secondaryReflectionSamples : header.reflectionSamples;

    vec3 sum(0.0f);
    for (int32_t i = 0; i < samples; ++i) {
        vec3 direction = r;
        if (t != 1.0f) direction = normalise((1.0f - t) * jitterDirection(context) + t * r);
        const Ray reflected = makeRay(origin, origin + reflectionLength * direction);
        const HitRecord h = traceReflection(context, reflected);
        vec3 sample = 0.5f * c;
        if (h.hit) {
            const Material& m = h.material;
            if (secondary) {
                sample += m.diffuse * context.directLight(reflected, h);
                sample += m.reflect * m.color;
            } else {
                if (m.diffuse != 0.0f) sample += m.diffuse * context.directLight(reflected, h);
                if (m.reflect != 0.0f) sample += m.reflect * context.secondaryReflection(reflected, h);
            }
        }
        sum += sample;
    }
    return material.baseMix * c + (1.0f - material.baseMix) * (sum / float(samples));
}

}  // namespace

vec3 ShadingContext::directLight(const Ray&, const HitRecord& hit) const {
    const SceneHeader& header = scene->header;
    const vec3& p = hit.position;
    const vec3& n = hit.normal;
    const int32_t k = header.shadowSamples;
    const vec3 origin = p + shadowOffset * n;

    // The shadow rays of several lights are set up together and then traced: tracing draws
    // nothing, so drawing every jitter first keeps the generator's order. A light is summed once
    // all its rays are traced, so the lights add up in their order.
    struct Pending {
        const Light* source;
        vec3 l;
        float dist;
        int32_t blocked;
        int32_t* hint;  // the light's occlusion hint slot, or null
    };
    Pending pending[shadowBatch];
    int32_t pendingCount = 0;
    vec3 ends[shadowBatch];
    int32_t rayLight[shadowBatch];  // the pending light of each ray
    int32_t rayCount = 0;
    vec3 light = header.ambient;

    auto sum = [&](const Pending& q) {
        if (q.blocked == k) return;
        const Light& source = *q.source;
        const float R = source.radius;
        const float falloff = smoothstep((q.dist - R) / ((1.0f - source.softness) * R - R));
        float cosine = dot(q.l, n);
        if (!(cosine > 0.0f)) cosine = 0.0f;
        const float visible = 1.0f - float(q.blocked) / float(k);
        light += source.color * falloff * cosine * visible;
    };
    // Traces the rays set up so far and sums the lights they complete; `open` (the light whose
    // rays are still being drawn) stays pending.
    auto trace = [&](bool open) {
        Ray rays[shadowBatch];
        makeRays(origin, ends, rayCount, rays);
        for (int32_t i = 0; i < rayCount; ++i)
            if (shadowBlocked(*this, rays[i], pending[rayLight[i]].hint)) ++pending[rayLight[i]].blocked;
        rayCount = 0;
        const int32_t done = open ? pendingCount - 1 : pendingCount;
        for (int32_t i = 0; i < done; ++i) sum(pending[i]);
        if (open) pending[0] = pending[pendingCount - 1];
        pendingCount -= done;
    };

    for (const Light& source : scene->lights) {
        const vec3 v = source.position - p;
        const float dist = length(v);
        if (dist > source.radius) continue;
        const vec3 l = divided(v, dist);
        if (k <= 0) {
            sum(Pending{&source, l, dist, 0, nullptr});
            continue;
        }
        // Field by field: a record put together on the stack and then copied whole stalls on
        // forwarding the small stores into the copy's wide loads.
        Pending& q = pending[pendingCount++];
        q.source = &source;
        q.l = l;
        q.dist = dist;
        q.blocked = 0;
        const size_t index = size_t(&source - scene->lights.data());
        q.hint = index < hintedLights ? &shadowHints[index] : nullptr;
        for (int32_t i = 0; i < k; ++i) {
            const vec3 direction = normalise(shadowJitterWeight * jitterDirection(*this) + shadowLightWeight * l);
            ends[rayCount] = origin + dist * direction;
            rayLight[rayCount++] = pendingCount - 1;
            if (rayCount == shadowBatch) trace(i + 1 < k);
        }
        if (pendingCount == shadowBatch) trace(false);
    }
    trace(false);
    return light * hit.material.color;
}

vec3 ShadingContext::shade(const Ray& ray, const HitRecord& hit) const {
    const Material& m = hit.material;
    vec3 colour(0.0f);
    if (m.diffuse != 0.0f) colour += m.diffuse * directLight(ray, hit);
    if (m.reflect != 0.0f) colour += m.reflect * reflection(ray, hit);
    if (m.pattern == 1) {
        // Checkerboard cells 1 / 1.4 wide; the remainder keeps the dividend's sign.
        const int32_t a = int32_t(1.4f * hit.position.x + 10.0f);
        const int32_t b = int32_t(1.4f * hit.position.z + 10.0f);
        const int32_t k = (a + b) % 2;
        colour *= 0.4f + 0.2f * float(k);
    }
    return colour;
}

vec3 ShadingContext::reflection(const Ray& ray, const HitRecord& hit) const {
    return reflectSamples(*this, ray, hit, false);
}

vec3 ShadingContext::secondaryReflection(const Ray& ray, const HitRecord& hit) const {
    return reflectSamples(*this, ray, hit, true);
}
