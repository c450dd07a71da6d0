/*
 * Turns a snapshot of the emulated screen into pictures, raw frame files and text, and reads a
 * text capture back into cells. A PNG goes through screenImage, which draws text screens from the
 * font here and leaves graphics frames to pc::snapshotRgb; raw frames and text captures go through
 * writeBytes instead. formatTextScreen and parseTextScreen must agree on one layout, so a change
 * to either needs the same change in the other. The functions share no state: results go to the
 * caller's buffers, and the savers and the parser return false with the reason in `error`.
 */
#include "host/run/screenshot.h"

#include <cstdio>

#include "host/terminal/cp437.h"
#include "host/window/font.h"
#include "host/files/png.h"

namespace {

constexpr int columns = 80, rows = 25, cellWidth = 8, cellHeight = 16;

// Writes to a pending file that takes its final name in commitFile, so the result of the commit is
// the result of the whole write. Zero bytes skip the write but still commit.
bool writeBytes(const std::string& path, const void* data, size_t bytes, std::string& error) {
    PendingFile pending;
    if (!openPendingFile(path, pending, error)) return false;
    // A failed write is reported by commitFile with its reason.
    if (bytes != 0) std::fwrite(data, 1, bytes, pending.file);
    return commitFile(pending, error);
}

// The value of one hex digit in either case, or -1 for any other character; formatTextScreen
// itself writes capitals.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes one UTF-8 character at `at`; false on a malformed sequence.
bool nextUtf8(const std::string& s, size_t& at, char32_t& out) {
    const uint8_t lead = uint8_t(s[at]);
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 14, so three bytes. A
    // continuation byte in the lead position matches no case and gives 0, which is refused along
    // with a sequence cut off by the end of the string.
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + size_t(length) > s.size()) return false;
    // The shifted mask strips the length bits from the lead byte. E2 96 88 starts as 0xE2 & 0x0F =
    // 2, and the two continuation bytes add six bits each: 0x96, then 0x2588.
    out = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const uint8_t b = uint8_t(s[at + size_t(i)]);
        if ((b >> 6) != 2) return false;
        out = out << 6 | (b & 0x3F);
    }
    // Moves on only after the whole character is read, so a failure leaves `at` on the lead byte.
    at += size_t(length);
    return true;
}

}  // namespace

void drawTextScreen(const pc::TextScreen& text, std::vector<uint8_t>& rgb) {
    const int width = columns * cellWidth;
    rgb.assign(size_t(width) * rows * cellHeight * 3, 0);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            // A cell is two bytes, the character and then its attribute: row 1, column 2 starts at
            // byte 2 * (80 + 2) = 164.
            const size_t cell = 2 * size_t(row * columns + column);
            const uint8_t attribute = text.cells[cell + 1];
            // The low four bits choose the foreground and the next three the background: 0x1F is
            // colour 15 on colour 1.
            const auto& foreground = pc::textPalette[attribute & 15];
            const auto& background = pc::textPalette[(attribute >> 4) & 7];  // bit 7 blinks, shown steady
            const Glyph& glyph = fontGlyph(text.cells[cell]);
            // The cursor position counts from 1 while these loops count from 0.
            const bool cursorHere =
                text.cursorVisible && column == text.cursorColumn - 1 && row == text.cursorRow - 1;
            for (int y = 0; y < cellHeight; ++y) {
                // The cursor replaces the glyph's last two rows, 14 and 15, with solid foreground.
                const uint8_t bits = cursorHere && y >= 14 ? 0xFF : glyph[size_t(y)];
                uint8_t* out = &rgb[(size_t(row * cellHeight + y) * size_t(width) + size_t(column * cellWidth)) * 3];
                for (int x = 0; x < cellWidth; ++x) {
                    // Bit 7 of a glyph row is its leftmost pixel, so shifting left by x brings the
                    // bit for column x under the mask.
                    const auto& colour = (bits << x) & 0x80 ? foreground : background;
                    for (int c = 0; c < 3; ++c) *out++ = colour[size_t(c)];
                }
            }
        }
}

void screenImage(const pc::ScreenSnapshot& snapshot, std::vector<uint8_t>& rgb, int& width, int& height) {
    if (snapshot.video.kind == pc::VideoKind::text) {
        drawTextScreen(snapshot.text, rgb);
        width = columns * cellWidth;
        height = rows * cellHeight;
        return;
    }
    pc::snapshotRgb(snapshot, rgb);
    width = snapshot.video.width;
    height = snapshot.video.height;
}

bool saveScreenshot(const pc::ScreenSnapshot& snapshot, const std::string& path, std::string& error) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    screenImage(snapshot, rgb, width, height);
    return writePng(path, width, height, rgb.data(), error);
}

bool saveFrame(const pc::ScreenSnapshot& snapshot, const std::string& path, std::string& error) {
    if (snapshot.video.kind == pc::VideoKind::text) {
        error = "frame: the screen is in text mode, there is no frame to capture";
        return false;
    }
    // A copy, because the snapshot is const and mode 13h appends to the bytes. Its pixels are
    // palette indices, which give no colours without the DAC values that follow them.
    std::vector<uint8_t> bytes = snapshot.frame;
    if (snapshot.video.kind == pc::VideoKind::vga13) bytes.insert(bytes.end(), snapshot.dac.begin(), snapshot.dac.end());
    return writeBytes(path, bytes.data(), bytes.size(), error);
}

bool saveTextScreen(const pc::ScreenSnapshot& snapshot, const std::string& path, std::string& error) {
    const std::string text = formatTextScreen(snapshot.text);
    return writeBytes(path, text.data(), text.size(), error);
}

// Walks the cells twice, first for the characters and then for the attributes, high digit first,
// so that attribute 0x1F becomes "1F".
std::string formatTextScreen(const pc::TextScreen& text) {
    std::string out;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) appendCp437(out, text.cells[2 * size_t(row * columns + column)]);
        out += '\n';
    }
    out += '\n';
    static const char hex[] = "0123456789ABCDEF";
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const uint8_t attribute = text.cells[2 * size_t(row * columns + column) + 1];
            out += hex[attribute >> 4];
            out += hex[attribute & 15];
        }
        out += '\n';
    }
    return out;
}

// Reads strictly what formatTextScreen writes, including the newline after the last line. Cells
// are stored as they are read, so a failure leaves `text` partly overwritten; the cursor fields
// are not touched.
bool parseTextScreen(const std::string& capture, pc::TextScreen& text, std::string& error) {
    size_t at = 0;
    int line = 1;
    const auto fail = [&](const std::string& reason) {
        error = "line " + std::to_string(line) + ": " + reason;
        return false;
    };
    for (int row = 0; row < rows; ++row, ++line) {
        for (int column = 0; column < columns; ++column) {
            char32_t character = 0;
            // Tested before decoding: it tells a short line from bad UTF-8 and keeps nextUtf8 from
            // starting past the end.
            if (at >= capture.size() || capture[at] == '\n') return fail("fewer than 80 characters");
            if (!nextUtf8(capture, at, character)) return fail("not UTF-8");
            const int code = character == U' ' ? ' ' : unicodeToCp437(character);
            if (code < 0) return fail("a character code page 437 does not have");
            text.cells[2 * size_t(row * columns + column)] = uint8_t(code);
        }
        // The bounds test comes first, so `at` steps over a character only when there is one.
        if (at >= capture.size() || capture[at++] != '\n') return fail("more than 80 characters");
    }
    if (at >= capture.size() || capture[at++] != '\n') return fail("expected the empty line");
    ++line;
    for (int row = 0; row < rows; ++row, ++line) {
        for (int column = 0; column < columns; ++column) {
            // Needs two characters left before it looks at either, and the second is read only
            // when the first is a hex digit. A newline that comes too early gives -1 and so the
            // error below.
            const int high = at + 1 < capture.size() ? hexValue(capture[at]) : -1;
            const int low = high >= 0 ? hexValue(capture[at + 1]) : -1;
            if (low < 0) return fail("expected 160 hex digits");
            text.cells[2 * size_t(row * columns + column) + 1] = uint8_t(high << 4 | low);
            at += 2;
        }
        if (at >= capture.size() || capture[at++] != '\n') return fail("more than 160 hex digits");
    }
    // The 25th attribute line must end the capture; one extra byte, even a newline, is refused.
    if (at != capture.size()) return fail("more than 25 attribute lines");
    return true;
}

std::string plainTextLines(const pc::TextScreen& text) {
    std::string out;
    // Blank lines between text stay and only those after the last text go: with text on rows 0 and
    // 2, `keep` ends after row 2, so three lines remain and 22 are cut.
    size_t keep = 0;  // the length of `out` up to the last line that is not blank
    for (int row = 0; row < rows; ++row) {
        int length = columns;
        while (length > 0) {
            const uint8_t c = text.cells[2 * size_t(row * columns + length - 1)];
            // Codes 0 and 255 count as blank here as well as the space.
            if (c != ' ' && c != 0 && c != 255) break;
            --length;
        }
        for (int column = 0; column < length; ++column) appendCp437(out, text.cells[2 * size_t(row * columns + column)]);
        out += '\n';
        if (length > 0) keep = out.size();
    }
    out.resize(keep);
    return out;
}

std::string screenshotFileName(const std::tm& t) {
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 0 is written as 01.
    std::snprintf(name, sizeof name, "lumenrun-%04d%02d%02d-%02d%02d%02d.png", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}
