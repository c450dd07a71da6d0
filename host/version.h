#pragma once
#include <string>

// "lumenrun VERSION (revision)" and the build's details (the SIMD targets), for --version.
std::string lumenVersionText();
// The instruction sets the fast ray query was built for and this processor runs, best first.
std::string lumenSimdTargets();
const char* lumenVersion();
const char* lumenGitRevision();
