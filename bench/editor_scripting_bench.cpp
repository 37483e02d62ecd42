#include "bench_application.h"
#include "editor/view/editor.h"
#include "keybindings/key_bindings.h"
#include "keybindings/scripting/editor_scripting.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace qv;

namespace {

// About 5 MB of assignments; one line in a hundred holds "TODO <number>".
const QString& document()
{
    // Built once, on the first call, from a fixed seed, so all the benchmarks work on identical
    // text. Both callers make that first call outside timed code.
    static const QString text = [] {
        std::mt19937 random(11);
        QString made;
        // The loop tests the size before it adds a line, so the text may end up to one line past
        // the limit; the 100 spare characters hold that line without a reallocation.
        made.reserve(5 * 1024 * 1024 + 100);
        for (int n = 0; made.size() < 5 * 1024 * 1024; ++n) {
            if (random() % 100 == 0)
                made += QStringLiteral("    // TODO %1 check the value\n").arg(random() % 1000);
            else
                made += QStringLiteral("    value_%1 = compute(%2, %3);\n")
                            .arg(n)
                            .arg(random() % 977)
                            .arg(random() % 53);
        }
        return made;
    }();
    return text;
}

// Members are destroyed in reverse order: the editor goes first, then the manager, then the two
// temporary folders the manager was given.
struct ScriptingFixture {
    QTemporaryDir bundled;
    QTemporaryDir user;
    std::unique_ptr<KeyBindings> manager;
    std::unique_ptr<Editor> editor;

    ScriptingFixture()
    {
        bench::ensureApplication();
        manager = std::make_unique<KeyBindings>(KeyBindings::Folders { bundled.path(), user.path() });
        EditorScripting::install(*manager);
        editor = std::make_unique<Editor>(QRectF(0, 0, 800, 400));
    }
    void reset()
    {
        editor->ensureEditorEventGrouping();
        editor->setString(document());
        editor->setSelectedRange(Range(0, 0));
        editor->endEditorEventGrouping();
    }
    void replace(const QString& command, const QString& search, const QString& replacement)
    {
        editor->ensureEditorEventGrouping();
        EditorScripting::forEditor(*editor).perform(command, { search, replacement });
        // Closing the group falls inside the timed call, so work the editor does at that point is
        // counted.
        editor->endEditorEventGrouping();
    }
};

void replaceAll(benchmark::State& state, const QString& command, const QString& search, const QString& replacement)
{
    ScriptingFixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.reset();
        state.ResumeTiming();
        fixture.replace(command, search, replacement);
    }
    // The generated text never contains "DONE", so finding it shows that the last run replaced
    // something, though not that it replaced everything.
    if (!fixture.editor->text().contains(QStringLiteral("DONE")))
        state.SkipWithError("nothing was replaced");
    // A QString holds two bytes per character, so some 5.2 million characters count as about 10.5
    // million bytes per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size() * 2));
}

// The same replacement by an outside program over the same text in a file, for comparison. The work
// runs in the child, so its rate is only meaningful over wall time: every replacement benchmark here is
// registered with UseRealTime.
void replaceWithProgram(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        state.SkipWithError("program not installed");
        return;
    }
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("document.txt"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(document().toUtf8()) < 0) {
        state.SkipWithError("cannot write the document");
        return;
    }
    // Flushes what QFile still buffers, so that the child reads the complete text.
    out.close();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        // No shell is involved, so "$1" and "\1" reach the program as written. Without an in-place
        // option the file stays unchanged for the next iteration.
        process.start(path, arguments + QStringList { file });
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            state.SkipWithError("the program failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size() * 2));
}

} // namespace

static void BM_ScriptingRegexReplaceAll(benchmark::State& state)
{
    replaceAll(state, QStringLiteral("findRegularExpressionToEndOfDocument:replace:"), QStringLiteral("TODO (\\d+)"),
        QStringLiteral("DONE $1"));
}
BENCHMARK(BM_ScriptingRegexReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_ScriptingPlainReplaceAll(benchmark::State& state)
{
    replaceAll(
        state, QStringLiteral("findTextToEndOfDocument:replace:"), QStringLiteral("TODO"), QStringLiteral("DONE"));
}
BENCHMARK(BM_ScriptingPlainReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_SedRegexReplaceAll(benchmark::State& state)
{
    replaceWithProgram(
        state, QStringLiteral("sed"), { QStringLiteral("-E"), QStringLiteral("s/TODO ([0-9]+)/DONE \\1/g") });
}
BENCHMARK(BM_SedRegexReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_PerlRegexReplaceAll(benchmark::State& state)
{
    replaceWithProgram(
        state, QStringLiteral("perl"), { QStringLiteral("-pe"), QStringLiteral("s/TODO (\\d+)/DONE $1/g") });
}
BENCHMARK(BM_PerlRegexReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_SedPlainReplaceAll(benchmark::State& state)
{
    replaceWithProgram(state, QStringLiteral("sed"), { QStringLiteral("s/TODO/DONE/g") });
}
BENCHMARK(BM_SedPlainReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

static void BM_PerlPlainReplaceAll(benchmark::State& state)
{
    replaceWithProgram(state, QStringLiteral("perl"), { QStringLiteral("-pe"), QStringLiteral("s/TODO/DONE/g") });
}
BENCHMARK(BM_PerlPlainReplaceAll)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
