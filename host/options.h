#pragma once
// Everything the command line can say, parsed in one place (host/main.cpp).

#include <string>

struct HostOptions {
    std::string video = "auto";  // auto | sdl | terminal | none
    int scale = 0;               // 0: the largest integer scale that fits the desktop
    bool fullscreen = false;
    std::string colors = "auto"; // auto | 24bit | 256 | 16: the terminal's colours
    bool scanOutStats = false;   // the window prints its scan-out counts when its run ends
    std::string card = "vbe2";   // vbe2 | vbe12 | nolfb | novbe | voodoo | rgb555 | noset
    bool noMouse = false;
    bool skipWaits = false;
    std::string script;          // input script file, empty for none
    int threads = 1;             // 0: one per core
    bool reference = false;      // the plain reference ray query instead of the fast path
    std::string fault = "none";  // none | nomemory | mousegone | clockstill | clockjump

    // --render FILE --size WxH [--passes N]
    std::string renderFile;
    std::string size;
    int passes = 1;

    // --bench [--mode WxHxBPP|vga] [--runs N] [--json]
    bool bench = false;
    std::string mode = "640x480x32";
    int runs = 3;
    bool json = false;

    // --compare A.json B.json [--force]
    std::string compareA, compareB;
    bool force = false;
};

// The interactive (or scripted) run of the benchmark program on the emulated PC.
int runProgram(const HostOptions& options);
// A still picture through the program's own tile refinement; no PC, no screens.
int runRenderCommand(const HostOptions& options);
// Unattended benchmark runs and the comparison of two results.
int runBenchCommand(const HostOptions& options);
int runCompareCommand(const HostOptions& options);
