#include "host/terminal/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/workers.h"
#include "host/run/screen_score.h"
#include "host/run/signals.h"
#include "host/terminal/device.h"
#include "host/window/geometry.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto paintInterval = std::chrono::milliseconds(1000 / 30);

void pushKeys(const std::vector<uint8_t>& bytes) {
    // Once the run is leaving, the quit keys alone drive the program.
    if (quitSignal() != 0) return;
    for (uint8_t b : bytes) pc::keyboardPush(b);
}

// At most `maxWidth` x `maxHeight` of the frame's pixels, picked evenly as they are in memory, so
// that only as many pixels as the terminal can show are converted to RGB.
void reduceFrame(const pc::ScreenSnapshot& in, int maxWidth, int maxHeight, pc::ScreenSnapshot& out) {
    const pc::VideoState& v = in.video;
    int width = std::min(v.width, std::max(maxWidth, 1)), height = std::min(v.height, std::max(maxHeight, 1));
    size_t bytes = static_cast<size_t>(v.bytesPerPixel);
    out.video = v;
    out.video.width = width;
    out.video.height = height;
    out.dac = in.dac;
    out.frame.resize(static_cast<size_t>(width) * height * bytes);
    for (int y = 0; y < height; ++y) {
        size_t row = static_cast<size_t>(static_cast<int64_t>(y) * v.height / height) * v.width;
        for (int x = 0; x < width; ++x) {
            size_t from = (row + static_cast<size_t>(static_cast<int64_t>(x) * v.width / width)) * bytes;
            std::copy_n(&in.frame[from], bytes, &out.frame[(static_cast<size_t>(y) * width + x) * bytes]);
        }
    }
}

std::string tooSmallMessage(TerminalSize size) {
    const std::string text = "lumenrun needs a terminal of at least 80 x 25 (this one is " +
                             std::to_string(size.columns) + " x " + std::to_string(size.rows) +
                             "): make it larger, or press Ctrl-C to leave.";
    return "\x1b[0m\x1b[?25l\x1b[H\x1b[2J" + wrappedLines(text, size.columns, size.rows);
}

}  // namespace

std::string wrappedLines(const std::string& text, int columns, int rows) {
    if (columns <= 0) return text;
    const size_t width = static_cast<size_t>(columns);
    std::string out;
    size_t at = 0;
    for (int row = 0; at < text.size() && (rows <= 0 || row < rows); ++row) {
        size_t end = std::min(text.size(), at + width);
        if (end < text.size()) {
            const size_t space = text.rfind(' ', end);
            if (space != std::string::npos && space > at) end = space;  // else a word longer than a row is cut
        }
        if (row > 0) out += "\r\n";
        out.append(text, at, end - at);
        at = end;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    return out;
}

TerminalScreen::~TerminalScreen() { finish(); }

bool TerminalScreen::start(Settings settings) {
    settings_ = settings;
    textPainter_.colours = settings.colours;
    blockPainter_.colours = settings.colours;
    installRunSignalHandlers();
    if (!enterTerminal({.rawInput = settings.readKeys, .suspendable = settings.suspendable, .mouse = settings.mouse}))
        return false;
    inputOpen_ = settings.readKeys && standardInputIsTerminal();
    if (pipe(stopPipe_) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    running_ = true;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void TerminalScreen::finish() {
    if (!running_.exchange(false)) return;
    stopping_ = true;
    if (stopPipe_[1] >= 0) {
        char byte = 1;
        ssize_t ignored = write(stopPipe_[1], &byte, 1);
        (void)ignored;
    }
    holdChanged_.notify_all();
    thread_.join();
    for (int& fd : stopPipe_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    pc::takeSnapshot(snapshot_);
    restoreTerminal();
    if (!terminalGone_) writeTerminal(textAsColouredLines(textViewOf(snapshot_.text), settings_.colours));
    std::lock_guard lock(noticeMutex_);
    for (const std::string& text : notices_) std::fprintf(stderr, "%s\n", text.c_str());
    notices_.clear();
}

void TerminalScreen::notice(const std::string& text) {
    std::lock_guard lock(noticeMutex_);
    notices_.push_back(text);
    newNotice_ = true;
}

void TerminalScreen::framePresented() { frames_.fetch_add(1); }

void TerminalScreen::videoModeSet(bool graphicsMode) {
    graphics_ = graphicsMode;
    modeSets_.fetch_add(1);
}

void TerminalScreen::holdWhileTooSmall() {
    if (!tooSmall_ || graphics_) return;
    std::unique_lock lock(holdMutex_);
    // A quit is raised by a signal handler, which cannot notify: look again now and then.
    while (tooSmall_ && !graphics_ && !stopping_ && !terminalGone_ && quitSignal() == 0)
        holdChanged_.wait_for(lock, std::chrono::milliseconds(50));
}

void TerminalScreen::loop() {
    auto nextPaint = Clock::now();
    auto lastByte = Clock::now();
    while (!stopping_) {
        auto now = Clock::now();
        auto deadline = nextPaint;
        if (hasPendingInput(decoder_)) deadline = std::min(deadline, lastByte + std::chrono::milliseconds(escapeTimeoutMilliseconds));
        int timeout = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));

        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = {stopPipe_[0], POLLIN, 0};
        if (inputOpen_) fds[count++] = {STDIN_FILENO, POLLIN, 0};
        poll(fds, count, timeout);
        if (stopping_) break;
        if (terminalResumed()) {  // back from a stop: the terminal shows nothing of ours
            textPainter_.valid = false;
            blockPainter_.valid = false;
            messageShown_ = false;
            shownStatus_.clear();
            paintedModeSets_ = ~uint64_t{0};
        }

        if (inputOpen_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            readKeys();
            lastByte = Clock::now();
        }
        releasePendingPress();
        if (hasPendingInput(decoder_) &&
            Clock::now() - lastByte >= std::chrono::milliseconds(escapeTimeoutMilliseconds)) {
            std::vector<uint8_t> bytes;
            flushTerminalInput(decoder_, bytes);
            pushKeys(bytes);
        }
        if (Clock::now() >= nextPaint) {
            paint();
            nextPaint = Clock::now() + paintInterval;
        }
    }
}

void TerminalScreen::readKeys() {
    char buffer[4096];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {  // end of input or a hang-up: no more keys from here
        inputOpen_ = false;
        return;
    }
    std::vector<uint8_t> bytes;
    decodeTerminalInput(decoder_, std::string_view(buffer, static_cast<size_t>(n)), bytes);
    pushKeys(bytes);
    for (const MouseReport& report : decoder_.mouse) mouseReport(report);
    decoder_.mouse.clear();
}

// A cell of the picture (or of the text screen) as the driver's 640 x 200 position, from the
// middle of the cell; off the picture the driver keeps its last position, as in the window.
//
// The program turns by the distance from the position it last polled without a button, so a
// press away from it (a terminal that reports no motion without a button, or motion and the
// press read at once) would jump the view. A press in a graphics mode therefore moves the driver
// first, buttons up, and its buttons follow only once the program has presented two frames, and
// so polled the mouse in between: a drag starts where it was pressed, and a click released
// before then only moves the crosshair.
void TerminalScreen::mouseReport(const MouseReport& report) {
    if (shownGraphics_) {
        const BlockLayout& l = shownLayout_;
        const int x = report.column - l.left, y = 2 * (report.row - l.top);
        if (x >= 0 && x < l.width && y >= 0 && y < l.height) {
            mouseX_ = std::min((2 * x + 1) * 640 / (2 * l.width), 639);
            mouseY_ = std::min((y + 1) * 200 / l.height, 199);
        }
    } else if (report.column < textColumns && report.row < textRows) {
        mouseX_ = report.column * 8;
        mouseY_ = report.row * 8;
    }
    // No frames come in a text mode, so nothing waits for them there.
    if (!shownGraphics_) {
        pendingButtons_ = 0;
        holdingRelease_ = positionOwed_ = false;
    }
    static constexpr uint16_t bits[3] = {1, 4, 2};  // left, middle, right
    const uint16_t held = mouseButtons_ | pendingButtons_;
    uint16_t now = report.button < 0 ? 0
                   : report.pressed  ? held | bits[report.button]
                                     : held & static_cast<uint16_t>(~bits[report.button]);
    if (held == 0 && now != 0 && shownGraphics_) {
        pendingButtons_ = now;
        pressFrames_ = frames_.load();
        now = 0;
    } else if (pendingButtons_ != 0) {
        pendingButtons_ = now;  // the press waits still; a release before it is a click
        now = 0;
    }
    // The poll that sees a drag end does not take the position as the program's own, so a move
    // read in that same poll would be the start of the next drag: after a release the driver
    // keeps the release position until the program has presented two frames.
    const bool released = mouseButtons_ != 0 && now == 0;
    mouseButtons_ = now;
    if (released && shownGraphics_) {
        releaseFrames_ = frames_.load();
        holdingRelease_ = true;
    } else if (holdingRelease_ && frames_.load() < releaseFrames_ + 2) {
        positionOwed_ = true;
        return;
    }
    if (quitSignal() == 0) pc::mouseSet(mouseX_, mouseY_, mouseButtons_);
}

void TerminalScreen::releasePendingPress() {
    if (holdingRelease_ && frames_.load() >= releaseFrames_ + 2) {
        holdingRelease_ = false;
        if (positionOwed_ && quitSignal() == 0) pc::mouseSet(mouseX_, mouseY_, mouseButtons_);
        if (positionOwed_) pressFrames_ = frames_.load();  // a waiting press follows the move by two frames
        positionOwed_ = false;
    }
    if (positionOwed_ || pendingButtons_ == 0 || frames_.load() < pressFrames_ + 2) return;
    mouseButtons_ = pendingButtons_;
    pendingButtons_ = 0;
    if (quitSignal() == 0) pc::mouseSet(mouseX_, mouseY_, mouseButtons_);
}

void TerminalScreen::paint() {
    if (terminalGone_) return;
    TerminalSize size = terminalSize();
    bool resized = size.columns != shownSize_.columns || size.rows != shownSize_.rows;
    if (resized) {
        textPainter_.valid = false;
        blockPainter_.valid = false;
        shownSize_ = size;
    }
    bool graphics = graphics_ && settings_.showGraphics;
    uint64_t frames = frames_.load(), modeSets = modeSets_.load();
    std::string out;
    if (!graphics && (size.columns < textColumns || size.rows < textRows)) {
        if (!messageShown_ || resized) out = tooSmallMessage(size);
        messageShown_ = true;
        textPainter_.valid = false;
        tooSmall_ = true;
    } else {
        if (tooSmall_.exchange(false)) holdChanged_.notify_all();
        messageShown_ = false;
        // The text screen changes without telling anyone, so it is looked at every time; in a
        // graphics mode it stays as it was, and the frame changes only with a new frame.
        bool sameMode = modeSets == paintedModeSets_;
        bool unchanged = (graphics && sameMode && frames == paintedFrames_ && blockPainter_.valid) ||
                         (graphics_ && !graphics && sameMode && textPainter_.valid);
        if (!unchanged) pc::takeSnapshot(snapshot_);
        paintedFrames_ = frames;
        paintedModeSets_ = modeSets;
        // An unchanged screen is not written again: the terminal still shows it.
        if (!unchanged && graphics && snapshot_.video.kind != pc::VideoKind::text) {
            // Each cell shows two picture pixels averaged from up to 3 x 3 frame pixels.
            reduceFrame(snapshot_, 3 * size.columns, 6 * size.rows, reduced_);
            pc::snapshotRgb(reduced_, frame_.rgb);
            frame_.width = reduced_.video.width;
            frame_.height = reduced_.video.height;
            DisplaySize display = displaySizeOf(snapshot_.video.width, snapshot_.video.height);
            frame_.displayWidth = display.width;
            frame_.displayHeight = display.height;
            // The last row for the status line, when the terminal has rows to spare for it.
            const int pictureRows = size.rows > 2 ? size.rows - 1 : size.rows;
            const std::optional<std::string> score = shownScore(snapshot_);
            const OverlayWords words{shownPanel(snapshot_), snapshot_.video.kind == pc::VideoKind::vga13,
                                     score.value_or("")};
            shownLayout_ = blockLayout(display.width, display.height, size.columns, pictureRows);
            std::vector<WordsRun> runs = overlayWords(shownLayout_, snapshot_.video.height, words);
            // The picture is never drawn under the words, so they are written only when they
            // change or the screen was cleared; the cells they leave are drawn as picture.
            out = paintBlocks(blockPainter_, frame_, size.columns, pictureRows, runs);
            const bool cleared = out.find("\x1b[2J") != std::string::npos;
            if (cleared || runs != shownWords_) out += paintWords(runs, settings_.colours);
            shownWords_ = std::move(runs);
            shownGraphics_ = true;
            textPainter_.valid = false;
            if (pictureRows < size.rows) {
                std::string status = statusText(snapshot_.video, score, renderThreads());
                if (status.size() > static_cast<size_t>(size.columns)) status.resize(static_cast<size_t>(size.columns));
                if (status != shownStatus_ || cleared) {
                    // Written over the old line, then the rest of it erased, so it is never blank
                    // (erasing from the last column would take a full line's last letter).
                    out += "\x1b[0m\x1b[" + std::to_string(size.rows) + ";1H" + status;
                    if (status.size() < static_cast<size_t>(size.columns)) out += "\x1b[K";
                    shownStatus_ = status;
                }
            }
        } else if (!unchanged) {
            out = paintText(textPainter_, textViewOf(snapshot_.text));
            blockPainter_.valid = false;
            shownGraphics_ = false;
            shownStatus_.clear();
        }
    }
    if (!graphics && !messageShown_ && size.rows > textRows && newNotice_.exchange(false)) {
        std::lock_guard lock(noticeMutex_);
        std::string line = notices_.empty() ? std::string() : notices_.back();
        if (line.size() > static_cast<size_t>(size.columns)) line.resize(static_cast<size_t>(size.columns));
        out += "\x1b[0m\x1b[" + std::to_string(textRows + 1) + ";1H\x1b[2K" + line;
        // The cursor has moved: the next paint puts it back.
        textPainter_.shown.cursorRow = -1;
        paintedModeSets_ = ~uint64_t{0};
    }
    // A terminal that knows synchronized updates shows the paint at once, not as its pieces
    // arrive; others ignore the mode.
    if (!out.empty() && !writeTerminal(synchronizedUpdateBegin + out + synchronizedUpdateEnd)) terminalGone_ = true;
}

void ScreenFrontend::hold() {
    if (terminal_) terminal_->holdWhileTooSmall();
}

void ScreenFrontend::framePresented() {
    if (terminal_) terminal_->framePresented();
    quit_.programMoved();
}

void ScreenFrontend::keyboardEmpty() {
    hold();
    quit_.keyboardEmpty(graphics_);
}

void ScreenFrontend::waiting() {
    hold();
    quit_.waiting(graphics_);
}

void ScreenFrontend::waitBegins(unsigned) {
    hold();
    quit_.programMoved();
}

void ScreenFrontend::videoModeSet() {
    pc::takeSnapshot(modeSnapshot_);
    graphics_ = modeSnapshot_.video.kind != pc::VideoKind::text;
    if (graphics_) quitSignalsGoThroughProgram();
    if (terminal_) terminal_->videoModeSet(graphics_);
    quit_.programMoved();
    modeChanged();
}

namespace {

class TerminalFrontend : public ScreenFrontend {
public:
    TerminalFrontend(bool readKeys, const HostOptions& options)
        : readKeys_(readKeys), mouse_(readKeys && !options.noMouse), colours_(chosenTerminalColours(options)) {
        terminal_ = std::make_unique<TerminalScreen>();
    }

    int run(int (*program)()) override {
        terminal_->start({.showGraphics = true, .readKeys = readKeys_, .suspendable = true, .mouse = mouse_,
                          .colours = colours_});
        int status = pc::runOnMachine(program);
        terminal_->finish();
        return status;
    }
    bool givesKeys() const override { return readKeys_; }

private:
    bool readKeys_;
    bool mouse_;
    TerminalColours colours_;
};

}  // namespace

std::unique_ptr<Frontend> makeTerminalFrontend(const HostOptions& options) {
    return std::make_unique<TerminalFrontend>(standardInputIsTerminal(), options);
}

TerminalColours chosenTerminalColours(const HostOptions& options) {
    TerminalColours colours{};
    if (parseTerminalColours(options.colors, colours)) return colours;
    return terminalColoursFromEnvironment(std::getenv("COLORTERM"), std::getenv("TERM"));
}
