#include "host/terminal/device.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "host/run/signals.h"

namespace {

// What restoreTerminal needs, kept where a signal handler can reach it without allocating.
struct termios savedModes;
struct termios rawModes;
std::atomic<bool> modesSaved{false};
std::atomic<bool> screenEntered{false};
std::atomic<bool> mouseReporting{false};
std::atomic<bool> resumed{false};
std::atomic<unsigned> continues{0};
std::atomic<bool> atexitRegistered{false};

constexpr char enterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
// Button presses, releases and all motion, with or without a button held (so the position is
// known before a press, as in the window), as SGR sequences (no limit of 223 cells).
constexpr char mouseOnSequence[] = "\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h";
constexpr char leaveSequence[] = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?1049l";

void writeAll(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Ends the screen; first any synchronized update that a paint cut short by a signal left open.
void writeLeaveSequence() {
    writeAll(synchronizedUpdateEnd, sizeof synchronizedUpdateEnd - 1);
    writeAll(leaveSequence, sizeof leaveSequence - 1);
}

// The terminal as the run wants it, again (after a stop); async-signal-safe.
void reenter() {
    if (modesSaved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &rawModes);
    writeAll(enterSequence, sizeof enterSequence - 1);
    if (mouseReporting.load()) writeAll(mouseOnSequence, sizeof mouseOnSequence - 1);
}

void onStop(int) {
    const int savedErrno = errno;
    const unsigned continuesBefore = continues.load();
    if (screenEntered.load()) {
        writeLeaveSequence();
        if (modesSaved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
    }
    // Stop as the signal would have without us; SIGCONT brings the terminal back (onContinue).
    // A SIGCONT that came already (the job's shell saw its other processes stop and went on)
    // means this stop is over before it began.
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    if (continues.load() == continuesBefore) raise(SIGTSTP);
    // onContinue has put the terminal back, unless the restore above was itself held up (as a
    // background process's tcsetattr is, until it continues) and undid that: once more, then.
    if (screenEntered.load()) {
        reenter();
        resumed = true;
    }
    struct sigaction again {};
    again.sa_handler = onStop;
    sigemptyset(&again.sa_mask);
    again.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &again, nullptr);
    errno = savedErrno;
}

void onContinue(int) {
    const int savedErrno = errno;
    continues.fetch_add(1);
    if (screenEntered.load()) {
        reenter();
        resumed = true;
    }
    errno = savedErrno;
}

void installStopHandlers(bool suspendable) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = onContinue;
    sigaction(SIGCONT, &action, nullptr);
    if (!suspendable) return;
    struct sigaction current {};
    sigaction(SIGTSTP, nullptr, &current);
    if (current.sa_handler == SIG_IGN) return;  // a run that was told not to stop
    action.sa_handler = onStop;
    sigaction(SIGTSTP, &action, nullptr);
}

void restoreAtExit() { restoreTerminal(); }

}  // namespace

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool enterTerminal(TerminalModes modes) {
    if (!standardOutputIsTerminal()) return false;
    if (!atexitRegistered.exchange(true)) std::atexit(restoreAtExit);
    setEmergencyRestore(restoreTerminal);
    if (modes.rawInput && standardInputIsTerminal() && tcgetattr(STDIN_FILENO, &savedModes) == 0) {
        struct termios raw = savedModes;
        raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
        raw.c_lflag |= ISIG;
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (!modes.suspendable) {
            raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
            raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
        }
        rawModes = raw;
        modesSaved.store(true);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    mouseReporting.store(modes.mouse);
    screenEntered.store(true);
    installStopHandlers(modes.suspendable);
    writeAll(enterSequence, sizeof enterSequence - 1);
    if (modes.mouse) writeAll(mouseOnSequence, sizeof mouseOnSequence - 1);
    return true;
}

bool terminalResumed() { return resumed.exchange(false); }

void restoreTerminal() {
    if (screenEntered.exchange(false)) writeLeaveSequence();
    if (modesSaved.exchange(false)) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}

TerminalSize terminalSize() {
    struct winsize size {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_col, size.ws_row};
}

bool writeTerminal(std::string_view bytes) {
    const char* data = bytes.data();
    size_t size = bytes.size();
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
