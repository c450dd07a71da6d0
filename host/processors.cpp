/*
 * Counts the processors this process may use and deals with threads the system refuses to start.
 * The count comes from the affinity mask, with the standard library's number as the fallback.
 * Refusals are met at two points: startableThreads tries a number of threads ahead of a run, and
 * the terminate handler ends the process with a message when a start fails later.
 */
#include "host/processors.h"

#include <sched.h>

#include <cerrno>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "host/exit_status.h"
#include "host/run/signals.h"

namespace {

// The affinity mask's processors. The mask may be larger than the default cpu_set_t on machines
// with many processors: it grows until the kernel accepts it.
std::optional<std::vector<int>> affinity() {
    for (int size = 1024; size <= (1 << 20); size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        const bool ok = sched_getaffinity(0, bytes, set) == 0;
        std::vector<int> ids;
        if (ok)
            for (int cpu = 0; cpu < size; ++cpu)
                if (CPU_ISSET_S(cpu, bytes, set)) ids.push_back(cpu);
        CPU_FREE(set);
        if (ok) return ids;
        // EINVAL means the mask was too small, so the next size is tried; a larger mask would not
        // cure other errors.
        if (errno != EINVAL) break;
    }
    return std::nullopt;
}

}  // namespace

int allowedProcessors() {
    const std::optional<std::vector<int>> ids = affinity();
    if (ids) return std::max(int(ids->size()), 1);
    // hardware_concurrency may return 0 when the number is not known.
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<int> allowedProcessorIds() { return affinity().value_or(std::vector<int>{}); }

int startableThreads(int wanted, std::string& reason) {
    std::mutex mutex;
    std::condition_variable release;
    bool released = false;
    std::vector<std::thread> threads;
    threads.reserve(size_t(std::max(wanted, 0)));
    for (int i = 0; i < wanted; ++i) {
        try {
            // Each thread waits until released, so the count is of threads alive at the same time,
            // as a run needs them.
            threads.emplace_back([&] {
                std::unique_lock<std::mutex> lock(mutex);
                release.wait(lock, [&] { return released; });
            });
        } catch (const std::system_error& e) {
            reason = e.code().message();
            break;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so a thread between its test and its sleep cannot miss the wake-up;
        // one that starts waiting later finds it true.
        released = true;
    }
    release.notify_all();
    // The threads use this function's locals, so they must end before it returns.
    for (std::thread& t : threads) t.join();
    return int(threads.size());
}

namespace {

std::terminate_handler previousTerminate = nullptr;

[[noreturn]] void onTerminate() {
    std::string what;
    if (const std::exception_ptr e = std::current_exception()) {
        try {
            // Rethrowing is the way to reach the exception's text; one not derived from
            // std::exception leaves `what` empty and goes to the previous handler.
            std::rethrow_exception(e);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
    }
    // oneTBB says "pthread_create has failed: <reason>" when it cannot start a worker.
    if (what.find("pthread_create") == std::string::npos) {
        if (previousTerminate) previousTerminate();
        std::abort();
    }
    static std::atomic<bool> ending{false};
    if (ending.exchange(true))
        for (;;) pause();  // another thread failed the same way and says so
    runEmergencyRestore();
    const std::string message = "lumenrun: cannot start a render thread (" + what + ")\n";
    if (write(STDERR_FILENO, message.data(), message.size()) < 0) {
        // Nothing more can be said.
    }
    // Ends at once, without exit handlers or static destructors, which other threads may still
    // depend on.
    _exit(exitFatal);
}

}  // namespace

void endOnThreadStartFailure() {
    const std::terminate_handler previous = std::set_terminate(onTerminate);
    // On a second call the old handler is onTerminate itself; storing it would make it call itself
    // without end.
    if (previous != onTerminate) previousTerminate = previous;
}
