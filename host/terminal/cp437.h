#pragma once
// Code page 437, the character set of the PC's text screen, as Unicode: the glyphs of the
// control range (smileys, arrows), the accented letters, the box-drawing, block and shade
// characters and the Greek and mathematical signs of the top half.

#include <cstdint>
#include <string>

// The Unicode character a PC shows for `code`. Byte 0 shows as a space, byte 255 as a
// no-break space.
char32_t cp437ToUnicode(uint8_t code);

// The code page 437 byte that shows `character`, or -1 when the code page has none. Plain ASCII
// (32..126) maps to itself.
int unicodeToCp437(char32_t character);

// Appends `character` encoded as UTF-8.
void appendUtf8(std::string& out, char32_t character);

// Appends the UTF-8 form of the glyph of `code`.
inline void appendCp437(std::string& out, uint8_t code) { appendUtf8(out, cp437ToUnicode(code)); }
