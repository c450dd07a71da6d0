// The VESA presenters and presentFrame. Each presenter is one template over the pixel format,
// so nothing inside a frame branches on the depth. The scene is drawn row by row: the source
// columns of a row are computed once per frame, a source row is converted to the format once
// and then spread over the screen row, and a screen row that shows the same source row as the
// one above it is a copy of that row. The conversion itself runs many pixels at a time
// (present_simd.cpp). The bars and the panel are converted to each format once
// (the images never change) and copied in as rows. present_reference.cpp draws the same bytes
// the plain way; the tests hold the two equal.

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "video/detail/pixel_convert.h"
#include "video/overlay.h"
#include "video/present.h"
#include "video/vbe.h"
#include "video/vga.h"

static_assert(std::endian::native == std::endian::little, "pixels are stored as little-endian words");

namespace {

struct Format32 {
    static constexpr uint32_t bitsPerPixel = 32;
    static constexpr uint32_t bytes = 4;
    static constexpr uint32_t white = 0xFFFFFFFF;
    static uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
};
struct Format24 {
    static constexpr uint32_t bitsPerPixel = 24;
    static constexpr uint32_t bytes = 3;
    static constexpr uint32_t white = 0xFFFFFF;
    static uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }
};
struct Format16 {
    static constexpr uint32_t bitsPerPixel = 16;
    static constexpr uint32_t bytes = 2;
    static constexpr uint32_t white = 0xFFFF;
    static uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
};
struct Format15 {
    static constexpr uint32_t bitsPerPixel = 15;
    static constexpr uint32_t bytes = 2;
    static constexpr uint32_t white = 0x7FFF;
    static uint32_t pack(uint32_t r, uint32_t g, uint32_t b) { return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3; }
};

// The low F::bytes bytes of `value`, little-endian.
template <class F>
void put(uint8_t* p, uint32_t value) {
    std::memcpy(p, &value, F::bytes);
}

template <class F>
uint32_t packColour(uint32_t rgb) {
    return F::pack((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

template <class F>
void spreadRow(const uint8_t* converted, const uint32_t* columns, uint32_t count, uint8_t* out) {
    for (uint32_t x = 0; x < count; ++x, out += F::bytes) std::memcpy(out, converted + size_t(columns[x]) * F::bytes, F::bytes);
}

// An image in a pixel format, ready to be copied row by row.
struct ConvertedImage {
    const Image2bpp* image;
    std::vector<uint8_t> bytes;
};

template <class F>
ConvertedImage convertImage(const Image2bpp& image) {
    ConvertedImage c{&image, std::vector<uint8_t>(size_t(image.width) * size_t(image.height) * F::bytes)};
    for (size_t i = 0; i < size_t(image.width) * size_t(image.height); ++i)
        put<F>(&c.bytes[i * F::bytes], packColour<F>(image.palette[image.pixels[i]]));
    return c;
}

template <class F>
struct ConvertedOverlays {
    ConvertedImage topBar = convertImage<F>(topBarImage);
    ConvertedImage bottomBar = convertImage<F>(bottomBarImage);
    ConvertedImage centrePanel = convertImage<F>(centrePanelImage);
    std::vector<uint32_t> font;

    ConvertedOverlays() {
        for (uint32_t colour : digitFont.palette) font.push_back(packColour<F>(colour));
    }
};

template <class F>
const ConvertedOverlays<F>& convertedOverlays() {
    static const ConvertedOverlays<F> overlays;
    return overlays;
}

// The part of the surface, clipped to it, that an image with its top-left corner at (left, top)
// covers. Images are copied in whole, so the scene's pixels there are never seen.
struct Cover {
    int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Cover coverOf(const Surface& s, const Image2bpp& image, int32_t left, int32_t top) {
    return Cover{std::max<int64_t>(left, 0), std::max<int64_t>(top, 0),
                 std::min<int64_t>(int64_t(left) + image.width, s.width),
                 std::min<int64_t>(int64_t(top) + image.height, s.height)};
}

// Copies the part of `c` that falls inside the surface with its top-left corner at (left, top).
template <class F>
void copyImage(const Surface& s, const ConvertedImage& c, int32_t left, int32_t top) {
    const Cover r = coverOf(s, *c.image, left, top);
    if (r.x0 >= r.x1) return;
    for (int64_t y = r.y0; y < r.y1; ++y)
        std::memcpy(s.bytes + (size_t(y) * s.width + size_t(r.x0)) * F::bytes,
                    c.bytes.data() + (size_t(y - top) * size_t(c.image->width) + size_t(r.x0 - left)) * F::bytes,
                    size_t(r.x1 - r.x0) * F::bytes);
}

// The scene: the target scaled to the whole surface. A screen row that shows the same source
// row as the one above it is a copy of that row. Where every row is converted on its own, the
// columns of a row that the first cover across it hides are left out.
template <class F>
void drawScene(const Surface& s, const RenderTarget& target, const Cover* covers, int coverCount) {
    const uint32_t w = s.width, h = s.height;
    const uint32_t tw = uint32_t(target.width), th = uint32_t(target.height);
    const size_t rowBytes = size_t(w) * F::bytes;
    const PixelConverter convertRow = pixelConverter(F::bitsPerPixel);
    // The source column of each screen column and a converted source row (when the widths
    // differ), kept so that a frame allocates nothing.
    thread_local std::vector<uint32_t> columns;
    thread_local std::vector<uint8_t> converted;
    if (tw != w) {
        columns.resize(w);
        for (uint32_t x = 0; x < w; ++x) columns[x] = x * tw / w;
        if (converted.size() < size_t(tw) * F::bytes) converted.resize(size_t(tw) * F::bytes);
    }
    uint32_t previousSy = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t sy = y * th / h;
        uint8_t* row = s.bytes + size_t(y) * rowBytes;
        const vec3* source = target.pixels.data() + size_t(sy) * tw;
        if (y > 0 && sy == previousSy) {
            std::memcpy(row, row - rowBytes, rowBytes);
        } else if (tw == w) {
            // Only where no row is a copy of one that leaves columns out.
            const Cover* hidden = nullptr;
            for (const Cover* c = covers; th == h && c != covers + coverCount && hidden == nullptr; ++c)
                if (c->y0 <= y && y < c->y1 && c->x0 < c->x1) hidden = c;
            if (hidden != nullptr) {
                const uint32_t x0 = uint32_t(hidden->x0), x1 = uint32_t(hidden->x1);
                convertRow(source, x0, row);
                convertRow(source + x1, w - x1, row + size_t(x1) * F::bytes);
            } else {
                convertRow(source, w, row);
            }
        } else {
            convertRow(source, tw, converted.data());
            spreadRow<F>(converted.data(), columns.data(), w, row);
        }
        previousSy = sy;
    }
}

template <class F>
void present(const Surface& s, const RenderTarget& target, bool overlayShown, const char* scoreText, const MouseState& mouse) {
    const uint32_t w = s.width, h = s.height;
    const int32_t sw = int32_t(w), sh = int32_t(h);
    const Cover covers[3] = {coverOf(s, topBarImage, barLeft(sw), 0),
                             coverOf(s, bottomBarImage, barLeft(sw), bottomBarTop(sh)),
                             coverOf(s, centrePanelImage, panelLeft(sw), panelTop(sh))};
    drawScene<F>(s, target, covers, overlayShown ? 3 : 2);

    const ConvertedOverlays<F>& overlays = convertedOverlays<F>();
    copyImage<F>(s, overlays.topBar, barLeft(sw), 0);
    copyImage<F>(s, overlays.bottomBar, barLeft(sw), bottomBarTop(sh));
    if (overlayShown) copyImage<F>(s, overlays.centrePanel, panelLeft(sw), panelTop(sh));

    auto store = [&](int64_t x, int64_t y, uint32_t value) {
        if (x >= 0 && y >= 0 && x < w && y < h) put<F>(s.bytes + (size_t(y) * w + size_t(x)) * F::bytes, value);
    };
    if (mouse.crosshairFrames != 0) {
        const int64_t mx = mouse.x, my = mouse.y;
        if (mouse.y < h)
            for (int64_t i = -crosshairReach; i <= crosshairReach; ++i) store(mx + i, my, F::white);
        if (mouse.x < w)
            for (int64_t i = -crosshairReach; i <= crosshairReach; ++i) store(mx, my + i, F::white);
    }
    forEachScorePixel(scoreText, sw, sh, [&](int32_t x, int32_t y, uint8_t index) { store(x, y, overlays.font[index]); });
}

}  // namespace

void presentVesa32(const Surface& s, const RenderTarget& t, bool overlayShown, const char* text, const MouseState& m) {
    present<Format32>(s, t, overlayShown, text, m);
}
void presentVesa24(const Surface& s, const RenderTarget& t, bool overlayShown, const char* text, const MouseState& m) {
    present<Format24>(s, t, overlayShown, text, m);
}
void presentVesa16(const Surface& s, const RenderTarget& t, bool overlayShown, const char* text, const MouseState& m) {
    present<Format16>(s, t, overlayShown, text, m);
}
void presentVesa15(const Surface& s, const RenderTarget& t, bool overlayShown, const char* text, const MouseState& m) {
    present<Format15>(s, t, overlayShown, text, m);
}

bool presentVesa(uint32_t bitsPerPixel, const Surface& s, const RenderTarget& t, bool overlayShown, const char* text,
                 const MouseState& m) {
    switch (bitsPerPixel) {
    case 32: presentVesa32(s, t, overlayShown, text, m); return true;
    case 24: presentVesa24(s, t, overlayShown, text, m); return true;
    case 16: presentVesa16(s, t, overlayShown, text, m); return true;
    case 15: presentVesa15(s, t, overlayShown, text, m); return true;
    default: return false;
    }
}

void presentFrame(const RenderTarget& target, float score, bool overlayShown, const MouseState& mouse) {
    // "%.0f" of a float is at most 40 characters: a minus sign and 39 digits.
    char scoreText[48];
    std::snprintf(scoreText, sizeof scoreText, "%.0f", double(score));
    if (!currentMode) {
        presentVga(target, scoreText, overlayShown, mouse);
        return;
    }
    const Surface surface{currentMode->backBuffer, currentMode->width, currentMode->height};
    presentVesa(currentMode->bitsPerPixel, surface, target, overlayShown, scoreText, mouse);
    // Also for a depth without a presenter: the unchanged back buffer is copied again.
    vbeFlip();
}
