#pragma once
// --bench --json results read back (schemas lumenrun-bench/1, 2 and 3) and set side by side. Any
// text at all is either a result or a clear error; nothing here trusts the file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ResultScore {
    int threads = 1;  // the render threads that ran
    double median = 0;
    std::string pictureSha256;  // "" when the file does not say
    // The single-threaded program (a frame after every tile), not a row of the renderer: schema
    // 3's single_thread, and the one-thread row of the schemas before it.
    bool program = false;
    // A renderer's row of schema 1 or 2: n workers beside the loop's thread, a frame per batch.
    bool oldScaling = false;
};

// A machine fact as a comparison shows it, and whether two values differ enough to warn.
struct MachineFact {
    std::string name;   // "cores", "clock (MHz)"
    std::string value;  // as shown; "" when the file does not say
    double number = 0;  // for facts compared with a tolerance
    double tolerance = -1;  // below 0: the texts are compared
    bool absolute = false;  // the tolerance is a difference, not a share of the larger value
};

// What a comparison looks at; a text field the file does not give is "".
struct BenchResult {
    std::string schema, version, revision, buildType, timestamp, cpu, os, kernel;
    std::string card, mode, rayQuery, simdTarget, sceneSha256;
    int samplesPerPixel = 0;  // 0 when the file does not say
    int processorsAllowed = 0;  // 0 when the file does not say
    std::vector<MachineFact> facts;  // the same names in the same order for every result
    std::vector<ResultScore> scores;  // the single-thread program's and one per thread count, at least one
};

// The result in `text`, or nullopt with `error` saying what is wrong with it.
std::optional<BenchResult> parseBenchResult(std::string_view text, std::string& error);

struct NamedResult {
    std::string name;  // as given on the command line
    BenchResult result;
};

struct Comparison {
    std::string table;                  // for standard output
    std::vector<std::string> refusals;  // why results measure different work than the base
    std::vector<std::string> below;     // scores under failBelow times the base's
    std::vector<std::string> warnings;  // machines that differ, threads beyond the processors
};

// The results side by side, the first as the base: each score against the base's at the same
// thread count, or, when both hold one thread count only, against the base's (a scaling
// comparison). failBelow 0 checks nothing. Text from the files is escaped.
Comparison compareResults(const std::vector<NamedResult>& results, double failBelow);

