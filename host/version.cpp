#include "host/version.h"

#ifndef LUMEN_VERSION
#define LUMEN_VERSION "0.0.0"
#endif
#ifndef LUMEN_GIT_REVISION
#define LUMEN_GIT_REVISION "unknown"
#endif

const char* lumenVersion() { return LUMEN_VERSION; }
const char* lumenGitRevision() { return LUMEN_GIT_REVISION; }

std::string lumenVersionText() {
    return std::string("lumenrun ") + LUMEN_VERSION + " (" + LUMEN_GIT_REVISION + ")";
}
