#pragma once
// SDL's keys and typed text to the PC keyboard's bytes, apart from SDL's window so that they are
// tested without a display.

#include <cstdint>
#include <vector>

// The bytes an SDL key press gives the program: Enter, Esc, Backspace, Tab and the extended keys
// (arrows, F1..F11, Home, End, Page Up and Down, Insert, Delete as 0 and the scan code). Printable
// characters come from text input instead, so they give nothing here.
std::vector<uint8_t> keyDownBytes(int32_t sdlKeycode, uint16_t sdlModifiers);

// The bytes of typed text (UTF-8 from SDL's text input) in code page 437; characters the code page
// lacks are dropped.
std::vector<uint8_t> textInputBytes(const char* utf8);
