#include "host/files/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/exit_status.h"

namespace {

void reportLostOutput(int error) {
    std::fprintf(stderr, "lumenrun: cannot write to standard output: %s\n",
                 error ? std::strerror(error) : "write error");
}

}  // namespace

bool writeStandardOutput(const std::string& text) {
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    if (!ok) {
        reportLostOutput(errno);
        std::clearerr(stdout);  // reported once
    }
    return ok;
}

int finishStandardOutput(int status) {
    errno = 0;
    // ferror also catches a write that failed earlier and was not looked at then.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    reportLostOutput(errno);
    std::clearerr(stdout);
    return status == exitSuccess ? exitInputOutput : status;
}
