#include "host/terminal/keys.h"

#include "host/terminal/cp437.h"

namespace {

constexpr char escape = '\x1b';

void extended(std::vector<uint8_t>& out, uint8_t scan) {
    out.push_back(0);
    out.push_back(scan);
}

// ESC [ <number> ~
int tildeKey(int number) {
    switch (number) {
        case 1: case 7: return scanCode::home;
        case 2: return scanCode::insert;
        case 3: return scanCode::del;
        case 4: case 8: return scanCode::end;
        case 5: return scanCode::pageUp;
        case 6: return scanCode::pageDown;
        case 11: case 12: case 13: case 14: case 15: return scanCode::f1 + number - 11;
        case 17: case 18: case 19: case 20: case 21: return scanCode::f1 + 5 + number - 17;
        case 23: return scanCode::f11;
        case 24: return scanCode::f12;
        default: return -1;
    }
}

// The final letter of ESC [ ... X or ESC O X.
int letterKey(char letter) {
    switch (letter) {
        case 'A': return scanCode::up;
        case 'B': return scanCode::down;
        case 'C': return scanCode::right;
        case 'D': return scanCode::left;
        case 'H': return scanCode::home;
        case 'F': return scanCode::end;
        case 'P': case 'Q': case 'R': case 'S': return scanCode::f1 + (letter - 'P');
        case 'Z': return scanCode::shiftTab;
        default: return -1;
    }
}

// UTF-8 length from the lead byte, 0 when it cannot start a character.
int utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// ESC [ < b ; column ; row M|m, with `s` at least 3 bytes long.
size_t takeMouse(std::string_view s, std::vector<MouseReport>& mouse) {
    int numbers[3] = {0, 0, 0};
    size_t field = 0, i = 3;
    for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'); ++i) {
        if (s[i] == ';') {
            if (++field == 3) return i;  // too many fields: drop what came so far
        } else if (numbers[field] < 100000) {
            numbers[field] = numbers[field] * 10 + (s[i] - '0');
        }
    }
    if (i == s.size()) return 0;
    if ((s[i] != 'M' && s[i] != 'm') || field != 2) return i;  // not a mouse report after all
    const int code = numbers[0];
    // Wheel and extra buttons (64 and up) are no buttons of the PC's mouse.
    if (code < 64 && numbers[1] >= 1 && numbers[2] >= 1) {
        MouseReport report;
        report.column = numbers[1] - 1;
        report.row = numbers[2] - 1;
        report.button = (code & 3) == 3 ? -1 : code & 3;
        report.pressed = s[i] == 'M' && report.button >= 0;
        mouse.push_back(report);
    }
    return i + 1;
}

size_t takeCsi(std::string_view s, std::vector<uint8_t>& out, std::vector<MouseReport>& mouse) {
    if (s.size() < 3) return 0;
    if (s[2] == '<') return takeMouse(s, mouse);
    if (s[2] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
        if (s.size() < 4) return 0;
        if (s[3] >= 'A' && s[3] <= 'E') extended(out, static_cast<uint8_t>(scanCode::f1 + (s[3] - 'A')));
        return 4;
    }
    size_t i = 2;
    int number = 0;
    bool firstParameter = true;
    while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) {
        if (s[i] == ';') firstParameter = false;
        else if (firstParameter && s[i] >= '0' && s[i] <= '9' && number < 1000) number = number * 10 + (s[i] - '0');
        ++i;
    }
    while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
    if (i == s.size()) return 0;
    char final = s[i];
    if (final < 0x40 || final > 0x7E) return 2;  // not a sequence after all: drop ESC [
    int scan = final == '~' ? tildeKey(number) : letterKey(final);
    if (scan >= 0) extended(out, static_cast<uint8_t>(scan));
    return i + 1;
}

// Decodes one key from the front of `s`; returns the bytes used, 0 when `s` is the unfinished
// start of a key.
size_t takeKey(std::string_view s, std::vector<uint8_t>& out, std::vector<MouseReport>& mouse) {
    auto lead = static_cast<uint8_t>(s[0]);
    if (lead == escape) {
        if (s.size() < 2) return 0;
        if (s[1] == '[') return takeCsi(s, out, mouse);
        if (s[1] == 'O') {
            if (s.size() < 3) return 0;
            int scan = letterKey(s[2]);
            if (scan >= 0) extended(out, static_cast<uint8_t>(scan));
            else if (s[2] == 'M') out.push_back(13);  // keypad Enter in application mode
            return 3;
        }
        out.push_back(27);  // Esc followed by an ordinary key: both count
        return 1;
    }
    if (lead < 0x80) {
        if (lead == 0x7F) out.push_back(8);
        else if (lead != 0) out.push_back(lead);  // a bare 0 would read as an extended-key prefix
        return 1;
    }
    int length = utf8Length(lead);
    if (length == 0) return 1;
    if (s.size() < static_cast<size_t>(length)) {
        for (size_t i = 1; i < s.size(); ++i)
            if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return 1;
        return 0;
    }
    char32_t c = lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        auto b = static_cast<uint8_t>(s[i]);
        if ((b & 0xC0) != 0x80) return 1;
        c = c << 6 | (b & 0x3F);
    }
    int code = unicodeToCp437(c);
    if (code > 0) out.push_back(static_cast<uint8_t>(code));
    return static_cast<size_t>(length);
}

}  // namespace

void decodeTerminalInput(KeyDecoder& decoder, std::string_view bytes, std::vector<uint8_t>& out) {
    decoder.pending.append(bytes);
    std::string_view rest = decoder.pending;
    while (!rest.empty()) {
        size_t used = takeKey(rest, out, decoder.mouse);
        if (used == 0) break;
        rest.remove_prefix(used);
    }
    decoder.pending = std::string(rest);
}

void flushTerminalInput(KeyDecoder& decoder, std::vector<uint8_t>& out) {
    while (!decoder.pending.empty()) {
        size_t used = takeKey(decoder.pending, out, decoder.mouse);
        if (used == 0) {
            if (decoder.pending[0] == escape) out.push_back(27);
            used = 1;
        }
        decoder.pending.erase(0, used);
    }
}
