#include "foundation/primitive_run_array.h"
#include "foundation/range_array.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using qv::Index;
using qv::Range;
using qv::UIntegerRunArray;

namespace {

constexpr Index TextLength = 1 << 20; // a 1 MB text
constexpr int Writes = 1'000'000;
constexpr Index Lines = 100'000;
constexpr Index LineLength = 40;

struct Write {
    Range range;
    quint64 value;
};

// Token-sized writes of a few colours at random places of the text.
const std::vector<Write>& randomWrites()
{
    static const std::vector<Write> writes = [] {
        std::mt19937_64 random(42);
        std::vector<Write> result;
        result.reserve(Writes);
        for (int i = 0; i < Writes; ++i) {
            const Index length = Index(random() % 64) + 1;
            const Index location = Index(random() % (TextLength - length));
            result.push_back({ { location, length }, random() % 16 });
        }
        return result;
    }();
    return writes;
}

// A 100,000-line text coloured as a highlighter would: five runs a line.
UIntegerRunArray colouredLines()
{
    UIntegerRunArray array;
    for (Index line = 0; line < Lines; ++line) {
        const Index start = line * LineLength;
        array.setValue(1, { start, 4 });
        array.setValue(2, { start + 4, 10 });
        array.setValue(3, { start + 14, 1 });
        array.setValue(4, { start + 15, 20 });
    }
    return array;
}

} // namespace

// 1,000,000 random writes into one array over a 1 MB text.
static void BM_RunArrayRandomWrites(benchmark::State& state)
{
    const std::vector<Write>& writes = randomWrites();
    qsizetype runs = 0;
    for (auto _ : state) {
        UIntegerRunArray array;
        for (const Write& w : writes)
            array.setValue(w.value, w.range);
        runs = array.runCount();
        benchmark::DoNotOptimize(runs);
    }
    state.counters["runs"] = double(runs);
    state.SetItemsProcessed(state.iterations() * Writes);
}
BENCHMARK(BM_RunArrayRandomWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the same writes into one value per position.
static void BM_PerPositionVectorRandomWrites(benchmark::State& state)
{
    const std::vector<Write>& writes = randomWrites();
    for (auto _ : state) {
        std::vector<quint64> values(TextLength, 0);
        for (const Write& w : writes)
            std::fill_n(values.begin() + w.range.location, w.range.length, w.value);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * Writes);
}
BENCHMARK(BM_PerPositionVectorRandomWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

// One attribute set over the whole of a 100,000-line text that held 500,000 runs.
static void BM_RunArraySetAttributeOverWholeText(benchmark::State& state)
{
    const UIntegerRunArray coloured = colouredLines();
    for (auto _ : state) {
        state.PauseTiming();
        UIntegerRunArray array = colouredLines();
        state.ResumeTiming();
        array.setValue(7, { 0, Lines * LineLength });
        benchmark::DoNotOptimize(array.runCount());
        state.PauseTiming();
        array = UIntegerRunArray(); // freeing is not part of the write
        state.ResumeTiming();
    }
    state.counters["runs before"] = double(coloured.runCount());
}
BENCHMARK(BM_RunArraySetAttributeOverWholeText)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same attribute set line by line, as a parser walking down the text would.
static void BM_RunArraySetAttributeLineByLine(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        UIntegerRunArray array = colouredLines();
        state.ResumeTiming();
        for (Index line = 0; line < Lines; ++line)
            array.setValue(7, { line * LineLength, LineLength });
        benchmark::DoNotOptimize(array.runCount());
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_RunArraySetAttributeLineByLine)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reading every position in order: the cursor makes each look-up a constant step.
static void BM_RunArraySequentialLookups(benchmark::State& state)
{
    const UIntegerRunArray array = colouredLines();
    const Index length = Lines * LineLength;
    for (auto _ : state) {
        quint64 sum = 0;
        for (Index p = 0; p < length; ++p)
            sum += array.valueAtIndex(p);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_RunArraySequentialLookups)->Unit(benchmark::kMillisecond);

// Typing and deleting single characters at random places of a coloured text.
static void BM_RunArrayShiftAfterEdits(benchmark::State& state)
{
    UIntegerRunArray array = colouredLines();
    std::mt19937_64 random(7);
    const Index length = Lines * LineLength;
    for (auto _ : state) {
        const Index at = Index(random() % length) + 1;
        array.shiftValuesStartingAtIndex(at, (random() & 1) ? 1 : -1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunArrayShiftAfterEdits);

// Carets moved forward through a long selection list.
static void BM_RangeArrayForwardQueries(benchmark::State& state)
{
    QList<Range> ranges;
    for (Index i = 0; i < 100'000; ++i)
        ranges.append({ i * 10, 5 });
    const qv::RangeArray array(ranges);
    for (auto _ : state) {
        int hits = 0;
        for (Index p = 0; p < 1'000'000; p += 3)
            hits += array.containsRange({ p, 0 }, true);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * (1'000'000 / 3));
}
BENCHMARK(BM_RangeArrayForwardQueries)->Unit(benchmark::kMillisecond);
