#pragma once
// Results leave the program complete or with an error: standard output is checked after every
// write, and a file goes through a temporary one that replaces it only when whole.

#include <string>

// Writes `text` to standard output and flushes it. On failure prints why on standard error and
// returns false.
bool writeStandardOutput(const std::string& text);

// Flushes standard output at the end of a command; when anything written to it was lost,
// prints why on standard error and returns exitInputOutput, else `status`.
int finishStandardOutput(int status);
