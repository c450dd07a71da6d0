#pragma once
// Writing output files so that nothing is lost or replaced that should not be:
// - a regular file (or none yet) is replaced complete or not at all: the bytes go to an unnamed
//   file in the destination's folder (O_TMPFILE), linked into place only once they are all
//   written, so even SIGKILL leaves nothing behind; where the file system has no unnamed files, to
//   a short hidden name beside it that a quit signal removes. The replacement keeps the old
//   file's mode (and, when run as root, its owner);
// - a symlink is followed, and the file it names is written as above;
// - a descriptor of this process named by its link (/dev/stdout, /dev/fd/3, /proc/self/fd/1) is
//   written as a stream through that descriptor, wherever it leads;
// - a device or a FIFO is written directly (a FIFO only when something reads it); a directory or
//   a socket is refused.
// Errors say what happened, with the reason of the first failed write ("No space left on
// device").

#include <cstdio>
#include <memory>
#include <string>

struct OutputSink;

struct PendingFile {
    std::string path;      // the destination as given
    std::string tempPath;  // the hidden name the bytes go to, when they have one until commitFile
    std::FILE* file = nullptr;
    std::shared_ptr<OutputSink> sink;  // where `file` writes, and its first write error
};

// Opens the destination's pending file. On failure returns false with `error` set.
bool openPendingFile(const std::string& path, PendingFile& pending, std::string& error);

// N when `path`, its links followed, names this process's descriptor N (/dev/stdout is 1), else -1.
int namedDescriptor(const std::string& path);

// Finishes the file: puts it in place of the destination (or, for a device or a FIFO, ends the
// writing); on any failure, including an earlier write error, leaves the destination as it was
// and returns false with `error` set.
bool commitFile(PendingFile& pending, std::string& error);

// Abandons the file; the destination stays as it was (a device or a FIFO keeps what it got).
void discardFile(PendingFile& pending);

// Removes a hidden temporary file being written, if there is one; async-signal-safe. The run's
// signal handlers call it before they end the process.
void removeUnfinishedFile();
