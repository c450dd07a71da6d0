#include "host/processors.h"

#include <sched.h>

#include <cerrno>

#include <algorithm>
#include <optional>
#include <thread>

namespace {

// The affinity mask's processors. The mask may be larger than the default cpu_set_t on machines
// with many processors: it grows until the kernel accepts it.
std::optional<std::vector<int>> affinity() {
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool ok = sched_getaffinity(0, bytes, set) == 0;
        std::vector<int> ids;
        if (ok)
            for (int cpu = 0; cpu < size; ++cpu)
                if (CPU_ISSET_S(cpu, bytes, set)) ids.push_back(cpu);
        CPU_FREE(set);
        if (ok) return ids;
        if (errno != EINVAL) break;
    }
    return std::nullopt;
}

}  // namespace

int allowedProcessors() {
    const std::optional<std::vector<int>> ids = affinity();
    if (ids) return std::max(int(ids->size()), 1);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<int> allowedProcessorIds() { return affinity().value_or(std::vector<int>{}); }
