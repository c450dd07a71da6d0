// A long run of the real program in its SDL window on a virtual X display of the test's own:
// navigation keys, mouse drags (look and fly) and view resets over and over in 640x480x32, while
// the resident memory of the process is sampled. After a warm-up the memory must stay within 1 MB
// of what it was then, every reset's pass must show a score, the window's scan-out must never
// fail to show a picture, and the run must end normally. The suite runs it for about 40 seconds;
// scripts/soak.sh runs the same test for longer (LUMEN_SOAK_SECONDS) and then also holds the
// scores to a spread around their median and allows no display interval lost. Without Xvfb the
// run is headless and the scan-out is not checked.

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <regex>
#include <thread>

#include "tests/e2e/screen_score.h"
#include "tests/e2e/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A sanitizer build runs several times slower and keeps freed memory in quarantine, so it runs
// shorter cycles for a shorter time and leaves the memory to LeakSanitizer at the exit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
constexpr int tilesPerCycle = sanitized ? 100 : 400;

// One cycle: a navigation key (a preview, then the refinement restarts), a left and a right
// drag, a reset, then tilesPerCycle tiles of the pass after it and a capture of their score.
std::string cycle(int n) {
    return "key w\nwait frames 20\n"
           "mouse 320 100 1\nwait frames 5\nmouse 360 120 1\nwait frames 5\nmouse 360 120 0\nwait frames 5\n"
           "mouse 300 90 2\nwait frames 5\nmouse 280 80 2\nwait frames 5\nmouse 280 80 0\nwait frames 5\n"
           "key r\nwait frames " + std::to_string(tilesPerCycle) + "\nframe score-" + std::to_string(n) + ".raw\n";
}

std::string soakScript(int cycles) {
    std::string s = "wait input\nkey Down Down Down Enter\n";  // 640x480 (32 bpp)
    for (int n = 0; n < cycles; ++n) s += cycle(n);
    return s + e2e::leaveAndCapture;
}

// Resident memory of a process in kB, 0 when it is gone.
long residentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct Soak {
    int status = -1;
    double seconds = 0;
    std::vector<std::pair<double, long>> memory;  // (seconds since start, kB)
    std::vector<std::string> scores;              // one per cycle, "" when none could be read
    std::vector<double> scoreTimes;               // when each score capture was seen
};

// The window's scan-out counts, from the line --scanout-stats prints at the end of the run.
struct ScanOut {
    uint64_t intervals = 0, pictures = 0, newFrames = 0, lost = 0, behind = 0, failed = 0;
};

std::optional<ScanOut> scanOutCounts(const std::string& standardError) {
    static const std::regex line(
        R"(lumenrun: window scan-out: (\d+) intervals, (\d+) pictures shown \((\d+) new frames\), (\d+) lost \((\d+) behind, (\d+) failed\))");
    std::smatch m;
    if (!std::regex_search(standardError, m, line)) return std::nullopt;
    const auto n = [&](int i) { return std::stoull(m[i].str()); };
    return ScanOut{n(1), n(2), n(3), n(4), n(5), n(6)};
}

// A picture must never fail to show, and the program's frames must reach the window.
void checkScanOut(const std::string& standardError, bool longForm) {
    const std::optional<ScanOut> c = scanOutCounts(standardError);
    ASSERT_TRUE(c) << "no scan-out counts from the window:\n" << standardError;
    std::cout << "soak: window scan-out: " << c->intervals << " intervals, " << c->pictures << " pictures shown ("
              << c->newFrames << " new frames), " << c->lost << " lost (" << c->behind << " behind, " << c->failed
              << " failed)" << std::endl;
    EXPECT_EQ(c->failed, 0u) << "the window could not show a picture";
    EXPECT_GT(c->newFrames, 0u) << "the window showed no frame of the program's";
    EXPECT_LE(c->pictures + c->lost, c->intervals) << "an interval counted twice";
    // Falling behind is a matter of scheduling: in the suite, on a loaded two-core machine running
    // tests side by side, the window's thread may wait a whole interval for a core now and then,
    // which says nothing of the program. The long run, on cores of its own, allows none.
    if (longForm) {
        EXPECT_EQ(c->lost, 0u) << "display intervals lost";
    }
}

// Runs `cycles` cycles in `folder`, reading and removing each score capture as it appears; in the
// window on `display`, or headless when that is empty.
Soak runSoak(const std::filesystem::path& folder, int cycles, bool report, const std::string& display) {
    std::ofstream(folder / "script.txt") << soakScript(cycles);
    Soak soak;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (display.empty())
            execl(LUMENRUN_BINARY, LUMENRUN_BINARY, "--video", "none", "--skip-waits", "--script", "script.txt", nullptr);
        e2e::runOnXDisplay(display);
        // At scale 1 the window shows the mode's own pixels: the least work for its thread.
        execl(LUMENRUN_BINARY, LUMENRUN_BINARY, "--video", "sdl", "--scale", "1", "--scanout-stats", "--skip-waits",
              "--script", "script.txt", nullptr);
        _exit(127);
    }
    auto nextReport = start + 60s;
    for (int next = 0;;) {
        const double now = std::chrono::duration<double>(Clock::now() - start).count();
        int raw = 0;
        const bool ended = waitpid(pid, &raw, WNOHANG) == pid;
        if (!ended) soak.memory.emplace_back(now, residentKb(pid));
        for (std::filesystem::path capture; next < cycles && std::filesystem::exists(capture = folder / ("score-" + std::to_string(next) + ".raw")); ++next) {
            const auto score = e2e::screenScore(e2e::readFrame32(capture, 640, 480));
            soak.scores.push_back(score.value_or(""));
            soak.scoreTimes.push_back(now);
            std::filesystem::remove(capture);
        }
        if (report && Clock::now() >= nextReport) {
            nextReport += 60s;
            std::cout << "soak: " << int(now / 60 + 0.5) << " min: " << soak.memory.back().second << " kB resident, "
                      << next << " cycles, last score " << (soak.scores.empty() ? "-" : soak.scores.back()) << std::endl;
        }
        if (ended) {
            soak.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            soak.seconds = now;
            return soak;
        }
        std::this_thread::sleep_for(250ms);
    }
}

TEST(Soak, MemoryStaysFlatAndEveryPassShowsAScore) {
    const char* asked = std::getenv("LUMEN_SOAK_SECONDS");
    const double seconds = asked ? std::atof(asked) : sanitized ? 10.0 : 40.0;
    const bool longForm = asked != nullptr;
    const e2e::ScratchFolder scratch("soak");
    const std::filesystem::path folder = scratch.path();

    e2e::XDisplay x = e2e::startXDisplay();
    if (x.name.empty()) {
        std::cout << "soak: " << x.whyNot << ": running headless, the window's scan-out unchecked" << std::endl;
    } else if (std::system(("DISPLAY=" + x.name + " xdotool mousemove 0 0 >/dev/null 2>&1").c_str()) != 0) {
        // Only the script is to move the mouse, so the X pointer waits in a corner, off the window.
        std::cout << "soak: the X pointer could not be moved off the window" << std::endl;
    }

    // A few cycles tell how many fill the time on this machine: the time between their first and
    // last score, without the start and the closing (more cycles for the long form, which is to
    // fill its time closely). LeakSanitizer cannot judge a run in the window (see runOnXDisplay),
    // so a sanitizer build runs its one probe cycle headless, where it can.
    const int probeCycles = longForm ? 10 : sanitized ? 1 : 3;
    const Soak probe = runSoak(folder, probeCycles, false, sanitized ? "" : x.name);
    ASSERT_EQ(probe.status, 0) << e2e::readFile(folder / "stderr.txt");
    ASSERT_EQ(int(probe.scoreTimes.size()), probeCycles);
    const double cycleSeconds = probeCycles > 1
        ? (probe.scoreTimes.back() - probe.scoreTimes.front()) / (probeCycles - 1) : probe.seconds;
    const int cycles = std::max(3, int(seconds / std::max(cycleSeconds, 0.01)));
    const Soak soak = runSoak(folder, cycles, longForm, x.name);
    e2e::stopXDisplay(x);
    const std::string standardError = e2e::readFile(folder / "stderr.txt");
    ASSERT_EQ(soak.status, 0) << standardError;
    EXPECT_NE(e2e::readText(folder / "closing.txt").find("Thank you"), 0);

    if (x.whyNot.empty()) checkScanOut(standardError, longForm);

    // Frame captures and snapshots come and go, so the process's resident memory has short
    // peaks; a leak raises its floor. The floor of each ten-second window after the warm-up (the
    // first minute, or the first third of a shorter run) must stay within 1 MB of the floor of
    // the warm-up's second half.
    const double warmUp = std::min(60.0, soak.seconds / 3);
    const auto floorOf = [&](double from, double to) {
        long lowest = 0;
        for (const auto& [t, kb] : soak.memory)
            if (t >= from && t < to && kb > 0) lowest = lowest == 0 ? kb : std::min(lowest, kb);
        return lowest;
    };
    const long baseline = floorOf(warmUp / 2, warmUp);
    long highest = baseline;
    std::string series;
    // Up to the last cycle's score: after it the program leaves graphics mode and shows its
    // closing screen, which is the end of the run, not its steady state.
    const double cyclesEnd = soak.scoreTimes.empty() ? soak.seconds : soak.scoreTimes.back();
    for (double from = warmUp; from < cyclesEnd; from += 10) {
        const long floor = floorOf(from, std::min(from + 10, cyclesEnd));
        if (floor == 0) continue;
        highest = std::max(highest, floor);
        series += " " + std::to_string(int(from)) + "s:" + std::to_string(floor);
    }
    std::cout << "soak: " << cycles << " cycles in " << int(soak.seconds) << " s; resident " << baseline
              << " kB after the warm-up, floors later at most " << highest << " kB" << std::endl;
    for (const double minute : {1.0, 10.0, 30.0})
        for (const auto& [t, kb] : soak.memory)
            if (t >= minute * 60) {
                std::cout << "soak: resident at " << minute << " min: " << kb << " kB" << std::endl;
                break;
            }
    if (!sanitized) {
        EXPECT_LE(highest - baseline, 1024) << "resident memory grew by more than 1 MB after the warm-up; floors (kB):"
                                        << series;
    }

    ASSERT_EQ(int(soak.scores.size()), cycles);
    std::vector<double> values;
    for (size_t i = 0; i < soak.scores.size(); ++i) {
        EXPECT_NE(soak.scores[i], "") << "cycle " << i << ": no score on the screen";
        EXPECT_NE(soak.scores[i], "0") << "cycle " << i;
        if (!soak.scores[i].empty()) values.push_back(std::atof(soak.scores[i].c_str()));
    }
    if (longForm && !values.empty()) {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        std::cout << "soak: scores min " << sorted.front() << ", median " << median << ", max " << sorted.back() << std::endl;
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_TRUE(values[i] >= median * 0.5 && values[i] <= median * 1.5) << "cycle " << i << ": score " << values[i]
                                                                                 << " against the median " << median;
    }
}

}  // namespace
