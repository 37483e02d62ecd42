#include "bench/bench_application.h"
#include "editor/view/auto_close.h"
#include "editor/view/bracket_matching.h"
#include "editor/view/editor.h"
#include "editor/view/selection_model.h"
#include "editor/view/tests/line_grammar_parser.h"
#include "syntax/scoped_text_storage.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace qv;

namespace {

// Lines of code with strings, comments and balanced brackets, from a fixed seed, about `size` characters.
QString sourceText(qsizetype size)
{
    std::mt19937 random(11);
    QString text;
    text.reserve(size + 100);
    while (text.size() < size) {
        switch (random() % 4) {
        case 0:
            text += QStringLiteral("call(a[1], \"x)\") # (\n");
            break;
        case 1:
            text += QStringLiteral("  value = {k: (1 + 2)}\n");
            break;
        case 2:
            text += QStringLiteral("  s = 'text ] here'\n");
            break;
        default:
            text += QStringLiteral("  plain words only\n");
            break;
        }
    }
    return text;
}

std::unique_ptr<ScopedTextStorage> parsedStorage(const QString& text)
{
    static const auto parser = std::make_shared<testing::LineGrammarParser>();
    ScopesParser::setShared(parser);
    auto storage = std::make_unique<ScopedTextStorage>();
    storage->replaceCharactersInRange({ 0, 0 }, text);
    storage->addScopesForKey(QStringLiteral("syntax"), QStringLiteral("source.test"), {}, 1, {});
    storage->resolveHolesForKey(QStringLiteral("syntax"), { 0, storage->length() });
    return storage;
}

} // namespace

// One typed character at N carets (one per line), from the key to the repaint of the editor.
static void BM_EditorKeystrokeWithCarets(benchmark::State& state)
{
    bench::ensureApplication();
    const qsizetype carets = state.range(0);
    QString text;
    for (qsizetype i = 0; i < carets; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    Editor editor(QRectF(0, 0, 800, 600));
    editor.setString(text);
    QList<Range> selections;
    for (qsizetype i = 0, at = 0; i < carets; ++i) {
        at = text.indexOf(u'\n', at) + 1;
        selections.append({ at - 1, 0 });
    }
    editor.setSelectedRanges(selections);
    editor.endEditorEventGrouping();
    for (auto _ : state) {
        editor.insertText(QStringLiteral("x"), Range::invalid());
        editor.endEditorEventGrouping();
        editor.displayIfNeeded();
    }
    state.counters["carets"] = double(editor.selectedRanges().size());
}
BENCHMARK(BM_EditorKeystrokeWithCarets)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Setting 10,000 selections over a text with 10,000 hidden ranges, half of them met by a selection end.
static void BM_EditorSetSelectedRangesWithHiddenRanges(benchmark::State& state)
{
    const Index length = 1'000'000;
    QList<HiddenTextRange> hidden;
    for (Index i = 0; i < 10000; ++i)
        hidden.append({ Range(i * 100 + 10, 20), i % 2 == 0 });
    QList<Range> ranges;
    for (Index i = 0; i < 10000; ++i)
        ranges.append(Range(i * 100 + (i % 2 ? 5 : 15), 3));
    SelectionSnapping snapping;
    snapping.length = length;
    snapping.hiddenRanges = &hidden;
    snapping.composedCharacterAt = [](Index i) { return Range(i, 1); };
    for (auto _ : state) {
        SelectionModel model;
        benchmark::DoNotOptimize(model.setRanges(ranges, nullptr, snapping));
    }
}
BENCHMARK(BM_EditorSetSelectedRangesWithHiddenRanges)->Unit(benchmark::kMillisecond);

// The partner of a "(" at the start of a text whose ")" is the last character, 1 KB to 10 MB away. A
// partner beyond the search limit is reported as none, at the cost of the limit, not of the distance.
static void BM_BracketPartnerByDistance(benchmark::State& state)
{
    const QString text = QStringLiteral("(") + sourceText(state.range(0)) + QStringLiteral(")");
    const auto storage = parsedStorage(text);
    const BracketMatcher matcher(*storage, {});
    const Index expected = text.size() - 1 <= BracketMatcher::SearchLimit ? text.size() - 1 : NotFound;
    for (auto _ : state) {
        const BracketMatcher::Match match = matcher.partnerOfBracketAtIndex(0);
        if (match.partner != expected)
            state.SkipWithError("wrong partner");
    }
    ScopesParser::setShared(nullptr);
}
BENCHMARK(BM_BracketPartnerByDistance)
    ->Arg(1 << 10)
    ->Arg(100 << 10)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Typing "(" near the end of a 10 MB file: the auto-close balance scan. Each iteration first types a
// character there (not timed), so the decision follows an edit as it does while typing.
static void BM_AutoCloseNearTheEndOf10MB(benchmark::State& state)
{
    const QString text = sourceText(10 << 20) + QStringLiteral("x = \n");
    const auto storage = parsedStorage(text);
    BracketDepthIndex index;
    const AutoCloser closer(*storage, {}, &index);
    Range first(storage->length() - 1, 0);
    closer.autoCloseString(QStringLiteral("("), &first); // the depths before the last interval
    for (auto _ : state) {
        state.PauseTiming();
        storage->replaceCharactersInRange({ storage->length() - 1, 0 }, QStringLiteral("y"));
        state.ResumeTiming();
        Range range(storage->length() - 1, 0);
        if (closer.autoCloseString(QStringLiteral("("), &range) != QStringLiteral(")"))
            state.SkipWithError("no closer");
    }
    ScopesParser::setShared(nullptr);
}
BENCHMARK(BM_AutoCloseNearTheEndOf10MB)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same question without kept depths: the whole text before the caret is counted.
static void BM_AutoCloseNearTheEndOf10MBFirstTime(benchmark::State& state)
{
    const QString text = sourceText(10 << 20) + QStringLiteral("x = \n");
    const auto storage = parsedStorage(text);
    const AutoCloser closer(*storage, {});
    for (auto _ : state) {
        Range range(text.size() - 1, 0);
        if (closer.autoCloseString(QStringLiteral("("), &range) != QStringLiteral(")"))
            state.SkipWithError("no closer");
    }
    ScopesParser::setShared(nullptr);
}
BENCHMARK(BM_AutoCloseNearTheEndOf10MBFirstTime)->Unit(benchmark::kMillisecond)->Iterations(5);
