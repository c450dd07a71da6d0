/*
 * Checks the 320x200, 256-colour output path at three depths: the colour tables on their own,
 * whole frames drawn into memory, and frames presented on an emulated machine. The frame tests go
 * through draw(), which builds its own level tables and so needs no prior vgaInit(); they compare
 * single palette indices or whole pictures. The machine test depends on call order: mode set, flat
 * access, vgaInit(), then presenting. The last test compares the drawing routine with a slower
 * reference over many target sizes and mouse positions.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/platform.h"
#include "tests/video/video_fixtures.h"
#include "video/images.h"
#include "video/vga.h"

namespace {

// The first channel byte of each level.
const std::vector<int> redFirst = {0, 1, 18, 50, 91, 140, 195};
// Seven red, nine green and four blue levels give 7 * 9 * 4 = 252 colours, so palette indices run
// from 0 to 251.
const std::vector<int> greenFirst = {0, 1, 12, 32, 59, 91, 127, 166, 209};
const std::vector<int> blueFirst = {0, 1, 50, 140};

// Finds the last level whose first byte is not above j. For red, j = 127 passes 1, 18, 50 and 91
// but not 140, giving level 4. Because firsts[0] is 0, every byte has a level, and the size check
// stops the search at the top one.
int levelOf(const std::vector<int>& firsts, int j) {
    int level = 0;
    while (level + 1 < int(firsts.size()) && firsts[size_t(level) + 1] <= j) ++level;
    return level;
}

// The tables hold levels already multiplied by their weight, 36 for red, 4 for green and 1 for
// blue, so a palette index is the plain sum of three lookups.
TEST(VgaLevels, MatchTheLevelRangesForEveryByte) {
    const VgaLevels levels = makeVgaLevels();
    for (int j = 0; j < 256; ++j) {
        EXPECT_EQ(levels.redLevel[size_t(j)], 36 * levelOf(redFirst, j)) << "red " << j;
        EXPECT_EQ(levels.greenLevel[size_t(j)], 4 * levelOf(greenFirst, j)) << "green " << j;
        EXPECT_EQ(levels.blueLevel[size_t(j)], levelOf(blueFirst, j)) << "blue " << j;
    }
}

// Blue varies fastest in the palette, then green, then red. Entry 170 has red level 170 / 36 = 4,
// green level 42 % 9 = 6 and blue level 170 % 4 = 2, so its DAC colour is (34, 40, 34). Channels
// stop at 63 because the VGA DAC takes six bits each.
TEST(VgaLevels, DacHoldsTheGammaSpacedCube) {
    const int red[] = {0, 4, 12, 22, 34, 47, 63};
    const int green[] = {0, 2, 7, 14, 22, 31, 40, 51, 63};
    const int blue[] = {0, 12, 34, 63};
    for (uint32_t i = 0; i < 252; ++i) {
        const DacColour c = vgaDacColour(i);
        EXPECT_EQ(c.red, red[i / 36]) << i;
        EXPECT_EQ(c.green, green[(i / 4) % 9]) << i;
        EXPECT_EQ(c.blue, blue[i % 4]) << i;
    }
}

TEST(VgaLevels, KnownColoursAndImagePalettesMapToTheirIndices) {
    const VgaLevels levels = makeVgaLevels();
    // Byte 127 is red level 4, green level 6 and blue level 2: 144 + 24 + 2 = 170. Green only just
    // reaches level 6, which starts at 127.
    EXPECT_EQ(levels.index(127, 127, 127), 170) << "(0.5, 0.5, 0.5)";
    EXPECT_EQ(levels.index(255, 255, 255), 251);
    EXPECT_EQ(levels.index(0, 0, 0), 0);
    const DacColour white = vgaDacColour(251);
    EXPECT_EQ(std::vector<int>({white.red, white.green, white.blue}), std::vector<int>({63, 63, 63}));

    struct Case {
        const char* name;
        const Image2bpp& image;
        std::vector<int> indices;
    };
    // Indices follow the order of each image's palette. Different colours may share an index: 126
    // appears in four of the images. Pure red in the inset gives 36 * 6 = 216. Changing an image's
    // palette means updating its row here.
    const Case cases[] = {
        {"top bar", topBarImage, {0, 126, 206, 251}},
        {"bottom bar", bottomBarImage, {0, 126, 238, 211}},
        {"inset", bottomBarInsetImage, {0, 216, 126, 211}},
        {"centre panel", centrePanelImage, {0, 85, 126, 251}},
        {"digit font", digitFont, {0, 211, 251}},
    };
    for (const Case& c : cases) {
        std::vector<int> indices;
        for (uint32_t colour : c.image.palette) indices.push_back(levels.index(colour));
        EXPECT_EQ(indices, c.indices) << c.name;
    }
}

struct VgaScreen {
    // The fill 0xFF lies above the highest palette index, 251, so a pixel that drawing leaves
    // untouched can be told from a drawn one.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(320 * 200, 0xFF);
    uint8_t at(int x, int y) const { return pixels[size_t(y) * 320 + size_t(x)]; }
};

// The defaults leave out score text, panel and crosshair, so a test turns on just the part it
// examines. The two bars are drawn in any case.
VgaScreen draw(const RenderTarget& target, const char* text = "", bool overlayShown = false, const MouseState& mouse = noMouse) {
    VgaScreen screen;
    drawVgaFrame(screen.pixels.data(), target, text, overlayShown, mouse, makeVgaLevels());
    return screen;
}

// Rows 28 to 171 lie between the bars.
TEST(VgaFrame, SamplesTheTargetDownToTheScreen) {
    struct Case {
        int sourceRow;
        std::set<int> screenRows;  // the rows between the bars that show it
    };
    // Screen row y shows source row y * 240 / 200, rounded down. Row 28 gives 33.6, so source row
    // 33; row 29 gives 34.8, so 34; row 30 gives 36, which skips 35. One source row in six is
    // dropped in this way, hence the empty sets.
    const Case cases[] = {{33, {28}}, {34, {29}}, {35, {}}, {41, {}}, {47, {}}, {48, {40}}, {205, {171}}, {54, {45}}};
    for (const Case& c : cases) {
        RenderTarget target = filledTarget(320, 240, vec3(0.0f));
        // A single white row on black makes index 251 mark exactly the screen rows that sampled
        // it.
        for (int x = 0; x < 320; ++x) target.pixels[size_t(c.sourceRow) * 320 + size_t(x)] = vec3(1.0f);
        const VgaScreen screen = draw(target);
        std::set<int> rows;
        // Column 0 can stand for the whole row because the inner loop requires the other columns
        // to equal it.
        for (int y = 28; y < 172; ++y) {
            if (screen.at(0, y) == 251) rows.insert(y);
            for (int x = 0; x < 320; ++x) ASSERT_EQ(screen.at(x, y), screen.at(0, y)) << "columns map one to one";
        }
        EXPECT_EQ(rows, c.screenRows) << "source row " << c.sourceRow;
    }
    // Every screen pixel was written, bars included.
    const VgaScreen screen = draw(filledTarget(320, 240, vec3(0.5f)));
    for (uint8_t p : screen.pixels) ASSERT_NE(p, 0xFF) << "entries above 251 are never written";
    EXPECT_EQ(screen.at(160, 100), 170);
}

TEST(VgaFrame, PreviewPixelsBecomeBlocksSixteenColumnsWide) {
    RenderTarget preview = filledTarget(20, 15, vec3(0.0f));
    // Preview pixel (10, 7) covers columns 160 to 175, as 320 / 20 = 16. Rows follow y * 15 / 200
    // rounded down: 94 gives 7.05 and 106 gives 7.95, while 93 and 107 fall in the neighbouring
    // preview rows. The block is therefore 13 rows high.
    preview.pixels[7 * 20 + 10] = vec3(1.0f);
    const VgaScreen screen = draw(preview);
    for (int y = 28; y < 172; ++y)
        for (int x = 0; x < 320; ++x)
            EXPECT_EQ(screen.at(x, y), (x >= 160 && x < 176 && y >= 94 && y <= 106) ? 251 : 0) << x << ", " << y;
}

TEST(VgaFrame, OverlaysCoverTheirRectangles) {
    const VgaLevels levels = makeVgaLevels();
    const VgaScreen shown = draw(filledTarget(320, 240, vec3(0.5f)), "", true);
    const VgaScreen hidden = draw(filledTarget(320, 240, vec3(0.5f)), "", false);
    struct Probe {
        int x, y;
        const Image2bpp* image;  // null: the scene (index 170)
        int ix, iy;
    };
    // Probes sit on both sides of each rectangle's edges. The inset starts at (58, 172) and is 27
    // by 12, so (84, 183) is its last pixel and (85, 183) shows the bar again. The panel starts at
    // (96, 68) and is 128 by 64, ending at (223, 131).
    const Probe probes[] = {
        {0, 0, &topBarImage, 0, 0},           {319, 27, &topBarImage, 319, 27},    {5, 28, nullptr, 0, 0},
        {0, 172, &bottomBarImage, 0, 0},      {57, 172, &bottomBarImage, 57, 0},   {58, 172, &bottomBarInsetImage, 0, 0},
        {84, 183, &bottomBarInsetImage, 26, 11}, {85, 183, &bottomBarImage, 85, 11}, {58, 184, &bottomBarImage, 58, 12},
        {319, 199, &bottomBarImage, 319, 27}, {5, 171, nullptr, 0, 0},             {96, 68, &centrePanelImage, 0, 0},
        {223, 131, &centrePanelImage, 127, 63}, {95, 68, nullptr, 0, 0},           {224, 131, nullptr, 0, 0},
        {96, 67, nullptr, 0, 0},              {96, 132, nullptr, 0, 0},
    };
    for (const Probe& p : probes) {
        const int expected = p.image ? levels.index(p.image->colourAt(p.ix, p.iy)) : 170;
        EXPECT_EQ(shown.at(p.x, p.y), expected) << p.x << ", " << p.y;
    }
    EXPECT_EQ(hidden.at(96, 68), 170) << "the panel only while shown";
}

// Crosshair pixels are white (251); every other pixel is as drawn without the crosshair.
TEST(VgaFrame, CrosshairClipsAtTheEdges) {
    struct Case {
        uint32_t mx, my;
        int columnFirst, columnLast;  // the vertical arm at x = mx
        int rowFirst, rowLast;        // the horizontal arm at y = my
    };
    // Each arm reaches 10 pixels either side of the mouse and is cut at the screen edge: at x = 5
    // the horizontal arm would span -5 to 15 and keeps 0 to 15. The last two cases clip both arms
    // in opposite corners.
    const Case cases[] = {{5, 100, 90, 110, 0, 15}, {100, 3, 0, 13, 90, 110}, {0, 0, 0, 10, 0, 10}, {319, 199, 189, 199, 309, 319}};
    const RenderTarget target = filledTarget(320, 240, vec3(0.0f));
    // The panel is shown in both pictures, so the comparison also covers arms that cross the bars
    // and leaves no room for stray changes to the panel.
    const VgaScreen plain = draw(target, "", true);
    for (const Case& c : cases) {
        const VgaScreen screen = draw(target, "", true, mouseAt(c.mx, c.my));
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const bool arm = (x == int(c.mx) && y >= c.columnFirst && y <= c.columnLast) ||
                                 (y == int(c.my) && x >= c.rowFirst && x <= c.rowLast);
                EXPECT_EQ(screen.at(x, y), arm ? 251 : plain.at(x, y)) << c.mx << "," << c.my << " at " << x << ", " << y;
            }
    }
    MouseState counted = mouseAt(5, 100);
    // mouseAt() starts the countdown at 16. With zero frames left the picture must equal one drawn
    // with no mouse at all.
    counted.crosshairFrames = 0;
    EXPECT_TRUE(samePicture(draw(target, "", false, counted).pixels, draw(target).pixels, 320, 1)) << "no crosshair once the countdown ends";
}

TEST(VgaFrame, ScoreTextStartsEightColumnsPerCharacterLeftOf236) {
    struct Case {
        const char* text;
        std::string drawn;  // the characters that draw, in order
        std::vector<int32_t> columns;
    };
    // Text starts at 236 - 8 * length, but a digit advances 9 columns and a point 3. "1.5" starts
    // at 236 - 24 = 212, puts its point at 221 and its 5 at 224. A character without a glyph still
    // counts towards the length yet takes no column, so the 5 of "-5" is drawn at 236 - 16 = 220.
    const Case cases[] = {
        {"0", "0", {228}},
        {"123456", "123456", {188, 197, 206, 215, 224, 233}},
        {"1234567", "1234567", {180, 189, 198, 207, 216, 225, 234}},
        {"1.5", "1.5", {212, 221, 224}},
        {"-5", "5", {220}},
        {"nan", "", {}},
        {"inf", "", {}},
        {"-inf", "", {}},
    };
    const VgaLevels levels = makeVgaLevels();
    const RenderTarget target = filledTarget(320, 240, vec3(0.5f));
    const VgaScreen blank = draw(target);
    for (const Case& c : cases) {
        // The expectation starts from the frame without text and changes only the non-zero font
        // pixels, so the background must show through around the digits, whose top row is 182.
        VgaScreen expected = blank;
        for (const auto& [at, index] : glyphPixels(c.drawn, c.columns, 182))
            expected.pixels[size_t(at.second) * 320 + size_t(at.first)] = levels.index(digitFont.palette[index]);
        EXPECT_TRUE(samePicture(draw(target, c.text).pixels, expected.pixels, 320, 1)) << c.text;
    }
}

TEST(VgaOnTheMachine, LoadsThePaletteAndWritesFramesToTheScreen) {
    freshMachine(pc::Card::vbe2);
    pc::RealModeRegisters registers{};
    // BIOS interrupt 10h with AH = 0 sets a video mode; AL = 13h selects 320x200 with 256 colours.
    registers.eax = 0x0013;
    pc::realModeInterrupt(0x10, registers);
    pc::ScreenSnapshot snapshot;
    pc::takeSnapshot(snapshot);
    // Each DAC entry takes three bytes, so entry 252 begins at byte 756. The bytes are copied out
    // before vgaInit() because the same snapshot object is filled again later.
    const std::vector<uint8_t> modeSetTop(snapshot.dac.begin() + 3 * 252, snapshot.dac.end());

    pc::enableFlatAccess();
    vgaInit();
    pc::takeSnapshot(snapshot);
    EXPECT_EQ(snapshot.video.kind, pc::VideoKind::vga13);
    for (uint32_t i = 0; i < 252; ++i) {
        const DacColour c = vgaDacColour(i);
        EXPECT_EQ(std::vector<uint8_t>(snapshot.dac.begin() + 3 * i, snapshot.dac.begin() + 3 * i + 3),
                  std::vector<uint8_t>({c.red, c.green, c.blue}))
            << i;
    }
    EXPECT_EQ(std::vector<uint8_t>(snapshot.dac.begin() + 3 * 252, snapshot.dac.end()), modeSetTop)
        << "entries 252 to 255 keep what the mode set gave them";
    // vgaInit() must also fill the shared vgaLevels, which the expected frames below are drawn
    // with.
    EXPECT_EQ(vgaLevels.redLevel, makeVgaLevels().redLevel);

    const RenderTarget target = randomTarget(320, 240, 5);
    const MouseState mouse = mouseAt(100, 3);
    VgaScreen expected;
    // Drawing the same input into memory gives the expected picture, so this part tests the
    // transfer to the screen and not the drawing rules.
    drawVgaFrame(expected.pixels.data(), target, "1234", true, mouse, vgaLevels);
    presentVga(target, "1234", true, mouse);
    pc::takeSnapshot(snapshot);
    EXPECT_EQ(snapshot.frames, 1u);
    EXPECT_TRUE(samePicture(snapshot.frame, expected.pixels, 320, 1));

    // presentFrame without a VESA mode takes this path, with the score formatted.
    VgaScreen formatted;
    // The score 1234.6 is expected to be rounded to "1235", not cut to "1234".
    drawVgaFrame(formatted.pixels.data(), target, "1235", false, mouse, vgaLevels);
    ASSERT_EQ(currentMode, nullptr);
    presentFrame(target, 1234.6f, false, mouse);
    pc::takeSnapshot(snapshot);
    // The frame count runs on from the presentVga() call above, so each call must present exactly
    // one frame.
    EXPECT_EQ(snapshot.frames, 2u);
    EXPECT_TRUE(samePicture(snapshot.frame, formatted.pixels, 320, 1));
}

}  // namespace

namespace {

// The per-row presenter must write exactly what the pixel-by-pixel rules give, whatever the
// target holds (NaN, infinities, values above 1), with or without the panel and crosshair.
TEST(VgaFrame, RowFormEqualsThePixelByPixelReference) {
    struct Size {
        int32_t width, height;
    };
    // The sizes cover one target column per screen column, enlarging, shrinking, and a width and
    // height that do not divide the screen evenly.
    const Size sizes[] = {{320, 240}, {20, 15}, {640, 480}, {7, 3}};
    // The last three positions lie off the screen. At (160, 205) the upper part of the vertical
    // arm still reaches rows 195 to 199, while at (330, 120) the horizontal arm begins at column
    // 320 and nothing is visible.
    const MouseState mice[] = {noMouse, mouseAt(0, 0), mouseAt(5, 100), mouseAt(100, 3), mouseAt(319, 199),
                               mouseAt(330, 120), mouseAt(160, 205), mouseAt(2000, 2000)};
    const VgaLevels levels = makeVgaLevels();
    uint32_t seed = 1;
    for (const Size& size : sizes)
        for (bool overlayShown : {false, true})
            for (const MouseState& mouse : mice) {
                // Advancing the seed gives each combination its own random target, and the fixed
                // start makes a failure repeatable.
                const RenderTarget target = randomTarget(size.width, size.height, seed++);
                std::vector<uint8_t> fast(320 * 200, 0xEE), reference(320 * 200, 0xEE);
                drawVgaFrame(fast.data(), target, "123456", overlayShown, mouse, levels);
                drawVgaFrameReference(reference.data(), target, "123456", overlayShown, mouse, levels);
                ASSERT_EQ(fast, reference) << size.width << "x" << size.height << " panel " << overlayShown << " mouse "
                                           << mouse.x << "," << mouse.y << " frames " << mouse.crosshairFrames;
            }
}

}  // namespace
