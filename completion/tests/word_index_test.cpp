/*
 * Compares a word index that is kept up to date piece by piece with a plain count of the whole
 * text. An index hands out a view whose stretches still need counting; a test counts them over a
 * snapshot, gives the result back with adopt() and merges it with what the index already knew. The
 * total length of those stretches shows how much work was saved. Beyond ordinary edits, the tests
 * cover a first count that returns after the text has changed and a request that waits for a
 * running count. View and snapshot have to describe the same text, so they are taken with no edit
 * between them.
 */
#include "completion/support/document_word_index.h"
#include "completion/tests/completion_modules_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <thread>

namespace qv::test {
namespace {

// A live storage with the shipped Python grammar and its word index, as an editor's text has them.
class DocumentWordIndexTest : public ShippedGrammarScopes {
protected:
    void SetUp() override
    {
        ShippedGrammarScopes::SetUp();
        ASSERT_TRUE(GrammarController::sharedInstance().grammarWithName(QStringLiteral("source.python"), true, true));
        storage.addScopesForKey(QStringLiteral("syntax"), QStringLiteral("source.python"), {}, ScopesOption::LineHoles, {});
    }
    void setText(const QString& text) { storage.replaceCharactersInRange(Range(0, storage.length()), text); }
    // Gives up after 60 seconds, so a count that never ends fails the test and does not hang it.
    bool firstCountDone(DocumentWordIndex& index)
    {
        QElapsedTimer clock;
        clock.start();
        // The count's snapshot takes its copy from the main thread.
        while (index.isCounting() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(1);
        }
        return !index.isCounting();
    }
    // The words a request at `range` gets from the index, and what a count of the whole text gives.
    std::pair<QStringList, QStringList> indexedAndScanned(DocumentWordIndex& index, Range range, qsizetype* counted = nullptr)
    {
        const auto snapshot = storage.immutableScopedTextStorageCopy();
        const WordIndexViewPtr view = index.viewForRequest(range);
        Index length = 0;
        for (const WordIndex::Stretch& stretch : view->view.stretches)
            length += stretch.range.length;
        if (counted)
            *counted = length;
        // `range` is the word being typed, whose own occurrence is left out. The full count below
        // gets the same range, or the two lists could differ by that word.
        const auto counts = WordIndex::count(*snapshot, view->view.stretches, range, nullptr);
        EXPECT_TRUE(counts);
        // Handing the counts back lets the next edit start from an index that is up to date.
        // Otherwise stretches left from earlier edits could add to the length measured for a later
        // one.
        index.index()->adopt(counts->stretches);
        // A view that carries nothing over and has one stretch over the whole text, so its words
        // come from the count alone.
        const WordIndex::View whole { {}, { WordIndex::Stretch { 0, Range(0, storage.length()), 0, {} } } };
        return { WordIndex::words(view->view, *counts),
            WordIndex::words(whole, *WordIndex::count(*snapshot, whole.stretches, range, nullptr)) };
    }
    ScopedTextStorage storage;
};

TEST_F(DocumentWordIndexTest, EditsKeepTheWordsThoseOfTheWholeTextAndRecountOnlyWhatTheyTouch)
{
    QString text;
    // Gives roughly 93000 characters, so offsets such as 40000 lie well inside. The value words
    // occur once each, the fifty other words recur throughout the text, and the note words sit in
    // comments.
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("value%1 = other%2  # note%1\n").arg(i).arg(i % 50);
    setText(text);
    // This index belongs to the storage and has to follow its edits unaided; the tests that build
    // a WordIndex themselves report each edit with textDidChange().
    DocumentWordIndex& index = DocumentWordIndex::of(storage);
    EXPECT_EQ(&DocumentWordIndex::of(storage), &index) << "one index per text";
    ASSERT_TRUE(firstCountDone(index));
    EXPECT_FALSE(index.index()->hasStaleStretches());

    struct Edit {
        const char* what;
        Range range;
        const char* with;
    };
    const Index piece = WordIndex::PieceLength;
    const Edit edits[] = {
        { "a word typed mid-text", Range(40000, 0), " fresh_word " },
        { "a line split at a piece's edge", Range(piece, 0), "split\n" },
        { "two lines joined across a piece's edge", Range(piece - 1, 2), "" },
        { "a comment that hides the rest of a line", Range(30001, 0), "# " },
        { "a stretch over several pieces deleted", Range(5000, 3 * piece), "" },
        { "a string around a word", Range(20000, 0), "\"quoted " },
        { "text appended", Range(-1, 0), "\ntail_word" },
    };
    for (const Edit& edit : edits) {
        // A location of -1 stands for the end of the text. It is resolved here because the edits
        // build on one another and the length changes each time.
        const Range range = edit.range.location < 0 ? Range(storage.length(), 0) : edit.range;
        storage.replaceCharactersInRange(range, QString::fromLatin1(edit.with));
        qsizetype counted = 0;
        // Places the caret just behind the inserted text, as typing would: after "split\n" it
        // stands six characters past the edit's start.
        const Range caret(range.location + Index(qstrlen(edit.with)), 0);
        const auto [indexed, scanned] = indexedAndScanned(index, caret, &counted);
        EXPECT_EQ(indexed, scanned) << edit.what;
        EXPECT_LT(counted, 4 * piece) << edit.what << ": only the stretches the edit touched are counted again";
    }

    // The word being typed is left out for its own occurrence only.
    const Index end = storage.length();
    storage.replaceCharactersInRange(Range(end, 0), QStringLiteral("\nzebra_only"));
    // Skips the line break and covers the ten letters of the word.
    const Range typed(end + 1, 10);
    EXPECT_FALSE(indexedAndScanned(index, typed).first.contains(QStringLiteral("zebra_only")));
    storage.replaceCharactersInRange(Range(0, 0), QStringLiteral("zebra_only\n"));
    // The line inserted at the start is 11 characters long, so the typed word has moved by 11. Its
    // twin at 0 is not under the caret and brings the word into the list.
    const Range moved(typed.location + 11, typed.length);
    EXPECT_TRUE(indexedAndScanned(index, moved).first.contains(QStringLiteral("zebra_only")));

    setText(QString());
    EXPECT_EQ(indexedAndScanned(index, Range(0, 0)).first, QStringList());
}

TEST_F(DocumentWordIndexTest, AFirstCountThatEndsAfterEditsIsKeptForTheLinesTheyLeftAlone)
{
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("value%1 = other%2  # note%1\n").arg(i).arg(i % 50);
    setText(text);
    // A count of the text as it was, handed back after keys that typed into it at three places: at its
    // start, in its middle (a new word and a line split) and at its end.
    WordIndex index(storage.length());
    // Snapshot and view are both taken before the edits, as a background count would have had
    // them. Nothing is counted yet, so the view is a single stretch.
    const auto before = storage.immutableScopedTextStorageCopy();
    const WordIndex::View first = index.view();
    ASSERT_EQ(first.stretches.size(), 1);
    struct Edit {
        Range range;
        const char* with;
    };
    const Edit edits[] = { { Range(0, 0), "head_word " }, { Range(40000, 0), " fresh_word\nsplit_" },
        { Range(60000, 5), "" }, { Range(-1, 0), "\ntail_word" } };
    for (const Edit& edit : edits) {
        const Range range = edit.range.location < 0 ? Range(storage.length(), 0) : edit.range;
        const QString with = QString::fromLatin1(edit.with);
        // Takes the range in the text as it was before this edit, and the change in length:
        // inserting "head_word " gives 10, deleting five characters gives -5. Index and storage
        // must see the same edits in the same order.
        index.textDidChange(range, with.size() - range.length);
        storage.replaceCharactersInRange(range, with);
    }
    // Counts the old text with the old stretches although the index has moved on. The invalid
    // range means that no word is being typed, so none is left out.
    const auto counted = WordIndex::count(*before, first.stretches, Range::invalid(), nullptr);
    ASSERT_TRUE(counted);
    // These counts carry positions from before the edits; the index has to match them to the
    // present text and refuse those for pieces that were touched.
    index.adopt(counted->stretches);

    // What is still stale is the few pieces the edits touched, and the words are those of the text now.
    const auto now = storage.immutableScopedTextStorageCopy();
    const WordIndex::View later = index.view();
    Index stale = 0;
    for (const WordIndex::Stretch& stretch : later.stretches)
        stale += stretch.range.length;
    EXPECT_LT(stale, 8 * WordIndex::PieceLength) << "the first count was thrown away";
    const auto recounted = WordIndex::count(*now, later.stretches, Range::invalid(), nullptr);
    ASSERT_TRUE(recounted);
    index.adopt(recounted->stretches);
    EXPECT_FALSE(index.hasStaleStretches());
    const WordIndex::View whole { {}, { WordIndex::Stretch { 0, Range(0, storage.length()), 0, {} } } };
    const QStringList scanned = WordIndex::words(whole, *WordIndex::count(*now, whole.stretches, Range::invalid(), nullptr));
    const WordIndex::View all = index.view();
    // With no stale stretch left, empty counts are enough: the words must all come from what the
    // index has adopted.
    EXPECT_EQ(WordIndex::words(all, WordIndex::Counts {}), scanned);
    // Guards against both lists agreeing only because both miss the edited words.
    for (const char* word : { "head_word", "fresh_word", "tail_word" })
        EXPECT_TRUE(scanned.contains(QLatin1String(word))) << word;
}

TEST_F(DocumentWordIndexTest, ARequestMadeWhileTheFirstCountRunsWaitsForItAndCountsOnlyWhatItLeft)
{
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("value%1 = other%2  # note%1\n").arg(i).arg(i % 50);
    setText(text);
    WordIndex index(storage.length());
    // The test plays the counting thread itself: it sets the flag, counts in advance and later
    // hands the result over.
    index.setFirstCountRunning(true);
    const auto snapshot = storage.immutableScopedTextStorageCopy();
    const WordIndex::View first = index.view();
    const auto counted = WordIndex::count(*snapshot, first.stretches, Range::invalid(), nullptr);
    ASSERT_TRUE(counted);

    // The request's own view, taken before the count came back, holds the whole text.
    const Range caret(40000, 0);
    const WordIndex::View request = index.view(caret);
    ASSERT_EQ(request.stretches.size(), 1);
    // The flag is still set, so only the callback's answer lets this call return.
    EXPECT_FALSE(index.viewOnceFirstCounted(request.version, caret, [] { return true; })) << "a cancelled request stops waiting";

    std::thread firstCount([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The counts go in before the flag is cleared. The other way round, a request released by
        // the flag could still find the whole text uncounted.
        index.adopt(counted->stretches);
        index.setFirstCountRunning(false);
    });
    // The 50 ms pause above makes it likely that this call is already waiting when the counts
    // arrive; the result must be the same if it is not.
    const std::optional<WordIndex::View> now = index.viewOnceFirstCounted(request.version, caret, nullptr);
    firstCount.join();
    ASSERT_TRUE(now) << "the text is still the request's";
    Index length = 0;
    for (const WordIndex::Stretch& stretch : now->stretches)
        length += stretch.range.length;
    EXPECT_LE(length, 2 * WordIndex::PieceLength) << "only the piece holding the caret is counted again";
    const auto own = WordIndex::count(*snapshot, now->stretches, caret, nullptr);
    ASSERT_TRUE(own);
    const WordIndex::View whole { {}, { WordIndex::Stretch { 0, Range(0, storage.length()), 0, {} } } };
    EXPECT_EQ(WordIndex::words(*now, *own), WordIndex::words(whole, *WordIndex::count(*snapshot, whole.stretches, caret, nullptr)));

    // Once the text has moved on, the request keeps counting its own view.
    index.textDidChange(Range(0, 0), 1);
    EXPECT_FALSE(index.viewOnceFirstCounted(request.version, caret, nullptr));
}

} // namespace
} // namespace qv::test
