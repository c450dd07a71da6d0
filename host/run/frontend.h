#pragma once
// A front end shows the emulated PC and feeds it: headless (`--video none`), the terminal, the
// SDL window. The run (host/run/run.cpp) resets the machine, reads the input script, and installs
// one observer that passes every machine event to the script first and then to the front end;
// the front end never sees the script. Plain text screens for pipes and logs are printed by the
// run, not by the front end.

#include <memory>

#include "host/options.h"
#include "pc/machine.h"

class Frontend : public pc::MachineObserver {
public:
    // Runs `program` on the machine and returns its status. The headless and terminal front ends
    // run it on this thread; a window keeps this thread for its event loop and runs the program
    // on another one (the machine's callbacks then arrive on that other thread).
    virtual int run(int (*program)()) { return pc::runOnMachine(program); }
    // Whether keys can still come from a person (a terminal on standard input, a window). When
    // not, the run ends at the first empty keyboard test after the input script is used up.
    virtual bool givesKeys() const = 0;
};

std::unique_ptr<Frontend> makeHeadlessFrontend(const HostOptions& options);

// Runs `program` as runProgram runs the benchmark (card, mouse, waits, --video and --script from
// `options`) and returns its status; 2 for a bad script or a run the script could not finish.
int runOnHost(const HostOptions& options, int (*program)());

// The front end `options.video` asks for (auto: a window when a display is available, else the
// terminal when standard output is one, else headless); nothing, after a message on standard
// error, when `--video sdl` finds no display. Defined in host/run/frontend_select.cpp.
std::unique_ptr<Frontend> makeFrontend(const HostOptions& options);
