/*
 * Measures the array and cache helpers of namespace qv with Google Benchmark, next to plain QList
 * baselines. makeItems feeds the three copy benchmarks, which duplicate elements through
 * copyElement, while the search, sort and cache benchmarks build their own data. Inputs are the
 * same on every run and are built before the timing loop. Compare rates only where the Arg is
 * equal: lazy against eager copying at 10000 and 100000, concurrent copying at 100000, and the two
 * sorts at 20000.
 */
#include "foundation/array_extensions.h"
#include "foundation/copyable_cache.h"
#include "foundation/incremental_sort_array.h"
#include "foundation/lazy_copy_array.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Scope-like objects: a deep copy costs an allocation and a string copy.
struct Element {
    QString name;
    qv::Index location = 0;
};
using Item = std::shared_ptr<Element>;

QList<Item> makeItems(qv::Index count)
{
    QList<Item> items;
    items.reserve(count);
    for (qv::Index i = 0; i < count; ++i)
        items.append(std::make_shared<Element>(Element { QStringLiteral("meta.scope.%1").arg(i), i }));
    return items;
}

// Dereferences without a check, so the item must not be null; makeItems stores no null.
Item copyElement(const Item& item)
{
    return std::make_shared<Element>(*item);
}

} // namespace

// Handing a copy of n objects to a background job that reads only 1% of them.
static void BM_LazyCopyArrayReadOnePercent(benchmark::State& state)
{
    const QList<Item> items = makeItems(state.range(0));
    for (auto _ : state) {
        // Built inside the loop, so that its set-up is timed and no element copied in an earlier
        // iteration is reused.
        qv::LazyCopyArray<Item> copy(items, copyElement);
        for (qv::Index i = 0; i < copy.count(); i += 100)
            benchmark::DoNotOptimize(copy.at(i));
    }
    // Counts all n objects though only n / 100 are read (100 of 10000), which keeps the rate
    // comparable with the eager baseline.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LazyCopyArrayReadOnePercent)->Arg(10000)->Arg(100000);

// Baseline: copying every object up front.
static void BM_EagerDeepCopy(benchmark::State& state)
{
    const QList<Item> items = makeItems(state.range(0));
    for (auto _ : state) {
        QList<Item> copy;
        copy.reserve(items.size());
        for (const Item& item : items)
            copy.append(copyElement(item));
        // The copy dies at the end of the loop body, so freeing its n elements is timed as well.
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EagerDeepCopy)->Arg(10000)->Arg(100000);

static void BM_CopyItemsConcurrent(benchmark::State& state)
{
    const QList<Item> items = makeItems(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::copyItemsConcurrent(items, copyElement));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Work done on other threads is missing from the main thread's CPU time, so the rate uses wall
// time.
BENCHMARK(BM_CopyItemsConcurrent)->Arg(2500)->Arg(100000)->UseRealTime();

static void BM_BinarySearchFirstEqual(benchmark::State& state)
{
    QList<qv::Index> lines;
    for (qv::Index i = 0; i < state.range(0); ++i)
        lines.append(i * 40);
    qv::Index sought = 0;
    for (auto _ : state) {
        // The sum stays a multiple of 40, so the sought value is in the list on each pass. For n =
        // 100000 the searches hit index 7919, then 15838, and the 13th wraps to 2947; 7919 shares
        // no factor with n, so no index repeats before all have been sought.
        sought = (sought + 7919 * 40) % (state.range(0) * 40);
        benchmark::DoNotOptimize(qv::binarySearchRangeIndexComparator(lines.size(), qv::Range { 0, lines.size() },
            qv::BinarySearchOption::FirstEqual, [&](qv::Index i) { return sought <=> lines[i]; }));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BinarySearchFirstEqual)->Arg(100000);

// A completion list showing its first 8 rows, then scrolling by 120.
static void BM_IncrementalSortFirstRows(benchmark::State& state)
{
    QList<int> values;
    unsigned seed = 1;
    for (qv::Index i = 0; i < state.range(0); ++i) {
        // Unsigned overflow wraps, so the sequence is well defined. The shift drops the low bits,
        // which vary least in such a generator, and leaves 24 bits, so the int is not negative.
        // The first value is 1103527590 >> 8 = 4310654.
        seed = seed * 1103515245 + 12345;
        values.append(int(seed >> 8));
    }
    for (auto _ : state) {
        qv::IncrementalSortArray<int> array(values);
        // Three-way result: (2, 5) gives -1, (5, 2) gives 1 and equal values give 0.
        array.setIncrementalSortComparator([](int a, int b) { return a < b ? -1 : a > b; }, 120);
        array.incrementalSortToIndex(8);
        array.incrementalSortToIndex(9);
        benchmark::DoNotOptimize(array.at(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IncrementalSortFirstRows)->Arg(20000);

static void BM_FullSortBaseline(benchmark::State& state)
{
    QList<int> values;
    unsigned seed = 1;
    for (qv::Index i = 0; i < state.range(0); ++i) {
        // The same seed and steps as in the incremental benchmark, so both sort identical values.
        seed = seed * 1103515245 + 12345;
        values.append(int(seed >> 8));
    }
    for (auto _ : state) {
        // The list shares its data until the non-const begin() detaches it. The element copy is
        // therefore timed, and values stays unsorted for the next iteration.
        QList<int> copy = values;
        std::stable_sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.at(0));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FullSortBaseline)->Arg(20000);

static void BM_PointerCacheLookUp(benchmark::State& state)
{
    qv::CopyablePointerCache<int> cache;
    // Only the 64 distinct addresses matter here, as keys.
    static const char keys[64] = {};
    for (int i = 0; i < 64; ++i)
        cache.setObject(i, &keys[i]);
    // The mask works because 64 is a power of two: after key 63, 64 & 63 is 0 again.
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.object(&keys[i++ & 63]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointerCacheLookUp);
