#include "syntax/scope.h"
#include "syntax/scope_descriptor.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/simple_selector_matcher.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::string Path
    = "source.python meta.function.python meta.function.parameters.python string.quoted.double.python";

// One name: settled by the byte searches alone.
void BM_MatchSingleName(benchmark::State& state)
{
    std::uint16_t rank = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::matchSimpleSelector(Path, "string.quoted", &rank));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchSingleName);

// A path of elements: goes through the cached pattern.
void BM_MatchPathOfElements(benchmark::State& state)
{
    std::uint16_t rank = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::matchSimpleSelector(Path, "meta.function string", &rank));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchPathOfElements);

// Most paths are rejected before any pattern runs.
void BM_RejectByWords(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::matchSimpleSelector(Path, "meta.function comment"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RejectByWords);

// A compile of a selector not seen before: each iteration uses a key of its own, so none is answered
// from the cache.
void BM_Compile(benchmark::State& state)
{
    const QString text = QStringLiteral("source.java - (string | comment)");
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::ScopeSelector::compile(text, QStringLiteral("bench-%1").arg(++n)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Compile)->Iterations(20000);

// The same selector asked for again: answered from the cache.
void BM_CompileCached(benchmark::State& state)
{
    const QString text = QStringLiteral("source.java - (string | comment)");
    const QString key = QStringLiteral("syntax");
    qv::ScopeSelector::compile(text, key);
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::ScopeSelector::compile(text, key));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileCached);

void BM_DescriptorFromScope(benchmark::State& state)
{
    const qv::ScopeNameList ancestors = { qv::ScopeName::scopeNameWithUTF8("source.python"),
        qv::ScopeName::scopeNameWithUTF8("meta.function.python") };
    std::vector<qv::ScopePtr> scopes;
    for (qv::Index i = 0; i < 1024; ++i)
        scopes.push_back(
            qv::Scope::scopeWithName(qv::ScopeName::scopeNameWithUTF8("string.quoted"), { i * 10, 5 }, ancestors));
    for (auto _ : state) {
        for (const auto& scope : scopes)
            benchmark::DoNotOptimize(qv::ScopeDescriptor::scopeDescriptorFromScope(*scope));
    }
    state.SetItemsProcessed(state.iterations() * qv::Index(scopes.size()));
}
BENCHMARK(BM_DescriptorFromScope);

} // namespace
