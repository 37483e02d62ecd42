// Find next, replace all, select all and the background match list of an editor's finder.
#include "bench/bench_application.h"
#include "editor/view/editor.h"
#include "editor/view/editor_view_manager.h"
#include "find/editor/editor_finder.h"
#include "find/finder/text_finder_action.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <sys/resource.h>

using namespace qv;

namespace {

// An editor in its container with its own finder, as every document window has.
struct FinderEditor {
    explicit FinderEditor(const QString& text)
        : container(std::make_unique<EditorContainerView>())
        , editor(std::make_unique<Editor>(QRectF(0, 0, 800, 600), container.get()))
    {
        container->resize(800, 600);
        editor->setString(text, true);
        auto owned = std::make_unique<EditorFinder>(*editor);
        finder = owned.get();
        editor->setTextFinder(std::move(owned));
    }
    TextFinder& textFinder() { return finder->finder(); }
    std::unique_ptr<EditorContainerView> container;
    std::unique_ptr<Editor> editor;
    EditorFinder* finder = nullptr;
};

// Lines of code; every `every`-th holds "needle" once.
QString linesWithMatches(int lines, int every)
{
    QString text;
    text.reserve(qsizetype(lines) * 40);
    for (int line = 0; line < lines; ++line)
        text += line % every == 0 ? QStringLiteral("    call(needle, value) + 17;\n")
                                  : QStringLiteral("    value = compute(value, other) + 17;\n");
    return text;
}

// About `bytes` of text; "needle" once in every line of about 100 bytes.
QString textOfSize(qsizetype bytes)
{
    const QString line = QStringLiteral("    result = needle(alpha, beta) + compute(gamma, delta) * 1234 - other(value);  // x\n");
    QString text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

// Turns the event loop (without QTest's sleeps) until `done` answers true or the time is up.
bool runLoopUntil(const std::function<bool()>& done, int milliseconds = 60000)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || waited.elapsed() >= milliseconds)
            loop.quit();
    });
    check.start(0);
    if (!done())
        loop.exec();
    return done();
}

// Find next in a 100,000-line document with 10,000 matches, from the key to the selection shown, with
// the complete match list already gathered (arg 1) or searched for each time (arg 0).
void BM_FindNextIn100kLines(benchmark::State& state)
{
    bench::ensureApplication();
    const bool complete = state.range(0) != 0;
    FinderEditor e(linesWithMatches(100000, 10));
    TextFinder& finder = e.textFinder();
    finder.setSearchString(QStringLiteral("needle"));
    finder.setIncrementalSearchingEnabled(complete);
    if (complete) {
        finder.updateMatchesInBackground();
        runLoopUntil([&] { return finder.hasCompleteMatches(); });
    }
    e.editor->setSelectedRanges({ Range(e.editor->textLength() / 2, 0) });
    for (auto _ : state) {
        if (!complete)
            finder.invalidateSearch();
        e.finder->performAction(int(TextFinderAction::NextMatch));
        e.editor->repaint();
    }
    state.counters["matches"] = double(finder.matches().count());
}
BENCHMARK(BM_FindNextIn100kLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 100,000 matches in 10 MB.
constexpr qsizetype TenMegabytes = 10 * 1000 * 1000;

QString tenMegabytesWith100kMatches()
{
    // Every other line of the first 200,000 holds the match; plain lines fill the rest.
    const QString plain = QStringLiteral("    value = compute(value, other) + 17;\n");
    const QString match = QStringLiteral("    call(needle, value) + 17;\n");
    QString text;
    text.reserve(TenMegabytes + 100);
    for (int line = 0; line < 200000 || text.size() < TenMegabytes; ++line)
        text += line % 2 && line < 200000 ? match : plain;
    return text;
}

// Replace all in the editor: one undo step of 100,000 history items.
void BM_ReplaceAll100kMatchesIn10MB(benchmark::State& state)
{
    bench::ensureApplication();
    const QString text = tenMegabytesWith100kMatches();
    for (auto _ : state) {
        state.PauseTiming();
        FinderEditor e(text);
        TextFinder& finder = e.textFinder();
        finder.setSearchString(QStringLiteral("needle"));
        finder.setReplacement(QStringLiteral("thread"));
        finder.setFindBarVisible(true);
        state.ResumeTiming();
        const int replaced = finder.replaceAll();
        QCoreApplication::processEvents();
        if (replaced != 100000) {
            state.SkipWithError("not every match was replaced");
            break;
        }
        state.PauseTiming();
        e.editor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReplaceAll100kMatchesIn10MB)->Unit(benchmark::kMillisecond)->Iterations(2);

// Undo and redo of Replace All of 3,055 matches in a 100,000-line C file, each from the key to the text
// restored (goal: under 200 ms each). The replacement is one undo step.
void BM_UndoRedoReplaceAll3055MatchesIn100kLines(benchmark::State& state)
{
    bench::ensureApplication();
    const bool redo = state.range(0) != 0;
    QString text;
    text.reserve(100000 * 64);
    int matches = 0;
    for (int line = 0; line < 100000; ++line) {
        const bool match = line % 32 == 0 && matches < 3055;
        matches += match ? 1 : 0;
        text += QStringLiteral("int f%1(int x) { return x * %2; } // %3\n")
                    .arg(line)
                    .arg(line % 97)
                    .arg(match ? QStringLiteral("needle here") : QStringLiteral("plain comment"));
    }
    FinderEditor e(text);
    // Shown, as in a window: what scrolling the restored text into view lays out is the visible part.
    e.container->show();
    QCoreApplication::processEvents();
    TextFinder& finder = e.textFinder();
    finder.setSearchString(QStringLiteral("needle"));
    finder.setReplacement(QStringLiteral("thread"));
    finder.setFindBarVisible(true);
    // Each step inside one editor event, as its key press has it.
    const auto inEvent = [&e](const std::function<void()>& block) {
        e.editor->ensureEditorEventGrouping();
        block();
        e.editor->endEditorEventGrouping();
    };
    e.editor->endEditorEventGrouping(); // the event that loaded the text
    int replacedCount = 0;
    inEvent([&] { replacedCount = finder.replaceAll(); });
    if (replacedCount != 3055) {
        state.SkipWithError("not every match was replaced");
        return;
    }
    QCoreApplication::processEvents();
    const QString replaced = e.editor->text();
    for (auto _ : state) {
        if (redo) {
            state.PauseTiming();
            inEvent([&] { e.editor->undo(nullptr); });
            QCoreApplication::processEvents();
            state.ResumeTiming();
            inEvent([&] { e.editor->redo(nullptr); });
        } else {
            inEvent([&] { e.editor->undo(nullptr); });
        }
        QCoreApplication::processEvents();
        state.PauseTiming();
        const bool right = e.editor->text() == (redo ? replaced : text);
        if (!redo) {
            inEvent([&] { e.editor->redo(nullptr); });
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
        if (!right) {
            state.SkipWithError("the text is not what it was");
            break;
        }
    }
    state.counters["history_items"] = double(e.editor->history().historyIndex());
}
BENCHMARK(BM_UndoRedoReplaceAll3055MatchesIn100kLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baselines: the same rewrite of the same text as a file, process start included.
void rewriteFile(benchmark::State& state, const QString& tool, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        state.SkipWithError("the tool is not installed");
        return;
    }
    const QByteArray bytes = tenMegabytesWith100kMatches().toUtf8();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("text.txt"));
    for (auto _ : state) {
        state.PauseTiming();
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
        file.close();
        state.ResumeTiming();
        QProcess process;
        process.start(program, arguments + QStringList { path });
        process.waitForFinished(-1);
    }
}
void BM_ReplaceAll100kMatchesIn10MBSed(benchmark::State& state)
{
    rewriteFile(state, QStringLiteral("sed"), { QStringLiteral("-i"), QStringLiteral("s/needle/thread/g") });
}
void BM_ReplaceAll100kMatchesIn10MBPerl(benchmark::State& state)
{
    rewriteFile(state, QStringLiteral("perl"), { QStringLiteral("-pi"), QStringLiteral("-e"), QStringLiteral("s/needle/thread/g") });
}
BENCHMARK(BM_ReplaceAll100kMatchesIn10MBSed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplaceAll100kMatchesIn10MBPerl)->Unit(benchmark::kMillisecond)->UseRealTime();

// Select all of 100,000 matches, from the action to the selections set.
void BM_SelectAll100kMatches(benchmark::State& state)
{
    bench::ensureApplication();
    FinderEditor e(tenMegabytesWith100kMatches());
    TextFinder& finder = e.textFinder();
    finder.setSearchString(QStringLiteral("needle"));
    for (auto _ : state) {
        state.PauseTiming();
        finder.invalidateSearch();
        e.editor->setSelectedRanges({ Range(0, 0) });
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (finder.selectAll() != 100000)
            state.SkipWithError("not every match was selected");
    }
}
BENCHMARK(BM_SelectAll100kMatches)->Unit(benchmark::kMillisecond);

// A keystroke in the search field to the info label showing the count, for 1, 10 and 50 MB.
void BM_KeystrokeToInfoLabel(benchmark::State& state)
{
    bench::ensureApplication();
    FinderEditor e(textOfSize(state.range(0) * 1000 * 1000));
    TextFinder& finder = e.textFinder();
    finder.string();
    bool toggle = false;
    for (auto _ : state) {
        // Two search texts in turn, so that each keystroke starts a new count.
        toggle = !toggle;
        finder.search(toggle ? QStringLiteral("needle") : QStringLiteral("needl"), true);
        if (!runLoopUntil([&] { return !finder.label().isNull(); }))
            state.SkipWithError("no label");
    }
    state.counters["matches"] = double(finder.matches().count());
}
BENCHMARK(BM_KeystrokeToInfoLabel)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Typing ten characters at ten a second into the search field of a 50 MB document: the CPU time of the
// matching threads, of which all but the last job's were cancelled or dropped.
void BM_MatchingCpuWhileTyping(benchmark::State& state)
{
    bench::ensureApplication();
    FinderEditor e(textOfSize(50 * 1000 * 1000));
    TextFinder& finder = e.textFinder();
    finder.string();
    const QString typed = QStringLiteral("result = n");
    double background = 0;
    double lastJob = 0;
    for (auto _ : state) {
        finder.search(QString(), true);
        const double processBefore = processCpuSeconds();
        const double mainBefore = threadCpuSeconds();
        for (qsizetype k = 1; k <= typed.size(); ++k) {
            finder.search(typed.left(k), true);
            QElapsedTimer pause;
            pause.start();
            runLoopUntil([&] { return pause.elapsed() >= 100; });
        }
        const double processTyped = processCpuSeconds();
        const double mainTyped = threadCpuSeconds();
        runLoopUntil([&] { return finder.hasCompleteMatches(); });
        background = (processTyped - processBefore) - (mainTyped - mainBefore);
        lastJob = (processCpuSeconds() - processTyped) - (threadCpuSeconds() - mainTyped);
    }
    state.counters["background_cpu_ms"] = background * 1000;
    state.counters["after_last_key_cpu_ms"] = lastJob * 1000;
}
BENCHMARK(BM_MatchingCpuWhileTyping)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
