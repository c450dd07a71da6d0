#pragma once
// The machine's faults (Fault in pc/machine.h) as the parts of pc/ apply them. Each call asks
// about the profile the machine was reset with; machineReset calls resetFaults.

#include <cstdint>

namespace pc::detail {

void resetFaults();
// The interval timer's reading after the fault: `ticks` is the true count since power-on.
int64_t faultedClock(int64_t ticks);
// Whether the mouse driver is gone by now; called once per interrupt 33h call, with the function.
bool mouseDriverGone(uint16_t function);

}  // namespace pc::detail
