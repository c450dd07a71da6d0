/*
 * Tests the two ways of decoding a two-bit picture: the constructor, which takes only a pointer,
 * and decodeImage2bpp, which also takes a size and can refuse. Hand-packed bytes pin down the
 * format first, then the pictures built into the program are checked against it. The last tests
 * cover what drawing relies on: a plain field behind the digits, visible glyphs, and an inset that
 * blends with the bar below it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "video/images.h"

namespace {

// Packs a picture the way the decoders read it: width, height and colour count as 32-bit words,
// one word per colour, then the pixel bytes. The count is taken from the palette, so a wrong
// number of colours is made by passing such a palette.
std::vector<uint8_t> stored(uint32_t width, uint32_t height, const std::vector<uint32_t>& palette, const std::vector<uint8_t>& packed) {
    std::vector<uint8_t> out;
    auto word = [&](uint32_t v) {
        // Low byte first, whatever the byte order of the machine the test runs on.
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    word(width);
    word(height);
    word(uint32_t(palette.size()));
    for (uint32_t c : palette) word(c);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

TEST(Image2bppDecode, UnpacksFourPixelsPerByteFirstPixelHighest) {
    // 0xE4 is 11 10 01 00 in binary, so the first pixel is 3 and the last is 0. Rows follow each
    // other directly: colourAt(0, 1) reads entry 2, which holds index 1.
    const auto data = stored(2, 2, {0x000000, 0x112233, 0x445566, 0x778899}, {0xE4});
    const Image2bpp image(data.data());
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{3, 2, 1, 0}));
    EXPECT_EQ(image.palette, (std::vector<uint32_t>{0x000000, 0x112233, 0x445566, 0x778899}));
    EXPECT_EQ(image.colourAt(0, 1), 0x112233u);
}

TEST(Image2bppDecode, PartialLastByteGivesSurplusEntries) {
    const auto data = stored(3, 1, {0xFF0000, 0x00FF00, 0x0000FF}, {0x24});  // 0, 2, 1 and a surplus 0
    const Image2bpp image(data.data());
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 2, 1, 0}));
    EXPECT_EQ(image.palette.size(), 3u);
    EXPECT_EQ(image.colourAt(1, 0), 0x0000FFu);
}

TEST(Image2bppDecode, UntrustedDataIsCheckedBeforeUse) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool accepted;
    };
    auto trimmed = [](std::vector<uint8_t> v, size_t n) {
        v.resize(n);
        return v;
    };
    auto extended = [](std::vector<uint8_t> v) {
        v.push_back(0);
        return v;
    };
    // These are 29 bytes: 12 of header, 16 of palette and one of pixels, so trimming to 20 leaves
    // two of the four colours. In the table, 0x27 ends in a surplus 3 that is no pixel, while 0x0C
    // has 3 as a real pixel of a three-colour picture. 0x10000 times 0x10000 is 2^32, which wraps
    // to 0 in 32 bits and would then match the absent pixel data.
    const auto good = stored(2, 2, {1, 2, 3, 4}, {0xE4});
    const Case cases[] = {
        {"well-formed", good, true},
        {"partial last byte, surplus entry not checked", stored(3, 1, {1, 2, 3}, {0x27}), true},
        {"empty picture", stored(0, 0, {1}, {}), true},
        {"shorter than the header", trimmed(good, 11), false},
        {"palette cut short", trimmed(good, 20), false},
        {"pixels cut short", trimmed(good, good.size() - 1), false},
        {"trailing byte", extended(good), false},
        {"no colours", stored(0, 0, {}, {}), false},
        {"five colours", stored(2, 2, {1, 2, 3, 4, 5}, {0}), false},
        {"index beyond the palette", stored(2, 2, {1, 2, 3}, {0x0C}), false},
        {"width beyond int32", stored(0x80000000u, 1, {1}, {}), false},
        {"size overflowing 32 bits", stored(0x10000u, 0x10000u, {1}, {}), false},
    };
    for (const Case& c : cases) {
        Image2bpp image;
        // No case stores this width, so a refused decode that had already written its header
        // fields would show.
        image.width = 99;
        EXPECT_EQ(decodeImage2bpp(c.data.data(), c.data.size(), image), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(image.width, 99) << c.name << ": left untouched";
        }
    }
    Image2bpp image;
    ASSERT_TRUE(decodeImage2bpp(good.data(), good.size(), image));
    EXPECT_EQ(image.pixels, (std::vector<uint8_t>{3, 2, 1, 0}));
}

TEST(EmbeddedImages, HaveTheirSizesAndPalettesAndAreWellFormed) {
    struct Case {
        const char* name;
        const Image2bpp& image;
        const unsigned char* data;
        unsigned int size;
        int32_t width, height;
        std::vector<uint32_t> palette;
    };
    const Case cases[] = {
        {"top bar", topBarImage, overlayTopBar, overlayTopBarSize, 320, 28, {0x000000, 0x494E49, 0x8C8A89, 0xD5D1CF}},
        {"bottom bar", bottomBarImage, overlayBottomBar, overlayBottomBarSize, 320, 28, {0x000000, 0x4B4746, 0xCF7E33, 0xA5AAAB}},
        {"inset", bottomBarInsetImage, overlayBottomBarInset, overlayBottomBarInsetSize, 27, 12, {0x000000, 0xFF0000, 0x4B4746, 0xA5AAAB}},
        {"centre panel", centrePanelImage, overlayCentrePanel, overlayCentrePanelSize, 128, 64, {0x000000, 0x222322, 0x474847, 0xFFFFFF}},
        {"digit font", digitFont, overlayDigitFont, overlayDigitFontSize, 82, 8, {0x000000, 0xACACAC, 0xFFFFFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.image.width, c.width) << c.name;
        EXPECT_EQ(c.image.height, c.height) << c.name;
        EXPECT_EQ(c.image.palette, c.palette) << c.name;
        EXPECT_EQ(c.image.pixels.size(), size_t(c.width) * size_t(c.height)) << c.name;
        // The constructor gets no size to check against, so the raw array is decoded again
        // together with its length.
        Image2bpp checked;
        EXPECT_TRUE(decodeImage2bpp(c.data, c.size, checked)) << c.name << ": every index within the palette, exact size";
    }
}

TEST(EmbeddedImages, ScoreWellIsOnePlainColourAndEveryGlyphHasInk) {
    std::set<uint8_t> well;
    // The 72 columns hold eight characters at a step of 9 pixels, and the eight rows are the
    // height of a glyph.
    for (int32_t y = 10; y <= 17; ++y)
        for (int32_t x = 172; x <= 243; ++x) well.insert(bottomBarImage.pixels[size_t(y) * 320 + size_t(x)]);
    EXPECT_EQ(well.size(), 1u) << "the digits need a plain background";

    for (int32_t glyph = 0; glyph < 11; ++glyph) {
        // Ten glyphs of eight columns and one of two make up the font's 82 columns: glyph 10 takes
        // columns 80 and 81.
        const int32_t first = 8 * glyph, columns = glyph == 10 ? 2 : 8;
        int ink = 0;
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = first; x < first + columns; ++x) ink += digitFont.pixels[size_t(y) * 82 + size_t(x)] != 0;
        EXPECT_GT(ink, 0) << "glyph " << glyph;
    }
}

// The inset lies over the bottom bar at column 58; apart from its red lamp it must match the
// bar below it, or mode 13h would show a seam.
TEST(EmbeddedImages, InsetMatchesTheBarApartFromTheRedLamp) {
    int red = 0;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 27; ++x) {
            const uint32_t inset = bottomBarInsetImage.colourAt(x, y), bar = bottomBarImage.colourAt(58 + x, y);
            red += inset == 0xFF0000;
            // Only the unlit (black) lamp may differ: lit red, with a light glint.
            if (inset != bar) {
                EXPECT_TRUE(bar == 0x000000 && (inset == 0xFF0000 || inset == 0xA5AAAB)) << x << ", " << y;
            }
        }
    // Without this, an inset identical to the bar, with no lit lamp at all, would pass.
    EXPECT_GT(red, 0);
}

}  // namespace
