// The 80 x 25 text console and standard output, both on the text screen at B8000h as
// (character, attribute) pairs. Every character lands at the cursor in the current attribute;
// after column 80 the cursor moves to the next line, and a line below row 25 scrolls the screen
// up by one, the cells keeping their attributes and the new bottom line blank in the current
// attribute. On the console "\n" only moves down; standard output makes it CR LF as DOS does.
// "\r" returns to column 1, "\b" moves back one column, "\a" is the bell (silent), and standard
// output expands "\t" to the next multiple of 8 columns.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/detail/state.h"
#include "pc/platform.h"

namespace pc {

using namespace detail;

namespace {

uint8_t* textCell(int column, int row) {
    return machine().low.data() + textScreenAddress + 2 * (row * textColumns + column);
}

void lineFeed() {
    MachineState& m = machine();
    if (++m.cursorRow < textRows) return;
    m.cursorRow = textRows - 1;
    std::memmove(textCell(0, 0), textCell(0, 1), 2 * textColumns * (textRows - 1));
    for (int c = 0; c < textColumns; ++c) {
        textCell(c, textRows - 1)[0] = ' ';
        textCell(c, textRows - 1)[1] = m.attribute;
    }
}

void putGlyph(uint8_t character) {
    MachineState& m = machine();
    uint8_t* cell = textCell(m.cursorColumn, m.cursorRow);
    cell[0] = character;
    cell[1] = m.attribute;
    if (++m.cursorColumn == textColumns) {
        m.cursorColumn = 0;
        lineFeed();
    }
}

void writeText(std::string_view text, bool standardOutput) {
    VideoGuard guard;
    MachineState& m = machine();
    for (const char ch : text) {
        const uint8_t c = uint8_t(ch);
        switch (c) {
        case '\r': m.cursorColumn = 0; break;
        case '\n':
            if (standardOutput) m.cursorColumn = 0;
            lineFeed();
            break;
        case '\b':
            if (m.cursorColumn > 0) --m.cursorColumn;
            break;
        case '\a': break;
        case '\t':
            if (standardOutput) {
                do putGlyph(' ');
                while (m.cursorColumn % 8 != 0);
                break;
            }
            putGlyph(c);
            break;
        default: putGlyph(c);
        }
    }
}

// The body of both printf-like calls; each entry point only starts and ends its list.
void writeFormatted(const char* pattern, va_list arguments, bool standardOutput) {
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, pattern, arguments);
    writeText(text, standardOutput);
}

}  // namespace

namespace detail {
void fillTextScreen(uint8_t attribute) {
    for (int i = 0; i < textColumns * textRows; ++i) {
        machine().low[textScreenAddress + 2 * i] = ' ';
        machine().low[textScreenAddress + 2 * i + 1] = attribute;
    }
}
}  // namespace detail

void clearScreen() {
    VideoGuard guard;
    MachineState& m = machine();
    fillTextScreen(m.attribute);
    m.cursorColumn = m.cursorRow = 0;
}

void setTextAttribute(uint8_t attribute) { machine().attribute = attribute; }

void gotoXY(int column, int row) {
    if (column < 1 || column > textColumns || row < 1 || row > textRows) return;  // as the run-time does
    VideoGuard guard;
    machine().cursorColumn = column - 1;
    machine().cursorRow = row - 1;
}

void setCursorShape(CursorShape shape) {
    VideoGuard guard;
    machine().cursorVisible = shape != CursorShape::hidden;
}

void setTextMode3() {
    RealModeRegisters r{};
    r.eax = 0x0003;
    realModeInterrupt(0x10, r);
}

void consoleWrite(const char* text) { writeText(text, false); }

void consolePrintf(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    writeFormatted(pattern, arguments, false);
    va_end(arguments);
}

void stdoutPrintf(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    writeFormatted(pattern, arguments, true);
    va_end(arguments);
}

}  // namespace pc
