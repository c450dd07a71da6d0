// The DPMI host's memory services: the transfer buffer, real-mode reads, physical mappings,
// locks, descriptors, selector copies and stores, and flat access to low memory. Every address
// is checked before it is used: a selector access past the selector's limit, or a linear or
// physical range that no memory backs, stops the program with the operation and the address.
// Stores that land in video memory take the video lock, so a scan-out never sees half a copy.

#include <cstring>

#include <immintrin.h>

#include "pc/detail/state.h"
#include "pc/platform.h"

namespace pc {

using namespace detail;

namespace {

// A linear range to physical memory: below 1 MB linear is physical; above, one mapping must
// hold the whole range. Returns the physical address, or false.
bool linearToPhysical(uint64_t linear, uint64_t bytes, uint64_t& physical) {
    if (linear + bytes <= lowMemorySize) {
        physical = linear;
        return true;
    }
    for (const Mapping& m : machine().mappings)
        if (linear >= m.linear && linear + bytes <= uint64_t(m.linear) + m.size) {
            physical = m.physical + (linear - m.linear);
            return true;
        }
    return false;
}

// The memory behind selector:offset for `bytes` bytes, after every check.
uint8_t* selectorBytes(const char* operation, uint16_t selector, uint32_t offset, uint64_t bytes,
                       uint64_t& physical) {
    MachineState& m = machine();
    const uint32_t index = selector >> 3;
    if ((selector & 7) != 7 || index >= m.descriptors.size() || !m.descriptors[index].allocated)
        stopProgram(operation, "selector %04Xh is not an allocated descriptor", selector);
    const Descriptor& d = m.descriptors[index];
    const uint64_t last = uint64_t(offset) + bytes - 1;
    if (last > d.limit)
        stopProgram(operation, "offset %08Xh, %llu bytes through selector %04Xh: past its limit %08Xh", offset,
                    (unsigned long long)bytes, selector, d.limit);
    const uint64_t linear = uint64_t(d.base) + offset;
    if (!linearToPhysical(linear, bytes, physical))
        stopProgram(operation, "linear address %08llXh (%llu bytes, selector %04Xh) is not mapped",
                    (unsigned long long)linear, (unsigned long long)bytes, selector);
    uint8_t* memory = physicalBytes(physical, bytes);
    if (!memory)
        stopProgram(operation, "physical address %08llXh (%llu bytes) has no memory behind it",
                    (unsigned long long)physical, (unsigned long long)bytes);
    return memory;
}

uint8_t* lowBytes(const char* operation, uint64_t address, uint64_t bytes) {
    if (address + bytes > lowMemorySize)
        stopProgram(operation, "real-mode address %05llXh (%llu bytes) is beyond the first megabyte",
                    (unsigned long long)address, (unsigned long long)bytes);
    return machine().low.data() + address;
}

uint8_t* transferBytes(const char* operation, uint32_t offset, uint32_t bytes) {
    if (uint64_t(offset) + bytes > transferBufferBytes)
        stopProgram(operation, "offset %u, %u bytes: past the %u-byte transfer buffer", offset, bytes,
                    transferBufferBytes);
    return machine().low.data() + transferBufferLinear + offset;
}

Descriptor& descriptorOf(const char* operation, uint16_t selector) {
    MachineState& m = machine();
    const uint32_t index = selector >> 3;
    if ((selector & 7) != 7 || index >= m.descriptors.size() || !m.descriptors[index].allocated)
        stopProgram(operation, "selector %04Xh is not an allocated descriptor", selector);
    return m.descriptors[index];
}

constexpr uint32_t maxDescriptors = 64;

// memmove into video memory, bypassing the caches for whole frames: the program never reads a
// frame back, and the stores then need not fetch the lines they overwrite.
void streamBytes(uint8_t* memory, const void* source, uint32_t bytes) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    const uintptr_t to = reinterpret_cast<uintptr_t>(memory), at = reinterpret_cast<uintptr_t>(from);
    if (bytes < 65536 || (at < to + bytes && to < at + bytes)) {  // small, or overlapping
        std::memmove(memory, source, bytes);
        return;
    }
    const uint32_t head = uint32_t((64 - (to & 63)) & 63);
    std::memcpy(memory, from, head);
    uint32_t i = head;
    for (; i + 64 <= bytes; i += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(memory + i), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(memory + i + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(memory + i + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(memory + i + 48), d);
    }
    _mm_sfence();
    std::memcpy(memory + i, from + i, bytes - i);
}

// Writes `bytes` to `memory`, under the video lock when it is video memory; a whole visible
// frame copied to the start of the card's memory is one presented frame.
void storeBytes(uint8_t* memory, uint64_t physical, const void* source, uint32_t bytes) {
    MachineState& m = machine();
    if (!isVideoMemory(physical)) {
        std::memcpy(memory, source, bytes);
        return;
    }
    bool presented = false;
    {
        VideoGuard guard;
        streamBytes(memory, source, bytes);
        const VideoState& v = m.video;
        if (v.kind == VideoKind::vesa && physical == linearFrameBufferBase &&
            bytes >= uint64_t(v.width) * v.height * v.bytesPerPixel) {
            ++m.frames;
            presented = true;
        }
    }
    if (presented) notify([](MachineObserver& o) { o.framePresented(); });
}

}  // namespace

uint32_t transferBufferAddress() { return transferBufferLinear; }
uint32_t transferBufferSize() { return transferBufferBytes; }

void copyToTransferBuffer(const void* source, uint32_t bytes, uint32_t offset) {
    std::memcpy(transferBytes("copyToTransferBuffer", offset, bytes), source, bytes);
}

void copyFromTransferBuffer(void* destination, uint32_t bytes, uint32_t offset) {
    std::memcpy(destination, transferBytes("copyFromTransferBuffer", offset, bytes), bytes);
}

void readRealModeMemory(uint16_t segment, uint16_t offset, void* destination, uint32_t bytes) {
    std::memcpy(destination, lowBytes("readRealModeMemory", uint32_t(segment) * 16 + offset, bytes), bytes);
}

uint8_t readRealModeByte(uint32_t linearAddress) { return *lowBytes("readRealModeByte", linearAddress, 1); }

uint16_t readRealModeWord(uint32_t linearAddress) {
    const uint8_t* p = lowBytes("readRealModeWord", linearAddress, 2);
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t mapPhysicalAddress(uint32_t physicalAddress, uint32_t size) {
    MachineState& m = machine();
    if (size == 0 || !physicalBytes(physicalAddress, size))
        stopProgram("mapPhysicalAddress", "physical range %08Xh, %u bytes has no memory behind it",
                    physicalAddress, size);
    if (uint64_t(physicalAddress) + size <= lowMemorySize) return physicalAddress;  // already reachable
    constexpr uint32_t alignment = 0x400000;
    const uint64_t linear = m.nextLinear;
    if (linear + size > 0xFFFFFFFFu)
        stopProgram("mapPhysicalAddress", "no linear address space left for %u bytes", size);
    m.mappings.push_back({uint32_t(linear), physicalAddress, size});
    m.nextLinear = uint32_t((linear + size + alignment - 1) / alignment * alignment);
    return uint32_t(linear);
}

void freePhysicalMapping(uint32_t linearAddress) {
    auto& mappings = machine().mappings;
    for (auto it = mappings.begin(); it != mappings.end(); ++it)
        if (it->linear == linearAddress) {
            mappings.erase(it);
            return;
        }
    if (linearAddress < lowMemorySize) return;  // low memory was never mapped
    stopProgram("freePhysicalMapping", "linear address %08Xh is not a mapping", linearAddress);
}

void lockLinearRegion(uint32_t linearAddress, uint32_t size) {
    uint64_t physical = 0;
    if (!linearToPhysical(linearAddress, size, physical))
        stopProgram("lockLinearRegion", "linear range %08Xh, %u bytes is not mapped", linearAddress, size);
}

void unlockLinearRegion(uint32_t linearAddress, uint32_t size) {
    uint64_t physical = 0;
    if (!linearToPhysical(linearAddress, size, physical))
        stopProgram("unlockLinearRegion", "linear range %08Xh, %u bytes is not mapped", linearAddress, size);
}

uint16_t allocateDescriptor() {
    auto& descriptors = machine().descriptors;
    for (uint32_t i = 1; i < maxDescriptors; ++i) {  // index 0 would be the null selector
        if (i >= descriptors.size()) descriptors.resize(i + 1);
        if (!descriptors[i].allocated) {
            descriptors[i] = {true, 0, 0};
            return uint16_t(i << 3 | 7);  // a local descriptor at privilege level 3
        }
    }
    stopProgram("allocateDescriptor", "all %u descriptors are in use", maxDescriptors - 1);
}

void freeDescriptor(uint16_t selector) { descriptorOf("freeDescriptor", selector).allocated = false; }
void setSegmentBase(uint16_t selector, uint32_t base) { descriptorOf("setSegmentBase", selector).base = base; }
void setSegmentLimit(uint16_t selector, uint32_t limit) { descriptorOf("setSegmentLimit", selector).limit = limit; }

void copyWordsToSelector(uint16_t selector, uint32_t offset, const void* source, uint32_t words) {
    if (words == 0) return;
    const uint64_t bytes = uint64_t(words) * 4;
    uint64_t physical = 0;
    uint8_t* memory = selectorBytes("copyWordsToSelector", selector, offset, bytes, physical);
    storeBytes(memory, physical, source, uint32_t(bytes));
}

void storeByteToSelector(uint16_t selector, uint32_t offset, uint8_t value) {
    uint64_t physical = 0;
    uint8_t* memory = selectorBytes("storeByteToSelector", selector, offset, 1, physical);
    storeBytes(memory, physical, &value, 1);
}

bool enableFlatAccess() {
    machine().flatAccess = true;
    return true;
}

namespace {

void storeLow(const char* operation, uint32_t physicalAddress, const uint8_t* values, uint32_t count) {
    MachineState& m = machine();
    if (!m.flatAccess) stopProgram(operation, "address %05Xh written without flat access", physicalAddress);
    if (physicalAddress < vgaFrameAddress || physicalAddress >= videoApertureEnd)
        stopProgram(operation, "address %05Xh is outside video memory (A0000h-BFFFFh)", physicalAddress);
    if (count > videoApertureEnd - physicalAddress)
        stopProgram(operation, "address %05Xh is outside video memory (A0000h-BFFFFh)", videoApertureEnd);
    // The lock stays held until the frame is complete (or the program calls anything else), so
    // a frame costs one lock, not 64,000.
    if (m.frameLockOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
        m.videoMutex.lock();
        m.frameLockOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    std::memcpy(&m.low[physicalAddress], values, count);
}

}  // namespace

void storeLowMemoryBytes(uint32_t physicalAddress, const uint8_t* values, uint32_t count) {
    storeLow("storeLowMemoryBytes", physicalAddress, values, count);
}

void storeLowMemoryByte(uint32_t physicalAddress, uint8_t value) { storeLow("storeLowMemoryByte", physicalAddress, &value, 1); }

void vgaFrameComplete() {
    MachineState& m = machine();
    bool presented = false;
    {
        VideoGuard guard;
        if (m.video.kind == VideoKind::vga13) {
            ++m.frames;
            presented = true;
        }
    }
    if (presented) notify([](MachineObserver& o) { o.framePresented(); });
}

}  // namespace pc
