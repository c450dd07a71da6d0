#pragma once
// Shared pieces of the video tests: render targets of a given size and content, frames in
// memory, the pixel positions the score text should cover, and a freshly powered-on machine.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/program.h"
#include "pc/machine.h"
#include "render/render.h"
#include "video/images.h"
#include "video/present.h"
#include "video/vbe.h"

inline const Scene& emptyScene() {
    static const Scene scene;
    return scene;
}

inline RenderTarget filledTarget(int32_t width, int32_t height, vec3 colour) {
    RenderTarget target(emptyScene(), width, height);
    for (vec3& p : target.pixels) p = colour;
    return target;
}

// Channel values of every kind the conversion must handle: the ends of the range, values just
// inside and outside it, NaN, infinities, negative zero and ordinary values.
inline RenderTarget randomTarget(int32_t width, int32_t height, uint32_t seed) {
    RenderTarget target(emptyScene(), width, height);
    std::mt19937 random(seed);
    const float specials[] = {0.0f, -0.0f, 1.0f, 0.999f, 1.0001f, -0.5f, 7.0f,
                              std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e-30f, 0.99999994f, 1e-40f};
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto channel = [&] {
        return random() % 8 == 0 ? specials[random() % (sizeof specials / sizeof specials[0])] : unit(random);
    };
    for (vec3& p : target.pixels) p = vec3(channel(), channel(), channel());
    return target;
}

// A frame in memory with its Surface.
struct TestFrame {
    std::vector<uint8_t> bytes;
    Surface surface;
    uint32_t bytesPerPixel;

    TestFrame(uint32_t width, uint32_t height, uint32_t bitsPerPixel, uint8_t fill = 0xA5)
        : bytes(size_t(width) * height * ((bitsPerPixel + 1) / 8), fill),
          surface{bytes.data(), width, height},
          bytesPerPixel((bitsPerPixel + 1) / 8) {}
    TestFrame(const TestFrame& other) : bytes(other.bytes), surface{bytes.data(), other.surface.width, other.surface.height}, bytesPerPixel(other.bytesPerPixel) {}
    TestFrame& operator=(const TestFrame&) = delete;

    std::vector<uint8_t> pixel(uint32_t x, uint32_t y) const {
        const auto at = bytes.begin() + std::ptrdiff_t((size_t(y) * surface.width + x) * bytesPerPixel);
        return {at, at + bytesPerPixel};
    }
};

// Equal byte arrays of pictures `width` pixels wide, or the first pixel where they differ.
inline ::testing::AssertionResult samePicture(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                                              uint32_t width, uint32_t bytesPerPixel) {
    if (actual.size() != expected.size()) return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i]) {
            const size_t pixel = i / bytesPerPixel;
            return ::testing::AssertionFailure() << "first difference at pixel (" << pixel % width << ", " << pixel / width
                                                 << "), byte " << i % bytesPerPixel << ": " << int(actual[i]) << " instead of "
                                                 << int(expected[i]);
        }
    return ::testing::AssertionSuccess();
}

inline MouseState mouseAt(uint32_t x, uint32_t y) { return MouseState{true, 0, x, y, 16}; }
inline const MouseState noMouse{};

// The screen pixels of the font pixels with a non-zero index, with that index, when the
// characters of a text are drawn at the given columns from row `top`: "." is 2 columns wide.
inline std::vector<std::pair<std::pair<int32_t, int32_t>, uint8_t>> glyphPixels(const std::string& characters,
                                                                               const std::vector<int32_t>& columns,
                                                                               int32_t top) {
    std::vector<std::pair<std::pair<int32_t, int32_t>, uint8_t>> pixels;
    for (size_t i = 0; i < characters.size(); ++i) {
        const bool point = characters[i] == '.';
        const int32_t fontColumn = point ? 80 : 8 * (characters[i] - '0');
        for (int32_t r = 0; r < 8; ++r)
            for (int32_t k = 0; k < (point ? 2 : 8); ++k) {
                const uint8_t index = digitFont.pixels[size_t(r) * 82 + size_t(fontColumn + k)];
                if (index != 0) pixels.push_back({{columns[i] + k, top + r}, index});
            }
    }
    return pixels;
}

// A powered-on machine with `card` and a driver as the program starts with it.
inline void freshMachine(pc::Card card) {
    pc::machineReset(pc::MachineProfile{card, true, true});
    programReset();
}

inline pc::VideoState screenMode() {
    pc::ScreenSnapshot snapshot;
    pc::takeSnapshot(snapshot);
    return snapshot.video;
}
