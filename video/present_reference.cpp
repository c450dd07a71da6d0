// The VESA frames drawn the plain way: every pixel is sampled, converted and stored on its own,
// the depth is looked up for every store, and each overlay pixel is fetched from its image and
// converted again. Slow, and easy to check against the layout functions of video/overlay.h and
// the pixel formats listed in video/present.h; the presenters in present.cpp must give the same
// bytes.

#include <cstring>

#include "video/overlay.h"
#include "video/present.h"
#include "video/tobyte.h"

namespace {

// Holds the surface by reference, so it must not outlive the surface passed in. storeBytes writes
// wherever it is told; storeColour and storeWhite clip first, so overlays may hang over an edge.
struct Writer {
    const Surface& surface;
    uint32_t bitsPerPixel;

    // The + 1 only matters for 15 bits: 16 / 8 gives 2 bytes, while 17 / 8, 25 / 8 and 33 / 8
    // still truncate to 2, 3 and 4.
    uint32_t bytesPerPixel() const { return (bitsPerPixel + 1) / 8; }
    uint8_t* at(uint32_t x, uint32_t y) const {
        return surface.bytes + (size_t(y) * surface.width + x) * bytesPerPixel();
    }
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < surface.width && y < surface.height; }

    // The caller keeps x and y inside the surface. At 16 bits, (255, 128, 8) becomes 31 << 11 | 32
    // << 5 | 1 = 0xFC01, stored as 01 FC.
    void storeBytes(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) const {
        uint8_t* p = at(x, y);
        uint32_t word = 0;
        switch (bitsPerPixel) {
        case 32: word = uint32_t(r) << 16 | uint32_t(g) << 8 | b; break;
        // Returns here because word is still 0 and the loop below would overwrite the three bytes
        // with it.
        case 24: p[0] = b; p[1] = g; p[2] = r; return;
        case 16: word = uint32_t(r >> 3) << 11 | uint32_t(g >> 2) << 5 | uint32_t(b >> 3); break;
        case 15: word = uint32_t(r >> 3) << 10 | uint32_t(g >> 3) << 5 | uint32_t(b >> 3); break;
        }
        for (uint32_t i = 0; i < bytesPerPixel(); ++i) p[i] = uint8_t(word >> (8 * i));
    }
    void storeColour(int64_t x, int64_t y, uint32_t rgb) const {
        if (inside(x, y)) storeBytes(uint32_t(x), uint32_t(y), uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    }
    void storeWhite(int64_t x, int64_t y) const {
        if (!inside(x, y)) return;
        // The loop keeps only the low bytes, so all ones serves 16, 24 and 32 bits; at 15 bits the
        // top bit must stay clear.
        const uint32_t white = bitsPerPixel == 15 ? 0x7FFF : 0xFFFFFFFF;
        uint8_t* p = at(uint32_t(x), uint32_t(y));
        for (uint32_t i = 0; i < bytesPerPixel(); ++i) p[i] = uint8_t(white >> (8 * i));
    }
    void drawImage(const Image2bpp& image, int32_t left, int32_t top) const {
        for (int32_t r = 0; r < image.height; ++r)
            for (int32_t c = 0; c < image.width; ++c) storeColour(int64_t(left) + c, int64_t(top) + r, image.colourAt(c, r));
    }
};

}  // namespace

bool presentVesaReference(uint32_t bitsPerPixel, const Surface& surface, const RenderTarget& target, bool overlayShown,
                          const char* scoreText, const MouseState& mouse) {
    // Must come before any drawing, as storeBytes has no case for other depths.
    if (bitsPerPixel != 32 && bitsPerPixel != 24 && bitsPerPixel != 16 && bitsPerPixel != 15) return false;
    const Writer out{surface, bitsPerPixel};
    const uint32_t w = surface.width, h = surface.height;
    const int32_t sw = int32_t(w), sh = int32_t(h);

    for (uint32_t y = 0; y < h; ++y) {
        // Truncation keeps sy below the target's height: with 200 target rows on 480, row 479
        // gives 95800 / 480 = 199.
        const uint32_t sy = y * uint32_t(target.height) / h;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t sx = x * uint32_t(target.width) / w;
            const vec3& c = target.pixels[size_t(sy) * size_t(target.width) + sx];
            out.storeBytes(x, y, toByte(c.r), toByte(c.g), toByte(c.b));
        }
    }

    out.drawImage(topBarImage, barLeft(sw), 0);
    out.drawImage(bottomBarImage, barLeft(sw), bottomBarTop(sh));
    if (overlayShown) out.drawImage(centrePanelImage, panelLeft(sw), panelTop(sh));

    if (mouse.crosshairFrames != 0) {
        // Signed 64-bit copies let mx - 10 go negative and be clipped instead of wrapping round.
        const int64_t mx = mouse.x, my = mouse.y;
        // Each arm depends on one coordinate only: with mouse.x = w + 5, this one still shows in
        // columns w - 5 to w - 1.
        if (mouse.y < h)
            for (int64_t i = -crosshairReach; i <= crosshairReach; ++i) out.storeWhite(mx + i, my);
        if (mouse.x < w)
            for (int64_t i = -crosshairReach; i <= crosshairReach; ++i) out.storeWhite(mx, my + i);
    }

    // Drawn last, so the digits cover the bar and the crosshair.
    forEachScorePixel(scoreText, sw, sh, [&](int32_t x, int32_t y, uint8_t index) { out.storeColour(x, y, digitFont.palette[index]); });
    return true;
}
