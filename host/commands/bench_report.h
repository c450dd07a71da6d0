#pragma once
// What a --bench invocation measured, with where and on what it ran, as text for a person and
// as the JSON result (schema lumenrun-bench/2, described by docs/lumenrun-bench.schema.json).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

inline constexpr char benchSchema[] = "lumenrun-bench/2";
// Runs of one thread count that spread by more than this share of their median, or a warm-up run
// that far from it, get a note.
inline constexpr double spreadNoteAbove = 0.05;

struct BenchRunScore {
    double score = 0;    // pixels per second, from the closing screen
    double seconds = 0;  // the whole run, start screen to exit
};

// The runs at one thread count.
struct ThreadMeasurement {
    int threadsAsked = 1;  // as given: 0 is every processor allowed
    int threads = 1;       // the render threads that ran
    double warmUpScore = 0;
    std::vector<BenchRunScore> runs;
    std::string pictureSha256;  // the first complete pass
};

struct BenchStats {
    double median = 0, mean = 0, standardDeviation = 0, min = 0, max = 0;
    double spread = 0;  // (max - min) / median
};
BenchStats benchStats(const std::vector<BenchRunScore>& runs);

struct BenchReport {
    std::string mode;  // "640x480x32" or "vga"
    std::string card;
    std::string fault;
    bool reference = false;  // the plain reference ray query
    int samplesPerPixel = 0;
    int runsPerCount = 0;
    std::vector<ThreadMeasurement> measurements;  // in the order asked
};

// The lines shown before the runs: program, mode, card, threads, ray query, CPU.
std::string benchConfigurationText(const BenchReport& report);
// Every run, the statistics and the scaling of each thread count, and a one-line summary.
std::string benchResultText(const BenchReport& report);
nlohmann::ordered_json benchResultJson(const BenchReport& report);

// "1 thread", "4 threads".
std::string threadsText(int threads);
