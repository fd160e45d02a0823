// Splitting image work over the processor's cores.
#pragma once

#include <cstddef>
#include <functional>

namespace icon_images {

// Calls body(begin, end) on disjoint ranges that together cover [0, count), on up to one thread per
// core, the calling thread among them, and returns when all are done. `cost_per_item` is the rough
// number of multiply-adds an item takes: small jobs stay on the calling thread. The helper threads
// are started once and kept; while another thread's work holds them, a caller works alone. An
// exception from a body is rethrown here.
void parallel_for(std::size_t count, double cost_per_item,
                  const std::function<void(std::size_t, std::size_t)>& body);

// At most `threads` threads, the calling one included, for every parallel_for from now on; 0 gives
// every core again. For the benchmark, which measures each thread count: the program never calls it.
// Until it is called, the limit is BRISVALE_THREADS from the environment, read once (unset or not a
// positive number: every core), so that benchmarks and tests can hold any program to a thread count.
void set_thread_limit(int threads);

// How many threads image work may use now, the calling one included: one per core, or the limit.
int thread_count();

}  // namespace icon_images
