#pragma once
// The VBE driver's copies of what the controller information's far pointers point at, with the
// reads of real-mode memory passed in (the driver passes the platform's; tests pass their own
// memory). Far pointers address linear segment x 16 + offset; nothing at or beyond the end of
// the first megabyte is read.

#include <cstdint>
#include <vector>

#include "video/vbe.h"

using RealModeByteReader = uint8_t (*)(uint32_t linearAddress);
using RealModeWordReader = uint16_t (*)(uint32_t linearAddress);

// The 16-bit mode numbers at `farPointer` up to the 0xFFFF terminator, then the terminator and
// one spare entry (also 0xFFFF). A list that reaches the end of the megabyte, or holds
// vbeMaxModes entries, without a terminator is cut there and terminated.
std::vector<uint16_t> copyVbeModeList(uint32_t farPointer, RealModeWordReader readWord);

// Appends the string at `farPointer`, terminator included, to info.OemData from `used` on;
// returns the value of a pointer field that points at the copy (see vbeOemText) and moves
// `used` behind it. Strings that do not fit are cut so that the last byte of OemData stays a
// terminator; a string that finds no room left reads as the empty string there.
uint32_t copyVbeOemString(VbeInfoBlock& info, uint32_t farPointer, uint32_t& used, RealModeByteReader readByte);
