/*
 * Tests the drawing of a finished frame: the scene scaled to the screen, then bars, panel,
 * crosshair and score text, stored in the pixel format of each colour depth. The first tests call
 * presentVesa on frames in plain memory and compare them with pixels worked out here. The next go
 * through presentFrame, which takes its destination from the global currentMode, first with a
 * hand-made mode and then on the emulated machine. The last compares presentVesa with a reference
 * presenter over many sizes, depths and instruction sets.
 */
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <string>
#include <vector>

#include "tests/video/video_fixtures.h"
#include "video/images.h"
#include "video/present.h"
#include "video/vbe.h"

namespace {

// The depths that have a presenter. Depth 8 is left out because the tests use it as the one that
// draws nothing.
const uint32_t depths[] = {32, 24, 16, 15};

// The bytes each format stores for a colour, and for the crosshair.
std::vector<uint8_t> stored(uint32_t bitsPerPixel, uint32_t rgb) {
    // Colours are 0xRRGGBB, as in the picture palettes, and the formats store blue in the lowest
    // bits or first byte.
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    switch (bitsPerPixel) {
    case 32: return {uint8_t(b), uint8_t(g), uint8_t(r), 0};
    case 24: return {uint8_t(b), uint8_t(g), uint8_t(r)};
    case 16: {
        // Five, six and five bits, cut off rather than rounded. Orange 0xFF7F00 gives 31, 31 and
        // 0, the word 0xFBE0, stored as E0 FB.
        const uint32_t w = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        return {uint8_t(w), uint8_t(w >> 8)};
    }
    default: {
        // Green loses one more bit than at depth 16 and the top bit stays clear: 0xFF7F00 gives
        // 31, 15 and 0, the word 0x7DE0.
        const uint32_t w = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        return {uint8_t(w), uint8_t(w >> 8)};
    }
    }
}

// The crosshair's white differs from stored(32, 0xFFFFFF) in the fourth byte, which is 0xFF here
// and 0 for every other colour, so the two helpers can't replace each other. At depth 15 the word
// is 0x7FFF, with the unused top bit clear.
std::vector<uint8_t> crosshairWhite(uint32_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 32: return {0xFF, 0xFF, 0xFF, 0xFF};
    case 24: return {0xFF, 0xFF, 0xFF};
    case 16: return {0xFF, 0xFF};
    default: return {0xFF, 0x7F};
    }
}

TestFrame drawn(uint32_t bitsPerPixel, uint32_t width, uint32_t height, const RenderTarget& target, bool overlayShown = false,
                const char* text = "", const MouseState& mouse = noMouse) {
    // Each call starts from a new frame, so nothing an earlier drawing left behind can help a
    // comparison to pass.
    TestFrame frame(width, height, bitsPerPixel);
    EXPECT_TRUE(presentVesa(bitsPerPixel, frame.surface, target, overlayShown, text, mouse));
    return frame;
}

TEST(VesaPresenter, StoresEachDepthsPixelFormat) {
    struct Case {
        uint32_t bitsPerPixel;
        std::vector<uint8_t> bytes;
    };
    // The channel 0.5 becomes 0x7F, since 127.5 is cut off to 127. The probe at the centre of the
    // screen sees the scene only because the panel is not shown.
    const Case cases[] = {{32, {0x00, 0x7F, 0xFF, 0x00}}, {24, {0x00, 0x7F, 0xFF}}, {16, {0xE0, 0xFB}}, {15, {0xE0, 0x7D}}};
    const RenderTarget orange = filledTarget(320, 240, vec3(1.0f, 0.5f, 0.0f));
    for (const Case& c : cases) EXPECT_EQ(drawn(c.bitsPerPixel, 320, 240, orange).pixel(160, 120), c.bytes) << c.bitsPerPixel;
}

TEST(VesaPresenter, UnlistedDepthDrawsNothing) {
    TestFrame frame(320, 240, 8);
    const std::vector<uint8_t> before = frame.bytes;
    // Panel, text and mouse are all asked for, so a presenter that drew just one of them before
    // giving up would change the bytes.
    EXPECT_FALSE(presentVesa(8, frame.surface, filledTarget(320, 240, vec3(1.0f)), true, "1", mouseAt(3, 3)));
    EXPECT_TRUE(frame.bytes == before);
}

TEST(VesaPresenter, PreviewPixelsFillSixteenBySixteenBlocks) {
    RenderTarget preview = filledTarget(20, 15, vec3(0.0f));
    // Pixel (10, 7) of the 20 x 15 preview covers columns 160 to 175 and rows 112 to 127 of the
    // 320 x 240 screen.
    preview.pixels[7 * 20 + 10] = vec3(1.0f);
    const TestFrame frame = drawn(32, 320, 240, preview);
    // Rows 0 to 27 and 212 to 239 belong to the two bars, which are drawn even while the panel is
    // hidden.
    for (uint32_t y = 28; y < 212; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const bool lit = x >= 160 && x < 176 && y >= 112 && y < 128;
            EXPECT_EQ(frame.pixel(x, y), stored(32, lit ? 0xFFFFFF : 0)) << x << ", " << y;
        }
}

TEST(VesaPresenter, OverlaysSitCentredOn640x480) {
    const RenderTarget scene = filledTarget(640, 480, vec3(0.5f, 0.25f, 0.75f));
    const uint32_t sceneColour = 0x7F3FBF;
    struct Probe {
        uint32_t x, y;
        const Image2bpp* image;  // null: the scene
        int32_t ix, iy;
    };
    // The bars are 320 x 28, so they start at column (640 - 320) / 2 = 160, the lower one at row
    // 452. The 128 x 64 panel starts at (256, 208). Probes come in pairs just inside and just
    // outside the corners, where an offset wrong by one shows. The probe at column 218 is 58
    // columns into the bottom bar, where the inset would lie; here the bar's own pixel is
    // expected.
    const Probe probes[] = {
        {160, 0, &topBarImage, 0, 0},         {479, 27, &topBarImage, 319, 27},     {159, 0, nullptr, 0, 0},
        {480, 0, nullptr, 0, 0},              {160, 28, nullptr, 0, 0},             {160, 452, &bottomBarImage, 0, 0},
        {479, 479, &bottomBarImage, 319, 27}, {160, 451, nullptr, 0, 0},            {159, 479, nullptr, 0, 0},
        {218, 452, &bottomBarImage, 58, 0},   {256, 208, &centrePanelImage, 0, 0}, {383, 271, &centrePanelImage, 127, 63},
        {255, 208, nullptr, 0, 0},            {384, 271, nullptr, 0, 0},            {256, 207, nullptr, 0, 0},
        {383, 272, nullptr, 0, 0},
    };
    for (uint32_t bpp : depths) {
        const TestFrame shown = drawn(bpp, 640, 480, scene, true);
        const TestFrame hidden = drawn(bpp, 640, 480, scene, false);
        for (const Probe& p : probes) {
            const uint32_t colour = p.image ? p.image->colourAt(p.ix, p.iy) : sceneColour;
            EXPECT_EQ(shown.pixel(p.x, p.y), stored(bpp, colour)) << bpp << " bpp at " << p.x << ", " << p.y;
        }
        EXPECT_EQ(hidden.pixel(256, 208), stored(bpp, sceneColour)) << "the panel only while shown";
    }
}

// Crosshair pixels hold the depth's white; every other pixel is as drawn without it.
TEST(VesaPresenter, CrosshairClipsAtTheEdges) {
    struct Case {
        uint32_t mx, my;
        int64_t columnFirst, columnLast;  // the vertical arm at x = mx; first > last: none
        int64_t rowFirst, rowLast;        // the horizontal arm at y = my
    };
    // Each arm reaches 10 pixels to both sides of the mouse and is cut at the edges: with the
    // mouse at column 5 the row runs from 0 to 15. A mouse beyond an edge can still show part of
    // one arm, as at column 645, where 635 to 639 remain. Signed 64-bit ranges let an empty arm be
    // written as 1 to 0, for which the paint loops do nothing.
    const Case cases[] = {
        {0, 0, 0, 10, 0, 10},
        {5, 100, 90, 110, 0, 15},
        {100, 3, 0, 13, 90, 110},
        {639, 479, 469, 479, 629, 639},
        {645, 100, 1, 0, 635, 639},  // off the right edge: only the left end of its row shows
        {100, 485, 475, 479, 1, 0},  // below the bottom: only the top of its column
        {5000, 5000, 1, 0, 1, 0},
    };
    const RenderTarget target = filledTarget(640, 480, vec3(0.0f));
    for (uint32_t bpp : depths) {
        const TestFrame plain = drawn(bpp, 640, 480, target, true);
        for (const Case& c : cases) {
            TestFrame expected = plain;
            const std::vector<uint8_t> white = crosshairWhite(bpp);
            auto paint = [&](int64_t x, int64_t y) {
                // white.size() doubles as the bytes per pixel, so one offset formula serves all
                // four depths.
                std::copy(white.begin(), white.end(), expected.bytes.begin() + std::ptrdiff_t((size_t(y) * 640 + size_t(x)) * white.size()));
            };
            for (int64_t y = c.columnFirst; y <= c.columnLast; ++y) paint(c.mx, y);
            for (int64_t x = c.rowFirst; x <= c.rowLast; ++x) paint(x, c.my);
            EXPECT_TRUE(samePicture(drawn(bpp, 640, 480, target, true, "", mouseAt(c.mx, c.my)).bytes, expected.bytes, 640, white.size()))
                << bpp << " bpp, mouse at " << c.mx << ", " << c.my;
        }
    }
}

TEST(VesaPresenter, ScoreTextSitsInTheBottomBarOverEverything) {
    struct Case {
        uint32_t width, height;
        const char* text;
        std::string drawn;
        std::vector<int32_t> columns;
    };
    // Within the 320-pixel bar a text of n characters starts at column 236 - 8n, so "0" starts at
    // 228, or 388 once the bar itself sits at 160. Each digit then moves on by 9 and the point by
    // 3: "98.7" on 1024 starts at 352 + 204 = 556 and its 7 lands on 577. Text made of letters
    // draws nothing.
    const Case cases[] = {
        {640, 480, "0", "0", {388}},
        {640, 480, "123456", "123456", {348, 357, 366, 375, 384, 393}},
        {320, 240, "0", "0", {228}},
        {320, 240, "123456", "123456", {188, 197, 206, 215, 224, 233}},
        {1024, 768, "98.7", "98.7", {556, 565, 574, 577}},
        {640, 480, "nan", "", {}},
        {640, 480, "inf", "", {}},
    };
    for (const Case& c : cases) {
        const RenderTarget target = filledTarget(int32_t(c.width), int32_t(c.height), vec3(0.2f));
        // Over the crosshair too: its row runs through the glyphs.
        const MouseState mouse = mouseAt(c.width / 2, c.height - 14);
        // The expected frame has the same panel and crosshair but no text; the glyph pixels are
        // then laid over it, starting at row 10 of the bottom bar, which is the screen height less
        // 18.
        TestFrame expected = drawn(32, c.width, c.height, target, true, "", mouse);
        for (const auto& [at, index] : glyphPixels(c.drawn, c.columns, int32_t(c.height) - 18)) {
            const std::vector<uint8_t> colour = stored(32, digitFont.palette[index]);
            std::copy(colour.begin(), colour.end(), expected.bytes.begin() + std::ptrdiff_t((size_t(at.second) * c.width + size_t(at.first)) * 4));
        }
        EXPECT_TRUE(samePicture(drawn(32, c.width, c.height, target, true, c.text, mouse).bytes, expected.bytes, c.width, 4)) << c.width << ": " << c.text;
    }
}

// presentFrame formats the score and draws into the active mode's back buffer; a depth without
// a presenter leaves the back buffer as it was.
TEST(PresentFrame, FormatsTheScoreAndDrawsIntoTheBackBuffer) {
    struct Case {
        float score;
        const char* text;
    };
    // The fraction is dropped from the text, so 0.5 gives "0". 2.5e9 is above 2147483647, the
    // largest signed 32-bit value, and must still come out in full.
    const Case cases[] = {{123456.4f, "123456"}, {0.5f, "0"}, {-3.0f, "-3"}, {2.5e9f, "2500000000"}};
    const RenderTarget target = filledTarget(320, 240, vec3(0.3f));
    // presentFrame on a 320 x 240 mode of `bitsPerPixel` whose back buffer is `frame`.
    auto presentInto = [&](TestFrame& frame, uint32_t bitsPerPixel, float score) {
        VideoMode mode{};
        mode.width = 320;
        mode.height = 240;
        mode.bitsPerPixel = bitsPerPixel;
        mode.backBuffer = frame.bytes.data();
        // currentMode is shared by the whole program, and mode lives only as long as this call, so
        // the old pointer has to be put back before returning.
        VideoMode* const saved = currentMode;
        currentMode = &mode;
        presentFrame(target, score, true, MouseState{});
        currentMode = saved;
    };
    for (const Case& c : cases) {
        TestFrame frame(320, 240, 16);
        presentInto(frame, 16, c.score);
        EXPECT_TRUE(samePicture(frame.bytes, drawn(16, 320, 240, target, true, c.text, MouseState{}).bytes, 320, 2)) << c.text;
    }
    TestFrame frame(320, 240, 16);
    const std::vector<uint8_t> before = frame.bytes;
    // The mode claims 8 bits while the buffer is sized for 16, so it is large enough either way
    // and a stray write stays inside it to be noticed.
    presentInto(frame, 8, 1.0f);
    EXPECT_TRUE(frame.bytes == before);
}

// On the machine: each frame reaches the screen through vbeFlip, also in a depth without a
// presenter (an 8-bit mode), where the unchanged black back buffer is copied again.
TEST(PresentFrame, FlipsEveryFrameToTheScreen) {
    struct Case {
        uint16_t width, height;
        uint8_t bitsPerPixel;
        bool drawn;
    };
    const Case cases[] = {{640, 480, 32, true}, {320, 240, 15, true}, {800, 600, 24, true}, {640, 480, 8, false}};
    VideoMode* saved = currentMode;
    for (const Case& c : cases) {
        freshMachine(pc::Card::vbe2);
        currentMode = vbeInit(c.width, c.height, c.bitsPerPixel);
        ASSERT_NE(currentMode, nullptr);
        const RenderTarget target = randomTarget(c.width, c.height, 9);
        presentFrame(target, 98765.0f, true, MouseState{});
        pc::ScreenSnapshot snapshot;
        pc::takeSnapshot(snapshot);
        EXPECT_EQ(snapshot.frames, 1u);
        // Filled with 0 because vbeInit hands out a cleared back buffer: when nothing is drawn,
        // this is the black picture that the flip must still deliver.
        TestFrame expected(c.width, c.height, c.bitsPerPixel, 0);
        if (c.drawn) presentVesa(c.bitsPerPixel, expected.surface, target, true, "98765", MouseState{});
        EXPECT_TRUE(samePicture(snapshot.frame, expected.bytes, c.width, expected.bytesPerPixel)) << int(c.bitsPerPixel);
        // currentMode must stop pointing at the driver's mode before vbeShutdown takes that mode
        // down.
        currentMode = saved;
        EXPECT_EQ(vbeShutdown(), 0);
    }
}

// The presenters must give the reference's bytes for every depth, screen size and target size,
// with and without the panel and the crosshair, whatever the channel values, on every
// instruction set the conversion was compiled for that this processor runs.
TEST(VesaPresenter, EqualsTheReferenceByteForByte) {
    struct Size {
        uint32_t width, height;
    };
    // At 300 x 60 the screen is narrower than the 320-pixel bars and lower than the 64-row panel,
    // so the overlays have to be clipped. The sixteenth of 300 is 18, which also covers a target
    // that does not divide the screen evenly.
    const Size screens[] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {300, 60}};
    const std::vector<int64_t> instructionSets = hwy::SupportedAndGeneratedTargets();
    uint32_t seed = 1;
    for (const Size s : screens) {
        const Size targets[] = {{s.width, s.height}, {s.width / 16, s.height / 16}, {320, 240}};
        for (const Size t : targets) {
            const RenderTarget target = randomTarget(int32_t(t.width), int32_t(t.height), seed++);
            for (int variant = 0; variant < 2; ++variant) {
                const bool overlayShown = variant == 1;
                // The 20 extra positions put some crosshairs past the right or bottom edge. The
                // products are unsigned, so they may wrap and the remainder still stays in range.
                const MouseState mouse = variant == 1 ? mouseAt(seed * 7919 % (s.width + 20), seed * 104729 % (s.height + 20)) : noMouse;
                const char* text = variant == 1 ? "8765432.1" : "42";
                for (uint32_t bpp : depths) {
                    // The reference starts from 0x77 and the tested frame from 0x11, so a pixel
                    // that both leave unwritten counts as a difference instead of passing by luck.
                    // One reference serves every instruction set.
                    TestFrame reference(s.width, s.height, bpp, 0x77);
                    presentVesaReference(bpp, reference.surface, target, overlayShown, text, mouse);
                    for (const int64_t instructionSet : instructionSets) {
                        hwy::SetSupportedTargetsForTest(instructionSet);
                        TestFrame fast(s.width, s.height, bpp, 0x11);
                        presentVesa(bpp, fast.surface, target, overlayShown, text, mouse);
                        // Zero lifts the override. This comes before the assertion, which returns
                        // from the test on failure and would otherwise leave later tests tied to
                        // one instruction set.
                        hwy::SetSupportedTargetsForTest(0);
                        ASSERT_TRUE(samePicture(fast.bytes, reference.bytes, s.width, fast.bytesPerPixel))
                            << bpp << " bpp, " << s.width << "x" << s.height << " from " << t.width << "x" << t.height
                            << (overlayShown ? " with panel and crosshair" : "") << ", " << hwy::TargetName(instructionSet);
                    }
                }
            }
        }
    }
}

}  // namespace
