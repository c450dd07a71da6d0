// The machine's faults and the run-time heap that one of them refuses. Counters start again at
// every machineReset, so a fault happens at the same point of every run.

#include <cstdlib>

#include "pc/detail/faults.h"
#include "pc/detail/state.h"
#include "pc/machine.h"
#include "pc/platform.h"

namespace pc {

using namespace detail;

namespace {

struct FaultState {
    uint64_t clockReadings = 0;
    uint32_t mouseResets = 0;
};

FaultState& faults() {
    static FaultState state;
    return state;
}

Fault currentFault() { return machine().profile.fault; }

constexpr int64_t clockJumpTicks = 3600 * clockTicksPerSecond;
constexpr uint64_t clockJumpReading = 50;

}  // namespace

void* allocateMemory(size_t bytes) {
    if (currentFault() == Fault::nomemory) return nullptr;
    return std::calloc(bytes ? bytes : 1, 1);
}

void freeMemory(void* block) { std::free(block); }

namespace detail {

void resetFaults() { faults() = FaultState{}; }

int64_t faultedClock(int64_t ticks) {
    switch (currentFault()) {
    case Fault::clockstill: return 0;
    case Fault::clockjump: return ++faults().clockReadings >= clockJumpReading ? ticks + clockJumpTicks : ticks;
    default: return ticks;
    }
}

bool mouseDriverGone(uint16_t function) {
    if (currentFault() != Fault::mousegone) return false;
    if (function != 0) return faults().mouseResets > 0;
    return faults().mouseResets++ > 0;
}

}  // namespace detail

}  // namespace pc
