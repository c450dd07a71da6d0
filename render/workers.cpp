// The worker pool: a job is announced by bumping a generation counter under the mutex; each
// thread spins on it for a while, then sleeps on a condition variable until it changes. The
// last share to finish wakes the caller the same way.

#include "render/workers.h"

#include <algorithm>

namespace {

// About 140 microseconds of polling (pause takes some 35 ns here) before a thread sleeps.
constexpr int spinRounds = 4000;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

WorkerPool::WorkerPool(int size) : size_(std::max(1, size)) {
    threads_.reserve(size_t(size_ - 1));
    for (int share = 1; share < size_; ++share) threads_.emplace_back([this, share] { serve(share); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WorkerPool::run(Job job, void* context) {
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

void WorkerPool::serve(int share) {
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
