/*
 * Puts one finder over a client with a fixed text and checks which match a look-up lands on, what
 * selection is left and how often the finder beeps or wraps. The fixture gives the finder its
 * client first and then counts the beep and wrap signals. The tests set the search text, or take
 * it from the selection, before they look anything up. Look-ups answered from a gathered list are
 * compared with those of a finder that has none.
 */
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_client.h"
#include "find/tests/selection_client.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

using test::SelectionClient;

struct Fixture {
    Fixture(const QString& text, Range selection)
    {
        client.text = text;
        client.selection = { selection };
        finder.setClient(&client);
        QObject::connect(&finder, &TextFinder::beep, [this] { ++beeps; });
        QObject::connect(&finder, &TextFinder::wrappedAround, [this](bool) { ++wraps; });
    }
    // Declared before the finder and so destroyed after it, because the finder is given a pointer
    // to it.
    SelectionClient client;
    TextFinder finder;
    int beeps = 0;
    int wraps = 0;
};

TEST(TextFinderFind, NextPreviousAndCurrentFromASelectedMatch)
{
    // "ab" at 0, 3 and 6.
    const struct {
        const char* name;
        bool wrap;
        Range from;
        int direction;
        Range expected;
        int beeps;
        int wraps;
    } cases[] = {
        { "next from a match goes on", true, Range(3, 2), 1, Range(6, 2), 0, 0 },
        { "current keeps the match", true, Range(3, 2), 0, Range(3, 2), 0, 0 },
        { "previous from a match goes back", true, Range(3, 2), -1, Range(0, 2), 0, 0 },
        { "next past the last wraps to the first", true, Range(6, 2), 1, Range(0, 2), 0, 1 },
        { "previous from the start wraps to the last", true, Range(0, 0), -1, Range(6, 2), 0, 1 },
        { "without wrap-around the end beeps and keeps the selection", false, Range(6, 2), 1, Range(6, 2), 1, 0 },
    };
    // A fixture for each case, so that the counters start at zero and no selection or match list
    // carries over.
    for (const auto& c : cases) {
        Fixture f(QStringLiteral("ab ab ab"), c.from);
        f.finder.setSearchString(QStringLiteral("ab"));
        f.finder.setWrapAround(c.wrap);
        // Only the sign of the direction counts: 1 is next, -1 previous and 0 current.
        c.direction > 0 ? f.finder.nextMatch() : c.direction < 0 ? f.finder.previousMatch() : f.finder.currentMatch();
        EXPECT_EQ(f.client.selection, QList<Range> { c.expected }) << c.name;
        EXPECT_EQ(f.beeps, c.beeps) << c.name;
        EXPECT_EQ(f.wraps, c.wraps) << c.name;
    }
}

TEST(TextFinderFind, AnIncrementalOnlyLookUpFindsNothingAndDoesNotBeep)
{
    Fixture f(QStringLiteral("ab ab"), Range(0, 0));
    f.finder.setSearchString(QStringLiteral("ab"));
    f.finder.setSearchesOnlyIncrementally(true);
    // The text has a match right at index 0, so the invalid result comes from the incremental-only
    // setting and not from a lack of matches.
    EXPECT_FALSE(f.finder.matchRelativeToIndex(0, false, true, true, true).isValid());
    EXPECT_EQ(f.beeps, 0);
}

TEST(TextFinderFind, TheCompleteMatchListAnswersLikeASearch)
{
    Fixture f(QStringLiteral("ab ab ab"), Range(0, 0));
    f.finder.setSearchString(QStringLiteral("ab"));
    EXPECT_EQ(f.finder.selectAll(), 3);
    ASSERT_TRUE(f.finder.hasCompleteMatches());
    // The matches cover 0 to 2, 3 to 5 and 6 to 8, so these indexes are two match starts, a place
    // inside the first match, one inside the last, and the end of the text.
    for (const Index index : { 0, 1, 3, 7, 8 }) {
        for (const bool backwards : { false, true }) {
            // A new finder for each index and direction, so that a list left behind by one look-up
            // cannot answer the next.
            Fixture plain(QStringLiteral("ab ab ab"), Range(0, 0));
            plain.finder.setSearchString(QStringLiteral("ab"));
            EXPECT_EQ(f.finder.matchRelativeToIndex(index, backwards, false, false, false),
                plain.finder.matchRelativeToIndex(index, backwards, false, false, false))
                << index << (backwards ? " backwards" : "");
        }
    }
}

TEST(TextFinderFind, AWholeWordRequestBeepsOnASelectionThatIsNoWord)
{
    // The selection covers "a-b", which has a hyphen between its letters and so is not one word.
    Fixture f(QStringLiteral("a-b a-b"), Range(0, 3));
    f.finder.setSearchStringFromSelection(false, true);
    EXPECT_EQ(f.beeps, 1);
    EXPECT_TRUE(f.finder.searchString().isEmpty());
    EXPECT_EQ(f.client.selection, QList<Range> { Range(0, 3) });
}

TEST(TextFinderFind, ACaretTouchingNoWordWithNoWordAfterItBeeps)
{
    // The word ends at 4 and the caret stands at 6, with a blank on either side of it.
    Fixture f(QStringLiteral("word   "), Range(6, 0));
    f.finder.setSearchStringFromSelection(false, false);
    EXPECT_EQ(f.beeps, 1);
    EXPECT_TRUE(f.finder.searchString().isEmpty());
}

} // namespace
