/*
 * Runs a spell checker on the American English dictionary, first by direct calls and then by
 * requests that answer through a callback. Direct checks return misspellings after the ignored
 * words of the given tag and the registered filters have had their say. Requests must call back
 * exactly once, with results or as cancelled, so the second test counts calls and keeps the event
 * loop turning to catch extra ones.
 */
#include "platform/spell_checker.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

QStringList words(const QString& string, const SpellChecker::Results& results)
{
    QStringList list;
    for (const TextCheckingResult& r : results)
        list.append(string.mid(r.range.location, r.range.length));
    return list;
}

class SpellCheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing dictionary shows
        // up as this message and not as wrong results.
        ASSERT_TRUE(checker.setLanguage(QStringLiteral("en_US")))
            << "scripts/setup installs the American English dictionary (hunspell-en-us)";
    }
    SpellChecker checker;
};

TEST_F(SpellCheckerTest, FindsMisspelledWordsInTheRangeAndPassesThemThroughTheFilters)
{
    const QString text = QStringLiteral("Thsi is a tset of don't and nice wrds.");
    EXPECT_EQ(
        words(text, checker.checkString(text, Range(0, text.size()), 1)), (QStringList { "Thsi", "tset", "wrds" }));
    // Characters 5 to 14 hold "is a tset ". The word must be reported at 10, its place in the
    // whole text, or the helper would cut out the wrong letters.
    EXPECT_EQ(words(text, checker.checkString(text, Range(5, 10), 1)), (QStringList { "tset" }));
    checker.ignoreWord(QStringLiteral("tset"), 1);
    EXPECT_EQ(words(text, checker.checkString(text, Range(0, text.size()), 1)), (QStringList { "Thsi", "wrds" }));
    EXPECT_EQ(words(text, checker.checkString(text, Range(0, text.size()), 2)).size(), 3); // ignored per document

    qint64 seenTag = 0;
    Index seenLocation = 0;
    ObserverToken filter
        = checker.addResultsFilter([&](qint64 tag, const QString&, Index location, SpellChecker::Results& results) {
              seenTag = tag;
              seenLocation = location;
              results.removeFirst();
          });
    // The 40 reaches the filter as its location, and the result the filter removes, "Thsi", is
    // missing from what the caller gets.
    EXPECT_EQ(words(text, checker.checkString(text, Range(0, text.size()), 2, 40)), (QStringList { "tset", "wrds" }));
    EXPECT_EQ(seenTag, 2);
    EXPECT_EQ(seenLocation, 40);
    filter.reset();
    EXPECT_EQ(checker.checkString(text, Range(0, text.size()), 2).size(), 3);
    EXPECT_TRUE(checker.guessesForWord(QStringLiteral("wrds")).contains(QStringLiteral("words")));
}

TEST_F(SpellCheckerTest, EveryRequestCompletesOnceWithResultsOrCancelled)
{
    const QString text = QStringLiteral("one twoo three");
    struct Outcome {
        int calls = 0;
        bool cancelled = false;
        int results = 0;
    };
    Outcome done, closed, late;
    // The callback keeps a reference, so each Outcome has to outlive its request.
    const auto record = [](Outcome& o) {
        return [&o](quint64, const SpellChecker::Results& results, bool cancelled) {
            ++o.calls;
            o.cancelled = cancelled;
            o.results = results.size();
        };
    };
    checker.requestCheckingOfString(text, Range(0, text.size()), 1, record(done));
    checker.requestCheckingOfString(text, Range(0, text.size()), 2, record(closed));
    // Closing a document cancels its checks at once.
    checker.closeSpellDocumentWithTag(2);
    // No events have run since the close, so the callback came from within that call.
    EXPECT_EQ(closed.calls, 1);
    EXPECT_TRUE(closed.cancelled);
    ASSERT_TRUE(waitUntil([&] { return done.calls == 1; }));
    EXPECT_FALSE(done.cancelled);
    EXPECT_EQ(done.results, 1);

    // A check that outlasts the time limit completes as cancelled, and only once.
    checker.setTimeLimit(0);
    checker.requestCheckingOfString(text, Range(0, text.size()), 3, record(late));
    ASSERT_TRUE(waitUntil([&] { return late.calls == 1; }));
    EXPECT_TRUE(late.cancelled);
    // Twenty passes give a second, unwanted completion the chance to arrive before the counts are
    // read.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(closed.calls, 1);

    // A checker going away cancels what is pending.
    Outcome orphan;
    {
        // The outcome is declared outside this scope because the checker's destructor still calls
        // back into it.
        SpellChecker local;
        local.requestCheckingOfString(text, Range(0, text.size()), 4, record(orphan));
    }
    EXPECT_EQ(orphan.calls, 1);
    EXPECT_TRUE(orphan.cancelled);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(orphan.calls, 1);
}

} // namespace
} // namespace qv
