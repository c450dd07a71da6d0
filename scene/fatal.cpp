/*
 * Ends the process through the installed handler, or through stdout if there is none or it
 * returns.
 */
#include "scene/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace {
FatalErrorHandler installedHandler = nullptr;
}

void setFatalErrorHandler(FatalErrorHandler handler) { installedHandler = handler; }

void fatalError() {
    if (installedHandler) installedHandler();
    std::fputs("Error\n", stdout);
    std::fflush(stdout);
    std::exit(1);
}
