#pragma once
// The VBE 2.0 controller and mode information blocks as the BIOS writes them into the caller's
// buffer: little-endian, packed, with the standard's field names. Far pointers hold the offset
// in the low 16 bits and the segment in the high 16 bits.

#include <bit>
#include <cstddef>
#include <cstdint>

namespace pc::detail {

static_assert(std::endian::native == std::endian::little, "the blocks are copied as they lie in memory");

#pragma pack(push, 1)
struct BiosVbeInfoBlock {
    char VbeSignature[4];
    uint16_t VbeVersion;
    uint32_t OemStringPtr;
    uint32_t Capabilities;
    uint32_t VideoModePtr;
    uint16_t TotalMemory;
    uint16_t OemSoftwareRev;
    uint32_t OemVendorNamePtr;
    uint32_t OemProductNamePtr;
    uint32_t OemProductRevPtr;
    uint8_t Reserved[222];
    uint8_t OemData[256];
};

struct BiosModeInfoBlock {
    uint16_t ModeAttributes;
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
    uint16_t OffScreenMemSize;
    uint8_t Reserved2[206];
};
#pragma pack(pop)

static_assert(sizeof(BiosVbeInfoBlock) == 512);
static_assert(offsetof(BiosVbeInfoBlock, VideoModePtr) == 14);
static_assert(offsetof(BiosVbeInfoBlock, OemProductRevPtr) == 30);
static_assert(offsetof(BiosVbeInfoBlock, OemData) == 256);
static_assert(sizeof(BiosModeInfoBlock) == 256);
static_assert(offsetof(BiosModeInfoBlock, XResolution) == 18);
static_assert(offsetof(BiosModeInfoBlock, BitsPerPixel) == 25);
static_assert(offsetof(BiosModeInfoBlock, RedMaskSize) == 31);
static_assert(offsetof(BiosModeInfoBlock, PhysBasePtr) == 40);
static_assert(offsetof(BiosModeInfoBlock, OffScreenMemSize) == 48);

// ModeAttributes bits.
inline constexpr uint16_t modeSupported = 0x01, modeExtendedInfo = 0x02, modeColour = 0x08, modeGraphics = 0x10,
                          modeNoWindow = 0x40, modeLinear = 0x80;

// Where the BIOS keeps its strings and its mode list: the video ROM at C000h.
inline constexpr uint16_t romSegment = 0xC000;
inline constexpr uint16_t romOemOffset = 0x0100;
inline constexpr uint16_t romModeListOffset = 0x0400;

inline uint32_t farPointer(uint16_t segment, uint16_t offset) { return uint32_t(segment) << 16 | offset; }

}  // namespace pc::detail
