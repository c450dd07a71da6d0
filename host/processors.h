#pragma once

#include <string>
#include <vector>

// The number of processors this process may run on (its affinity mask, which taskset, cgroups
// and container limits narrow), at least 1. This is what "all threads" means.
int allowedProcessors();

// The numbers of those processors, in increasing order (empty when the kernel does not say).
std::vector<int> allowedProcessorIds();

// Starts `wanted` threads that wait until all are started (or one could not be), then lets them
// end: how many started, and when fewer than `wanted`, the system's reason in `reason`. The
// render threads are checked this way before a run, since a thread the thread pool fails to
// start inside itself cannot be caught.
int startableThreads(int wanted, std::string& reason);

// Makes a thread that cannot be started anywhere later (an uncaught error from the thread pool)
// end the process with a message and status 1, the terminal restored, instead of an abort.
void endOnThreadStartFailure();
