#include "host/files/printable.h"

namespace {

// The length of the valid UTF-8 character at the front of `s`, 0 when there is none.
size_t utf8Length(std::string_view s, char32_t& code) {
    const auto lead = static_cast<unsigned char>(s[0]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                        : lead >= 0xF0 && lead <= 0xF4   ? 4 : 0;
    if (length == 0 || length > s.size()) return 0;
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0;
        code = code << 6 | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return length;
}

// Characters that show nothing yet change how the text around them is shown: the Unicode
// format characters (bidirectional overrides and isolates, zero-width joiners, the byte order
// mark, tags) and the line and paragraph separators.
bool invisibleFormat(char32_t code) {
    static constexpr struct {
        char32_t first, last;
    } ranges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& r : ranges)
        if (code >= r.first && code <= r.last) return true;
    return false;
}

void appendEscape(std::string& out, unsigned char byte) {
    static const char hex[] = "0123456789ABCDEF";
    out += "\\x";
    out += hex[byte >> 4];
    out += hex[byte & 15];
}

}  // namespace

std::string printable(std::string_view text, size_t limit) {
    std::string out;
    size_t at = 0;
    while (at < text.size() && at < limit) {
        char32_t code = 0;
        const size_t length = utf8Length(text.substr(at), code);
        if (length == 0 || code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) ||
            invisibleFormat(code)) {
            for (size_t end = at + (length == 0 ? 1 : length); at < end; ++at)
                appendEscape(out, static_cast<unsigned char>(text[at]));
        } else {
            if (code == '\\') out += '\\';
            out.append(text.substr(at, length));
            at += length;
        }
    }
    if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}
