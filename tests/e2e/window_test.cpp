// The SDL window as a person meets it, on a virtual X display (Xvfb started for these tests):
// the window's size per mode, keys typed with xdotool, F12's screenshot, and closing the window
// the way a window manager asks (WM_DELETE_WINDOW). Standard output is a file, so the text screens
// show in the window too and the run prints them as plain text.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e.h"
#include "tests/e2e/x_display.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 90s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

// The X server: started once for all the tests in this file.
e2e::XDisplay xDisplay;
std::string display;

std::string output(const std::string& command) {
    std::string out;
    std::string withDisplay = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    if (FILE* pipe = popen(withDisplay.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

void run(const std::string& command) { std::system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str()); }

class Window : public testing::Test {
public:
    static void SetUpTestSuite() {
        xDisplay = e2e::startXDisplay();
        display = xDisplay.name;
    }
    static void TearDownTestSuite() { e2e::stopXDisplay(xDisplay); }

protected:
    void SetUp() override {
        if (display.empty()) GTEST_SKIP() << xDisplay.whyNot;
        scratch_ = std::make_unique<e2e::ScratchFolder>("window-" + e2e::currentTestName());
        folder_ = scratch_->path();
    }
    void TearDown() override {
        if (program_ > 0) {
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
        scratch_.reset();
    }

    // Starts lumenrun on the display, in the test's folder, with standard output and error in files.
    void start(const std::vector<std::string>& arguments) {
        arguments_ = arguments;
        launch();
    }
    void launch() {
        program_ = fork();
        if (program_ == 0) {
            if (chdir(folder_.c_str()) != 0) _exit(127);
            int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            e2e::runOnXDisplay(display);
            std::vector<char*> argv{const_cast<char*>(LUMENRUN_BINARY)};
            for (const std::string& a : arguments_) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(LUMENRUN_BINARY, argv.data());
            _exit(127);
        }
    }

    // The program's exit status, or -1 when it did not end in time.
    int finish() {
        int status = 0;
        bool ended = waitFor([&] { return waitpid(program_, &status, WNOHANG) == program_; });
        if (!ended) return -1;
        program_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // The window by its title: "lumenrun", and under a graphics mode "lumenrun - " and the status.
    std::string window() const { return output("xdotool search --onlyvisible --name '^lumenrun( - .*)?$'"); }
    // Its id once it shows, or empty at once when the program ends without one. A run that found
    // the display unusable is started once more, on a new X server when the display does not
    // answer the test either: on a loaded machine a run has once been refused a display that the
    // test had just been given.
    std::string windowId() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::string id;
            bool ended = false;
            waitFor([&] {
                if (!(id = window()).empty()) return true;
                int status = 0;
                return ended = waitpid(program_, &status, WNOHANG) == program_;
            });
            if (!id.empty()) return id.substr(0, id.find('\n'));
            if (!ended) return "";
            program_ = 0;
            if (standardError().find("the display cannot be used") == std::string::npos) return "";
            const bool answers = displayAnswers();
            std::fprintf(stderr, "the run found %s unusable, which %s the test; starting it again%s\n", display.c_str(),
                         answers ? "answers" : "does not answer", answers ? "" : " on a new X server");
            if (!answers) {
                xDisplay = e2e::startXDisplay();
                display = xDisplay.name;
                if (display.empty()) return "";
            }
            launch();
        }
        return "";
    }
    bool displayAnswers() const {
        Display* x = XOpenDisplay(display.c_str());
        if (x) XCloseDisplay(x);
        return x != nullptr;
    }
    std::string size(const std::string& id) const {
        std::string geometry = output("xdotool getwindowgeometry --shell " + id);
        auto value = [&](const std::string& key) {
            size_t at = geometry.find(key + "=");
            return at == std::string::npos ? std::string("?") : geometry.substr(at + key.size() + 1, geometry.find('\n', at) - at - key.size() - 1);
        };
        return value("WIDTH") + "x" + value("HEIGHT");
    }
    bool sized(const std::string& id, const std::string& wanted) const {
        return waitFor([&] { return size(id) == wanted; });
    }
    // Typed into the window once it has the keyboard focus (a new window may not be mapped yet).
    void keys(const std::string& id, const std::string& keys) const {
        waitFor([&] {
            run("xdotool windowfocus " + id);
            std::string focus = output("xdotool getwindowfocus");
            return focus.substr(0, focus.find('\n')) == id;
        });
        run("xdotool key --delay 60 " + keys);
    }
    // What a window manager does when the user clicks the close button: WM_DELETE_WINDOW in a
    // WM_PROTOCOLS message. Sent through libX11, which reaches the display exactly as the program
    // and xdotool do; a client that prefers another socket of the same display number can reach
    // another test's server, whose window has the same id.
    void askToClose(const std::string& id) const {
        Display* x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr) << display;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = std::stoul(id);
        event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        EXPECT_NE(XSendEvent(x, event.xclient.window, False, NoEventMask, &event), 0);
        XCloseDisplay(x);  // flushes
    }
    std::string standardOutput() const { return readFile(folder_ / "stdout.txt"); }
    std::string standardError() const { return readFile(folder_ / "stderr.txt"); }

    std::unique_ptr<e2e::ScratchFolder> scratch_;
    fs::path folder_;
    std::vector<std::string> arguments_;
    pid_t program_ = 0;
};

TEST_F(Window, VesaModeSizeKeysScreenshotAndClose) {
    start({"--skip-waits", "--scale", "1"});
    std::string id = windowId();
    ASSERT_FALSE(id.empty()) << standardError();
    // Without a terminal the text screens show in the window: 80 x 25 characters of 8 x 16.
    ASSERT_TRUE(sized(id, "640x400")) << size(id);
    keys(id, "Down Down Down Return");  // the fourth entry, 640x480 (32 bpp)
    ASSERT_TRUE(sized(id, "640x480")) << size(id) << "\n" << standardOutput();

    // The first frame comes at the machine's pace (a slow or loaded machine may still show the
    // black frame of the mode set), so take screenshots until one shows the overlays at least.
    fs::path shot;
    int width = 0, height = 0;
    size_t colourCount = 0;
    ASSERT_TRUE(waitFor([&] {
        keys(id, "F12");
        shot.clear();
        if (!waitFor([&] {
                for (const auto& entry : fs::directory_iterator(folder_)) {
                    std::string name = entry.path().filename().string();
                    if (name.rfind("lumenrun-", 0) == 0 && name.size() == 28 && name.substr(24) == ".png")
                        shot = entry.path();
                }
                return !shot.empty();
            }, 10s))
            return false;
        int channels = 0;
        stbi_uc* pixels = stbi_load(shot.c_str(), &width, &height, &channels, 3);
        if (!pixels) return false;
        std::set<uint32_t> colours;
        for (int i = 0; i < width * height; ++i)
            colours.insert(uint32_t{pixels[3 * i]} << 16 | uint32_t{pixels[3 * i + 1]} << 8 | pixels[3 * i + 2]);
        stbi_image_free(pixels);
        colourCount = colours.size();
        if (colourCount > 8) return true;
        fs::remove(shot);
        return false;
    })) << "the overlays at least, not an empty frame: " << colourCount << " colours\n" << standardError();
    EXPECT_NE(standardError().find("screenshot saved as " + shot.filename().string()), std::string::npos)
        << standardError();
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    // The title tells the mode, the score the picture shows and the render threads.
    std::string title;
    EXPECT_TRUE(waitFor([&] {
        title = output("xdotool getwindowname " + id);
        return title.find(" pixels/s | 1 render thread\n") != std::string::npos;
    }, 20s)) << title;
    EXPECT_EQ(title.rfind("lumenrun - 640x480x32 | ", 0), 0u) << title;

    askToClose(id);
    EXPECT_EQ(finish(), 0) << standardError();
    EXPECT_NE(standardOutput().find("Thank you for using the LUMENRUN(tm) Glimmerfall VESA benchmark."),
              std::string::npos)
        << standardOutput();
    EXPECT_TRUE(window().empty());
    EXPECT_EQ(standardError().find("showing the PC in this terminal"), std::string::npos)
        << "with a display the window is the choice, without a notice";
}

// The window's pixels as X has them, row by row as 0xRRGGBB.
std::vector<uint32_t> windowPixels(const std::string& id, int& width, int& height) {
    std::vector<uint32_t> pixels;
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return pixels;
    XWindowAttributes attributes{};
    XGetWindowAttributes(x, XID(std::stoul(id)), &attributes);
    width = attributes.width;
    height = attributes.height;
    if (XImage* image = XGetImage(x, XID(std::stoul(id)), 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap)) {
        for (int y = 0; y < height; ++y)
            for (int col = 0; col < width; ++col) pixels.push_back(uint32_t(XGetPixel(image, col, y)) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(x);
    return pixels;
}

// A window made smaller than the mode shows the whole picture scaled down, bars and all, and
// one made large again shows it at scale 1 once more: what the window shows is the screenshot
// (the frame as presented) at the window's size.
TEST_F(Window, MadeSmallerItShowsTheWholePictureScaledDown) {
    start({"--skip-waits", "--scale", "1"});
    std::string id = windowId();
    ASSERT_FALSE(id.empty()) << standardError();
    keys(id, "Down Down Down Return");  // 640x480 (32 bpp)
    ASSERT_TRUE(sized(id, "640x480")) << size(id);
    // Two passes' time at least, so that the picture changes little between the looks.
    ASSERT_TRUE(waitFor([&] { return output("xdotool getwindowname " + id).find(" pixels/s") != std::string::npos; }));
    for (const auto& [small, scale] : {std::pair{"400 300", 0.625}, std::pair{"640 480", 1.0}}) {
        run("xdotool windowsize " + id + " " + small);
        int width = 0, height = 0;
        std::vector<uint32_t> shown;
        ASSERT_TRUE(waitFor([&] {
            std::this_thread::sleep_for(200ms);  // a scan-out at the new size
            shown = windowPixels(id, width, height);
            return width == int(640 * scale) && height == int(480 * scale);
        })) << width << "x" << height;
        for (const auto& entry : fs::directory_iterator(folder_))
            if (entry.path().extension() == ".png") fs::remove(entry.path());
        keys(id, "F12");
        fs::path shot;
        ASSERT_TRUE(waitFor([&] {
            for (const auto& entry : fs::directory_iterator(folder_))
                if (entry.path().extension() == ".png") shot = entry.path();
            return !shot.empty();
        }));
        int shotWidth = 0, shotHeight = 0, channels = 0;
        stbi_uc* frame = nullptr;
        ASSERT_TRUE(waitFor([&] { return (frame = stbi_load(shot.c_str(), &shotWidth, &shotHeight, &channels, 3)); }));
        ASSERT_EQ(shotWidth, 640);
        long difference = 0;
        for (int y = 0; y < height; ++y)
            for (int col = 0; col < width; ++col) {
                const uint32_t p = shown[size_t(y) * size_t(width) + size_t(col)];
                const stbi_uc* q = frame + 3 * (size_t(int(y / scale)) * 640 + size_t(int(col / scale)));
                difference += std::abs(int(p >> 16) - q[0]) + std::abs(int(p >> 8 & 255) - q[1]) + std::abs(int(p & 255) - q[2]);
            }
        stbi_image_free(frame);
        EXPECT_LT(double(difference) / (double(width) * height * 3), 8.0) << "in " << small;  // cut off: 20
    }
    askToClose(id);
    EXPECT_EQ(finish(), 0) << standardError();
}

// Mode 13h's 320 x 200 pixels fill a 4:3 screen; with no --scale the window takes the largest
// integer scale that fits the 1280 x 1024 display.
TEST_F(Window, ModeThirteenAtFourToThree) {
    start({"--skip-waits", "--card", "novbe"});
    std::string id = windowId();
    ASSERT_FALSE(id.empty()) << standardError();
    ASSERT_TRUE(sized(id, "1280x800")) << size(id);  // text: 640 x 400 at scale 2
    // Past the fallback notice; a key typed before the notice is shown does not count, so type
    // until the mode is there.
    ASSERT_TRUE(waitFor([&] {
        keys(id, "space");
        return waitFor([&] { return size(id) == "1280x960"; }, 2s);  // 320 x 240 at scale 4
    })) << size(id);
    askToClose(id);
    EXPECT_EQ(finish(), 0) << standardError();
    EXPECT_NE(standardOutput().find("And with your VGA\n"), std::string::npos) << standardOutput();
}

// Full screen covers the display even where no window manager makes it so.
TEST_F(Window, FullScreen) {
    start({"--skip-waits", "--fullscreen"});
    std::string id = windowId();
    ASSERT_FALSE(id.empty()) << standardError();
    ASSERT_TRUE(sized(id, "1280x1024")) << size(id);
    keys(id, "Return");  // 320x240 (32 bpp): the picture scales by 4 inside, the window stays
    ASSERT_TRUE(waitFor([&] { return standardOutput().find("Available modes") != std::string::npos; }))
        << "the menu is printed when the program leaves it\n" << standardOutput() << standardError();
    EXPECT_EQ(size(id), "1280x1024");
    askToClose(id);
    EXPECT_EQ(finish(), 0) << standardError();
}

// Closing the window while the program waits in its menu still ends through its own shutdown.
TEST_F(Window, CloseInTheMenu) {
    start({"--skip-waits", "--scale", "1"});
    std::string id = windowId();
    ASSERT_FALSE(id.empty()) << standardError();
    ASSERT_TRUE(sized(id, "640x400")) << size(id);
    askToClose(id);
    EXPECT_EQ(finish(), 0) << standardError();
    EXPECT_NE(standardOutput().find("Thank you for using"), std::string::npos) << standardOutput();
}

// A display that does not answer is no display: the run says so and goes on without one,
// instead of opening a window nobody can see.
TEST(WindowChoice, DisplayThatDoesNotAnswer) {
    std::string sockets = readFile("/proc/net/unix");
    int number = 600 + getpid() % 300;
    while (sockets.find("/tmp/.X11-unix/X" + std::to_string(number) + "\n") != std::string::npos) ++number;
    std::string command = "DISPLAY=:" + std::to_string(number) + " timeout 60 " + std::string(LUMENRUN_BINARY) +
                          " --skip-waits </dev/null 2>&1 >/dev/null";
    std::string errors;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) errors.append(buffer, n);
        EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 2) << "no keys can come: the run ends instead of waiting";
    }
    EXPECT_NE(errors.find("the display cannot be used"), std::string::npos) << errors;
    EXPECT_NE(errors.find("running with nothing shown"), std::string::npos) << errors;
}

// Asked for the window by name with no display: an error, not a run that shows nothing.
TEST(WindowChoice, SdlWithoutADisplayIsAnError) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(LUMENRUN_BINARY) +
                                " --video sdl --skip-waits </dev/null 2>&1 >/dev/null";
    std::string errors;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) errors.append(buffer, n);
        EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 2);
    }
    EXPECT_EQ(errors, "lumenrun: --video sdl: no display (DISPLAY and WAYLAND_DISPLAY are not set)\n");
}

}  // namespace
