#pragma once
// --bench --json results read back (schemas lumenrun-bench/1 and lumenrun-bench/2) and set side
// by side. Any text at all is either a result or a clear error; nothing here trusts the file.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ResultScore {
    int threads = 1;  // the render threads that ran
    double median = 0;
    std::string pictureSha256;  // "" when the file does not say
};

// What a comparison looks at; a text field the file does not give is "".
struct BenchResult {
    std::string schema, version, revision, buildType, timestamp, cpu, os, kernel;
    std::string card, mode, rayQuery, simdTarget, sceneSha256;
    int samplesPerPixel = 0;  // 0 when the file does not say
    std::vector<ResultScore> scores;  // one per thread count, at least one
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
};

// The results side by side, the first as the base: each score against the base's at the same
// thread count, or, when both hold one thread count only, against the base's (a scaling
// comparison). failBelow 0 checks nothing. Text from the files is escaped.
Comparison compareResults(const std::vector<NamedResult>& results, double failBelow);

