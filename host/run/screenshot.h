#pragma once
// Captures of the emulated screen, from a snapshot taken under the machine's video lock:
// - a PNG of the screen as shown: a text screen drawn with the 8 x 16 font (640 x 400) in the
//   16 text colours, blink shown steady and the cursor as an underline; a graphics mode at its
//   own size, mode 13h through the DAC;
// - the raw visible frame: width x height x bytes per pixel, or in mode 13h the 64,000 indices
//   followed by the 768 DAC bytes (6-bit values);
// - the text screen: 25 lines of 80 characters (code page 437 as UTF-8), an empty line, then 25
//   lines of 160 hex digits, the attribute of each cell.
// Every file is written to a temporary file beside it and renamed, never left half-written.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "pc/machine.h"

// The picture of the screen as shown, 8-bit RGB rows, top row first.
void screenImage(const pc::ScreenSnapshot& snapshot, std::vector<uint8_t>& rgb, int& width, int& height);
// A text screen drawn with the font: 640 x 400 RGB.
void drawTextScreen(const pc::TextScreen& text, std::vector<uint8_t>& rgb);

bool saveScreenshot(const pc::ScreenSnapshot& snapshot, const std::string& path, std::string& error);
bool saveFrame(const pc::ScreenSnapshot& snapshot, const std::string& path, std::string& error);
bool saveTextScreen(const pc::ScreenSnapshot& snapshot, const std::string& path, std::string& error);

// The text capture's contents, and back (the cursor is not part of it).
std::string formatTextScreen(const pc::TextScreen& text);
bool parseTextScreen(const std::string& capture, pc::TextScreen& text, std::string& error);

// The screen's characters as plain UTF-8 lines for logs and pipes: trailing spaces trimmed,
// trailing blank lines dropped (an empty string for a blank screen).
std::string plainTextLines(const pc::TextScreen& text);

// "lumenrun-YYYYMMDD-HHMMSS.png" for a local time.
std::string screenshotFileName(const std::tm& localTime);
