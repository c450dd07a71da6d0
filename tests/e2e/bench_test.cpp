// The unattended benchmark (--bench) and the comparison of two results (--compare).

#include <nlohmann/json.hpp>

#include "tests/e2e/e2e.h"

namespace {

// Runs lumenrun with `arguments` only (no script, nothing shown) in a scratch folder.
e2e::Run runCommand(const std::string& arguments, const std::string& scratch) {
    e2e::Run r;
    r.folder = e2e::runsRoot() / scratch;
    std::filesystem::create_directories(r.folder);
    const std::string command = "cd " + e2e::quoted(r.folder.string()) + " && " + e2e::quoted(LUMENRUN_BINARY) + " " +
                                arguments + " >stdout.txt 2>stderr.txt";
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = e2e::readFile(r.folder / "stdout.txt");
    r.err = e2e::readFile(r.folder / "stderr.txt");
    return r;
}

bool isSha256(const nlohmann::json& v) {
    if (!v.is_string() || v.get<std::string>().size() != 64) return false;
    return v.get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(Bench, JsonResultOfTheRunsAfterAWarmUp) {
    const e2e::Run r = runCommand("--bench --mode 320x240x32 --runs 1 --json", "json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);  // nothing but the one object
    EXPECT_EQ(j["schema"], "lumenrun-bench/1");
    EXPECT_EQ(j["mode"], "320x240x32");
    EXPECT_EQ(j["threads"], 1);
    EXPECT_EQ(j["samples_per_pixel"], 8);
    EXPECT_TRUE(isSha256(j["scene_sha256"])) << j["scene_sha256"];
    EXPECT_TRUE(isSha256(j["picture_sha256"])) << j["picture_sha256"];
    for (const char* key : {"version", "build", "cpu", "compiler", "build_type"}) EXPECT_TRUE(j[key].is_string()) << key;
    EXPECT_GE(j["cores"].get<int>(), 1);
    ASSERT_EQ(j["scores"].size(), 1u);
    const double score = j["scores"][0].get<double>();
    EXPECT_GT(score, 0.0);
    EXPECT_EQ(j["median"].get<double>(), score);
    EXPECT_EQ(j["min"].get<double>(), score);
    EXPECT_EQ(j["max"].get<double>(), score);
    EXPECT_EQ(r.err, "");  // no progress line when standard error is no terminal
}

TEST(Bench, ModesTheCardDoesNotOfferAreUsageErrors) {
    struct Case {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"--bench --mode 1280x1024x32", "offers 320x240x32, 320x240x24, 320x240x16, 640x480x32"},
        {"--bench --card rgb555 --mode 320x240x16", "offers 320x240x32, 320x240x24, 640x480x32"},
        {"--bench --card novbe --mode 640x480x32", "it offers vga"},
        {"--bench --mode 640x480", "--mode must be WxHxBPP"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const e2e::Run r = runCommand(c.arguments, "usage" + std::to_string(++i));
        EXPECT_EQ(r.status, 2) << c.arguments;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.arguments << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.arguments;
    }
}

nlohmann::json result(double median, const char* picture) {
    return {{"schema", "lumenrun-bench/1"}, {"mode", "640x480x32"}, {"threads", 1},     {"scores", {median}},
            {"median", median},            {"min", median},        {"max", median},    {"cpu", "test cpu"},
            {"picture_sha256", picture}};
}

TEST(Compare, SideBySideWithTheRatio) {
    const std::filesystem::path folder = e2e::runsRoot() / "compare";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.json") << result(100000, "aa");
    std::ofstream(folder / "b.json") << result(150000, "aa");
    std::ofstream(folder / "other.json") << result(150000, "bb");
    nlohmann::json schema = result(150000, "aa");
    schema["schema"] = "lumenrun-bench/0";
    std::ofstream(folder / "schema.json") << schema;
    std::ofstream(folder / "broken.json") << "{\"schema\": ";

    const e2e::Run same = runCommand("--compare a.json b.json", "compare");
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find("100000"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("150000"), std::string::npos) << same.out;
    EXPECT_NE(same.out.find("1.500"), std::string::npos) << same.out;

    struct Case {
        const char* arguments;
        int status;
    } cases[] = {
        {"--compare a.json other.json", 2},
        {"--compare a.json other.json --force", 0},
        {"--compare a.json schema.json", 2},
        {"--compare schema.json a.json --force", 2},
        {"--compare a.json broken.json", 2},
        {"--compare a.json missing.json", 2},
    };
    for (const Case& c : cases) {
        const e2e::Run r = runCommand(c.arguments, "compare");
        EXPECT_EQ(r.status, c.status) << c.arguments << ": " << r.err;
        if (c.status == 2) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.arguments << ": " << r.err;
            EXPECT_EQ(r.out, "") << c.arguments;
        }
    }
}

}  // namespace
