// --bench results written and read back, and the rules of --compare, on results made in the test.

#include <gtest/gtest.h>

#include "host/commands/bench_report.h"
#include "host/commands/bench_result.h"
#include "host/files/printable.h"

namespace {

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
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseBenchResult(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << ": " << error;
    }
    std::string error;
    EXPECT_FALSE(parseBenchResult(std::string(100000, '[') + std::string(100000, ']'), error));  // deep, no crash
}

BenchResult result(const char* mode, std::vector<ResultScore> scores) {
    BenchResult r;
    r.schema = "lumenrun-bench/2";
    r.mode = mode;
    r.rayQuery = "fast";
    r.scores = std::move(scores);
    return r;
}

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

TEST(EscapeControls, WritesControlCharactersAsHex) {
    EXPECT_EQ(printable("a\x1b[2J\tb\x7f"), "a\\x1B[2J\\x09b\\x7F");
    EXPECT_EQ(printable("\xc2\x9b" "31m"), "\\xC2\\x9B31m");  // C1 CSI in UTF-8
    EXPECT_EQ(printable("caf\xc3\xa9 \xc2\xa0"), "caf\xc3\xa9 \xc2\xa0");
}

}  // namespace
