#include "platform/background_thread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Time from cancel() until the worker's loop has seen the flag and the thread has ended.
void BM_BackgroundThreadCancelLatency(benchmark::State& state)
{
    for (auto _ : state) {
        std::atomic<bool> running { false };
        qv::BackgroundThread thread(QStringLiteral("bench-loop"), [&] {
            running = true;
            long sink = 0;
            while (!qv::isCurrentThreadCancelled())
                benchmark::DoNotOptimize(++sink);
        });
        while (!running)
            std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        thread.cancel();
        thread.join();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_BackgroundThreadCancelLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// What testing the flag costs in an inner loop.
void BM_IsCurrentThreadCancelled(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::isCurrentThreadCancelled());
}
BENCHMARK(BM_IsCurrentThreadCancelled);

} // namespace
