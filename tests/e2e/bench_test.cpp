// The unattended benchmark (--bench): its result, its checks before running, where it writes,
// and the exit statuses as the documentation gives them.

#include <nlohmann/json.hpp>

#include "tests/e2e/e2e.h"

namespace {

// Runs lumenrun with `arguments` only (no script, nothing shown) in a scratch folder; `redirect`
// says where standard output and error go.
e2e::Run runCommand(const std::string& arguments, const std::string& scratch,
                    const std::string& redirect = ">stdout.txt 2>stderr.txt") {
    e2e::Run r;
    r.folder = e2e::runsRoot() / scratch;
    std::filesystem::create_directories(r.folder);
    const std::string command = "cd " + e2e::quoted(r.folder.string()) + " && " + e2e::quoted(LUMENRUN_BINARY) + " " +
                                arguments + " " + redirect;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = e2e::readFile(r.folder / "stdout.txt");
    r.err = e2e::readFile(r.folder / "stderr.txt");
    return r;
}

int lines(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

// Validates `file` against the committed JSON Schema with Debian's python3-jsonschema.
std::string schemaErrors(const std::filesystem::path& file) {
    const std::filesystem::path report = file.parent_path() / "schema-errors.txt";
    const std::string command =
        "/usr/bin/python3 -c 'import json, sys, jsonschema\n"
        "schema = json.load(open(sys.argv[1]))\n"
        "jsonschema.Draft202012Validator.check_schema(schema)\n"
        "jsonschema.Draft202012Validator(schema).validate(json.load(open(sys.argv[2])))' " +
        e2e::quoted(std::string(LUMEN_SOURCE_DIR) + "/docs/lumenrun-bench.schema.json") + " " +
        e2e::quoted(file.string()) + " >" + e2e::quoted(report.string()) + " 2>&1";
    return std::system(command.c_str()) == 0 ? "" : e2e::readFile(report);
}

TEST(Bench, JsonResultHoldsEachThreadCountAndMatchesItsSchema) {
    // Leading zeros are decimal: 02 runs, threads 01 and 2; so short a counted time stops at the runs.
    const e2e::Run r = runCommand(
        "--bench --mode 320x240x32 --runs 02 --min-time 0.001 --threads 01,2 --json --output result.json", "json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress line when standard error is no terminal
    EXPECT_EQ(e2e::readFile(r.file("result.json")), r.out);
    EXPECT_EQ(schemaErrors(r.file("result.json")), "");
    const nlohmann::json j = nlohmann::json::parse(r.out);  // nothing but the one object
    EXPECT_EQ(j["schema"], "lumenrun-bench/3");
    EXPECT_EQ(j["mode"], "320x240x32");
    EXPECT_EQ(j["ray_query"]["kind"], "fast");
    EXPECT_EQ(j["runs_per_thread_count"], 2);
    ASSERT_EQ(j["results"].size(), 2u);
    for (int i = 0; i < 3; ++i) {
        const nlohmann::json& result = i < 2 ? j["results"][i] : j["single_thread"];
        EXPECT_EQ(result["threads"], i < 2 ? i + 1 : 1);
        ASSERT_EQ(result["runs"].size(), 2u);
        const double a = result["runs"][0]["score"], b = result["runs"][1]["score"];
        EXPECT_DOUBLE_EQ(result["median"].get<double>(), (a + b) / 2);
        EXPECT_DOUBLE_EQ(result["min"].get<double>(), std::min(a, b));
        EXPECT_DOUBLE_EQ(result["standard_deviation"].get<double>(), std::abs(a - b) / std::sqrt(2.0));
        EXPECT_DOUBLE_EQ(result["counted_seconds"].get<double>(),
                         result["runs"][0]["seconds"].get<double>() + result["runs"][1]["seconds"].get<double>());
        // Two runs bound the median only from min to max, with a coverage of a half.
        EXPECT_DOUBLE_EQ(result["interval_95"]["low"].get<double>(), std::min(a, b));
        EXPECT_DOUBLE_EQ(result["interval_95"]["high"].get<double>(), std::max(a, b));
        EXPECT_DOUBLE_EQ(result["interval_coverage"].get<double>(), 0.5);
    }
    EXPECT_DOUBLE_EQ(j["results"][0]["speed_up"].get<double>(), 1.0);
    EXPECT_FALSE(j["single_thread"].contains("speed_up"));
    // Every row of the renderer renders the same picture; the single-threaded program its own.
    EXPECT_EQ(j["results"][0]["picture_sha256"], j["results"][1]["picture_sha256"]);
    EXPECT_NE(j["single_thread"]["picture_sha256"], j["results"][0]["picture_sha256"]);
    if (std::filesystem::exists("/proc/loadavg")) {
        EXPECT_EQ(j["machine"]["load_average_after"].size(), 3u);
    }
}

TEST(Bench, TextShowsTheConfigurationFirstThenTheScalingTableAndASummary) {
    const e2e::Run r = runCommand("--bench --mode vga --runs 1 --min-time 0.001 --threads 1,2 --reference", "text");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t configuration = r.out.find("ray query: reference (SIMD none)");
    const size_t table = r.out.find("threads  pixels/second  95% interval     speed-up  per thread");
    const size_t single = r.out.find("single-thread score: ");
    const size_t summary = r.out.find("summary: vga, reference ray query, single-thread score ");
    EXPECT_EQ(r.out.rfind("lumenrun ", 0), 0u) << r.out;
    EXPECT_LT(configuration, table) << r.out;
    EXPECT_LT(table, single) << r.out;
    EXPECT_LT(single, summary) << r.out;
    EXPECT_NE(summary, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("presents the whole frame after every tile", single), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" on 1 thread, ", summary), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n      2  ", table), std::string::npos) << r.out;  // the table's row of 2 threads
}

TEST(Bench, MachinesThatCannotGiveTheModeFailBeforeAnyRun) {
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    } cases[] = {
        {"--mode 1280x1024x32", 2, "offers 320x240x32, 320x240x24, 320x240x16, 640x480x32"},
        {"--card rgb555 --mode 320x240x16", 2, "offers 320x240x32, 320x240x24, 640x480x32"},
        {"--card novbe --mode 640x480x32", 2, "it offers vga"},
        {"--mode 640x480", 2, "--mode must be WxHxBPP"},
        {"--card vbe12 --mode 640x480x32", 1, "VBE 1.2 and the program sets VESA modes only with VBE 2.0"},
        {"--card noset --mode 320x240x32", 1, "refuses to set the mode"},
        {"--fault nomemory --mode 320x240x32", 1, "no memory for the mode's back buffer"},
        {"--fault clockstill --mode vga", 1, "timer stands still"},
        {"--runs 0x2", 2, "is not a decimal number"},
        {"--min-time 0", 2, "--min-time must be seconds above 0"},
        {"--min-time 0.0", 2, "--min-time must be seconds above 0"},
        {"--min-time 3601", 2, "--min-time must be seconds above 0"},
        {"--min-time 1e9", 2, "--min-time"},
        {"--min-time -1", 2, "--min-time"},
        {"--min-time soon", 2, "--min-time"},
        {"--output missing/result.json --mode vga", 3, "missing/result.json"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const e2e::Run r = runCommand(std::string("--bench --threads 1 ") + c.arguments, "check" + std::to_string(++i));
        EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
        EXPECT_EQ(lines(r.err), 1) << c.arguments << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.arguments;
    }
}

// A result as --bench --json writes it, with the fields --compare reads.
nlohmann::json result(const char* mode, std::vector<std::pair<int, double>> scores, const char* query = "fast") {
    nlohmann::json results = nlohmann::json::array();
    for (const auto& [threads, median] : scores)
        results.push_back({{"threads", threads}, {"median", median}, {"picture_sha256", threads == 1 ? "aa" : "bb"}});
    return {{"schema", "lumenrun-bench/2"}, {"mode", mode},       {"ray_query", {{"kind", query}}},
            {"machine", {{"cpu", "test cpu"}}}, {"results", results}};
}

TEST(Compare, TablesOfResultsAgainstTheFirst) {
    const std::filesystem::path folder = e2e::runsRoot() / "compare";
    std::filesystem::create_directories(folder / "folder.json");
    std::ofstream(folder / "base.json") << result("640x480x32", {{1, 100000}, {4, 350000}});
    std::ofstream(folder / "faster.json") << result("640x480x32", {{1, 150000}});
    std::ofstream(folder / "slower.json") << result("640x480x32", {{1, 90000}, {4, 340000}});
    std::ofstream(folder / "one.json") << result("640x480x32", {{1, 100000}});
    std::ofstream(folder / "all.json") << result("640x480x32", {{8, 400000}});
    std::ofstream(folder / "depth16.json") << result("640x480x16", {{1, 100000}});
    std::ofstream(folder / "reference.json") << result("640x480x32", {{1, 30000}}, "reference");
    nlohmann::json escape = result("640x480x32", {{1, 100000}});
    escape["machine"]["cpu"] = "\x1b[2Jcpu\r";
    std::ofstream(folder / "escape.json") << escape;
    std::ofstream(folder / "schema5.json") << R"({"schema":5})";
    nlohmann::json picture = result("640x480x32", {{1, 100000}});
    picture["results"][0]["picture_sha256"] = 1;
    std::ofstream(folder / "picture1.json") << picture;
    std::ofstream(folder / "broken.json") << R"({"schema": )";

    const e2e::Run three = runCommand("--compare base.json faster.json slower.json", "compare");
    ASSERT_EQ(three.status, 0) << three.err;
    EXPECT_NE(three.out.find("base: base.json"), std::string::npos) << three.out;
    EXPECT_NE(three.out.find("150000 (1.500)"), std::string::npos) << three.out;
    EXPECT_NE(three.out.find("340000 (0.971)"), std::string::npos) << three.out;

    const e2e::Run scaling = runCommand("--compare one.json - <all.json", "compare");
    ASSERT_EQ(scaling.status, 0) << scaling.err;
    EXPECT_NE(scaling.out.find("400000 (4.000*)"), std::string::npos) << scaling.out;
    EXPECT_NE(scaling.out.find("a scaling comparison"), std::string::npos) << scaling.out;

    const e2e::Run escaped = runCommand("--compare base.json escape.json", "compare");
    EXPECT_NE(escaped.out.find("\\x1B[2Jcpu\\x0D"), std::string::npos) << escaped.out;
    EXPECT_EQ(escaped.out.find(''), std::string::npos);

    struct Case {
        const char* arguments;
        int status;
        const char* says;  // on standard error
    } cases[] = {
        {"--compare base.json slower.json --fail-below 0.95", 4, "slower.json's single-thread program scores 0.900 of the base"},
        {"--compare base.json slower.json --fail-below 0.8", 0, ""},
        {"--compare one.json depth16.json", 4, "depth16.json has mode 640x480x16, one.json 640x480x32"},
        {"--compare one.json depth16.json --force", 0, "warning: depth16.json has mode"},
        {"--compare one.json reference.json", 4, "has ray query reference"},
        {"--compare one.json schema5.json", 3, "schema5.json is not a lumenrun --bench result (schema 5)"},
        {"--compare one.json picture1.json", 3, "picture1.json has a picture_sha256 at 1 thread that is not text"},
        {"--compare one.json folder.json", 3, "folder.json: a folder, not a result"},
        {"--compare one.json missing.json", 3, "missing.json: cannot be read (No such file or directory)"},
        {"--compare one.json broken.json", 3, "is not a JSON object"},
        {"--compare - - <one.json", 2, "only once"},
        {"--compare one.json", 2, "--compare"},
        {"--compare one.json faster.json --fail-below 0x1", 2, "is not a decimal number"},
    };
    for (const Case& c : cases) {
        const e2e::Run r = runCommand(c.arguments, "compare");
        EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
        if (c.status == 2 || c.status == 3) {
            EXPECT_EQ(lines(r.err), 1) << c.arguments << ": " << r.err;
            EXPECT_EQ(r.out, "") << c.arguments;
        }
    }
}

TEST(CommandLine, BadValuesAreUsageErrorsShownEscaped) {
    const struct {
        const char* option;
        const char* value;  // given quoted, as typed
        const char* says;
    } cases[] = {
        {"--script", "nof\x1bile", "File does not exist: nof\\x1Bile"},
        {"--script", ".", "File is actually a directory: ."},
        {"--bench --runs", "1\x1b[2J\a", "'1\\x1B[2J\\x07' is not a decimal number"},
        {"--card", "\x1b[2J", "--card: \\x1B[2J not in"},
        {"--bench --mode", "\x1b]0;t\a", "not '\\x1B]0;t\\x07'"},
        {"--render x.png --size", "\u202e" "4x4", "--size '\\xE2\\x80\\xAE4x4'"},
        {"", "--\x1b[31m", "not expected: --\\x1B[31m"},
        {"--bench --output", "", "--output needs a file name"},
        {"--bench --threads", "1,,2", "'1,,2' has an empty count"},
        {"--bench --json --threads", ",", "',' has an empty count"},
        {"--bench --threads", "1,2000", "'2000' is not a count from 0 to 1024"},
    };
    for (const auto& c : cases) {
        const std::string arguments = std::string(c.option) + " " + e2e::quoted(c.value);
        const e2e::Run r = runCommand(arguments, "usage");
        EXPECT_EQ(r.status, 2) << arguments << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << arguments << ": " << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << arguments;
        EXPECT_EQ(lines(r.err), 1) << arguments << ": " << r.err;
    }
    // Help shows no default that the option itself refuses.
    const e2e::Run help = runCommand("--help", "usage");
    EXPECT_EQ(help.out.find("=0"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--render FILE"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("for the interactive program, --render and --bench"), std::string::npos) << help.out;
}

TEST(Compare, ResultsNoBenchCouldGiveAndRatiosNoCheckCanUse) {
    const std::filesystem::path folder = e2e::runsRoot() / "compare-edges";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "zero.json") << result("vga", {{1, 0}});
    std::ofstream(folder / "one.json") << result("vga", {{1, 1}});
    std::ofstream(folder / "huge.json") << result("vga", {{1, 1e30}});
    std::vector<std::pair<int, double>> counts;
    for (int t = 1; t <= 1026; ++t) counts.push_back({t, 1000});
    std::ofstream(folder / "many.json") << result("vga", counts);
    counts.pop_back();
    std::ofstream(folder / "most.json") << result("vga", counts);

    const e2e::Run zero = runCommand("--compare zero.json one.json --fail-below 0.5", "compare-edges");
    EXPECT_EQ(zero.status, 4) << zero.err;
    EXPECT_NE(zero.err.find("one.json's single-thread program cannot be held to --fail-below: the base scores 0 there"),
              std::string::npos)
        << zero.err;
    EXPECT_EQ(runCommand("--compare zero.json one.json", "compare-edges").status, 0);

    const e2e::Run huge = runCommand("--compare one.json huge.json", "compare-edges");
    EXPECT_EQ(huge.status, 0) << huge.err;
    EXPECT_NE(huge.out.find("(1e+30)"), std::string::npos) << huge.out;

    const e2e::Run many = runCommand("--compare one.json many.json", "compare-edges");
    EXPECT_EQ(many.status, 3) << many.err;
    EXPECT_NE(many.err.find("many.json has 1026 results, more than the 1025 thread counts a bench can measure"),
              std::string::npos)
        << many.err;
    const e2e::Run most = runCommand("--compare most.json most.json", "compare-edges");
    EXPECT_EQ(most.status, 0) << most.err;
    EXPECT_NE(most.out.find("at 1025 threads"), std::string::npos);
}

TEST(Output, LostStandardOutputIsAnInputOutputFailure) {
    for (const char* arguments : {"--bench --mode vga --runs 1 --min-time 0.001 --threads 1 --json", "--help", "--version"}) {
        for (const char* redirect : {">/dev/full 2>stderr.txt", ">&- 2>stderr.txt"}) {
            const e2e::Run r = runCommand(arguments, "lost", redirect);
            EXPECT_EQ(r.status, 3) << arguments << " " << redirect << ": " << r.err;
            EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << arguments << ": " << r.err;
        }
    }
}

TEST(Threads, AnInteractiveRunWithMoreThanOneSaysHowManyRendered) {
    const std::string leave = std::string("key Enter\nwait frames 1\n") + e2e::leaveAndCapture;
    const e2e::Run two = e2e::run(leave, "--skip-waits --threads 2");
    EXPECT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(two.err, "lumenrun: this run rendered on 2 threads (--threads 1 is the single-threaded score)\n");
    const e2e::Run one = e2e::run(leave, "--skip-waits --threads 1");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");
}

TEST(ExitStatus, OneTableInHelpManPageAndReadme) {
    const e2e::Run help = runCommand("--help", "help");
    ASSERT_EQ(help.status, 0);
    const std::string man = e2e::readFile(std::string(LUMEN_SOURCE_DIR) + "/docs/lumenrun.1");
    const std::string readme = e2e::readFile(std::string(LUMEN_SOURCE_DIR) + "/README.md");
    struct Status {
        const char* code;
        const char* meaning;
    } statuses[] = {
        {"0", "success"},
        {"1", "the program's own fatal error, or a benchmark run that gave no score"},
        {"2", "a usage error, or an input script that cannot go on"},
        {"3", "an input or output failure (a file or standard output)"},
        {"4", "--compare refused the results, or a result fell below --fail-below"},
        {"128+n", "ended by signal n"},
    };
    for (const Status& s : statuses) {
        EXPECT_NE(help.out.find(std::string(s.code) + " ") , std::string::npos) << s.code;
        EXPECT_NE(help.out.find(s.meaning), std::string::npos) << s.meaning;
        EXPECT_NE(readme.find("| " + std::string(s.code) + " | " + s.meaning + " |"), std::string::npos) << s.meaning;
        // The man page escapes its hyphens.
        std::string escaped;
        for (const char* c = s.meaning; *c; ++c) escaped += *c == '-' ? std::string("\\-") : std::string(1, *c);
        EXPECT_NE(man.find(".B " + std::string(s.code) + "\n" + escaped + "\n"), std::string::npos) << s.meaning;
    }
}

}  // namespace
