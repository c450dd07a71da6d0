#pragma once
// The real terminal on standard input and output: raw key input, the alternate screen, and the
// promise to put everything back. enterTerminal saves the terminal's modes and switches to raw
// input (no echo, no line editing, bytes as typed; Ctrl-C still raises SIGINT, Ctrl-Z is an
// ordinary byte so the program cannot be stopped with the terminal left raw), the alternate
// screen and a hidden cursor. restoreTerminal undoes all of it; it is async-signal-safe and
// idempotent, and is also registered as the emergency restore (crash signals) and with atexit.

#include <string>
#include <string_view>

struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

// Standard output is a terminal (and, for input, standard input too).
bool standardOutputIsTerminal();
bool standardInputIsTerminal();

// Switches the terminal into the run's modes. `rawInput`: standard input is the same kind of
// terminal and its keys are read raw. Returns false when standard output is no terminal.
bool enterTerminal(bool rawInput);

// Puts back the modes, cursor, colours and the normal screen. Safe at any time, many times.
void restoreTerminal();

// The terminal's size now (0 x 0 when unknown).
TerminalSize terminalSize();

// Writes all of `bytes` to standard output; false once the terminal has gone (hang-up).
bool writeTerminal(std::string_view bytes);
