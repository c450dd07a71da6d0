/*
 * Builds the closing screen as runs of attribute and text, then writes it in one go. The rows,
 * each meant to be 76 columns, are joined with margins into one unbroken stream that relies on the
 * console wrapping at column 80. The mode picks the wording and the resolution shown, and the
 * blend weight decides whether a score line follows on standard output.
 */
#include "app/closing.h"

#include <cstdarg>
#include <cstdio>

#include "app/texts.h"
#include "pc/platform.h"

namespace {

// An attribute is 16 times the background plus the foreground: 79 is 4 * 16 + 15, white on red,
// and 78 is 4 * 16 + 14.
constexpr uint8_t margin = 15;
constexpr uint8_t box = 79;
constexpr uint8_t yellowOnRed = 78;

// A row of 66 columns gains one run of 10 red spaces; a row at 76 or beyond comes back unchanged,
// since nothing here cuts text.
std::vector<TextSegment> padded(std::vector<TextSegment> row) {
    const int missing = closingRowWidth - segmentsWidth(row);
    if (missing > 0) row.push_back({box, std::string(size_t(missing), ' ')});
    return row;
}

std::vector<TextSegment> blank() { return {{box, std::string(closingRowWidth, ' ')}}; }

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring call uses up the list it is given, so it gets a copy and args stays fresh for
    // the second call.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(size_t(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

}  // namespace

std::array<uint8_t, 10> easterEggAttributes() {
    constexpr uint8_t colours[4] = {1, 2, 3, 14};
    constexpr char word[] = "easter egg";
    std::array<uint8_t, 10> attributes{};
    int counter = 0;
    for (int i = 0; i < 10; ++i) {
        // Counted before use, so the first e takes colours[1], 2 + 64 = 66, and the t, the fourth
        // letter, wraps to colours[0]. The space repeats the 67 of the r.
        if (word[i] != ' ') ++counter;
        attributes[size_t(i)] = uint8_t(colours[counter % 4] + 64);
    }
    return attributes;
}

std::vector<std::vector<TextSegment>> closingRows(bool vesaActive) {
    std::vector<TextSegment> egg;
    const std::array<uint8_t, 10> eggAttributes = easterEggAttributes();
    for (int i = 0; i < 10; ++i) egg.push_back({eggAttributes[size_t(i)], std::string(1, "easter egg"[i])});
    egg.push_back({box, "?     "});

    return {
        blank(),
        padded({{box, std::string(9, ' ') + titleText + "   " + noticeText}}),
        {{yellowOnRed, " " + std::string(74, '-') + " "}},
        blank(),
        padded({{box, " Thank you for using the "},
                {yellowOnRed, "LUMENRUN(tm) Glimmerfall"},
                {box, " VESA benchmark. "}}),
        blank(),
        {{box, "  Do you know that more excellent DOS-Ware is available from where you got  "}},
        padded({{box, "  this fine product? Dial into your local BBS or go to "},
                {30, webAddress},
                {box, " to grab  "}}),
        padded({{box, "     hits such as "},
                {95, "Quillflat"},
                {box, ", "},
                {47, "Brambold"},
                {box, " and "},
                {31, "Pockwit"},
                {box, formatted(". And with your %s    ", vesaActive ? "VESA" : "VGA ")}}),
        {{box, "    graphics card, you will surely have a great time playing these games!   "}},
        blank(),
        {{box, "    By the way, you can use mouse and keyboard navigation to look around.   "}},
        [&] {
            // Not padded, so it must reach 76 by itself: 60 columns here, 10 letters and 6 for the
            // question mark run.
            std::vector<TextSegment> row{{box, "     Check it out, it's worth it. Maybe you'll even find an "}};
            row.insert(row.end(), egg.begin(), egg.end());
            return row;
        }(),
        blank(),
        padded({{box, std::string(" ") + submissionText + "         v2.1 -- 2023-06-15 "}, {box, contactAddress}}),
        blank(),
    };
}

std::vector<TextSegment> closingScreenSegments(bool vesaActive) {
    std::vector<TextSegment> out{{margin, "  "}};
    const std::vector<std::vector<TextSegment>> rows = closingRows(vesaActive);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Two columns close the row above and two open this one, so 76 + 4 fills exactly 80 and no
        // line break is needed.
        if (i > 0) out.push_back({margin, "    "});
        out.insert(out.end(), rows[i].begin(), rows[i].end());
    }
    // The last row stops at column 78 of row 16, so two line feeds reach row 18.
    out.push_back({7, "\r\n\r\n"});
    return out;
}

std::optional<std::string> scoreLine(float score, float blendWeight, std::optional<ModeDescription> mode) {
    if (blendWeight == 1.0f) return std::nullopt;
    std::string line = formatted("Your score: %.0f pixels/second ", double(score));
    if (mode)
        line += formatted("@ VESA %dx%d (%d bpp)\n", mode->width, mode->height, mode->bitsPerPixel);
    else
        line += "@ VGA 320x200 (8 bpp)\n";
    return line;
}

void showClosingScreen(float score, float blendWeight, std::optional<ModeDescription> mode) {
    pc::clearScreen();
    writeSegments(closingScreenSegments(mode.has_value()));
    if (const std::optional<std::string> line = scoreLine(score, blendWeight, mode))
        pc::stdoutPrintf("%s", line->c_str());
}
