// Machine facts from sysfs and procfs. Every file is optional: containers and virtual machines
// hide cpufreq and often the topology, and a missing or unreadable file leaves its fact absent.

#include "host/commands/machine_facts.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// An empty file fails getline and counts as absent, but a file whose first line is blank gives an
// empty string. The callers that parse therefore test for empty as well.
std::optional<std::string> firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// The whole line must be one number of 0 or more. "12 MHz" fails because stoll stops after 2 of 6
// characters, and "-1" fails the sign test. Text without digits and values too large make stoll
// throw, which the catch turns into an absent fact.
std::optional<int64_t> number(const std::string& path) {
    const std::optional<std::string> line = firstLine(path);
    if (!line || line->empty()) return std::nullopt;
    size_t used = 0;
    try {
        const long long v = std::stoll(*line, &used);
        if (used != line->size() || v < 0) return std::nullopt;
        return int64_t(v);
    } catch (...) {
        return std::nullopt;
    }
}

// "32K", "1024K", "32M".
std::optional<int64_t> cacheSize(const std::string& path) {
    const std::optional<std::string> line = firstLine(path);
    if (!line || line->empty()) return std::nullopt;
    int64_t scale = 1;
    // "32K" loses its suffix and becomes 32 * 1024 = 32768 bytes; a size without a suffix is taken
    // as bytes.
    std::string digits = *line;
    if (digits.back() == 'K') scale = 1024;
    if (digits.back() == 'M') scale = 1024 * 1024;
    if (scale > 1) digits.pop_back();
    // Twelve digits at most keep stoll from throwing and the product inside int64_t: 999999999999
    // * 1048576 is about 1.05e18, below the limit of 9.2e18.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 12)
        return std::nullopt;
    return std::stoll(digits) * scale;
}

std::string cpuPath(const std::string& root, int cpu, const char* file) {
    return root + "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/" + file;
}

// /proc/cpuinfo: each processor's "cpu MHz", and whether its flags say a hypervisor runs it.
struct CpuInfo {
    // Keyed by processor number and holding only positive readings, so a processor without one is
    // simply not found.
    std::map<int, double> mhz;
    // Stays absent until a "flags" line is met, so "not told" differs from "told, and no
    // hypervisor".
    std::optional<bool> hypervisor;
};
CpuInfo readCpuInfo(const std::string& root) {
    CpuInfo info;
    std::ifstream in(root + "/proc/cpuinfo");
    std::string line;
    // -1 means no "processor" line has come yet; a clock before the first one has no owner and is
    // skipped.
    int processor = -1;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        // Keys are padded with tabs before the colon. For a blank key find_last_not_of returns
        // npos, npos + 1 wraps to 0, and the whole key is erased.
        key.erase(key.find_last_not_of(" \t") + 1);
        const std::string value = line.substr(colon + 1);
        if (key == "processor") {
            processor = std::atoi(value.c_str());
        } else if (key == "cpu MHz" && processor >= 0) {
            double mhz = 0;
            if (std::sscanf(value.c_str(), "%lf", &mhz) == 1 && mhz > 0) info.mhz[processor] = mhz;
        } else if (key == "flags") {
            std::istringstream words(value);
            std::string word;
            bool found = false;
            while (words >> word) found = found || word == "hypervisor";
            // One processor with the flag is enough: later lines can turn false into true but not
            // back.
            info.hypervisor = info.hypervisor.value_or(false) || found;
        }
    }
    return info;
}

}  // namespace

MachineFacts readMachineFacts(const std::string& root, const std::vector<int>& processors) {
    MachineFacts f;
    // The early return also protects the code below, which divides by the number of processors and
    // calls processors.front().
    if (processors.empty()) return f;
    const CpuInfo info = readCpuInfo(root);
    f.hypervisor = info.hypervisor;

    // The clock: cpufreq where the kernel has it, else what /proc/cpuinfo says now.
    double sum = 0;
    int counted = 0;
    for (const int cpu : processors) {
        // cpufreq gives kHz, so 3600000 becomes 3600 MHz. The fallback is chosen for each
        // processor separately, so one mean may mix both sources.
        std::optional<int64_t> khz = number(cpuPath(root, cpu, "cpufreq/scaling_cur_freq"));
        if (khz && *khz > 0) {
            sum += double(*khz) / 1000;
            ++counted;
        } else if (const auto at = info.mhz.find(cpu); at != info.mhz.end()) {
            sum += at->second;
            ++counted;
        }
        if (const std::optional<int64_t> max = number(cpuPath(root, cpu, "cpufreq/cpuinfo_max_freq")); max && *max > 0)
            f.clockMhzMax = std::max(f.clockMhzMax.value_or(0), double(*max) / 1000);
    }
    // A mean over only some of the processors would pass for the mean of them all, so one missing
    // clock leaves the fact absent. The maximum above has no such condition.
    if (counted == int(processors.size())) f.clockMhzCurrent = sum / counted;

    // The topology, only when every allowed processor tells its package and core.
    std::set<int64_t> packages;
    // Core numbers may repeat in different packages, so the key is the pair. Four processors in
    // package 0 with cores 0, 0, 1, 1 give 1 socket, 2 cores and 2 threads per core.
    std::map<std::pair<int64_t, int64_t>, int> threadsOfCore;
    bool whole = true;
    for (const int cpu : processors) {
        const std::optional<int64_t> package = number(cpuPath(root, cpu, "topology/physical_package_id"));
        const std::optional<int64_t> core = number(cpuPath(root, cpu, "topology/core_id"));
        if (!package || !core) {
            whole = false;
            break;
        }
        packages.insert(*package);
        ++threadsOfCore[{*package, *core}];
    }
    if (whole) {
        f.sockets = int(packages.size());
        f.cores = int(threadsOfCore.size());
        int most = 0;
        // The allowed set may cut a core in half; the fullest core decides, so counts of 2 and 1
        // give 2.
        for (const auto& [core, threads] : threadsOfCore) most = std::max(most, threads);
        f.threadsPerCore = most;
    }

    // The first index lacking its level, type or size ends the list, and 16 bounds the search.
    for (int index = 0; index < 16; ++index) {
        const std::string dir = "cache/index" + std::to_string(index) + "/";
        const std::optional<int64_t> level = number(cpuPath(root, processors.front(), (dir + "level").c_str()));
        const std::optional<std::string> type = firstLine(cpuPath(root, processors.front(), (dir + "type").c_str()));
        const std::optional<int64_t> bytes = cacheSize(cpuPath(root, processors.front(), (dir + "size").c_str()));
        if (!level || !type || !bytes) break;
        f.caches.push_back({int(*level), *type, *bytes});
    }

    std::ifstream meminfo(root + "/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        long long kib = 0;
        // Lines other than MemTotal convert nothing and are passed over. The kernel's kB are units
        // of 1024 bytes: 16384000 gives 16777216000.
        if (std::sscanf(line.c_str(), "MemTotal: %lld kB", &kib) == 1 && kib > 0) f.memoryBytes = int64_t(kib) * 1024;
    }
    f.governor = firstLine(cpuPath(root, processors.front(), "cpufreq/scaling_governor")).value_or("");
    return f;
}

std::optional<std::array<double, 3>> readLoadAverage(const std::string& root) {
    const std::optional<std::string> line = firstLine(root + "/proc/loadavg");
    std::array<double, 3> load{};
    // The line goes on after the three averages, and sscanf ignores that rest. Fewer than three
    // numbers give no result, not a partly filled one.
    if (!line || std::sscanf(line->c_str(), "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) return std::nullopt;
    return load;
}
