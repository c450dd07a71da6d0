#pragma once
// What a --bench invocation measured, with where and on what it ran, as text for a person and
// as the JSON result (schema lumenrun-bench/3, described by docs/lumenrun-bench.schema.json).

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/commands/machine_facts.h"

inline constexpr char benchSchema[] = "lumenrun-bench/3";
// A median whose 95% interval reaches further than this share of it either side gets a note.
inline constexpr double intervalNoteAbove = 0.015;
// Warm-up runs go on until two in a row agree within this share, or for a third of the counted
// time up to warmUpSecondsAtMost.
inline constexpr double warmUpSettled = 0.02;
inline constexpr double warmUpSecondsAtMost = 5;
inline double warmUpSecondsFor(double minTime) { return minTime / 3 < warmUpSecondsAtMost ? minTime / 3 : warmUpSecondsAtMost; }
// The configurations take turns of about this long (at least one run each), so that every row's
// runs, and so both sides of every ratio, spread over the same stretch of time: a machine whose
// speed drifts (another guest on the host, the clock) moves them all alike.
inline constexpr double turnSeconds = 2;

struct BenchRunScore {
    double score = 0;    // pixels per second, from the closing screen
    double seconds = 0;  // the whole run, start screen to exit
};

// The runs at one thread count.
struct ThreadMeasurement {
    int threadsAsked = 1;  // as given: 0 is every processor allowed
    int threads = 1;       // the render threads that ran
    int busyThreads = 1;   // of them rendering at once: no more than the processors
    std::vector<BenchRunScore> warmUp;
    bool warmUpSettled = false;  // the last two warm-up runs agreed
    std::vector<BenchRunScore> runs;
    std::string pictureSha256;  // the first complete pass
};

struct BenchStats {
    double median = 0, mean = 0, standardDeviation = 0, min = 0, max = 0;
    double spread = 0;  // (max - min) / median
    // The median's distribution-free confidence interval from order statistics: 95% from six
    // runs on; with fewer, min to max, whose coverage is below that.
    double low = 0, high = 0, coverage = 0;
    double countedSeconds = 0;
};
BenchStats benchStats(const std::vector<BenchRunScore>& runs);

struct BenchReport {
    std::string mode;  // "640x480x32" or "vga"
    std::string card;
    std::string fault;
    bool reference = false;  // the plain reference ray query
    int samplesPerPixel = 0;
    int runsPerCount = 0;
    double minTime = 0;                // counted seconds at least, at each thread count
    int processorsAllowed = 1;
    ThreadMeasurement singleThread;    // the single-threaded program: a frame after every tile
    std::vector<ThreadMeasurement> measurements;  // the renderer, in the order asked
    MachineFacts machine;
    std::optional<std::array<double, 3>> loadBefore, loadAfter;
};

// The lines shown before the runs: program, mode, card, threads, ray query, CPU.
std::string benchConfigurationText(const BenchReport& report);
// Every run, the statistics and the scaling of each thread count, and a one-line summary.
std::string benchResultText(const BenchReport& report);
nlohmann::ordered_json benchResultJson(const BenchReport& report);

// "1 thread", "4 threads".
std::string threadsText(int threads);

// `value` through a printf pattern for one double ("%.0f", "%.2f").
std::string numberText(const char* pattern, double value);
