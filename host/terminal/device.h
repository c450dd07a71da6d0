#pragma once
// The real terminal on standard input and output: raw key input, the alternate screen, mouse
// reporting, and the promise to put everything back. enterTerminal saves the terminal's modes and
// switches to raw input (no echo, no line editing, bytes as typed; Ctrl-C still raises SIGINT),
// the alternate screen and a hidden cursor. restoreTerminal undoes all of it; it is
// async-signal-safe and idempotent, and is also registered as the emergency restore (crash
// signals) and with atexit.
//
// A suspendable terminal lets Ctrl-Z (and a SIGTSTP from anywhere) stop the program as in any
// terminal program: the terminal is put back before the stop, and when the program continues
// (SIGCONT, also after a SIGSTOP) its modes and screen come back and terminalResumed() says the
// picture must be drawn again. Otherwise Ctrl-Z is an ordinary byte.

#include <string>
#include <string_view>

struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

// Standard output is a terminal (and, for input, standard input too).
bool standardOutputIsTerminal();
bool standardInputIsTerminal();

struct TerminalModes {
    bool rawInput = false;     // standard input is the same terminal and its keys are read raw
    bool suspendable = false;  // Ctrl-Z and SIGTSTP stop the program (see above)
    bool mouse = false;        // the terminal reports mouse buttons and drags (SGR extended mode)
};

// Switches the terminal into the run's modes. Returns false when standard output is no terminal.
bool enterTerminal(TerminalModes modes);

// True once after each time the program continued from a stop with the terminal taken over.
bool terminalResumed();

// Puts back the modes, cursor, colours and the normal screen. Safe at any time, many times.
void restoreTerminal();

// The terminal's size now (0 x 0 when unknown).
TerminalSize terminalSize();

// Output between these a terminal that knows synchronized updates shows at once, not piece by
// piece as it arrives; others ignore both. restoreTerminal ends such an update too.
inline constexpr char synchronizedUpdateBegin[] = "\x1b[?2026h";
inline constexpr char synchronizedUpdateEnd[] = "\x1b[?2026l";

// Writes all of `bytes` to standard output; false once the terminal has gone (hang-up).
bool writeTerminal(std::string_view bytes);
