// Unattended benchmark runs (--bench).
//
// Every run powers the emulated PC on afresh and runs the DOS program on it from its start
// screen, in this process, as a user would: the keys go into the keyboard buffer (Down to the
// chosen menu entry and Enter, or a key at the fallback notice), the whole-second waits are
// skipped, and after the first complete pass over all tiles Esc and, in a later pass, Enter
// leave the loop. The score is read off the closing screen, exactly what the program prints.
// Between runs everything program-wide that outlives a run is put back: the machine, the
// renderer's generator (so every run renders the same picture) and the VBE driver's state.
// Before the first run the machine is probed as the program would find it, so a card or fault
// that cannot give the mode fails at once with the reason. The single-threaded program and the
// renderer at each thread count get warm-up runs and counted runs, taken in turns;
// host/commands/bench_report.cpp turns them into the text and JSON results.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/menu.h"
#include "app/program.h"
#include "app/refine.h"
#include "app/workers.h"
#include "host/commands/bench_picture.h"
#include "host/commands/bench_report.h"
#include "host/commands/history.h"
#include "host/commands/report.h"
#include "host/files/digest.h"
#include "host/exit_status.h"
#include "host/run/frontend.h"
#include "host/options.h"
#include "host/files/output.h"
#include "host/files/output_file.h"
#include "host/files/printable.h"
#include "host/files/png.h"
#include "host/processors.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "scene/camera.h"
#include "video/tobyte.h"
#include "video/vbe.h"

namespace {

// A mode as the command line names it: "640x480x32", or "vga" (width 0).
struct BenchMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;

    bool vga() const { return width == 0; }
    std::string name() const {
        return vga() ? "vga" : std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(bitsPerPixel);
    }
};

std::optional<BenchMode> parseBenchMode(const std::string& text) {
    if (text == "vga") return BenchMode{};
    // Three numbers of digits only, joined by "x".
    BenchMode m;
    int* fields[3] = {&m.width, &m.height, &m.bitsPerPixel};
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && (at >= text.size() || text[at++] != 'x')) return std::nullopt;
        const size_t first = at;
        while (at < text.size() && at - first < 5 && text[at] >= '0' && text[at] <= '9') *fields[i] = *fields[i] * 10 + (text[at++] - '0');
        if (at == first) return std::nullopt;
    }
    if (at != text.size() || m.width == 0) return std::nullopt;
    return m;
}

// "640x480 (32 bpp)" -> 640x480x32, "VGA fallback" -> vga.
BenchMode modeOfEntry(const std::string& entry) {
    BenchMode m;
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

// What the card offers, and why the asked mode cannot run, found as the program would find it
// and before any run: the program's own menu entries (none when the VESA BIOS does not answer,
// and the program shows its fallback notice), the VBE version, the mode set, the memory for the
// back buffer, and a timer that moves.
struct CardOffer {
    bool menu = false;
    std::vector<std::string> entries;
    std::string problem;  // empty when the mode can run
};

struct Probe {
    BenchMode mode;
    CardOffer offer;
};
Probe probe;

std::string vbeVersionText(uint16_t version) {
    return std::to_string(version >> 8) + "." + std::to_string((version >> 4 & 0xF) * 10 + (version & 0xF));
}

int probeMachine() {
    CardOffer& offer = probe.offer;
    const BenchMode& mode = probe.mode;
    const int64_t first = pc::clockTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (pc::clockTicks() == first) offer.problem = "the machine's timer stands still, so no score can be measured";

    const VbeInfoBlock* info = vbeGetInfo();
    if (!info) return 0;
    offer.menu = true;
    offer.entries = collectVesaModes();
    if (mode.vga() || !offer.problem.empty()) return 0;
    if (info->VbeVersion < 0x0200) {
        offer.problem = "the card's BIOS is VBE " + vbeVersionText(info->VbeVersion) +
                        " and the program sets VESA modes only with VBE 2.0 or later";
        return 0;
    }
    const uint16_t number = vbeFindMode(uint16_t(mode.width), uint16_t(mode.height), uint8_t(mode.bitsPerPixel));
    if (number == 0) return 0;  // not offered: the caller says so with the list
    if (vbeSetMode(number)) {
        vbeShutdown();
        return 0;
    }
    const size_t backBuffer = size_t(mode.width) * size_t(mode.height) * size_t((mode.bitsPerPixel + 1) / 8);
    if (void* block = pc::allocateMemory(backBuffer)) {
        pc::freeMemory(block);
        offer.problem = "the card refuses to set the mode (VBE function 4F02h fails)";
    } else {
        offer.problem = "the machine has no memory for the mode's back buffer (" + std::to_string(backBuffer) + " bytes)";
    }
    return 0;
}

// Everything program-wide that outlives a run, put back for the next one.
void freshProgramState(const HostOptions& options) {
    pc::machineReset(benchProfile(options));
    programReset();
}

CardOffer probeFor(const HostOptions& options, const BenchMode& mode) {
    freshProgramState(options);
    probe = Probe{mode, {}};
    pc::setMachineObserver(nullptr);
    pc::runOnMachine(probeMachine);
    return probe.offer;
}

// The size the program renders at in `mode` (320 x 240 in mode 13h) and its tiles, as the
// program itself sets them up.
struct RenderWork {
    int tiles = 0;
    int samplesPerPixel = 0;
    int width = 0, height = 0;  // the rendered picture
};
RenderWork renderWork(const BenchMode& mode) {
    Scene scene;
    Camera camera = initialCamera;
    std::optional<ModeSize> size;
    if (!mode.vga()) size = ModeSize{mode.width, mode.height};
    initScene(scene, camera, size);
    const TileGrid grid = makeTileGrid(scene.header.renderWidth, scene.header.renderHeight);
    return {int(grid.tileOrder.size()), scene.header.samplesPerPixel, scene.header.renderWidth, scene.header.renderHeight};
}

std::string textRow(const pc::TextScreen& screen, int row) {
    std::string s;
    for (int column = 0; column < 80; ++column) s += char(screen.cells[size_t((row * 80 + column) * 2)]);
    return s;
}

struct RunResult {
    int status = -1;
    std::optional<double> score;
    double seconds = 0;
    std::string scoreLine;  // as the closing screen shows it
    std::string pictureHash;
    std::vector<uint8_t> picture;  // the first complete pass as presented: 8-bit RGB, top row first
};

// Types the keys of one run and watches it; every event also goes to the front end, if any.
class BenchDriver : public pc::MachineObserver {
public:
    BenchDriver(const CardOffer& offer, int entry, int tileCount, std::string label, bool progress, Frontend* frontend)
        : offer(offer), entry(entry), tileCount(tileCount), label(std::move(label)), progress(progress),
          frontend(frontend) {}

    RunResult result;

    void keyboardEmpty() override {
        if (!graphics) {
            typeAtTextScreen();
        } else if (passComplete && !escTyped) {
            pc::keyboardPush(27);  // shows the panel
            escTyped = true;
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
        showProgress();
        if (frontend) frontend->framePresented();
    }
    void completePass(const float* pixels, uint32_t floatCount, uint32_t passes) override {
        if (passes == 1 && !passComplete) {
            result.pictureHash = sha256Hex(pixels, size_t(floatCount) * sizeof(float));
            result.picture.resize(floatCount);
            for (uint32_t i = 0; i < floatCount; ++i) result.picture[i] = toByte(pixels[i]);
            passComplete = true;
        }
        if (frontend) frontend->completePass(pixels, floatCount, passes);
    }
    void waitBegins(unsigned seconds) override {
        if (passComplete) readClosingScreen();
        if (frontend) frontend->waitBegins(seconds);
    }
    void waiting() override {
        if (frontend) frontend->waiting();
    }
    void leavingTextScreen() override {
        graphics = true;
        if (frontend) frontend->leavingTextScreen();
    }
    void videoModeSet() override {
        if (frontend) frontend->videoModeSet();
    }
    void programExit(int status) override {
        result.status = status;
        if (passComplete && !result.score) readClosingScreen();
        clearProgress();
        if (frontend) frontend->programExit(status);
    }

private:
    const CardOffer& offer;
    int entry;
    int tileCount;
    std::string label;
    bool progress;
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
    bool progressShown = false;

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

    void readClosingScreen() {
        pc::ScreenSnapshot snapshot;
        pc::takeSnapshot(snapshot);
        for (int row = 0; row < 25; ++row) {
            const std::string text = textRow(snapshot.text, row);
            double score = 0;
            if (std::sscanf(text.c_str(), "Your score: %lf pixels/second", &score) == 1) {
                result.score = score;
                result.scoreLine = text.substr(0, text.find_last_not_of(' ') + 1);
            }
        }
    }

    // One line on a terminal, rewritten in place, and cleared when the run ends.
    void clearProgress() {
        if (progressShown) std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    void showProgress() {
        if (!progress || !isatty(STDERR_FILENO)) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastProgress < std::chrono::milliseconds(100)) return;
        progressShown = true;
        lastProgress = now;
        const uint64_t done = std::min<uint64_t>(frames, uint64_t(tileCount));
        std::string text = label + ": tile " + std::to_string(done) + " of " + std::to_string(tileCount);
        if (frames > 1) {
            // Until the closing screen says it, an estimate from the host's own clock.
            const double seconds = std::chrono::duration<double>(now - firstFrame).count();
            if (seconds > 0)
                text += ", about " + std::to_string(int64_t(double(done - 1) * pixelsPerTile / seconds)) +
                        " pixels/second";
        }
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        std::fflush(stderr);
    }
};

RunResult benchRun(const HostOptions& options, const CardOffer& offer, int entry, int tileCount,
                   const std::string& label) {
    std::unique_ptr<Frontend> frontend;
    if (options.video != "auto" && options.video != "none") frontend = makeFrontend(options);
    freshProgramState(options);
    BenchDriver driver(offer, entry, tileCount, label, !options.quiet, frontend.get());
    pc::setMachineObserver(&driver);
    const auto start = std::chrono::steady_clock::now();
    const int status = frontend ? frontend->run(programMain) : pc::runOnMachine(programMain);
    pc::setMachineObserver(nullptr);
    driver.result.status = status;
    driver.result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return driver.result;
}

std::string offeredList(const CardOffer& offer) {
    std::string list;
    if (!offer.menu) return "vga";
    for (const std::string& e : offer.entries) list += (list.empty() ? "" : ", ") + modeOfEntry(e).name();
    return list;
}

int failure(int status, const std::string& message) {
    std::fprintf(stderr, "lumenrun: %s\n", message.c_str());
    return status;
}

// The thread counts to measure: as given, or one thread and every processor allowed; each
// resolved count once, in the order given.
std::vector<std::pair<int, int>> threadCounts(const std::vector<int>& asked) {
    const std::vector<int> counts = asked.empty() ? std::vector<int>{1, 0} : asked;
    std::vector<std::pair<int, int>> resolved;  // (asked, used)
    for (const int n : counts) {
        const int used = n == 0 ? allowedProcessors() : n;
        if (std::none_of(resolved.begin(), resolved.end(), [&](const auto& r) { return r.second == used; }))
            resolved.emplace_back(n, used);
    }
    return resolved;
}

// One configuration's measurement: the single-threaded program, or the renderer on m.threads (the
// loop's thread rendering ahead at one). Warm-up runs go on until the rate settles, then counted
// runs until both `runs` and the counted time are reached.
struct Measuring {
    bool program;
    ThreadMeasurement* m;
    double warmUpSeconds = 0, countedSeconds = 0;

    bool warmingUp(const HostOptions& options) const {
        return !m->warmUpSettled && (m->warmUp.empty() || warmUpSeconds < warmUpSecondsFor(options.minTime));
    }
    bool done(const HostOptions& options) const {
        return !warmingUp(options) && int(m->runs.size()) >= options.runs && countedSeconds >= options.minTime;
    }
};

// One turn of `c`: runs until the turn's time is up or the measurement is done; 0, or the exit
// status of a failure. The renderer's runs keep the last run's picture in `picture`.
int measureTurn(const HostOptions& options, const BenchMode& mode, const CardOffer& offer, int entry, int tiles,
                Measuring& c, std::vector<uint8_t>& picture) {
    ThreadMeasurement& m = *c.m;
    setRenderThreads(m.threads, !c.program);
    const std::string threads = c.program ? "single-thread program" : threadsText(m.threads);
    double turn = 0;
    while (!c.done(options) && (turn == 0 || turn < turnSeconds)) {
        const bool warmingUp = c.warmingUp(options);
        const std::string label =
            threads + ", " + (warmingUp ? "warm-up run " + std::to_string(m.warmUp.size() + 1)
                                        : "run " + std::to_string(m.runs.size() + 1) + " (" +
                                              std::to_string(int(c.countedSeconds)) + " of " +
                                              std::to_string(int(std::ceil(options.minTime))) + " s)");
        const RunResult r = benchRun(options, offer, entry, tiles, label);
        if (r.status != 0 || !r.score)
            return failure(exitFatal, label + " ended without a score (status " + std::to_string(r.status) + ")");
        if (!(*r.score > 0))
            return failure(exitFatal, label + " measured no time, so it has no score (the machine's timer did not advance)");
        // The program falls back to mode 13h when the card cannot set the chosen mode.
        if ((r.scoreLine.find("@ VGA") != std::string::npos) != mode.vga())
            return failure(exitFatal, "the " + options.card + " card lists " + mode.name() +
                                          " but the program could not set it and fell back to VGA mode 13h");
        if (m.pictureSha256.empty()) m.pictureSha256 = r.pictureHash;
        if (!c.program || picture.empty()) picture = r.picture;
        if (r.pictureHash != m.pictureSha256)
            std::fprintf(stderr, "lumenrun: warning: the %s rendered a different picture\n", label.c_str());
        turn += r.seconds;
        if (warmingUp) {
            m.warmUp.push_back({*r.score, r.seconds});
            c.warmUpSeconds += r.seconds;
            const size_t n = m.warmUp.size();
            m.warmUpSettled = n >= 2 && std::abs(m.warmUp[n - 1].score - m.warmUp[n - 2].score) <=
                                            warmUpSettled * m.warmUp[n - 2].score;
        } else {
            m.runs.push_back({*r.score, r.seconds});
            c.countedSeconds += r.seconds;
        }
    }
    return 0;
}

// Every configuration in turns, in the order given, until each is done.
int measureInTurns(const HostOptions& options, const BenchMode& mode, const CardOffer& offer, int entry, int tiles,
                   std::vector<Measuring>& all, std::vector<uint8_t>& picture) {
    for (bool more = true; more;) {
        more = false;
        for (Measuring& c : all) {
            if (c.done(options)) continue;
            if (const int status = measureTurn(options, mode, offer, entry, tiles, c, picture)) return status;
            more = more || !c.done(options);
        }
    }
    return 0;
}

}  // namespace

int runBenchCommand(const HostOptions& options) {
    const std::optional<BenchMode> mode = parseBenchMode(options.mode);
    if (!mode)
        return failure(exitUsage, "--mode must be WxHxBPP (for example 640x480x32) or vga, not '" + printable(options.mode) + "'");
    if (options.json && options.video == "terminal")
        return failure(exitUsage, "--json keeps standard output for the result; --video terminal would draw there too");

    const CardOffer offer = probeFor(options, *mode);
    int entry = -1;
    if (!offer.menu) {
        if (mode->vga()) entry = 0;
    } else {
        for (size_t i = 0; i < offer.entries.size(); ++i)
            if (modeOfEntry(offer.entries[i]).name() == mode->name()) entry = int(i);
    }
    if (entry < 0)
        return failure(exitUsage, "the " + options.card + " card does not offer " + mode->name() + "; it offers " +
                                      offeredList(offer));
    if (!offer.problem.empty())
        return failure(exitFatal, "cannot run " + mode->name() + " on the " + options.card + " card" +
                                      (options.fault == "none" ? "" : " with the " + options.fault + " fault") + ": " +
                                      offer.problem);

    // Claimed before the runs, so that an unwritable path fails at once. Standard output as the
    // file (- or /dev/stdout) is a stream: the JSON follows the text there, or is all of it with --json.
    const bool outputToStandard = options.output == "-" || namedDescriptor(options.output) == STDOUT_FILENO;
    PendingFile output;
    std::string error;
    if (!options.output.empty() && !outputToStandard && !openPendingFile(options.output, output, error))
        return failure(exitInputOutput, error);
    PendingFile page;
    if (!options.report.empty() && claimReport(options.report, page) != 0) {
        if (output.file) discardFile(output);
        return exitInputOutput;
    }
    auto abandon = [&](int status) {
        if (output.file) discardFile(output);
        if (page.file) discardFile(page);
        return status;
    };

    const RenderWork work = renderWork(*mode);
    BenchReport report;
    report.mode = mode->name();
    report.card = options.card;
    report.fault = options.fault;
    report.reference = options.reference;
    report.samplesPerPixel = work.samplesPerPixel;
    report.runsPerCount = options.runs;
    report.minTime = options.minTime;
    report.processorsAllowed = allowedProcessors();
    for (const auto& [asked, threads] : threadCounts(options.threads)) {
        ThreadMeasurement m;
        m.threadsAsked = asked;
        m.threads = threads;
        report.measurements.push_back(m);
    }
    report.machine = readMachineFacts("", allowedProcessorIds());
    if (!options.json && !options.quiet && !writeStandardOutput(benchConfigurationText(report))) return abandon(exitInputOutput);
    report.loadBefore = readLoadAverage("");
    BenchPicture picture{work.width, work.height, {}};
    std::vector<Measuring> all{{true, &report.singleThread}};
    for (ThreadMeasurement& m : report.measurements) {
        m.busyThreads = busyThreadsFor(m.threads);
        all.push_back({false, &m});
    }
    if (const int status = measureInTurns(options, *mode, offer, entry, work.tiles, all, picture.rgb)) return abandon(status);
    report.loadAfter = readLoadAverage("");
    setRenderThreads(1);

    const std::string json = benchResultJson(report).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    if (output.file) {
        std::fwrite(json.data(), 1, json.size(), output.file);
        if (!commitFile(output, error)) return abandon(failure(exitInputOutput, error));
    }
    std::string text = benchResultText(report);
    if (options.quiet) text.erase(0, text.rfind('\n', text.size() - 2) + 1);  // the summary, its last line
    else text.insert(0, "\n");
    if (!writeStandardOutput(options.json ? json : text + (outputToStandard ? "\n" + json : "")))
        return abandon(exitInputOutput);

    // The history and the page come last: when they fail, the result is out already.
    const std::string png = picture.rgb.empty() ? "" : pngData(picture.width, picture.height, picture.rgb.data());
    const std::string history = options.noHistory ? "" : historyPathFor(options.historyFile);
    int status = options.noHistory ? exitSuccess : storeBenchResult(history, json, png, options.quiet || options.json);
    if (page.file) status = std::max(status, finishReport(page, {{"this run", json, png}}, history));
    return status;
}
