#pragma once
// The exit statuses lumenrun gives, one table for --help, the man page and the README.
// A process ended by signal n is reported by the shell as 128 + n.

inline constexpr int exitSuccess = 0;
inline constexpr int exitFatal = 1;        // the program's own fatal error, or a run without a score
inline constexpr int exitUsage = 2;        // a usage error, or an input script that cannot go on
inline constexpr int exitInputOutput = 3;  // a file or standard output could not be read or written
inline constexpr int exitComparison = 4;   // --compare refused the results, or --fail-below failed

// The table as --help prints it.
inline constexpr char exitStatusTable[] =
    "Exit status:\n"
    "  0    success\n"
    "  1    the program's own fatal error, or a benchmark run that gave no score\n"
    "  2    a usage error, or an input script that cannot go on\n"
    "  3    an input or output failure (a file or standard output)\n"
    "  4    --compare refused the results, or a result fell below --fail-below\n"
    "  128+n  ended by signal n\n";
