#pragma once
// The one emulated PC, shared by the files of pc/. Physical memory is the first megabyte
// (conventional memory, the video aperture A0000h-BFFFFh with the text screen at B8000h, and
// the video BIOS ROM at C0000h) plus the card's memory at linearFrameBufferBase. Linear
// addresses below 1 MB are physical ones; mapped physical ranges get linear addresses of their
// own, never reused. Every fault stops the program through stopProgram, never corrupts.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/detail/cards.h"
#include "pc/machine.h"
#include "pc/platform.h"

namespace pc::detail {

inline constexpr uint32_t lowMemorySize = 0x100000;
inline constexpr uint32_t vgaFrameAddress = 0xA0000;
inline constexpr uint32_t vgaFrameBytes = 64000;
inline constexpr uint32_t videoApertureEnd = 0xC0000;  // A0000h..BFFFFh is video memory
inline constexpr uint32_t textScreenAddress = 0xB8000;
inline constexpr uint32_t romAddress = 0xC0000;
inline constexpr uint32_t transferBufferLinear = 0x1F2A4;  // segment 1F2Ah, offset 4
inline constexpr uint32_t transferBufferBytes = 16384;
inline constexpr uint32_t firstMappedLinear = 0x40000000;
inline constexpr int textColumns = 80, textRows = 25;

struct Descriptor {
    bool allocated = false;
    uint32_t base = 0;
    uint32_t limit = 0;
};

struct Mapping {
    uint32_t linear = 0;
    uint32_t physical = 0;
    uint32_t size = 0;
};

struct MachineState {
    MachineProfile profile;
    const CardProfile* card = nullptr;
    std::vector<uint8_t> low;          // physical 0 .. 1 MB
    std::vector<uint8_t> cardMemory;   // physical linearFrameBufferBase .. + totalMemory x 64 KB
    std::vector<Descriptor> descriptors;
    std::vector<Mapping> mappings;
    uint32_t nextLinear = firstMappedLinear;
    bool flatAccess = false;

    // Video, changed only under videoMutex.
    std::mutex videoMutex;
    VideoState video;
    const CardMode* vesaMode = nullptr;
    uint32_t pitch = 0;                // bytes per scan line of the VESA mode
    std::array<uint8_t, 768> dac{};
    uint8_t dacIndex = 0, dacComponent = 0;
    int cursorColumn = 0, cursorRow = 0;  // 0-based
    bool cursorVisible = true;
    uint8_t attribute = 7;
    uint64_t frames = 0;
    // The thread that holds videoMutex across the stores of a mode 13h frame, if any.
    std::atomic<std::thread::id> frameLockOwner{};

    // Keyboard and mouse, from any thread.
    std::mutex inputMutex;
    std::condition_variable keyArrived;
    std::deque<uint8_t> keys;
    int mouseX = 0, mouseY = 0;
    uint16_t mouseButtons = 0;

    std::chrono::steady_clock::time_point clockStart;
    MachineObserver* observer = nullptr;
    // When set, answers every VBE call in place of the card: the fuzzed BIOS (pc/fuzz/), which
    // only the fuzz target links.
    void (*vbeAnswer)(RealModeRegisters&) = nullptr;
    bool running = false;              // inside runOnMachine
};

MachineState& machine();

// Stops the program: one line "lumenrun: <operation>: <what>" on standard error, status 3.
[[noreturn]] void stopProgram(const char* operation, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Holds videoMutex for a scope; takes over the lock this thread's mode 13h frame left held.
class VideoGuard {
public:
    VideoGuard();
    ~VideoGuard();
    VideoGuard(const VideoGuard&) = delete;
    VideoGuard& operator=(const VideoGuard&) = delete;
};

// Releases the lock a mode 13h frame holds (before anything that waits or calls the observer).
void releaseFrameLock();

// Calls the observer, if any, with the frame lock released.
template <class Call>
void notify(Call call) {
    releaseFrameLock();
    if (MachineObserver* o = machine().observer) call(*o);
}

// Physical memory: a pointer to `bytes` bytes at `address`, or null when they are not all
// backed by one memory (conventional memory or the card's memory).
uint8_t* physicalBytes(uint64_t address, uint64_t bytes);
bool isVideoMemory(uint64_t physicalAddress);

// Video BIOS and VGA (pc/video_bios.cpp).
void videoBiosInterrupt(RealModeRegisters& registers);
void powerOnVideo();  // text mode 3, default palette, ROM contents; under no lock
void setBiosMode(uint8_t mode, bool clear);  // 3 or 13h
// Console (pc/console.cpp): the text screen cleared to blanks in `attribute`.
void fillTextScreen(uint8_t attribute);
// Input (pc/input.cpp).
void mouseInterrupt(RealModeRegisters& registers);

inline uint16_t low16(uint32_t value) { return uint16_t(value & 0xFFFF); }
// A register with its low 16 bits replaced (the register set is packed: no references to it).
inline uint32_t withLow16(uint32_t reg, uint16_t value) { return (reg & 0xFFFF0000u) | value; }

}  // namespace pc::detail
