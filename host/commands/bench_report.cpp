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
// Stands in when the build passes no type on the compiler's command line; buildType() then reports
// "unknown" instead of failing to compile.
#define LUMEN_BUILD_TYPE "unknown"
#endif

// Formats one double with a printf pattern, which must consume exactly one floating-point argument
// and double a literal percent sign. Text beyond 63 characters is cut off, not written past the
// buffer.
std::string numberText(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

namespace {

// Rounds to the nearest whole number instead of truncating: 1234567.6 gives "1234568".
std::string whole(double value) { return numberText("%.0f", value); }

std::string compilerName() {
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ as well; in the other order a clang build
    // would be reported as gcc.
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
    // GCC defines this macro under -fsanitize=address. The suffix keeps the slower scores of an
    // instrumented build from passing for those of a plain one.
    type += "+sanitize";
#endif
    return type;
}

// The value of `key` in a file of `key: value` or `key=value` lines, or "".
std::string fileValue(const char* path, const std::string& key, char separator) {
    std::ifstream in(path);
    std::string line;
    // A file that cannot be opened leaves the stream failed, so the loop does not run and the
    // caller gets "". The first line with both the key and the separator wins.
    while (std::getline(in, line)) {
        // rfind limited to position 0 is a prefix test: the key must begin the line, but it need
        // not be the whole name before the separator.
        if (line.rfind(key, 0) != 0) continue;
        // Only the first separator splits the line, so the value itself may contain more of them.
        const size_t at = line.find(separator);
        if (at == std::string::npos) continue;
        std::string value = line.substr(at + 1);
        // Drops the blanks and the opening quote; the loop below drops the closing one, so
        // PRETTY_NAME="Some Linux 1" yields Some Linux 1. When nothing but such characters is
        // left, npos is clamped to the length and the value becomes empty.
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
    // These values stay in place when uname() fails, so the JSON fields filled from them are never
    // empty for that reason.
    System s{"unknown", "unknown", "unknown"};
    utsname name{};
    if (uname(&name) == 0) {
        s.os = name.sysname;
        s.kernel = name.release;
        s.architecture = name.machine;
    }
    const std::string pretty = fileValue("/etc/os-release", "PRETTY_NAME=", '=');
    // Joins the distribution to the kernel's name, as in "Linux (Some Linux 1)"; without a
    // readable os-release the kernel's name stands alone.
    if (!pretty.empty()) s.os += " (" + pretty + ")";
    return s;
}

std::string utcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // Stays "unknown" if the time cannot be converted. The formatted time takes 20 characters and
    // its terminator, well within the buffer.
    char text[32] = "unknown";
    if (gmtime_r(&now, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string rayQueryName(bool reference) { return reference ? "reference" : "fast"; }
// The instruction set is asked for only with the fast query; the reference query is reported as
// using none.
std::string simdTarget(bool reference) { return reference ? "none" : rayQueryTargetName(); }

// The measurement the others scale against: the renderer's one thread, else the first.
const ThreadMeasurement& scalingBase(const BenchReport& report) {
    // Searches the renderer's rows only. The single-thread program is kept apart in
    // report.singleThread and is never the base, since it presents frames differently and would
    // distort the speed-up.
    for (const ThreadMeasurement& m : report.measurements)
        if (m.threads == 1) return m;
    // Needs at least one measurement. runBenchCommand provides it, because threadCounts() replaces
    // an empty request with one thread and all allowed processors. The reference points into the
    // report, so the vector must not change while it is in use.
    return report.measurements.front();
}

// How many times the base's median `m`'s is, in all and per thread (0 without a base score).
struct SpeedUp {
    double total = 0, perThread = 0;
};
// Per thread is the share of perfect scaling from the base. With a base of 200 on 2 threads and a
// median of 600 on 8, the total is 3.0 and per thread is 3.0 / 8 * 2 = 0.75. The base row itself
// gets 1.0 for both.
SpeedUp speedUpOf(const ThreadMeasurement& m, const ThreadMeasurement& base) {
    const double baseMedian = benchStats(base.runs).median;
    const double total = baseMedian > 0 ? benchStats(m.runs).median / baseMedian : 0;
    return {total, total / m.threads * base.threads};
}

// "of the single-thread program", "at 4 threads".
std::string nameOf(const ThreadMeasurement& m, bool program) {
    return program ? "of the single-thread program" : "at " + threadsText(m.threads);
}

// Notes for the reader of one thread count's runs: a median not known closely, a warm-up that
// did not settle, more threads than processors.
std::vector<std::string> notesOf(const ThreadMeasurement& m, const BenchStats& stats, bool program,
                                 const BenchReport& report) {
    const int processors = report.processorsAllowed;
    std::vector<std::string> notes;
    // The longer arm of the interval relative to the median: a median of 100 with an interval of
    // 97 to 102 gives 0.03. A zero median gives 0 instead of a division by zero.
    const double reach = stats.median > 0 ? std::max(stats.high - stats.median, stats.median - stats.low) / stats.median : 0;
    // Too few runs is tested first, and the width is then not judged, since the interval is not a
    // 95% one. Five runs cover 1 - 2/32 = 93.75%, six cover 1 - 2/64 = 96.9%, hence the advice of
    // six.
    if (stats.coverage < 0.95)
        notes.push_back("the interval of the median " + nameOf(m, program) + " covers only " +
                        numberText("%.0f", stats.coverage * 100) + "% with " + std::to_string(m.runs.size()) +
                        " runs: six runs or more give a 95% interval (a longer --min-time, or --runs 6)");
    else if (reach > intervalNoteAbove)
        notes.push_back("the median " + nameOf(m, program) + " is known only to +-" + numberText("%.1f", reach * 100) +
                        "% (its 95% interval): a busy machine or a changing clock speed; a longer --min-time narrows it");
    // Independent of the interval notes above, so one configuration can get both. measureTurn()
    // sets the flag once two successive warm-up scores are close enough; it stays false when the
    // warm-up time runs out first.
    if (!m.warmUpSettled)
        notes.push_back("the warm-up " + nameOf(m, program) + " did not settle within " +
                        numberText("%.1f", warmUpSecondsFor(report.minTime)) + " s: the machine's speed changes, so repeat "
                        "the invocation before comparing");
    // Limited to the renderer's rows: runBenchCommand fills in busyThreads for those and not for
    // the single-thread program.
    if (!program && m.threads > processors)
        notes.push_back(threadsText(m.threads) + " are more than the " + std::to_string(processors) +
                        " processors allowed: at most " + std::to_string(m.busyThreads) + " render at once");
    return notes;
}

// Shared by the text and the JSON so that both explain the lower score in the same words.
constexpr char singleThreadWhy[] =
    "the single-thread program presents the whole frame after every tile, so its score is lower than the "
    "renderer's one-thread row, which presents at most about 60 frames a second";

// "L1d 32 KiB, L1i 32 KiB, L2 1 MiB, L3 32 MiB".
std::string cachesText(const std::vector<CacheFact>& caches) {
    std::string text;
    for (const CacheFact& c : caches) {
        // Other types, such as a unified cache, get no letter: "L2", not "L2d".
        const std::string kind = c.type == "Data" ? "d" : c.type == "Instruction" ? "i" : "";
        // Whole mebibytes are shown as MiB and all else as KiB, so no fraction is lost to the
        // shift: 1310720 bytes is 1.25 MiB and appears as "1280 KiB".
        const std::string size = c.bytes % (1 << 20) == 0 ? std::to_string(c.bytes >> 20) + " MiB"
                                                          : std::to_string(c.bytes >> 10) + " KiB";
        // The inner parentheses make a std::string first; without them two plain character
        // pointers would be added, which does not compile.
        text += (text.empty() ? "" : ", ") + ("L" + std::to_string(c.level) + kind + " " + size);
    }
    return text;
}

std::string cpuModel() {
    // The file repeats this line for each logical CPU, and fileValue() takes the first. On
    // architectures whose cpuinfo has no such line the model is "unknown".
    const std::string model = fileValue("/proc/cpuinfo", "model name", ':');
    return model.empty() ? "unknown" : model;
}

}  // namespace

// Kept outside the unnamed namespace because bench.cpp uses it too, for the labels of its runs.
std::string threadsText(int threads) { return std::to_string(threads) + (threads == 1 ? " thread" : " threads"); }

// Works on a sorted copy of the scores, so the caller's runs keep the order they were made in,
// which the JSON lists. The interval is read from the order of the scores and assumes no normal
// distribution.
BenchStats benchStats(const std::vector<BenchRunScore>& runs) {
    BenchStats s;
    // The code below needs at least one score: front() would be undefined, and n / 2 - 1 would
    // wrap around at n = 0.
    if (runs.empty()) return s;
    std::vector<double> scores;
    for (const BenchRunScore& r : runs) {
        scores.push_back(r.score);
        s.countedSeconds += r.seconds;
    }
    std::sort(scores.begin(), scores.end());
    const size_t n = scores.size();
    // Five scores take index 2; six take the average of indexes 2 and 3.
    s.median = n % 2 ? scores[n / 2] : (scores[n / 2 - 1] + scores[n / 2]) / 2.0;
    s.min = scores.front();
    s.max = scores.back();
    // The start value must be 0.0: accumulate() sums in the type of that argument, and an integer
    // 0 would cut the fraction at each step.
    s.mean = std::accumulate(scores.begin(), scores.end(), 0.0) / double(n);
    double squares = 0;
    for (const double v : scores) squares += (v - s.mean) * (v - s.mean);
    // The sample form, dividing by n - 1; a single run has no deviation to estimate and would
    // divide by zero.
    s.standardDeviation = n > 1 ? std::sqrt(squares / double(n - 1)) : 0.0;
    // The full range relative to the median: scores from 90 to 110 around 100 give 0.2.
    s.spread = s.median > 0 ? (s.max - s.min) / s.median : 0.0;
    // The k-th smallest and the k-th largest run bound the median with probability
    // 1 - 2 P(B <= k - 1), B the runs below the true median (binomial, n, 1/2): the largest k that
    // keeps it 95%, or 1 (min to max) when even that is less.
    size_t k = 1;
    double below = 0;  // P(B <= c - 1), from P(B = j) in logarithms
    // The limit keeps the lower bound from passing the upper one: index c - 1 must not exceed n -
    // c. With n = 5, c stops at 3, where both are the median itself.
    for (size_t c = 1; 2 * c <= n + 1; ++c) {
        const double j = double(c - 1);
        // Adds C(n, j) / 2^n, using lgamma(x + 1) = ln x!. Computed directly, 171! already
        // overflows a double and 2^-1100 becomes zero, so many short runs would break the sum.
        below += std::exp(std::lgamma(double(n) + 1) - std::lgamma(j + 1) - std::lgamma(double(n) - j + 1) -
                          double(n) * std::log(2.0));
        const double coverage = 1 - 2 * below;
        // The first candidate is kept however little it covers. With n = 9 the coverages are
        // 99.6%, 96.1% and 82.0%, so c = 3 stops the loop and k stays 2. With n = 5 the first
        // gives 93.75% and is kept, and the second stops at 62.5%. A single run ends with a
        // coverage of about 0.
        if (c > 1 && coverage < 0.95) break;
        k = c;
        s.coverage = coverage;
    }
    // k counts from one and the indexes from zero: n = 9 and k = 2 take scores[1] and scores[7],
    // the second smallest and the second largest.
    s.low = scores[k - 1];
    s.high = scores[n - k];
    return s;
}

namespace {

// "2 sockets, 16 cores, 2 threads per core; clock 2450 MHz (max 3500); caches L1d 32 KiB, ...; memory 64 GiB;
// governor performance; under a hypervisor", each part only as far as the kernel tells it.
std::string machineText(const MachineFacts& f) {
    std::vector<std::string> parts;
    // These three form one phrase, so it is left out unless all are known; the JSON lists each on
    // its own.
    if (f.sockets && f.cores && f.threadsPerCore)
        parts.push_back(std::to_string(*f.sockets) + (*f.sockets == 1 ? " socket, " : " sockets, ") +
                        std::to_string(*f.cores) + (*f.cores == 1 ? " core, " : " cores, ") +
                        std::to_string(*f.threadsPerCore) + " thread" + (*f.threadsPerCore == 1 ? "" : "s") +
                        " per core allowed");
    // A known maximum is still shown without a current clock, as "clock unknown (max 3500)".
    if (f.clockMhzCurrent || f.clockMhzMax)
        parts.push_back("clock " + (f.clockMhzCurrent ? numberText("%.0f", *f.clockMhzCurrent) + " MHz" : "unknown") +
                        (f.clockMhzMax ? " (max " + numberText("%.0f", *f.clockMhzMax) + ")" : ""));
    if (!f.caches.empty()) parts.push_back("caches " + cachesText(f.caches));
    if (f.memoryBytes) parts.push_back("memory " + numberText("%.1f", double(*f.memoryBytes) / double(1 << 30)) + " GiB");
    if (!f.governor.empty()) parts.push_back("governor " + f.governor);
    // The outer test asks whether the answer is known, the inner one what it is; testing the
    // optional alone would report a hypervisor wherever the answer is a known no.
    if (f.hypervisor) parts.push_back(*f.hypervisor ? "under a hypervisor" : "no hypervisor");
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
    return text.empty() ? "the kernel tells nothing of it" : text;
}

std::string loadText(const std::optional<std::array<double, 3>>& load) {
    return load ? numberText("%.2f", (*load)[0]) + " " + numberText("%.2f", (*load)[1]) + " " + numberText("%.2f", (*load)[2])
                : "unknown";
}

}  // namespace

// Printed before the first run, so it may use the settings and the machine's facts but no scores:
// the measurements hold only their thread counts at this point.
std::string benchConfigurationText(const BenchReport& report) {
    const std::vector<ThreadMeasurement>& ms = report.measurements;
    std::string counts;
    // Joins the counts as in a sentence: 1, 4 and 8 give "1, 4 and 8".
    for (size_t i = 0; i < ms.size(); ++i)
        counts += (i == 0 ? "" : i + 1 == ms.size() ? " and " : ", ") + std::to_string(ms[i].threads);
    std::string text = std::string("lumenrun ") + lumenVersion() + " (" + lumenGitRevision() + "), " + buildType() +
                       " build\n";
    text += "mode " + report.mode + " on the " + report.card + " card" +
            (report.fault == "none" ? "" : ", fault " + report.fault) + ", at each thread count warm-up runs until " +
            "the score settles, then at least " + std::to_string(report.runsPerCount) +
            (report.runsPerCount == 1 ? " run" : " runs") + " and " + numberText("%g", report.minTime) + " s\n";
    // The singular fits only a lone count of one; "1 and 8" still takes "threads".
    const bool oneThread = ms.size() == 1 && ms[0].threads == 1;
    text += "the single-thread program and the renderer on " + counts + (oneThread ? " thread" : " threads") +
            " (" + std::to_string(report.processorsAllowed) + " logical CPUs allowed), in turns of about " + numberText("%g", turnSeconds) + " s\n";
    text += "ray query: " + rayQueryName(report.reference) + " (SIMD " + simdTarget(report.reference) + ")\n";
    text += "cpu: " + cpuModel() + "\n";
    text += "machine: " + machineText(report.machine) + "\n";
    return text;
}

namespace {

// "median 1234567 pixels/second, 95% interval 1230000 to 1240000 (-0.4% +0.4%), 25 runs in 15.3 s
// after 2 warm-up runs (mean ..., standard deviation ..., min ..., max ...)"
std::string measurementText(const ThreadMeasurement& m, const BenchStats& s) {
    // The sign is forced, so a bound above the median shows a plus: with a median of 200, a low of
    // 197 gives "-1.5%".
    auto share = [&](double v) { return numberText("%+.1f", s.median > 0 ? (v - s.median) / s.median * 100 : 0) + "%"; };
    // Coverage above 95% is stated as 95%, the level aimed at, so six runs with 96.9% read "95%
    // interval". Lower coverage is shown as it is: five runs read "94% interval".
    return "median " + whole(s.median) + " pixels/second, " + numberText("%.0f", std::min(0.95, s.coverage) * 100) + "% interval " +
           whole(s.low) + " to " + whole(s.high) + " (" + share(s.low) + " " + share(s.high) + ")\n  " +
           std::to_string(m.runs.size()) + (m.runs.size() == 1 ? " run in " : " runs in ") +
           numberText("%.1f", s.countedSeconds) + " s after " + std::to_string(m.warmUp.size()) + " warm-up run" +
           (m.warmUp.size() == 1 ? "" : "s") + "; mean " + whole(s.mean) + ", standard deviation " +
           whole(s.standardDeviation) + ", min " + whole(s.min) + ", max " + whole(s.max) + "\n";
}

}  // namespace

// The summary must remain the last line, without a line break inside and with one at its end:
// runBenchCommand cuts everything before the last line under --quiet.
std::string benchResultText(const BenchReport& report) {
    std::string text;
    // Collected while the rows are written and printed after them, so the notes do not break up
    // the measurements.
    std::vector<std::string> notes;
    const BenchStats single = benchStats(report.singleThread.runs);
    text += "single-thread program: " + measurementText(report.singleThread, single);
    for (const std::string& note : notesOf(report.singleThread, single, true, report))
        notes.push_back(note);
    for (const ThreadMeasurement& m : report.measurements) {
        const BenchStats s = benchStats(m.runs);
        text += "renderer on " + threadsText(m.threads) + ": " + measurementText(m, s);
        for (const std::string& note : notesOf(m, s, false, report)) notes.push_back(note);
    }
    for (const std::string& note : notes) text += "note: " + note + "\n";
    text += "load average " + loadText(report.loadBefore) + " before the runs, " + loadText(report.loadAfter) +
            " after\n";

    const ThreadMeasurement& base = scalingBase(report);
    const double baseMedian = benchStats(base.runs).median;
    // The headings are spaced to match the field widths of the row pattern below (7, 13, 15, 8 and
    // 10, two blanks between); change both together.
    text += "\nthe renderer, every row the same work:\nthreads  pixels/second  95% interval     speed-up  per thread\n";
    for (const ThreadMeasurement& m : report.measurements) {
        const BenchStats s = benchStats(m.runs);
        const SpeedUp speedUp = speedUpOf(m, base);
        char row[160];
        // The interval's temporary string lives until the end of this whole call, so its c_str()
        // stays valid while snprintf reads it.
        std::snprintf(row, sizeof row, "%7d  %13.0f  %-15s  %8.2f  %10.2f\n", m.threads, s.median,
                      (numberText("%+.1f", s.median > 0 ? (s.low - s.median) / s.median * 100 : 0) + "% " +
                       numberText("%+.1f", s.median > 0 ? (s.high - s.median) / s.median * 100 : 0) + "%" +
                       (s.coverage < 0.95 ? numberText(" (%.0f%%)", s.coverage * 100) : ""))
                          .c_str(),
                      speedUp.total, speedUp.perThread);
        text += row;
    }
    text += "single-thread score: " + whole(single.median) + " pixels/second (" + singleThreadWhy + ")\n";

    // The one-thread row and the fastest count, so that the line stays one line however many ran.
    std::string summary = "summary: " + report.mode + ", " + rayQueryName(report.reference) +
                          " ray query, single-thread score " + whole(single.median) + ", renderer " +
                          whole(baseMedian) + " on " + threadsText(base.threads);
    // Starts at the base and moves only to a strictly higher median, so a tie keeps the earlier
    // choice and the summary does not name the base twice.
    const ThreadMeasurement* best = &base;
    for (const ThreadMeasurement& m : report.measurements)
        if (benchStats(m.runs).median > benchStats(best->runs).median) best = &m;
    if (best != &base) {
        const double median = benchStats(best->runs).median;
        summary += ", " + whole(median) + " on " + threadsText(best->threads) + " (" +
                   numberText("%.2f", baseMedian > 0 ? median / baseMedian : 0) + "x)";
    }
    return text + summary + "\n";
}

namespace {

// ordered_json keeps the keys in the order they are added here. Speed-up and picture hash are left
// to the caller, since the single-thread program has no speed-up.
nlohmann::ordered_json measurementJson(const ThreadMeasurement& m, const BenchStats& s) {
    nlohmann::ordered_json r;
    r["threads_asked"] = m.threadsAsked;
    r["threads"] = m.threads;
    r["busy_threads"] = m.busyThreads;
    r["warm_up_score"] = m.warmUp.empty() ? 0.0 : m.warmUp.back().score;
    // Set up as an array first, so that a measurement without warm-up runs still has the key, with
    // an empty list.
    r["warm_up_runs"] = nlohmann::ordered_json::array();
    // nlohmann::json turns a braced list of pairs that each begin with a string into an object, so
    // each run becomes one with a score and its seconds.
    for (const BenchRunScore& run : m.warmUp) r["warm_up_runs"].push_back({{"score", run.score}, {"seconds", run.seconds}});
    r["warm_up_settled"] = m.warmUpSettled;
    r["runs"] = nlohmann::ordered_json::array();
    for (const BenchRunScore& run : m.runs) r["runs"].push_back({{"score", run.score}, {"seconds", run.seconds}});
    r["counted_seconds"] = s.countedSeconds;
    r["median"] = s.median;
    r["interval_95"] = {{"low", s.low}, {"high", s.high}};
    // Holds the computed coverage, not capped at 0.95 as in the text; a reader needs it to know
    // whether interval_95 really reaches 95%.
    r["interval_coverage"] = s.coverage;
    r["mean"] = s.mean;
    r["standard_deviation"] = s.standardDeviation;
    r["min"] = s.min;
    r["max"] = s.max;
    r["spread"] = s.spread;
    return r;
}

nlohmann::ordered_json loadJson(const std::optional<std::array<double, 3>>& load) {
    // Three plain numbers in braces become an array; a default-constructed value is null.
    return load ? nlohmann::ordered_json{(*load)[0], (*load)[1], (*load)[2]} : nlohmann::ordered_json();
}

}  // namespace

// Built after the last run, so the timestamp marks the end of the measurement. runBenchCommand
// serializes the result once and uses that same string for the output, the history and the report
// page.
nlohmann::ordered_json benchResultJson(const BenchReport& report) {
    const System system = thisSystem();
    const MachineFacts& f = report.machine;
    nlohmann::ordered_json j;
    j["schema"] = benchSchema;
    j["timestamp"] = utcTimestamp();
    j["program"] = {{"version", lumenVersion()}, {"revision", lumenGitRevision()}, {"build_type", buildType()},
                    {"compiler", compilerName()}};
    nlohmann::ordered_json machine = {{"cpu", cpuModel()},
                                      {"logical_cpus_allowed", report.processorsAllowed},
                                      {"os", system.os},
                                      {"kernel", system.kernel},
                                      {"architecture", system.architecture}};
    // Facts the kernel hides are left out.
    nlohmann::ordered_json clock = nlohmann::ordered_json::object();
    if (f.clockMhzCurrent) clock["current_mhz"] = *f.clockMhzCurrent;
    if (f.clockMhzMax) clock["max_mhz"] = *f.clockMhzMax;
    // An empty object is dropped, so a missing key means unknown here as for the other facts.
    if (!clock.empty()) machine["clock"] = clock;
    if (f.sockets) machine["sockets"] = *f.sockets;
    if (f.cores) machine["cores"] = *f.cores;
    if (f.threadsPerCore) machine["threads_per_core"] = *f.threadsPerCore;
    if (!f.caches.empty()) {
        machine["caches"] = nlohmann::ordered_json::array();
        for (const CacheFact& c : f.caches)
            machine["caches"].push_back({{"level", c.level}, {"type", c.type}, {"bytes", c.bytes}});
    }
    if (f.memoryBytes) machine["memory_bytes"] = *f.memoryBytes;
    if (!f.governor.empty()) machine["governor"] = f.governor;
    // A known false is written too, which keeps "no hypervisor" apart from "not known".
    if (f.hypervisor) machine["hypervisor"] = *f.hypervisor;
    if (report.loadBefore) machine["load_average_before"] = loadJson(report.loadBefore);
    if (report.loadAfter) machine["load_average_after"] = loadJson(report.loadAfter);
    // This copies the object, so a machine fact added to the local variable after this line would
    // not reach the result.
    j["machine"] = machine;
    j["ray_query"] = {{"kind", rayQueryName(report.reference)}, {"simd_target", simdTarget(report.reference)}};
    j["card"] = report.card;
    j["fault"] = report.fault;
    j["mode"] = report.mode;
    j["samples_per_pixel"] = report.samplesPerPixel;
    // Identifies the scene that was rendered: scores from builds with different scene data are not
    // the same work.
    j["scene_sha256"] = sha256Hex(builtinSceneImage, builtinSceneImageSize);
    j["units"] = "pixels/second";
    j["runs_per_thread_count"] = report.runsPerCount;
    j["min_time_seconds"] = report.minTime;
    j["turn_seconds"] = turnSeconds;

    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    const BenchStats singleStats = benchStats(report.singleThread.runs);
    nlohmann::ordered_json single = measurementJson(report.singleThread, singleStats);
    // The hash of this configuration's first run; measureTurn() warns when a later run differs.
    // Equal hashes across the results show that they rendered the same picture.
    single["picture_sha256"] = report.singleThread.pictureSha256;
    j["single_thread"] = single;
    for (const std::string& note : notesOf(report.singleThread, singleStats, true, report))
        notes.push_back(note);

    // The same base as in the text, so the speed-ups agree in both.
    const ThreadMeasurement& base = scalingBase(report);
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const ThreadMeasurement& m : report.measurements) {
        const BenchStats s = benchStats(m.runs);
        nlohmann::ordered_json r = measurementJson(m, s);
        const SpeedUp speedUp = speedUpOf(m, base);
        r["speed_up"] = speedUp.total;
        r["speed_up_per_thread"] = speedUp.perThread;
        r["picture_sha256"] = m.pictureSha256;
        results.push_back(r);
        for (const std::string& note : notesOf(m, s, false, report)) notes.push_back(note);
    }
    j["results"] = results;
    // Added whatever the scores are. The text gives this explanation beside the single-thread
    // score instead of among its notes.
    notes.push_back(std::string(singleThreadWhy));
    j["notes"] = notes;
    return j;
}
