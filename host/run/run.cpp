// The interactive or scripted run: the machine is reset to the chosen card, the input script is
// read (a bad line stops the run before the program starts), and the DOS program runs on the
// machine under one observer that hands every event to the script first and then to the front
// end. When standard output is no terminal, each text screen the program leaves is printed as
// plain lines. When the script is used up and no person can give keys, the run ends at the next
// empty keyboard test with status 2 instead of waiting for ever.

#include <cstdio>
#include <string>

#include <unistd.h>

#include "app/program.h"
#include "host/run/frontend.h"
#include "host/options.h"
#include "host/run/screenshot.h"
#include "host/run/script.h"
#include "pc/machine.h"
#include "pc/platform.h"

namespace {

class RunObserver : public pc::MachineObserver {
public:
    RunObserver(Frontend& frontend, ScriptRunner& script, bool hasScript, bool plainText)
        : frontend(frontend), script(script), hasScript(hasScript), plainText(plainText) {}

    void framePresented() override {
        check(script.framePresented(error));
        frontend.framePresented();
    }
    void keyboardEmpty() override {
        check(script.keyboardEmpty(error));
        frontend.keyboardEmpty();
        if (script.usedUp() && !frontend.givesKeys() && pc::keysWaiting() == 0) {
            std::fprintf(stderr, hasScript ? "lumenrun: the input script is used up and no more keys can come\n"
                                           : "lumenrun: the program waits for keys and none can come "
                                             "(no terminal, no --script)\n");
            stop();
        }
        // The keyboard is tested with no key waiting only in the refinement loop (and just before
        // a key read): a loop that only a key leaves, and it begins no whole-second wait. The
        // test that ends reading the key that leaves is the loop's last, so the second in a row
        // says the program stays.
        const bool noKeys = !frontend.givesKeys() && pc::keysWaiting() == 0;
        emptyTestsAtPause = script.waitsForPause() && noKeys ? emptyTestsAtPause + 1 : 0;
        if (emptyTestsAtPause >= 2) {
            std::fprintf(stderr,
                         "lumenrun: the program refines until a key leaves, which cannot come while the input "
                         "script waits for a pause at line %d\n",
                         script.waitingLine());
            stop();
        }
    }
    void keyReadBlocks() override {
        frontend.keyReadBlocks();
        if (frontend.givesKeys() || pc::keysWaiting() != 0) return;
        std::fprintf(stderr,
                     "lumenrun: the program waits for a key, which cannot come while the input script "
                     "waits at line %d\n",
                     script.waitingLine());
        stop();
    }
    void waitBegins(unsigned seconds) override {
        check(script.waitBegins(error));
        frontend.waitBegins(seconds);
    }
    void waiting() override { frontend.waiting(); }
    void leavingTextScreen() override {
        printTextScreen();
        frontend.leavingTextScreen();
    }
    void videoModeSet() override { frontend.videoModeSet(); }
    void completePass(const float* pixels, uint32_t floatCount, uint32_t passes) override {
        frontend.completePass(pixels, floatCount, passes);
    }
    void programExit(int status) override {
        pc::ScreenSnapshot snapshot;
        pc::takeSnapshot(snapshot);
        if (snapshot.video.kind == pc::VideoKind::text) printTextScreen();
        if (!script.usedUp() && !stopped) {
            std::fprintf(stderr, "lumenrun: the program ended while the input script waited at line %d\n",
                         script.waitingLine());
            endedWaiting = true;
        }
        frontend.programExit(status);
    }

private:
    void check(bool ok) {
        if (ok) return;
        std::fprintf(stderr, "%s\n", error.c_str());
        stop();
    }
    // Ends the run for a reason the host has already given.
    [[noreturn]] void stop() {
        stopped = true;
        pc::exitProgram(2);
    }
    void printTextScreen() {
        if (!plainText) return;
        pc::ScreenSnapshot snapshot;
        pc::takeSnapshot(snapshot);
        const std::string lines = plainTextLines(snapshot.text);
        std::fwrite(lines.data(), 1, lines.size(), stdout);
        std::fflush(stdout);
    }

    Frontend& frontend;
    ScriptRunner& script;
    bool hasScript;
    bool plainText;
    std::string error;
    bool stopped = false;

public:
    bool endedWaiting = false;  // the program ended with a wait of the script left unsatisfied

private:
    int emptyTestsAtPause = 0;  // keyboard tests in a row that found no key while the script waits for a pause
};

}  // namespace

int runProgram(const HostOptions& options) { return runOnHost(options, programMain); }

int runOnHost(const HostOptions& options, int (*program)()) {
    pc::MachineProfile profile;
    if (!pc::parseCard(options.card, profile.card)) {
        std::fprintf(stderr, "lumenrun: unknown card '%s'\n", options.card.c_str());
        return 2;
    }
    profile.mouse = !options.noMouse;
    profile.skipWaits = options.skipWaits;
    pc::parseFault(options.fault, profile.fault);  // checked by the command line

    Script script;
    std::string error;
    if (!options.script.empty() && !loadScript(options.script, script, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::unique_ptr<Frontend> frontend =
        options.video == "none" ? makeHeadlessFrontend(options) : makeFrontend(options);
    if (!frontend) return 2;

    pc::machineReset(profile);
    programReset();
    ScriptRunner runner(script);
    if (!runner.advance(error)) {  // what comes before the first wait: keys typed ahead, captures
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    RunObserver observer(*frontend, runner, !options.script.empty(), !isatty(STDOUT_FILENO));
    pc::setMachineObserver(&observer);
    const int status = frontend->run(program);
    pc::setMachineObserver(nullptr);
    // A wait nothing can satisfy any more is the script's failure, as it is while the program runs.
    return status == 0 && observer.endedWaiting ? 2 : status;
}
