/*
 * Checks the code page 437 conversions both ways, byte to glyph and Unicode character back to
 * byte, and the UTF-8 encoder by itself for each encoded length.
 */
#include "host/terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct Glyph {
    uint8_t code;
    const char* utf8;
};

TEST(Cp437, GlyphsOfTheTextScreens) {
    // 0x00 comes out as a blank, while 0xFF is the no-break space, which keeps it distinct from
    // the plain space at 0x20.
    const Glyph glyphs[] = {
        {0x00, " "}, {0x01, "\u263A"}, {0x41, "A"}, {0x7F, "\u2302"}, {0x82, "\u00E9"},
        {0xB0, "\u2591"}, {0xB1, "\u2592"}, {0xB2, "\u2593"}, {0xB3, "\u2502"}, {0xB4, "\u2524"},
        {0xBF, "\u2510"}, {0xC0, "\u2514"}, {0xC3, "\u251C"}, {0xC4, "\u2500"}, {0xC9, "\u2554"},
        {0xD9, "\u2518"}, {0xDA, "\u250C"}, {0xDB, "\u2588"}, {0xDC, "\u2584"}, {0xDF, "\u2580"},
        {0xE1, "\u00DF"}, {0xE3, "\u03C0"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
    };
    for (const Glyph& g : glyphs) {
        std::string out;
        appendCp437(out, g.code);
        EXPECT_EQ(out, g.utf8) << "code " << int(g.code);
    }
}

// Every byte but 0 (a blank) has a glyph of its own, so the table can be read backwards.
TEST(Cp437, EveryGlyphIsDistinctAndMapsBack) {
    std::set<char32_t> seen;
    for (int code = 1; code < 256; ++code) {
        char32_t c = cp437ToUnicode(static_cast<uint8_t>(code));
        EXPECT_TRUE(seen.insert(c).second) << "duplicate glyph for code " << code;
        EXPECT_EQ(unicodeToCp437(c), code);
    }
    // A character outside the code page answers -1, which cannot be mistaken for one of the byte
    // values 0 to 255.
    EXPECT_EQ(unicodeToCp437(U'\u20AC'), -1);
}

TEST(Cp437, Utf8Lengths) {
    // One case for each length from one to four bytes. U+00E9, for instance, splits into the bits
    // 00011 and 101001, which gives C3 A9.
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"}, {U'\u00E9', "\xC3\xA9"}, {U'\u2554', "\xE2\x95\x94"}, {U'\U0001F600', "\xF0\x9F\x98\x80"}};
    for (const auto& [c, utf8] : cases) {
        std::string out;
        appendUtf8(out, c);
        EXPECT_EQ(out, utf8);
    }
}

}  // namespace
