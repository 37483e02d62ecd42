// Memory a large C file keeps once it is coloured: the text in a storage with the shipped C grammar, every
// hole parsed (in the background, as the editor does) and the attributes of the whole text generated;
// beside it a QPlainTextEdit with a QSyntaxHighlighter that has highlighted the same text.
//
// Counters: file_MB, the text's size in UTF-8; resident_MB, the growth of the resident set (after
// returning freed memory to the system) from before the text was made to the end; heap_MB, the growth of
// malloc'ed memory over the same span; the ratios of both to the file's size; and the number of scopes. Run each alone (one
// process per benchmark, --benchmark_filter): the resident set of a process that ran other work before
// reuses its freed pages.

#include "bench/bench_application.h"
#include "bench/c_text.h"
#include "bench/heap_usage.h"
#include "bench/resident_memory.h"
#include "platform/main_thread_task_queue.h"
#include "platform/text/text_attributes.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/scoped_text_storage.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QThread>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

using namespace qv;

// The resident set once freed memory went back to the system.
double trimmedResidentMB()
{
    malloc_trim(0);
    return bench::residentMB();
}

void report(benchmark::State& state, const QString& text, double residentBefore, std::int64_t heapBefore)
{
    const double fileMB = double(text.toUtf8().size()) / (1024 * 1024);
    const double resident = trimmedResidentMB() - residentBefore;
    const double heap = double(bench::heapBytesInUse() - heapBefore) / (1024 * 1024);
    state.counters["file_MB"] = fileMB;
    state.counters["resident_MB"] = resident;
    state.counters["heap_MB"] = heap;
    state.counters["resident_x_file"] = resident / fileMB;
    state.counters["heap_x_file"] = heap / fileMB;
}

void BM_ColouredCTextMemory(benchmark::State& state)
{
    bench::ensureApplication();
    GrammarController& grammars = GrammarController::sharedInstance();
    if (!grammars.grammarWithName(QStringLiteral("source.c"), true)) {
        state.SkipWithError("the shipped C grammar did not load (build the grammars first)");
        return;
    }
    ScopesParser::setShared(std::make_shared<GrammarScopesParser>(grammars));
    for (auto _ : state) {
        const double residentBefore = trimmedResidentMB();
        const std::int64_t heapBefore = bench::heapBytesInUse();
        const QString text = bench::cText(int(state.range(0)));
        {
            ScopedTextStorage storage;
            storage.setResolvesHolesInBackground(true);
            storage.replaceCharactersInRange({ 0, 0 }, text);
            {
                MainThreadTaskQueue::EventScope event;
                storage.addScopesForKey(QStringLiteral("syntax"), QStringLiteral("source.c"),
                    { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles, {});
                storage.resolveHolesForDisplayingRange({ 0, std::min<Index>(60 * 32, storage.length()) });
            }
            QElapsedTimer deadline;
            deadline.start();
            while (storage.firstHoleLocation() != NotFound && deadline.elapsed() < 600000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                QThread::usleep(200);
            }
            storage.generateCachedAttributesInRange({ 0, storage.length() });
            // Scopes dropped by patches are freed on a worker thread: let it finish.
            QThread::msleep(500);
            QCoreApplication::processEvents();
            report(state, text, residentBefore, heapBefore);
            state.counters["scopes"] = double(storage.scopesInfoForKey(QStringLiteral("syntax"))->scopes().count());
        }
    }
    ScopesParser::setShared(nullptr);
}
BENCHMARK(BM_ColouredCTextMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ColouredCTextMemoryPlainTextEditBaseline(benchmark::State& state)
{
    bench::ensureApplication();
    for (auto _ : state) {
        const double residentBefore = trimmedResidentMB();
        const std::int64_t heapBefore = bench::heapBytesInUse();
        const QString text = bench::cText(int(state.range(0)));
        QPlainTextEdit edit;
        edit.resize(800, 600);
        bench::KeywordHighlighter highlighter(edit.document());
        edit.setPlainText(text);
        edit.show();
        QCoreApplication::processEvents();
        report(state, text, residentBefore, heapBefore);
    }
}
BENCHMARK(BM_ColouredCTextMemoryPlainTextEditBaseline)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
