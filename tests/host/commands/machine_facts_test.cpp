// Machine facts read from a small sysfs and procfs made in the test: what the files tell, and
// nothing where they are missing.

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "host/commands/machine_facts.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Processors 0 and 1 are the two threads of core 0, processor 2 is core 1, all on package 0.
fs::path makeRoot(const std::string& name, bool cpufreq, bool topology) {
    const fs::path root = fs::temp_directory_path() / ("lumenrun-facts-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (int cpu = 0; cpu < 3; ++cpu) {
        const fs::path dir = root / ("sys/devices/system/cpu/cpu" + std::to_string(cpu));
        if (topology) {
            write(dir / "topology/physical_package_id", "0\n");
            write(dir / "topology/core_id", cpu < 2 ? "0\n" : "1\n");
        }
        if (cpufreq) {
            write(dir / "cpufreq/scaling_cur_freq", std::to_string(2000000 + cpu * 300000) + "\n");
            write(dir / "cpufreq/cpuinfo_max_freq", "3500000\n");
            write(dir / "cpufreq/scaling_governor", "performance\n");
        }
    }
    const fs::path cache = root / "sys/devices/system/cpu/cpu0/cache";
    write(cache / "index0/level", "1\n");
    write(cache / "index0/type", "Data\n");
    write(cache / "index0/size", "48K\n");
    write(cache / "index1/level", "3\n");
    write(cache / "index1/type", "Unified\n");
    write(cache / "index1/size", "32768K\n");
    write(root / "proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 2596.1\nflags\t\t: fpu sse hypervisor\n\n"
                                 "processor\t: 1\ncpu MHz\t\t: 2596.1\nflags\t\t: fpu sse hypervisor\n\n"
                                 "processor\t: 2\ncpu MHz\t\t: 2596.1\nflags\t\t: fpu sse hypervisor\n");
    write(root / "proc/meminfo", "MemTotal:       24676640 kB\nMemFree:  1 kB\n");
    write(root / "proc/loadavg", "0.52 1.25 3.00 2/300 4242\n");
    return root;
}

TEST(MachineFacts, WhatTheKernelTellsOfTheAllowedProcessors) {
    const fs::path root = makeRoot("all", true, true);
    const MachineFacts f = readMachineFacts(root.string(), {0, 1, 2});
    EXPECT_EQ(f.sockets, 1);
    EXPECT_EQ(f.cores, 2);
    EXPECT_EQ(f.threadsPerCore, 2);
    EXPECT_DOUBLE_EQ(f.clockMhzCurrent.value_or(0), 2300);
    EXPECT_DOUBLE_EQ(f.clockMhzMax.value_or(0), 3500);
    EXPECT_EQ(f.governor, "performance");
    EXPECT_EQ(f.hypervisor, true);
    EXPECT_EQ(f.memoryBytes, int64_t(24676640) * 1024);
    ASSERT_EQ(f.caches.size(), 2u);
    EXPECT_EQ(f.caches[1].level, 3);
    EXPECT_EQ(f.caches[1].bytes, 32 << 20);
    const auto load = readLoadAverage(root.string());
    ASSERT_TRUE(load);
    EXPECT_DOUBLE_EQ((*load)[2], 3.0);

    // Only processor 2 allowed: one core of one thread.
    const MachineFacts one = readMachineFacts(root.string(), {2});
    EXPECT_EQ(one.cores, 1);
    EXPECT_EQ(one.threadsPerCore, 1);
    fs::remove_all(root);
}

TEST(MachineFacts, HiddenFactsAreAbsent) {
    // No cpufreq (a virtual machine): the clock from /proc/cpuinfo, no maximum, no governor.
    const fs::path vm = makeRoot("vm", false, true);
    const MachineFacts f = readMachineFacts(vm.string(), {0, 1, 2});
    EXPECT_DOUBLE_EQ(f.clockMhzCurrent.value_or(0), 2596.1);
    EXPECT_FALSE(f.clockMhzMax);
    EXPECT_EQ(f.governor, "");
    // A processor /proc/cpuinfo does not list: no mean is made of the others.
    EXPECT_FALSE(readMachineFacts(vm.string(), {0, 7}).clockMhzCurrent);
    fs::remove_all(vm);

    // No topology: no sockets, cores or threads per core rather than a guess.
    const fs::path flat = makeRoot("flat", true, false);
    const MachineFacts g = readMachineFacts(flat.string(), {0, 1, 2});
    EXPECT_FALSE(g.sockets);
    EXPECT_FALSE(g.cores);
    EXPECT_FALSE(g.threadsPerCore);
    fs::remove_all(flat);

    // Nothing at all.
    const fs::path none = fs::temp_directory_path() / "lumenrun-facts-none-missing";
    const MachineFacts h = readMachineFacts(none.string(), {0});
    EXPECT_FALSE(h.clockMhzCurrent || h.clockMhzMax || h.sockets || h.memoryBytes || h.hypervisor);
    EXPECT_TRUE(h.caches.empty());
    EXPECT_FALSE(readLoadAverage(none.string()));
}

}  // namespace
