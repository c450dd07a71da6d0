#pragma once
// Bash completion made from the command line's own option table, so it names every option and
// every choice the program takes, and nothing else.

#include <string>

namespace CLI {
class App;
}

// A bash script that completes lumenrun's options, their fixed choices and file names.
std::string bashCompletion(const CLI::App& app);
