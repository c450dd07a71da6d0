#include "host/run/signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "host/files/output_file.h"
#include "pc/machine.h"

namespace {

std::atomic<int> quitSignalNumber{0};
std::atomic<void (*)()> restoreFunction{nullptr};
std::atomic<bool> throughProgram{false};

constexpr int quitSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction previousCrashAction[NSIG];

void onQuitSignal(int signal) {
    int none = 0;
    if (throughProgram.load() && quitSignalNumber.compare_exchange_strong(none, signal)) return;
    // Before the program has left its mode choice, or asked again while leaving: leave now, as
    // the signal would have without us.
    removeUnfinishedFile();
    runEmergencyRestore();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void onCrashSignal(int signal, siginfo_t* info, void*) {
    removeUnfinishedFile();
    runEmergencyRestore();
    sigaction(signal, &previousCrashAction[signal], nullptr);
    // A fault (a bad address, a division by zero) happens again when the handler returns, now
    // under the previous handler with the real context; a signal that was sent is sent again.
    if (info == nullptr || info->si_code <= 0 || signal == SIGABRT || signal == SIGQUIT) raise(signal);
}

}  // namespace

void installRunSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction quit {};
        quit.sa_handler = onQuitSignal;
        sigemptyset(&quit.sa_mask);
        quit.sa_flags = SA_RESTART;
        // A signal ignored when the run began (nohup, a background job) stays ignored.
        for (int s : quitSignals) {
            struct sigaction current {};
            sigaction(s, nullptr, &current);
            if (current.sa_handler != SIG_IGN) sigaction(s, &quit, nullptr);
        }

        struct sigaction crash {};
        crash.sa_sigaction = onCrashSignal;
        sigemptyset(&crash.sa_mask);
        crash.sa_flags = SA_SIGINFO | SA_RESTART;
        for (int s : crashSignals) {
            sigaction(s, nullptr, &previousCrashAction[s]);
            if (s != SIGQUIT || previousCrashAction[s].sa_handler != SIG_IGN) sigaction(s, &crash, nullptr);
        }
    });
}

void quitSignalsGoThroughProgram() { throughProgram.store(true); }

int quitSignal() { return quitSignalNumber.load(); }

void requestQuit(int reason) {
    int none = 0;
    if (reason != 0) quitSignalNumber.compare_exchange_strong(none, reason);
}

void setEmergencyRestore(void (*restore)()) { restoreFunction.store(restore); }

void runEmergencyRestore() {
    if (auto restore = restoreFunction.load()) restore();
}

uint8_t nextQuitKey(QuitKeys& keys, bool graphicsMode) {
    if (!graphicsMode) return 13;
    bool enter = keys.enterNext;
    keys.enterNext = !keys.enterNext;
    return enter ? 13 : 27;
}

void QuitFeeder::push(bool graphicsMode) {
    pc::keyboardPush(nextQuitKey(keys_, graphicsMode));
    armed_ = false;
    blockedOnKeyboard_ = false;
}

void QuitFeeder::keyboardEmpty(bool graphicsMode) {
    if (quitSignal() != 0 && armed_) push(graphicsMode);
    else blockedOnKeyboard_ = true;
}

// Only a key read waits with the keyboard empty; timed waits begin with programMoved.
void QuitFeeder::waiting(bool graphicsMode) {
    if (quitSignal() != 0 && blockedOnKeyboard_) push(graphicsMode);
}
