#include "diagnostics/lint_controller.h"
#include "diagnostics/tests/lint_test_support.h"
#include "run/console_scopes.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// A console holding run output in a scoped text storage, as the console pane has it.
class BenchConsole : public RunnerConsole {
public:
    explicit BenchConsole(const QString& text)
    {
        storage.addScopesForKey(ConsoleScopesKey, std::nullopt, { { ForegroundColorAttributeName, 100 } }, 2, {});
        storage.replaceCharactersInRange(Range(0, 0), text);
    }
    QString text() const override { return storage.string().toQString(); }
    void clear() override { }
    void appendString(const QString&, const QStringList&, bool, Range*) override { }
    void deleteCharacters(Range) override { }
    ScopedTextStorage* textStorage() const override { return const_cast<ScopedTextStorage*>(&storage); }

    ScopedTextStorage storage;
};

// 99,999 characters of run output: 2,000 compiler diagnostics of the run's file first, then plain lines.
QString consoleText()
{
    QString text;
    for (int line = 1; line <= 2000; ++line)
        text += QStringLiteral("m.c:%1:1: error: bad\n").arg(line);
    while (text.size() < 99999)
        text += QStringLiteral("output of the program, line after line\n");
    return text.left(99999);
}

// Interpreting the console of a run: reading its diagnostics, colouring and linking the console and
// annotating the file, all on the GUI thread.
void BM_InterpretConsoleWithDiagnostics(benchmark::State& state)
{
    test::ControllerFixture f;
    test::FakeDocument document(QStringLiteral("bench"),
        test::languageWithLinters({ test::lintInfo(ConsoleTextLintUUID, 2, 2) }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 800, 600));
    QString source;
    for (int line = 1; line <= 2100; ++line)
        source += QStringLiteral("int v%1 = %1;\n").arg(line);
    document.realEditor->setString(source);
    document.path = QStringLiteral("/tmp/m.c");
    f.add(&document);
    const QString text = consoleText();
    qsizetype annotations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchConsole console(text);
        auto info = std::make_shared<ConsoleInfo>();
        info->console = &console;
        info->range = Range(0, text.size());
        info->editedRange = info->range;
        info->doneEditingHandler = [] { };
        state.ResumeTiming();
        annotations = f.controller.interpretOutput(text, ConsoleTextLintUUID, &document, document.path, info, false, true).size();
        state.PauseTiming();
        f.controller.removeAddedAnnotationsForDocument(&document);
        state.ResumeTiming();
    }
    state.counters["annotations"] = double(annotations);
}
BENCHMARK(BM_InterpretConsoleWithDiagnostics)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
