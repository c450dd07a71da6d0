#pragma once
// The terminal side of a run. A thread of its own reads the keys (raw, translated to the PC's
// byte stream) and, at most 30 times a second, draws what changed: the 80 x 25 text screen at the
// top-left, or a graphics mode in half blocks when the terminal shows graphics too. A terminal
// smaller than 80 x 25 shows one line asking for more room instead, and the program is held at
// its next keyboard test or wait until the terminal grows or a quit is requested. Under a
// graphics mode the last row shows a status line (the mode, the score as the program shows it,
// the render threads). Mouse motion, presses, drags and releases on the picture become the PC
// mouse driver's positions and buttons; a drag turns the view from where it was pressed. finish() puts the terminal back and prints the last text
// screen (the closing screen) on its normal screen.
//
// The window front end uses a TerminalScreen too, for the text screens, when standard output is
// a terminal.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/run/frontend.h"
#include "host/run/signals.h"
#include "host/terminal/device.h"
#include "host/terminal/keys.h"
#include "host/terminal/paint.h"

class TerminalScreen {
public:
    struct Settings {
        bool showGraphics = false;  // draw graphics modes in half blocks (else keep the text screen)
        bool readKeys = false;      // standard input is a terminal whose keys go to the program
        bool suspendable = false;   // Ctrl-Z and SIGTSTP stop the program (host/terminal/device.h)
        bool mouse = false;         // the terminal's mouse drives the PC's mouse driver
        TerminalColours colours = TerminalColours::ansi16;
    };

    ~TerminalScreen();

    // Takes the terminal over and starts the thread; false when standard output is no terminal.
    bool start(Settings settings);
    // Stops the thread, restores the terminal and prints the last text screen.
    void finish();

    // Machine events, on the program's thread.
    void framePresented();
    void videoModeSet(bool graphicsMode);
    // Returns at once unless the text screen cannot be shown (the terminal is too small).
    void holdWhileTooSmall();

    // A message for standard error while the terminal shows the PC: shown below the text screen
    // when there is room, and written to standard error once the terminal is back.
    void notice(const std::string& text);

private:
    void loop();
    void readKeys();
    void paint();
    void mouseReport(const MouseReport& report);
    void releasePendingPress();

    Settings settings_;
    std::thread thread_;
    int stopPipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> graphics_{false};
    std::atomic<bool> tooSmall_{false};
    std::atomic<bool> terminalGone_{false};
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> modeSets_{0};
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    std::mutex noticeMutex_;
    std::vector<std::string> notices_;
    std::atomic<bool> newNotice_{false};

    // Read and written by the terminal's thread alone, so they need no lock.
    bool inputOpen_ = false;
    KeyDecoder decoder_;
    TextPainter textPainter_;
    BlockPainter blockPainter_;
    TerminalSize shownSize_;
    bool messageShown_ = false;
    uint64_t paintedFrames_ = ~uint64_t{0};
    uint64_t paintedModeSets_ = ~uint64_t{0};
    bool shownGraphics_ = false;  // the last paint drew a picture, laid out as shownLayout_
    BlockLayout shownLayout_;
    std::string shownStatus_;
    std::vector<WordsRun> shownWords_;  // on the terminal over the picture since they were last written
    uint16_t mouseButtons_ = 0;    // as the driver has them
    uint16_t pendingButtons_ = 0;  // pressed, for the driver once pressFrames_ + 2 frames are presented
    uint64_t pressFrames_ = 0;
    uint64_t releaseFrames_ = 0;  // the driver keeps the release position until releaseFrames_ + 2
    bool holdingRelease_ = false;
    bool positionOwed_ = false;  // a position reported meanwhile, for the driver then
    int mouseX_ = 0, mouseY_ = 0;
    pc::ScreenSnapshot snapshot_;
    pc::ScreenSnapshot reduced_;
    RgbFrame frame_;
};

// What the terminal and the window front ends do alike with the machine's events (on the
// program's thread): keep the terminal screen told, hold the program while the terminal is too
// small for the text screen, and feed the quit keys once a quit is requested.
class ScreenFrontend : public Frontend {
public:
    void framePresented() override;
    void keyboardEmpty() override;
    void waiting() override;
    void waitBegins(unsigned seconds) override;
    void videoModeSet() override;

protected:
    virtual void modeChanged() {}  // after each mode set, with graphics_ up to date
    std::unique_ptr<TerminalScreen> terminal_;  // none when standard output is no terminal
    std::atomic<bool> graphics_{false};

private:
    void hold();
    QuitFeeder quit_;
    pc::ScreenSnapshot modeSnapshot_;
};

// The terminal front end: the text screens, and graphics modes in half blocks.
std::unique_ptr<Frontend> makeTerminalFrontend(const HostOptions& options);

// `text` wrapped at spaces into lines of at most `columns` characters (ASCII), at most `rows` of
// them (0: any number), joined by CR LF.
std::string wrappedLines(const std::string& text, int columns, int rows);

// The colours --colors asks for, or (auto) what the environment says the terminal has.
TerminalColours chosenTerminalColours(const HostOptions& options);
