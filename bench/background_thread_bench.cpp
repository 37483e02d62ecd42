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

// What testing the flag costs in a worker's inner loop: timed on a worker, since only there does the
// test find a flag to read.
void BM_IsCurrentThreadCancelled(benchmark::State& state)
{
    constexpr int Tests = 1'000'000;
    for (auto _ : state) {
        double seconds = 0;
        qv::BackgroundThread thread(QStringLiteral("bench-flag"), [&] {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < Tests; ++i)
                benchmark::DoNotOptimize(qv::isCurrentThreadCancelled());
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        thread.join();
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * Tests);
}
BENCHMARK(BM_IsCurrentThreadCancelled)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
