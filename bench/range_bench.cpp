#include "platform/range.h"

#include <benchmark/benchmark.h>

#include <vector>

// Baseline for the range helpers that every range array leans on.
static void BM_UnionOfManyRanges(benchmark::State& state)
{
    std::vector<qv::Range> ranges;
    for (qv::Index i = 0; i < 1024; ++i)
        ranges.push_back({ i * 7, 3 });
    for (auto _ : state) {
        qv::Range u = ranges.front();
        for (qv::Range r : ranges)
            u = qv::unionRange(u, r);
        benchmark::DoNotOptimize(u);
    }
    state.SetItemsProcessed(state.iterations() * qv::Index(ranges.size()));
}
BENCHMARK(BM_UnionOfManyRanges);
