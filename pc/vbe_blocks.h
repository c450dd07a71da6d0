#pragma once
// The two information blocks of the VESA BIOS Extensions 2.0, as the BIOS writes them into the
// caller's buffer and the program reads them: little-endian, packed, with the standard's field
// names. Far pointers hold the offset in the low 16 bits and the segment in the high 16 bits.

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "the blocks are copied as they lie in memory");

#pragma pack(push, 1)

// The controller information, 512 bytes, as function 4F00h returns it.
struct VbeInfoBlock {
    char VbeSignature[4];
    uint16_t VbeVersion;
    uint32_t OemStringPtr;
    uint32_t Capabilities;
    uint32_t VideoModePtr;
    uint16_t TotalMemory;  // 64 KB blocks
    uint16_t OemSoftwareRev;
    uint32_t OemVendorNamePtr;
    uint32_t OemProductNamePtr;
    uint32_t OemProductRevPtr;
    uint8_t Reserved[222];
    uint8_t OemData[256];
};

// The information of one mode, 256 bytes, as function 4F01h returns it.
struct ModeInfoBlock {
    uint16_t ModeAttributes;  // bit 7: linear frame buffer available
    uint8_t WinAAttributes;
    uint8_t WinBAttributes;
    uint16_t WinGranularity;
    uint16_t WinSize;
    uint16_t WinASegment;
    uint16_t WinBSegment;
    uint32_t WinFuncPtr;
    uint16_t BytesPerScanLine;
    uint16_t XResolution;
    uint16_t YResolution;
    uint8_t XCharSize;
    uint8_t YCharSize;
    uint8_t NumberOfPlanes;
    uint8_t BitsPerPixel;
    uint8_t NumberOfBanks;
    uint8_t MemoryModel;
    uint8_t BankSize;
    uint8_t NumberOfImagePages;
    uint8_t Reserved1;
    uint8_t RedMaskSize;
    uint8_t RedFieldPosition;
    uint8_t GreenMaskSize;
    uint8_t GreenFieldPosition;
    uint8_t BlueMaskSize;
    uint8_t BlueFieldPosition;
    uint8_t RsvdMaskSize;
    uint8_t RsvdFieldPosition;
    uint8_t DirectColorModeInfo;
    uint32_t PhysBasePtr;
    uint32_t OffScreenMemOffset;
    uint16_t OffScreenMemSize;  // KB
    uint8_t Reserved2[206];
};

#pragma pack(pop)

static_assert(sizeof(VbeInfoBlock) == 512);
static_assert(offsetof(VbeInfoBlock, VbeVersion) == 4);
static_assert(offsetof(VbeInfoBlock, OemStringPtr) == 6);
static_assert(offsetof(VbeInfoBlock, Capabilities) == 10);
static_assert(offsetof(VbeInfoBlock, VideoModePtr) == 14);
static_assert(offsetof(VbeInfoBlock, TotalMemory) == 18);
static_assert(offsetof(VbeInfoBlock, OemSoftwareRev) == 20);
static_assert(offsetof(VbeInfoBlock, OemVendorNamePtr) == 22);
static_assert(offsetof(VbeInfoBlock, OemProductNamePtr) == 26);
static_assert(offsetof(VbeInfoBlock, OemProductRevPtr) == 30);
static_assert(offsetof(VbeInfoBlock, Reserved) == 34);
static_assert(offsetof(VbeInfoBlock, OemData) == 256);

static_assert(sizeof(ModeInfoBlock) == 256);
static_assert(offsetof(ModeInfoBlock, BytesPerScanLine) == 16);
static_assert(offsetof(ModeInfoBlock, XResolution) == 18);
static_assert(offsetof(ModeInfoBlock, YResolution) == 20);
static_assert(offsetof(ModeInfoBlock, BitsPerPixel) == 25);
static_assert(offsetof(ModeInfoBlock, MemoryModel) == 27);
static_assert(offsetof(ModeInfoBlock, RedMaskSize) == 31);
static_assert(offsetof(ModeInfoBlock, RedFieldPosition) == 32);
static_assert(offsetof(ModeInfoBlock, GreenMaskSize) == 33);
static_assert(offsetof(ModeInfoBlock, GreenFieldPosition) == 34);
static_assert(offsetof(ModeInfoBlock, BlueMaskSize) == 35);
static_assert(offsetof(ModeInfoBlock, BlueFieldPosition) == 36);
static_assert(offsetof(ModeInfoBlock, PhysBasePtr) == 40);
static_assert(offsetof(ModeInfoBlock, OffScreenMemSize) == 48);
