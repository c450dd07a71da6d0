// Picture files: PNG through stb's image writer, and the temporary-file-then-rename protocol
// every picture writer uses.

#include "host/png.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace {

// The temporary file being written, removed if a signal ends the process meanwhile; the
// handlers that were installed before are put back and run afterwards.
constexpr int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];
// Empty while nothing is watched, which is how removeOnSignal and unwatchSignals tell. A fixed
// array lets the handler read the path without allocating. It holds one path, so the watch covers
// one pending file at a time.
char interruptedPath[4096];

void restoreHandlers() {
    for (int i = 0; i < 3; ++i) sigaction(watchedSignals[i], &previousActions[i], nullptr);
}

void removeOnSignal(int signalNumber) {
    if (interruptedPath[0] != '\0') unlink(interruptedPath);
    restoreHandlers();
    // The signal is blocked while its own handler runs, so the raised one is delivered after the
    // return, to the action just restored; the default action ends the process.
    raise(signalNumber);
}

void watchSignals(const std::string& tempPath) {
    // A path that does not fit goes unwatched: the array stays empty, and unwatchSignals then
    // leaves the handlers alone.
    if (tempPath.size() >= sizeof interruptedPath) return;
    std::memcpy(interruptedPath, tempPath.c_str(), tempPath.size() + 1);
    struct sigaction action {};
    action.sa_handler = removeOnSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(watchedSignals[i], &action, &previousActions[i]);
}

void unwatchSignals() {
    if (interruptedPath[0] == '\0') return;
    restoreHandlers();
    interruptedPath[0] = '\0';
}

std::string reason(const std::string& path) { return "cannot write '" + path + "': " + std::strerror(errno); }

void writeToFile(void* context, void* data, int size) {
    // A short write is not reported here; it sets the stream's error flag, which commitFile tests.
    std::fwrite(data, 1, size_t(size), static_cast<std::FILE*>(context));
}

}  // namespace

bool openPendingFile(const std::string& path, PendingFile& pending, std::string& error) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // pics/a.png gives pics/.a.png. and six characters chosen by mkstemp. Staying in the same
    // folder lets the rename replace the destination in one step.
    std::string temp = folder + "." + name + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = reason(path);
        return false;
    }
    // mkstemp makes the file private; give it the permissions a newly created file would get.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, hence the pair of calls. A mask of 022 gives 0666 &
    // ~022 = 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        error = reason(path);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    pending = PendingFile{path, temp, file};
    watchSignals(temp);
    return true;
}

bool commitFile(PendingFile& pending, std::string& error) {
    const bool written = std::ferror(pending.file) == 0;
    // ferror gives no reason, so an earlier failed write is reported as an input/output error; a
    // failing fclose or rename puts its own errno over this one.
    errno = EIO;
    const bool closed = std::fclose(pending.file) == 0;
    pending.file = nullptr;
    if (!written || !closed || std::rename(pending.tempPath.c_str(), pending.path.c_str()) != 0) {
        // The message is made before unlink, which could change errno.
        error = reason(pending.path);
        unlink(pending.tempPath.c_str());
        unwatchSignals();
        return false;
    }
    unwatchSignals();
    return true;
}

void discardFile(PendingFile& pending) {
    if (pending.file) std::fclose(pending.file);
    pending.file = nullptr;
    unlink(pending.tempPath.c_str());
    unwatchSignals();
}

bool encodePng(std::FILE* file, int width, int height, const uint8_t* rgb) {
    return stbi_write_png_to_func(writeToFile, file, width, height, 3, rgb, width * 3) != 0;
}

bool writePng(const std::string& path, int width, int height, const uint8_t* rgb, std::string& error) {
    PendingFile pending;
    if (!openPendingFile(path, pending, error)) return false;
    if (!encodePng(pending.file, width, height, rgb)) {
        error = "cannot encode '" + path + "' as PNG";
        discardFile(pending);
        return false;
    }
    return commitFile(pending, error);
}
