#pragma once
#include <string>

// "lumenrun VERSION (revision)" and the build's details (the SIMD targets, the one the fast ray
// query runs on), for --version.
std::string lumenVersionText();
// The instruction sets the fast ray query was built for and this processor runs, best first.
std::string lumenSimdTargets();
const char* lumenVersion();
const char* lumenGitRevision();
