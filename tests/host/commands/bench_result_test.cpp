// --bench results written and read back, and the rules of --compare, on results made in the test.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/commands/bench_report.h"
#include "host/commands/bench_result.h"
#include "host/files/printable.h"

namespace {

// Each text breaks one rule, and its case names a fragment of the reason expected for it. A thread
// count of 0 and one of 1.5 are refused alike, as is a median that is negative or a string. The
// last text, of schema 1, has no results array and is refused for its thread count instead, so
// that schema's score is not looked for in an array.
TEST(ParseBenchResult, RefusesWhatIsNoUsableResult) {
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {"", "is not a JSON object"},
        {"[1]", "is not a JSON object"},
        {R"({"schema":5})", "(schema 5)"},
        {R"({"schema":"lumenrun-bench/2","mode":"vga"})", "has no results"},
        {R"({"schema":"lumenrun-bench/2","mode":"vga","results":[]})", "has no results"},
        {R"({"schema":"lumenrun-bench/2","mode":"vga","results":[1]})", "not an object"},
        {R"({"schema":"lumenrun-bench/2","mode":"vga","results":[{"threads":0,"median":1}]})", "no thread count"},
        {R"({"schema":"lumenrun-bench/2","mode":"vga","results":[{"threads":1.5,"median":1}]})", "no thread count"},
        {R"({"schema":"lumenrun-bench/2","mode":"vga","results":[{"threads":1,"median":-1}]})", "no median"},
        {R"({"schema":"lumenrun-bench/2","mode":"vga","results":[{"threads":1,"median":"1"}]})", "no median"},
        {R"({"schema":"lumenrun-bench/2","mode":"vga","results":[{"threads":1,"median":1},{"threads":1,"median":2}]})",
         "two results at 1 thread"},
        {R"({"schema":"lumenrun-bench/2","mode":7,"results":[{"threads":1,"median":1}]})", "names no mode"},
        {R"({"schema":"lumenrun-bench/1","mode":"vga","median":1})", "no thread count"},
    };
    // Checking the reason as well as the refusal keeps a case from passing because some other rule
    // turned its text away first.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseBenchResult(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    }
    // A reader that recursed once for each of these 100000 nested arrays could run out of stack.
    // Only the refusal is checked, not its wording.
    std::string error;
    EXPECT_FALSE(parseBenchResult(std::string(100000, '[') + std::string(100000, ']'), error));  // deep, no crash
}

// A schema-2 result as the reader gives it: its one-thread row is the single-threaded program.
BenchResult result(const char* mode, std::vector<ResultScore> scores) {
    BenchResult r;
    r.schema = "lumenrun-bench/2";
    r.mode = mode;
    r.rayQuery = "fast";
    // The scores came in by value, so marking them leaves the caller's list alone. With {1, 100}
    // and {4, 300}, the first becomes the program's score and the second gets oldScaling.
    for (ResultScore& s : scores) {
        s.program = s.threads == 1;
        s.oldScaling = !s.program;
    }
    r.scores = std::move(scores);
    return r;
}

// EXPECT_TRUE is used because the ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a failed parse the caller gets an empty result and goes on,
// which is why the tests check the number of scores before indexing them.
BenchResult parsed(const std::string& text) {
    std::string error;
    const std::optional<BenchResult> r = parseBenchResult(text, error);
    EXPECT_TRUE(r) << error;
    return r.value_or(BenchResult{});
}

// Two entries have one thread, with different medians (90 and 100) and pictures ("one" and
// "many"), so a reader that mixed up the single-thread program with the renderer's own one-thread
// row would be noticed.
constexpr char schema3[] = R"({"schema":"lumenrun-bench/3","mode":"vga",
    "machine":{"cpu":"c","logical_cpus_allowed":8,"cores":8,"clock":{"current_mhz":2600},"load_average_before":[0.5,0.4,0.3]},
    "single_thread":{"threads":1,"median":90,"picture_sha256":"one"},
    "results":[{"threads":1,"median":100,"picture_sha256":"many"},{"threads":8,"median":780,"picture_sha256":"many"}]})";

// In schema 3 the single_thread object becomes the first score and the results rows follow in
// their order, which gives three scores from two rows. Schema 2 has no such object: its one-thread
// row is taken as the program, and its row at 8 threads is marked as old scaling.
TEST(ParseBenchResult, TheSingleThreadProgramApartFromTheRenderersRows) {
    const BenchResult three = parsed(schema3);
    ASSERT_EQ(three.scores.size(), 3u);
    EXPECT_TRUE(three.scores[0].program);
    EXPECT_FALSE(three.scores[1].program);
    EXPECT_EQ(three.scores[1].threads, 1);
    EXPECT_FALSE(three.scores[2].oldScaling);
    EXPECT_EQ(three.processorsAllowed, 8);

    const BenchResult two = parsed(R"({"schema":"lumenrun-bench/2","mode":"vga",
        "results":[{"threads":1,"median":90},{"threads":8,"median":900}]})");
    ASSERT_EQ(two.scores.size(), 2u);
    EXPECT_TRUE(two.scores[0].program);
    EXPECT_TRUE(two.scores[1].oldScaling);

    // A single_thread object that claims 2 threads contradicts itself, so the whole result is
    // refused although its results row is fine. The error has to name the member at fault.
    std::string error;
    EXPECT_FALSE(parseBenchResult(R"({"schema":"lumenrun-bench/3","mode":"vga","single_thread":{"threads":2,"median":1},
        "results":[{"threads":1,"median":1}]})", error));
    EXPECT_NE(error.find("single_thread"), std::string::npos) << error;
}

TEST(CompareResults, ASecondSchemaResultBesideAThirdMarksTheOldScaling) {
    const BenchResult two = parsed(R"({"schema":"lumenrun-bench/2","mode":"vga",
        "results":[{"threads":1,"median":90,"picture_sha256":"one"},{"threads":8,"median":900,"picture_sha256":"many"}]})");
    const Comparison out = compareResults({{"old", two}, {"new", parsed(schema3)}}, 0);
    // The message after << is evaluated only when the check fails, that is when there is a
    // refusal, so front() is not called on an empty list.
    EXPECT_TRUE(out.refusals.empty()) << out.refusals.front();
    // The table's line that begins with `label`, its cells apart by single spaces.
    auto line = [&](const std::string& label) {
        // Searching for the line break and the two-space indent together matches a label only at
        // the start of a line. With the match at 10 and the next line break at 40, the text starts
        // at 13 and is 40 - 10 - 3 = 27 characters long. A label that is not found gives an empty
        // string, which then fails the comparison.
        const size_t at = out.table.find("\n  " + label);
        std::string l = at == std::string::npos ? "" : out.table.substr(at + 3, out.table.find('\n', at + 1) - at - 3);
        // One space of the first pair goes on each pass until no pair is left, so the expected
        // lines need not know the column widths.
        for (size_t twice; (twice = l.find("  ")) != std::string::npos;) l.erase(twice, 1);
        return l;
    };
    EXPECT_EQ(line("single-thread program"), "single-thread program 90 90 (1.000)") << out.table;
    // The schema 2 base has no renderer row at 1 thread, so its cell is a dash and the new score
    // of 100 stands without a ratio. At 8 threads both have one: 780 / 900 = 0.867, with ^ marking
    // the base's score.
    EXPECT_EQ(line("at 1 thread"), "at 1 thread - 100") << out.table;
    EXPECT_EQ(line("at 8 threads"), "at 8 threads 900 ^ 780 (0.867)") << out.table;
    EXPECT_NE(out.table.find("^ the old scaling"), std::string::npos) << out.table;
}

// Every case changes the machine of the same result. The first shows what passes without a
// warning: a clock of 2650 against 2600 MHz and a first load figure of 0.9 against 0.5.
TEST(CompareResults, WarnsOfMachinesThatDifferAndThreadsBeyondTheProcessors) {
    const BenchResult base = parsed(schema3);
    struct Case {
        const char* machine;
        const char* warns;  // "" for none
    } cases[] = {
        {R"({"cores":8,"clock":{"current_mhz":2650},"load_average_before":[0.9,0.4,0.3]})", ""},
        {R"({"cores":4})", "other has cores 4, base 8: the machines differ"},
        {R"({"clock":{"current_mhz":3000}})", "other has clock now (MHz) 3000, base 2600"},
        {R"({"load_average_before":[6,6,6]})", "other has load before 6.00 6.00 6.00, base 0.50 0.40 0.30"},
        {R"({"logical_cpus_allowed":4})", "other ran 8 threads on 4 allowed processors"},
    };
    for (const Case& c : cases) {
        // Parsing afresh for each case keeps the patches from adding up. merge_patch replaces just
        // the members given, going into nested objects, while an array such as the load is
        // replaced whole.
        nlohmann::json other = nlohmann::json::parse(schema3);
        other["machine"].merge_patch(nlohmann::json::parse(c.machine));
        const Comparison out = compareResults({{"base", base}, {"other", parsed(other.dump())}}, 0);
        std::string all;
        for (const std::string& w : out.warnings) all += w + "\n";
        if (*c.warns == 0)
            EXPECT_EQ(all, "") << c.machine;
        else
            EXPECT_NE(all.find(c.warns), std::string::npos) << c.machine << ": " << all;
    }
}

// The base has pictures for 1 and 4 threads. A result at 8 threads is held against the one at 4,
// since all counts above one must agree, and a one-thread result against the one at 1. The last
// case has the right picture but another mode, which is refused too.
TEST(CompareResults, OneThreadRendersItsOwnPictureEveryOtherCountTheSame) {
    const BenchResult base = result("vga", {{1, 100, "one"}, {4, 300, "many"}});
    struct Case {
        BenchResult other;
        bool refused;
    } cases[] = {
        {result("vga", {{8, 500, "many"}}), false},
        {result("vga", {{1, 90, "one"}}), false},
        {result("vga", {{8, 500, "other"}}), true},
        {result("vga", {{1, 90, "other"}}), true},
        {result("640x480x32", {{1, 90, "one"}}), true},
    };
    for (const Case& c : cases) {
        const Comparison out = compareResults({{"base", base}, {"other", c.other}}, 0);
        EXPECT_EQ(!out.refusals.empty(), c.refused) << c.other.mode << " " << c.other.scores[0].pictureSha256;
    }
}

TEST(CompareResults, FailBelowLooksAtEveryScoreWithABase) {
    const BenchResult base = result("vga", {{1, 100, ""}, {2, 200, ""}, {4, 300, ""}});
    // At 2 threads exactly at the limit, which is not below it.
    const Comparison out =
        compareResults({{"base", base}, {"b", result("vga", {{1, 96, ""}, {2, 190, ""}, {4, 270, ""}})}}, 0.95);
    ASSERT_EQ(out.below.size(), 1u);
    EXPECT_EQ(out.below[0], "b at 4 threads scores 0.900 of the base, below 0.950");
}

// The second measurement asks for 0 threads and runs on 6; both numbers must reach the JSON,
// because the 0 alone would not tell how many threads ran.
TEST(BenchResultJson, EachThreadCountAsAskedAndAsRun) {
    BenchReport report;
    report.mode = "vga";
    for (const auto& [asked, threads] : {std::pair{1, 1}, std::pair{0, 6}}) {
        ThreadMeasurement m;
        m.threadsAsked = asked;
        m.threads = threads;
        m.runs = {{100, 1}};
        report.measurements.push_back(m);
    }
    const nlohmann::ordered_json j = benchResultJson(report);
    ASSERT_EQ(j["results"].size(), 2u);
    EXPECT_EQ(j["results"][1]["threads_asked"], 0) << "0: every processor allowed";
    EXPECT_EQ(j["results"][1]["threads"], 6);
}

// The opening bracket in each expected text pins the end of the phrase, so "1 threads (" would not
// pass for "1 thread (".
TEST(BenchConfigurationText, NamesTheThreadCountsInTheirNumber) {
    const struct {
        std::vector<int> threads;
        const char* says;
    } cases[] = {
        {{1}, "the renderer on 1 thread ("},
        {{8}, "the renderer on 8 threads ("},
        {{1, 2, 4}, "the renderer on 1, 2 and 4 threads ("},
    };
    for (const auto& c : cases) {
        BenchReport report;
        report.mode = "vga";
        for (const int t : c.threads) {
            ThreadMeasurement m;
            m.threads = t;
            report.measurements.push_back(m);
        }
        EXPECT_NE(benchConfigurationText(report).find(c.says), std::string::npos) << c.says;
    }
}

TEST(EscapeControls, WritesControlCharactersAsHex) {
    EXPECT_EQ(printable("a\x1b[2J\tb\x7f"), "a\\x1B[2J\\x09b\\x7F");
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // \x9b would swallow the 31 as well.
    EXPECT_EQ(printable("\xc2\x9b" "31m"), "\\xC2\\x9B31m");  // C1 CSI in UTF-8
    // The bytes C2 A0 lie just past the C1 range, which ends at C2 9F, so they stay as they are,
    // like the accented letter.
    EXPECT_EQ(printable("caf\xc3\xa9 \xc2\xa0"), "caf\xc3\xa9 \xc2\xa0");
}

}  // namespace
