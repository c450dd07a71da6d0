// The --bench result as a person reads it and as a script reads it, with its provenance: the
// program and its build, the ray query and its instruction set, the machine, the time.

#include "host/commands/bench_report.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <numeric>

#include "assets/assets.h"
#include "host/files/digest.h"
#include "host/processors.h"
#include "host/version.h"
#include "scene/accel.h"

#ifndef LUMEN_BUILD_TYPE
#define LUMEN_BUILD_TYPE "unknown"
#endif

namespace {

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}
std::string whole(double value) { return format("%.0f", value); }

std::string compilerName() {
#if defined(__clang__)
    return std::string("clang ") + __clang_version__;
#elif defined(__GNUC__)
    return std::string("gcc ") + __VERSION__;
#else
    return "unknown";
#endif
}

std::string buildType() {
    std::string type = LUMEN_BUILD_TYPE;
#if defined(__SANITIZE_ADDRESS__)
    type += "+sanitize";
#endif
    return type;
}

// The value of `key` in a file of `key: value` or `key=value` lines, or "".
std::string fileValue(const char* path, const std::string& key, char separator) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        const size_t at = line.find(separator);
        if (at == std::string::npos) continue;
        std::string value = line.substr(at + 1);
        value.erase(0, std::min(value.find_first_not_of(" \t\""), value.size()));
        while (!value.empty() && (value.back() == '"' || value.back() == ' ')) value.pop_back();
        return value;
    }
    return "";
}

struct System {
    std::string os, kernel, architecture;
};
System thisSystem() {
    System s{"unknown", "unknown", "unknown"};
    utsname name{};
    if (uname(&name) == 0) {
        s.os = name.sysname;
        s.kernel = name.release;
        s.architecture = name.machine;
    }
    const std::string pretty = fileValue("/etc/os-release", "PRETTY_NAME=", '=');
    if (!pretty.empty()) s.os += " (" + pretty + ")";
    return s;
}

std::string utcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32] = "unknown";
    if (gmtime_r(&now, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string rayQueryName(bool reference) { return reference ? "reference" : "fast"; }
std::string simdTarget(bool reference) { return reference ? "none" : rayQueryTargetName(); }

// The measurement the others scale against: the one thread, else the first.
const ThreadMeasurement& scalingBase(const BenchReport& report) {
    for (const ThreadMeasurement& m : report.measurements)
        if (m.threads == 1) return m;
    return report.measurements.front();
}

// How many times the base's median `m`'s is, in all and per thread (0 without a base score).
struct SpeedUp {
    double total = 0, perThread = 0;
};
SpeedUp speedUpOf(const ThreadMeasurement& m, const ThreadMeasurement& base) {
    const double baseMedian = benchStats(base.runs).median;
    const double total = baseMedian > 0 ? benchStats(m.runs).median / baseMedian : 0;
    return {total, total / m.threads * base.threads};
}

// Notes for the reader of one thread count's runs: runs that spread, and a warm-up run far from
// them (the machine's speed changes over time, so another invocation may differ more than
// these runs do from each other).
std::vector<std::string> notesOf(const ThreadMeasurement& m, const BenchStats& stats) {
    std::vector<std::string> notes;
    const std::string limit = format("%.0f", spreadNoteAbove * 100) + "%";
    if (stats.spread > spreadNoteAbove)
        notes.push_back("the runs at " + threadsText(m.threads) + " spread by " + format("%.1f", stats.spread * 100) +
                        "% of their median (more than " + limit + "): a busy machine or a changing clock speed");
    const double warmUp = stats.median > 0 ? std::abs(m.warmUpScore - stats.median) / stats.median : 0;
    if (warmUp > spreadNoteAbove)
        notes.push_back("the warm-up run at " + threadsText(m.threads) + " differs by " + format("%.1f", warmUp * 100) +
                        "% from the median (more than " + limit +
                        "): the machine's speed changes, so repeat the invocation before comparing");
    return notes;
}

std::string cpuModel() {
    const std::string model = fileValue("/proc/cpuinfo", "model name", ':');
    return model.empty() ? "unknown" : model;
}

}  // namespace

std::string threadsText(int threads) { return std::to_string(threads) + (threads == 1 ? " thread" : " threads"); }

BenchStats benchStats(const std::vector<BenchRunScore>& runs) {
    BenchStats s;
    if (runs.empty()) return s;
    std::vector<double> scores;
    for (const BenchRunScore& r : runs) scores.push_back(r.score);
    std::sort(scores.begin(), scores.end());
    const size_t n = scores.size();
    s.median = n % 2 ? scores[n / 2] : (scores[n / 2 - 1] + scores[n / 2]) / 2.0;
    s.min = scores.front();
    s.max = scores.back();
    s.mean = std::accumulate(scores.begin(), scores.end(), 0.0) / double(n);
    double squares = 0;
    for (const double v : scores) squares += (v - s.mean) * (v - s.mean);
    s.standardDeviation = n > 1 ? std::sqrt(squares / double(n - 1)) : 0.0;
    s.spread = s.median > 0 ? (s.max - s.min) / s.median : 0.0;
    return s;
}

std::string benchConfigurationText(const BenchReport& report) {
    const std::vector<ThreadMeasurement>& ms = report.measurements;
    std::string counts;
    for (size_t i = 0; i < ms.size(); ++i)
        counts += (i == 0 ? "" : i + 1 == ms.size() ? " and " : ", ") + std::to_string(ms[i].threads);
    std::string text = std::string("lumenrun ") + lumenVersion() + " (" + lumenGitRevision() + "), " + buildType() +
                       " build\n";
    text += "mode " + report.mode + " on the " + report.card + " card" +
            (report.fault == "none" ? "" : ", fault " + report.fault) + ", " + std::to_string(report.runsPerCount) +
            (report.runsPerCount == 1 ? " run" : " runs") + " after a warm-up run at each thread count\n";
    text += "threads: " + counts + " (" + std::to_string(allowedProcessors()) + " logical CPUs allowed)\n";
    text += "ray query: " + rayQueryName(report.reference) + " (SIMD " + simdTarget(report.reference) + ")\n";
    text += "cpu: " + cpuModel() + "\n";
    return text;
}

std::string benchResultText(const BenchReport& report) {
    std::string text;
    std::vector<std::string> notes;
    for (const ThreadMeasurement& m : report.measurements) {
        const BenchStats s = benchStats(m.runs);
        text += threadsText(m.threads) + ": warm-up " + whole(m.warmUpScore) + ", runs";
        for (size_t i = 0; i < m.runs.size(); ++i)
            text += (i ? ", " : " ") + whole(m.runs[i].score) + " (" + format("%.1f", m.runs[i].seconds) + " s)";
        text += "\n  median " + whole(s.median) + ", mean " + whole(s.mean) + ", standard deviation " +
                whole(s.standardDeviation) + ", min " + whole(s.min) + ", max " + whole(s.max) + " pixels/second\n";
        for (const std::string& note : notesOf(m, s)) notes.push_back(note);
    }
    for (const std::string& note : notes) text += "note: " + note + "\n";

    const ThreadMeasurement& base = scalingBase(report);
    const double baseMedian = benchStats(base.runs).median;
    std::string summary = "summary: " + report.mode + ", " + rayQueryName(report.reference) + " ray query";
    if (report.measurements.size() > 1) {
        text += "\nthreads  pixels/second  speed-up  per thread\n";
        for (const ThreadMeasurement& m : report.measurements) {
            const SpeedUp speedUp = speedUpOf(m, base);
            char row[128];
            std::snprintf(row, sizeof row, "%7d  %13.0f  %8.2f  %10.2f\n", m.threads, benchStats(m.runs).median,
                          speedUp.total, speedUp.perThread);
            text += row;
        }
    }
    // The base and the fastest count, so that the line stays one line however many ran.
    const ThreadMeasurement* best = &base;
    for (const ThreadMeasurement& m : report.measurements)
        if (benchStats(m.runs).median > benchStats(best->runs).median) best = &m;
    summary += ", " + whole(baseMedian) + " pixels/second on " + threadsText(base.threads);
    if (best != &base) {
        const double median = benchStats(best->runs).median;
        summary += ", " + whole(median) + " on " + threadsText(best->threads) + " (" +
                   format("%.2f", median / baseMedian) + "x)";
    }
    return text + summary + "\n";
}

nlohmann::ordered_json benchResultJson(const BenchReport& report) {
    const System system = thisSystem();
    nlohmann::ordered_json j;
    j["schema"] = benchSchema;
    j["timestamp"] = utcTimestamp();
    j["program"] = {{"version", lumenVersion()}, {"revision", lumenGitRevision()}, {"build_type", buildType()},
                    {"compiler", compilerName()}};
    j["machine"] = {{"cpu", cpuModel()},
                    {"logical_cpus_allowed", allowedProcessors()},
                    {"os", system.os},
                    {"kernel", system.kernel},
                    {"architecture", system.architecture}};
    j["ray_query"] = {{"kind", rayQueryName(report.reference)}, {"simd_target", simdTarget(report.reference)}};
    j["card"] = report.card;
    j["fault"] = report.fault;
    j["mode"] = report.mode;
    j["samples_per_pixel"] = report.samplesPerPixel;
    j["scene_sha256"] = sha256Hex(builtinSceneImage, builtinSceneImageSize);
    j["units"] = "pixels/second";
    j["runs_per_thread_count"] = report.runsPerCount;

    const ThreadMeasurement& base = scalingBase(report);
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const ThreadMeasurement& m : report.measurements) {
        const BenchStats s = benchStats(m.runs);
        nlohmann::ordered_json r;
        r["threads_asked"] = m.threadsAsked;
        r["threads"] = m.threads;
        r["warm_up_score"] = m.warmUpScore;
        r["runs"] = nlohmann::ordered_json::array();
        for (const BenchRunScore& run : m.runs) r["runs"].push_back({{"score", run.score}, {"seconds", run.seconds}});
        r["median"] = s.median;
        r["mean"] = s.mean;
        r["standard_deviation"] = s.standardDeviation;
        r["min"] = s.min;
        r["max"] = s.max;
        r["spread"] = s.spread;
        const SpeedUp speedUp = speedUpOf(m, base);
        r["speed_up"] = speedUp.total;
        r["speed_up_per_thread"] = speedUp.perThread;
        r["picture_sha256"] = m.pictureSha256;
        results.push_back(r);
        for (const std::string& note : notesOf(m, s)) notes.push_back(note);
    }
    j["results"] = results;
    j["notes"] = notes;
    return j;
}
