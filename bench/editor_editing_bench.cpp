#include "editor/editing/editor_tab_mode.h"
#include "editor/editing/tests/fake_editing_editor.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace qv;

namespace {

// A C file of `lines` lines whose blocks nest up to three deep, indented at random.
QString cFile(int lines)
{
    std::mt19937 random(7);
    QString text;
    int depth = 0;
    for (int n = 0; n < lines; ++n) {
        const QString indent(int(random() % 12), u' ');
        const unsigned pick = random() % 6;
        if (depth < 3 && pick == 0) {
            text += indent + QStringLiteral("if (x > %1) {\n").arg(n);
            ++depth;
        } else if (depth > 0 && pick == 1) {
            text += indent + QStringLiteral("}\n");
            --depth;
        } else {
            text += indent + QStringLiteral("call(%1);\n").arg(n);
        }
    }
    while (depth-- > 0)
        text += QStringLiteral("}\n");
    return text;
}

} // namespace

// Auto-Indent over a whole 10,000-line C file.
static void BM_EditorReindentCFile(benchmark::State& state)
{
    const QString source = cFile(10000);
    for (auto _ : state) {
        test::FakeEditingEditor editor(source);
        editor.useBracesOfTheText();
        editor.run({ Range(0, 0) }, [&] { editor.commands.autoIndentRange({ 0, source.size() }); });
        benchmark::DoNotOptimize(editor.text().size());
        state.counters["changedLines"] = double(editor.history().historyIndex());
    }
}
BENCHMARK(BM_EditorReindentCFile)->Unit(benchmark::kMillisecond);

// Guessing the tab mode of a 100,000-line file: the scan stops after about 500 indented lines unless the
// whole text is asked for (argument 1).
static void BM_EditorGuessTabMode(benchmark::State& state)
{
    const QString text = cFile(100000);
    const bool entire = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(guessTabMode(text, { 0, text.size() }, { false, 4 }, entire));
}
BENCHMARK(BM_EditorGuessTabMode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
