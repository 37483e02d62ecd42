/*
 * Supplies the thread count and the chunked thread runner behind the concurrent list copy.
 */
#include "foundation/array_extensions.h"

#include <pthread.h>

#include <thread>
#include <vector>

namespace qv::detail {

int processorCount()
{
    static const int count = [] {
        // The standard lets this return 0 when the number is unknown.
        const unsigned n = std::thread::hardware_concurrency();
        return n == 0 ? 4 : static_cast<int>(n);
    }();
    return count;
}

void runChunksInParallel(Index count, Index parts, const std::function<void(Index, Index)>& chunk)
{
    std::vector<std::jthread> workers;
    workers.reserve(parts - 1);
    for (Index k = 1; k < parts; ++k) {
        // Neighbouring chunks share a bound, leaving no gap: 10 items in 3 parts give 0–3, 3–6 and
        // 6–10.
        workers.emplace_back([&chunk, count, parts, k] {
            pthread_setname_np(pthread_self(), "qv-copy-items");
            chunk(k * count / parts, (k + 1) * count / parts);
        });
    }
    chunk(0, count / parts);
} // the workers join as they go out of scope

} // namespace qv::detail
