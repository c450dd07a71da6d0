#pragma once
// The SDL2 window front end. This thread keeps SDL (its events and its drawing); the program runs
// on a thread of its own. About 60 times a second the window looks at the machine's video
// memory and, when a new frame or mode is there, shows it, integer-scaled (mode 13h at 4:3); the
// program never waits for the window. The window opens when the program sets a graphics mode and
// closes when it goes back to text mode, whose screens show in the terminal, or, when standard
// output is no terminal, in the window itself with the PC's text font. Keys and the mouse go to
// the machine; closing the window leaves through the program's own shutdown; F12 saves a PNG.
// Under a graphics mode the title shows the mode, the score as the program shows it and the
// render threads.

#include <memory>
#include <string>

#include "host/run/frontend.h"

// Starts SDL's video on this thread. Nothing, with the reason in `whyNot`, when there is no
// display (neither DISPLAY nor WAYLAND_DISPLAY is set) or SDL cannot start on it.
std::unique_ptr<Frontend> makeWindowFrontend(const HostOptions& options, std::string& whyNot);
