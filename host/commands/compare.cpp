// --compare: results read back from their files (or standard input), checked for measuring
// the same work, and set side by side with the first as the base.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "host/commands/bench_report.h"
#include "host/commands/bench_result.h"
#include "host/commands/columns.h"
#include "host/commands/history.h"
#include "host/commands/report.h"
#include "host/exit_status.h"
#include "host/files/input_file.h"
#include "host/options.h"
#include "host/files/output.h"
#include "host/files/printable.h"

namespace {

using Json = nlohmann::json;

constexpr char firstSchema[] = "lumenrun-bench/1";
constexpr size_t largestResult = 16u << 20;  // far beyond any result; a bigger input is no result
constexpr int mostThreads = 1 << 20;
// --threads takes counts from 1 to 1024 and 0 (every processor): no bench measures more.
constexpr size_t mostThreadCounts = 1025;

// The text at `key`, or "" when it is missing or not text.
std::string textOrEmpty(const Json& j, const char* key) {
    const auto at = j.find(key);
    return at != j.end() && at->is_string() ? at->get<std::string>() : "";
}
// The object at `key`, or an empty one when it is missing or not an object.
const Json& objectOrEmpty(const Json& j, const char* key) {
    static const Json empty = Json::object();
    const auto at = j.find(key);
    return at != j.end() && at->is_object() ? *at : empty;
}
bool wholeNumber(const Json& j, const char* key, int lowest, int highest, int& value) {
    const auto at = j.find(key);
    if (at == j.end() || !at->is_number_integer()) return false;
    const int64_t v = at->get<int64_t>();
    if (v < lowest || v > highest) return false;
    value = int(v);
    return true;
}
// The number at `key` when it is finite and 0 or more.
bool nonNegativeNumber(const Json& j, const char* key, double& value) {
    const auto at = j.find(key);
    if (at == j.end() || !at->is_number()) return false;
    value = at->get<double>();
    return std::isfinite(value) && value >= 0;
}

std::optional<ResultScore> readScore(const Json& j, std::string& error) {
    ResultScore s;
    if (!wholeNumber(j, "threads", 1, mostThreads, s.threads)) {
        error = "has a result with no thread count from 1 to " + std::to_string(mostThreads);
        return std::nullopt;
    }
    if (!nonNegativeNumber(j, "median", s.median)) {
        error = "has no median score of 0 or more at " + threadsText(s.threads);
        return std::nullopt;
    }
    const auto picture = j.find("picture_sha256");
    if (picture != j.end() && !picture->is_string()) {
        error = "has a picture_sha256 at " + threadsText(s.threads) + " that is not text";
        return std::nullopt;
    }
    s.pictureSha256 = textOrEmpty(j, "picture_sha256");
    return s;
}

// Three decimals, or four significant digits once a ratio reaches a thousand, so that a huge
// score does not print dozens of digits.
std::string ratioText(double ratio) {
    char t[32];
    std::snprintf(t, sizeof t, ratio < 1000 ? "%.3f" : "%.4g", ratio);
    return t;
}

// A result's scores by thread count.
std::unordered_map<int, const ResultScore*> scoresByThreads(const BenchResult& r) {
    std::unordered_map<int, const ResultScore*> at;
    for (const ResultScore& s : r.scores) at.emplace(s.threads, &s);
    return at;
}

const ResultScore* scoreAt(const std::unordered_map<int, const ResultScore*>& scores, int threads) {
    const auto at = scores.find(threads);
    return at == scores.end() ? nullptr : at->second;
}

// Why `r` measures other work than `base`, if it does.
std::vector<std::string> differences(const std::string& name, const BenchResult& r, const std::string& baseName,
                                     const BenchResult& base) {
    std::vector<std::string> found;
    auto differ = [&](const char* what, const std::string& a, const std::string& b) {
        if (a != b)
            found.push_back(printable(name) + " has " + what + " " + printable(a.empty() ? "-" : a) + ", " +
                            printable(baseName) + " " + printable(b.empty() ? "-" : b));
    };
    differ("schema", r.schema, base.schema);
    differ("mode", r.mode, base.mode);
    differ("ray query", r.rayQuery, base.rayQuery);
    if (!r.sceneSha256.empty() && !base.sceneSha256.empty()) differ("scene", r.sceneSha256, base.sceneSha256);
    if (r.samplesPerPixel && base.samplesPerPixel && r.samplesPerPixel != base.samplesPerPixel)
        differ("samples per pixel", std::to_string(r.samplesPerPixel), std::to_string(base.samplesPerPixel));
    // One thread renders its own picture; every count above one renders the same other one. The
    // base's pictures of each kind (one thread, several): the first given, and whether another differs.
    struct Pictures {
        const ResultScore* first = nullptr;
        const ResultScore* other = nullptr;
    } basePictures[2];
    for (const ResultScore& b : base.scores) {
        Pictures& p = basePictures[b.threads > 1];
        if (b.pictureSha256.empty()) continue;
        if (!p.first) p.first = &b;
        else if (!p.other && b.pictureSha256 != p.first->pictureSha256) p.other = &b;
    }
    for (const ResultScore& s : r.scores) {
        const Pictures& p = basePictures[s.threads > 1];
        if (s.pictureSha256.empty() || !p.first) continue;
        const ResultScore* differing = s.pictureSha256 != p.first->pictureSha256 ? p.first : p.other;
        if (differing) {
            found.push_back(printable(name) + " at " + threadsText(s.threads) + " rendered another picture than " +
                            printable(baseName) + " at " + threadsText(differing->threads));
            return found;
        }
    }
    return found;
}

}  // namespace

std::optional<BenchResult> parseBenchResult(std::string_view input, std::string& error) {
    const Json j = Json::parse(input.begin(), input.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "is not a JSON object";
        return std::nullopt;
    }
    BenchResult r;
    r.schema = textOrEmpty(j, "schema");
    if (r.schema != benchSchema && r.schema != firstSchema) {
        const auto at = j.find("schema");
        error = "is not a lumenrun --bench result (schema " +
                (at == j.end() ? "missing" : printable(at->dump(-1, ' ', false, Json::error_handler_t::replace))) +
                ")";
        if (error.size() > 200) error = error.substr(0, 200) + "...)";
        return std::nullopt;
    }
    r.mode = textOrEmpty(j, "mode");
    if (r.mode.empty()) {
        error = "names no mode";
        return std::nullopt;
    }
    wholeNumber(j, "samples_per_pixel", 1, 1 << 20, r.samplesPerPixel);
    r.sceneSha256 = textOrEmpty(j, "scene_sha256");
    if (r.schema == firstSchema) {
        r.version = textOrEmpty(j, "version");
        r.revision = textOrEmpty(j, "build");
        r.buildType = textOrEmpty(j, "build_type");
        r.cpu = textOrEmpty(j, "cpu");
        std::optional<ResultScore> s = readScore(j, error);
        if (!s) return std::nullopt;
        r.scores.push_back(*s);
        return r;
    }
    const Json& program = objectOrEmpty(j, "program");
    r.version = textOrEmpty(program, "version");
    r.revision = textOrEmpty(program, "revision");
    r.buildType = textOrEmpty(program, "build_type");
    const Json& machine = objectOrEmpty(j, "machine");
    r.cpu = textOrEmpty(machine, "cpu");
    r.os = textOrEmpty(machine, "os");
    r.kernel = textOrEmpty(machine, "kernel");
    const Json& query = objectOrEmpty(j, "ray_query");
    r.rayQuery = textOrEmpty(query, "kind");
    r.simdTarget = textOrEmpty(query, "simd_target");
    r.timestamp = textOrEmpty(j, "timestamp");
    r.card = textOrEmpty(j, "card");
    const auto results = j.find("results");
    if (results == j.end() || !results->is_array() || results->empty()) {
        error = "has no results";
        return std::nullopt;
    }
    if (results->size() > mostThreadCounts) {
        error = "has " + std::to_string(results->size()) + " results, more than the " +
                std::to_string(mostThreadCounts) + " thread counts a bench can measure";
        return std::nullopt;
    }
    std::unordered_set<int> seen;
    for (const Json& entry : *results) {
        if (!entry.is_object()) {
            error = "has a result that is not an object";
            return std::nullopt;
        }
        std::optional<ResultScore> s = readScore(entry, error);
        if (!s) return std::nullopt;
        if (!seen.insert(s->threads).second) {
            error = "has two results at " + threadsText(s->threads);
            return std::nullopt;
        }
        r.scores.push_back(*s);
    }
    return r;
}

Comparison compareResults(const std::vector<NamedResult>& results, double failBelow) {
    Comparison out;
    if (results.empty()) return out;
    const BenchResult& base = results.front().result;
    for (size_t i = 1; i < results.size(); ++i) {
        const std::vector<std::string> d =
            differences(results[i].name, results[i].result, results.front().name, base);
        out.refusals.insert(out.refusals.end(), d.begin(), d.end());
    }

    std::vector<std::vector<std::string>> rows;
    auto row = [&](const std::string& label, auto cell) {
        std::vector<std::string> r{label};
        for (const NamedResult& n : results) {
            const std::string c = cell(n.result);
            r.push_back(c.empty() ? "-" : printable(c));
        }
        rows.push_back(r);
    };
    rows.push_back({""});
    for (size_t i = 0; i < results.size(); ++i)
        rows.back().push_back((i == 0 ? "base: " : "") + printable(results[i].name));
    row("schema", [](const BenchResult& r) { return r.schema; });
    row("version", [](const BenchResult& r) {
        return r.version.empty() ? "" : r.version + (r.revision.empty() ? "" : " (" + r.revision + ")");
    });
    row("build type", [](const BenchResult& r) { return r.buildType; });
    row("cpu", [](const BenchResult& r) { return r.cpu; });
    row("os", [](const BenchResult& r) { return r.os; });
    row("kernel", [](const BenchResult& r) { return r.kernel; });
    row("timestamp", [](const BenchResult& r) { return r.timestamp; });
    row("ray query", [](const BenchResult& r) {
        return r.rayQuery.empty() ? "" : r.rayQuery + (r.simdTarget.empty() ? "" : " (" + r.simdTarget + ")");
    });
    row("card", [](const BenchResult& r) { return r.card; });
    row("mode", [](const BenchResult& r) { return r.mode; });

    // One row per thread count in any result, fewest threads first.
    std::vector<int> counts;
    std::unordered_set<int> counted;
    std::vector<std::unordered_map<int, const ResultScore*>> scores;
    for (const NamedResult& n : results) {
        scores.push_back(scoresByThreads(n.result));
        for (const ResultScore& s : n.result.scores)
            if (counted.insert(s.threads).second) counts.push_back(s.threads);
    }
    std::sort(counts.begin(), counts.end());
    bool scaling = false;
    rows.push_back({"pixels/second (ratio to the base)"});
    for (const int threads : counts) {
        std::vector<std::string> r{"  at " + threadsText(threads)};
        for (size_t i = 0; i < results.size(); ++i) {
            const BenchResult& result = results[i].result;
            const ResultScore* s = scoreAt(scores[i], threads);
            if (!s) {
                r.push_back("-");
                continue;
            }
            std::string cell = std::to_string(int64_t(std::llround(std::min(s->median, 1e18))));
            const ResultScore* against = i == 0 ? nullptr : scoreAt(scores[0], threads);
            const bool scaled = i > 0 && !against && result.scores.size() == 1 && base.scores.size() == 1;
            if (scaled) against = &base.scores.front();
            if (against && !(against->median > 0) && failBelow > 0)
                out.below.push_back(printable(results[i].name) + " at " + threadsText(threads) +
                                    " cannot be held to --fail-below: the base scores 0 there");
            if (against && against->median > 0) {
                const double ratio = s->median / against->median;
                cell += " (" + ratioText(ratio) + (scaled ? "*" : "") + ")";
                scaling = scaling || scaled;
                if (failBelow > 0 && ratio < failBelow)
                    out.below.push_back(printable(results[i].name) + " at " + threadsText(threads) + " scores " +
                                        ratioText(ratio) + " of the base, below " + ratioText(failBelow));
            }
            r.push_back(cell);
        }
        rows.push_back(r);
    }
    out.table = layOut(rows);
    if (scaling)
        out.table += "* against the base's " + threadsText(base.scores.front().threads) +
                     ": a scaling comparison of thread counts\n";
    return out;
}

int runCompareCommand(const HostOptions& options) {
    std::vector<NamedResult> results;
    std::vector<ReportResult> shown;
    PendingFile page;
    if (!options.report.empty() && claimReport(options.report, page) != 0) return exitInputOutput;
    const auto abandon = [&](int status) {
        if (page.file) discardFile(page);
        return status;
    };
    bool stdinRead = false;
    for (const std::string& path : options.compareFiles) {
        if (path == "-" && stdinRead) {
            std::fprintf(stderr, "lumenrun: --compare can read standard input (-) only once\n");
            return abandon(exitUsage);
        }
        stdinRead = stdinRead || path == "-";
        std::string bytes, error, name = path == "-" ? "(standard input)" : path, picture;
        if (isHistoryReference(path)) {
            StoredResult stored;
            if (!readStoredResult(historyPathFor(options.historyFile), path, stored, error)) {
                std::fprintf(stderr, "lumenrun: %s\n", error.c_str());
                return abandon(exitInputOutput);
            }
            bytes = stored.json;
            picture = stored.picturePng;
            name = path + " (id " + std::to_string(stored.id) + ")";
        } else if (!readInputFile(path, largestResult, "a result", bytes, error)) {
            std::fprintf(stderr, "lumenrun: %s\n", error.c_str());
            return abandon(exitInputOutput);
        }
        std::optional<BenchResult> r = parseBenchResult(bytes, error);
        if (!r) {
            std::fprintf(stderr, "lumenrun: %s %s\n", inputName(path).c_str(),
                         error.c_str());
            return abandon(exitInputOutput);
        }
        results.push_back({name, *r});
        shown.push_back({name, bytes, picture});
    }
    const Comparison c = compareResults(results, options.failBelow);
    for (const std::string& why : c.refusals)
        std::fprintf(stderr, "lumenrun: %s%s\n", options.force ? "warning: " : "", why.c_str());
    if (!c.refusals.empty() && !options.force) {
        std::fprintf(stderr, "lumenrun: the results measure different work, so --compare refuses them "
                             "(--force compares them anyway)\n");
        return abandon(exitComparison);
    }
    if (!writeStandardOutput(c.table)) return abandon(exitInputOutput);
    const int reported = page.file ? finishReport(page, shown, historyPathFor(options.historyFile)) : exitSuccess;
    if (reported) return reported;
    for (const std::string& why : c.below) std::fprintf(stderr, "lumenrun: %s\n", why.c_str());
    return c.below.empty() ? exitSuccess : exitComparison;
}
