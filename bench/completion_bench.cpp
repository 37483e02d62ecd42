// Completion: when the gathering's lists arrive with slow modules, and what merging and handing on a large
// list costs.
#include "completion/controller/completion_controller.h"
#include "completion/controller/completion_merge.h"
#include "completion/modules/completion_module_registry.h"
#include "completion/modules/word_completion_module.h"
#include "platform/user_defaults.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// An outside tool that answers after three seconds, or when released.
class SlowModule : public CompletionModule {
public:
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(
        Range, const ScopesProtocol&, const QString&, const std::optional<QString>&, CompletionContext&) override
    {
        // Waits in 600 steps of 5 ms instead of one long sleep, so that a release is noticed after
        // about one step. A sleep may overrun, so three seconds is the least an unreleased wait
        // takes.
        for (int waited = 0; waited < 3000 && !released; waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The answer is the same whether the time ran out or the module was released; a release
        // shortens the wait but does not cancel it.
        return CompletionEntryList { CompletionEntry::withItems(items) };
    }
    // Atomic because the benchmark sets it while a gathering on another thread may be polling it.
    std::atomic<bool> released { false };
    // Has no lock, so it is filled before the request that makes the module read it.
    CompletionList items;
};

// A text view reduced to a storage that starts as "foo" and a grammar dictionary. The benchmark
// fills support before handing the delegate to the controller.
class Delegate : public CompletionControllerDelegate {
public:
    Delegate() { storage.replaceCharactersInRange(Range(0, 0), QStringLiteral("foo")); }
    const ScopesProtocol* liveScopesForCompletion() override { return &storage; }
    // Ignores the requested range and hands out the whole text, so the offset is 0 and positions
    // in the snapshot equal positions in the storage.
    std::shared_ptr<const ScopesProtocol> scopesSnapshotForCompletion(Range, Index* offset) override
    {
        *offset = 0;
        return storage.immutableScopedTextStorageCopy();
    }
    CharacterSet completionCharset(Index) override { return CharacterSet::wordCharacterSet(); }
    QVariantMap grammarSupportForCompletion(Index) override { return support; }
    bool shouldCancelAndDeferCurrentCompletions() override { return false; }
    ScopedTextStorage storage;
    QVariantMap support;
};

// Draws nothing. It only reports the panel as shown, which gives the controller the state that Arg
// 2 of the first benchmark starts from.
class Panel : public CompletionPanel {
public:
    void completeWithArray(const CompletionList&, const QRectF&, const QFont&, Range, CompletionController& controller,
        QWidget*, bool, bool) override
    {
        controller.setMode(CompletionModePanelShown);
    }
};

// The registered factory captures nothing and reads this global whenever it is called, so a
// benchmark can put a new module here without registering again.
std::shared_ptr<SlowModule> g_module;

void registerSlowModule()
{
    // The grammars below refer to the module registered next as "bench".
    registerBuiltInCompletionModules();
    CompletionModuleRegistry::shared().registerClass(
        QStringLiteral("BenchCompletionModule"), [] { return g_module; });
    UserDefaults::standard().setBool(true, QStringLiteral("CompletionsEnabled"));
}

CompletionList randomCandidates(int count)
{
    // A fixed seed gives the same candidates on each run of a build, so timings can be compared.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> letter('a', 'z');
    CompletionList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString s;
        // Lengths run from 4 to 12 letters, depending on the index.
        for (int k = 0; k < 4 + i % 9; ++k)
            s.append(QChar(letter(random)));
        CompletionPtr c = Completion::withString(s);
        // One candidate in fifty depends on an earlier one: number 100 on the string of number 50.
        // Number 0 has no predecessor and names its own string, so each dependency can be found in
        // the full list.
        if (i % 50 == 0)
            c->dependency = list.isEmpty() ? s : list.at(i / 2)->string;
        // A third are dynamic, so that a merge which removes only dynamic duplicates meets both
        // sorts.
        c->dynamic = i % 3 == 0;
        list.append(c);
    }
    return list;
}

// The time from a request to the first list, with a module that needs three seconds. Arg 0: a static
// candidate is there at once (due at 0.5 s); 1: nothing comes (an empty list due at 1.0 s); 2: the range
// start moved while a list was shown (intermediate candidates, due at 0.2 s).
void BM_CompletionFirstDelivery(benchmark::State& state)
{
    registerSlowModule();
    Panel panel;
    CompletionPanel::setShared(&panel);
    for (auto _ : state) {
        // A new module starts unreleased; the one from the previous iteration was released at its
        // end and would answer at once.
        g_module = std::make_shared<SlowModule>();
        g_module->items = { Completion::withString(QStringLiteral("late")) };
        Delegate delegate;
        delegate.support = { { "completionModules", QVariantList { "bench" } } };
        if (state.range(0) == 0)
            delegate.support.insert("completions",
                QVariantList { QVariantMap { { "array",
                    QVariantList { QVariantMap { { "items", QVariantList { QVariantMap { { "string", "static" } } } } } } } } });
        // Declared after the delegate and so destroyed before it, which keeps the delegate alive
        // as long as the controller points to it.
        CompletionController controller;
        controller.setDelegate(&delegate);
        if (state.range(0) == 2) {
            // A first list shown for "foo", then "." moves the range start.
            g_module->released = true;
            g_module->items = { Completion::withString(QStringLiteral("foo.bar")) };
            controller.setMode(CompletionModeRequested);
            controller.completeWithString(delegate.storage.string().toQString(), Range(3, 0));
            while (controller.isGeneratingCompletions())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // Holds the module back again, so that the second request meets a slow module while
            // the first list is still there.
            g_module->released = false;
            delegate.storage.replaceCharactersInRange(Range(3, 0), QStringLiteral("."));
        }
        // Connected only now, so that the first list of Arg 2 does not count as the arrival.
        bool arrived = false;
        QObject::connect(&controller, &CompletionController::completionsChanged, [&] { arrived = true; });
        QElapsedTimer clock;
        clock.start();
        // Arg 2 keeps the mode that its first list left behind.
        if (state.range(0) != 2)
            controller.setMode(CompletionModeRequested);
        controller.completeWithString(delegate.storage.string().toQString(), Range(delegate.storage.string().length(), 0));
        // The limit lies above the module's three seconds. If no list comes, the iteration ends
        // and reports about five seconds. The short sleep spares the processor and limits the
        // precision to a fraction of a millisecond.
        while (!arrived && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            QThread::usleep(200);
        }
        // Manual time is given in seconds and leaves out the set-up and Arg 2's first list:
        // 500,000,000 ns become 0.5.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Ends the module's wait now; otherwise a gathering still under way could sleep out the
        // rest of its three seconds.
        g_module->released = true;
        controller.clearCompletions();
    }
    // The panel lives in this function's frame, so the shared pointer must be cleared before it
    // returns.
    CompletionPanel::setShared(nullptr);
}
BENCHMARK(BM_CompletionFirstDelivery)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Cleaning a delivered list of 50,000 candidates: dependencies by binary search, duplicates by string with
// only dynamic ones removed, words close by.
void BM_CompletionMerge50k(benchmark::State& state)
{
    CompletionList source = randomCandidates(50000);
    // The binary search for dependencies needs the list in this order.
    std::stable_sort(source.begin(), source.end(), candidateLess);
    CompletionDelivery delivery;
    delivery.duplicateKeys = { QStringLiteral("string") };
    delivery.onlyRemoveDynamic = true;
    delivery.finished = true;
    // Takes every 97th string up to index 19303, so each word close by does occur among the
    // candidates.
    for (int i = 0; i < 200; ++i)
        delivery.wordsCloseBy.insert(source.at(i * 97)->string);
    for (auto _ : state) {
        // Cleaning works on the list in place, so each iteration needs fresh copies of the
        // candidates. Making them is kept out of the measured time.
        state.PauseTiming();
        CompletionList list;
        list.reserve(source.size());
        for (const CompletionPtr& c : source)
            list.append(c->copy());
        state.ResumeTiming();
        cleanDeliveredCompletions(list, delivery);
        benchmark::DoNotOptimize(list.size());
    }
}
BENCHMARK(BM_CompletionMerge50k)->Unit(benchmark::kMillisecond);

// A whole generation of 50,000 candidates from one module: gathered, sorted, copied, cleaned, handed to
// the main thread and applied there.
void BM_CompletionGatherAndDispatch50k(benchmark::State& state)
{
    registerSlowModule();
    g_module = std::make_shared<SlowModule>();
    // Released from the start, so the module answers without sleeping and the time is that of the
    // controller's own work.
    g_module->released = true;
    g_module->items = randomCandidates(50000);
    for (auto _ : state) {
        Delegate delegate;
        delegate.support = { { "completionModules", QVariantList { "bench" } } };
        CompletionController controller;
        controller.setDelegate(&delegate);
        controller.setMode(CompletionModeRequested);
        QElapsedTimer clock;
        clock.start();
        controller.completeWithString(delegate.storage.string().toQString(), Range(3, 0));
        // The result reaches the controller through the event loop, so waiting without processing
        // events would not end.
        while (controller.isGeneratingCompletions())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(controller.completions().size());
    }
}
BENCHMARK(BM_CompletionGatherAndDispatch50k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
