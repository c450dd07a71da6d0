#include "host/processors.h"

#include <sched.h>

#include <cerrno>

#include <algorithm>
#include <thread>

int allowedProcessors() {
    // The mask may be larger than the default cpu_set_t on machines with many processors: grow
    // it until the kernel accepts it.
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool ok = sched_getaffinity(0, bytes, set) == 0;
        const int count = ok ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (ok) return std::max(count, 1);
        if (errno != EINVAL) break;
    }
    return int(std::max(1u, std::thread::hardware_concurrency()));
}
