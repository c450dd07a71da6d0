#include "host/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void restoreMessage() {
    const char text[] = "terminal restored\n";
    ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
}

[[noreturn]] void firstSignalOnlyAsksThenSecondEnds() {
    installRunSignalHandlers();
    setEmergencyRestore(restoreMessage);
    raise(SIGINT);
    // The first signal asked for the normal shutdown and woke the waiters; the process goes on.
    pollfd wake{quitWakeDescriptor(), POLLIN, 0};
    if (quitSignal() != SIGINT || poll(&wake, 1, 0) != 1) std::_Exit(3);
    raise(SIGTERM);  // asked again while leaving: restore and end now
    std::_Exit(4);
}

TEST(SignalsDeathTest, SecondQuitSignalRestoresAndEnds) {
    EXPECT_EXIT(firstSignalOnlyAsksThenSecondEnds(), testing::KilledBySignal(SIGTERM), "terminal restored");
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

}  // namespace
