/*
 * Reads a file into a string under the caller's size limit, and puts the path through printable()
 * in its error messages.
 */
#include "host/input_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/printable.h"

bool readInputFile(const std::string& path, size_t limit, const char* what, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = printable(path) + ": cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    // One byte more than the limit is asked for: a file of exactly `limit` bytes passes, and a
    // longer one gives itself away without being read to its end.
    text.assign(limit + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (in.bad()) {
        error = printable(path) + ": cannot be read";
        return false;
    }
    if (text.size() > limit) {
        // 2097152 is said as 2 MiB, 1536 as 1536 bytes.
        const std::string size = limit % (1 << 20) == 0 ? std::to_string(limit >> 20) + " MiB"
                                 : limit % 1024 == 0    ? std::to_string(limit >> 10) + " KiB"
                                                        : std::to_string(limit) + " bytes";
        error = printable(path) + ": longer than " + size + ", the limit for " + what;
        text.clear();
        return false;
    }
    return true;
}
