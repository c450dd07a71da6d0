// The benchmarks' worker pool runs every share of every job and shows the job's writes to the
// caller (under ThreadSanitizer, a missing ordering is a data race).

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "bench/worker_pool.h"

namespace {

TEST(WorkerPool, RunsEveryShareOfEveryJobAndShowsTheirWrites) {
    for (int size : {1, 2, 5}) {
        WorkerPool pool(size);
        ASSERT_EQ(pool.size(), size);
        struct Context {
            std::vector<int> runs;
            std::atomic<int> total{0};
        } context;
        context.runs.assign(size_t(size), 0);
        for (int job = 0; job < 2000; ++job) {
            pool.run([](void* c, int share) {
                auto& ctx = *static_cast<Context*>(c);
                ++ctx.runs[size_t(share)];  // plain writes, read after run returns
                ctx.total.fetch_add(1, std::memory_order_relaxed);
            }, &context);
        }
        for (int share = 0; share < size; ++share) EXPECT_EQ(context.runs[size_t(share)], 2000) << size << " " << share;
        EXPECT_EQ(context.total.load(), 2000 * size);
    }
}

}  // namespace
