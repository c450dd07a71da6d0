// Reading the score back from a frame drawn as the presenters draw it, in each pixel format.

#include "host/run/screen_score.h"

#include <gtest/gtest.h>

#include "video/overlay.h"
#include "video/vga.h"

namespace {

// Pixel (x, y) of a VESA frame set to 0xRRGGBB as its pixel format holds it.
void store(pc::ScreenSnapshot& s, int x, int y, uint32_t rgb) {
    const pc::VideoState& video = s.video;
    // Pixels outside the frame are dropped, so that a drawing that crosses an edge cannot write
    // beyond the buffer or wrap into the next row.
    if (x < 0 || x >= video.width || y < 0 || y >= video.height) return;
    uint8_t* p = &s.frame[(size_t(y) * size_t(video.width) + size_t(x)) * size_t(video.bytesPerPixel)];
    if (video.bytesPerPixel == 2) {  // 5:6:5
        // Each channel keeps its upper bits: 0x808000 has red 16, green 32 and blue 0, which gives
        // 0x8400, stored low byte first as 00 84.
        const uint16_t v = uint16_t((rgb >> 19 & 31) << 11 | (rgb >> 10 & 63) << 5 | (rgb >> 3 & 31));
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    } else {
        // Blue comes first in memory, matching the bit positions 0, 8 and 16 that vesa() sets. In
        // a 32-bit pixel the fourth byte keeps its fill value.
        p[0] = uint8_t(rgb);
        p[1] = uint8_t(rgb >> 8);
        p[2] = uint8_t(rgb >> 16);
    }
}

// A frame of `video` filled with a dark grey, with `score` drawn in the digit font's colours.
pc::ScreenSnapshot frameShowing(pc::VideoState video, const char* score) {
    pc::ScreenSnapshot s;
    s.video = video;
    s.frame.assign(size_t(video.width) * size_t(video.height) * size_t(video.bytesPerPixel), 0x20);
    // The callback gets an index into the digit font's palette, not a colour, so it is looked up
    // before store() packs it.
    forEachScorePixel(score, video.width, video.height,
                      [&](int32_t x, int32_t y, uint8_t index) { store(s, x, y, digitFont.palette[index]); });
    return s;
}

pc::VideoState vesa(int width, int height, int bits) {
    pc::VideoState v;
    v.kind = pc::VideoKind::vesa;
    v.width = width;
    v.height = height;
    v.bitsPerPixel = bits;
    // Rounded up to whole bytes: 16 bits give 2, 24 give 3 and 32 give 4.
    v.bytesPerPixel = (bits + 7) / 8;
    if (bits == 16) {
        // These sizes and positions have to agree with the shifts in store(); otherwise the reader
        // would unpack other colours than were drawn.
        v.redSize = 5, v.redPosition = 11, v.greenSize = 6, v.greenPosition = 5, v.blueSize = 5, v.bluePosition = 0;
    } else {
        v.redSize = v.greenSize = v.blueSize = 8;
        v.redPosition = 16, v.greenPosition = 8, v.bluePosition = 0;
    }
    return v;
}

TEST(ShownScore, ReadsTheDigitsTheFrameShows) {
    // The ten-digit score holds each digit once, in the 16-bit format where colours lose their
    // lower bits. The others cover one digit, a repeated digit and a lone zero.
    const struct {
        pc::VideoState video;
        const char* score;
    } cases[] = {
        {vesa(640, 480, 32), "123456"}, {vesa(320, 240, 24), "8"},   {vesa(1024, 768, 16), "9081726354"},
        {vesa(800, 600, 32), "11"},     {vesa(640, 480, 32), "0"},
    };
    for (const auto& c : cases) {
        const auto score = shownScore(frameShowing(c.video, c.score));
        ASSERT_TRUE(score.has_value()) << c.score;
        EXPECT_EQ(*score, c.score);
    }
    // A frame without digits gives no score at all, not an empty string.
    EXPECT_FALSE(shownScore(frameShowing(vesa(640, 480, 32), "")).has_value());
    pc::ScreenSnapshot text;
    EXPECT_FALSE(shownScore(text).has_value());
}

TEST(ShownScore, ReadsModeThirteenThroughItsPalette) {
    pc::ScreenSnapshot s;
    s.video.kind = pc::VideoKind::vga13;
    s.video.width = 320;
    s.video.height = 200;
    s.video.bitsPerPixel = 8;
    s.video.bytesPerPixel = 1;
    const VgaLevels levels = makeVgaLevels();
    // Only entries 0 to 251 are filled; the others keep the snapshot's initial values. Each entry
    // takes three bytes: red, green, blue.
    for (uint32_t i = 0; i < 252; ++i) {
        const DacColour c = vgaDacColour(i);
        s.dac[3 * i] = c.red, s.dac[3 * i + 1] = c.green, s.dac[3 * i + 2] = c.blue;
    }
    // This frame holds palette indices, so background and digits both go through levels.index().
    // The reader gets the colours back only through s.dac.
    s.frame.assign(320 * 200, levels.index(0x595989));
    forEachScorePixel("174377", 320, 200, [&](int32_t x, int32_t y, uint8_t index) {
        s.frame[size_t(y) * 320 + size_t(x)] = levels.index(digitFont.palette[index]);
    });
    // A missing score becomes "none", so the failure prints a readable value.
    EXPECT_EQ(shownScore(s).value_or("none"), "174377");
}

TEST(StatusText, ModeScoreAndThreads) {
    pc::VideoState vga;
    vga.kind = pc::VideoKind::vga13;
    vga.width = 320;
    vga.height = 200;
    EXPECT_EQ(statusText(vesa(640, 480, 32), "123456", 1), "640x480x32 | 123456 pixels/s | 1 render thread");
    // Without a score its whole part goes, separator included.
    EXPECT_EQ(statusText(vga, std::nullopt, 4), "320x200 VGA | 4 render threads");
}

TEST(ShownPanel, SeesTheControlsPanelWhereThePresentersDrawIt) {
    for (const pc::VideoState& video : {vesa(640, 480, 32), vesa(320, 240, 16), vesa(800, 600, 24)}) {
        pc::ScreenSnapshot s = frameShowing(video, "1");
        // The digits alone must not be taken for the panel.
        EXPECT_FALSE(shownPanel(s)) << video.width;
        const int left = panelLeft(video.width), top = panelTop(video.height);
        for (int r = 0; r < centrePanelImage.height; ++r)
            for (int k = 0; k < centrePanelImage.width; ++k) store(s, left + k, top + r, centrePanelImage.colourAt(k, r));
        // 21 white pixels in one row of the panel must not hide it, while the loop below, which
        // paints over the top quarter of its rows, must.
        for (int i = -10; i <= 10; ++i) store(s, left + 64 + i, top + 32, 0xFFFFFF);  // a crosshair over it
        EXPECT_TRUE(shownPanel(s)) << video.width;
        for (int r = 0; r < centrePanelImage.height / 4; ++r)
            for (int k = 0; k < centrePanelImage.width; ++k) store(s, left + k, top + r, 0x808000);
        EXPECT_FALSE(shownPanel(s)) << video.width << ": a quarter of it is something else";
    }
}

}  // namespace
