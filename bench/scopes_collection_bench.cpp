/*
 * Times patching, querying and copying a scope collection the size of a large C file's. No text is
 * involved: the scopes are laid out by arithmetic on lines of one fixed width, so a line number
 * times the width gives its offset. Each benchmark builds its own collection before its timed
 * loop, and the loop then patches that collection in place, queries it, or works on a fresh copy.
 */
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace qv;

constexpr Index Lines = 100000;
constexpr Index LineLength = 40;

const ScopeName* N(const char* text)
{
    return ScopeName::scopeNameWithUTF8(text);
}

// Five scopes per line, as a C file parses: blocks of ten lines, a declaration, a keyword, a string with an
// escape and a line comment. 500,001 scopes with the root.
void addLine(Scopes& scopes, Index line)
{
    const Index at = line * LineLength;
    const ScopeNameList root { N("source.c") };
    const ScopeNameList inBlock { N("source.c"), N("meta.block.c") };
    if (line % 10 == 0)
        scopes.addScope(Scope::scopeWithName(N("meta.block.c"), { at, 10 * LineLength - 1 }, root));
    scopes.addScope(Scope::scopeWithName(N("storage.type.c"), { at + 4, 3 }, inBlock));
    scopes.addScope(Scope::scopeWithName(N("keyword.control.c"), { at + 8, 6 }, inBlock));
    scopes.addScope(Scope::scopeWithName(N("string.quoted.double.c"), { at + 15, 12 }, inBlock));
    ScopeNameList inString = inBlock;
    inString.append(N("string.quoted.double.c"));
    scopes.addScope(Scope::scopeWithName(N("constant.character.escape.c"), { at + 18, 2 }, inString));
    if (line % 10 != 0)
        scopes.addScope(Scope::scopeWithName(N("comment.line.double-slash.c"), { at + 30, 9 }, inBlock));
}

std::unique_ptr<Scopes> largeCollection()
{
    auto scopes = std::make_unique<Scopes>();
    scopes->beginEditing();
    auto root = Scope::scopeWithName(N("source.c"), { 0, Lines * LineLength }, {});
    root->setRootScopeRank(1);
    scopes->addScope(root);
    for (Index line = 0; line < Lines; ++line)
        addLine(*scopes, line);
    scopes->endEditing();
    return scopes;
}

// Re-parse of one line in the middle after typing a character there.
void BM_ScopesPatchOneLine(benchmark::State& state)
{
    auto scopes = largeCollection();
    Index line = Lines / 2 + 1;
    for (auto _ : state) {
        const Index at = line * LineLength;
        Scopes patch;
        patch.beginEditing();
        const ScopeNameList inBlock { N("source.c"), N("meta.block.c") };
        patch.addScope(Scope::scopeWithName(N("storage.type.c"), { at + 4, 3 }, inBlock));
        patch.addScope(Scope::scopeWithName(N("keyword.control.c"), { at + 8, 6 }, inBlock));
        // One character longer than addLine made it, as is the comment, and the escape is left
        // out: four scopes stand in for the line's five. From the ninth pass on, a line is patched
        // again with the same scopes.
        patch.addScope(Scope::scopeWithName(N("string.quoted.double.c"), { at + 15, 13 }, inBlock));
        patch.addScope(Scope::scopeWithName(N("comment.line.double-slash.c"), { at + 30, 10 }, inBlock));
        scopes->applyPatch(patch, { at, LineLength }, 1, nullptr, QString());
        line = line == Lines / 2 + 8 ? Lines / 2 + 1 : line + 1; // stay inside one block
    }
    state.counters["scopes"] = double(scopes->count());
}
BENCHMARK(BM_ScopesPatchOneLine)->Unit(benchmark::kMicrosecond);

// Colouring query over the visible 60 lines in the middle.
void BM_ScopesEvaluateVisibleLines(benchmark::State& state)
{
    auto scopes = largeCollection();
    const auto selector = ScopeSelector::compile(QStringLiteral("source.c string - comment"), QStringLiteral("syntax"));
    // Offset 2,000,000 and length 2,400: the range starts on a block boundary and spans six
    // blocks.
    const Range visible { Lines / 2 * LineLength, 60 * LineLength };
    for (auto _ : state) {
        auto result = scopes->applyScopeSelector(*selector, visible);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ScopesEvaluateVisibleLines)->Unit(benchmark::kMicrosecond);

// A copy for a background reader, and the reader's first query on it.
void BM_ScopesCopy(benchmark::State& state)
{
    auto scopes = largeCollection();
    for (auto _ : state) {
        // The copy is destroyed at the end of each pass, so its release is timed too.
        Scopes copy(*scopes);
        benchmark::DoNotOptimize(copy.count());
    }
}
BENCHMARK(BM_ScopesCopy)->Unit(benchmark::kMicrosecond);

void BM_ScopesCopyThenEvaluateVisibleLines(benchmark::State& state)
{
    auto scopes = largeCollection();
    const auto selector = ScopeSelector::compile(QStringLiteral("source.c string - comment"), QStringLiteral("syntax"));
    const Range visible { Lines / 2 * LineLength, 60 * LineLength };
    for (auto _ : state) {
        Scopes copy(*scopes);
        auto result = copy.applyScopeSelector(*selector, visible);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ScopesCopyThenEvaluateVisibleLines)->Unit(benchmark::kMicrosecond);

} // namespace
