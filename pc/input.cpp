// The keyboard buffer and the mouse driver. The buffer holds the bytes the program reads: ASCII
// bytes, and 0 followed by the scan code for an extended key. The host pushes them from any
// thread; a read with an empty buffer waits for the host. The mouse driver (interrupt 33h)
// answers function 0 (reset: AX = FFFFh, BX = 3 buttons) and function 3 (BX = buttons, CX, DX =
// position on the 640 x 200 scale) when the machine has one; without a driver the interrupt
// returns the registers unchanged. The host gives absolute positions, so a reset keeps them.

#include <algorithm>
#include <chrono>

#include "pc/detail/faults.h"
#include "pc/detail/state.h"
#include "pc/platform.h"

namespace pc {

using namespace detail;

void keyboardPush(uint8_t byte) {
    MachineState& m = machine();
    {
        std::lock_guard lock(m.inputMutex);
        m.keys.push_back(byte);
    }
    m.keyArrived.notify_all();
}

void keyboardPushExtended(uint8_t scanCode) {
    MachineState& m = machine();
    {
        std::lock_guard lock(m.inputMutex);
        m.keys.push_back(0);
        m.keys.push_back(scanCode);
    }
    m.keyArrived.notify_all();
}

void mouseSet(int x, int y, uint16_t buttons) {
    MachineState& m = machine();
    std::lock_guard lock(m.inputMutex);
    m.mouseX = std::clamp(x, 0, 639);
    m.mouseY = std::clamp(y, 0, 199);
    m.mouseButtons = buttons & 7;
}

size_t keysWaiting() {
    MachineState& m = machine();
    std::lock_guard lock(m.inputMutex);
    return m.keys.size();
}

namespace {

bool bufferEmpty() {
    MachineState& m = machine();
    std::lock_guard lock(m.inputMutex);
    return m.keys.empty();
}

}  // namespace

bool keyWaiting() {
    releaseFrameLock();
    if (!bufferEmpty()) return true;
    notify([](MachineObserver& o) { o.keyboardEmpty(); });
    return !bufferEmpty();
}

uint8_t readKey() {
    releaseFrameLock();
    MachineState& m = machine();
    if (bufferEmpty()) notify([](MachineObserver& o) { o.keyboardEmpty(); });
    if (bufferEmpty()) notify([](MachineObserver& o) { o.keyReadBlocks(); });
    for (;;) {
        {
            std::unique_lock lock(m.inputMutex);
            m.keyArrived.wait_for(lock, std::chrono::milliseconds(10), [&] { return !m.keys.empty(); });
            if (!m.keys.empty()) {
                const uint8_t byte = m.keys.front();
                m.keys.pop_front();
                return byte;
            }
        }
        notify([](MachineObserver& o) { o.waiting(); });
    }
}

namespace detail {

void mouseInterrupt(RealModeRegisters& r) {
    MachineState& m = machine();
    if (!m.profile.mouse || mouseDriverGone(low16(r.eax))) return;
    std::lock_guard lock(m.inputMutex);
    switch (low16(r.eax)) {
    case 0:
        r.eax = withLow16(r.eax, 0xFFFF);
        r.ebx = withLow16(r.ebx, 3);
        break;
    case 3:
        r.ebx = withLow16(r.ebx, m.mouseButtons);
        r.ecx = withLow16(r.ecx, uint16_t(m.mouseX));
        r.edx = withLow16(r.edx, uint16_t(m.mouseY));
        break;
    default: break;  // functions the program does not use
    }
}

}  // namespace detail

}  // namespace pc
