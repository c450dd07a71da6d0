#pragma once
// The video card profiles: what the BIOS of each card reports in its controller and mode
// information. The tables are data; pc/video_bios.cpp turns them into the VBE blocks.

#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace pc::detail {

// One VESA mode of a card. Direct-colour modes give their channel layout; 8-bit modes are
// palette modes (memory model 4).
struct CardMode {
    uint16_t number = 0;
    uint16_t width = 0, height = 0;
    uint8_t bitsPerPixel = 0;  // as reported in ModeInfoBlock.BitsPerPixel (a 5:5:5 mode may say 15 or 16)
    uint8_t redSize = 0, redPosition = 0, greenSize = 0, greenPosition = 0, blueSize = 0, bluePosition = 0;
    uint8_t reservedSize = 0, reservedPosition = 0;
    bool linear = true;  // a linear frame buffer (ModeAttributes bit 7); otherwise a banked window only
};

struct CardProfile {
    bool vbe = true;           // 4F00h answers
    uint16_t version = 0x0200;
    const char* oem = "";
    const char* vendor = "";
    const char* product = "";
    const char* revision = "";
    uint16_t totalMemory = 128;  // 64 KB blocks
    bool refusesModeSet = false;
    std::vector<CardMode> modes;  // in the BIOS's list order
};

const CardProfile& cardProfile(Card card);

// The physical address of every card's linear frame buffer.
inline constexpr uint32_t linearFrameBufferBase = 0xE0000000u;

// Bytes per pixel of a reported depth: 15 and 16 give 2, 24 gives 3, 32 gives 4, 8 gives 1.
inline uint32_t bytesPerPixelOf(uint32_t bitsPerPixel) { return (bitsPerPixel + 1) / 8; }

// The scan line length a mode starts with: a whole number of 256-byte units, so that some modes
// start with a line longer than their width until 4F06h sets it.
inline uint32_t defaultPitch(const CardMode& mode) {
    return (mode.width * bytesPerPixelOf(mode.bitsPerPixel) + 255) / 256 * 256;
}

}  // namespace pc::detail
