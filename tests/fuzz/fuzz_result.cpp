// The --compare result reader on arbitrary bytes: it accepts or gives a reason, an accepted
// result holds usable scores, and the comparison table of it against itself and a plain result
// holds no control character but the line ends, whatever the file's strings held.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/commands/bench_result.h"

namespace {

const char plain[] = R"({"schema":"lumenrun-bench/2","mode":"320x240x32","results":[{"threads":1,"median":5}]})";

bool clean(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<BenchResult> result = parseBenchResult(text, error);
    if (!result) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (result->scores.empty() || result->mode.empty()) std::abort();
    for (const ResultScore& s : result->scores)
        if (s.threads < 1 || !std::isfinite(s.median) || s.median < 0) std::abort();
    std::string plainError;
    const std::optional<BenchResult> other = parseBenchResult(plain, plainError);
    if (!other) std::abort();
    const Comparison c = compareResults({{"fuzz\x1b.json", *result}, {"plain.json", *other}, {"again", *result}}, 0.5);
    if (!clean(c.table)) std::abort();
    for (const std::string& line : c.refusals)
        if (!clean(line)) std::abort();
    return 0;
}
