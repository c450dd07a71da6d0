// The --report page in a real browser: Debian's Chromium, headless, opens it from its file with
// no network, and its screenshot and its text show what the page promises.

#include <unistd.h>

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include <stb/stb_image.h>  // its implementation is in window_test.cpp

#include "tests/e2e/e2e.h"

namespace {

const std::string lumenrun = e2e::quoted(LUMENRUN_BINARY);
constexpr char chromium[] = "/usr/bin/chromium";
constexpr int shotWidth = 1280, shotHeight = 1400;

// Chromium as the tests start it: a fresh profile, nothing fetched in the background, and no
// network at all where the process may have a namespace of its own.
std::string chromiumCommand(const std::filesystem::path& folder, const std::string& what) {
    const bool isolated = std::system("unshare -n true >/dev/null 2>&1") == 0;
    return std::string(isolated ? "unshare -n " : "") + chromium +
           " --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update"
           " --disable-sync --user-data-dir=" + e2e::quoted((folder / "profile").string()) +
           (geteuid() == 0 ? " --no-sandbox" : "") + " --window-size=" + std::to_string(shotWidth) + "," +
           std::to_string(shotHeight) + " " + what + " " + e2e::quoted("file://" + (folder / "report.html").string());
}

TEST(Report, ChromiumShowsThePictureBothPlotsAndTheScores) {
    if (access(chromium, X_OK) != 0) GTEST_SKIP() << "no " << chromium << " (scripts/setup.sh release installs it)";
    const std::filesystem::path folder = e2e::runsRoot() / "report";
    const std::string bench = lumenrun + " --bench --mode 320x240x32 --runs 1 --min-time 0.001 --threads 1,2 --json";
    ASSERT_EQ(e2e::shell(folder, bench).status, 0);
    const e2e::Run last = e2e::shell(folder, bench + " --report report.html");
    ASSERT_EQ(last.status, 0) << last.err;

    const e2e::Run dom = e2e::shell(folder, chromiumCommand(folder, "--dump-dom"));
    ASSERT_EQ(dom.status, 0) << dom.err;
    std::string text = dom.out;
    for (size_t at; (at = text.find("\u202f")) != std::string::npos;) text.erase(at, 3);  // digit groups
    const nlohmann::json result = nlohmann::json::parse(last.out);
    for (const nlohmann::json& r : result["results"])
        EXPECT_NE(text.find(std::to_string(std::llround(r["median"].get<double>()))), std::string::npos) << r;
    EXPECT_NE(text.find("History: the median of each configuration over time (2 stored results)"), std::string::npos);

    const e2e::Run shot = e2e::shell(folder, chromiumCommand(folder, "--screenshot=" + e2e::quoted((folder / "shot.png").string())));
    ASSERT_EQ(shot.status, 0) << shot.err;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load((folder / "shot.png").c_str(), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, shotWidth);
    // The rendered picture: text and flat colours give a few hundred colours, the scene thousands.
    std::set<uint32_t> colours;
    // The plots stand side by side, each with its first series in the first colour of the palette.
    bool left = false, right = false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const stbi_uc* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            if (p[0] == 0x1f && p[1] == 0x5f && p[2] == 0xbf) (x < width / 2 ? left : right) = true;
        }
    stbi_image_free(pixels);
    EXPECT_GT(colours.size(), 2000u);
    EXPECT_TRUE(left && right) << "the plots' series are not both on the screenshot";
}

}  // namespace
