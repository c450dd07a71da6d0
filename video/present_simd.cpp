// The presenters' pixel conversion for every x86-64 instruction set Highway knows, one chosen
// at run time. A lane does what toByte and the format's packing do, operation for operation:
// the channel times 255 (the build forbids fused multiply-adds), 0 unless the channel is above
// 0, 255 unless it is below 1 (so NaN gives 255), truncation toward zero, then shifts and ors.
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

template <class DF, class V>
HWY_INLINE auto channelBytes(DF df, V c) {
    const hn::RebindToSigned<DF> di;
    const V scaled = hn::Mul(c, hn::Set(df, 255.0f));
    const V positive = hn::IfThenElseZero(hn::Gt(c, hn::Zero(df)), scaled);
    return hn::ConvertTo(di, hn::IfThenElse(hn::Lt(c, hn::Set(df, 1.0f)), positive, hn::Set(df, 255.0f)));
}

template <Format f>
void convert(const vec3* source, uint32_t count, uint8_t* out) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const size_t lanes = hn::Lanes(df);
    const float* in = &source->r;
    size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<decltype(df)> r, g, b;
        hn::LoadInterleaved3(df, in + 3 * i, r, g, b);
        const auto R = channelBytes(df, r), G = channelBytes(df, g), B = channelBytes(df, b);
        if constexpr (f == format32) {
            const auto word = hn::Or(hn::Or(hn::ShiftLeft<16>(R), hn::ShiftLeft<8>(G)), B);
            hn::StoreU(word, di, reinterpret_cast<int32_t*>(out + 4 * i));
        } else if constexpr (f == format24) {
            const hn::Rebind<uint8_t, decltype(df)> d8;
            hn::StoreInterleaved3(hn::DemoteTo(d8, B), hn::DemoteTo(d8, G), hn::DemoteTo(d8, R), d8, out + 3 * i);
        } else {
            const hn::Rebind<uint16_t, decltype(df)> d16;
            const auto word = f == format16
                                  ? hn::Or(hn::Or(hn::ShiftLeft<11>(hn::ShiftRight<3>(R)), hn::ShiftLeft<5>(hn::ShiftRight<2>(G))),
                                           hn::ShiftRight<3>(B))
                                  : hn::Or(hn::Or(hn::ShiftLeft<10>(hn::ShiftRight<3>(R)), hn::ShiftLeft<5>(hn::ShiftRight<3>(G))),
                                           hn::ShiftRight<3>(B));
            hn::StoreU(hn::DemoteTo(d16, word), d16, reinterpret_cast<uint16_t*>(out + 2 * i));
        }
    }
    constexpr size_t bytes = f == format32 ? 4 : f == format24 ? 3 : 2;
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
