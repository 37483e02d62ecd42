/*
 * Exercises the engine without a panel: which generators run, what is kept between generations,
 * and which updates reach the caller. Generators run on the engine's pool and count their runs in
 * shared atomics, while a Recorder stores each update of one generation. Most tests go through
 * generate(), which starts a query and waits for its final update; those about overlapping
 * generations start them by hand and hold generators back with a semaphore. Since kept results can
 * hide whether a generator ran, several tests check the run counter as well as the titles.
 */
#include "browser/quicknav/search_manager.h"
#include "testsupport/wait_until.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace qv {
namespace {

QuickNavSearchResult result(const QString& title, qint64 priority = 0, const QString& identifier = {})
{
    QuickNavSearchResult made;
    made.title = title;
    made.priority = priority;
    made.identifier = identifier;
    return made;
}

// A generator that offers fixed results and counts its runs.
QuickNavEngine::Generator offering(QList<QuickNavSearchResult> results, std::shared_ptr<std::atomic<int>> runs = {})
{
    // Holds its own copy of the results and a share of the counter, because the engine may call it
    // long after the expression that made it. The counter is atomic as runs happen on pool
    // threads.
    return [results, runs](const QString&, const QuickNavEngine::Emit& emit) {
        if (runs)
            ++*runs;
        for (const QuickNavSearchResult& r : results) {
            // Stops at the first refusal, as a generator should once its generation is stale or
            // its priority is shut out.
            if (!emit(r))
                return;
        }
    };
}

struct Update {
    QStringList titles;
    bool finished = false;
};

// Every update of one generation, in order.
struct Recorder {
    // Shared with the updater, so that an update arriving after the Recorder is gone still has a
    // list to go to.
    std::shared_ptr<QList<Update>> updates = std::make_shared<QList<Update>>();

    QuickNavEngine::Updater updater() const
    {
        return [updates = updates](const QList<QuickNavResultPtr>& results, bool finished) {
            Update update { {}, finished };
            for (const QuickNavResultPtr& r : results)
                update.titles.append(r->title);
            updates->append(update);
        };
    }
    bool finished() const { return !updates->isEmpty() && updates->constLast().finished; }
    // "(none)" keeps a missing final update apart from a final update without results, which gives
    // an empty list.
    QStringList finalTitles() const { return finished() ? updates->constLast().titles : QStringList { "(none)" }; }
    bool waitForFinal() const
    {
        return waitUntil([this] { return finished(); }, 10000);
    }
};

QStringList generate(SearchManager& engine, const QString& query)
{
    Recorder recorder;
    engine.generateWithQuery(query, recorder.updater());
    // On a timeout the test goes on and the caller sees "(none)", so the comparison there fails as
    // well.
    EXPECT_TRUE(recorder.waitForFinal());
    return recorder.finalTitles();
}

TEST(SearchManager, AnEmptyQueryAnswersAtOnceWithNothingAndRunsNoGenerator)
{
    SearchManager engine;
    auto runs = std::make_shared<std::atomic<int>>(0);
    QObject owner;
    engine.addSearchProvider(&owner, "a", 0, {}, offering({ result("x") }, runs));
    Recorder recorder;
    engine.generateWithQuery(QString(), recorder.updater());
    // Checked before any event is processed: the answer must have come during the call itself.
    ASSERT_EQ(recorder.updates->size(), 1);
    EXPECT_TRUE(recorder.updates->first().finished);
    EXPECT_TRUE(recorder.updates->first().titles.isEmpty());
    EXPECT_FALSE(engine.isGenerating());
    // Gives wrongly queued work a chance to run before the counter is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(*runs, 0);
}

TEST(SearchManager, ProvidersAreCollectedInRegistrationOrderAndReRegisteringMovesToTheEnd)
{
    SearchManager engine;
    QObject first;
    QObject second;
    engine.addSearchProvider(&first, "a", 0, {}, offering({ result("a1") }));
    // The same key under another owner is a separate provider and replaces nothing.
    engine.addSearchProvider(&second, "a", 0, {}, offering({ result("b") }));
    engine.addSearchProvider(&first, "c", 0, {}, offering({ result("c") }));
    EXPECT_EQ(generate(engine, "q"), QStringList({ "a1", "b", "c" }));
    // Same owner and key: the old generator is replaced, and its place at the front is lost.
    engine.addSearchProvider(&first, "a", 0, {}, offering({ result("a2") }));
    EXPECT_EQ(generate(engine, "q"), QStringList({ "b", "c", "a2" }));
    engine.removeSearchProvider(&first, "c");
    EXPECT_EQ(generate(engine, "q"), QStringList({ "b", "a2" }));
    engine.removeSearchProviders(&second);
    EXPECT_EQ(generate(engine, "q"), QStringList({ "a2" }));
}

TEST(SearchManager, AReleasedOwnersProviderIsGoneAtTheNextGeneration)
{
    SearchManager engine;
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto owner = std::make_unique<QObject>();
    QObject other;
    // QueryDependent, so that the generator would run again for "r" if the provider were still
    // there; the count of 1 below shows that it did not.
    engine.addSearchProvider(owner.get(), "a", QuickNavEngine::QueryDependent, {}, offering({ result("gone") }, runs));
    engine.addSearchProvider(&other, "b", 0, {}, offering({ result("stays") }));
    EXPECT_EQ(generate(engine, "q"), QStringList({ "gone", "stays" }));
    owner.reset();
    EXPECT_EQ(generate(engine, "r"), QStringList({ "stays" }));
    EXPECT_EQ(*runs, 1);
}

TEST(SearchManager, ProvidersRunAgainOnlyWhenTheirOptionsSay)
{
    struct Case {
        int options;
        int runsAfterNewQuery; // a second generation with another query
        int runsAfterCancel; // then a cancel and a third generation
        int runsAfterInvalidate; // then an invalidation and a fourth generation
    };
    // With no options one run serves all queries until it is invalidated. QueryDependent runs for
    // "q", for "qq", and for "qq" again after the cancel, because cancelling forgets the query: 2,
    // then 3. The other two keep their results across a new query but not across a cancel.
    const Case cases[] = {
        { 0, 1, 1, 2 },
        { QuickNavEngine::QueryDependent, 2, 3, 4 },
        { QuickNavEngine::RegenerateAfterCancel, 1, 2, 3 },
        { QuickNavEngine::DropResultsBetweenSearches, 1, 2, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        SearchManager engine;
        QObject owner;
        auto runs = std::make_shared<std::atomic<int>>(0);
        engine.addSearchProvider(&owner, "a", c.options, {}, offering({ result("x") }, runs));
        EXPECT_EQ(generate(engine, "q"), QStringList({ "x" }));
        // The titles must be there even where the generator did not run: they come from the kept
        // results.
        EXPECT_EQ(generate(engine, "qq"), QStringList({ "x" }));
        EXPECT_EQ(*runs, c.runsAfterNewQuery);
        engine.cancel();
        generate(engine, "qq");
        EXPECT_EQ(*runs, c.runsAfterCancel);
        engine.invalidateSearchProvider(&owner, "a");
        // Still "qq" and no cancel in between, so the extra run is due to the invalidation alone.
        generate(engine, "qq");
        EXPECT_EQ(*runs, c.runsAfterInvalidate);
    }
}

TEST(SearchManager, SupersededGenerationsNeverUpdateAndTheirProviderRunsAgainLater)
{
    SearchManager engine;
    QObject owner;
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_shared<QSemaphore>();
    auto refused = std::make_shared<std::atomic<bool>>(false);
    engine.addSearchProvider(&owner, "slow", 0, {}, [=](const QString&, const QuickNavEngine::Emit& emit) {
        // Only the first run blocks. It is let go after the second generation has started, so its
        // result is certain to come too late and emit must answer false.
        if (++*runs == 1) {
            release->acquire();
            *refused = !emit(result("late"));
            return;
        }
        emit(result("fresh"));
    });
    Recorder first;
    engine.generateWithQuery("a", first.updater());
    Recorder second;
    // The provider has no options and its first run is still going on, so this generation does not
    // start it again.
    engine.generateWithQuery("ab", second.updater());
    release->release();
    ASSERT_TRUE(waitUntil([&] { return refused->load(); }, 10000));
    ASSERT_TRUE(second.waitForFinal());
    // Longer than the 100 ms update interval, so that a stray update of the first generation would
    // have come due.
    QThread::msleep(150);
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.updates->isEmpty());
    // Skipped by the second generation while its first run went on; cut off, it runs at the next one.
    EXPECT_FALSE(second.finalTitles().contains("late"));
    // The cut-off run did not count as done, so the provider runs here: one run for "a", none for
    // "ab", one for "abc".
    EXPECT_EQ(generate(engine, "abc"), QStringList({ "fresh" }));
    EXPECT_EQ(*runs, 2);
}

TEST(SearchManager, GeneratingEndsOnlyWithTheCurrentGeneration)
{
    SearchManager engine;
    QObject owner;
    auto release = std::make_shared<QSemaphore>();
    engine.addSearchProvider(
        &owner, "a", QuickNavEngine::QueryDependent, {}, [=](const QString& query, const QuickNavEngine::Emit& emit) {
            // Only the second query's generator blocks, which keeps that generation open while the
            // first one ends.
            if (query == "ab")
                release->acquire();
            emit(result("r"));
        });
    Recorder first;
    engine.generateWithQuery("a", first.updater());
    Recorder second;
    engine.generateWithQuery("ab", second.updater());
    // The first generation's generator returns at once; its end must not end the second's.
    QThread::msleep(50);
    // Another 100 ms or so of event processing, so that whatever the first generation's end has
    // queued is delivered before the check.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_TRUE(engine.isGenerating());
    release->release();
    ASSERT_TRUE(second.waitForFinal());
    EXPECT_FALSE(engine.isGenerating());
    EXPECT_TRUE(first.updates->isEmpty() || !first.finished());
}

TEST(SearchManager, ExclusivePriorityLeavesOnlyTheHighestInTheFinalUpdate)
{
    SearchManager engine;
    QObject owner;
    // The three generators run on a pool, so arrival order is open. The outcome is the same either
    // way: lower results that come before "top" are left out of the final update, later ones are
    // refused.
    engine.addSearchProvider(&owner, "low", 0, {}, offering({ result("low1", 2), result("low2", 2) }));
    engine.addSearchProvider(&owner, "top", 0, {}, offering({ result("top", SearchManager::ExclusivePriority) }));
    engine.addSearchProvider(&owner, "late", 0, {}, offering({ result("late", 3) }));
    EXPECT_EQ(generate(engine, "q"), QStringList({ "top" }));
}

TEST(SearchManager, AProvidersEqualIdentifiersKeepTheHigherPriorityOrElseTheLater)
{
    SearchManager engine;
    QObject owner;
    // For "1", priority 5 replaces 1 and then 2 is turned away; for "2", both have 3 and the later
    // one wins. Results without an identifier are never merged, so both "anon" stay.
    engine.addSearchProvider(&owner, "a", 0, {},
        offering({ result("one-low", 1, "1"), result("one-high", 5, "1"), result("one-lower", 2, "1"),
            result("two-first", 3, "2"), result("two-second", 3, "2"), result("anon", 0), result("anon", 0) }));
    QStringList titles = generate(engine, "q");
    // Order is not the point here, so it is taken out of the comparison.
    titles.sort();
    EXPECT_EQ(titles, QStringList({ "anon", "anon", "one-high", "two-second" }));
}

TEST(SearchManager, AValidatorThatSaysNoLeavesNothingOfItsProvider)
{
    SearchManager engine;
    QObject owner;
    // A plain bool is enough, since validators run on the main thread, where the test changes it.
    auto valid = std::make_shared<bool>(true);
    engine.addSearchProvider(&owner, "a", 0, [valid] { return *valid; }, offering({ result("doc") }));
    EXPECT_EQ(generate(engine, "q"), QStringList({ "doc" }));
    *valid = false;
    // Results collected for "q" must not show through while the validator says no.
    EXPECT_EQ(generate(engine, "qq"), QStringList());
    *valid = true;
    EXPECT_EQ(generate(engine, "qqq"), QStringList({ "doc" }));
}

TEST(SearchManager, AProviderSilencedWhenThePanelOpensStaysSilentForTheCycle)
{
    SearchManager engine;
    QObject owner;
    auto valid = std::make_shared<bool>(false);
    auto validations = std::make_shared<int>(0);
    const int options = QuickNavEngine::ValidateWhenPanelOpens | QuickNavEngine::RegenerateAfterCancel
        | QuickNavEngine::DropResultsBetweenSearches;
    engine.addSearchProvider(
        &owner, "menu", options, [=] {
            ++*validations;
            return *valid;
        }, offering({ result("command") }));
    // The validator answers false here, which silences the provider. Turning the flag to true
    // afterwards must change nothing until the cycle ends.
    engine.noteWillOpenSearchWindow();
    *valid = true;
    EXPECT_EQ(generate(engine, "q"), QStringList());
    EXPECT_EQ(generate(engine, "qq"), QStringList());
    // One call only: with ValidateWhenPanelOpens the two generations did not ask again.
    EXPECT_EQ(*validations, 1);
    // Ends the cycle and with it the silence; the next opening asks again and now gets a yes.
    engine.cancel();
    engine.noteWillOpenSearchWindow();
    EXPECT_EQ(generate(engine, "q"), QStringList({ "command" }));
}

TEST(SearchManager, InterimUpdatesComeAtMostTenTimesASecondAndOnceMoreAfterASecond)
{
    SearchManager engine;
    QObject owner;
    engine.addSearchProvider(&owner, "a", 0, {}, [](const QString&, const QuickNavEngine::Emit& emit) {
        // Twenty results over about 200 ms bring several interim updates. The 1300 ms of quiet
        // after them are longer than the one second after which an unchanged list is sent once
        // more, but too short for a second such update.
        for (int i = 0; i < 20; ++i) {
            emit(result(QString::number(i)));
            QThread::msleep(10);
        }
        QThread::msleep(1300);
    });
    Recorder recorder;
    QElapsedTimer timer;
    timer.start();
    engine.generateWithQuery("q", recorder.updater());
    ASSERT_TRUE(recorder.waitForFinal());
    const double seconds = timer.elapsed() / 1000.0;
    QList<Update> interim = *recorder.updates;
    // The final update repeats the count of 20 and would be taken for an unchanged interim one.
    interim.removeLast();
    // Ten a second plus one for a partly elapsed interval: 1.5 seconds allow 16.
    EXPECT_LE(interim.size(), int(seconds * 10) + 1);
    int unchanged = 0;
    // Each new result adds a title, so two neighbours of equal size mean that nothing arrived
    // between them.
    for (qsizetype i = 1; i < interim.size(); ++i)
        unchanged += interim.at(i).titles.size() == interim.at(i - 1).titles.size();
    EXPECT_EQ(unchanged, 1) << "only the one-second update repeats a count";
    EXPECT_EQ(recorder.updates->constLast().titles.size(), 20);
}

} // namespace
} // namespace qv
