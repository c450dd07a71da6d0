/*
 * Reads a file or standard input whole into a string, block by block, and turns each failure into
 * a message that starts with the input's name. On failure the text is left empty, and standard
 * input is never closed here.
 */
#include "host/files/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/files/printable.h"

std::string inputName(const std::string& path) { return path == "-" ? "standard input" : printable(path); }

bool readInputFile(const std::string& path, size_t limit, const char* what, std::string& text, std::string& error) {
    const std::string name = inputName(path);
    text.clear();
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) {
        error = name + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat info {};
    // On Linux a folder can be opened for reading and fails only at the first read, so it is
    // caught here with a clearer reason.
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        if (file != stdin) std::fclose(file);
        error = name + ": a folder, not " + what;
        return false;
    }
    char block[65536];
    // Reading goes on until the text is longer than the limit, so a file of exactly that size
    // passes and the excess held is at most one block.
    size_t got = 0;
    while (text.size() <= limit && (got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    // Saved before fclose, which may change errno.
    const int readError = std::ferror(file) ? errno : 0;
    if (file != stdin) std::fclose(file);
    if (readError) {
        error = name + ": cannot be read (" + std::strerror(readError) + ")";
        text.clear();
        return false;
    }
    if (text.size() > limit) {
        const std::string size = limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                 : limit % 1024 == 0    ? std::to_string(limit >> 10) + " KiB"
                                                        : std::to_string(limit) + " bytes";
        error = name + ": longer than " + size + ", the limit for " + what;
        text.clear();
        return false;
    }
    return true;
}
