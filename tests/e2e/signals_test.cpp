// Quit signals against the real program in a terminal (under tmux, --video terminal). Up to the
// mode choice (the start screen's waits, the menu, the fallback notice) a signal ends the run at
// once; from the first graphics mode on it goes through the program's own shutdown, so the
// closing screen still appears and the status is 0; a second one during that shutdown ends the
// run at once. Whatever happens, the terminal is left as it was found: the same termios
// settings, the main screen (not the alternate one) and a visible cursor.

#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/e2e/e2e.h"

namespace {

using namespace std::chrono_literals;

// One tmux server per test, with a shell in an 100 x 30 pane; its socket lives in the test's
// folder, which goes with the server whatever the outcome.
class Tmux {
public:
    explicit Tmux(const std::filesystem::path& folder) : folder_(folder) {
        socket_ = (folder / "tmux").string();
        tmux("new-session -d -s t -x 100 -y 30 -c " + e2e::quoted(folder.string()) + " 'bash --norc --noprofile'");
    }
    ~Tmux() {
        tmux("kill-server");
        std::filesystem::remove_all(folder_);
    }

    // Starts lumenrun in the pane; its pid lands in pid.txt, its status as a shell reports it
    // (128 + n when signal n ended it) in status.txt. The shell around it outlives a typed Ctrl-C
    // (a trap, not an ignore, which the program would inherit), so the status is still written.
    void start(const std::string& arguments) {
        std::ofstream(folder_ / "run.sh") << "trap : INT\n"
                                          << "sh -c 'echo $$ >pid.txt; exec \"$0\" \"$@\"' " << LUMENRUN_BINARY
                                          << " --video terminal " << arguments << "\n"
                                          << "echo $? >status.txt\n";
        keys("stty -g >before.txt; sh run.sh; stty -g >after.txt");
        keys("Enter", false);
    }
    void keys(const std::string& text, bool literal = true) {
        tmux("send-keys -t t " + std::string(literal ? "-l " : "") + e2e::quoted(text));
    }
    std::string screen() { return output("capture-pane -p -t t -S -40"); }
    std::string display(const std::string& format) { return output("display -p -t t " + e2e::quoted(format)); }

    // Waits (at most a minute) until `ready` holds; false when it never did.
    template <class Ready>
    bool waitFor(Ready ready) {
        for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
            if (ready()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool waitForText(const std::string& text) {
        return waitFor([&] { return screen().find(text) != std::string::npos; });
    }
    int pid() { return std::atoi(e2e::readFile(folder_ / "pid.txt").c_str()); }
    // The shell's $? for the program (128 + n when signal n ended it), or -1 when it never ended.
    int status() {
        if (!waitFor([&] { return std::filesystem::exists(folder_ / "after.txt") && e2e::readFile(folder_ / "after.txt") != ""; }))
            return -1;
        return std::atoi(e2e::readFile(folder_ / "status.txt").c_str());
    }
    void expectTerminalRestored() {
        EXPECT_EQ(e2e::readFile(folder_ / "before.txt"), e2e::readFile(folder_ / "after.txt")) << "termios settings";
        EXPECT_EQ(display("#{alternate_on} #{cursor_flag}"), "0 1\n") << "main screen, visible cursor";
    }

private:
    std::string command(const std::string& rest) const { return "tmux -S " + e2e::quoted(socket_) + " -f /dev/null " + rest; }
    void tmux(const std::string& rest) { EXPECT_EQ(std::system((command(rest) + " >/dev/null 2>&1").c_str()), 0) << rest; }
    std::string output(const std::string& rest) {
        std::string out;
        if (FILE* p = popen(command(rest).c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
            pclose(p);
        }
        return out;
    }
    std::filesystem::path folder_;
    std::string socket_;
};

std::filesystem::path scratchFolder() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("lumenrun-signals-") + std::to_string(getpid()) + "-" + test->name();
    for (char& c : name) if (c == '/') c = '-';
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

enum class Stage { startScreen, menu, fallbackNotice, refinement, closingWait };

struct Case {
    const char* name;
    Stage stage;
    int signal;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Brings the program to `stage`; false when it never got there.
bool reach(Tmux& t, Stage stage) {
    switch (stage) {
    case Stage::startScreen:
        t.start("");
        return t.waitForText("Mouse available");  // in the one-second wait that follows
    case Stage::menu:
        t.start("--skip-waits");
        return t.waitForText("Available modes");
    case Stage::fallbackNotice:
        t.start("--skip-waits --card novbe");
        return t.waitForText("PRESS ANY KEY TO CONTINUE.");
    case Stage::refinement:
    case Stage::closingWait:
        t.start(stage == Stage::refinement ? "--skip-waits" : "");
        if (!t.waitForText("Available modes")) return false;
        t.keys("Enter", false);
        if (!t.waitFor([&] { return t.screen().find("Available modes") == std::string::npos; })) return false;
        if (stage == Stage::refinement) return true;
        t.keys("Escape", false);  // the centre panel, then Enter leaves
        std::this_thread::sleep_for(300ms);
        t.keys("Enter", false);
        return t.waitForText("Thank you for using");  // the closing screen's two-second wait
    }
    return false;
}

class QuitSignals : public ::testing::TestWithParam<Case> {};

TEST_P(QuitSignals, EndTheRunAndRestoreTheTerminal) {
    const Case& c = GetParam();
    const std::filesystem::path folder = scratchFolder();
    Tmux t(folder);
    ASSERT_TRUE(reach(t, c.stage)) << t.screen();
    ASSERT_EQ(kill(t.pid(), c.signal), 0);
    const bool atOnce = c.stage == Stage::startScreen || c.stage == Stage::menu || c.stage == Stage::fallbackNotice;
    EXPECT_EQ(t.status(), atOnce ? 128 + c.signal : 0) << t.screen();
    if (!atOnce) {
        EXPECT_NE(t.screen().find("Thank you for using"), std::string::npos) << t.screen();
    }
    t.expectTerminalRestored();
}

const Case cases[] = {
    {"StartScreenSigint", Stage::startScreen, SIGINT},
    {"StartScreenSigterm", Stage::startScreen, SIGTERM},
    {"StartScreenSighup", Stage::startScreen, SIGHUP},
    {"MenuSigint", Stage::menu, SIGINT},
    {"MenuSigterm", Stage::menu, SIGTERM},
    {"MenuSighup", Stage::menu, SIGHUP},
    {"FallbackNoticeSigint", Stage::fallbackNotice, SIGINT},
    {"FallbackNoticeSigterm", Stage::fallbackNotice, SIGTERM},
    {"FallbackNoticeSighup", Stage::fallbackNotice, SIGHUP},
    {"RefinementSigint", Stage::refinement, SIGINT},
    {"RefinementSigterm", Stage::refinement, SIGTERM},
    {"RefinementSighup", Stage::refinement, SIGHUP},
    {"ClosingWaitSigint", Stage::closingWait, SIGINT},
    {"ClosingWaitSigterm", Stage::closingWait, SIGTERM},
    {"ClosingWaitSighup", Stage::closingWait, SIGHUP},
};

INSTANTIATE_TEST_SUITE_P(Stages, QuitSignals, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C typed in the terminal: the first one leaves the refinement loop through the closing
// screen; a second one during the closing screen's wait ends the run at once.
TEST(QuitSignalsCtrlC, SecondCtrlCDuringShutdownEndsAtOnce) {
    const std::filesystem::path folder = scratchFolder();
    Tmux t(folder);
    t.start("");
    ASSERT_TRUE(t.waitForText("Available modes")) << t.screen();
    t.keys("Enter", false);
    ASSERT_TRUE(t.waitFor([&] { return t.screen().find("Available modes") == std::string::npos; }));
    t.keys("C-c", false);
    ASSERT_TRUE(t.waitForText("Thank you for using")) << t.screen();
    t.keys("C-c", false);
    EXPECT_EQ(t.status(), 128 + SIGINT) << t.screen();
    t.expectTerminalRestored();
}

// Ctrl-Z typed at the menu and a SIGTSTP from outside in the refinement loop both stop the run
// as in any terminal program: while it is stopped the shell has the main screen and a visible
// cursor; after fg (or SIGCONT) the program's screen comes back (the picture with its status
// line) and keys work again (Enter chooses the mode; Esc and Enter leave).
TEST(Suspend, CtrlZAndSigtstpStopAndFgResumes) {
    const std::filesystem::path folder = scratchFolder();
    Tmux t(folder);
    t.start("--skip-waits");
    ASSERT_TRUE(t.waitForText("Available modes")) << t.screen();
    const auto stopped = [&] { return t.display("#{alternate_on} #{cursor_flag}") == "0 1\n"; };
    const auto resumed = [&] { return t.display("#{alternate_on} #{cursor_flag}") == "1 0\n"; };

    // The job's shell reports the stop once run.sh has stopped; the program may still be on its way.
    const auto programStopped = [&] {
        const std::string stat = e2e::readFile("/proc/" + std::to_string(t.pid()) + "/stat");
        const size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
    };
    t.keys("C-z", false);
    ASSERT_TRUE(t.waitFor(programStopped));
    ASSERT_TRUE(t.waitFor(stopped)) << t.screen();
    // run.sh stops at once, so its shell may report the stop before the program has left its
    // screen, and the report goes with that screen: ask the shell once the program has stopped.
    t.keys("jobs");
    t.keys("Enter", false);
    ASSERT_TRUE(t.waitForText("Stopped")) << t.screen();
    t.keys("fg");
    t.keys("Enter", false);
    ASSERT_TRUE(t.waitFor(resumed)) << t.screen();
    ASSERT_TRUE(t.waitForText("Available modes")) << t.screen();

    t.keys("Enter", false);  // raw again: Enter is 13 and chooses the mode
    ASSERT_TRUE(t.waitForText("render thread")) << t.screen();
    ASSERT_EQ(kill(t.pid(), SIGTSTP), 0);
    ASSERT_TRUE(t.waitFor(stopped)) << t.screen();
    ASSERT_TRUE(t.waitFor(programStopped));
    EXPECT_EQ(t.display("#{mouse_any_flag}"), "0\n") << "no mouse reporting while stopped";
    // The job's shell does not see a stop of the program alone (run.sh waits for it): resume it
    // as the one who stopped it would.
    ASSERT_EQ(kill(t.pid(), SIGCONT), 0);
    ASSERT_TRUE(t.waitFor(resumed)) << t.screen();
    ASSERT_TRUE(t.waitForText("render thread")) << "the picture and its status line are drawn again\n" << t.screen();

    t.keys("Escape", false);
    std::this_thread::sleep_for(300ms);
    t.keys("Enter", false);
    EXPECT_EQ(t.status(), 0) << t.screen();
    EXPECT_TRUE(t.waitForText("Thank you for using")) << t.screen();
    t.expectTerminalRestored();
}

}  // namespace
