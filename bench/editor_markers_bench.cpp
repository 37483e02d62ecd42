/*
 * Measures building the scroll-marker list from a large set of search matches, and when tokenizing
 * starts relative to typing. The second benchmark installs a factory shared by all editors, whose
 * tokenizer only counts its runs, then pumps the event loop by hand between keys so that delayed
 * work can start.
 */
#include "bench/bench_application.h"
#include "editor/view/editor.h"
#include "editor/view/tests/editor_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// Answers nothing: the benchmark only counts the runs started.
class CountingTokenizer : public Tokenizer {
public:
    int runs = 0;
    ScopeSelector::Ptr tokenizerScopeSelectorForDocument(const TokenizableDocument&) const override { return nullptr; }
    void generateTokensForDocument(TokenizableDocument&, CompletionHandler handler) override
    {
        ++runs;
        // Answers before returning, with no tokens, so no run is left pending.
        handler(QList<Token> {}, std::nullopt, false);
    }
};

} // namespace

// The scroll-marker list of a search with 100,000 matches in a laid-out editor (thinned to about 400).
static void BM_ScrollMarkersWithFakeTextFinder(benchmark::State& state)
{
    bench::ensureApplication();
    QString text;
    for (int line = 0; line < 20000; ++line)
        text += QStringLiteral("ab ab ab ab ab\n");
    EditorInContainer fixture(QSize(600, 400), text);
    auto finder = std::make_unique<FakeTextFinder>();
    // Each line has 15 characters with matches at 0, 3, 6, 9 and 12, so match 5 starts at 15, the
    // next line's first character.
    for (Index i = 0; i < 100000; ++i)
        finder->matches.append(Range(i * 3, 2));
    fixture.editor->setTextFinder(std::move(finder));
    fixture.editor->preferences()->setPreference(QStringLiteral("scrollMarkersEnabled"), true, true);
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<ScrollMarker> markers = fixture.editor->markersForScrollMarkerView(nullptr);
        count = markers.size();
        benchmark::DoNotOptimize(markers.data());
    }
    state.counters["markers"] = double(count);
}
BENCHMARK(BM_ScrollMarkersWithFakeTextFinder)->Unit(benchmark::kMillisecond);

// 100 keystrokes 50 ms apart: tokenizer runs started while typing (expected 0) and the delay of the run
// after the last keystroke.
static void BM_TokenizerRunsWhileTyping(benchmark::State& state)
{
    bench::ensureApplication();
    auto tokenizer = std::make_shared<CountingTokenizer>();
    // Set before the editor is built; the captured pointer makes every editor count into the same
    // runs.
    Editor::setTokenizerFactory([tokenizer](const Editor&) { return QList<std::shared_ptr<Tokenizer>> { tokenizer }; });
    for (auto _ : state) {
        Editor editor;
        editor.setString(QStringLiteral("text"));
        editor.setGrammar(QStringLiteral("source.bench"));
        QElapsedTimer settle;
        settle.start();
        // Lets runs caused by setting the text and grammar happen before the counter is zeroed.
        while (settle.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        tokenizer->runs = 0;
        QElapsedTimer clock;
        clock.start();
        for (int key = 0; key < 100; ++key) {
            editor.performTextChangeInRange({ 0, 0 }, QStringLiteral("x"));
            editor.endEditorEventGrouping();
            const qint64 until = clock.elapsed() + 50;
            while (clock.elapsed() < until)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        state.counters["runsWhileTyping"] = tokenizer->runs;
        const qint64 last = clock.elapsed();
        // Ends at once if a run already started during typing; gives up after 2 seconds.
        while (tokenizer->runs == 0 && clock.elapsed() - last < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        // The clock reading in last comes after the final key's 50 ms wait, which is added back: a
        // run 200 ms into this loop reports 250.
        state.counters["msToRunAfterLastKey"] = double(clock.elapsed() - last + 50);
    }
    // The factory outlives this function, so it is cleared to keep later editors from using the
    // counting tokenizer.
    Editor::setTokenizerFactory({});
}
BENCHMARK(BM_TokenizerRunsWhileTyping)->Iterations(1)->Unit(benchmark::kMillisecond);
