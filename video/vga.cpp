// Mode 13h: the palette, the level tables and the presenter. The presenter samples the target
// onto 320 x 200, lets the overlays replace a pixel's colour in layer order, maps the colour to
// its palette index and writes every pixel once, straight to the screen; the score glyphs are
// written a second time afterwards. drawFrameReference does this pixel by pixel, each pixel
// straight from the layout functions of video/overlay.h; drawFrameFast gives the same bytes from per-row work: column indices computed once a
// frame, the fixed images kept as palette indices, and no scene conversion under the bars.

#include "video/vga.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pc/platform.h"
#include "video/images.h"
#include "video/overlay.h"
#include "video/tobyte.h"

// Turns a floating-point picture into 320 x 200 palette indices and keeps the palette those
// indices refer to. makeVgaLevels quantises bytes into red, green and blue steps, and vgaDacColour
// takes an index apart again, so the two must agree on the packing. vgaInit fills vgaLevels and
// loads the matching palette, and it has to run before presentVga, which reads those tables. The
// drawing templates receive their output as callables, so the same code serves video memory and an
// ordinary buffer. Code that passes its own tables does not depend on vgaLevels.
VgaLevels vgaLevels{};

namespace {

// Byte 255 reaches the top step in each channel, so white becomes index 36 x 6 + 4 x 8 + 3 = 251,
// the last entry vgaInit loads.
constexpr uint32_t white = 0xFFFFFF;
constexpr int32_t insetLeft = 58;  // bottomBarInsetImage sits over the bottom bar from here

// trunc(steps x (j / 255)^(2/3) + 255/256), at most `steps`: every non-zero byte gets level 1 or more.
uint8_t level(uint32_t j, int steps) {
    // The added 255/256 is just short of 1, so byte 0 stays at level 0 while larger results are
    // nearly rounded up. With 6 steps, byte 128 gives d = 0.632, then 3.79 + 0.996 = 4.79, hence
    // level 4.
    const float d = std::pow(float(j) / 255.0f, 0.6666667f);
    return uint8_t(std::min(int(float(steps) * d + 0.99609375f), steps));
}

// The exponent 1.5 undoes the 2/3 power in level, and 63 is the largest value of a 6-bit DAC
// channel. Level 4 of 6 gives 63 x 0.544 = 34.3, stored as 34.
uint8_t dacValue(uint32_t level, float steps) { return uint8_t(63.0f * std::pow(float(level) / steps, 1.5f)); }

// Later assignments to index win, which sets the layer order: scene, bars, centre panel,
// crosshair, and finally the score. drawFrameFast must keep the same order to give equal bytes.
// The target needs a width and height of at least 1, since the sampling reads a pixel for every
// screen position.
template <class Store>
void drawFrameReference(const RenderTarget& target, const char* scoreText, bool overlayShown, const MouseState& mouse,
               const VgaLevels& levels, Store&& store) {
    const uint32_t tw = uint32_t(target.width), th = uint32_t(target.height);
    // Signed 64-bit copies keep the crosshair comparisons correct for negative or off-screen mouse
    // positions, where unsigned arithmetic would wrap.
    const int64_t mx = mouse.x, my = mouse.y;
    const int32_t bottomTop = bottomBarTop(vgaHeight), left = panelLeft(vgaWidth), top = panelTop(vgaHeight);
    for (uint32_t y = 0; y < vgaHeight; ++y) {
        // Nearest-pixel sampling rounds down, so the result stays below th: with 400 rows, screen
        // row 199 reads row 398.
        const uint32_t sy = y * th / vgaHeight;
        const vec3* source = target.pixels.data() + size_t(sy) * tw;
        for (uint32_t x = 0; x < vgaWidth; ++x) {
            const vec3& c = source[x * tw / vgaWidth];
            uint8_t index = levels.index(toByte(c.r), toByte(c.g), toByte(c.b));
            const int32_t ix = int32_t(x), iy = int32_t(y);
            if (iy < topBarImage.height && ix < topBarImage.width) index = levels.index(topBarImage.colourAt(ix, iy));
            if (iy >= bottomTop) {
                const int32_t r = iy - bottomTop;
                // The inset is tested first because it covers part of the bottom bar; the bar's
                // own image only fills what the inset leaves.
                if (ix >= insetLeft && ix < insetLeft + bottomBarInsetImage.width && r < bottomBarInsetImage.height)
                    index = levels.index(bottomBarInsetImage.colourAt(ix - insetLeft, r));
                else if (ix < bottomBarImage.width)
                    index = levels.index(bottomBarImage.colourAt(ix, r));
            }
            if (overlayShown && ix >= left && ix < left + centrePanelImage.width && iy >= top && iy < top + centrePanelImage.height)
                index = levels.index(centrePanelImage.colourAt(ix - left, iy - top));
            if (mouse.crosshairFrames != 0 &&
                ((x == mx && y >= my - crosshairReach && y <= my + crosshairReach) ||
                 (y == my && x >= mx - crosshairReach && x <= mx + crosshairReach)))
                index = levels.index(white);
            store(vgaWidth * y + x, index);
        }
    }
    forEachScorePixel(scoreText, vgaWidth, vgaHeight, [&](int32_t x, int32_t y, uint8_t fontIndex) {
        // Clipping happens on the signed coordinates, before the casts, so a glyph partly off the
        // screen neither wraps into another row nor writes outside the frame.
        if (x >= 0 && x < int32_t(vgaWidth) && y >= 0 && y < int32_t(vgaHeight))
            store(vgaWidth * uint32_t(y) + uint32_t(x), levels.index(digitFont.palette[fontIndex]));
    });
}


// The fixed images as palette indices under one set of level tables, remade when the tables differ.
struct OverlayIndices {
    VgaLevels levels{};
    // Needed because the empty cache's level tables equal a value-initialised set; without the
    // flag, such a set would match and return empty vectors.
    bool valid = false;
    std::vector<uint8_t> top, bottom, panel;  // top and bottom bar rows (inset included), panel rows
};

// Call this only after rowFormFits has accepted the images, as the bar loops read a full 320
// columns from each bar. The returned reference points at the one static cache, whose contents
// change when a call brings different tables.
const OverlayIndices& overlayIndices(const VgaLevels& levels) {
    static OverlayIndices cache;
    if (cache.valid && cache.levels.redLevel == levels.redLevel && cache.levels.greenLevel == levels.greenLevel &&
        cache.levels.blueLevel == levels.blueLevel)
        return cache;
    cache.levels = levels;
    cache.valid = true;
    const int32_t w = int32_t(vgaWidth);
    cache.top.assign(size_t(w) * size_t(topBarImage.height), 0);
    for (int32_t y = 0; y < topBarImage.height; ++y)
        for (int32_t x = 0; x < w; ++x) cache.top[size_t(y * w + x)] = levels.index(topBarImage.colourAt(x, y));
    cache.bottom.assign(size_t(w) * size_t(bottomBarImage.height), 0);
    for (int32_t r = 0; r < bottomBarImage.height; ++r)
        for (int32_t x = 0; x < w; ++x) {
            // Repeats the reference's choice between inset and bar, so column 57 comes from the
            // bar and column 58 of row 0 from the inset's first pixel.
            const bool inset = x >= insetLeft && x < insetLeft + bottomBarInsetImage.width && r < bottomBarInsetImage.height;
            cache.bottom[size_t(r * w + x)] =
                levels.index(inset ? bottomBarInsetImage.colourAt(x - insetLeft, r) : bottomBarImage.colourAt(x, r));
        }
    cache.panel.assign(size_t(centrePanelImage.width) * size_t(centrePanelImage.height), 0);
    for (int32_t y = 0; y < centrePanelImage.height; ++y)
        for (int32_t x = 0; x < centrePanelImage.width; ++x)
            cache.panel[size_t(y * centrePanelImage.width + x)] = levels.index(centrePanelImage.colourAt(x, y));
    return cache;
}

// The per-row form needs the bars as wide as the screen and the panel inside it, as the embedded
// images are; anything else is drawn by the reference.
bool rowFormFits() {
    const int32_t w = int32_t(vgaWidth), h = int32_t(vgaHeight);
    // Bars that do not overlap let each row take exactly one of three branches, and a panel inside
    // the screen keeps its row copy within the 320-byte buffer.
    return topBarImage.width == w && bottomBarImage.width == w && topBarImage.height <= bottomBarTop(h) &&
           insetLeft + bottomBarInsetImage.width <= w && bottomBarInsetImage.height <= bottomBarImage.height &&
           panelLeft(w) >= 0 && panelLeft(w) + centrePanelImage.width <= w && panelTop(h) >= 0 &&
           panelTop(h) + centrePanelImage.height <= h;
}

template <class Store, class StoreRow>
void drawFrameFast(const RenderTarget& target, const char* scoreText, bool overlayShown, const MouseState& mouse,
                   const VgaLevels& levels, Store&& store, StoreRow&& storeRow) {
    // The fallback needs only the single-pixel store, so storeRow goes unused there.
    if (!rowFormFits()) return drawFrameReference(target, scoreText, overlayShown, mouse, levels, store);
    const OverlayIndices& images = overlayIndices(levels);
    const uint32_t tw = uint32_t(target.width), th = uint32_t(target.height);
    std::array<uint32_t, vgaWidth> column;
    // The column mapping is the same for every row, so its divisions are done once per frame.
    for (uint32_t x = 0; x < vgaWidth; ++x) column[x] = x * tw / vgaWidth;
    const uint32_t topRows = uint32_t(topBarImage.height), bottomTop = uint32_t(bottomBarTop(vgaHeight));
    const uint32_t left = uint32_t(panelLeft(vgaWidth)), top = uint32_t(panelTop(vgaHeight));
    const uint32_t panelWidth = uint32_t(centrePanelImage.width), panelHeight = uint32_t(centrePanelImage.height);
    const int64_t mx = mouse.x, my = mouse.y;
    const uint8_t whiteIndex = levels.index(white);
    std::array<uint8_t, vgaWidth> row;
    for (uint32_t y = 0; y < vgaHeight; ++y) {
        if (y < topRows) {
            std::memcpy(row.data(), &images.top[size_t(y) * vgaWidth], vgaWidth);
        } else if (y >= bottomTop) {
            std::memcpy(row.data(), &images.bottom[size_t(y - bottomTop) * vgaWidth], vgaWidth);
        } else {
            const vec3* source = target.pixels.data() + size_t(y * th / vgaHeight) * tw;
            for (uint32_t x = 0; x < vgaWidth; ++x) {
                const vec3& c = source[column[x]];
                row[x] = levels.index(toByte(c.r), toByte(c.g), toByte(c.b));
            }
        }
        if (overlayShown && y >= top && y < top + panelHeight)
            std::memcpy(row.data() + left, &images.panel[size_t(y - top) * panelWidth], panelWidth);
        if (mouse.crosshairFrames != 0) {
            const int64_t iy = int64_t(y);
            // The horizontal arm is clamped to the screen: with mx = -2, the part reaching column
            // 0 and beyond is still drawn. The vertical arm below needs mx itself on the screen.
            if (iy == my)
                for (int64_t x = std::max<int64_t>(0, mx - crosshairReach);
                     x <= std::min<int64_t>(int64_t(vgaWidth) - 1, mx + crosshairReach); ++x)
                    row[size_t(x)] = whiteIndex;
            if (mx >= 0 && mx < int64_t(vgaWidth) && iy >= my - crosshairReach && iy <= my + crosshairReach)
                row[size_t(mx)] = whiteIndex;
        }
        // The row is stored only once all its layers are in place, so no covered colour reaches
        // the screen first.
        storeRow(vgaWidth * y, row.data());
    }
    forEachScorePixel(scoreText, vgaWidth, vgaHeight, [&](int32_t x, int32_t y, uint8_t fontIndex) {
        if (x >= 0 && x < int32_t(vgaWidth) && y >= 0 && y < int32_t(vgaHeight))
            store(vgaWidth * uint32_t(y) + uint32_t(x), levels.index(digitFont.palette[fontIndex]));
    });
}

}  // namespace

// The weights 36 and 4 leave room for 9 x 4 green and blue combinations and 4 blue ones, so sums
// never collide and end at 251. Bytes (255, 128, 0) give 216 + 24 + 0 = 240.
VgaLevels makeVgaLevels() {
    VgaLevels levels;
    for (uint32_t j = 0; j < 256; ++j) {
        levels.redLevel[j] = uint8_t(36 * level(j, 6));
        levels.greenLevel[j] = uint8_t(4 * level(j, 8));
        levels.blueLevel[j] = level(j, 3);
    }
    return levels;
}

DacColour vgaDacColour(uint32_t index) {
    // Index 240 splits into red 240 / 36 = 6, green 60 % 9 = 6 and blue 240 % 4 = 0, giving DAC
    // values 63, 40 and 0.
    return {dacValue(index / 36, 6.0f), dacValue((index / 4) % 9, 8.0f), dacValue(index % 4, 3.0f)};
}

void vgaInit() {
    vgaLevels = makeVgaLevels();
    pc::RealModeRegisters registers{};
    // The mode set comes before the palette writes because it loads a default palette that would
    // replace them.
    registers.eax = 0x0013;
    pc::realModeInterrupt(0x10, registers);
    // Entries 252 to 255 keep what the mode set gave them.
    pc::outPortByte(0x3C8, 0);
    // The DAC moves to the next entry after three data writes, so the start index is sent once and
    // the order red, green, blue matters.
    for (uint32_t i = 0; i < 252; ++i) {
        const DacColour c = vgaDacColour(i);
        pc::outPortByte(0x3C9, c.red);
        pc::outPortByte(0x3C9, c.green);
        pc::outPortByte(0x3C9, c.blue);
    }
}

void presentVga(const RenderTarget& target, const char* scoreText, bool overlayShown, const MouseState& mouse) {
    // Mode 13h maps one byte per pixel from A0000h, row after row, so an offset of 320 x y + x is
    // also the screen address. The frame is reported complete only after the score has been
    // stored.
    drawFrameFast(
        target, scoreText, overlayShown, mouse, vgaLevels,
        [](uint32_t offset, uint8_t index) { pc::storeLowMemoryByte(0xA0000 + offset, index); },
        [](uint32_t offset, const uint8_t* row) { pc::storeLowMemoryBytes(0xA0000 + offset, row, vgaWidth); });
    pc::vgaFrameComplete();
}

// The buffer must hold 320 x 200 = 64000 bytes.
void drawVgaFrame(uint8_t* screen, const RenderTarget& target, const char* scoreText, bool overlayShown, const MouseState& mouse,
                  const VgaLevels& levels) {
    drawFrameFast(
        target, scoreText, overlayShown, mouse, levels, [screen](uint32_t offset, uint8_t index) { screen[offset] = index; },
        [screen](uint32_t offset, const uint8_t* row) { std::memcpy(screen + offset, row, vgaWidth); });
}

// Gives the pixel-by-pixel result in memory, against which drawVgaFrame's output can be compared
// byte for byte.
void drawVgaFrameReference(uint8_t* screen, const RenderTarget& target, const char* scoreText, bool overlayShown,
                           const MouseState& mouse, const VgaLevels& levels) {
    drawFrameReference(target, scoreText, overlayShown, mouse, levels,
                       [screen](uint32_t offset, uint8_t index) { screen[offset] = index; });
}
