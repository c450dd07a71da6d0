// lumenrun's command line. With no arguments it runs the benchmark on the default machine;
// the host options change only how the emulated PC is shown and fed.

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "app/workers.h"
#include "host/options.h"
#include "host/processors.h"
#include "host/version.h"
#include "scene/geometry.h"

int main(int argc, char** argv) {
    HostOptions o;
    CLI::App app{"lumenrun: an interactive, progressive CPU ray-tracing benchmark.\n"
                 "With no options it runs the benchmark: a start screen, a menu of video modes,\n"
                 "then the scene refines from the centre outwards while you fly through it\n"
                 "(WASD move, QE up/down, IJKL turn, R reset, mouse drags look and fly;\n"
                 "Esc then Enter leaves and shows the score in pixels per second).",
                 "lumenrun"};
    app.set_version_flag("--version", lumenVersionText());
    app.option_defaults()->always_capture_default();

    app.add_option("--video", o.video, "Where graphics modes are shown")
        ->check(CLI::IsMember({"auto", "sdl", "terminal", "none"}));
    app.add_option("--scale", o.scale, "Window scale factor (default: the largest that fits)")
        ->check(CLI::Range(1, 16));
    app.add_flag("--fullscreen", o.fullscreen, "Show the window full screen");
    app.add_option("--colors", o.colors,
                   "Colours of the terminal: 24bit, 256 (dithered) or 16; auto: 24bit when COLORTERM or\n"
                   "TERM says so, 256 when TERM has 256color, else 16")
        ->check(CLI::IsMember({"auto", "24bit", "256", "16"}));
    auto* scanOutStats = app.add_flag(
        "--scanout-stats", o.scanOutStats,
        "When the window's run ends, print on standard error how its 60 Hz scan-out went: display\n"
        "intervals in graphics modes, pictures shown, new frames among them, and intervals lost (a\n"
        "picture was due and none was shown: a whole interval behind, or showing failed). Window\n"
        "only: a usage error with --video none or terminal; nothing is printed when no window opens");
    app.add_option("--card", o.card, "The emulated video BIOS")
        ->check(CLI::IsMember({"vbe2", "vbe12", "nolfb", "novbe", "voodoo", "rgb555", "noset"}));
    app.add_flag("--no-mouse", o.noMouse, "A PC without a mouse driver");
    app.add_flag("--skip-waits", o.skipWaits, "Whole-second waits return at once");
    app.add_option("--script", o.script, "Input script: keys, mouse and captures")->check(CLI::ExistingFile);
    app.add_option("--threads", o.threads, "Render threads (1: the single-threaded benchmark; 0: one per processor this process may run on)")
        ->check(CLI::Range(0, 1024));
    app.add_flag("--reference", o.reference, "Use the plain reference ray query");
    app.add_option("--fault", o.fault,
                   "A machine fault, to try the program's failure paths: nomemory (the heap refuses the\n"
                   "back buffer), mousegone (the mouse driver is gone after its first reset), clockstill\n"
                   "(the timer stands still), clockjump (the timer jumps an hour ahead once)")
        ->check(CLI::IsMember({"none", "nomemory", "mousegone", "clockstill", "clockjump"}));

    auto* render = app.add_option("--render", o.renderFile,
                                  "Write a still picture of the scene (.png or .pfm) and exit");
    app.add_option("--size", o.size, "Picture size WxH for --render")->needs(render);
    app.add_option("--passes", o.passes, "Complete refinement passes for --render")->needs(render);

    auto* bench = app.add_flag("--bench", o.bench, "Unattended benchmark runs; prints the scores");
    app.add_option("--mode", o.mode, "Video mode for --bench: WxHxBPP or vga")->needs(bench);
    app.add_option("--runs", o.runs, "Counted runs for --bench")->needs(bench)->check(CLI::Range(1, 1000));
    app.add_flag("--json", o.json, "With --bench: one JSON object on standard output")->needs(bench);

    auto* compare = app.add_option("--compare", "Compare two --bench --json results")->expected(2);
    app.add_flag("--force", o.force, "With --compare: compare results of different work")->needs(compare);
    render->excludes(bench)->excludes(compare);
    scanOutStats->excludes(render)->excludes(compare);
    bench->excludes(compare);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "lumenrun: %s (see --help)\n", e.what());
        return 2;
    }
    if (o.scanOutStats && (o.video == "none" || o.video == "terminal")) {
        std::fprintf(stderr, "lumenrun: --scanout-stats counts the window's scan-out; --video %s shows no window "
                             "(see --help)\n", o.video.c_str());
        return 2;
    }
    setReferenceRayQuery(o.reference);
    setRenderThreads(o.threads == 0 ? allowedProcessors() : o.threads);
    if (compare->count() == 2) {
        auto files = compare->as<std::vector<std::string>>();
        o.compareA = files[0];
        o.compareB = files[1];
        return runCompareCommand(o);
    }
    if (render->count() > 0) return runRenderCommand(o);
    if (o.bench) return runBenchCommand(o);
    return runProgram(o);
}
