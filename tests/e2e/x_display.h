#pragma once
// A virtual X display of a test's own: Xvfb started on a display number it picks itself
// (-displayfd), so that parallel test programs never share one, and stopped when the XDisplay
// goes, whatever the test's outcome (Xvfb then removes its socket and lock file).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace e2e {

struct XDisplay;
inline void stopXDisplay(XDisplay& x);

struct XDisplay {
    std::string name;    // ":N", empty when none could start
    pid_t server = 0;
    pid_t owner = 0;     // the process that started the server
    std::string whyNot;  // why there is none

    XDisplay() = default;
    XDisplay(XDisplay&& other) noexcept { *this = std::move(other); }
    XDisplay& operator=(XDisplay&& other) noexcept {
        if (this != &other) {
            stopXDisplay(*this);
            name = std::move(other.name);
            whyNot = std::move(other.whyNot);
            server = std::exchange(other.server, 0);
            owner = other.owner;
        }
        return *this;
    }
    ~XDisplay() { stopXDisplay(*this); }
};

inline void stopXDisplay(XDisplay& x) {
    if (x.server > 0 && x.owner == getpid()) {  // not from a child forked from the test
        kill(x.server, SIGTERM);
        waitpid(x.server, nullptr, 0);
    }
    x.server = 0;
    x.name.clear();
}

// A 1280 x 1024 screen at 24 bits.
inline XDisplay startXDisplay() {
    XDisplay x;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        x.whyNot = "no pipe for Xvfb";
        return x;
    }
    x.owner = getpid();
    x.server = fork();
    if (x.server == 0) {
        int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        close(pipeFds[0]);
        std::string fd = std::to_string(pipeFds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    std::string number;
    pollfd ready{pipeFds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&ready, 1, 30000) == 1) {
        char buffer[16];
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        stopXDisplay(x);
        x.whyNot = "Xvfb could not start a display";
        return x;
    }
    x.name = ":" + number.substr(0, number.find('\n'));
    return x;
}

// In a child process about to run lumenrun: its window goes to display `name`. In a sanitizer
// build, leaks are not checked: the system libraries SDL brings in for a display (D-Bus, Mesa's
// software OpenGL) keep allocations for the life of the process, unloaded by then and so not even
// named in a report. The same program is leak-checked in the headless runs.
inline void runOnXDisplay(const std::string& name) {
    setenv("DISPLAY", name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    std::string sanitizer = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (sanitizer + (sanitizer.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
}

}  // namespace e2e
