#pragma once
// The signals that can end a run, and putting the real computer back whatever happens.
//
// SIGINT (Ctrl-C), SIGTERM and SIGHUP, once the program runs the benchmark, ask it to leave
// through its own shutdown, so the closing screen and the score still appear: the handler only
// records the request, which the front ends poll and turn into the program's keys (QuitFeeder).
// Before that (the start screen, the mode choice), or a second time while the program is leaving,
// such a signal ends the process at once. A quit signal that was ignored when the run began
// (nohup, a background job) stays ignored. A crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT) and the
// forced end first run the restore function (the terminal's modes, cursor, colours and screen),
// then the signal takes its usual course, so a crash still reports and dumps as it would.

#include <cstdint>

// Installs the handlers; safe to call more than once.
void installRunSignalHandlers();

// Until this is called, a quit signal ends the process at once (after the restore function),
// as nothing but the start screen and the mode choice would be cut short; from the first
// graphics mode on, the front end calls it and quit signals go through the program's shutdown.
void quitSignalsGoThroughProgram();

// What asked the run to end: a signal number, quitByWindowClose, or 0 while nothing has.
inline constexpr int quitByWindowClose = -1;
int quitSignal();

// Asks the run to end as a signal would, for `reason` (not 0); a second request changes nothing.
void requestQuit(int reason);

// A function that restores the real terminal; it must be async-signal-safe and idempotent.
// nullptr clears it.
void setEmergencyRestore(void (*restore)());

// Runs the restore function now (when one is set).
void runEmergencyRestore();

// How a quit request becomes the program's own way out. The program leaves only through its
// keys: Enter in the mode menu (or any key at the fallback notice), then in the refinement loop
// Esc (the centre panel) and Enter. The host does not know whether the panel is shown, so it
// alternates Enter and Esc, one key each time the program finds the keyboard empty: an Enter with
// the panel shown leaves; one with the panel hidden does nothing, and the Esc after it shows it.
struct QuitKeys {
    bool enterNext = true;
};

// The key to queue now that the program found the keyboard empty while a quit is pending.
uint8_t nextQuitKey(QuitKeys& keys, bool graphicsMode);

// Queues the quit keys from the machine's callbacks (on the program's thread) once a quit has
// been requested, one key per step of the program: the refinement loop drains the keyboard by
// testing it until it is empty, so a key queued at every empty test would never let it finish a
// pass. A key goes in at the first empty test after the program has moved on (a frame, a mode set,
// a timed wait), or while it is blocked reading a key.
class QuitFeeder {
public:
    void keyboardEmpty(bool graphicsMode);
    void waiting(bool graphicsMode);
    // The program has moved on: it presented a frame, set a mode or began a timed wait.
    void programMoved() {
        armed_ = true;
        blockedOnKeyboard_ = false;
    }

private:
    void push(bool graphicsMode);
    QuitKeys keys_;
    bool armed_ = true;
    bool blockedOnKeyboard_ = false;
};
