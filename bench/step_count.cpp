// Counts the instructions a program runs natively between callgrind's client requests, by
// single-stepping it under ptrace: from each CALLGRIND_ZERO_STATS to the next
// CALLGRIND_DUMP_STATS_AT, printed as "name instructions", as callgrind would dump them. Only
// the requests in the program's own executable count, not those of its libraries; the
// program's threads other than the first must make none.
// Valgrind cannot run AVX-512, so this is how to count the path that the fast query takes on
// such a processor, and the one Embree picks for itself. Slow (tens of thousands of
// instructions a second): give compare_bench a large stride and only the passes wanted.
//
//     build-x/bench/step_count build-x/bench/compare_bench --instructions 100 camera-fast camera-embree
//
// The program's own output goes where it would; the counts go to standard error. Linux on
// x86-64 only. Exit status: the program's, or 1 when it cannot be traced.

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A client request: rolq $3, $13, $61, $51 of %rdi, then xchgq %rbx, %rbx, the marker.
constexpr unsigned char requestBytes[] = {0x48, 0xc1, 0xc7, 0x03, 0x48, 0xc1, 0xc7, 0x0d, 0x48, 0xc1,
                                          0xc7, 0x3d, 0x48, 0xc1, 0xc7, 0x33, 0x48, 0x87, 0xdb};
constexpr size_t preambleSize = sizeof(requestBytes) - 3;

struct Breakpoint {
    uint64_t address;
    long word;  // the original text at the address
};

// The markers of every client request in the program's executable mappings.
std::vector<Breakpoint> findMarkers(pid_t pid) {
    std::vector<Breakpoint> markers;
    char exe[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) return markers;
    exe[n] = '\0';
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
    if (mem < 0) return markers;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode >> path;
        if (path != exe || permissions.find('x') == std::string::npos) continue;
        const uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
        const uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
        std::vector<unsigned char> text(end - start);
        if (pread(mem, text.data(), text.size(), off_t(start)) != ssize_t(text.size())) continue;
        for (size_t i = 0; i + sizeof requestBytes <= text.size(); ++i) {
            if (std::memcmp(&text[i], requestBytes, sizeof requestBytes) != 0) continue;
            const uint64_t at = start + i + preambleSize;
            markers.push_back({at, ptrace(PTRACE_PEEKTEXT, pid, at, nullptr)});
        }
    }
    close(mem);
    return markers;
}

void arm(pid_t pid, const std::vector<Breakpoint>& markers, bool on) {
    for (const Breakpoint& b : markers) {
        const long word = on ? long((uint64_t(b.word) & ~uint64_t(0xff)) | 0xcc) : b.word;
        ptrace(PTRACE_POKETEXT, pid, b.address, word);
    }
}

bool isMarker(const std::vector<Breakpoint>& markers, uint64_t address) {
    for (const Breakpoint& b : markers)
        if (b.address == address) return true;
    return false;
}

uint64_t peek(pid_t pid, uint64_t address) { return uint64_t(ptrace(PTRACE_PEEKDATA, pid, address, nullptr)); }

std::string peekString(pid_t pid, uint64_t address) {
    std::string s;
    for (;; address += sizeof(uint64_t)) {
        const uint64_t word = peek(pid, address);
        for (size_t k = 0; k < sizeof word; ++k) {
            const char c = char(word >> (8 * k));
            if (c == '\0' || s.size() > 200) return s;
            s += c;
        }
    }
}

// Resumes the stopped program (stepping one instruction or running on) and waits for its next
// stop, passing on any signal that stopped it; false once it has ended, with its status.
bool resume(pid_t pid, bool step, int& status) {
    int signal = 0;
    for (;;) {
        ptrace(step ? PTRACE_SINGLESTEP : PTRACE_CONT, pid, nullptr, signal);
        if (waitpid(pid, &status, 0) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) return false;
        if (WSTOPSIG(status) == SIGTRAP) return true;
        signal = WSTOPSIG(status);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: step_count PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "step_count: cannot run %s: %s\n", argv[1], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFSTOPPED(status)) {
        std::fprintf(stderr, "step_count: cannot trace %s\n", argv[1]);
        return 1;
    }
    const std::vector<Breakpoint> markers = findMarkers(pid);
    if (markers.empty()) std::fprintf(stderr, "step_count: %s makes no client requests\n", argv[1]);
    arm(pid, markers, true);
    bool counting = false;
    uint64_t steps = 0;
    for (;;) {
        if (!resume(pid, counting, status)) break;
        user_regs_struct regs{};
        ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
        if (counting) {
            ++steps;
            if (!isMarker(markers, regs.rip)) continue;
        } else {
            if (!isMarker(markers, regs.rip - 1)) continue;  // a trap of the program's own
            regs.rip -= 1;  // back onto the marker, whose text is restored below
            ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
            arm(pid, markers, false);
        }
        // At a marker: %rax points to the request and its arguments.
        const uint64_t request = peek(pid, regs.rax);
        if (request == VG_USERREQ__ZERO_STATS) {
            counting = true;
            steps = 0;
        } else if (request == VG_USERREQ__DUMP_STATS_AT && counting) {
            std::fprintf(stderr, "%s %llu\n", peekString(pid, peek(pid, regs.rax + 8)).c_str(),
                         static_cast<unsigned long long>(steps));
            counting = false;
        }
        if (!counting) {
            // Step over the marker, then run freely to the next one.
            if (!resume(pid, true, status)) break;
            arm(pid, markers, true);
        }
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
