/*
 * Puts together the --version text from two compile-time strings and the SIMD targets, which are
 * asked of Highway at each call, so the list depends on the processor as well as the build.
 */
#include "host/version.h"

#include <hwy/targets.h>

#include "revision.h"  // made at every build: LUMEN_GIT_REVISION
#include "scene/accel.h"

#ifndef LUMEN_VERSION
// Used when the build defines no version.
#define LUMEN_VERSION "0.0.0"
#endif

const char* lumenVersion() { return LUMEN_VERSION; }
const char* lumenGitRevision() { return LUMEN_GIT_REVISION; }

std::string lumenSimdTargets() {
    std::string names;
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        if (!names.empty()) names += ' ';
        names += hwy::TargetName(target);
    }
    return names.empty() ? "none" : names;
}

std::string lumenVersionText() {
    return std::string("lumenrun ") + LUMEN_VERSION + " (" + LUMEN_GIT_REVISION + ")\n" +
           "SIMD targets (built, and supported by this processor; best first): " + lumenSimdTargets() + "\n" +
           "The fast ray query runs on: " + rayQueryTargetName();
}
