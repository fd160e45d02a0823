/*
 * Shares out a range of items between the calling thread and a pool of waiting helpers. A caller
 * publishes a job under the mutex, wakes the helpers, then takes chunks beside them from one
 * atomic counter until the range is used up. It returns once no helper is still working on the
 * job, and rethrows the first exception kept. Small jobs, a limit of one thread or a busy pool
 * leave the whole range to the caller.
 */
#include "icon_images/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace icon_images {
namespace {

using Body = std::function<void(std::size_t, std::size_t)>;

// Helper threads that wait for work. Made once and never destroyed: the threads end with the process,
// which spares an exit that would have to wait for them.
class Pool {
public:
    explicit Pool(std::size_t helpers) {
        try {
            for (; threads_ < helpers; ++threads_) std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
            // No more threads to be had: those started do the work.
        }
    }

    std::size_t threads() const { return threads_; }

    void run(std::size_t count, std::size_t helpers, const Body& body) {
        std::unique_lock in_use(in_use_, std::try_to_lock);
        if (!in_use) return body(0, count);
        // About four chunks per thread: 1000 items with 3 helpers give 1000 / 16 = 62 items a
        // chunk. The minimum of 1 keeps the counter moving when there are few items.
        Job job{&body, count, std::max<std::size_t>(1, count / ((helpers + 1) * 4)), helpers};
        {
            std::lock_guard lock(mutex_);
            job_ = job;
            next_ = 0;
            failure_ = nullptr;
            ++generation_;
        }
        wake_.notify_all();
        work(job);
        std::unique_lock lock(mutex_);
        // No chunk is left to claim by now, so only helpers that have joined are waited for. The
        // body is cleared under the same lock, so a late helper cannot reach one whose caller has
        // returned.
        finished_.wait(lock, [&] { return busy_ == 0; });
        job_.body = nullptr;  // helpers that wake late find nothing to do
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    struct Job {
        const Body* body = nullptr;
        std::size_t count = 0, chunk = 1, helpers = 0;
    };

    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                // A helper that comes after the job is over, or after enough others have joined,
                // goes back to waiting.
                if (!job_.body || job_.helpers == 0) continue;
                --job_.helpers;
                ++busy_;
                job = job_;
            }
            work(job);
            {
                std::lock_guard lock(mutex_);
                --busy_;
            }
            finished_.notify_all();
        }
    }

    // Several chunks per thread even out rows of unequal cost.
    void work(const Job& job) {
        try {
            for (std::size_t begin; (begin = next_.fetch_add(job.chunk)) < job.count;)
                (*job.body)(begin, std::min(job.count, begin + job.chunk));
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            // No further chunk is handed out; those already running on other threads go on to
            // their end.
            next_ = job.count;
        }
    }

    std::size_t threads_ = 0;
    std::mutex in_use_;
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    std::uint64_t generation_ = 0;
    Job job_;
    std::size_t busy_ = 0;
    std::atomic<std::size_t> next_{0};
    std::exception_ptr failure_;
};

int limit_from_environment() {
    const char* text = std::getenv("BRISVALE_THREADS");
    if (!text) return 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 65535; "8x" or "0" gives 0, which means no limit.
    return end != text && *end == '\0' && value > 0 && value < 1 << 16 ? int(value) : 0;
}

std::atomic<int> thread_limit{limit_from_environment()};

Pool& pool() {
    static Pool& pool = *new Pool(std::max(1u, std::thread::hardware_concurrency()) - 1);
    return pool;
}

}  // namespace

void parallel_for(std::size_t count, double cost_per_item, const Body& body) {
    constexpr double work_per_thread = 1 << 18;
    // One thread per 2^18 units of cost, and at most one per item: 512 items of 2048 units make
    // 2^20, so 4 threads, the caller and 3 helpers.
    double wanted = std::min(double(count), double(count) * cost_per_item / work_per_thread);
    // Held to one thread, no helper is ever started.
    const int threads = thread_count();
    if (wanted < 2 || threads < 2) {
        if (count) body(0, count);
        return;
    }
    Pool& helpers = pool();
    const std::size_t most = std::min(helpers.threads(), std::size_t(threads - 1));
    if (most == 0) return body(0, count);
    helpers.run(count, std::min(most, std::size_t(wanted) - 1), body);
}

void set_thread_limit(int threads) {
    thread_limit.store(std::max(0, threads), std::memory_order_relaxed);
}

int thread_count() {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const int limit = thread_limit.load(std::memory_order_relaxed);
    return limit > 0 ? std::min(cores, limit) : cores;
}

}  // namespace icon_images
