#pragma once
// The VBE driver: reads the controller and mode information of a VESA BIOS Extensions 2.0
// BIOS, finds and sets a mode with a linear frame buffer, maps that buffer behind a selector,
// keeps a back buffer of the frame's size in program memory and copies it to the screen in one
// block move, and undoes all of it in vbeShutdown. The two information blocks are the ones the
// BIOS fills (pc/vbe_blocks.h, through the platform header).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/platform.h"  // and the BIOS's information blocks

// The active VESA mode.
struct VideoMode {
    uint32_t linearAddress;  // where the frame buffer is mapped
    uint16_t selector;       // base linearAddress, limit TotalMemory x 64 KB - 1
    uint16_t width;
    uint16_t height;
    uint32_t bitsPerPixel;   // 15, 16, 24 or 32 (a 5:5:5 mode reads 15)
    uint32_t bytesPerPixel;  // (bitsPerPixel + 1) / 8
    uint32_t frameBytes;     // width x height x bytesPerPixel
    uint32_t frameWords;     // frameBytes / 4
    uint8_t* backBuffer;     // frameBytes bytes, rows of width pixels without a gap
};

struct VbeDriverState {
    VbeInfoBlock info;
    ModeInfoBlock modeInfo;
    std::vector<uint16_t> modeList;  // ended by 0xFFFF, one spare entry behind it
    VideoMode mode;
    bool infoValid;
    bool modeActive;  // vbeSetMode returned the mode; vbeShutdown has not left it
    uint32_t mappedBytes;  // size of the frame buffer mapping while a mode is active
};

// The one driver of the program.
extern VbeDriverState vbeDriver;

// The active VESA mode, or null in VGA mode 13h. Written only by the program's main.
extern VideoMode* currentMode;

// The controller information with its pointers redirected to the driver's copies, or null.
const VbeInfoBlock* vbeGetInfo();
// The information of `mode` (16-bit depths adjusted to the sum of the mask sizes), or null.
const ModeInfoBlock* vbeGetModeInfo(uint16_t mode);
// The first listed mode of that size and adjusted depth, or 0.
uint16_t vbeFindMode(uint16_t width, uint16_t height, uint8_t bitsPerPixel);
// Sets `mode` with its linear frame buffer and a zeroed back buffer, or returns null with no
// mode active and nothing taken (also when the back buffer finds no memory after the BIOS has
// set the mode).
VideoMode* vbeSetMode(uint16_t mode);
// Finds and sets a mode of that size and depth; prints why on standard output when it cannot.
VideoMode* vbeInit(uint16_t width, uint16_t height, uint8_t bitsPerPixel);
// Leaves the mode and frees what vbeSetMode took: 0, or 1 when no mode was active.
int vbeShutdown();
// Copies the back buffer to the frame buffer.
void vbeFlip();
// The driver as the program starts with it: nothing queried, no mode; frees the back buffer a
// run that stopped inside a mode left (its mapping and selector went with the machine's reset).
void vbeReset();

// The redirected pointers of a block vbeGetInfo returned. The copies live in program memory,
// which a 32-bit field cannot address, so each OEM pointer field holds the offset of its copy
// within the block (256 and up, inside OemData; a copied block therefore stays readable), and
// VideoModePtr holds 0: the list's copy is the driver's modeList. vbeOemText gives null for a
// field that holds no such offset (the product strings of a BIOS older than VBE 2.0).
const char* vbeOemText(const VbeInfoBlock& info, uint32_t pointerField);
inline const char* vbeOemString(const VbeInfoBlock& info) { return vbeOemText(info, info.OemStringPtr); }
// The driver's copy of the mode list, ended by 0xFFFF; null until vbeGetInfo has succeeded.
const uint16_t* vbeModeList();

// Longest mode list the driver copies; a list without a terminator is cut there.
inline constexpr uint32_t vbeMaxModes = 1024;
