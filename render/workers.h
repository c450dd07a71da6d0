#pragma once
// A fixed set of threads, started once, that run one share each of a job and then wait for the
// next. The calling thread takes share 0, so a pool of n runs n - 1 threads of its own. Starting
// a job allocates nothing: it is a plain function and a context pointer. Idle threads spin a
// little before they sleep, since the next job usually follows within a frame.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    using Job = void (*)(void* context, int share);

    explicit WorkerPool(int size);  // at least 1
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return size_; }

    // Runs job (context, i) for every share i in [0, size), share 0 on this thread, and returns
    // when all of them are done. Everything written before the call is seen by the job, and
    // everything the job writes is seen after it.
    void run(Job job, void* context);

private:
    void serve(int share);

    int size_;
    Job job_ = nullptr;
    void* context_ = nullptr;
    bool stopping_ = false;
    std::atomic<uint64_t> generation_{0};  // one more per job
    std::atomic<int> pending_{0};          // shares still running
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::vector<std::thread> threads_;
};
