#include "host/run/screen_score.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "video/images.h"
#include "video/overlay.h"
#include "video/vga.h"

namespace {

constexpr int glyphSize = 8, longestScore = 12;

// How far a drawn colour may be from the expected one: the presenters round it to 16 bits.
bool near(const uint8_t* rgb, uint32_t colour) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(rgb[c]) - int((colour >> (16 - 8 * c)) & 0xFF)) > 40) return false;
    return true;
}

// The digit whose glyph is drawn with its left column at x of the 8-row band, or -1: every pixel
// of its glyph in the font's colours, and the fewest font-coloured pixels where it has none.
int digitAt(const std::vector<uint8_t>& band, int width, int x, const std::vector<uint32_t>& colours) {
    if (x < 0 || x + glyphSize > width) return -1;
    int best = -1, bestStray = glyphSize * glyphSize + 1;
    for (int d = 0; d <= 9; ++d) {
        bool drawn = true;
        int stray = 0;
        for (int r = 0; r < glyphSize && drawn; ++r)
            for (int k = 0; k < glyphSize; ++k) {
                const uint8_t index = digitFont.pixels[size_t(r) * size_t(digitFont.width) + size_t(8 * d + k)];
                const uint8_t* p = &band[(size_t(r) * size_t(width) + size_t(x + k)) * 3];
                if (index != 0 && !near(p, colours[index])) {
                    drawn = false;
                    break;
                }
                if (index == 0 && near(p, colours.back())) ++stray;
            }
        if (drawn && stray < bestStray) {
            best = d;
            bestStray = stray;
        }
    }
    return best;
}

// Rows first..first+count of a graphics frame as RGB triples; empty when the frame has no such rows.
std::vector<uint8_t> rowsRgb(const pc::ScreenSnapshot& snapshot, int first, int count) {
    const pc::VideoState& v = snapshot.video;
    const size_t row = size_t(v.width) * size_t(std::max(v.bytesPerPixel, 0));
    if (first < 0 || count <= 0 || snapshot.frame.size() < row * size_t(first + count)) return {};
    pc::ScreenSnapshot band;
    band.video = v;
    band.video.height = count;
    band.dac = snapshot.dac;
    band.frame.assign(snapshot.frame.begin() + std::ptrdiff_t(row * size_t(first)),
                      snapshot.frame.begin() + std::ptrdiff_t(row * size_t(first + count)));
    std::vector<uint8_t> rgb;
    pc::snapshotRgb(band, rgb);
    return rgb;
}

// An image's colours as a frame of this mode shows them: mode 13h has each as its nearest
// palette entry.
std::vector<uint32_t> shownColours(std::vector<uint32_t> colours, pc::VideoKind kind) {
    if (kind != pc::VideoKind::vga13) return colours;
    static const VgaLevels levels = makeVgaLevels();
    for (uint32_t& c : colours) {
        const DacColour dac = vgaDacColour(levels.index(c));
        auto eight = [](uint8_t six) { return uint32_t(six) * 255 / 63; };
        c = eight(dac.red) << 16 | eight(dac.green) << 8 | eight(dac.blue);
    }
    return colours;
}

}  // namespace

bool shownPanel(const pc::ScreenSnapshot& snapshot) {
    const pc::VideoState& v = snapshot.video;
    const Image2bpp& panel = centrePanelImage;
    const int left = panelLeft(v.width), top = panelTop(v.height);
    if (v.kind == pc::VideoKind::text || left < 0 || top < 0 || panel.pixels.empty()) return false;
    const std::vector<uint8_t> rgb = rowsRgb(snapshot, top, panel.height);
    if (rgb.empty()) return false;
    const std::vector<uint32_t> colours = shownColours(panel.palette, v.kind);
    // The crosshair may cross it: nearly every pixel is the panel's own.
    int same = 0;
    for (int r = 0; r < panel.height; ++r)
        for (int k = 0; k < panel.width; ++k)
            same += near(&rgb[(size_t(r) * size_t(v.width) + size_t(left + k)) * 3],
                         colours[panel.pixels[size_t(r) * size_t(panel.width) + size_t(k)]]);
    return same * 10 >= panel.width * panel.height * 9;
}

std::optional<std::string> shownScore(const pc::ScreenSnapshot& snapshot) {
    const pc::VideoState& v = snapshot.video;
    const int top = v.height - 18;
    if (v.kind == pc::VideoKind::text || top < 0 || v.bytesPerPixel <= 0 || digitFont.pixels.empty()) return std::nullopt;
    // Only the score's rows go through the colour conversion.
    const std::vector<uint8_t> rgb = rowsRgb(snapshot, top, glyphSize);
    if (rgb.empty()) return std::nullopt;
    const std::vector<uint32_t> colours = shownColours(digitFont.palette, v.kind);
    for (int n = longestScore; n >= 1; --n) {  // the longest reading first: a "1" can hide in an "11"
        std::string text;
        for (int k = 0; k < n; ++k) {
            const int d = digitAt(rgb, v.width, barLeft(v.width) + 236 - 8 * n + 9 * k, colours);
            if (d < 0) break;
            text += char('0' + d);
        }
        if (int(text.size()) == n) return text;
    }
    return std::nullopt;
}

std::string statusText(const pc::VideoState& video, const std::optional<std::string>& score, int threads) {
    std::string text = video.kind == pc::VideoKind::vga13
                           ? std::to_string(video.width) + "x" + std::to_string(video.height) + " VGA"
                           : std::to_string(video.width) + "x" + std::to_string(video.height) + "x" +
                                 std::to_string(video.bitsPerPixel);
    if (score) text += " | " + *score + " pixels/s";
    text += " | " + std::to_string(threads) + (threads == 1 ? " render thread" : " render threads");
    return text;
}
