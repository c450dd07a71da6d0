// The VBE driver. Every BIOS call goes through the conventional-memory transfer buffer
// (ES:DI = its segment and offset) and reports success with AX = 004Fh. Far pointers in the
// controller information address real-mode memory (segment x 16 + offset); the driver copies
// what they point at into program memory and reads nothing beyond the first megabyte. The frame
// buffer is reached only through the selector set up here, by the clear and by vbeFlip.

#include "video/vbe.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pc/platform.h"
#include "video/detail/vbe_copy.h"

VbeDriverState vbeDriver{};
VideoMode* currentMode = nullptr;

namespace {

constexpr uint32_t realModeEnd = 0x100000;  // the first megabyte, where far pointers can point
constexpr uint32_t oemDataOffset = offsetof(VbeInfoBlock, OemData);
constexpr uint32_t oemDataSize = sizeof(VbeInfoBlock::OemData);

uint32_t linearOf(uint32_t farPointer) { return (farPointer >> 16) * 16 + (farPointer & 0xFFFF); }

// Calls a VBE function with ES:DI at the transfer buffer; true when AX is 004Fh.
bool callVbe(pc::RealModeRegisters registers) {
    const uint32_t buffer = pc::transferBufferAddress();
    registers.es = uint16_t(buffer / 16);
    registers.edi = buffer % 16;
    pc::realModeInterrupt(0x10, registers);
    return (registers.eax & 0xFFFF) == 0x004F;
}

// Zeroes `bytes` bytes from offset 0 of `selector`.
void clearSelector(uint16_t selector, uint32_t bytes) {
    static const uint32_t zeros[4096] = {};
    constexpr uint32_t chunkWords = sizeof zeros / 4;
    uint32_t offset = 0;
    for (uint32_t words = bytes / 4; words > 0;) {
        const uint32_t n = std::min(words, chunkWords);
        pc::copyWordsToSelector(selector, offset, zeros, n);
        offset += 4 * n;
        words -= n;
    }
    for (; offset < bytes; ++offset) pc::storeByteToSelector(selector, offset, 0);
}

// Gives back the frame buffer's mapping and selector; no mode is active afterwards.
void releaseFrameBuffer() {
    const VideoMode& mode = vbeDriver.mode;
    pc::unlockLinearRegion(mode.linearAddress, vbeDriver.mappedBytes);
    pc::freePhysicalMapping(mode.linearAddress);
    pc::freeDescriptor(mode.selector);
    vbeDriver.modeActive = false;
}

}  // namespace

std::vector<uint16_t> copyVbeModeList(uint32_t farPointer, RealModeWordReader readWord) {
    const uint32_t start = linearOf(farPointer);
    uint32_t count = 0;
    while (count < vbeMaxModes && start + 2 * count + 2 <= realModeEnd && readWord(start + 2 * count) != 0xFFFF) ++count;
    std::vector<uint16_t> list(count + 2, 0xFFFF);
    for (uint32_t i = 0; i < count; ++i) list[i] = readWord(start + 2 * i);
    return list;
}

uint32_t copyVbeOemString(VbeInfoBlock& info, uint32_t farPointer, uint32_t& used, RealModeByteReader readByte) {
    const uint32_t start = std::min(used, oemDataSize - 1);
    uint32_t at = start;
    for (uint32_t source = linearOf(farPointer); at < oemDataSize - 1 && source < realModeEnd; ++source) {
        const uint8_t byte = readByte(source);
        if (byte == 0) break;
        info.OemData[at++] = byte;
    }
    info.OemData[at] = 0;
    used = at + 1;
    return oemDataOffset + start;
}

const VbeInfoBlock* vbeGetInfo() {
    VbeInfoBlock& info = vbeDriver.info;
    std::memcpy(info.VbeSignature, "VBE2", 4);
    pc::copyToTransferBuffer(&info, sizeof info);
    pc::RealModeRegisters registers{};
    registers.eax = 0x4F00;
    if (!callVbe(registers)) return nullptr;
    pc::copyFromTransferBuffer(&info, sizeof info);
    if (std::memcmp(info.VbeSignature, "VESA", 4) != 0) return nullptr;

    vbeDriver.modeList = copyVbeModeList(info.VideoModePtr, pc::readRealModeWord);
    info.VideoModePtr = 0;

    // The strings are read from real-mode memory, so a BIOS that left them inside OemData of
    // the transfer buffer is copied correctly even while the copies overwrite OemData here.
    uint32_t used = 0;
    info.OemStringPtr = copyVbeOemString(info, info.OemStringPtr, used, pc::readRealModeByte);
    if (info.VbeVersion >= 0x0200) {
        info.OemVendorNamePtr = copyVbeOemString(info, info.OemVendorNamePtr, used, pc::readRealModeByte);
        info.OemProductNamePtr = copyVbeOemString(info, info.OemProductNamePtr, used, pc::readRealModeByte);
        info.OemProductRevPtr = copyVbeOemString(info, info.OemProductRevPtr, used, pc::readRealModeByte);
    }
    vbeDriver.infoValid = true;
    return &info;
}

const char* vbeOemText(const VbeInfoBlock& info, uint32_t pointerField) {
    if (pointerField < oemDataOffset || pointerField >= oemDataOffset + oemDataSize) return nullptr;
    return reinterpret_cast<const char*>(&info) + pointerField;
}

const uint16_t* vbeModeList() {
    return vbeDriver.infoValid && !vbeDriver.modeList.empty() ? vbeDriver.modeList.data() : nullptr;
}

const ModeInfoBlock* vbeGetModeInfo(uint16_t mode) {
    if (!vbeDriver.infoValid) return nullptr;
    pc::RealModeRegisters registers{};
    registers.eax = 0x4F01;
    registers.ecx = mode;
    if (!callVbe(registers)) return nullptr;
    ModeInfoBlock& info = vbeDriver.modeInfo;
    pc::copyFromTransferBuffer(&info, sizeof info);
    // Many BIOSes call a 5:5:5 mode 16 bits deep; the mask sizes tell 15 from 16.
    if (info.BitsPerPixel == 16) info.BitsPerPixel = uint8_t(info.RedMaskSize + info.GreenMaskSize + info.BlueMaskSize);
    return &info;
}

uint16_t vbeFindMode(uint16_t width, uint16_t height, uint8_t bitsPerPixel) {
    if (!vbeDriver.infoValid) return 0;
    for (const uint16_t mode : vbeDriver.modeList) {
        if (mode == 0xFFFF) break;
        const ModeInfoBlock* info = vbeGetModeInfo(mode);
        if (info && info->XResolution == width && info->YResolution == height && info->BitsPerPixel == bitsPerPixel)
            return mode;
    }
    return 0;
}

VideoMode* vbeSetMode(uint16_t modeNumber) {
    if (!vbeDriver.infoValid || vbeDriver.modeActive) return nullptr;
    const ModeInfoBlock* info = vbeGetModeInfo(modeNumber);
    if (!info) return nullptr;
    // A frame larger than the memory the card reports could only be copied past the end of
    // the mapping (a card that reports no memory at all included): such a mode is not set.
    const uint64_t frame = uint64_t(info->XResolution) * info->YResolution * ((info->BitsPerPixel + 1u) / 8);
    if (frame > uint64_t(vbeDriver.info.TotalMemory) * 65536u || vbeDriver.info.TotalMemory == 0) return nullptr;
    pc::RealModeRegisters registers{};
    registers.eax = 0x4F02;
    registers.ebx = modeNumber | 0x4000u;  // with the linear frame buffer
    if (!callVbe(registers)) return nullptr;

    VideoMode& mode = vbeDriver.mode;
    const uint32_t mappedBytes = uint32_t(vbeDriver.info.TotalMemory) * 65536u;
    mode.linearAddress = pc::mapPhysicalAddress(info->PhysBasePtr, mappedBytes);
    pc::lockLinearRegion(mode.linearAddress, mappedBytes);
    vbeDriver.mappedBytes = mappedBytes;
    mode.selector = pc::allocateDescriptor();
    pc::setSegmentBase(mode.selector, mode.linearAddress);
    pc::setSegmentLimit(mode.selector, mappedBytes - 1);

    mode.width = info->XResolution;
    mode.height = info->YResolution;
    mode.bitsPerPixel = info->BitsPerPixel;
    mode.bytesPerPixel = (mode.bitsPerPixel + 1) / 8;

    // Scan lines exactly `width` pixels long, so the back buffer goes over as one block. The
    // answer is not examined: the back buffer is copied as rows of `width` pixels regardless.
    pc::RealModeRegisters scanLine{};
    scanLine.eax = 0x4F06;
    scanLine.ebx = 0x00;
    scanLine.ecx = mode.width;
    pc::realModeInterrupt(0x10, scanLine);

    mode.frameBytes = uint32_t(mode.width) * mode.height * mode.bytesPerPixel;
    mode.frameWords = mode.frameBytes / 4;
    vbeDriver.modeActive = true;

    // The visible frame and the off-screen memory, but never past the mapped range.
    const uint64_t wanted = (uint64_t(mode.frameBytes / 1024) + info->OffScreenMemSize) * 1024;
    clearSelector(mode.selector, uint32_t(std::min<uint64_t>(wanted, mappedBytes)));

    pc::freeMemory(mode.backBuffer);
    mode.backBuffer = static_cast<uint8_t*>(pc::allocateMemory(mode.frameBytes));
    if (!mode.backBuffer) {
        // The caller gets no mode, so it never shuts one down: nothing may stay taken.
        releaseFrameBuffer();
        return nullptr;
    }
    return &mode;
}

VideoMode* vbeInit(uint16_t width, uint16_t height, uint8_t bitsPerPixel) {
    const VbeInfoBlock* info = vbeGetInfo();
    if (!info) {
        pc::stdoutPrintf("\nNo Vesa Bios Extension found...\n");
        return nullptr;
    }
    if (info->VbeVersion < 0x0200) {
        pc::stdoutPrintf("\nVBE Version 2.0 or better required...\n");
        return nullptr;
    }
    const uint16_t mode = vbeFindMode(width, height, bitsPerPixel);
    if (mode == 0) {
        pc::stdoutPrintf("\nNo appropriate Videomode available...\n");
        return nullptr;
    }
    return vbeSetMode(mode);
}

int vbeShutdown() {
    if (!vbeDriver.modeActive) {
        pc::setTextMode3();
        pc::stdoutPrintf("\nuninitialized...\n");
        return 1;
    }
    releaseFrameBuffer();
    VideoMode& mode = vbeDriver.mode;
    pc::freeMemory(mode.backBuffer);
    mode.backBuffer = nullptr;
    pc::setTextMode3();
    vbeDriver.infoValid = false;
    std::vector<uint16_t>().swap(vbeDriver.modeList);
    return 0;
}

void vbeFlip() {
    const VideoMode& mode = vbeDriver.mode;
    if (!vbeDriver.modeActive || !mode.backBuffer) return;
    pc::copyWordsToSelector(mode.selector, 0, mode.backBuffer, mode.frameWords);
}

void vbeReset() {
    pc::freeMemory(vbeDriver.mode.backBuffer);
    vbeDriver = VbeDriverState{};
}
