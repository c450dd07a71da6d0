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

// The two older schemas that parseBenchResult still reads beside benchSchema.
constexpr char firstSchema[] = "lumenrun-bench/1";
constexpr char secondSchema[] = "lumenrun-bench/2";
constexpr size_t largestResult = 16u << 20;  // far beyond any result; a bigger input is no result
// Bounds thread counts and allowed processors read from a file, so both fit an int and scoreKey
// cannot overflow.
constexpr int mostThreads = 1 << 20;
// --threads takes counts from 1 to 1024 and 0 (every processor): no bench measures more.
constexpr size_t mostThreadCounts = 1025;

// The text at `key`, or "" when it is missing or not text.
std::string textOrEmpty(const Json& j, const char* key) {
    // find gives end() on a value that is not an object, so callers may pass any JSON here.
    const auto at = j.find(key);
    return at != j.end() && at->is_string() ? at->get<std::string>() : "";
}
// The object at `key`, or an empty one when it is missing or not an object.
const Json& objectOrEmpty(const Json& j, const char* key) {
    // Static, because callers keep the returned reference. With the empty object a missing section
    // reads like a section whose fields are all missing.
    static const Json empty = Json::object();
    const auto at = j.find(key);
    return at != j.end() && at->is_object() ? *at : empty;
}
bool wholeNumber(const Json& j, const char* key, int lowest, int highest, int& value) {
    const auto at = j.find(key);
    if (at == j.end() || !at->is_number_integer()) return false;
    // An unsigned number too big for int64_t turns negative here, and the range check refuses it
    // because callers pass a lowest of 0 or 1.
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

// Reads the fields that a schema 1 file, a single_thread object and a results entry have in
// common. The program and oldScaling flags stay false, since they depend on the schema and the
// caller sets them. Errors are worded to follow the input's name, as in "x.json has no median
// score...".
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
    // A missing picture is fine, but one of the wrong type is an error: textOrEmpty alone would
    // turn it into "not given", and differences would then skip the picture check without a word.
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
    // For example 1.2345678 gives "1.235" and 12345678 gives "1.235e+07"; both forms fit the
    // buffer with room to spare.
    char t[32];
    std::snprintf(t, sizeof t, ratio < 1000 ? "%.3f" : "%.4g", ratio);
    return t;
}

// A result's scores by kind and thread count.
int64_t scoreKey(bool program, int threads) { return int64_t(threads) * 2 + (program ? 1 : 0); }
using ScoresByKey = std::unordered_map<int64_t, const ResultScore*>;

// The pointers lead into r.scores, so r must outlive the map and its scores must not be changed
// meanwhile. The lowest bit of a key is the kind: the program at 1 thread is 3, the renderer at 1
// thread is 2, so the two never collide.
ScoresByKey scoresByKey(const BenchResult& r) {
    ScoresByKey at;
    for (const ResultScore& s : r.scores) at.emplace(scoreKey(s.program, s.threads), &s);
    return at;
}

// The score of that kind at that thread count, or nullptr when the result has none.
const ResultScore* scoreAt(const ScoresByKey& scores, int threads, bool program) {
    const auto at = scores.find(scoreKey(program, threads));
    return at == scores.end() ? nullptr : at->second;
}

std::string scoreName(const ResultScore& s) { return s.program ? "the single-thread program" : threadsText(s.threads); }

// "b.json's single-thread program", "b.json at 4 threads".
std::string scoreOf(const std::string& name, const ResultScore& s) {
    return printable(name) + (s.program ? "'s single-thread program" : " at " + threadsText(s.threads));
}

// The facts a reader weighs before believing a difference, as far as the file gives them.
std::vector<MachineFact> machineFacts(const Json& machine) {
    // Unlike nonNegativeNumber this lets negative values through and returns nullopt for a missing
    // or non-finite one, which fact then shows as an empty value.
    auto number = [&](const Json& j, const char* key) -> std::optional<double> {
        const auto at = j.find(key);
        if (at == j.end() || !at->is_number()) return std::nullopt;
        const double v = at->get<double>();
        return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    // Keeps both the rounded text and the full number. With the default tolerance of -1
    // factsDiffer compares the texts, so two maximum clocks that both print as "3600" count as
    // equal.
    auto fact = [](const char* name, const std::optional<double>& v, const char* pattern, double tolerance = -1) {
        return v ? MachineFact{name, numberText(pattern, *v), *v, tolerance} : MachineFact{name, "", 0, tolerance};
    };
    // Expects the three load averages. Any other shape, or one bad element, empties the whole
    // fact, and an empty value is never compared. All three are shown, but only the first is used
    // for the comparison.
    auto load = [&](const char* name, const char* key) {
        const auto at = machine.find(key);
        if (at == machine.end() || !at->is_array() || at->size() != 3) return MachineFact{name, "", 0, 1, true};
        std::string text;
        for (const Json& v : *at) {
            if (!v.is_number() || !std::isfinite(v.get<double>())) return MachineFact{name, "", 0, 1, true};
            text += (text.empty() ? "" : " ") + numberText("%.2f", v.get<double>());
        }
        // A difference of one busy processor or more in the last minute's load.
        return MachineFact{name, text, (*at)[0].get<double>(), 1, true};
    };
    // Every fact is pushed whether or not the file gives it, in a fixed order, because
    // compareResults pairs the facts of two results by index.
    std::vector<MachineFact> facts;
    facts.push_back(fact("logical CPUs allowed", number(machine, "logical_cpus_allowed"), "%.0f"));
    facts.push_back(fact("sockets", number(machine, "sockets"), "%.0f"));
    facts.push_back(fact("cores", number(machine, "cores"), "%.0f"));
    facts.push_back(fact("threads per core", number(machine, "threads_per_core"), "%.0f"));
    const Json& clock = objectOrEmpty(machine, "clock");
    facts.push_back(fact("clock now (MHz)", number(clock, "current_mhz"), "%.0f", 0.05));
    facts.push_back(fact("clock max (MHz)", number(clock, "max_mhz"), "%.0f"));
    // Builds one text such as "L1d 32 KiB, L2 1024 KiB", where 32768 bytes give the 32. Entries
    // without a usable level or size are left out, and the text as a whole is compared, so the
    // order of the caches in the file matters.
    std::string caches;
    if (const auto at = machine.find("caches"); at != machine.end() && at->is_array())
        for (const Json& c : *at) {
            int level = 0;
            const auto bytes = c.is_object() ? number(c, "bytes") : std::nullopt;
            if (!c.is_object() || !wholeNumber(c, "level", 0, 9, level) || !bytes) continue;
            const std::string type = textOrEmpty(c, "type");
            caches += (caches.empty() ? "" : ", ") + ("L" + std::to_string(level) +
                                                      (type == "Data" ? "d" : type == "Instruction" ? "i" : "") + " " +
                                                      numberText("%.0f", *bytes / 1024) + " KiB");
        }
    facts.push_back({"caches", caches, 0, -1});
    // Converted to GiB before the comparison, so the 1% tolerance applies to that number: 64
    // against 63.5 differs by 0.5, within 0.64, and passes as the same.
    const std::optional<double> memory = number(machine, "memory_bytes");
    facts.push_back(fact("memory (GiB)", memory ? std::optional<double>(*memory / double(1 << 30)) : std::nullopt, "%.1f",
                         0.01));
    facts.push_back({"governor", textOrEmpty(machine, "governor"), 0, -1});
    // A given false becomes "no" and a missing field "", so that only machines which both state
    // the fact are compared.
    const auto hypervisor = machine.find("hypervisor");
    facts.push_back({"hypervisor",
                     hypervisor != machine.end() && hypervisor->is_boolean() ? (hypervisor->get<bool>() ? "yes" : "no") : "",
                     0, -1});
    facts.push_back(load("load before", "load_average_before"));
    facts.push_back(load("load after", "load_average_after"));
    return facts;
}

// A fact missing on either side never counts as a difference. A relative tolerance is a share of
// the larger value: with 0.05, clocks of 3000 and 2800 MHz differ (200 > 150), while 3000 and 2900
// do not (100).
bool factsDiffer(const MachineFact& a, const MachineFact& b) {
    if (a.value.empty() || b.value.empty()) return false;
    if (a.tolerance < 0) return a.value != b.value;
    if (a.absolute) return std::abs(a.number - b.number) > a.tolerance;
    // The floor of 1.0 keeps the allowed difference above zero when both numbers are near 0.
    return std::abs(a.number - b.number) > a.tolerance * std::max({std::abs(a.number), std::abs(b.number), 1.0});
}

// Why `r` measures other work than `base`, if it does.
std::vector<std::string> differences(const std::string& name, const BenchResult& r, const std::string& baseName,
                                     const BenchResult& base) {
    std::vector<std::string> found;
    // Adds a line when the two texts differ, with "-" for a missing one. Mode and ray query go
    // through it unconditionally, so a ray query given by only one side is a difference; scene and
    // samples per pixel are compared only when both sides give them.
    auto differ = [&](const char* what, const std::string& a, const std::string& b) {
        if (a != b)
            found.push_back(printable(name) + " has " + what + " " + printable(a.empty() ? "-" : a) + ", " +
                            printable(baseName) + " " + printable(b.empty() ? "-" : b));
    };
    // Schemas 2 and 3 measured the same runs; only the first schema's results stand apart.
    if ((r.schema == firstSchema) != (base.schema == firstSchema)) differ("schema", r.schema, base.schema);
    differ("mode", r.mode, base.mode);
    differ("ray query", r.rayQuery, base.rayQuery);
    if (!r.sceneSha256.empty() && !base.sceneSha256.empty()) differ("scene", r.sceneSha256, base.sceneSha256);
    if (r.samplesPerPixel && base.samplesPerPixel && r.samplesPerPixel != base.samplesPerPixel)
        differ("samples per pixel", std::to_string(r.samplesPerPixel), std::to_string(base.samplesPerPixel));
    // The single-threaded program renders its own picture; the renderer the same other one at
    // every thread count. The base's pictures of each kind: the first given, and whether another
    // differs.
    struct Pictures {
        // The first row of this kind in the base that names a picture; null when none does, and
        // then there is nothing to compare with.
        const ResultScore* first = nullptr;
        // The first later row whose picture is not the same as first's; null while the base agrees
        // with itself.
        const ResultScore* other = nullptr;
    } basePictures[2];
    for (const ResultScore& b : base.scores) {
        // Slot 0 holds the single-thread program, slot 1 the renderer; the loop over r.scores
        // below must use the same mapping.
        Pictures& p = basePictures[b.program ? 0 : 1];
        if (b.pictureSha256.empty()) continue;
        if (!p.first) p.first = &b;
        else if (!p.other && b.pictureSha256 != p.first->pictureSha256) p.other = &b;
    }
    for (const ResultScore& s : r.scores) {
        const Pictures& p = basePictures[s.program ? 0 : 1];
        if (s.pictureSha256.empty() || !p.first) continue;
        // When the base has pictures A and B of one kind, a score with A is reported against B's
        // row and a score with B against A's. A base that disagrees with itself therefore matches
        // no picture of that kind. The result is null only if every picture agrees.
        const ResultScore* differing = s.pictureSha256 != p.first->pictureSha256 ? p.first : p.other;
        if (differing) {
            found.push_back(printable(name) + " at " + scoreName(s) + " rendered another picture than " +
                            printable(baseName) + " at " + scoreName(*differing));
            // One picture mismatch is enough to refuse the result; going on could repeat the same
            // reason for every thread count.
            return found;
        }
    }
    return found;
}

}  // namespace

// Checks the schema first, since it decides where everything else is found. Missing descriptive
// fields are left empty, while a missing mode or an unusable score fails the whole result. The
// error is a predicate that runCompareCommand prints after the input's name.
std::optional<BenchResult> parseBenchResult(std::string_view input, std::string& error) {
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next check catches.
    const Json j = Json::parse(input.begin(), input.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = "is not a JSON object";
        return std::nullopt;
    }
    BenchResult r;
    r.schema = textOrEmpty(j, "schema");
    if (r.schema != benchSchema && r.schema != secondSchema && r.schema != firstSchema) {
        const auto at = j.find("schema");
        // The schema field may hold any JSON value, so it is dumped rather than read as text. The
        // replace handler keeps dump from throwing on bytes that are not UTF-8.
        error = "is not a lumenrun --bench result (schema " +
                (at == j.end() ? "missing" : printable(at->dump(-1, ' ', false, Json::error_handler_t::replace))) +
                ")";
        // The dumped value can be nearly as long as the input, so the message is cut to 200
        // characters.
        if (error.size() > 200) error = error.substr(0, 200) + "...)";
        return std::nullopt;
    }
    r.mode = textOrEmpty(j, "mode");
    if (r.mode.empty()) {
        error = "names no mode";
        return std::nullopt;
    }
    // The result is ignored on purpose: a missing or out-of-range count leaves 0, and differences
    // skips the samples check for 0.
    wholeNumber(j, "samples_per_pixel", 1, 1 << 20, r.samplesPerPixel);
    r.sceneSha256 = textOrEmpty(j, "scene_sha256");
    const bool before3 = r.schema != benchSchema;
    // Schema 1 is flat: its descriptive fields and its one score all sit in the top-level object,
    // so j itself is passed to readScore.
    if (r.schema == firstSchema) {
        r.version = textOrEmpty(j, "version");
        r.revision = textOrEmpty(j, "build");
        r.buildType = textOrEmpty(j, "build_type");
        r.cpu = textOrEmpty(j, "cpu");
        // An empty machine still yields every fact name with an empty value, which keeps the
        // indices in step with results of later schemas.
        r.facts = machineFacts(Json::object());
        std::optional<ResultScore> s = readScore(j, error);
        if (!s) return std::nullopt;
        s->program = s->threads == 1;
        s->oldScaling = !s->program;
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
    wholeNumber(machine, "logical_cpus_allowed", 1, mostThreads, r.processorsAllowed);
    r.facts = machineFacts(machine);
    const Json& query = objectOrEmpty(j, "ray_query");
    r.rayQuery = textOrEmpty(query, "kind");
    r.simdTarget = textOrEmpty(query, "simd_target");
    r.timestamp = textOrEmpty(j, "timestamp");
    r.card = textOrEmpty(j, "card");
    // Only schema 3 has this score, and it may be absent. In older files a field of this name is
    // ignored, because their one-thread row in results already stands for the program.
    if (const auto single = j.find("single_thread"); !before3 && single != j.end()) {
        std::optional<ResultScore> s = single->is_object() ? readScore(*single, error) : std::nullopt;
        if (!s || s->threads != 1) {
            // When readScore itself failed, its more exact message is kept; this one covers a
            // value that is not an object, or a valid score at another thread count.
            if (s || !single->is_object()) error = "has a single_thread score that is not one of one thread";
            return std::nullopt;
        }
        s->program = true;
        r.scores.push_back(*s);
    }
    const auto results = j.find("results");
    if (results == j.end() || !results->is_array() || results->empty()) {
        error = "has no results";
        return std::nullopt;
    }
    // Checked before the loop, so an oversized list is refused without reading its entries.
    if (results->size() > mostThreadCounts) {
        error = "has " + std::to_string(results->size()) + " results, more than the " +
                std::to_string(mostThreadCounts) + " thread counts a bench can measure";
        return std::nullopt;
    }
    // Holds the thread counts of results only. In schema 3 the single_thread score and a renderer
    // row at one thread may both be there, as their kinds differ.
    std::unordered_set<int> seen;
    for (const Json& entry : *results) {
        if (!entry.is_object()) {
            error = "has a result that is not an object";
            return std::nullopt;
        }
        std::optional<ResultScore> s = readScore(entry, error);
        if (!s) return std::nullopt;
        // Before schema 3, one thread was the single-threaded program and the rest ran beside it.
        s->program = before3 && s->threads == 1;
        s->oldScaling = before3 && !s->program;
        // Thread counts must be unique here because scoresByKey keeps only the first score for a
        // key and would drop a second one unnoticed.
        if (!seen.insert(s->threads).second) {
            error = "has two results at " + threadsText(s->threads);
            return std::nullopt;
        }
        r.scores.push_back(*s);
    }
    return r;
}

// Collects refusals, warnings and scores below the limit as text and prints nothing;
// runCompareCommand decides what each list means for the exit status. The table is built even when
// there are refusals, since --force shows it anyway.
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
    // Adds a line with one cell per result. The label comes from the program itself, while the
    // cells come from the files and so pass through printable; an empty one shows as "-".
    auto row = [&](const std::string& label, auto cell) {
        std::vector<std::string> r{label};
        for (const NamedResult& n : results) {
            const std::string c = cell(n.result);
            r.push_back(c.empty() ? "-" : printable(c));
        }
        rows.push_back(r);
    };
    // The blank first cell sits above the column of labels.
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
    for (size_t f = 0; f < base.facts.size(); ++f)
        row(base.facts[f].name.c_str(), [&](const BenchResult& r) { return f < r.facts.size() ? r.facts[f].value : ""; });

    // Machines that differ in what decides a score, and thread counts beyond the processors.
    for (size_t i = 0; i < results.size(); ++i) {
        const BenchResult& r = results[i].result;
        // i > 0 spares the base a comparison with itself, while the thread check further down
        // covers the base too.
        for (size_t f = 0; i > 0 && f < std::min(r.facts.size(), base.facts.size()); ++f)
            if (factsDiffer(r.facts[f], base.facts[f]))
                out.warnings.push_back(printable(results[i].name) + " has " + r.facts[f].name + " " +
                                       printable(r.facts[f].value) + ", " + printable(results.front().name) + " " +
                                       printable(base.facts[f].value) + ": the machines differ");
        for (const ResultScore& s : r.scores)
            if (r.processorsAllowed > 0 && s.threads > r.processorsAllowed)
                out.warnings.push_back(printable(results[i].name) + " ran " + threadsText(s.threads) + " on " +
                                       std::to_string(r.processorsAllowed) + " allowed processors");
    }

    // One row for the single-thread program and one per thread count of the renderer in any
    // result, fewest threads first.
    std::vector<std::pair<bool, int>> keys;  // (program, threads)
    // Keeps each (program, threads) pair to one row, however many results contain it.
    std::unordered_set<int64_t> counted;
    // Runs parallel to results: scores[i] indexes results[i]. The maps point into results, which
    // stays unchanged for the whole call.
    std::vector<ScoresByKey> scores;
    for (const NamedResult& n : results) {
        scores.push_back(scoresByKey(n.result));
        for (const ResultScore& s : n.result.scores)
            if (counted.insert(scoreKey(s.program, s.threads)).second) keys.emplace_back(s.program, s.threads);
    }
    // The program sorts before every renderer row, and the renderer rows by rising thread count.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first : a.second < b.second;
    });
    bool scaling = false, old = false;
    // A heading of a single cell; layOut accepts rows shorter than the others.
    rows.push_back({"pixels/second (ratio to the base)"});
    for (const auto& [program, threads] : keys) {
        std::vector<std::string> r{program ? "  single-thread program" : "  at " + threadsText(threads)};
        for (size_t i = 0; i < results.size(); ++i) {
            const BenchResult& result = results[i].result;
            const ResultScore* s = scoreAt(scores[i], threads, program);
            if (!s) {
                r.push_back("-");
                continue;
            }
            // A median can be any finite number in the file. The cap of 1e18 keeps llround within
            // 64 bits, where a larger value could not be represented.
            std::string cell = std::to_string(int64_t(std::llround(std::min(s->median, 1e18))));
            const ResultScore* against = i == 0 ? nullptr : scoreAt(scores[0], threads, program);
            // Applies only when each side has exactly one score and they do not share a key. With
            // a base of 1000000 at one thread and a result of 3500000 at 4 threads, the cell reads
            // "3500000 (3.500*)". A schema 3 file with a single_thread score and one renderer row
            // has two scores and does not qualify.
            const bool scaled = i > 0 && !against && result.scores.size() == 1 && base.scores.size() == 1;
            if (scaled) against = &base.scores.front();
            // A base of 0 allows no ratio, so the limit cannot be checked. That is reported as a
            // failure, because leaving it out would look like a pass.
            if (against && !(against->median > 0) && failBelow > 0)
                out.below.push_back(scoreOf(results[i].name, *s) + " cannot be held to --fail-below: the base scores 0 there");
            if (against && against->median > 0) {
                const double ratio = s->median / against->median;
                cell += " (" + ratioText(ratio) + (scaled ? "*" : "") + ")";
                scaling = scaling || scaled;
                // The full ratio is held against the limit; ratioText rounds only what is printed.
                if (failBelow > 0 && ratio < failBelow)
                    out.below.push_back(scoreOf(results[i].name, *s) + " scores " +
                                        ratioText(ratio) + " of the base, below " + ratioText(failBelow));
            }
            if (s->oldScaling) cell += " ^";
            old = old || s->oldScaling;
            r.push_back(cell);
        }
        rows.push_back(r);
    }
    // Laid out in one go, so the facts and the scores share the same column widths.
    out.table = layOut(rows);
    // Each footnote appears only if its mark was used in a cell. Scaling implies that the base has
    // exactly one score, so front() is the one compared against.
    if (scaling)
        out.table += "* against the base's " + scoreName(base.scores.front()) + ": a scaling comparison of thread counts\n";
    if (old)
        out.table += "^ the old scaling (schema 1 or 2): n render threads beside the loop's thread, a frame per batch; "
                     "schema 3 counts the loop's thread among the n and presents at most about 60 frames a second\n";
    return out;
}

// Reads and parses all inputs before comparing any, then writes the table and last the report
// page. The page is claimed first, so a report that cannot be claimed ends the command before any
// input is read.
int runCompareCommand(const HostOptions& options) {
    std::vector<NamedResult> results;
    std::vector<ReportResult> shown;
    PendingFile page;
    if (!options.report.empty() && claimReport(options.report, page) != 0) return exitInputOutput;
    // Every early return between claiming the page and finishReport must go through here, or the
    // claimed page would not be discarded.
    const auto abandon = [&](int status) {
        if (page.file) discardFile(page);
        return status;
    };
    // Standard input is used up by the first "-", so a second one would have nothing left to read.
    bool stdinRead = false;
    for (const std::string& path : options.compareFiles) {
        if (path == "-" && stdinRead) {
            std::fprintf(stderr, "lumenrun: --compare can read standard input (-) only once\n");
            return abandon(exitUsage);
        }
        stdinRead = stdinRead || path == "-";
        std::string bytes, error, name = path == "-" ? "(standard input)" : path, picture;
        // A history reference takes its JSON, and its picture, from the stored results instead of
        // a file. The JSON then goes through the same parser as a file's, and the id is added to
        // the name shown.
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
        // The report gets the original text rather than the parsed result; picture stays empty for
        // anything not from the history.
        shown.push_back({name, bytes, picture});
    }
    const Comparison c = compareResults(results, options.failBelow);
    // The reasons are printed either way: with --force they become warnings and the comparison
    // goes on, without it the command stops below before any table is written.
    for (const std::string& why : c.refusals)
        std::fprintf(stderr, "lumenrun: %s%s\n", options.force ? "warning: " : "", why.c_str());
    if (!c.refusals.empty() && !options.force) {
        std::fprintf(stderr, "lumenrun: the results measure different work, so --compare refuses them "
                             "(--force compares them anyway)\n");
        return abandon(exitComparison);
    }
    // Messages go to standard error and the table alone to standard output, so the table can be
    // piped or saved by itself.
    for (const std::string& why : c.warnings) std::fprintf(stderr, "lumenrun: warning: %s\n", why.c_str());
    if (!writeStandardOutput(c.table)) return abandon(exitInputOutput);
    // Without --report no page is open and there is nothing to finish. The returns from here on no
    // longer go through abandon.
    const int reported = page.file ? finishReport(page, shown, historyPathFor(options.historyFile)) : exitSuccess;
    if (reported) return reported;
    // Scores below the limit change the exit status only at the very end, so the table and the
    // report are complete even when the check fails.
    for (const std::string& why : c.below) std::fprintf(stderr, "lumenrun: %s\n", why.c_str());
    return c.below.empty() ? exitSuccess : exitComparison;
}
