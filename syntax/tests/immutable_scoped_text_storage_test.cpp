#include "platform/background_thread.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <malloc.h>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

const QString Key = QStringLiteral("syntax");

struct BlockStorage {
    InstalledParser<CLikeParser> parser;
    ScopedTextStorage storage;

    explicit BlockStorage(const QString& text)
    {
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.addScopesForKey(Key, QStringLiteral("source.c"), {}, ScopesOption::LineHoles, {});
    }
    void parseAll() { storage.resolveHolesForKey(Key, { 0, storage.length() }); }
};

// The text of a snapshot as a background thread reads it.
QString textOnAnotherThread(const ImmutableScopedTextStorage& snapshot)
{
    QString text;
    std::atomic<bool> done = false;
    std::thread reader([&] {
        text = snapshot.string().toQString();
        done = true;
    });
    // The reader may need the main thread (copies are made through its queue).
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    reader.join();
    return text;
}

} // namespace

TEST(ThreadedScopesBlocks, TwoBlocksShareOneSnapshotAndOneCopy)
{
    BlockStorage s(QStringLiteral("int x = 1;\n"));
    s.parseAll();
    std::atomic<const void*> snapshots[2] = { nullptr, nullptr };
    std::atomic<const void*> strings[2] = { nullptr, nullptr };
    int completions = 0;
    for (int i = 0; i < 2; ++i) {
        s.storage.performThreadedScopesBlock(
            [&, i](const ImmutableScopedTextStorage& snapshot) {
                snapshots[i] = &snapshot;
                strings[i] = &snapshot.string();
            },
            [&](bool cancelled) {
                EXPECT_FALSE(cancelled);
                ++completions;
            });
    }
    ASSERT_TRUE(processEventsUntil([&] { return completions == 2; }));
    EXPECT_EQ(snapshots[0].load(), snapshots[1].load());
    EXPECT_EQ(strings[0].load(), strings[1].load());
}

TEST(ThreadedScopesBlocks, BlocksWaitUntilThereAreNoHoles)
{
    BlockStorage s(QStringLiteral("int x = 1;\n"));
    std::atomic<bool> ran = false;
    bool completed = false;
    s.storage.performThreadedScopesBlock(
        [&](const ImmutableScopedTextStorage&) { ran = true; }, [&](bool) { completed = true; });
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(ran);
    s.parseAll();
    ASSERT_TRUE(processEventsUntil([&] { return completed; }));
    EXPECT_TRUE(ran);
}

TEST(ThreadedScopesBlocks, CancellingCallsTheCompletionOnceWithCancelled)
{
    BlockStorage s(QStringLiteral("int x = 1;\n"));
    s.parseAll();
    std::atomic<bool> started = false;
    std::vector<bool> waiting;
    std::vector<bool> running;
    s.storage.performThreadedScopesBlock(
        [](const ImmutableScopedTextStorage&) {}, [&](bool c) { waiting.push_back(c); });
    // Cancelled before it started.
    s.storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral(" "));
    ASSERT_TRUE(processEventsUntil([&] { return !waiting.empty(); }));
    s.parseAll();
    s.storage.performThreadedScopesBlock(
        [&](const ImmutableScopedTextStorage&) {
            started = true;
            while (!isCurrentThreadCancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](bool c) { running.push_back(c); });
    ASSERT_TRUE(processEventsUntil([&] { return started.load(); }));
    s.storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral(" "));
    ASSERT_TRUE(processEventsUntil([&] { return !running.empty(); }));
    // Done with its work when the edit comes, before the main thread has taken its answer: the answer
    // still comes, once.
    s.parseAll();
    started = false;
    std::atomic<bool> go = false;
    std::atomic<bool> done = false;
    std::vector<bool> finished;
    s.storage.performThreadedScopesBlock(
        [&](const ImmutableScopedTextStorage&) {
            started = true;
            while (!go)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            done = true;
        },
        [&](bool c) { finished.push_back(c); });
    ASSERT_TRUE(processEventsUntil([&] { return started.load(); }));
    go = true;
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the thread ends meanwhile
    s.storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral(" "));
    ASSERT_TRUE(processEventsUntil([&] { return !finished.empty(); }));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(waiting, std::vector<bool>({ true }));
    EXPECT_EQ(running, std::vector<bool>({ true }));
    EXPECT_EQ(finished.size(), 1u);
}

TEST(ThreadedScopesBlocks, AnExceptionInABlockEndsItAsCancelled)
{
    BlockStorage s(QStringLiteral("x\n"));
    s.parseAll();
    std::vector<bool> completions;
    s.storage.performThreadedScopesBlock(
        [](const ImmutableScopedTextStorage&) { throw std::runtime_error("block failed"); },
        [&](bool c) { completions.push_back(c); });
    ASSERT_TRUE(processEventsUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(completions, std::vector<bool>({ true }));
}

TEST(ImmutableScopedTextStorage, AnEditAfterTakingTheSnapshotDoesNotShow)
{
    BlockStorage s(QStringLiteral("int a = 1;\n"));
    s.parseAll();
    const std::shared_ptr<ImmutableScopedTextStorage> snapshot = s.storage.immutableScopedTextStorageCopy();
    EXPECT_EQ(s.storage.immutableScopedTextStorageCopy(), snapshot);
    s.storage.replaceCharactersInRange({ 8, 1 }, QStringLiteral("22"));
    EXPECT_NE(s.storage.immutableScopedTextStorageCopy(), snapshot);
    EXPECT_EQ(textOnAnotherThread(*snapshot), QStringLiteral("int a = 1;\n"));
    std::vector<Range> numbers;
    std::thread reader([&] {
        snapshot->enumerateScopesForKey(
            Key, u"constant.numeric", [&](const ScopePtr& scope, Index, bool&) { numbers.push_back(scope->range()); });
    });
    reader.join();
    EXPECT_EQ(numbers, std::vector<Range>({ { 8, 1 } }));
}

// The reader takes the snapshot's text on its own thread, while the storage goes on being edited: edits
// over the text's start, middle and end, made before the reader took it or after, never show.
TEST(ImmutableScopedTextStorage, EditsBeforeTheReaderTakesTheTextDoNotShow)
{
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("int a%1 = %1;\n").arg(i);
    for (const bool queriedFirst : { false, true }) {
        SCOPED_TRACE(queriedFirst ? "read before the edits" : "copied by the first edit");
        BlockStorage s(text);
        s.parseAll();
        const std::shared_ptr<ImmutableScopedTextStorage> snapshot = s.storage.immutableScopedTextStorageCopy();
        if (queriedFirst)
            EXPECT_EQ(textOnAnotherThread(*snapshot), text);
        s.storage.replaceCharactersInRange({ 0, 3 }, QStringLiteral("long"));
        s.storage.replaceCharactersInRange({ s.storage.length() / 2, 500 }, QString());
        s.storage.replaceCharactersInRange({ s.storage.length() - 1, 1 }, QStringLiteral("}\n}"));
        EXPECT_EQ(textOnAnotherThread(*snapshot), text);
    }
}

TEST(ImmutableScopedTextStorage, ABackgroundQueryCopiesThroughTheMainThread)
{
    BlockStorage s(QStringLiteral("int a = 42;\n"));
    s.parseAll();
    const std::shared_ptr<ImmutableScopedTextStorage> snapshot = s.storage.immutableScopedTextStorageCopy();
    std::atomic<bool> done = false;
    std::vector<Range> numbers;
    std::thread reader([&] {
        snapshot->enumerateScopesForKey(
            Key, u"constant.numeric", [&](const ScopePtr& scope, Index, bool&) { numbers.push_back(scope->range()); });
        done = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return done.load(); }));
    reader.join();
    EXPECT_TRUE(snapshot->isResolved());
    EXPECT_EQ(numbers, std::vector<Range>({ { 8, 2 } }));
}

TEST(ImmutableScopedTextStorage, QueriesFromACancelledThreadAnswerAtOnce)
{
    BlockStorage s(QStringLiteral("int a = 1;\n"));
    s.parseAll();
    const std::shared_ptr<ImmutableScopedTextStorage> snapshot = s.storage.immutableScopedTextStorageCopy();
    std::atomic<bool> done = false;
    bool matched = true;
    QString text;
    bool copied = true;
    BackgroundThread thread(QStringLiteral("cancelled"));
    thread.cancel();
    thread.start([&] {
        matched = snapshot->applyScopeSelector(*ScopeSelector::compile(QStringLiteral("constant"), Key), { 0, 11 })
                      .has_value();
        text = snapshot->string().toQString();
        copied = snapshot->mutableScopedTextStorageCopy() != nullptr;
        done = true;
    });
    thread.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(matched);
    EXPECT_FALSE(copied);
    EXPECT_GE(text.size(), 11);
    EXPECT_EQ(text.trimmed(), QString());
}

#if defined(__GLIBC__)
// Each key cancels the completion job of the key before, and a cancelled job still reads the text of its
// snapshot, one unit longer after each key typed at the end: what it reads must not cost the process the
// text's size again each time.
TEST(ImmutableScopedTextStorage, ACancelledThreadReadsBlanksThatHoldNoCopyOfTheText)
{
    BlockStorage s(QString(1 << 20, u'x'));
    BackgroundThread thread(QStringLiteral("cancelled"));
    thread.cancel();
    std::vector<std::shared_ptr<ImmutableScopedTextStorage>> snapshots;
    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    for (int i = 0; i < 40; ++i) {
        snapshots.push_back(s.storage.immutableScopedTextStorageCopy());
        s.storage.replaceCharactersInRange({ s.storage.length(), 0 }, QStringLiteral("y"));
    }
    const std::size_t before = heapInUse();
    std::vector<std::pair<Index, QString>> read;
    thread.start([&] {
        for (int i = 0; i < 40; ++i) {
            const TextString& text = snapshots[std::size_t(i)]->string();
            read.emplace_back(text.length(), text.substringWithRange({ text.length() - 3, 3 }));
        }
    });
    thread.join();
    ASSERT_EQ(read.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(read[std::size_t(i)], std::make_pair(Index((1 << 20) + i), QStringLiteral("   "))) << i;
    // Forty strings of the text's length would be 40 MB.
    EXPECT_LT(heapInUse(), before + (8u << 20));
}
#endif

TEST(ImmutableScopedTextStorage, PartialAndParsingSnapshots)
{
    BlockStorage s(QStringLiteral("int a = 1;\nint b = 2;\n"));
    s.parseAll();
    EXPECT_EQ(s.storage.immutableScopedTextStorageCopyFromRange({ 0, s.storage.length() }),
        s.storage.immutableScopedTextStorageCopy());
    const auto part = s.storage.immutableScopedTextStorageCopyFromRange({ 11, 11 });
    EXPECT_TRUE(part->isResolved());
    const auto parsing = s.storage.immutableScopedTextStorageCopyForParsingKey(Key);
    EXPECT_FALSE(parsing->isResolved());
    parsing->blockUntilValid();
    EXPECT_TRUE(parsing->isResolved());
    EXPECT_TRUE(parsing->scopesKeys().isEmpty());
}

TEST(ImmutableScopedTextStorage, CopiesMadeWhileTheMainThreadWaitsForAParse)
{
    BlockStorage s(QString(4000, u'x'));
    s.parseAll();
    s.storage.setResolvesHolesInBackground(true);
    s.parser->close();
    s.storage.invalidateScopesForKey(Key, { 2000, 10 });
    ASSERT_TRUE(processEventsUntil([&] { return bool(s.storage.scopesInfoForKey(Key)->thread()); }));
    ASSERT_TRUE(s.parser->waitForHeldParse());

    // Snapshots for parsing another key copy on their own threads while the main thread is blocked.
    std::atomic<int> copied = 0;
    std::vector<std::thread> readers;
    std::vector<std::shared_ptr<ImmutableScopedTextStorage>> snapshots;
    for (int i = 0; i < 4; ++i)
        snapshots.push_back(s.storage.immutableScopedTextStorageCopy());
    snapshots.push_back(s.storage.immutableScopedTextStorageCopyForParsingKey(QStringLiteral("indentation")));
    for (const auto& snapshot : snapshots) {
        readers.emplace_back([&, snapshot] {
            snapshot->blockUntilValid();
            if (snapshot->string().length() == 4000)
                ++copied;
        });
    }
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s.parser->open();
    });
    s.storage.resolveHolesForKey(Key, { 2005, 0 });
    opener.join();
    ASSERT_TRUE(processEventsUntil([&] { return copied == int(snapshots.size()); }));
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_TRUE(s.storage.scopesInfoForKey(Key)->holes().isEmpty());
}

// A block submitted after an edit waits while background resolution works through the text, also when a
// parse that does not reconnect leaves the rest of the text a hole and when parsed stretches make holes
// in a dependent key: those holes change no text, so they must not end the waiting block as cancelled (a
// linter would report nothing for the edit and never run).
TEST(ThreadedScopesBlocks, HolesThatResolutionLeavesDoNotCancelAWaitingBlock)
{
    auto commentsDependency = std::make_shared<ScopesDependency>();
    commentsDependency->selector = ScopeSelector::compile(QStringLiteral("comment"), Key);
    struct Case {
        const char* what;
        bool dependentKey;
    };
    for (const Case c : { Case { "the rest of the text", false }, Case { "a dependent key", true } }) {
        SCOPED_TRACE(c.what);
        QString text;
        // Several background pieces long, so that the edit's parse lands in more than one.
        while (text.size() < 200 * 1024)
            text += QStringLiteral("int x = 1; /* note */ \"s\"\n");
        BlockStorage s(text);
        if (c.dependentKey)
            s.storage.addScopesForKey(
                QStringLiteral("inner"), std::nullopt, {}, ScopesOption::LineHoles, { commentsDependency });
        s.storage.resolveHolesInRange({ 0, s.storage.length() }, nullptr);
        ASSERT_EQ(s.storage.firstHoleLocation(), NotFound);
        s.storage.setResolvesHolesInBackground(true);

        // Opening a comment at the start changes how every later line parses.
        s.storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("/*"));
        QString read;
        std::vector<bool> completions;
        s.storage.performThreadedScopesBlock(
            [&](const ImmutableScopedTextStorage& snapshot) { read = snapshot.string().substringWithRange({ 0, 6 }); },
            [&](bool cancelled) { completions.push_back(cancelled); });
        ASSERT_TRUE(processEventsUntil([&] { return !completions.empty(); }));
        EXPECT_EQ(completions, std::vector<bool>({ false }));
        EXPECT_EQ(s.storage.firstHoleLocation(), NotFound);
        EXPECT_EQ(read, QStringLiteral("/*int "));
    }
}

// Threads keep snapshots after the document closes (the word index, completion jobs, cancelled blocks):
// one that asks a snapshot for its text while the storage goes must find no storage rather than reach a
// destroyed one (under the address sanitizer a touch of the dead storage's lock fails the test).
TEST(ImmutableScopedTextStorage, ASnapshotOutlivingItsStorageNeverReachesIt)
{
    for (int round = 0; round < 30; ++round) {
        InstalledParser<CLikeParser> parser;
        auto storage = std::make_unique<ScopedTextStorage>();
        storage->replaceCharactersInRange({ 0, 0 }, QStringLiteral("int x = 1;\n"));
        storage->addScopesForKey(Key, QStringLiteral("source.c"), {}, ScopesOption::LineHoles, {});
        // Snapshots still to take their copy, each asking the live storage.
        std::vector<std::shared_ptr<ImmutableScopedTextStorage>> snapshots;
        for (int i = 0; i < 200; ++i)
            snapshots.push_back(storage->immutableScopedTextStorageCopyForParsingKey(Key));
        std::atomic<int> asked = 0;
        std::atomic<int> blank = 0;
        std::thread reader([&] {
            for (const std::shared_ptr<ImmutableScopedTextStorage>& snapshot : snapshots) {
                if (snapshot->string().length() == 0)
                    ++blank;
                ++asked;
            }
        });
        // Let the reader get a few copies through the main thread, then destroy the storage while it goes
        // on to the next snapshot.
        ASSERT_TRUE(processEventsUntil([&] { return asked > round % 3; }));
        storage.reset();
        ASSERT_TRUE(processEventsUntil([&] { return asked == int(snapshots.size()); }));
        reader.join();
        // A snapshot asked after the storage went holds nothing; one asked before holds its text.
        for (const std::shared_ptr<ImmutableScopedTextStorage>& snapshot : snapshots) {
            const Index length = snapshot->string().length();
            EXPECT_TRUE(length == 0 || length == 11) << length;
        }
        EXPECT_GT(blank.load(), 0);
    }
}
