// lumenrun's command line. With no arguments it runs the benchmark on the default machine;
// the host options change only how the emulated PC is shown and fed.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "app/workers.h"
#include "host/completion.h"
#include "host/exit_status.h"
#include "host/options.h"
#include "host/files/output.h"
#include "host/files/printable.h"
#include "host/processors.h"
#include "host/run/script.h"
#include "host/version.h"
#include "pc/machine.h"
#include "scene/geometry.h"

namespace {

// Numbers are decimal: digits only, leading zeros read as decimal (CLI11 itself would read
// "010" as octal and "0x10" as hex).
const CLI::Validator decimal(
    [](std::string& text) -> std::string {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            return "'" + text + "' is not a decimal number";
        // Drops leading zeros in place but keeps the last character: "010" becomes "10", while
        // "000" has no other digit, so the position is capped at 2 and "0" remains.
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        return "";
    },
    "");

// A decimal fraction such as 0.95: digits with at most one point, no exponent.
const CLI::Validator decimalFraction(
    [](const std::string& text) -> std::string {
        const size_t point = text.find('.');
        // ".5" and "5." pass. "." has no digit, "1.2.3" has a second point, and "1e5" and "-1"
        // hold characters outside the set.
        const bool digits = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos &&
                            text.find_first_of("0123456789") != std::string::npos &&
                            (point == std::string::npos || text.find('.', point + 1) == std::string::npos);
        return digits ? "" : "'" + text + "' is not a decimal number";
    },
    "");

// Standard output or error closed at start: keep their numbers taken, by a descriptor that
// fails every write, so that a file opened later does not receive them and the failure shows.
void holdClosedOutputs() {
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (fcntl(fd, F_GETFD) == -1) {
            // open gives the lowest free number, so with standard input open a closed descriptor 1
            // is filled directly. With standard input closed too the call returns 0, which dup2
            // copies to `fd` before 0 is closed again. Opening read-only is what makes the writes
            // fail.
            const int held = open("/dev/null", O_RDONLY);
            if (held >= 0 && held != fd) {
                dup2(held, fd);
                close(held);
            }
        }
}

// A list of decimal counts such as 1,2,4,0: every item present, so that "1,,2" and "," are errors.
std::vector<int> decimalList(const std::string& text) {
    std::vector<int> values;
    size_t from = 0;
    while (true) {
        // For the last item find gives npos, which is capped to the text's length and so ends the
        // loop further down. In "1," the comma moves `from` to the end, and the empty item found
        // there is refused.
        const size_t comma = std::min(text.find(',', from), text.size());
        std::string item = text.substr(from, comma - from);
        if (item.empty()) throw CLI::ValidationError("--threads", "'" + text + "' has an empty count");
        // decimal strips the leading zeros of `item` itself, so "00012" reaches the length test
        // below as "12".
        if (const std::string problem = decimal(item); !problem.empty()) throw CLI::ValidationError("--threads", problem);
        // More than four digits left means above 9999, so the length test keeps std::stoi from
        // throwing on a number too big for an int.
        if (item.size() > 4 || std::stoi(item) > 1024)
            throw CLI::ValidationError("--threads", "'" + item + "' is not a count from 0 to 1024");
        values.push_back(std::stoi(item));
        if (comma == text.size()) return values;
        from = comma + 1;
    }
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "lumenrun: %s (see --help)\n", message.c_str());
    return exitUsage;
}

// Binds the options to fields of `o`, parses, checks the combinations that needs and excludes do
// not express, then sets the ray query and thread count before handing `o` to one command. The
// result is the exit status of that command or of the check that stopped the run.
int runCommand(int argc, char** argv) {
    HostOptions o;
    CLI::App app{"lumenrun: an interactive, progressive CPU ray-tracing benchmark.\n"
                 "With no options it runs the benchmark: a start screen, a menu of video modes,\n"
                 "then the scene refines from the centre outwards while you fly through it\n"
                 "(WASD move, QE up/down, IJKL turn, R reset, mouse drags look and fly;\n"
                 "Esc then Enter leaves and shows the score in pixels per second;\n"
                 "F12 in the window saves a PNG screenshot).",
                 "lumenrun"};
    app.set_version_flag("--version", lumenVersionText());
    // Has to come before the options are added, since they take the default shown in the help from
    // the field's value at that moment. Where that value only stands for "not given", such as 0
    // for the scale, default_str("") blanks it again.
    app.option_defaults()->always_capture_default();
    app.footer(exitStatusTable);

    app.add_option("--video", o.video, "Where graphics modes are shown")
        ->check(CLI::IsMember({"auto", "sdl", "terminal", "none"}));
    // transform puts its validator ahead of those from check, so the range sees the stripped text:
    // "08" becomes "8" and passes. A typed 0 is refused, which leaves 0 in `o.scale` to mean not
    // given.
    app.add_option("--scale", o.scale, "Window scale factor (default: the largest that fits)")
        ->transform(decimal)
        ->check(CLI::Range(1, 16))
        ->default_str("");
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
    app.add_option("--card", o.card, "The emulated video BIOS")->check(CLI::IsMember(pc::cardNames()));
    app.add_flag("--no-mouse", o.noMouse, "A PC without a mouse driver");
    app.add_flag("--skip-waits", o.skipWaits, "Whole-second waits return at once");
    app.add_option("--script", o.script,
                   "Input script: keys, mouse and captures; at most " + std::to_string(scriptSizeLimit >> 20) +
                       " MiB")
        ->type_name("FILE")
        ->check(CLI::ExistingFile.description(""));
    // The callback runs during parsing, so an error thrown by decimalList reaches the ParseError
    // handler below like other bad values. Several arguments are joined: --threads 1,2 4 gives 1,
    // 2, 4. `o.threads` stays empty without the option, and later steps use that to tell its
    // absence from an explicit 1.
    app.add_option_function<std::vector<std::string>>(
           "--threads",
           [&o](const std::vector<std::string>& texts) {
               o.threads.clear();
               for (const std::string& text : texts)
                   for (const int count : decimalList(text)) o.threads.push_back(count);
           },
           "Render threads (1, the default: the single-threaded benchmark; 0: one per processor this\n"
           "process may run on), for the interactive program, --render and --bench. With --bench a\n"
           "list such as 1,2,4,0 measures each count; without it, --bench measures 1 and 0")
        ->type_name("N[,N...]");
    app.add_flag("--reference", o.reference, "Use the plain reference ray query");
    app.add_option("--fault", o.fault,
                   "A machine fault, to try the program's failure paths: nomemory (the heap refuses the\n"
                   "back buffer), mousegone (the mouse driver is gone after its first reset), clockstill\n"
                   "(the timer stands still), clockjump (the timer jumps an hour ahead once)")
        ->check(CLI::IsMember(pc::faultNames()));

    auto* render = app.add_option("--render", o.renderFile,
                                  "Write a still picture of the scene (.png or .pfm) and exit; --size WxH,\n"
                                  "--passes N and --threads N say how")
                      ->type_name("FILE");
    app.add_option("--size", o.size, "Picture size WxH for --render")->needs(render);
    app.add_option("--passes", o.passes, "Complete refinement passes for --render")
        ->needs(render)
        ->transform(decimal);

    auto* bench = app.add_flag("--bench", o.bench,
                               "Unattended benchmark runs, taken in turns: the single-threaded program (a frame after\n"
                               "every tile, so it scores below the renderer's one-thread row) and the renderer at one\n"
                               "thread and at all threads (or the --threads given); prints the configuration, each\n"
                               "count's median with its 95% interval, scaling and a summary");
    app.add_option("--mode", o.mode, "Video mode for --bench: WxHxBPP or vga")->needs(bench);
    app.add_option("--runs", o.runs, "Counted runs at least for --bench at each thread count, after warm-up runs")
        ->needs(bench)
        ->transform(decimal)
        ->check(CLI::Range(1, 1000));
    app.add_option("--min-time", o.minTime,
                   "Counted seconds for --bench at each thread count: runs repeat until both --runs and\n"
                   "this much time are reached (above 0, at most 3600)")
        ->type_name("SECONDS")
        ->needs(bench)
        ->transform(decimalFraction);
    // Does not need --bench alone, as --history is a second option it goes with; that either-or is
    // tested after parsing.
    auto* json = app.add_flag("--json", o.json, "With --bench: one JSON object on standard output; with --history: the\n"
                                                "stored results as a JSON array");
    app.add_flag("--quiet", o.quiet,
                               "With --bench: no progress line and no configuration; the summary and errors only")
                      ->needs(bench);
    app.add_option("--output", o.output,
                   "With --bench: also write the JSON result to FILE (complete, or not at all); - or\n"
                   "/dev/stdout: after the text on standard output")
        ->type_name("FILE")
        ->needs(bench);

    // The lower bound of 2 makes a single result a parse error, as there would be nothing to
    // compare the base with.
    auto* compare = app.add_option("--compare", o.compareFiles,
                                   "Compare two or more --bench results: files (- reads standard input) or\n"
                                   "stored ones (@last, @N for the Nth newest, or an id); the first is the base")
                        ->type_name("RESULT")
                        ->default_str("")
                        ->expected(2, CLI::detail::expected_max_vector_size);
    app.add_flag("--force", o.force, "With --compare: compare results of different work")->needs(compare);
    app.add_option("--fail-below", o.failBelow,
                   "With --compare: exit 4 when a result's score is below RATIO times the base's\n"
                   "(for example 0.95)")
        ->type_name("RATIO")
        ->needs(compare)
        ->transform(decimalFraction)
        ->default_str("");
    // FILE may be left out, so an empty `o.historyFile` does not tell whether the option was
    // given; its count is used for that after parsing.
    auto* history = app.add_option("--history", o.historyFile,
                                   "Alone: list the stored --bench results, newest first (@1 is the newest).\n"
                                   "With --bench, --compare or --report: the history FILE to use instead of\n"
                                   "$XDG_DATA_HOME/lumenrun/results.sqlite (~/.local/share/... when unset)")
                        ->type_name("[FILE]")
                        ->expected(0, 1);
    auto* noHistory = app.add_flag("--no-history", o.noHistory, "With --bench: store nothing in the history")
                          ->needs(bench)
                          ->excludes(history);
    auto* report = app.add_option("--report", o.report,
                                  "Write one self-contained HTML page: with --bench its result, with --compare its\n"
                                  "results, alone the newest stored one; each with the picture, the scores, a\n"
                                  "scaling plot and the history's medians over time")
                       ->type_name("FILE.html");
    bool completion = false;
    app.add_flag("--bash-completion", completion, "")->group("");  // the package's completion script
    // Exclusions work both ways in CLI11, so each pair is named once. They stand after the
    // declarations because both option pointers must exist.
    render->excludes(bench)->excludes(compare)->excludes(history)->excludes(report);
    noHistory->excludes(compare);
    scanOutStats->excludes(render)->excludes(compare);
    bench->excludes(compare);

    try {
        // The calls for help and version derive from ParseError, so they are caught ahead of it;
        // otherwise --help would end as a usage error. For them app.exit prints the text and gives
        // 0.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The message repeats what was typed, which may hold control characters.
        return usageError(printable(e.what(), 400));
    }
    // An empty `o.output` means no file, so --output "" would otherwise pass as if the option had
    // not been given.
    if (app.count("--output") && o.output.empty()) return usageError("--output needs a file name");
    if (o.scanOutStats && (o.video == "none" || o.video == "terminal"))
        return usageError("--scanout-stats counts the window's scan-out; --video " + o.video + " shows no window");
    if (completion) return writeStandardOutput(bashCompletion(app)) ? exitSuccess : exitInputOutput;
    o.history = history->count() > 0;
    // Accepted with --bench, or with --history when that lists the results: --history --json
    // passes, while --history --report page.html --json is refused.
    if (json->count() > 0 && !o.bench && !(o.history && compare->count() == 0 && report->count() == 0))
        return usageError("--json requires --bench or --history");
    if (o.threads.size() > 1 && !o.bench) return usageError("--threads takes a list of counts only with --bench");
    // 0 is the default and stands for no check, so a typed --fail-below 0 is recognised by the
    // option's count and refused instead of silently checking nothing.
    if (o.failBelow < 0 || (compare->count() > 0 && app.count("--fail-below") && !(o.failBelow > 0)))
        return usageError("--fail-below must be a ratio above 0, such as 0.95");
    // The default of 15 goes through this test as well. A typed 0 has a valid form for
    // decimalFraction and is stopped here; 3600 itself is allowed.
    if (!(o.minTime > 0 && o.minTime <= 3600))
        return usageError("--min-time must be seconds above 0 and at most 3600, such as 15");
    setReferenceRayQuery(o.reference);
    // Of a list only the first count is set here: 4,1 gives 4. The whole list stays in `o.threads`
    // for the benchmark command.
    const int threads = o.threads.empty() ? 1 : o.threads.front();
    setRenderThreads(threads == 0 ? allowedProcessors() : threads);
    if (!o.compareFiles.empty()) return runCompareCommand(o);
    // Every render thread a run will ask for is started once first, so that a system that cannot
    // give them says so before the run; fewer threads would be another benchmark.
    int most = renderThreads();
    // 0 counts as the allowed processors, so on a machine with 8 of them the list 1,2,4,0 asks for
    // 8, and 16,0 for 16.
    for (const int asked : o.threads) most = std::max(most, asked == 0 ? allowedProcessors() : asked);
    // Without --threads a benchmark also measures at all processors, which the single thread set
    // above does not show.
    if (o.bench && o.threads.empty()) most = std::max(most, allowedProcessors());
    if (most > 1) {
        std::string reason;
        if (const int started = startableThreads(most, reason); started < most) {
            std::fprintf(stderr, "lumenrun: cannot start %d render threads: only %d started (%s)\n", most, started,
                         reason.c_str());
            return exitFatal;
        }
    }
    if (render->count() > 0) return runRenderCommand(o);
    // Tested before the history, since --bench may come with --history or --report and handles
    // them itself through `o`. What reaches the next line is --history or --report without --bench
    // or --compare.
    if (o.bench) return runBenchCommand(o);
    if (o.history || report->count() > 0) return runStoredCommand(o);
    const int status = runProgram(o);
    // The closing screen belongs to the emulated PC, so the thread count is said beside it.
    if (status == exitSuccess && renderThreads() > 1)
        std::fprintf(stderr, "lumenrun: this run rendered on %d threads (--threads 1 is the single-threaded score)\n",
                     renderThreads());
    return status;
}

}  // namespace

// The outputs are held first, before other code can open a file and be given their numbers. The
// terminate handler is in place before runCommand starts a thread. What finishStandardOutput makes
// of the command's status is the exit status of the process.
int main(int argc, char** argv) {
    holdClosedOutputs();
    endOnThreadStartFailure();
    return finishStandardOutput(runCommand(argc, argv));
}
