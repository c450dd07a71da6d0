#pragma once
// Everything the command line can say, parsed in one place (host/main.cpp).

#include <string>
#include <vector>

struct HostOptions {
    std::string video = "auto";  // auto | sdl | terminal | none
    int scale = 0;               // 0: the largest integer scale that fits the desktop
    bool fullscreen = false;
    std::string colors = "auto"; // auto | 24bit | 256 | 16: the terminal's colours
    bool scanOutStats = false;   // the window prints its scan-out counts when its run ends
    std::string card = "vbe2";   // one of pc::cardNames()
    bool noMouse = false;
    bool skipWaits = false;
    std::string script;          // input script file, empty for none
    std::vector<int> threads;    // as given (0: every processor allowed); empty: not given
    bool reference = false;      // the plain reference ray query instead of the fast path
    std::string fault = "none";  // one of pc::faultNames()

    // --render FILE --size WxH [--passes N]
    std::string renderFile;
    std::string size;
    int passes = 1;

    // --bench [--mode WxHxBPP|vga] [--runs N] [--min-time SECONDS] [--json] [--output FILE]
    bool bench = false;
    std::string mode = "640x480x32";
    int runs = 3;
    double minTime = 15;  // counted seconds at each thread count: a default --bench takes about a minute
    bool json = false;
    std::string output;  // also write the JSON result here; empty for none

    // --compare A.json B.json [C.json ...] [--force] [--fail-below RATIO]
    std::vector<std::string> compareFiles;  // "-" is standard input
    bool force = false;
    double failBelow = 0;  // 0: no check

    // --history [FILE] alone lists the stored results; with --bench, --compare or --report it
    // names the history they use. --no-history: --bench stores nothing.
    bool history = false;
    std::string historyFile;  // empty: the default
    bool noHistory = false;
    std::string report;  // --report FILE.html; empty for none
    bool quiet = false;  // --bench: the summary and errors only
};

// The interactive (or scripted) run of the benchmark program on the emulated PC.
int runProgram(const HostOptions& options);
// A still picture through the program's own tile refinement; no PC, no screens.
int runRenderCommand(const HostOptions& options);
// Unattended benchmark runs (host/commands/bench.cpp) and the comparison of results (host/commands/compare.cpp).
int runBenchCommand(const HostOptions& options);
int runCompareCommand(const HostOptions& options);
// --history, and --report from the history alone (host/commands/history.cpp, report.cpp).
int runStoredCommand(const HostOptions& options);
