// Placeholder until the renderer lands.
#include <cstdio>

#include "host/options.h"

int runRenderCommand(const HostOptions&) {
    std::fprintf(stderr, "lumenrun: --render is not available yet\n");
    return 2;
}
