#pragma once
// What the video BIOS needs besides the information blocks (pc/vbe_blocks.h): the mode
// attribute bits, where its ROM keeps the strings and the mode list, and far pointers.

#include <cstdint>

#include "pc/vbe_blocks.h"

namespace pc::detail {

// ModeAttributes bits.
inline constexpr uint16_t modeSupported = 0x01, modeExtendedInfo = 0x02, modeColour = 0x08, modeGraphics = 0x10,
                          modeNoWindow = 0x40, modeLinear = 0x80;

// Where the BIOS keeps its strings and its mode list: the video ROM at C000h.
inline constexpr uint16_t romSegment = 0xC000;
inline constexpr uint16_t romOemOffset = 0x0100;
inline constexpr uint16_t romModeListOffset = 0x0400;

inline uint32_t farPointer(uint16_t segment, uint16_t offset) { return uint32_t(segment) << 16 | offset; }

}  // namespace pc::detail
