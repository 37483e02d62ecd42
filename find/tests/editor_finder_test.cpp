/*
 * Puts a real editor and its finder together and checks how they act on each other: the finder
 * reads selection, text and searchable ranges through its client, sends replacements back as edits
 * of the editor, and forces the scroll markers visible while there are matches. The finder belongs
 * to its editor and goes with it, but a client made separately may outlive the editor and then
 * gives empty answers. Marker hiding and searching take their time on the event loop, so those
 * tests wait.
 */
#include "editor/history/editor_history.h"
#include "editor/margins/scroll_marker_view.h"
#include "editor/view/editor_view_manager.h"
#include "editor/view/editor.h"
#include "find/editor/editor_finder.h"
#include "find/finder/text_finder_action.h"

#include "platform/notification_center.h"
#include "platform/text/text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// The editor owns the finder after setTextFinder(), so the plain pointer is good for as long as
// the editor lives. The container is declared first because the editor is built in it, which also
// makes the editor go before its container.
struct EditorWithFinder {
    explicit EditorWithFinder(const QString& text)
        : container(std::make_unique<EditorContainerView>())
        , editor(std::make_unique<Editor>(QRectF(0, 0, 800, 600), container.get()))
    {
        editor->setString(text, true);
        auto owned = std::make_unique<EditorFinder>(*editor);
        finder = owned.get();
        editor->setTextFinder(std::move(owned));
    }
    std::unique_ptr<EditorContainerView> container;
    std::unique_ptr<Editor> editor;
    EditorFinder* finder = nullptr;
};

TEST(EditorFinder, TheClientAnswersTheSelectionMadeLastAndNothingOnceTheEditorIsGone)
{
    EditorWithFinder e(QStringLiteral("one two three"));
    e.editor->setSelectedRanges({ Range(0, 3), Range(8, 5) });
    e.editor->setLatestSelection(0);
    EXPECT_EQ(e.finder->client().firstSelectedRange(), Range(0, 3));
    e.editor->setLatestSelection(1);
    EXPECT_EQ(e.finder->client().firstSelectedRange(), Range(8, 5));

    // A client of its own is needed here: e.finder and its client go with the editor, so they must
    // not be used after the reset.
    EditorTextFinderClient client(e.editor.get());
    e.editor.reset();
    EXPECT_EQ(client.string(), QString());
    EXPECT_EQ(client.firstSelectedRange(), Range(0, 0));
    EXPECT_FALSE(client.setSelectedRanges({ Range(1, 1) }));
    EXPECT_FALSE(client.replaceCharactersInRange(Range(0, 1), QStringLiteral("x")));
    // Starts as a value that is not empty, so the Range(0, 0) afterwards must have been written by
    // the client.
    Range effective(5, 5);
    EXPECT_EQ(client.contentViewAtIndex(3, &effective), nullptr);
    EXPECT_EQ(effective, Range(0, 0));
}

TEST(EditorFinder, HiddenTextIsLeftOutOfTheSearchedRanges)
{
    EditorWithFinder e(QStringLiteral("foo one\nfoo two\nfoo one\n"));
    const RangeArray whole { Range(0, 24) };
    EXPECT_EQ(e.finder->client().searchRangesForMatchingType(e.finder->finder(), TextFinderMatchingType::Contains,
                  QString(), whole),
        whole);
    e.editor->setLineFilter(QStringLiteral("one"));
    const RangeArray hidden = e.editor->hiddenRanges().ranges();
    // Without something hidden, the comparison below would hold for a client that ignores the
    // filter.
    ASSERT_FALSE(hidden.isEmpty());
    for (const auto type : TextFinder::proposedMatchingTypes())
        EXPECT_EQ(e.finder->client().searchRangesForMatchingType(e.finder->finder(), type, QString(), whole),
            whole.minusRanges(hidden));
}

TEST(EditorFinder, ReplacementsGoThroughTheEditorsTextChange)
{
    EditorWithFinder e(QStringLiteral("ab ab ab"));
    EditorTextFinderClient& client = e.finder->client();
    ASSERT_TRUE(client.shouldReplaceCharactersInRanges({}, {}).value_or(false));
    // Back to front, so that the places still to come keep their index: "ab ab x", "ab x x", "x x
    // x". Going forwards, the first change would move the second match from 3 to 2.
    for (const Index at : { 6, 3, 0 })
        client.replaceCharactersInRange(Range(at, 2), QStringLiteral("x"));
    client.didReplaceCharacters();
    EXPECT_EQ(e.editor->string().toQString(), QStringLiteral("x x x"));
}

TEST(EditorFinder, AnEmptiedMatchListKeepsTheMarkersForcedVisibleUnlessItStaysEmpty)
{
    EditorWithFinder e(QStringLiteral("ab ab"));
    ASSERT_TRUE(e.editor->viewManager());
    ScrollMarkerView* markers = e.editor->viewManager()->scrollMarkerView();
    ASSERT_TRUE(markers);
    TextFinder& finder = e.finder->finder();
    // The editor does not have the focus here, as while the find bar's text is edited.
    finder.setIncrementalMatchRanges({ Range(0, 2) });
    EXPECT_TRUE(markers->forceVisible());
    finder.setIncrementalMatchRanges({});
    EXPECT_TRUE(markers->forceVisible());
    QTest::qWait(EditorFinder::EmptyMatchesDelay / 2);
    finder.setIncrementalMatchRanges({ Range(3, 2) });
    // Half the delay has passed when the list is refilled; waiting twice the delay more shows that
    // the hiding set off by the empty list was called off and not just late.
    QTest::qWait(EditorFinder::EmptyMatchesDelay * 2);
    EXPECT_TRUE(markers->forceVisible()) << "refilled in time: no flicker";
    finder.setIncrementalMatchRanges({});
    QTest::qWait(EditorFinder::EmptyMatchesDelay * 2);
    EXPECT_FALSE(markers->forceVisible()) << "stayed empty";
}

TEST(EditorFinder, ReplaceAllIsOneStorageBatchOfHistoryItemsThatOneUndoTakesBack)
{
    const QString original = QStringLiteral("ab cd ab cd ab\n");
    EditorWithFinder e(original);
    TextFinder& finder = e.finder->finder();
    finder.setSearchString(QStringLiteral("ab"));
    finder.setReplacement(QStringLiteral("xyz"));
    finder.setFindBarVisible(true);
    QCoreApplication::processEvents();
    const Index historyBefore = e.editor->history().historyIndex();
    int batches = 0;
    {
        // The observer is told of this storage alone, and its token ends with the block, so the
        // undo further down is outside what is counted.
        const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
            TextStorageDidProcessEditingNotification, static_cast<QObject*>(e.editor->scopedTextStorage()),
            [&](const Notification&) { ++batches; });
        e.finder->performAction(int(TextFinderAction::ReplaceAll));
    }
    EXPECT_EQ(e.editor->string().toQString(), QStringLiteral("xyz cd xyz cd xyz\n"));
    EXPECT_EQ(e.editor->history().historyIndex() - historyBefore, 3) << "one history item per match";
    EXPECT_EQ(batches, 1) << "all inside one editing batch of the storage";
    QCoreApplication::processEvents();
    e.editor->history().undo();
    EXPECT_EQ(e.editor->string().toQString(), original) << "one undo takes the whole replace back";
}

// Typing a search text into the find field of a 10 MB document: each letter starts a search while the
// one before still runs; the last one's matches are the ones found and the first of them is selected.
// (How long the event loop stands still meanwhile is measured in bench/editor_finder_bench.cpp.)
TEST(EditorFinder, TypingASearchTextIntoALargeDocumentEndsWithTheLastTextsMatches)
{
    QString text;
    text.reserve(10 * 1000 * 1000 + 64);
    // One line in 50 holds "food", from the very first line on. "foo" occurs nowhere else, though
    // "f" and "fo" also match the "for", so leftovers of an earlier text would give a different
    // count.
    for (int line = 0; text.size() < 10 * 1000 * 1000; ++line)
        text += line % 50 == 0 ? QStringLiteral("for (int i = 0; i < count; ++i) food(i);\n")
                               : QStringLiteral("    value = compute(value, other) + 17;\n");
    EditorWithFinder e(text);
    TextFinder& finder = e.finder->finder();
    finder.string(); // the document as the find bar finds it once it is open

    const QStringList typed { QStringLiteral("f"), QStringLiteral("fo"), QStringLiteral("foo") };
    for (int k = 0; k < typed.size(); ++k)
        QTimer::singleShot(20 * (k + 1), [&finder, search = typed.at(k)] { finder.search(search, true); });
    // The timers are set for 20, 40 and 60 ms, so 70 ms let the last search start. Asking earlier
    // could find the complete matches of a shorter text.
    QTest::qWait(20 * int(typed.size()) + 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finder.hasCompleteMatches(); }, 20000));
    QTest::qWait(50);
    EXPECT_EQ(finder.searchString(), QStringLiteral("foo"));
    EXPECT_EQ(finder.matches().count(), (text.count(QStringLiteral("food"))));
    EXPECT_EQ(e.editor->selectedRanges(), QList<Range>({ Range(text.indexOf(QStringLiteral("foo")), 3) }));
}

} // namespace
