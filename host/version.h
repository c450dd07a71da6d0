#pragma once
#include <string>

// "lumenrun VERSION (revision)" and the build's details, for --version.
std::string lumenVersionText();
const char* lumenVersion();
const char* lumenGitRevision();
