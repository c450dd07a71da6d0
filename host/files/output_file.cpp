#include "host/files/output_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "host/files/printable.h"

struct OutputSink {
    enum class Kind { unnamed, named, direct };
    Kind kind = Kind::unnamed;
    int fd = -1;
    int error = 0;       // errno of the first write that failed
    std::string target;  // the file written: the destination with its symlinks followed
};

namespace {

// Longest file name most file systems allow.
constexpr size_t nameMax = 255;

// A hidden temporary name being written, removed if a signal ends the process meanwhile. Where
// a signal has its default action (the process would end), a handler of ours removes the file
// and then lets the signal end the process; an ignored signal stays ignored, and the run's own
// handlers (host/run/signals.h) call removeUnfinishedFile before they end the process.
constexpr int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];
bool handlerInstalled[3];
char unfinishedPath[PATH_MAX + 1];
std::atomic<bool> unfinished{false};

void removeOnSignal(int signalNumber) {
    removeUnfinishedFile();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void watch(const std::string& path) {
    if (path.size() >= sizeof unfinishedPath || unfinished.load()) return;
    std::memcpy(unfinishedPath, path.c_str(), path.size() + 1);
    unfinished = true;
    for (int i = 0; i < 3; ++i) {
        struct sigaction current {};
        sigaction(watchedSignals[i], nullptr, &current);
        handlerInstalled[i] = current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO);
        if (!handlerInstalled[i]) continue;
        struct sigaction action {};
        action.sa_handler = removeOnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(watchedSignals[i], &action, &previousActions[i]);
    }
}

void unwatch(const std::string& path) {
    if (!unfinished.load() || path != unfinishedPath) return;
    for (int i = 0; i < 3; ++i)
        if (handlerInstalled[i]) sigaction(watchedSignals[i], &previousActions[i], nullptr);
    unfinished = false;
}

std::string failure(const std::string& path, int error) {
    return "cannot write '" + printable(path) + "': " + std::strerror(error);
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// N when `path` is one of this process's descriptor links (/proc/self/fd/N, /dev/fd/N), else -1.
// Such a link names an open file by what it was opened as ("pipe:[123]", or a file the shell
// opened for standard output), so it is written through the descriptor, never replaced.
int descriptorLink(const std::string& path) {
    for (const std::string& prefix : {std::string("/proc/self/fd/"), std::string("/dev/fd/"),
                                     "/proc/" + std::to_string(getpid()) + "/fd/", std::string("/proc/thread-self/fd/")})
        if (path.size() > prefix.size() && path.size() <= prefix.size() + 9 && path.compare(0, prefix.size(), prefix) == 0 &&
            path.find_first_not_of("0123456789", prefix.size()) == std::string::npos)
            return std::stoi(path.substr(prefix.size()));
    return -1;
}

// The file a path names once its symlinks are followed (the path itself when it names nothing
// yet), or the descriptor a descriptor link names; false with `error` set on a loop or an
// unreadable link.
bool followLinks(const std::string& path, std::string& target, int& descriptor, int& error) {
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        descriptor = descriptorLink(target);
        if (descriptor >= 0) return true;
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return true;
            error = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) return true;
        char link[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n < 0 || size_t(n) >= sizeof link) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        const std::string next(link, size_t(n));
        target = next[0] == '/' ? next : folderOf(target) + next;
    }
    error = ELOOP;
    return false;
}

// The mode a new file gets: 0666 less the umask.
mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

ssize_t sinkWrite(void* cookie, const char* data, size_t size) {
    auto* sink = static_cast<OutputSink*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(sink->fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (sink->error == 0) sink->error = n < 0 ? errno : EIO;
            errno = sink->error;
            return 0;  // stdio's mark of a failed write
        }
        done += size_t(n);
    }
    return ssize_t(done);
}

int sinkClose(void*) { return 0; }  // the descriptor is closed by commitFile or discardFile

// A hidden name beside `target` for the finished bytes on their way into place: short enough
// beside any name the file system allows.
std::string hiddenName(const std::string& target, const std::string& suffix) {
    const size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const size_t room = nameMax - 1 - suffix.size();
    if (name.size() > room) name.resize(room);
    return folderOf(target) + "." + name + suffix;
}

int openDirect(const std::string& target, const struct stat& st) {
    // A FIFO nobody reads would hold the run for ever: refuse it at once (ENXIO).
    const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISFIFO(st.st_mode) ? O_NONBLOCK : 0));
    if (fd >= 0 && S_ISFIFO(st.st_mode)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Links the unnamed file into place: under a hidden name first, then renamed over the target,
// since a link cannot replace an existing name.
int linkIntoPlace(const OutputSink& sink) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(sink.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::string hidden = hiddenName(sink.target, "." + std::to_string(getpid()) + "-" +
                                                               std::to_string((tick + attempt) % 1000000));
        int linked = linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) linked = linkat(sink.fd, "", AT_FDCWD, hidden.c_str(), AT_EMPTY_PATH);
        if (linked != 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        watch(hidden);
        const int renamed = rename(hidden.c_str(), sink.target.c_str()) == 0 ? 0 : errno;
        if (renamed != 0) unlink(hidden.c_str());
        unwatch(hidden);
        return renamed;
    }
    return EEXIST;
}

}  // namespace

int namedDescriptor(const std::string& path) {
    std::string target;
    int descriptor = -1, error = 0;
    return followLinks(path, target, descriptor, error) ? descriptor : -1;
}

void removeUnfinishedFile() {
    if (unfinished.exchange(false)) unlink(unfinishedPath);
}

bool openPendingFile(const std::string& path, PendingFile& pending, std::string& error) {
    auto sink = std::make_shared<OutputSink>();
    std::string tempPath;
    int failed = 0, descriptor = -1;
    if (!followLinks(path, sink->target, descriptor, failed)) {
        error = failure(path, failed);
        return false;
    }
    struct stat st {};
    const bool exists = descriptor < 0 && stat(sink->target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = failure(path, EISDIR);
        return false;
    }
    if (descriptor >= 0) {
        sink->kind = OutputSink::Kind::direct;
        sink->fd = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (sink->fd < 0 || (fcntl(sink->fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
            error = failure(path, sink->fd < 0 ? errno : EBADF);
            if (sink->fd >= 0) close(sink->fd);
            return false;
        }
    } else if (exists && !S_ISREG(st.st_mode)) {
        sink->kind = OutputSink::Kind::direct;
        sink->fd = openDirect(sink->target, st);
        if (sink->fd < 0) {
            error = S_ISFIFO(st.st_mode) && errno == ENXIO ? "cannot write '" + printable(path) + "': nothing reads from the FIFO"
                                                            : failure(path, errno);
            return false;
        }
    } else {
        const std::string folder = folderOf(sink->target);
        sink->fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (sink->fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            // No unnamed files here: a hidden name that a quit signal removes.
            sink->kind = OutputSink::Kind::named;
            tempPath = hiddenName(sink->target, ".XXXXXX");
            sink->fd = mkostemp(tempPath.data(), O_CLOEXEC);
            if (sink->fd >= 0) watch(tempPath);
        }
        if (sink->fd < 0) {
            error = failure(path, errno);
            return false;
        }
        // The replacement is the old file in all but its bytes: owner first, as a change of owner
        // clears the set-id bits.
        if (exists && geteuid() == 0 && fchown(sink->fd, st.st_uid, st.st_gid) != 0) {
            // Keeping the owner is best effort (a file system without owners).
        }
        fchmod(sink->fd, exists ? st.st_mode & 07777 : newFileMode());
    }
    static const cookie_io_functions_t functions{nullptr, sinkWrite, nullptr, sinkClose};
    std::FILE* file = fopencookie(sink.get(), "w", functions);
    if (!file) {
        const int reason = errno;
        close(sink->fd);
        if (!tempPath.empty()) {
            unlink(tempPath.c_str());
            unwatch(tempPath);
        }
        error = failure(path, reason);
        return false;
    }
    setvbuf(file, nullptr, _IOFBF, 1 << 16);
    pending = PendingFile{path, tempPath, file, std::move(sink)};
    return true;
}

bool commitFile(PendingFile& pending, std::string& error) {
    OutputSink& sink = *pending.sink;
    const bool flushed = std::fflush(pending.file) == 0 && std::ferror(pending.file) == 0;
    std::fclose(pending.file);
    pending.file = nullptr;
    int failed = sink.error != 0 ? sink.error : flushed ? 0 : EIO;
    if (failed == 0 && sink.kind == OutputSink::Kind::unnamed) failed = linkIntoPlace(sink);
    if (close(sink.fd) != 0 && failed == 0) failed = errno;
    sink.fd = -1;
    if (sink.kind == OutputSink::Kind::named) {
        if (failed == 0 && rename(pending.tempPath.c_str(), sink.target.c_str()) != 0) failed = errno;
        if (failed != 0) unlink(pending.tempPath.c_str());
        unwatch(pending.tempPath);
    }
    if (failed != 0) error = failure(pending.path, failed);
    return failed == 0;
}

void discardFile(PendingFile& pending) {
    if (pending.file) std::fclose(pending.file);
    pending.file = nullptr;
    if (!pending.sink || pending.sink->fd < 0) return;
    close(pending.sink->fd);
    pending.sink->fd = -1;
    if (pending.sink->kind == OutputSink::Kind::named) {
        unlink(pending.tempPath.c_str());
        unwatch(pending.tempPath);
    }
}
