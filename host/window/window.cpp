#include "host/window/window.h"

#include <SDL2/SDL.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/workers.h"
#include "host/run/screen_score.h"
#include "host/run/screenshot.h"
#include "host/run/signals.h"
#include "host/terminal/terminal.h"
#include "host/terminal/device.h"
#include "host/window/geometry.h"
#include "host/window/keys.h"
#include "host/window/pixel_format.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto scanOutInterval = std::chrono::microseconds(1000000 / 60);

// How the scan-out went while graphics modes were shown (text screens are not counted). Every
// display interval is one of: a picture shown; nothing due (no newer frame, mode set or redraw);
// or lost: something was due and no picture was shown, because the loop came a whole interval or
// more late (`behind`) or showing the picture failed (`failed`).
struct ScanOutCounts {
    uint64_t intervals = 0;
    uint64_t pictures = 0;
    uint64_t newFrames = 0;  // pictures that showed a newer presented frame (not a redraw)
    uint64_t behind = 0;
    uint64_t failed = 0;
};

std::string scanOutCountsLine(const ScanOutCounts& c) {
    return "lumenrun: window scan-out: " + std::to_string(c.intervals) + " intervals, " + std::to_string(c.pictures) +
           " pictures shown (" + std::to_string(c.newFrames) + " new frames), " + std::to_string(c.behind + c.failed) +
           " lost (" + std::to_string(c.behind) + " behind, " + std::to_string(c.failed) + " failed)";
}

uint16_t buttonBit(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_MIDDLE: return 4;
        default: return 0;
    }
}

class WindowFrontend : public ScreenFrontend {
public:
    explicit WindowFrontend(const HostOptions& options)
        : options_(options),
          requestedScale_(options.scale),
          fullscreen_(options.fullscreen),
          printScanOutCounts_(options.scanOutStats),
          wakeEvent_(SDL_RegisterEvents(1)) {}

    ~WindowFrontend() override {
        closeWindow();
        SDL_Quit();
    }

    int run(int (*program)()) override;
    bool givesKeys() const override { return true; }

    void framePresented() override {
        frames_.fetch_add(1);
        ScreenFrontend::framePresented();
    }

private:
    void modeChanged() override {
        modeSets_.fetch_add(1);
        wake();
    }
    void wake() {
        SDL_Event event{};
        event.type = wakeEvent_;
        SDL_PushEvent(&event);
    }
    void handle(const SDL_Event& event);
    void scanOut(int64_t behind);
    bool showPicture(const uint8_t* pixels, int pitch);
    bool preparePicture(int width, int height, DisplaySize display, uint32_t format);
    void fitPicture();
    void closeWindow();
    void takeScreenshot();
    void showTitle(const std::string& status);
    void announce(const std::string& text);
    void pushKeys(const std::vector<uint8_t>& bytes);
    void setButtons(uint16_t buttons);

    HostOptions options_;
    int requestedScale_;
    bool fullscreen_;
    bool printScanOutCounts_;
    uint32_t wakeEvent_;
    std::atomic<uint64_t> frames_{0};
    std::atomic<uint64_t> modeSets_{0};
    std::atomic<bool> programDone_{false};

    // The window's thread.
    bool textInWindow_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    uint32_t textureFormat_ = 0;
    DisplaySize display_;
    bool showsText_ = false;
    std::string title_ = "lumenrun";
    bool redraw_ = false;
    bool windowChanged_ = false;  // opened, resized or given a new texture in this scan-out
    bool windowFailed_ = false;
    uint64_t shownFrames_ = 0, shownModeSets_ = 0;
    ScanOutCounts counts_;
    pc::ScreenSnapshot snapshot_;
    pc::TextScreen shownText_;
    std::vector<uint8_t> rgb_;
    int mouseX_ = 0, mouseY_ = 0;
    uint16_t buttons_ = 0;
};

int WindowFrontend::run(int (*program)()) {
    installRunSignalHandlers();
    if (standardOutputIsTerminal()) {
        terminal_ = std::make_unique<TerminalScreen>();
        if (!terminal_->start({.showGraphics = false, .readKeys = standardInputIsTerminal(),
                               .colours = chosenTerminalColours(options_)}))
            terminal_.reset();
    }
    // Without a terminal the text screens have nowhere else to go.
    textInWindow_ = !terminal_;

    int status = 0;
    std::thread programThread([&] {
        status = pc::runOnMachine(program);
        programDone_ = true;
        wake();
    });
    // Scan-outs are due on a fixed grid of display intervals. One that comes a whole interval or
    // more late has let those intervals pass without a look at the video memory; the grid then
    // continues from the next point after now.
    auto nextScanOut = Clock::now();
    while (!programDone_) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextScanOut - Clock::now()).count();
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<int64_t>(wait, 0)))) {
            handle(event);
            while (SDL_PollEvent(&event)) handle(event);
        }
        auto now = Clock::now();
        if (now >= nextScanOut) {
            int64_t behind = (now - nextScanOut) / scanOutInterval;
            scanOut(behind);
            nextScanOut += (behind + 1) * scanOutInterval;
            // Opening or resizing the window for a new mode takes a while (a tenth of a second
            // and more); like a monitor changing mode, the intervals start when the mode shows.
            if (std::exchange(windowChanged_, false)) nextScanOut = Clock::now() + scanOutInterval;
        }
    }
    programThread.join();
    closeWindow();
    if (terminal_) terminal_->finish();
    if (printScanOutCounts_) std::fprintf(stderr, "%s\n", scanOutCountsLine(counts_).c_str());
    return status;
}

void WindowFrontend::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            requestQuit(quitByWindowClose);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) requestQuit(quitByWindowClose);
            else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) setButtons(0);  // no drag stuck on
            else {
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) fitPicture();
                redraw_ = true;
            }
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_F12) {
                if (!event.key.repeat) takeScreenshot();
            } else {
                pushKeys(keyDownBytes(event.key.keysym.sym, event.key.keysym.mod));
            }
            break;
        case SDL_TEXTINPUT:
            pushKeys(textInputBytes(event.text.text));
            break;
        case SDL_MOUSEMOTION:
            // Positions are in display pixels (the renderer's logical size); off the picture the
            // driver keeps the last position.
            if (auto position = driverPosition(display_, event.motion.x, event.motion.y)) {
                mouseX_ = position->x;
                mouseY_ = position->y;
                pc::mouseSet(mouseX_, mouseY_, buttons_);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            setButtons(buttons_ | buttonBit(event.button.button));
            break;
        case SDL_MOUSEBUTTONUP:
            setButtons(buttons_ & ~buttonBit(event.button.button));
            break;
        default:
            break;
    }
}

void WindowFrontend::pushKeys(const std::vector<uint8_t>& bytes) {
    if (quitSignal() != 0) return;  // leaving: the quit keys alone drive the program
    for (uint8_t b : bytes) pc::keyboardPush(b);
}

void WindowFrontend::setButtons(uint16_t buttons) {
    if (buttons == buttons_) return;
    buttons_ = buttons;
    pc::mouseSet(mouseX_, mouseY_, buttons_);
}

// `behind`: whole display intervals that passed since this scan-out was due.
void WindowFrontend::scanOut(int64_t behind) {
    bool graphics = graphics_;
    uint64_t frames = frames_.load(), modeSets = modeSets_.load();
    if (!graphics && !textInWindow_) {
        closeWindow();
        return;
    }
    // On the way out the program may pass through a graphics mode (the quit keys choose a mode in
    // the menu): that is not worth opening a window for.
    if (graphics && quitSignal() != 0 && (!window_ || showsText_)) return;
    bool sameMode = modeSets == shownModeSets_;
    bool due = !window_ || showsText_ || !sameMode || frames != shownFrames_ || redraw_;
    if (graphics) {
        counts_.intervals += 1 + uint64_t(behind);
        if (due) counts_.behind += uint64_t(behind);
    }
    if (graphics && !due) return;

    pc::takeSnapshot(snapshot_);
    bool text = snapshot_.video.kind == pc::VideoKind::text;
    if (text) {
        if (!textInWindow_) return;
        // Text changes without an event: compare with what is shown.
        if (window_ && showsText_ && !redraw_ && snapshot_.text.cells == shownText_.cells &&
            snapshot_.text.cursorColumn == shownText_.cursorColumn && snapshot_.text.cursorRow == shownText_.cursorRow &&
            snapshot_.text.cursorVisible == shownText_.cursorVisible)
            return;
        shownText_ = snapshot_.text;
    }
    int width = snapshot_.video.width, height = snapshot_.video.height;
    uint32_t format = nativePixelFormat(snapshot_.video);
    const uint8_t* pixels = snapshot_.frame.data();
    int pitch = width * snapshot_.video.bytesPerPixel;
    if (format == 0) {  // text, mode 13h and its palette, unusual layouts
        screenImage(snapshot_, rgb_, width, height);
        format = SDL_PIXELFORMAT_RGB24;
        pixels = rgb_.data();
        pitch = width * 3;
    }
    DisplaySize display = text ? DisplaySize{width, height} : displaySizeOf(width, height);
    bool shown = preparePicture(width, height, display, format) && showPicture(pixels, pitch);
    if (graphics && !text) {
        if (!shown) ++counts_.failed;
        else if (frames != shownFrames_) ++counts_.newFrames;
        if (shown) ++counts_.pictures;
    }
    if (!shown) return;
    if (!text) showTitle(statusText(snapshot_.video, shownScore(snapshot_), renderThreads()));
    else showTitle("");
    showsText_ = text;
    shownFrames_ = frames;
    shownModeSets_ = modeSets;
    redraw_ = false;
}

bool WindowFrontend::showPicture(const uint8_t* pixels, int pitch) {
    if (SDL_UpdateTexture(texture_, nullptr, pixels, pitch) != 0) return false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (SDL_RenderClear(renderer_) != 0 || SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return false;
    SDL_RenderPresent(renderer_);
    return true;
}

bool WindowFrontend::preparePicture(int width, int height, DisplaySize display, uint32_t format) {
    if (windowFailed_) return false;
    bool resize = !window_ || display.width != display_.width || display.height != display_.height;
    if (resize) {
        windowChanged_ = true;
        SDL_Rect usable{0, 0, display.width, display.height};
        SDL_GetDisplayUsableBounds(0, &usable);
        int scale = windowScale(display, usable.w, usable.h, requestedScale_);
        int windowWidth = display.width * scale, windowHeight = display.height * scale;
        if (!window_) {
            SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
            uint32_t flags = fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
            SDL_Rect desktop{0, 0, windowWidth, windowHeight};
            // Sized as the desktop too, for a display without a window manager to make it so.
            if (fullscreen_ && SDL_GetDisplayBounds(0, &desktop) == 0) {
                windowWidth = desktop.w;
                windowHeight = desktop.h;
            }
            // Hidden until the renderer is there: making one may replace the window (for OpenGL).
            window_ = SDL_CreateWindow("lumenrun", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                                       windowHeight, flags | SDL_WINDOW_HIDDEN);
            if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (window_ && !renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
            if (!window_ || !renderer_) {
                announce(std::string("lumenrun: cannot open the window: ") + SDL_GetError());
                windowFailed_ = true;
                closeWindow();
                return false;
            }
            SDL_ShowWindow(window_);
            SDL_ShowCursor(SDL_DISABLE);  // over the window the PC's own crosshair is the pointer
        } else if (!fullscreen_) {
            SDL_SetWindowSize(window_, windowWidth, windowHeight);
            SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        // The picture fills the window at an integer scale; mode 13h stretches to 4:3.
        SDL_RenderSetLogicalSize(renderer_, display.width, display.height);
        display_ = display;
        fitPicture();
    }
    if (!texture_ || textureWidth_ != width || textureHeight_ != height || textureFormat_ != format) {
        windowChanged_ = true;
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, width, height);
        textureWidth_ = width;
        textureHeight_ = height;
        textureFormat_ = format;
        if (!texture_) return false;
    }
    return true;
}

// "lumenrun", and under a graphics mode the status: mode, score and render threads.
void WindowFrontend::showTitle(const std::string& status) {
    const std::string title = status.empty() ? "lumenrun" : "lumenrun - " + status;
    if (!window_ || title == title_) return;
    SDL_SetWindowTitle(window_, title.c_str());
    title_ = title;
}

// The picture at the largest integer scale that fits the window, or, in a window made smaller
// than the picture, scaled down to fit it whole (its bars too), at its own shape.
void WindowFrontend::fitPicture() {
    if (!renderer_) return;
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
    const bool fits = width >= display_.width && height >= display_.height;
    SDL_RenderSetIntegerScale(renderer_, fits ? SDL_TRUE : SDL_FALSE);
}

void WindowFrontend::closeWindow() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    title_ = "lumenrun";
    textureWidth_ = textureHeight_ = 0;
    textureFormat_ = 0;
    display_ = {};
    showsText_ = false;
    setButtons(0);
}

void WindowFrontend::takeScreenshot() {
    pc::takeSnapshot(snapshot_);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string name = screenshotFileName(local);
    // Two in the same second get a number rather than replacing the first.
    std::string stem = name.substr(0, name.size() - 4);
    for (int n = 2; access(name.c_str(), F_OK) == 0 && n < 1000; ++n) name = stem + "-" + std::to_string(n) + ".png";
    std::string error;
    if (saveScreenshot(snapshot_, name, error)) announce("lumenrun: screenshot saved as " + name);
    else announce("lumenrun: screenshot not saved: " + error);
}

void WindowFrontend::announce(const std::string& text) {
    if (terminal_ && isatty(STDERR_FILENO)) terminal_->notice(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace

// Sanitizer builds: D-Bus, which SDL's video start opens, keeps its global allocations for the
// life of the process by design; they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

std::unique_ptr<Frontend> makeWindowFrontend(const HostOptions& options, std::string& whyNot) {
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        whyNot = "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
        return nullptr;
    }
    // Ctrl-C and SIGTERM are the run's (host/run/signals.h), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Only the display the environment names (SDL_VIDEODRIVER, when set, still decides).
    SDL_SetHint(SDL_HINT_VIDEODRIVER, set("WAYLAND_DISPLAY") ? "wayland,x11" : "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        whyNot = std::string("the display cannot be used (") + SDL_GetError() + ")";
        SDL_Quit();
        return nullptr;
    }
    // When the named display does not answer, SDL may settle for a driver that shows nothing
    // (offscreen, a console); unless someone asked for one with SDL_VIDEODRIVER, that is no display.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!set("SDL_VIDEODRIVER") && driver != "x11" && driver != "wayland") {
        whyNot = "the display cannot be used (" + std::string(set("DISPLAY") ? std::getenv("DISPLAY") : "Wayland") +
                 " does not answer)";
        SDL_Quit();
        return nullptr;
    }
    return std::make_unique<WindowFrontend>(options);
}
