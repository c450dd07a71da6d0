#include "host/run/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/program.h"
#include "pc/machine.h"

namespace {

void restoreMessage() {
    const char text[] = "terminal restored\n";
    ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
}

[[noreturn]] void firstSignalOnlyAsksThenSecondEnds() {
    installRunSignalHandlers();
    setEmergencyRestore(restoreMessage);
    quitSignalsGoThroughProgram();
    raise(SIGINT);
    // The first signal asked for the normal shutdown; the process goes on.
    if (quitSignal() != SIGINT) std::_Exit(3);
    raise(SIGTERM);  // asked again while leaving: restore and end now
    std::_Exit(4);
}

TEST(SignalsDeathTest, SecondQuitSignalRestoresAndEnds) {
    EXPECT_EXIT(firstSignalOnlyAsksThenSecondEnds(), testing::KilledBySignal(SIGTERM), "terminal restored");
}

[[noreturn]] void signalBeforeTheProgramLeftItsModeChoice() {
    installRunSignalHandlers();
    setEmergencyRestore(restoreMessage);
    raise(SIGHUP);  // the start screen or the menu: nothing to shut down yet
    std::_Exit(4);
}

TEST(SignalsDeathTest, QuitSignalBeforeTheFirstGraphicsModeEndsAtOnce) {
    EXPECT_EXIT(signalBeforeTheProgramLeftItsModeChoice(), testing::KilledBySignal(SIGHUP), "terminal restored");
}

[[noreturn]] void crash() {
    installRunSignalHandlers();
    setEmergencyRestore(restoreMessage);
    volatile uintptr_t address = 16;  // unmapped, aligned, and unknown to the compiler
    *reinterpret_cast<volatile int*>(address) = 1;
    std::_Exit(0);
}

TEST(SignalsDeathTest, CrashRestoresThenTakesItsCourse) {
    // A sanitizer build reports the fault its own way; either way the process must not look
    // like a success, and the terminal must have been put back first.
    EXPECT_EXIT(crash(), [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); },
                "terminal restored");
}

[[noreturn]] void abortAfterRestore() {
    installRunSignalHandlers();
    setEmergencyRestore(restoreMessage);
    std::abort();
}

TEST(SignalsDeathTest, AbortRestoresAndStillAborts) {
    EXPECT_EXIT(abortAfterRestore(), testing::KilledBySignal(SIGABRT), "terminal restored");
}

// The program's exit rule, as the host sees it from outside: Esc toggles the centre panel, Enter
// leaves when the panel is shown. Whatever the panel's state, the quit keys must get out within
// three keys, and never by a key the program would take for something else.
TEST(QuitKeys, LeaveTheRefinementLoopFromEitherPanelState) {
    for (bool panelShown : {false, true}) {
        QuitKeys keys;
        bool shown = panelShown;
        int pressed = 0;
        bool left = false;
        while (!left && pressed < 10) {
            uint8_t key = nextQuitKey(keys, true);
            ++pressed;
            ASSERT_TRUE(key == 13 || key == 27);
            if (key == 27) shown = !shown;
            else if (shown) left = true;
        }
        EXPECT_TRUE(left);
        EXPECT_LE(pressed, 3) << "panel shown at first: " << panelShown;
    }
}

TEST(QuitKeys, TextScreensTakeEnter) {
    QuitKeys keys;
    EXPECT_EQ(nextQuitKey(keys, false), 13);
    EXPECT_EQ(nextQuitKey(keys, false), 13);
}

// The quit keys against the real program on the machine: whatever the program is doing when the
// quit comes, it must reach its closing screen and return 0.
struct QuitRun {
    const char* name;
    pc::Card card;
    const char* typedFirst;  // keys already typed when the program starts
    int quitAtFrame;         // 0: the quit is there from the start
    int escAtFrame;          // a person's Esc (the centre panel) at this frame, 0 for none
};

void PrintTo(const QuitRun& run, std::ostream* out) { *out << run.name; }

class QuitObserver : public pc::MachineObserver {
public:
    explicit QuitObserver(const QuitRun& run) : run_(run) {}
    void framePresented() override {
        feeder_.programMoved();
        ++frames_;
        if (frames_ == run_.escAtFrame) pc::keyboardPush(27);
        if (frames_ == run_.quitAtFrame) requestQuit(SIGINT);
    }
    void keyboardEmpty() override { feeder_.keyboardEmpty(graphics_); }
    void waiting() override { feeder_.waiting(graphics_); }
    void waitBegins(unsigned) override { feeder_.programMoved(); }
    void videoModeSet() override {
        pc::ScreenSnapshot snapshot;
        pc::takeSnapshot(snapshot);
        graphics_ = snapshot.video.kind != pc::VideoKind::text;
        feeder_.programMoved();
    }

private:
    const QuitRun& run_;
    QuitFeeder feeder_;
    bool graphics_ = false;
    int frames_ = 0;
};

[[noreturn]] void runUntilQuit(const QuitRun& run) {
    alarm(60);  // a quit that never arrives fails the test instead of hanging it
    pc::MachineProfile profile;
    profile.card = run.card;
    profile.skipWaits = true;
    pc::machineReset(profile);
    for (const char* k = run.typedFirst; *k; ++k) pc::keyboardPush(static_cast<uint8_t>(*k));
    if (run.quitAtFrame == 0) requestQuit(SIGINT);
    QuitObserver observer(run);
    pc::setMachineObserver(&observer);
    int status = pc::runOnMachine(programMain);
    pc::ScreenSnapshot snapshot;
    pc::takeSnapshot(snapshot);
    std::string text(snapshot.text.cells.size() / 2, ' ');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(snapshot.text.cells[2 * i]);
    bool closing = text.find("Thank you for using the") != std::string::npos;
    std::fprintf(stderr, "status %d, closing screen %s\n", status, closing ? "shown" : "missing");
    std::_Exit(status == 0 && closing ? 0 : 1);
}

class QuitDeathTest : public testing::TestWithParam<QuitRun> {};

TEST_P(QuitDeathTest, ReachesTheClosingScreen) {
    EXPECT_EXIT(runUntilQuit(GetParam()), testing::ExitedWithCode(0), "status 0, closing screen shown");
}

const QuitRun quitRuns[] = {
    {"atTheModeMenu", pc::Card::vbe2, "", 0, 0},
    {"atTheFallbackNotice", pc::Card::novbe, "", 0, 0},
    {"inTheRefinementLoop", pc::Card::vbe2, "\r", 4, 0},
    {"withTheCentrePanelShown", pc::Card::vbe2, "\r", 4, 2},
    {"inModeThirteen", pc::Card::nolfb, "\r", 4, 0},
};

INSTANTIATE_TEST_SUITE_P(Runs, QuitDeathTest, testing::ValuesIn(quitRuns),
                         [](const testing::TestParamInfo<QuitRun>& info) { return std::string(info.param.name); });

}  // namespace
