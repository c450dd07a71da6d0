#pragma once

// The number of processors this process may run on (its affinity mask, which taskset, cgroups
// and container limits narrow), at least 1. This is what "all threads" means.
int allowedProcessors();
