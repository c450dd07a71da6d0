#pragma once

#include <vector>

// The number of processors this process may run on (its affinity mask, which taskset, cgroups
// and container limits narrow), at least 1. This is what "all threads" means.
int allowedProcessors();

// The numbers of those processors, in increasing order (empty when the kernel does not say).
std::vector<int> allowedProcessorIds();
