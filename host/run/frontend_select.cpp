// Which front end a run uses. auto: the window when a display is available, else the terminal
// when standard output is one, else headless; every choice but the window says so on standard
// error, so that a run that shows nothing is never a mystery. `--video sdl` with no usable display
// is an error.

#include <cstdio>
#include <string>

#include "host/run/frontend.h"
#include "host/terminal/terminal.h"
#include "host/terminal/device.h"
#include "host/window/window.h"

std::unique_ptr<Frontend> makeFrontend(const HostOptions& options) {
    if (options.video == "none") return makeHeadlessFrontend(options);
    std::string reason = "--video terminal";
    if (options.video != "terminal") {
        if (auto window = makeWindowFrontend(options, reason)) return window;
        if (options.video == "sdl") {  // asked for the window by name: nothing else will do
            std::fprintf(stderr, "lumenrun: --video sdl: %s\n", reason.c_str());
            return nullptr;
        }
    }
    if (standardOutputIsTerminal()) {
        if (options.video != "terminal") std::fprintf(stderr, "lumenrun: %s: showing the PC in this terminal\n", reason.c_str());
        return makeTerminalFrontend(options);
    }
    std::fprintf(stderr, "lumenrun: %s, and standard output is no terminal: running with nothing shown\n",
                 reason.c_str());
    return makeHeadlessFrontend(options);
}
