// The machine as a whole: power-on, the observer, running the program and ending it, the
// interrupt dispatch, the interval timer, whole-second waits and the screen snapshot. The
// program ends by returning from its entry or through exitProgram, which inside runOnMachine
// unwinds back to it (so the host can still show the last screen) and outside ends the process.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "pc/detail/faults.h"
#include "pc/detail/state.h"
#include "pc/platform.h"

namespace pc {

using namespace detail;

namespace {

// Thrown by exitProgram inside runOnMachine; deliberately not a std::exception, so that no
// handler of the program takes it for an error of its own.
struct ProgramExit {
    // Becomes the return value of runOnMachine and the status its observer gets in programExit.
    int status;
};

}  // namespace

namespace detail {

// Built on the first call and kept until the process ends. Since it holds mutexes it can't be
// assigned as a whole, so machineReset puts the fields back one by one.
MachineState& machine() {
    static MachineState state;
    return state;
}

// Leaves through exitProgram, so inside runOnMachine it throws: the caller's guards unwind, and
// runOnMachine returns 3 instead of the process ending here.
void stopProgram(const char* operation, const char* format, ...) {
    std::fflush(stdout);
    std::fprintf(stderr, "lumenrun: %s: ", operation);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    exitProgram(3);
}

// Guards must not nest on one thread. Adopting clears the owner, so a second guard would try to
// lock a mutex its own thread already holds. This is why fillTextScreen takes no guard and leaves
// that to clearScreen.
VideoGuard::VideoGuard() {
    MachineState& m = machine();
    // Relaxed order is enough, because a thread merely looks for its own id here; the mutex is
    // what orders the video data.
    if (m.frameLockOwner.load(std::memory_order_relaxed) == std::this_thread::get_id())
        m.frameLockOwner.store(std::thread::id(), std::memory_order_relaxed);  // adopt it
    else
        m.videoMutex.lock();
}

// An adopted frame lock ends here too; it is not handed back to the frame.
VideoGuard::~VideoGuard() { machine().videoMutex.unlock(); }

void releaseFrameLock() {
    MachineState& m = machine();
    if (m.frameLockOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return;
    // The owner is cleared before the unlock. Afterwards another thread may already hold the mutex
    // with its own id stored, and a late clear would wipe that out.
    m.frameLockOwner.store(std::thread::id(), std::memory_order_relaxed);
    m.videoMutex.unlock();
}

uint8_t* physicalBytes(uint64_t address, uint64_t bytes) {
    MachineState& m = machine();
    // The sum is taken in 64 bits, so a 32-bit address near 4 GB can't wrap round to low memory.
    // Two bytes at FFFFFh end past the megabyte and give null.
    if (address + bytes <= lowMemorySize) return m.low.data() + address;
    if (address >= linearFrameBufferBase && address + bytes <= linearFrameBufferBase + m.cardMemory.size())
        return m.cardMemory.data() + (address - linearFrameBufferBase);
    return nullptr;
}

// Above linearFrameBufferBase the card's size is not checked, so true does not mean that memory is
// there; physicalBytes decides that.
bool isVideoMemory(uint64_t physicalAddress) {
    return (physicalAddress >= vgaFrameAddress && physicalAddress < videoApertureEnd) ||
           physicalAddress >= linearFrameBufferBase;
}

}  // namespace detail

namespace {

// The position of `name` in `names`, which follow the order of an enum, into `value`.
template <typename Enum>
bool parseName(const std::vector<std::string>& names, const std::string& name, Enum& value) {
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) {
            value = Enum(i);
            return true;
        }
    // An unknown name leaves `value` as the caller set it.
    return false;
}

}  // namespace

const std::vector<std::string>& cardNames() {
    // "voodoo", at index 4, becomes Card(4), so a new name must go in at the same place as its
    // enumerator.
    static const std::vector<std::string> names = {"vbe2", "vbe12", "nolfb", "novbe", "voodoo", "rgb555", "noset"};
    return names;
}

const std::vector<std::string>& faultNames() {
    static const std::vector<std::string> names = {"none", "nomemory", "mousegone", "clockstill", "clockjump"};
    return names;
}

bool parseCard(const std::string& name, Card& card) { return parseName(cardNames(), name, card); }
bool parseFault(const std::string& name, Fault& fault) { return parseName(faultNames(), name, fault); }

const std::array<std::array<uint8_t, 3>, 16> textPalette = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
    {170, 85, 0},    {170, 170, 170}, {85, 85, 85},    {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

void machineReset(const MachineProfile& profile) {
    MachineState& m = machine();
    // Must come before videoMutex is locked below: a thread still holding it from a mode 13h frame
    // would otherwise wait for itself.
    releaseFrameLock();
    m.profile = profile;
    m.card = &cardProfile(profile.card);
    m.low.assign(lowMemorySize, 0);
    // totalMemory counts 64 KB blocks: 128 of them give 8 MB.
    m.cardMemory.assign(size_t(m.card->totalMemory) * 65536, 0);
    m.descriptors.clear();
    m.mappings.clear();
    m.nextLinear = firstMappedLinear;
    m.flatAccess = false;
    {
        std::lock_guard lock(m.videoMutex);
        powerOnVideo();
        m.frames = 0;
    }
    {
        std::lock_guard lock(m.inputMutex);
        m.keys.clear();
        m.mouseX = m.mouseY = 0;
        m.mouseButtons = 0;
    }
    m.clockStart = std::chrono::steady_clock::now();
    // The observer and the VBE answer are dropped here, so both have to be installed after a
    // reset.
    m.observer = nullptr;
    m.vbeAnswer = nullptr;
    m.running = false;
    resetFaults();
}

void setMachineObserver(MachineObserver* observer) { machine().observer = observer; }

int runOnMachine(int (*program)()) {
    MachineState& m = machine();
    m.running = true;
    int status = 0;
    try {
        status = program();
    } catch (const ProgramExit& exit) {
        status = exit.status;
    }
    releaseFrameLock();
    // Cleared before programExit is reported, because an exitProgram call from the observer would
    // otherwise throw with no handler left here to catch it.
    m.running = false;
    notify([status](MachineObserver& o) { o.programExit(status); });
    return status;
}

void exitProgram(int status) {
    releaseFrameLock();
    if (machine().running) throw ProgramExit{status};
    std::fflush(stdout);
    std::exit(status);
}

void realModeInterrupt(uint8_t number, RealModeRegisters& registers) {
    releaseFrameLock();
    switch (number) {
    case 0x10: videoBiosInterrupt(registers); break;
    case 0x33: mouseInterrupt(registers); break;
    default: stopProgram("realModeInterrupt", "interrupt %02Xh (AX = %04Xh) is not provided", number, low16(registers.eax));
    }
}

int64_t clockTicks() {
    const auto elapsed = std::chrono::steady_clock::now() - machine().clockStart;
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    constexpr int64_t nsPerSecond = 1000000000;
    // Whole seconds and the remainder are scaled apart to keep the products small; nanoseconds
    // times the tick rate could overflow 64 bits in a long run. 2.5 s gives 2 x rate plus
    // 500000000 x rate / 1000000000.
    return faultedClock(ns / nsPerSecond * clockTicksPerSecond + ns % nsPerSecond * clockTicksPerSecond / nsPerSecond);
}

void waitSeconds(unsigned seconds) {
    notify([seconds](MachineObserver& o) { o.waitBegins(seconds); });
    // The observer has heard of the wait even when it is skipped.
    if (machine().profile.skipWaits) return;
    // Fixed once, so late wake-ups and time spent in the observer don't lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        // Sleeps at most 10 ms at a time, so that the observer's waiting() keeps being called.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(10)));
        notify([](MachineObserver& o) { o.waiting(); });
    }
}

void reportCompletePass(const float* pixels, uint32_t floatCount, uint32_t passesSinceRestart) {
    notify([&](MachineObserver& o) { o.completePass(pixels, floatCount, passesSinceRestart); });
}

// The guard is held for the whole copy, so mode, palette and pixels belong together.
void takeSnapshot(ScreenSnapshot& s) {
    MachineState& m = machine();
    VideoGuard guard;
    const VideoState& v = m.video;
    s.video = v;
    s.dac = m.dac;
    s.frames = m.frames;
    std::memcpy(s.text.cells.data(), m.low.data() + textScreenAddress, s.text.cells.size());
    // Back to the 1-based positions that gotoXY takes.
    s.text.cursorColumn = m.cursorColumn + 1;
    s.text.cursorRow = m.cursorRow + 1;
    s.text.cursorVisible = m.cursorVisible;
    s.frame.clear();
    if (v.kind == VideoKind::vga13) {
        s.frame.assign(m.low.begin() + vgaFrameAddress, m.low.begin() + vgaFrameAddress + vgaFrameBytes);
    } else if (v.kind == VideoKind::vesa) {
        // Rows are packed without the padding of the scan line: an 800-pixel 8-bit mode with a
        // pitch of 1024 copies 800 bytes per row.
        const size_t row = size_t(v.width) * size_t(v.bytesPerPixel);
        s.frame.resize(row * size_t(v.height));
        for (int y = 0; y < v.height; ++y)
            std::memcpy(s.frame.data() + row * size_t(y), m.cardMemory.data() + size_t(m.pitch) * size_t(y), row);
    }
}

void snapshotRgb(const ScreenSnapshot& s, std::vector<uint8_t>& rgb) {
    const VideoState& v = s.video;
    rgb.clear();
    if (v.kind == VideoKind::text) return;
    const size_t pixels = size_t(v.width) * size_t(v.height);
    rgb.resize(pixels * 3);
    const bool indexed = v.kind == VideoKind::vga13 || v.bitsPerPixel == 8;
    const auto channel = [](uint32_t pixel, uint8_t size, uint8_t position) {
        const uint32_t maximum = (1u << size) - 1;
        // Scales a channel to 0..255: 16 of 31 gives 131. A channel of size 0 has maximum 0, so
        // the test also avoids dividing by zero.
        return uint8_t(size == 0 ? 0 : (pixel >> position & maximum) * 255 / maximum);
    };
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* out = &rgb[3 * i];
        if (indexed) {
            const uint8_t* entry = &s.dac[3 * size_t(s.frame[i])];
            // Palette entries run from 0 to 63: 63 gives 255 and 42 gives 170.
            for (int c = 0; c < 3; ++c) out[c] = uint8_t(entry[c] * 255 / 63);
            continue;
        }
        uint32_t pixel = 0;
        // The lowest byte comes first: 1Fh, 7Ch make 7C1Fh, which in 5:5:5 with red at bit 10 is
        // full red and blue without green.
        for (int b = 0; b < v.bytesPerPixel; ++b) pixel |= uint32_t(s.frame[i * size_t(v.bytesPerPixel) + size_t(b)]) << (8 * b);
        out[0] = channel(pixel, v.redSize, v.redPosition);
        out[1] = channel(pixel, v.greenSize, v.greenPosition);
        out[2] = channel(pixel, v.blueSize, v.bluePosition);
    }
}

}  // namespace pc
