#pragma once
// What a reader of two results needs to know of the machines before believing a difference: the
// clock, the topology, the caches, the memory, the frequency governor, a hypervisor and the load.
// Each is read where the kernel tells it (/sys and /proc under `root`, "" for the real ones); a
// fact the kernel hides is absent, never guessed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CacheFact {
    int level = 0;
    std::string type;  // Data, Instruction, Unified
    int64_t bytes = 0;
};

struct MachineFacts {
    std::optional<double> clockMhzCurrent;  // the mean over the allowed processors
    std::optional<double> clockMhzMax;      // the highest maximum among them
    std::optional<int> sockets, cores, threadsPerCore;  // of the allowed processors
    std::vector<CacheFact> caches;                      // of the first allowed processor
    std::optional<int64_t> memoryBytes;
    std::string governor;  // "" when not told
    std::optional<bool> hypervisor;
};

MachineFacts readMachineFacts(const std::string& root, const std::vector<int>& processors);

// The 1, 5 and 15 minute load averages.
std::optional<std::array<double, 3>> readLoadAverage(const std::string& root);
