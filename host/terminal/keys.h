#pragma once
// Terminal input to the PC keyboard's byte stream. A terminal sends keys as bytes: letters as
// themselves, Enter as 13, Backspace as 127, and the cursor and function keys as escape sequences
// (ESC [ A, ESC O P, ESC [ 1 5 ~ ...). The PC program reads ASCII bytes, and 0 followed by the
// scan code for an extended key. A lone Esc is told apart from the start of a sequence by time:
// when nothing follows within a short timeout, the caller flushes and the Esc counts as a key.
// Mouse reports are no keys: they are gathered in the decoder for the caller.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// How long a lone Esc waits for the rest of a sequence.
inline constexpr int escapeTimeoutMilliseconds = 50;

// PC scan codes of the extended keys.
namespace scanCode {
inline constexpr uint8_t shiftTab = 15, f1 = 59, f10 = 68, home = 71, up = 72, pageUp = 73, left = 75,
                         right = 77, end = 79, down = 80, pageDown = 81, insert = 82, del = 83,
                         f11 = 133, f12 = 134;
}

// A mouse report from the terminal (SGR extended mode: ESC [ < b ; column ; row M or m).
struct MouseReport {
    int column = 0, row = 0;  // the cell, 0-based
    int button = 0;           // 0 left, 1 middle, 2 right, -1 none (motion with no button held)
    bool pressed = false;     // a press, or motion with the button held; false: a release
};

struct KeyDecoder {
    std::string pending;              // the start of an escape sequence or of a UTF-8 character
    std::vector<MouseReport> mouse;   // reports decoded since the caller last took them
};

// Decodes `bytes` read from the terminal, appending PC bytes to `out`.
void decodeTerminalInput(KeyDecoder& decoder, std::string_view bytes, std::vector<uint8_t>& out);

// Nothing more arrived within the timeout: a pending Esc is the Esc key, and whatever followed
// it is decoded as typed.
void flushTerminalInput(KeyDecoder& decoder, std::vector<uint8_t>& out);

inline bool hasPendingInput(const KeyDecoder& decoder) { return !decoder.pending.empty(); }
