// Unattended benchmark runs (--bench) and the comparison of two results (--compare).
//
// Every run powers the emulated PC on afresh and runs the DOS program on it from its start
// screen, in this process, as a user would: the keys go into the keyboard buffer (Down to the
// chosen menu entry and Enter, or a key at the fallback notice), the whole-second waits are
// skipped, and after the first complete pass over all tiles Esc and, in a later pass, Enter
// leave the loop. The score is read off the closing screen, exactly what the program prints.
// Between runs everything program-wide that outlives a run is put back: the machine, the
// renderer's generator (so every run renders the same picture) and the VBE driver's state.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/menu.h"
#include "app/program.h"
#include "app/refine.h"
#include "app/workers.h"
#include "assets/assets.h"
#include "host/frontend.h"
#include "host/input_file.h"
#include "host/options.h"
#include "host/printable.h"
#include "host/sha256.h"
#include "host/version.h"
#include "pc/machine.h"
#include "render/random.h"
#include "scene/camera.h"
#include "video/vbe.h"

#ifndef LUMEN_BUILD_TYPE
// Stands in when the build defines no type of its own, so buildType() has text to report either
// way.
#define LUMEN_BUILD_TYPE "unknown"
#endif

namespace {

// Written into each JSON result and compared in full by readResult, so changing this text makes
// results saved earlier unreadable to --compare.
constexpr char benchSchema[] = "lumenrun-bench/1";

// A mode as the command line names it: "640x480x32", or "vga" (width 0).
struct BenchMode {
    // Zero doubles as the mark for vga, so parseBenchMode refuses a typed width of 0; otherwise
    // "0x480x32" would pass for vga.
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;

    bool vga() const { return width == 0; }
    // Rebuilds the text from the numbers, which gives one spelling per mode: "0640x480x32" parses
    // to 640 and comes back as "640x480x32". Matching against the menu relies on this.
    std::string name() const {
        return vga() ? "vga" : std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bitsPerPixel);
    }
    // The size the program renders at: the mode's, or 320 x 240 in mode 13h.
    int renderWidth() const { return vga() ? 320 : width; }
    int renderHeight() const { return vga() ? 240 : height; }
};

// Only the form is checked here. Whether the card has such a mode is settled in runBenchCommand,
// by looking the name up among the menu entries.
std::optional<BenchMode> parseBenchMode(const std::string& text) {
    if (text == "vga") return BenchMode{};
    // Three numbers of digits only, joined by "x".
    BenchMode m;
    int* fields[3] = {&m.width, &m.height, &m.bitsPerPixel};
    // Reading position shared by all three numbers; each round continues where the last one
    // stopped.
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        // The bounds test must come first, since the second half reads a character and also steps
        // past it.
        if (i > 0 && (at >= text.size() || text[at++] != 'x')) return std::nullopt;
        // At most five digits are taken, so a field stays at or below 99999 and cannot overflow an
        // int. A sixth digit is left in place and fails the next "x" test or, in the last field,
        // the end test.
        const size_t first = at;
        while (at < text.size() && at - first < 5 && text[at] >= '0' && text[at] <= '9') *fields[i] = *fields[i] * 10 + (text[at++] - '0');
        // No digit was read, as in "640xx32".
        if (at == first) return std::nullopt;
    }
    // Leftover text such as the "b" in "640x480x32b" is refused, not ignored.
    if (at != text.size() || m.width == 0) return std::nullopt;
    return m;
}

// "640x480 (32 bpp)" -> 640x480x32, "VGA fallback" -> vga.
BenchMode modeOfEntry(const std::string& entry) {
    BenchMode m;
    // A count of 3 means all the numbers were read. Anything less resets the whole mode, because a
    // partial match may already have filled in the width and would no longer read as vga.
    if (std::sscanf(entry.c_str(), "%dx%d (%d bpp)", &m.width, &m.height, &m.bitsPerPixel) != 3) m = BenchMode{};
    return m;
}

pc::MachineProfile benchProfile(const HostOptions& options) {
    pc::MachineProfile profile;
    pc::parseCard(options.card, profile.card);
    profile.mouse = !options.noMouse;
    profile.skipWaits = true;
    pc::parseFault(options.fault, profile.fault);  // checked by the command line
    return profile;
}

// What the card offers: the program's own menu entries, or nothing when the VESA BIOS does
// not answer (the program then shows its fallback notice).
struct CardOffer {
    bool menu = false;
    std::vector<std::string> entries;
};
// Passes the result from probeCard to offerOf: probeCard runs on the machine as a plain function
// without arguments and returns just a status.
CardOffer probedOffer;

int probeCard() {
    // Cleared first, so a card that does not answer leaves no menu and no entries from an earlier
    // probe.
    probedOffer = {};
    if (const VbeInfoBlock* info = vbeGetInfo()) {
        probedOffer.menu = true;
        probedOffer.entries = collectVesaModes(*info);
    }
    return 0;
}

// Called before the probe as well as before each run, so that what the probe changed in the driver
// does not reach the warm-up run.
void freshProgramState(const HostOptions& options) {
    pc::machineReset(benchProfile(options));
    programRandom() = Random{};
    vbeDriver = VbeDriverState{};
    currentMode = nullptr;
}

CardOffer offerOf(const HostOptions& options) {
    freshProgramState(options);
    // No driver exists yet, and the probe should type no keys and report no progress.
    pc::setMachineObserver(nullptr);
    pc::runOnMachine(probeCard);
    return probedOffer;
}

// A cell is two bytes with the character first, hence the doubled index: row 1, column 2 is at (80
// + 2) * 2 = 164. The text keeps its trailing blanks and is always 80 characters long.
std::string textRow(const pc::TextScreen& screen, int row) {
    std::string s;
    for (int column = 0; column < 80; ++column) s += char(screen.cells[size_t((row * 80 + column) * 2)]);
    return s;
}

struct RunResult {
    // Holds -1 until programExit or benchRun stores the real status; runBenchCommand treats any
    // value but 0 as a failed run.
    int status = -1;
    std::optional<double> score;
    std::string scoreLine;  // as the closing screen shows it
    std::string pictureHash;
};

// Types the keys of one run and watches it; every event also goes to the front end, if any.
class BenchDriver : public pc::MachineObserver {
public:
    // The offer is kept by reference and the front end by plain pointer, so both must outlive the
    // driver. The label is the driver's own copy.
    BenchDriver(const CardOffer& offer, int entry, int tileCount, std::string label, Frontend* frontend)
        : offer(offer), entry(entry), tileCount(tileCount), label(std::move(label)), frontend(frontend) {}

    RunResult result;

    // Steps through the run by its flags: menu or notice keys while in text, Esc once a pass is
    // complete, then Enter. A call handles at most one stage, and each flag keeps its keys from
    // being typed twice. While the first pass is still rendering, nothing is typed.
    void keyboardEmpty() override {
        if (!graphics) {
            typeAtTextScreen();
        } else if (passComplete && !escTyped) {
            pc::keyboardPush(27);  // shows the panel
            escTyped = true;
            // Remembers the frame count at Esc; Enter waits until it has grown. With Esc typed at
            // frame 2400, Enter goes in at the first call after frame 2401 is presented.
            escFrame = frames;
        } else if (escTyped && !enterTyped && frames > escFrame) {
            pc::keyboardPush(13);  // read in a later pass than Esc, so it leaves
            enterTyped = true;
        }
        if (frontend) frontend->keyboardEmpty();
    }
    void framePresented() override {
        ++frames;
        if (frames == 1) firstFrame = std::chrono::steady_clock::now();
        showProgress(false);
        if (frontend) frontend->framePresented();
    }
    // Hashes the bytes of the renderer's float pixels, not the screen. Just the first pass counts,
    // which makes the hash independent of how many more tiles are drawn before the program leaves.
    // Setting passComplete also lets keyboardEmpty type Esc and lets the score be read.
    void completePass(const float* pixels, uint32_t floatCount, uint32_t passes) override {
        if (passes == 1 && !passComplete) {
            result.pictureHash = sha256Hex(pixels, size_t(floatCount) * sizeof(float));
            passComplete = true;
        }
        if (frontend) frontend->completePass(pixels, floatCount, passes);
    }
    void waitBegins(unsigned seconds) override {
        // Waits before the first complete pass cannot belong to the closing screen, so the text is
        // left unread then.
        if (passComplete) readClosingScreen();
        if (frontend) frontend->waitBegins(seconds);
    }
    void waiting() override {
        if (frontend) frontend->waiting();
    }
    void leavingTextScreen() override {
        // Never reset within a run: from here on keyboardEmpty stops typing menu keys and turns to
        // Esc and Enter.
        graphics = true;
        if (frontend) frontend->leavingTextScreen();
    }
    void videoModeSet() override {
        if (frontend) frontend->videoModeSet();
    }
    void programExit(int status) override {
        result.status = status;
        // A second chance at the score, for a run in which no wait yielded one. It comes before
        // the last progress line so that the line can show it.
        if (passComplete && !result.score) readClosingScreen();
        showProgress(true);
        if (frontend) frontend->programExit(status);
    }

private:
    const CardOffer& offer;
    int entry;
    int tileCount;
    std::string label;
    Frontend* frontend;

    bool graphics = false;
    bool menuTyped = false;
    int noticeTests = 0;
    bool passComplete = false;
    bool escTyped = false;
    bool enterTyped = false;
    uint64_t escFrame = 0;
    uint64_t frames = 0;
    std::chrono::steady_clock::time_point firstFrame;
    std::chrono::steady_clock::time_point lastProgress;

    // The Down count assumes that the highlight starts on the first entry and that the menu has
    // the order probed earlier. Entry 2 gets Down, Down, Enter; entry 0 gets just Enter.
    void typeAtTextScreen() {
        if (offer.menu) {
            if (menuTyped) return;
            for (int i = 0; i < entry; ++i) pc::keyboardPushExtended(80);  // Down
            pc::keyboardPush(13);
            menuTyped = true;
        } else if (++noticeTests == 2) {
            // The notice first drops the keys typed before it, then waits for one.
            pc::keyboardPush(' ');
        }
    }

    // Searches all 25 rows, so the score may stand on any of them, but it must start the row. If
    // no row matches, the result is left as it was and the run counts as having no score.
    void readClosingScreen() {
        pc::ScreenSnapshot snapshot;
        pc::takeSnapshot(snapshot);
        for (int row = 0; row < 25; ++row) {
            const std::string text = textRow(snapshot.text, row);
            double score = 0;
            if (std::sscanf(text.c_str(), "Your score: %lf pixels/second", &score) == 1) {
                result.score = score;
                // Cuts the blanks that pad the row to 80 columns. The row has just matched, so a
                // last non-blank character exists.
                result.scoreLine = text.substr(0, text.find_last_not_of(' ') + 1);
            }
        }
    }

    // Redraws one line in place, and just on a terminal, so that redirected error output is not
    // filled with control codes. The last call skips the time limit and ends the line.
    void showProgress(bool last) {
        if (!isatty(STDERR_FILENO)) return;
        const auto now = std::chrono::steady_clock::now();
        // At most ten updates a second, since this is called for every tile presented.
        if (!last && now - lastProgress < std::chrono::milliseconds(100)) return;
        lastProgress = now;
        // Frames go on counting after the first pass, until Enter takes effect, so the number
        // shown is held at the tile count.
        const uint64_t done = std::min<uint64_t>(frames, uint64_t(tileCount));
        std::string text = label + ": tile " + std::to_string(done) + " of " + std::to_string(tileCount);
        if (result.score) {
            text += ", " + std::to_string(int64_t(*result.score + 0.5)) + " pixels/second";
        } else if (frames > 1) {
            // Until the closing screen says it, an estimate from the host's own clock.
            const double seconds = std::chrono::duration<double>(now - firstFrame).count();
            // The clock starts when the first tile is presented, so that tile is left out: 11
            // tiles after 2 seconds count as 10 tiles in 2 seconds, or 5 * pixelsPerTile.
            if (seconds > 0)
                text += ", about " + std::to_string(int64_t(double(done - 1) * pixelsPerTile / seconds)) +
                        " pixels/second";
        }
        std::fprintf(stderr, "\r\033[K%s%s", text.c_str(), last ? "\n" : "");
        std::fflush(stderr);
    }
};

// Runs the program once, warm-up included, and returns what the driver saw.
RunResult benchRun(const HostOptions& options, const CardOffer& offer, int entry, int tileCount,
                   const std::string& label) {
    std::unique_ptr<Frontend> frontend;
    // With "auto" or "none" there is no front end, and the program runs directly on the machine.
    if (options.video != "auto" && options.video != "none") frontend = makeFrontend(options);
    freshProgramState(options);
    BenchDriver driver(offer, entry, tileCount, label, frontend.get());
    pc::setMachineObserver(&driver);
    const int status = frontend ? frontend->run(programMain) : pc::runOnMachine(programMain);
    // The observer must be cleared before the driver goes out of scope, or the machine would keep
    // a pointer to a dead object.
    pc::setMachineObserver(nullptr);
    driver.result.status = status;
    return driver.result;
}

std::string cpuModel() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    return "unknown";
}

std::string compilerName() {
#if defined(__clang__)
    // Clang is tested first because it defines __GNUC__ as well and would otherwise be reported as
    // gcc.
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
    type += "+sanitize";
#endif
    return type;
}

int samplesPerPixel() {
    // A scene of its own, set up just to read the number from its header.
    Scene scene;
    Camera camera = initialCamera;
    initScene(scene, camera, std::nullopt);
    return scene.header.samplesPerPixel;
}

// Takes a copy, so sorting leaves the caller's scores in run order for the report. It needs at
// least one value. An odd count gives the middle one, an even count the mean of the middle two: 1,
// 3, 5, 9 gives 4.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string offeredList(const CardOffer& offer) {
    std::string list;
    if (!offer.menu) return "vga";
    for (const std::string& e : offer.entries) list += (list.empty() ? "" : ", ") + modeOfEntry(e).name();
    return list;
}

// Returns the exit status 2, so callers can print and leave in one statement.
int usageError(const std::string& message) {
    std::fprintf(stderr, "lumenrun: %s\n", message.c_str());
    return 2;
}

}  // namespace

// Returns 0 with a result, 1 when a run ended without a score, and 2 when the request cannot be
// met.
int runBenchCommand(const HostOptions& options) {
    const std::optional<BenchMode> mode = parseBenchMode(options.mode);
    if (!mode) return usageError("--mode must be WxHxBPP (for example 640x480x32) or vga, not '" + options.mode + "'");

    if (options.json && options.video == "terminal")
        return usageError("--json keeps standard output for the result; --video terminal would draw there too");

    const CardOffer offer = offerOf(options);
    // Stays -1 if the mode is not offered. Without a menu just vga can run; entry 0 is then merely
    // a valid value, as the notice takes a single key. With a menu, vga matches an entry whose
    // text does not parse as a mode.
    int entry = -1;
    if (!offer.menu) {
        if (mode->vga()) entry = 0;
    } else {
        for (size_t i = 0; i < offer.entries.size(); ++i)
            if (modeOfEntry(offer.entries[i]).name() == mode->name()) entry = int(i);
    }
    if (entry < 0)
        return usageError("the " + options.card + " card does not offer " + mode->name() +
                          "; it offers " + offeredList(offer));

    // Rounds up so that partly covered tiles at the right and bottom count: with 16 x 8 tiles,
    // 640x480 gives 40 * 60 = 2400.
    const int tileCount = ((mode->renderWidth() + tileWidth - 1) / tileWidth) *
                          ((mode->renderHeight() + tileHeight - 1) / tileHeight);
    std::vector<double> scores;
    std::string pictureHash;
    // Run 0 is the warm-up, so the loop makes one run more than asked. Its score is dropped, but
    // it must succeed like the others.
    for (int run = 0; run <= options.runs; ++run) {
        const std::string label = run == 0 ? "warm-up run" : "run " + std::to_string(run) + " of " + std::to_string(options.runs);
        const RunResult r = benchRun(options, offer, entry, tileCount, label);
        if (r.status != 0 || !r.score) {
            std::fprintf(stderr, "lumenrun: the %s ended without a score (status %d)\n", label.c_str(), r.status);
            return 1;
        }
        // The program falls back to mode 13h when the card cannot set the chosen mode.
        const bool ranVga = r.scoreLine.find("@ VGA") != std::string::npos;
        // A score from the other kind of mode would be filed under the wrong name, so the whole
        // command stops here.
        if (ranVga != mode->vga()) {
            return usageError("the " + options.card + " card lists " + mode->name() + " but cannot set it (" +
                              r.scoreLine + ")");
        }
        // The warm-up's picture is the reference. A later run that differs causes a warning but
        // keeps its score, and the result carries the warm-up's hash.
        if (pictureHash.empty()) pictureHash = r.pictureHash;
        if (r.pictureHash != pictureHash)
            std::fprintf(stderr, "lumenrun: warning: the %s rendered a different picture\n", label.c_str());
        if (run > 0) scores.push_back(*r.score);
    }

    const double med = median(scores);
    const double lo = *std::min_element(scores.begin(), scores.end());
    const double hi = *std::max_element(scores.begin(), scores.end());
    const int threads = renderThreads();  // as main set them from --threads

    if (options.json) {
        // The ordered kind keeps the keys in the order they are added below.
        nlohmann::ordered_json j;
        j["schema"] = benchSchema;
        j["version"] = lumenVersion();
        j["build"] = lumenGitRevision();
        j["mode"] = mode->name();
        j["threads"] = threads;
        j["samples_per_pixel"] = samplesPerPixel();
        j["scene_sha256"] = sha256Hex(builtinSceneImage, builtinSceneImageSize);
        j["cpu"] = cpuModel();
        // hardware_concurrency may return 0 when the number is unknown.
        j["cores"] = std::max(1u, std::thread::hardware_concurrency());
        j["compiler"] = compilerName();
        j["build_type"] = buildType();
        j["scores"] = scores;
        j["median"] = med;
        j["min"] = lo;
        j["max"] = hi;
        j["picture_sha256"] = pictureHash;
        std::printf("%s\n", j.dump(2).c_str());
        return 0;
    }
    std::printf("lumenrun %s (%s), %s, %d thread%s, %zu run%s after a warm-up run\n", lumenVersion(),
                lumenGitRevision(), mode->name().c_str(), threads, threads == 1 ? "" : "s", scores.size(),
                scores.size() == 1 ? "" : "s");
    for (size_t i = 0; i < scores.size(); ++i) std::printf("run %zu: %.0f pixels/second\n", i + 1, scores[i]);
    std::printf("median %.0f, min %.0f, max %.0f pixels/second\n", med, lo, hi);
    return 0;
}

namespace {

// A result is a few kilobytes; a file far larger is none.
constexpr size_t resultSizeLimit = 1 << 20;

std::optional<nlohmann::json> readResult(const std::string& path, std::string& error) {
    std::string text;
    if (!readInputFile(path, resultSizeLimit, "a result", text, error)) return std::nullopt;
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // line tests.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        error = printable(path) + " is not a JSON object";
        return std::nullopt;
    }
    if (j.value("schema", "") != benchSchema) {
        error = printable(path) + " is not a " + std::string(benchSchema) + " result (schema " +
                (j.contains("schema") ? j["schema"].dump() : "missing") + ")";
        return std::nullopt;
    }
    // runCompareCommand reads the medians as doubles without checking again, and that would throw
    // on a missing or non-number value.
    for (const char* key : {"median", "min", "max"})
        if (!j.contains(key) || !j[key].is_number()) {
            error = printable(path) + " has no number '" + key + "'";
            return std::nullopt;
        }
    return j;
}

// Formats one table cell: "-" for a missing key, strings without their quotes, floats rounded to
// whole numbers (1234.6 becomes "1235"), and arrays as rounded numbers with spaces between, where
// an element that is no number shows as 0.
std::string field(const nlohmann::json& j, const char* key) {
    if (!j.contains(key)) return "-";
    const nlohmann::json& v = j[key];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_float()) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f", v.get<double>());
        return text;
    }
    if (v.is_array()) {
        std::string s;
        for (const nlohmann::json& e : v) {
            char text[64];
            std::snprintf(text, sizeof text, "%.0f", e.is_number() ? e.get<double>() : 0.0);
            s += (s.empty() ? "" : " ") + std::string(text);
        }
        return s;
    }
    // Integers such as the thread count end up here and print as they stand.
    return v.dump();
}

}  // namespace

int runCompareCommand(const HostOptions& options) {
    std::string error;
    const std::optional<nlohmann::json> a = readResult(options.compareA, error);
    if (!a) return usageError(error);
    const std::optional<nlohmann::json> b = readResult(options.compareB, error);
    if (!b) return usageError(error);
    // A missing hash reads as empty, so two results that both lack one are compared, while one
    // with and one without are refused unless forced.
    if (a->value("picture_sha256", "") != b->value("picture_sha256", "") && !options.force)
        return usageError(options.compareA + " and " + options.compareB +
                          " rendered different pictures, so their scores measure different work (--force compares them anyway)");

    const char* keys[] = {"mode", "threads", "build", "build_type", "compiler", "cpu", "cores", "scores", "min", "max", "median"};
    // The first column grows to its longest cell or file name, so that the second lines up; the
    // second is last and needs no width.
    size_t widthA = options.compareA.size();
    for (const char* key : keys) widthA = std::max(widthA, field(*a, key).size());
    std::printf("%-18s %-*s  %s\n", "", int(widthA), options.compareA.c_str(), options.compareB.c_str());
    for (const char* key : keys)
        std::printf("%-18s %-*s  %s\n", key, int(widthA), field(*a, key).c_str(), field(*b, key).c_str());
    const double medianA = (*a)["median"].get<double>();
    const double medianB = (*b)["median"].get<double>();
    // Avoids dividing by zero. Above 1 means B is faster: medians of 1000 and 1250 print 1.250.
    if (medianA > 0)
        std::printf("%-18s %.3f\n", "ratio B / A", medianB / medianA);
    else
        std::printf("%-18s -\n", "ratio B / A");
    return 0;
}
