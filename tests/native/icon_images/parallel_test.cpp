#include "icon_images/parallel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace icon_images {
namespace {

struct Spread {
    std::vector<int> calls;  // per item, how often the body saw it
    std::size_t threads;
};

// A parallel_for costly enough to be spread over every thread it may have, and slow enough that the
// helpers wake before the calling thread has done it all.
Spread run_parallel() {
    Spread run{std::vector<int>(1000), 0};
    std::mutex mutex;
    std::set<std::thread::id> ids;
    parallel_for(run.calls.size(), 1e6, [&](std::size_t begin, std::size_t end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard lock(mutex);
        ids.insert(std::this_thread::get_id());
        for (std::size_t i = begin; i < end; ++i) ++run.calls[i];
    });
    run.threads = ids.size();
    return run;
}

TEST(ParallelFor, CoversEveryItemOnceWithinTheThreadLimit) {
    for (int limit : {1, 2, 0}) {
        set_thread_limit(limit);
        Spread run = run_parallel();
        EXPECT_EQ(run.calls, std::vector<int>(1000, 1)) << "limit " << limit;
        if (limit) {
            EXPECT_LE(run.threads, std::size_t(limit)) << "limit " << limit;
        }
    }
    set_thread_limit(0);
}

// Run with BRISVALE_THREADS=1 by a test of its own, in a process that sets no limit itself.
TEST(ParallelFor, TakesItsLimitFromTheEnvironment) {
    const char* limit = std::getenv("BRISVALE_THREADS");
    if (!limit) GTEST_SKIP() << "BRISVALE_THREADS is not set";
    EXPECT_LE(run_parallel().threads, std::size_t(std::atoi(limit)));
}

}  // namespace
}  // namespace icon_images
