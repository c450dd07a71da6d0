// Writes the five overlay images in their packed 2-bit format:
//
//     build-x/tools/make_overlays assets [--preview docs/overlays.png]
//
// gives assets/topbar.img, bottombar.img, centrepanel.img, bottombarinset.img and digitfont.img
// and, with --preview, a PNG of all five at four times their size on a neutral background.
//
// The pictures are drawn here as pixel art: a bevelled metal bar at the top with the program's
// name and its tagline, a dark bar at the bottom with the score well (kept one plain colour
// behind the digits), a mode lamp that the inset lights red in mode 13h, the controls panel and
// the digit font. Text uses the 5 x 7 font below. Sizes and palettes are the program's fixed
// ones; the drawing only chooses which palette index each pixel holds.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "assets/overlay_words.h"

namespace {

// ---- Canvas ------------------------------------------------------------------------------

struct Canvas {
    int width;
    int height;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> pixels;

    Canvas(int w, int h, std::vector<uint32_t> colours, uint8_t fill = 0)
        : width(w), height(h), palette(std::move(colours)), pixels(size_t(w) * size_t(h), fill) {}

    void set(int x, int y, uint8_t index) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[size_t(y) * size_t(width) + size_t(x)] = index;
    }
    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    void fill(int x0, int y0, int x1, int y1, uint8_t index) {  // inclusive corners
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, index);
    }
    void hline(int x0, int x1, int y, uint8_t index) { fill(x0, y, x1, y, index); }
    void vline(int x, int y0, int y1, uint8_t index) { fill(x, y0, x, y1, index); }
};

// ---- 5 x 7 font ---------------------------------------------------------------------------

struct Glyph {
    char c;
    const char* rows[7];
};

// clang-format off
const Glyph font[] = {
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
    {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'/', {"....#", "....#", "...#.", "..#..", ".#...", "#....", "#...."}},
    {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
    {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
    {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
};
// clang-format on

const Glyph& glyphOf(char c) {
    for (const Glyph& g : font)
        if (g.c == c) return g;
    std::fprintf(stderr, "make_overlays: no glyph for '%c'\n", c);
    std::exit(1);
}

constexpr int glyphAdvance = 6;

int textWidth(const std::string& text, int scale = 1) { return text.empty() ? 0 : (int(text.size()) * glyphAdvance - 1) * scale; }

// Draws `text` with its top-left corner at (x, y); a shadow index >= 0 is drawn one pixel down
// and to the right of every lit pixel first.
void drawText(Canvas& canvas, int x, int y, const std::string& text, uint8_t index, int scale = 1, int shadow = -1) {
    for (int pass = shadow >= 0 ? 0 : 1; pass < 2; ++pass) {
        const int offset = pass == 0 ? 1 : 0;
        const uint8_t colour = pass == 0 ? uint8_t(shadow) : index;
        for (size_t i = 0; i < text.size(); ++i) {
            const Glyph& g = glyphOf(text[i]);
            const int gx = x + int(i) * glyphAdvance * scale;
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 5; ++c)
                    if (g.rows[r][c] == '#')
                        canvas.fill(gx + c * scale + offset, y + r * scale + offset, gx + (c + 1) * scale - 1 + offset,
                                    y + (r + 1) * scale - 1 + offset, colour);
        }
    }
}

// ---- The five pictures --------------------------------------------------------------------

// Top bar: 0 black, 1 dark grey, 2 mid grey, 3 light grey.
Canvas topBar() {
    Canvas c(320, 28, {0x000000, 0x494E49, 0x8C8A89, 0xD5D1CF}, 2);
    c.hline(0, 319, 0, 3);  // bevel: light above and left, dark below and right
    c.vline(0, 0, 26, 3);
    c.hline(0, 319, 26, 1);
    c.vline(319, 0, 26, 1);
    c.hline(0, 319, 27, 0);
    drawText(c, 10, 7, topBarName, 3, 2, 0);
    // A groove between the name and the tagline.
    c.vline(112, 5, 22, 1);
    c.vline(113, 5, 22, 3);
    drawText(c, 122, 6, topBarTagline[0], 0);
    drawText(c, 122, 15, topBarTagline[1], 0);
    // Rays from a lens at the right end.
    const int cx = 296, cy = 13;
    for (int i = -6; i <= 6; ++i) {
        c.set(cx + i, cy, 1);
        c.set(cx, cy + i, 1);
        if (i >= -4 && i <= 4) {
            c.set(cx + i, cy + i, 1);
            c.set(cx + i, cy - i, 1);
        }
    }
    c.fill(cx - 1, cy - 1, cx + 1, cy + 1, 3);
    c.set(cx, cy, 3);
    return c;
}

// The mode lamp of the bottom bar sits inside the inset's rectangle.
constexpr int insetX = 58, insetW = 27, insetH = 12;
constexpr int lampX = 59, lampY = 3;  // 6 x 6, top-left
const char* const lampShape[6] = {".####.", "######", "######", "######", "######", ".####."};

// Bottom bar: 0 black, 1 dark warm grey, 2 orange, 3 light grey.
Canvas bottomBar() {
    Canvas c(320, 28, {0x000000, 0x4B4746, 0xCF7E33, 0xA5AAAB}, 1);
    c.hline(0, 319, 0, 0);
    c.hline(1, 318, 1, 3);
    c.vline(0, 0, 27, 0);
    c.vline(319, 0, 27, 0);
    c.vline(1, 1, 27, 3);
    // Orange stripes at the left end.
    for (int y = 6; y <= 21; ++y)
        for (int x = 6; x <= 50; ++x)
            if (((x + y) / 3) % 3 == 0) c.set(x, y, 2);
    // The lamp, unlit, and its label.
    for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 6; ++k)
            if (lampShape[r][k] == '#') c.set(lampX + k, lampY + r, 0);
    drawText(c, 67, 3, bottomBarLamp, 3);
    // The score well: black behind the digits, with a bevel that lies lower than the bar.
    drawText(c, 133, 10, bottomBarScore, 2);
    c.fill(166, 7, 249, 20, 0);
    c.hline(166, 250, 21, 3);
    c.vline(250, 7, 21, 3);
    drawText(c, 255, 10, bottomBarUnit, 3);
    // A lamp-like tick at the far right to balance the stripes.
    c.fill(307, 10, 312, 16, 2);
    return c;
}

// The inset is the bar under it with the lamp lit; its palette is the bar's without orange.
Canvas bottomBarInset(const Canvas& bar) {
    Canvas c(insetW, insetH, {0x000000, 0xFF0000, 0x4B4746, 0xA5AAAB});
    const uint8_t fromBar[4] = {0, 2, 255, 3};
    for (int y = 0; y < insetH; ++y)
        for (int x = 0; x < insetW; ++x) {
            const uint8_t index = fromBar[bar.at(insetX + x, y)];
            if (index == 255) {
                std::fprintf(stderr, "make_overlays: orange under the inset at (%d, %d)\n", insetX + x, y);
                std::exit(1);
            }
            c.set(x, y, index);
        }
    for (int r = 0; r < 6; ++r)
        for (int k = 0; k < 6; ++k)
            if (lampShape[r][k] == '#') c.set(lampX - insetX + k, lampY + r, 1);
    c.set(lampX - insetX + 1, lampY + 1, 3);  // glint
    c.set(lampX - insetX + 2, lampY + 1, 3);
    c.set(lampX - insetX + 1, lampY + 2, 3);
    return c;
}

// Centre panel: 0 black, 1 near black, 2 dark grey, 3 white.
Canvas centrePanel() {
    Canvas c(128, 64, {0x000000, 0x222322, 0x474847, 0xFFFFFF}, 1);
    c.fill(0, 0, 127, 0, 0);
    c.fill(0, 63, 127, 63, 0);
    c.vline(0, 0, 63, 0);
    c.vline(127, 0, 63, 0);
    c.fill(1, 1, 126, 10, 2);  // title band
    c.hline(1, 126, 62, 2);
    c.vline(1, 11, 62, 2);
    c.vline(126, 11, 62, 2);
    drawText(c, (128 - textWidth(panelTitle)) / 2, 3, panelTitle, 3);
    int y = 13;
    for (const PanelLine& line : panelLines) {
        drawText(c, 5, y, line.keys, 3);
        drawText(c, 41, y, line.action, 3);
        y += 8;
    }
    drawText(c, 5, y, panelLast, 3);
    return c;
}

// Digit font: 0 background, 1 grey shadow, 2 white. Digit d fills columns 8d..8d+7; its
// 6 x 7 body is white with a shadow one pixel down and right; the point is columns 80 and 81.
Canvas digitFont() {
    // clang-format off
    const char* const digits[10][7] = {
        {".####.", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."},
        {"..##..", ".###..", "..##..", "..##..", "..##..", "..##..", ".####."},
        {".####.", "##..##", "....##", "..###.", ".##...", "##....", "######"},
        {".####.", "##..##", "....##", "..###.", "....##", "##..##", ".####."},
        {"...###", "..####", ".##.##", "##..##", "######", "....##", "....##"},
        {"######", "##....", "#####.", "....##", "....##", "##..##", ".####."},
        {"..###.", ".##...", "##....", "#####.", "##..##", "##..##", ".####."},
        {"######", "....##", "...##.", "..##..", "..##..", "..##..", "..##.."},
        {".####.", "##..##", "##..##", ".####.", "##..##", "##..##", ".####."},
        {".####.", "##..##", "##..##", ".#####", "....##", "...##.", ".###.."},
    };
    // clang-format on
    Canvas c(82, 8, {0x000000, 0xACACAC, 0xFFFFFF}, 0);
    for (int d = 0; d < 10; ++d) {
        for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 6; ++k)
                if (digits[d][r][k] == '#') c.set(8 * d + k + 1, r + 1, 1);
        for (int r = 0; r < 7; ++r)
            for (int k = 0; k < 6; ++k)
                if (digits[d][r][k] == '#') c.set(8 * d + k, r, 2);
    }
    c.fill(80, 5, 81, 6, 2);
    c.hline(80, 81, 7, 1);
    return c;
}

// ---- Output -------------------------------------------------------------------------------

void putWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> pack(const Canvas& c) {
    std::vector<uint8_t> out;
    putWord(out, uint32_t(c.width));
    putWord(out, uint32_t(c.height));
    putWord(out, uint32_t(c.palette.size()));
    for (uint32_t colour : c.palette) putWord(out, colour);
    const size_t count = c.pixels.size();
    for (size_t i = 0; i < count; i += 4) {
        uint8_t b = 0;
        for (size_t k = 0; k < 4; ++k) {
            const uint8_t index = i + k < count ? c.pixels[i + k] : 0;
            if (index >= c.palette.size()) {
                std::fprintf(stderr, "make_overlays: index %d outside the palette\n", index);
                std::exit(1);
            }
            b = uint8_t(b | index << (6 - 2 * k));
        }
        out.push_back(b);
    }
    return out;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make_overlays: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// All pictures stacked at `zoom` times their size, read back from their packed bytes.
void writePreview(const std::string& path, const std::vector<std::vector<uint8_t>>& packed, int zoom) {
    const int margin = 8 * zoom / 4, width = 320 * zoom + 2 * margin;
    int height = margin;
    for (const auto& p : packed) height += int(p[4] | p[5] << 8) * zoom + margin;
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3, 0x60);
    int top = margin;
    for (const auto& p : packed) {
        const int w = p[0] | p[1] << 8, h = p[4] | p[5] << 8, n = p[8];
        const uint8_t* pixels = p.data() + 12 + 4 * n;
        for (int y = 0; y < h * zoom; ++y)
            for (int x = 0; x < w * zoom; ++x) {
                const int k = (y / zoom) * w + x / zoom;
                const int index = (pixels[k / 4] >> (6 - 2 * (k % 4))) & 3;
                const uint8_t* colour = p.data() + 12 + 4 * index;  // stored blue, green, red
                uint8_t* out = &rgb[(size_t(top + y) * size_t(width) + size_t(margin + x)) * 3];
                out[0] = colour[2];
                out[1] = colour[1];
                out[2] = colour[0];
            }
        top += h * zoom + margin;
    }
    if (!stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3)) {
        std::fprintf(stderr, "make_overlays: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string directory, preview;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--preview") == 0 && i + 1 < argc)
            preview = argv[++i];
        else if (directory.empty() && argv[i][0] != '-')
            directory = argv[i];
        else {
            directory.clear();
            break;
        }
    }
    if (directory.empty()) {
        std::fprintf(stderr, "usage: make_overlays ASSET_DIRECTORY [--preview FILE.png]\n");
        return 2;
    }
    const Canvas bottom = bottomBar();
    const Canvas pictures[] = {topBar(), bottom, centrePanel(), bottomBarInset(bottom), digitFont()};
    const char* const names[] = {"topbar", "bottombar", "centrepanel", "bottombarinset", "digitfont"};
    std::vector<std::vector<uint8_t>> packed;
    for (size_t i = 0; i < 5; ++i) {
        packed.push_back(pack(pictures[i]));
        writeFile(directory + "/" + names[i] + ".img", packed.back());
    }
    if (!preview.empty()) writePreview(preview, packed, 4);
    return 0;
}
