// The terminal front end as a person meets it: the real program in a real terminal (tmux), keys
// typed with send-keys, the screen read back with its colours (capture-pane -e). Everything is
// polled with generous time limits, never slept for a fixed time.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e.h"

namespace {

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(90)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

// One terminal cell as tmux reports it.
struct Cell {
    char32_t glyph = U' ';
    std::string foreground = "default", background = "default";
    bool blink = false;
};

// A line of capture-pane -e output as cells.
std::vector<Cell> cellsOf(const std::string& line) {
    std::vector<Cell> cells;
    Cell pen;
    for (size_t i = 0; i < line.size();) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            size_t end = line.find('m', i);
            std::vector<int> n;
            std::stringstream params(line.substr(i + 2, end - i - 2));
            for (std::string p; std::getline(params, p, ';');) n.push_back(p.empty() ? 0 : std::stoi(p));
            if (n.empty()) n.push_back(0);
            for (size_t k = 0; k < n.size(); ++k) {
                int v = n[k];
                if (v == 0) pen = Cell{};
                else if (v == 5) pen.blink = true;
                else if (v == 39) pen.foreground = "default";
                else if (v == 49) pen.background = "default";
                else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97)) pen.foreground = std::to_string(v);
                else if (v >= 40 && v <= 47) pen.background = std::to_string(v);
                else if ((v == 38 || v == 48) && k + 1 < n.size()) {
                    size_t count = n[k + 1] == 2 ? 4 : 2;
                    std::string colour;
                    for (size_t j = 1; j <= count && k + j < n.size(); ++j) colour += std::to_string(n[k + j]) + ",";
                    (v == 38 ? pen.foreground : pen.background) = colour;
                    k += count;
                }
            }
            i = end + 1;
            continue;
        }
        auto lead = static_cast<unsigned char>(line[i]);
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < line.size(); ++k) c = c << 6 | (line[i + k] & 0x3F);
        Cell cell = pen;
        cell.glyph = c;
        cells.push_back(cell);
        i += size_t(extra) + 1;
    }
    return cells;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The program in a detached tmux session of its own, run by a small shell wrapper that reports
// afterwards whether the terminal's modes came back and with which status the program ended.
class Terminal {
public:
    Terminal(const std::string& arguments, int columns, int rows, const std::string& environment = "") {
        // The server's socket lives in the test's own folder, so nothing is left behind.
        tmux_ = "tmux -S " + shellQuoted((folder_ / "tmux").string()) + " -f /dev/null ";
        std::string program = "env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM TERM=xterm-256color " + environment + " " +
                              shellQuoted(LUMENRUN_BINARY) + " " + arguments;
        // The shell outlives a Ctrl-C meant for the program (a trap, not an ignore, which the
        // program would inherit).
        std::string wrapper = "trap : INT; cd " + shellQuoted(folder_.string()) + "; before=$(stty -g); " + program +
                              " 2>stderr.txt; status=$?; [ \"$before\" = \"$(stty -g)\" ] && echo 'modes restored'; "
                              "echo \"exit status $status\"; exec sleep 600";
        std::system((tmux_ + "new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
                     " -s main " + shellQuoted("sh -c " + shellQuoted(wrapper)))
                        .c_str());
    }
    ~Terminal() { std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }

    std::string screen(bool colours = false) const {
        return output(tmux_ + "capture-pane -p -N " + (colours ? "-e " : "") + "-t main");
    }
    std::string format(const std::string& f) const { return output(tmux_ + "display -p -t main " + shellQuoted(f)); }
    void keys(const std::string& keys) const { std::system((tmux_ + "send-keys -t main " + keys).c_str()); }
    void resize(int columns, int rows) const {
        std::system((tmux_ + "resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows)).c_str());
    }
    bool shows(const std::string& text) const {
        return waitFor([&] { return screen().find(text) != std::string::npos; });
    }
    bool ended() const { return shows("exit status"); }
    std::string errors() const { return e2e::readFile(folder_ / "stderr.txt"); }

    // The row of the screen holding `text`, as cells (empty when there is none).
    std::vector<Cell> row(const std::string& text) const {
        for (const std::string& line : linesOf(screen(true))) {
            std::vector<Cell> cells = cellsOf(line);
            std::u32string glyphs;
            for (const Cell& c : cells) glyphs += c.glyph;
            std::u32string wanted(text.begin(), text.end());
            if (glyphs.find(wanted) != std::u32string::npos) return cells;
        }
        return {};
    }

    // The program's process: the wrapper shell's child.
    pid_t programPid() const {
        std::string shell = format("#{pane_pid}");
        std::string children = e2e::readFile("/proc/" + std::to_string(std::stoi(shell)) + "/task/" +
                                        std::to_string(std::stoi(shell)) + "/children");
        return children.empty() ? 0 : std::stoi(children);
    }

private:
    e2e::ScratchFolder scratch_{"tmux-" + e2e::currentTestName()};
    fs::path folder_ = scratch_.path();
    std::string tmux_;
};

bool haveTmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// The first cell of `row` whose glyph is `c`.
const Cell* cellOf(const std::vector<Cell>& row, char32_t c) {
    for (const Cell& cell : row)
        if (cell.glyph == c) return &cell;
    return nullptr;
}

bool selected(const Terminal& t, const std::string& entry) {
    std::vector<Cell> row = t.row(entry);
    const Cell* x = cellOf(row, U'x');  // inside the entry text
    return x && x->foreground == "34" && x->background == "47";  // blue on light grey
}

TEST(Terminal, StartScreenMenuKeysAndCtrlC) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Terminal t("--skip-waits", 100, 30);
    ASSERT_TRUE(t.shows("Available modes")) << t.screen();

    // The title bar in white on red, the menu box in the VGA's colours, drawn with box characters.
    std::vector<Cell> title = t.row("LUMENRUN BENCHMARK v2.1");
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(title[0].foreground, "97");
    EXPECT_EQ(title[0].background, "41");
    EXPECT_EQ(title[79].background, "41");
    EXPECT_NE(t.screen().find("┌─┤ Available modes ├─┐▄"), std::string::npos) << t.screen();
    std::vector<Cell> box = t.row("320x240 (24 bpp)");
    ASSERT_FALSE(box.empty());
    EXPECT_EQ(cellOf(box, U'│')->foreground, "97");
    EXPECT_EQ(cellOf(box, U'│')->background, "44");
    EXPECT_EQ(cellOf(box, U'█')->foreground, "90");  // the shadow, dark grey
    EXPECT_TRUE(selected(t, "320x240 (32 bpp)"));
    EXPECT_FALSE(selected(t, "320x240 (24 bpp)"));
    EXPECT_EQ(t.format("#{cursor_flag}"), "0\n") << "the menu hides the cursor";
    EXPECT_NE(t.errors().find("showing the PC in this terminal"), std::string::npos) << t.errors();

    t.keys("Down Down");
    ASSERT_TRUE(waitFor([&] { return selected(t, "320x240 (16 bpp)"); })) << t.screen();
    EXPECT_FALSE(selected(t, "320x240 (32 bpp)"));
    t.keys("Up Up Up");  // the third goes nowhere
    ASSERT_TRUE(waitFor([&] { return selected(t, "320x240 (32 bpp)"); })) << t.screen();

    // Ctrl-C at the menu would end the run at once; from the graphics mode on it leaves
    // through the program's shutdown.
    t.keys("Enter");
    ASSERT_TRUE(waitFor([&] { return t.screen().find("Available modes") == std::string::npos; })) << t.screen();
    // Ctrl-C once the benchmark runs leaves through the program's own shutdown.
    t.keys("Enter");
    ASSERT_TRUE(waitFor([&] { return t.screen().find("Available modes") == std::string::npos; })) << t.screen();
    t.keys("C-c");
    ASSERT_TRUE(t.ended()) << t.screen();
    std::string screen = t.screen();
    EXPECT_NE(screen.find("modes restored"), std::string::npos) << screen;
    EXPECT_NE(screen.find("exit status 0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Thank you for using the LUMENRUN(tm) Glimmerfall VESA benchmark."), std::string::npos) << screen;
    EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "0 1\n") << "normal screen and a visible cursor";
    std::vector<Cell> thanks = t.row("Thank you for using");
    ASSERT_FALSE(thanks.empty());
    EXPECT_EQ(cellOf(thanks, U'T')->background, "41") << "the closing screen keeps its colours";
    EXPECT_EQ(cellOf(thanks, U'G')->foreground, "93");  // "Glimmerfall" in yellow
}

struct SignalCase {
    const char* name;
    int signal;
    const char* status;   // as the shell reports it; nullptr: any failure (a sanitizer reports its own way)
    bool closingScreen;   // the run left through the program's shutdown
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class TerminalSignal : public testing::TestWithParam<SignalCase> {};

// Every way a run can be ended from outside puts the terminal back. At the menu even the polite
// ones end the run at once (tests/e2e/signals_test.cpp has them at every stage).
TEST_P(TerminalSignal, RestoresTheTerminal) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    const SignalCase& c = GetParam();
    Terminal t("--skip-waits", 100, 30);
    ASSERT_TRUE(t.shows("Available modes")) << t.screen();
    pid_t pid = t.programPid();
    ASSERT_GT(pid, 0);
    kill(pid, c.signal);
    ASSERT_TRUE(t.ended()) << t.screen();
    std::string screen = t.screen();
    EXPECT_NE(screen.find("modes restored"), std::string::npos) << screen;
    if (c.status) {
        EXPECT_NE(screen.find(std::string("exit status ") + c.status), std::string::npos) << screen;
    } else {
        EXPECT_EQ(screen.find("exit status 0"), std::string::npos) << screen;
    }
    EXPECT_EQ(screen.find("Thank you for using") != std::string::npos, c.closingScreen) << screen;
    EXPECT_EQ(t.format("#{alternate_on} #{cursor_flag}"), "0 1\n");
}

const SignalCase signalCases[] = {
    {"term", SIGTERM, "143", false},
    {"hangUp", SIGHUP, "129", false},
    {"crash", SIGSEGV, nullptr, false},
    {"abort", SIGABRT, "134", false},
};

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignal, testing::ValuesIn(signalCases),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST(Terminal, TooSmallAsksForRoomAndWaits) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Terminal t("--skip-waits", 60, 20);
    ASSERT_TRUE(t.shows("needs a terminal of at least 80 x 25")) << t.screen();
    // The message wraps at spaces to the terminal's width, whole; nothing else is shown.
    std::vector<std::string> lines = linesOf(t.screen());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "lumenrun needs a terminal of at least 80 x 25 (this one is");
    EXPECT_EQ(lines[1], "60 x 20): make it larger, or press Ctrl-C to leave.");
    for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "row " << i + 1;
    t.resize(100, 30);
    ASSERT_TRUE(t.shows("Available modes")) << t.screen();
    EXPECT_EQ(t.screen().find("needs a terminal"), std::string::npos);
    t.keys("C-c");  // in the menu: the run ends at once
    ASSERT_TRUE(t.ended()) << t.screen();
    EXPECT_NE(t.screen().find("modes restored"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("exit status 130"), std::string::npos) << t.screen();
}

TEST(Terminal, GraphicsModeInHalfBlocks) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Terminal t("--skip-waits --video terminal", 100, 30, "COLORTERM=truecolor");
    ASSERT_TRUE(t.shows("Available modes")) << t.screen();
    t.keys("Enter");  // 320x240 (32 bpp)
    // The picture fills the terminal's height: 60 picture rows of 80 columns, two rows a cell.
    ASSERT_TRUE(waitFor([&] {
        std::set<std::string> colours;
        for (const std::string& line : linesOf(t.screen(true)))
            for (const Cell& cell : cellsOf(line))
                if (cell.glyph == U'▀') colours.insert(cell.foreground + "/" + cell.background);
        return colours.size() > 50;
    })) << t.screen(true);
    // 320 x 240 in 100 x 30 cells: 80 columns and 60 picture rows, centred.
    std::vector<std::string> lines = linesOf(t.screen(true));
    for (const std::string& line : lines) {
        std::vector<Cell> cells = cellsOf(line);
        for (size_t column = 0; column < cells.size(); ++column) {
            if (cells[column].glyph != U'▀') continue;
            ASSERT_TRUE(column >= 10 && column < 90) << "column " << column;
        }
    }
    t.keys("C-c");
    ASSERT_TRUE(t.ended()) << t.screen();
    EXPECT_NE(t.screen().find("exit status 0"), std::string::npos) << t.screen();
    EXPECT_NE(t.screen().find("Thank you for using"), std::string::npos) << t.screen();
}

// The picture's cells (the half blocks) of a capture with colours, row by row.
std::vector<std::vector<Cell>> pictureCells(const Terminal& t) {
    std::vector<std::vector<Cell>> rows;
    for (const std::string& line : linesOf(t.screen(true))) {
        std::vector<Cell> row;
        for (const Cell& cell : cellsOf(line))
            if (cell.glyph == U'▀') row.push_back(cell);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// The status line below the picture, and the picture's colours as the terminal can show them:
// 24-bit, the 256-colour palette (dithered) or the 16 colours.
TEST(Terminal, StatusLineAndColours) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    const struct {
        const char* name;
        const char* arguments;
        const char* environment;
        const char* colourPrefix;  // how capture-pane reports every picture colour
    } cases[] = {
        {"24bit", "", "COLORTERM=truecolor", "2,"},
        {"256", "", "", "5,"},
        {"16", "--colors 16", "COLORTERM=truecolor", "ansi"},
    };
    for (const auto& c : cases) {
        Terminal t(std::string("--skip-waits --video terminal ") + c.arguments, 100, 30, c.environment);
        ASSERT_TRUE(t.shows("Available modes")) << c.name << t.screen();
        t.keys("Enter");
        ASSERT_TRUE(t.shows("pixels/s | 1 render thread")) << c.name << t.screen();
        std::vector<std::string> lines = linesOf(t.screen());
        ASSERT_EQ(lines.size(), 30u);
        EXPECT_EQ(lines[29].substr(0, 13), "320x240x32 | ") << c.name;
        for (const Cell& cell : t.row("render thread"))
            if (cell.glyph != U' ') {
                EXPECT_EQ(cell.foreground, "default") << c.name << ": plain text";
            }
        // Black cells are not drawn on the fresh screen: wait for the picture to fill in.
        EXPECT_TRUE(waitFor([&] {
            size_t cells = 0;
            for (const auto& row : pictureCells(t)) cells += row.size();
            return cells > 1000;
        })) << c.name;
        for (const auto& row : pictureCells(t))
            for (const Cell& cell : row) {
                const std::string prefix = c.colourPrefix;
                const bool ok = cell.foreground.rfind(prefix == "ansi" ? "" : prefix, 0) == 0 &&
                                (prefix != "ansi" || (cell.foreground.find(',') == std::string::npos &&
                                                      cell.foreground != "default"));
                ASSERT_TRUE(ok) << c.name << ": " << cell.foreground;
            }
        t.keys("C-c");
        ASSERT_TRUE(t.ended()) << c.name << t.screen();
    }
}

// The sum of the channel differences of two 24-bit colours as capture-pane reports them
// ("2,R,G,B,").
int colourDistance(const std::string& a, const std::string& b) {
    int x[4] = {}, y[4] = {};
    std::sscanf(a.c_str(), "%d,%d,%d,%d", &x[0], &x[1], &x[2], &x[3]);
    std::sscanf(b.c_str(), "%d,%d,%d,%d", &y[0], &y[1], &y[2], &y[3]);
    return std::abs(x[1] - y[1]) + std::abs(x[2] - y[2]) + std::abs(x[3] - y[3]);
}

// The bars' and the controls panel's words cannot be read in half blocks, so they are written
// as text over the picture: the bars always, the panel while Esc shows it.
TEST(Terminal, OverlayWordsAsTextCells) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Terminal t("--skip-waits --video terminal", 120, 40, "COLORTERM=truecolor");
    ASSERT_TRUE(t.shows("Available modes")) << t.screen();
    t.keys("Down Down Down Enter");  // 640x480 (32 bpp)
    ASSERT_TRUE(t.shows("LUMENRUN  TRACING LIGHT, ONE TILE AT A TIME")) << t.screen();
    ASSERT_TRUE(waitFor([&] { return std::regex_search(t.screen(), std::regex("SCORE [0-9]+ PIXELS/S")); })) << t.screen();
    EXPECT_EQ(t.screen().find("ESC THEN ENTER QUIT"), std::string::npos) << t.screen();
    t.keys("Escape");
    ASSERT_TRUE(t.shows("ESC THEN ENTER QUIT")) << t.screen();
    // Waited for, not read once: a frame's output can reach the terminal in several pieces, and
    // a cell whose picture changed is drawn before the words go back over it.
    for (const char* line : {"CONTROLS", "WASD  MOVE", "QE    UP / DOWN", "IJKL  TURN", "R     RESET", "DRAG  L LOOK, R FLY"})
        EXPECT_TRUE(t.shows(line)) << line << "\n" << t.screen();
    t.keys("Escape");
    EXPECT_TRUE(waitFor([&] { return t.screen().find("ESC THEN ENTER QUIT") == std::string::npos; })) << t.screen();
    EXPECT_TRUE(t.shows("LUMENRUN  TRACING LIGHT")) << t.screen();
    t.keys("C-c");
    ASSERT_TRUE(t.ended()) << t.screen();
}

// A left drag across the picture, sent as the terminal sends it (SGR mouse reports), turns the
// camera: most cells change colour, where the picture without a drag keeps its colours. A click
// anywhere, even away from where the last drag ended, turns nothing.
TEST(Terminal, MouseDragTurnsTheViewAndAClickDoesNot) {
    if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
    Terminal t("--skip-waits --video terminal", 100, 30, "COLORTERM=truecolor");
    ASSERT_TRUE(t.shows("Available modes")) << t.screen();
    ASSERT_TRUE(waitFor([&] { return t.format("#{mouse_sgr_flag} #{mouse_all_flag}") == "1 1\n"; }))
        << "mouse reporting on";
    t.keys("Enter");
    ASSERT_TRUE(t.shows("render thread")) << t.screen();
    auto changedShare = [](const std::vector<std::vector<Cell>>& a, const std::vector<std::vector<Cell>>& b) {
        size_t changed = 0, all = 0;
        for (size_t r = 0; r < std::min(a.size(), b.size()); ++r)
            for (size_t c = 0; c < std::min(a[r].size(), b[r].size()); ++c) {
                ++all;
                changed += colourDistance(a[r][c].foreground, b[r][c].foreground) > 60;
            }
        return all ? double(changed) / double(all) : 0.0;
    };
    // Once the passes have covered the picture, it keeps its colours.
    std::vector<std::vector<Cell>> before;
    double still = 1.0;
    waitFor([&] {
        before = pictureCells(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        still = changedShare(before, pictureCells(t));
        return still < 0.02 && before.size() > 20;
    });
    auto mouse = [&](const std::string& report) { t.keys("-l " + shellQuoted("\x1b[<" + report)); };
    auto settled = [&](std::vector<std::vector<Cell>>& cells) {
        return waitFor([&] {
            cells = pictureCells(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return changedShare(cells, pictureCells(t)) < 0.02 && cells.size() > 20;
        });
    };
    // Clicks as a hand makes them, the button held for a moment, far from where the driver was
    // (the first, from the top-left corner), and after motion reported first.
    auto click = [&](const std::string& cell) {
        mouse("0;" + cell + "M");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        mouse("0;" + cell + "m");
    };
    click("60;16");
    mouse("35;80;5M");
    click("80;5");
    // A click that held the button long enough ends a drag of no length, which starts the
    // refinement again from the preview; on a slow build the picture then takes seconds to come
    // back, so the clicks are judged once it has (a turn never comes back).
    std::vector<std::vector<Cell>> clicked;
    ASSERT_TRUE(settled(clicked));
    double afterClicks = 1.0;
    waitFor([&] { return (afterClicks = changedShare(before, pictureCells(t))) < 0.3; }, std::chrono::seconds(30));
    mouse("0;30;15M");
    for (int column = 35; column <= 70; column += 5) {
        mouse("32;" + std::to_string(column) + ";15M");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    mouse("0;70;15m");
    double dragged = 0.0;
    waitFor([&] { return (dragged = changedShare(before, pictureCells(t))) > 0.3; }, std::chrono::seconds(30));
    EXPECT_LT(still, 0.05) << "without a drag";
    // The passes go on refining meanwhile (about a sixth of the cells change over the seconds
    // the clicks take); a turn changes most of them.
    EXPECT_LT(afterClicks, 0.3) << "after the clicks";
    EXPECT_GT(dragged, 0.3) << "after the drag";

    t.keys("C-c");
    ASSERT_TRUE(t.ended()) << t.screen();
    EXPECT_EQ(t.format("#{mouse_sgr_flag} #{mouse_all_flag} #{mouse_button_flag}"), "0 0 0\n") << "mouse reporting off";
}

}  // namespace
