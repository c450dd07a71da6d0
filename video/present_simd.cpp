// The presenters' pixel conversion for every x86-64 instruction set Highway knows, one chosen
// at run time. A lane gives what toByte and the format's packing give: the channel times 255
// (the build forbids fused multiply-adds), clamped to [0, 255] by a minimum and a maximum (the
// same as toByte's 0 unless the channel is above 0 and 255 unless it is below 1, so NaN gives
// 255), truncation toward zero, then shifts and ors. Where vectors hold sixteen floats the
// pixels are converted in memory order and then sorted.
// The last few pixels of a run, fewer than a vector, take the same steps one at a time.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "video/present_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include <cstring>

#include "video/detail/pixel_convert.h"
#include "video/tobyte.h"

#ifndef LUMEN_PRESENT_SIMD_ONCE
#define LUMEN_PRESENT_SIMD_ONCE
namespace presentsimd {

enum Format { format32, format24, format16, format15 };

template <Format f>
void storeOne(uint32_t r, uint32_t g, uint32_t b, uint8_t* out) {
    uint32_t word;
    if constexpr (f == format16)
        word = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    else if constexpr (f == format15)
        word = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    else
        word = r << 16 | g << 8 | b;
    constexpr size_t bytes = f == format32 ? 4 : f == format24 ? 3 : 2;
    std::memcpy(out, &word, bytes);
}

}  // namespace presentsimd
#endif

HWY_BEFORE_NAMESPACE();
namespace presentsimd {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Truncation toward zero of values known to lie in [0, 255]: on x86 the bare instruction, without
// the fix-up ConvertTo adds for values beyond the integers' range.
template <class DI, class V>
HWY_INLINE hn::Vec<DI> truncateSmall(DI di, V v) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
    (void)di;
#if HWY_TARGET <= HWY_AVX3
    return hn::Vec<DI>{_mm512_cvttps_epi32(v.raw)};
#elif HWY_TARGET <= HWY_AVX2
    return hn::Vec<DI>{_mm256_cvttps_epi32(v.raw)};
#else
    return hn::Vec<DI>{_mm_cvttps_epi32(v.raw)};
#endif
#else
    return hn::ConvertTo(di, v);
#endif
}

// toByte's clamp as a minimum and a maximum of the scaled channel: c * 255 lies in [0, 255]
// exactly when c does in [0, 1], Min (NaN, 255) is 255 on every target (x86 returns its second
// operand, the portable targets the number), and the maximum then sees no NaN.
template <class DF, class V>
HWY_INLINE auto channelBytes(DF df, V c) {
    const hn::RebindToSigned<DF> di;
    const V scaled = hn::Mul(c, hn::Set(df, 255.0f));
    return truncateSmall(di, hn::Max(hn::Min(scaled, hn::Set(df, 255.0f)), hn::Zero(df)));
}

// The words of 32, 16 and 15 bits from the channels' bytes, stored from `out` on.
template <Format f, class DI, class VI>
HWY_INLINE void storeWords(DI di, VI R, VI G, VI B, uint8_t* out) {
    if constexpr (f == format32) {
        hn::StoreU(hn::Or(hn::Or(hn::ShiftLeft<16>(R), hn::ShiftLeft<8>(G)), B), di, reinterpret_cast<int32_t*>(out));
    } else {
        const hn::Rebind<uint16_t, DI> d16;
        const auto word = f == format16
                              ? hn::Or(hn::Or(hn::ShiftLeft<11>(hn::ShiftRight<3>(R)), hn::ShiftLeft<5>(hn::ShiftRight<2>(G))),
                                       hn::ShiftRight<3>(B))
                              : hn::Or(hn::Or(hn::ShiftLeft<10>(hn::ShiftRight<3>(R)), hn::ShiftLeft<5>(hn::ShiftRight<3>(G))),
                                       hn::ShiftRight<3>(B));
        hn::StoreU(hn::DemoteTo(d16, word), d16, reinterpret_cast<uint16_t*>(out));
    }
}

#if HWY_TARGET <= HWY_AVX3
// Where vectors hold sixteen floats, sixteen pixels are three vectors of their floats in
// memory order, converted as they lie and then sorted with two-source permutes: fewer steps
// than taking the channels apart first. Picks says, for each of three result vectors, which
// of the 48 converted values each lane takes: the first permute picks among the first two
// vectors, the second keeps those or takes from the third.
struct Picks {
    alignas(64) int32_t firstTwo[3][16];
    alignas(64) int32_t third[3][16];
};
template <class Source>
constexpr Picks picksOf(Source source) {
    Picks p{};
    for (int q = 0; q < 3; ++q)
        for (int lane = 0; lane < 16; ++lane) {
            const int k = source(q, lane);
            p.firstTwo[q][lane] = k < 32 ? k : 0;
            p.third[q][lane] = k < 32 ? lane : 16 + (k - 32);
        }
    return p;
}
// The red, green and blue of the sixteen pixels.
constexpr Picks channelPicks = picksOf([](int q, int lane) { return 3 * lane + q; });
// The bytes of sixteen 24-bit pixels, blue, green, red each, sixteen to a vector.
constexpr Picks bgrPicks = picksOf([](int q, int lane) {
    const int j = 16 * q + lane;
    return 3 * (j / 3) + 2 - j % 3;
});

// How far ahead of the conversion its floats are asked for, in floats (6 KiB): the source is
// several times the size of the nearer caches, and the processor's own prefetching alone leaves
// the loads waiting on the outer cache. A prefetch past the end fetches nothing wrongly.
constexpr size_t prefetchAhead = 1536;

HWY_INLINE __m512i pick(const __m512i (&v)[3], const Picks& p, int q) {
    const __m512i firstTwo = _mm512_permutex2var_epi32(v[0], _mm512_load_si512(p.firstTwo[q]), v[1]);
    return _mm512_permutex2var_epi32(firstTwo, _mm512_load_si512(p.third[q]), v[2]);
}
#endif

template <Format f>
void convert(const vec3* source, uint32_t count, uint8_t* out) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    using VI = hn::Vec<decltype(di)>;
    const size_t lanes = hn::Lanes(df);
    const float* in = &source->r;
    constexpr size_t bytes = f == format32 ? 4 : f == format24 ? 3 : 2;
    size_t i = 0;
#if HWY_TARGET <= HWY_AVX3
    for (; i + 16 <= count; i += 16) {
        for (int line = 0; line < 3; ++line)
            _mm_prefetch(reinterpret_cast<const char*>(in + 3 * i + 16 * line + prefetchAhead), _MM_HINT_T0);
        // Written out: a loop here keeps the vectors in memory.
        const __m512i v[3] = {channelBytes(df, hn::LoadU(df, in + 3 * i)).raw,
                              channelBytes(df, hn::LoadU(df, in + 3 * i + 16)).raw,
                              channelBytes(df, hn::LoadU(df, in + 3 * i + 32)).raw};
        if constexpr (f == format24) {
            uint8_t* const at = out + 3 * i;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm512_cvtepi32_epi8(pick(v, bgrPicks, 0)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm512_cvtepi32_epi8(pick(v, bgrPicks, 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), _mm512_cvtepi32_epi8(pick(v, bgrPicks, 2)));
        } else {
            storeWords<f>(di, VI{pick(v, channelPicks, 0)}, VI{pick(v, channelPicks, 1)}, VI{pick(v, channelPicks, 2)},
                          out + bytes * i);
        }
    }
#endif
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<decltype(df)> r, g, b;
        hn::LoadInterleaved3(df, in + 3 * i, r, g, b);
        const VI R = channelBytes(df, r), G = channelBytes(df, g), B = channelBytes(df, b);
        if constexpr (f == format24) {
            const hn::Rebind<uint8_t, decltype(df)> d8;
            hn::StoreInterleaved3(hn::DemoteTo(d8, B), hn::DemoteTo(d8, G), hn::DemoteTo(d8, R), d8, out + 3 * i);
        } else {
            storeWords<f>(di, R, G, B, out + bytes * i);
        }
    }
    for (; i < count; ++i) storeOne<f>(toByte(source[i].r), toByte(source[i].g), toByte(source[i].b), out + bytes * i);
}

void convert32(const vec3* s, uint32_t n, uint8_t* o) { convert<format32>(s, n, o); }
void convert24(const vec3* s, uint32_t n, uint8_t* o) { convert<format24>(s, n, o); }
void convert16(const vec3* s, uint32_t n, uint8_t* o) { convert<format16>(s, n, o); }
void convert15(const vec3* s, uint32_t n, uint8_t* o) { convert<format15>(s, n, o); }

}  // namespace HWY_NAMESPACE
}  // namespace presentsimd
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace presentsimd {
HWY_EXPORT(convert32);
HWY_EXPORT(convert24);
HWY_EXPORT(convert16);
HWY_EXPORT(convert15);
}  // namespace presentsimd

namespace {
// Named unqualified, found through the namespace: where only one instruction set is compiled,
// the dispatch becomes a direct call that puts that set's namespace before the name.
using namespace presentsimd;
void dispatch32(const vec3* s, uint32_t n, uint8_t* o) { HWY_DYNAMIC_DISPATCH(convert32)(s, n, o); }
void dispatch24(const vec3* s, uint32_t n, uint8_t* o) { HWY_DYNAMIC_DISPATCH(convert24)(s, n, o); }
void dispatch16(const vec3* s, uint32_t n, uint8_t* o) { HWY_DYNAMIC_DISPATCH(convert16)(s, n, o); }
void dispatch15(const vec3* s, uint32_t n, uint8_t* o) { HWY_DYNAMIC_DISPATCH(convert15)(s, n, o); }
}  // namespace

PixelConverter pixelConverter(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 32: return dispatch32;
    case 24: return dispatch24;
    case 16: return dispatch16;
    case 15: return dispatch15;
    default: return nullptr;
    }
}
#endif
