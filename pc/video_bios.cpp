// The video BIOS (interrupt 10h) and the VGA DAC. The BIOS keeps its OEM strings and its mode
// list in the video ROM at C000h and answers VBE 4F00h, 4F01h, 4F02h and 4F06h with real blocks
// written at ES:DI; it refuses what a card would refuse: an unknown mode, a linear set of a
// banked-only mode, a banked set on a linear-only mode, any set on the refusing card. Function
// 00h sets text mode 3 and mode 13h. The DAC takes 6-bit values at 3C9h after an index at 3C8h,
// the index moving on after every red, green, blue triple.

#include <cstring>

#include "pc/detail/state.h"
#include "pc/detail/vbe_blocks.h"
#include "pc/platform.h"

namespace pc::detail {

namespace {

constexpr uint16_t vbeSuccess = 0x004F, vbeFailed = 0x014F, vbeNotNow = 0x024F;

// The palette a mode set loads: the 16 text colours, a grey ramp, a 6 x 6 x 6 colour cube, black.
std::array<uint8_t, 768> defaultPalette() {
    std::array<uint8_t, 768> p{};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) p[size_t(3 * i + c)] = uint8_t(textPalette[size_t(i)][size_t(c)] * 63 / 255);
    for (int i = 0; i < 16; ++i) p[size_t(3 * (16 + i))] = p[size_t(3 * (16 + i) + 1)] = p[size_t(3 * (16 + i) + 2)] = uint8_t(i * 63 / 15);
    for (int i = 0; i < 216; ++i) {
        const int levels[3] = {i / 36, i / 6 % 6, i % 6};
        for (int c = 0; c < 3; ++c) p[size_t(3 * (32 + i) + c)] = uint8_t(levels[c] * 63 / 5);
    }
    return p;
}

uint8_t* callerBuffer(const RealModeRegisters& r, uint32_t bytes, const char* function) {
    const uint32_t address = uint32_t(r.es) * 16 + low16(r.edi);
    uint8_t* memory = physicalBytes(address, bytes);
    if (!memory || address + bytes > lowMemorySize)
        stopProgram(function, "ES:DI = %04X:%04X leaves no room for %u bytes below 1 MB", r.es, low16(r.edi), bytes);
    return memory;
}

const CardMode* findMode(uint16_t number) {
    for (const CardMode& mode : machine().card->modes)
        if (mode.number == number) return &mode;
    return nullptr;
}

uint32_t cardBytes() { return uint32_t(machine().card->totalMemory) * 65536; }

void controllerInfo(RealModeRegisters& r) {
    const CardProfile& card = *machine().card;
    uint8_t* buffer = callerBuffer(r, sizeof(VbeInfoBlock), "int 10h 4F00h");
    // A caller that asks for VBE2 gets the 512-byte block with the VBE 2.0 fields; others get
    // the 256 bytes an older BIOS wrote.
    const bool wantsVbe2 = std::memcmp(buffer, "VBE2", 4) == 0 && card.version >= 0x0200;
    VbeInfoBlock info{};
    std::memcpy(info.VbeSignature, "VESA", 4);
    info.VbeVersion = card.version;
    info.OemStringPtr = farPointer(romSegment, romOemOffset);
    info.VideoModePtr = farPointer(romSegment, romModeListOffset);
    info.TotalMemory = card.totalMemory;
    if (wantsVbe2) {
        uint16_t offset = uint16_t(romOemOffset + std::strlen(card.oem) + 1);
        info.OemSoftwareRev = 0x0100;
        info.OemVendorNamePtr = farPointer(romSegment, offset);
        offset = uint16_t(offset + std::strlen(card.vendor) + 1);
        info.OemProductNamePtr = farPointer(romSegment, offset);
        offset = uint16_t(offset + std::strlen(card.product) + 1);
        info.OemProductRevPtr = farPointer(romSegment, offset);
    }
    std::memcpy(buffer, &info, wantsVbe2 ? 512 : 256);
    r.eax = withLow16(r.eax, vbeSuccess);
}

void modeInfo(RealModeRegisters& r) {
    const CardMode* mode = findMode(low16(r.ecx));
    if (!mode) {
        r.eax = withLow16(r.eax, vbeFailed);
        return;
    }
    uint8_t* buffer = callerBuffer(r, sizeof(ModeInfoBlock), "int 10h 4F01h");
    const uint32_t pitch = defaultPitch(*mode);
    const uint32_t frame = pitch * mode->height;
    ModeInfoBlock info{};
    info.ModeAttributes = modeSupported | modeExtendedInfo | modeColour | modeGraphics;
    if (mode->linear) {
        info.ModeAttributes |= modeLinear | modeNoWindow;
        info.PhysBasePtr = linearFrameBufferBase;
        info.OffScreenMemOffset = linearFrameBufferBase + frame;
        info.OffScreenMemSize = uint16_t((cardBytes() - frame) / 1024);
    } else {
        info.WinAAttributes = 0x07;  // present, readable, writable
        info.WinGranularity = 64;
        info.WinSize = 64;
        info.WinASegment = 0xA000;
    }
    info.BytesPerScanLine = uint16_t(pitch);
    info.XResolution = mode->width;
    info.YResolution = mode->height;
    info.XCharSize = 8;
    info.YCharSize = 16;
    info.NumberOfPlanes = 1;
    info.BitsPerPixel = mode->bitsPerPixel;
    info.NumberOfBanks = 1;
    info.MemoryModel = mode->bitsPerPixel == 8 ? 4 : 6;  // packed pixel, direct colour
    info.NumberOfImagePages = uint8_t(cardBytes() / frame - 1);
    info.Reserved1 = 1;
    info.RedMaskSize = mode->redSize;
    info.RedFieldPosition = mode->redPosition;
    info.GreenMaskSize = mode->greenSize;
    info.GreenFieldPosition = mode->greenPosition;
    info.BlueMaskSize = mode->blueSize;
    info.BlueFieldPosition = mode->bluePosition;
    info.RsvdMaskSize = mode->reservedSize;
    info.RsvdFieldPosition = mode->reservedPosition;
    std::memcpy(buffer, &info, sizeof info);
    r.eax = withLow16(r.eax, vbeSuccess);
}

// Every mode set: leaving the text screen is announced, the video state starts afresh under the
// video lock (only the count of mode sets carries over), and the new mode is announced.
template <class Set>
void changeVideoMode(Set&& set) {
    MachineState& m = machine();
    if (m.video.kind == VideoKind::text) notify([](MachineObserver& o) { o.leavingTextScreen(); });
    {
        VideoGuard guard;
        const uint32_t modeSets = m.video.modeSets;
        m.video = VideoState{};
        m.video.modeSets = modeSets + 1;
        set(m, m.video);
    }
    notify([](MachineObserver& o) { o.videoModeSet(); });
}

void setVesaMode(const CardMode& mode, bool clear) {
    changeVideoMode([&](MachineState& m, VideoState& v) {
        v.kind = VideoKind::vesa;
        v.mode = mode.number;
        v.width = mode.width;
        v.height = mode.height;
        v.bitsPerPixel = mode.bitsPerPixel;
        v.bytesPerPixel = int(bytesPerPixelOf(mode.bitsPerPixel));
        v.redSize = mode.redSize;
        v.redPosition = mode.redPosition;
        v.greenSize = mode.greenSize;
        v.greenPosition = mode.greenPosition;
        v.blueSize = mode.blueSize;
        v.bluePosition = mode.bluePosition;
        m.vesaMode = &mode;
        m.pitch = defaultPitch(mode);
        if (clear) std::fill(m.cardMemory.begin(), m.cardMemory.end(), uint8_t(0));
        if (mode.bitsPerPixel == 8) m.dac = defaultPalette();
    });
}

void vbeSetMode(RealModeRegisters& r) {
    const CardProfile& card = *machine().card;
    const uint16_t request = low16(r.ebx);
    const uint16_t number = request & 0x01FF;
    const bool linear = request & 0x4000, clear = !(request & 0x8000);
    if (card.refusesModeSet) {
        r.eax = withLow16(r.eax, vbeFailed);
        return;
    }
    if (number == 0x03 || number == 0x13) {  // the VGA modes, which have no linear frame buffer
        if (linear) {
            r.eax = withLow16(r.eax, vbeFailed);
            return;
        }
        setBiosMode(uint8_t(number), clear);
        r.eax = withLow16(r.eax, vbeSuccess);
        return;
    }
    const CardMode* mode = findMode(number);
    if (!mode || linear != mode->linear) {
        r.eax = withLow16(r.eax, vbeFailed);
        return;
    }
    setVesaMode(*mode, clear);
    r.eax = withLow16(r.eax, vbeSuccess);
}

// 4F06h: BL 0 sets the line length in pixels (CX), 1 reads it, 2 sets it in bytes, 3 reads the
// maximum. Answers BX = bytes per line, CX = pixels per line, DX = the lines that fit in memory.
void scanLineLength(RealModeRegisters& r) {
    MachineState& m = machine();
    if (m.video.kind != VideoKind::vesa) {
        r.eax = withLow16(r.eax, vbeFailed);
        return;
    }
    const uint32_t bytesPerPixel = uint32_t(m.video.bytesPerPixel);
    const uint32_t minimum = uint32_t(m.video.width) * bytesPerPixel;
    uint32_t pitch = m.pitch;
    switch (r.ebx & 0xFF) {
    case 0: pitch = low16(r.ecx) * bytesPerPixel; break;
    case 1: break;
    case 2: pitch = low16(r.ecx); break;
    case 3: pitch = std::min<uint32_t>(cardBytes() / uint32_t(m.video.height), 0xFFFF) / bytesPerPixel * bytesPerPixel; break;
    default: r.eax = withLow16(r.eax, vbeFailed); return;
    }
    if (pitch < minimum || pitch % bytesPerPixel != 0 || uint64_t(pitch) * uint32_t(m.video.height) > cardBytes()) {
        r.eax = withLow16(r.eax, vbeNotNow);
        return;
    }
    if ((r.ebx & 0xFF) != 3) {
        VideoGuard guard;
        m.pitch = pitch;
    }
    r.ebx = withLow16(r.ebx, uint16_t(pitch));
    r.ecx = withLow16(r.ecx, uint16_t(pitch / bytesPerPixel));
    r.edx = withLow16(r.edx, uint16_t(std::min<uint32_t>(cardBytes() / pitch, 0xFFFF)));
    r.eax = withLow16(r.eax, vbeSuccess);
}

void vbeFunction(RealModeRegisters& r) {
    if (machine().vbeAnswer) return machine().vbeAnswer(r);
    if (!machine().card->vbe) return;  // no VBE: AL stays 00h
    switch (r.eax & 0xFF) {
    case 0x00: controllerInfo(r); break;
    case 0x01: modeInfo(r); break;
    case 0x02: vbeSetMode(r); break;
    case 0x06: scanLineLength(r); break;
    default: break;  // not provided: AL is not 4Fh
    }
}

void writeRomString(uint16_t& offset, const char* text) {
    const size_t length = std::strlen(text) + 1;
    std::memcpy(machine().low.data() + romAddress + offset, text, length);
    offset = uint16_t(offset + length);
}

}  // namespace

void setBiosMode(uint8_t mode, bool clear) {
    changeVideoMode([&](MachineState& m, VideoState& v) {
        m.vesaMode = nullptr;
        m.pitch = 0;
        m.dac = defaultPalette();
        if (mode == 0x13) {
            v.kind = VideoKind::vga13;
            v.mode = 0x13;
            v.width = 320;
            v.height = 200;
            v.bitsPerPixel = 8;
            v.bytesPerPixel = 1;
            if (clear) std::memset(m.low.data() + vgaFrameAddress, 0, 0x10000);
        } else {
            if (clear) fillTextScreen(7);
            m.cursorColumn = m.cursorRow = 0;
            m.cursorVisible = true;
        }
    });
}

void videoBiosInterrupt(RealModeRegisters& r) {
    const uint8_t function = uint8_t(r.eax >> 8);
    if (function == 0x4F) {
        vbeFunction(r);
    } else if (function == 0x00) {
        const uint8_t mode = r.eax & 0x7F;
        if (mode == 0x03 || mode == 0x13) setBiosMode(mode, !(r.eax & 0x80));
    }
}

void powerOnVideo() {
    MachineState& m = machine();
    m.video = VideoState{};
    m.vesaMode = nullptr;
    m.pitch = 0;
    m.dac = defaultPalette();
    m.dacIndex = m.dacComponent = 0;
    m.attribute = 7;
    fillTextScreen(7);
    m.cursorColumn = m.cursorRow = 0;
    m.cursorVisible = true;

    // The video ROM: its signature, the OEM strings and the mode list.
    uint8_t* rom = m.low.data() + romAddress;
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = 64;  // 32 KB in 512-byte blocks
    const CardProfile& card = *m.card;
    uint16_t offset = romOemOffset;
    for (const char* text : {card.oem, card.vendor, card.product, card.revision}) writeRomString(offset, text);
    uint8_t* list = rom + romModeListOffset;
    for (const CardMode& mode : card.modes) {
        *list++ = uint8_t(mode.number);
        *list++ = uint8_t(mode.number >> 8);
    }
    *list++ = 0xFF;
    *list++ = 0xFF;
}

}  // namespace pc::detail

namespace pc {

void outPortByte(uint16_t port, uint8_t value) {
    using namespace detail;
    MachineState& m = machine();
    switch (port) {
    case 0x3C8:
        m.dacIndex = value;
        m.dacComponent = 0;
        break;
    case 0x3C9: {
        VideoGuard guard;
        m.dac[size_t(m.dacIndex) * 3 + m.dacComponent] = value & 0x3F;
        if (++m.dacComponent == 3) {
            m.dacComponent = 0;
            ++m.dacIndex;  // wraps from 255 to 0
        }
        break;
    }
    case 0x3C6:  // the pixel mask: all planes stay visible
    case 0x3C7:  // the DAC read index: nothing here reads the DAC back
        break;
    default: stopProgram("outPortByte", "port %04Xh (value %02Xh) is not a port of this machine", port, value);
    }
}

}  // namespace pc
