// The fuzzed video BIOS (see pc/fuzz/bios_fuzz.h). It answers 4F00h, 4F01h and 4F02h from the bytes
// and refuses 4F06h (a mode set here changes no screen); everything else of the machine is the
// ordinary emulated PC, so every access the driver makes is still checked.

#include "pc/fuzz/bios_fuzz.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/detail/state.h"
#include "pc/detail/vbe_blocks.h"

namespace pc {

using namespace detail;

namespace {

struct FuzzedBios {
    std::vector<uint8_t> bytes;
    uint8_t flags = 0;
    CardProfile card;  // only its memory size is used
};

FuzzedBios& fuzzed() {
    static FuzzedBios state;
    return state;
}

uint8_t byteAt(size_t at) {
    const std::vector<uint8_t>& b = fuzzed().bytes;
    return at < b.size() ? b[at] : 0;
}

void copyBytes(uint8_t* destination, size_t at, size_t count) {
    for (size_t i = 0; i < count; ++i) destination[i] = byteAt(at + i);
}

constexpr size_t infoAt = 1, modeCountAt = infoAt + 512, modesAt = modeCountAt + 1, modeBlockBytes = 257;

size_t modeBlocks() { return byteAt(modeCountAt) % 16; }

uint8_t* callerBuffer(const RealModeRegisters& r, uint32_t bytes, const char* function) {
    const uint32_t address = uint32_t(r.es) * 16 + low16(r.edi);
    uint8_t* memory = physicalBytes(address, bytes);
    if (!memory) stopProgram(function, "ES:DI = %04X:%04X leaves no room for %u bytes", r.es, low16(r.edi), bytes);
    return memory;
}

uint16_t success(bool ok) { return ok ? 0x004F : 0x014F; }

// The machine's VBE answer while the fuzzed BIOS is installed.
void fuzzedBiosAnswer(RealModeRegisters& r) {
    FuzzedBios& f = fuzzed();
    switch (r.eax & 0xFF) {
    case 0x00: {
        if (f.flags & 1) {
            r.eax = withLow16(r.eax, success(false));
            break;
        }
        uint8_t* buffer = callerBuffer(r, 512, "int 10h 4F00h");
        copyBytes(buffer, infoAt, 512);
        if (!(f.flags & 2)) std::memcpy(buffer, "VESA", 4);
        std::memcpy(buffer + offsetof(VbeInfoBlock, TotalMemory), &f.card.totalMemory, 2);
        r.eax = withLow16(r.eax, success(true));
        break;
    }
    case 0x01: {
        const size_t blocks = modeBlocks();
        const size_t at = blocks ? modesAt + (low16(r.ecx) % blocks) * modeBlockBytes : 0;
        if (blocks == 0 || (byteAt(at) & 1)) {
            r.eax = withLow16(r.eax, success(false));
            break;
        }
        uint8_t* buffer = callerBuffer(r, 256, "int 10h 4F01h");
        copyBytes(buffer, at + 1, 256);
        const uint32_t base = linearFrameBufferBase;
        std::memcpy(buffer + offsetof(ModeInfoBlock, PhysBasePtr), &base, 4);
        r.eax = withLow16(r.eax, success(true));
        break;
    }
    case 0x02: r.eax = withLow16(r.eax, success(!(f.flags & 4))); break;
    default: r.eax = withLow16(r.eax, success(false)); break;
    }
}

}  // namespace

void installFuzzedBios(const uint8_t* bytes, size_t size) {
    FuzzedBios& f = fuzzed();
    MachineState& m = machine();
    if (!m.card) machineReset(MachineProfile{});
    // What a run can leave behind; the rest of the machine is not touched by the VBE driver.
    m.low.assign(lowMemorySize, 0);
    m.descriptors.clear();
    m.mappings.clear();
    m.nextLinear = firstMappedLinear;
    m.observer = nullptr;

    f.bytes.assign(bytes, bytes + size);
    f.flags = byteAt(0);
    const size_t memoryAt = infoAt + offsetof(VbeInfoBlock, TotalMemory);
    f.card = CardProfile{};
    f.card.totalMemory = std::min(uint16_t(byteAt(memoryAt) | byteAt(memoryAt + 1) << 8), fuzzedBiosMaxMemory);
    m.card = &f.card;
    m.vbeAnswer = fuzzedBiosAnswer;
    m.cardMemory.assign(size_t(f.card.totalMemory) * 65536, 0);
    const size_t patternAt = modesAt + modeBlocks() * modeBlockBytes;
    if (!(f.flags & 8) && size > patternAt) {
        // The pattern, then the filled part doubled until the megabyte is full.
        size_t filled = std::min(size - patternAt, size_t(lowMemorySize));
        std::memcpy(m.low.data(), bytes + patternAt, filled);
        for (; filled < lowMemorySize; filled *= 2)
            std::memcpy(m.low.data() + filled, m.low.data(), std::min(filled, lowMemorySize - filled));
    }
}

void removeFuzzedBios() {
    machine().vbeAnswer = nullptr;
    fuzzed() = FuzzedBios{};
}

}  // namespace pc
