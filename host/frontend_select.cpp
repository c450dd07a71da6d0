// Which front end a run uses. Until the terminal and window front ends land, every choice is
// the headless one.

#include "host/frontend.h"

std::unique_ptr<Frontend> makeFrontend(const HostOptions& options) { return makeHeadlessFrontend(options); }
