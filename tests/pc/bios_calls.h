#pragma once
// Calls into the emulated BIOS as the program makes them: registers in, ES:DI at the transfer
// buffer, the block read back from it.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pc/platform.h"

struct BiosAnswer {
    pc::RealModeRegisters registers{};
    std::vector<uint8_t> buffer;  // the transfer buffer's first 512 bytes after the call
    uint16_t ax() const { return uint16_t(registers.eax & 0xFFFF); }
};

// Interrupt 10h with AX, BX, CX and ES:DI at the transfer buffer, which holds `before` first.
inline BiosAnswer callVideoBios(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, const std::string& before = "") {
    std::vector<uint8_t> fill(512, 0xCC);
    std::memcpy(fill.data(), before.data(), before.size());
    pc::copyToTransferBuffer(fill.data(), uint32_t(fill.size()));
    BiosAnswer answer;
    pc::RealModeRegisters& r = answer.registers;
    r.eax = ax;
    r.ebx = bx;
    r.ecx = cx;
    const uint32_t buffer = pc::transferBufferAddress();
    r.es = uint16_t(buffer / 16);
    r.edi = buffer % 16;
    pc::realModeInterrupt(0x10, r);
    answer.buffer.resize(512);
    pc::copyFromTransferBuffer(answer.buffer.data(), 512);
    return answer;
}

inline uint16_t word(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t dword(const std::vector<uint8_t>& b, size_t at) { return word(b, at) | uint32_t(word(b, at + 2)) << 16; }

// The string at a far pointer (segment in the high half), read from real-mode memory.
inline std::string farString(uint32_t pointer) {
    std::string s;
    for (uint32_t a = (pointer >> 16) * 16 + (pointer & 0xFFFF); pc::readRealModeByte(a) != 0; ++a)
        s += char(pc::readRealModeByte(a));
    return s;
}

inline std::vector<uint16_t> farModeList(uint32_t pointer) {
    std::vector<uint16_t> modes;
    for (uint32_t a = (pointer >> 16) * 16 + (pointer & 0xFFFF);; a += 2) {
        modes.push_back(pc::readRealModeWord(a));
        if (modes.back() == 0xFFFF) return modes;
    }
}
