/*
 * Switches standard output to the alternate screen and standard input to raw keys, and undoes both
 * on request, at exit or from the emergency hook. enterTerminal records each change in an atomic
 * flag, and restoreTerminal swaps each flag to false before undoing that part, so repeated calls
 * undo it once. A caller restores before entering again, because entering saves whatever modes are
 * then in force.
 */
#include "host/terminal_device.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "host/signals.h"

namespace {

// What restoreTerminal needs, kept where a signal handler can reach it without allocating.
struct termios savedModes;
std::atomic<bool> modesSaved{false};
std::atomic<bool> screenEntered{false};
std::atomic<bool> atexitRegistered{false};

constexpr char enterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
constexpr char leaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// Gives up quietly on an error, as the restore path has nobody to report to; an interrupted write
// is resumed.
void writeAll(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void restoreAtExit() { restoreTerminal(); }

}  // namespace

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool standardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

// Raw input is best effort: when standard input is no terminal or its modes cannot be read, the
// screen is still taken over and the result is true.
bool enterTerminal(bool rawInput) {
    if (!standardOutputIsTerminal()) return false;
    if (!atexitRegistered.exchange(true)) std::atexit(restoreAtExit);
    // Hooked up before the first change, so a crash at any later point finds the restore in place.
    setEmergencyRestore(restoreTerminal);
    if (rawInput && standardInputIsTerminal() && tcgetattr(STDIN_FILENO, &savedModes) == 0) {
        struct termios raw = savedModes;
        raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
        raw.c_lflag |= ISIG;
        raw.c_cflag |= CS8;
        // With both at 0 a read returns at once, with no bytes when no key waits, so zero bytes
        // does not mean end of input.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        // ISIG stays on for Ctrl-C, so the suspend characters have to be disabled one by one.
        raw.c_cc[VSUSP] = _POSIX_VDISABLE;
#ifdef VDSUSP
        raw.c_cc[VDSUSP] = _POSIX_VDISABLE;
#endif
        // Set after savedModes is filled and before the modes change: a signal in between merely
        // writes back the unchanged modes.
        modesSaved.store(true);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    screenEntered.store(true);
    writeAll(enterSequence, sizeof enterSequence - 1);
    return true;
}

void restoreTerminal() {
    if (screenEntered.exchange(false)) writeAll(leaveSequence, sizeof leaveSequence - 1);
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
