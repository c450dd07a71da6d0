#pragma once
// A fixed set of threads, started once, that run one share each of a job and then wait for the
// next: the earlier tile-pass form compare_bench measures beside the program's render-ahead
// workers (app/workers.h). The calling thread takes share 0, so a pool of n runs n - 1 threads
// of its own. Starting a job allocates nothing: it is a plain function and a context pointer.
// A job is announced by bumping a generation counter under the mutex; each idle thread spins
// on it a little before it sleeps on a condition variable, since the next job usually follows
// within a frame. The last share to finish wakes the caller the same way.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    using Job = void (*)(void* context, int share);

    explicit WorkerPool(int size) : size_(std::max(1, size)) {  // at least 1
        threads_.reserve(size_t(size_ - 1));
        for (int share = 1; share < size_; ++share) threads_.emplace_back([this, share] { serve(share); });
    }

    ~WorkerPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int size() const { return size_; }

    // Runs job (context, i) for every share i in [0, size), share 0 on this thread, and returns
    // when all of them are done. Everything written before the call is seen by the job, and
    // everything the job writes is seen after it.
    void run(Job job, void* context) {
        if (size_ == 1) {
            job(context, 0);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = job;
            context_ = context;
            pending_.store(size_ - 1, std::memory_order_relaxed);
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        job(context, 0);
        for (int i = 0; i < spinRounds && pending_.load(std::memory_order_acquire) != 0; ++i) relax();
        if (pending_.load(std::memory_order_acquire) != 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
        }
    }

private:
    // About 140 microseconds of polling (pause takes some 35 ns here) before a thread sleeps.
    static constexpr int spinRounds = 4000;

    static void relax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    void serve(int share) {
        uint64_t seen = 0;
        for (;;) {
            for (int i = 0; i < spinRounds && generation_.load(std::memory_order_acquire) == seen; ++i) relax();
            Job job;
            void* context;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
                seen = generation_.load(std::memory_order_acquire);
                if (stopping_) return;
                job = job_;
                context = context_;
            }
            job(context, share);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_one();
            }
        }
    }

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
