/*
 * Tests how a TextFinder takes text, search ranges, selection and matching types from its client,
 * and when it forgets what it took. Small fake clients answer the finder's questions and count how
 * often they are asked. The editor-like one also sends the change notes a real editor would, since
 * the finder learns of edits and selection changes through them. Searches go through one helper
 * that feeds the finder's text and string ranges to the static matcher.
 */
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_client.h"

#include <gtest/gtest.h>

using namespace qv;
using T = TextFinderMatchingType;

namespace {

// A client that hands its text over in pieces, the first ending at a search boundary, the second not.
class PieceClient : public TextFinderClient {
public:
    std::optional<Index> stringLength() const override { return 9; }
    std::optional<TextFinderStringPiece> stringAtIndex(Index index) const override
    {
        // Mutable because the query is const; the test uses the count to see how many pieces were
        // fetched.
        ++asked;
        // Rounds down to the start of the piece holding the index, so 4 gives 3 and the piece
        // "def".
        const Index start = index / 3 * 3;
        return TextFinderStringPiece { m_text.mid(start, 3), Range(start, 3), start != 3 };
    }
    mutable int asked = 0;

private:
    QString m_text = QStringLiteral("abcdefghi");
};

// An editor-like client: its text, a selection, string ranges per type, and the finder's notes.
class EditorLikeClient : public TextFinderClient {
public:
    explicit EditorLikeClient(TextFinder& finder)
        : m_finder(finder)
    {
    }
    std::optional<QString> string() const override
    {
        // Counts how often the finder really fetches the text, which is how the caching test tells
        // a cached answer from a new one.
        ++reads;
        return text;
    }
    std::optional<QList<Range>> selectedRanges() const override { return selection; }
    bool canSetSelectedRanges() const override { return true; }
    bool setSelectedRanges(const QList<Range>& ranges) override
    {
        selection = ranges;
        // Sent even when the finder itself set the selection, as an editor would do, so the finder
        // has to tell its own change from the user's.
        m_finder.noteClientSelectionDidChange();
        return true;
    }
    std::optional<RangeArray> searchRangesForMatchingType(
        const TextFinder&, T type, const QString&, const RangeArray& proposed) const override
    {
        // An empty array leaves nothing to search, whereas std::nullopt below leaves the proposed
        // ranges in force.
        if (noRangesForType && type == *noRangesForType)
            return RangeArray();
        return std::nullopt;
    }
    void userSelects(const QList<Range>& ranges)
    {
        selection = ranges;
        m_finder.noteClientSelectionDidChange();
    }
    void edit(const QString& newText)
    {
        // The note must come before the assignment: it announces a coming change, and the finder
        // drops its text and matches on it.
        m_finder.noteClientStringWillChange();
        text = newText;
    }

    QString text = QStringLiteral("one two one");
    QList<Range> selection { Range(0, 0) };
    std::optional<T> noRangesForType;
    mutable int reads = 0;

private:
    TextFinder& m_finder;
};

// Reads the matches from the matcher's return value, not from finder.matches(). The string ranges
// depend on the finder's current matching type, so a test that passes another type here sets it on
// the finder too.
RangeArray findAll(TextFinder& finder, const QString& search, T type = T::Contains)
{
    const QString& text = finder.string();
    return TextFinder::matchesInRanges(RangeArray { Range(0, text.size()) }, text, finder.stringRanges(), search,
        type, false, 0, false, nullptr, nullptr, finder.client());
}

} // namespace

TEST(TextFinderClientProtocol, PiecesJoinUntilASearchBoundary)
{
    TextFinder finder;
    PieceClient client;
    finder.setClient(&client);
    // This client offers no whole string, only pieces, so the joined text is available through
    // string() alone.
    EXPECT_EQ(finder.clientString(), std::nullopt);
    EXPECT_EQ(finder.string(), QStringLiteral("abcdefghi"));
    // "abc" ends at a boundary and stands alone; "def" does not, so "ghi" joins it and the second
    // range is 6 long.
    EXPECT_EQ(finder.stringRanges().ranges(), QList<Range>({ { 0, 3 }, { 3, 6 } }));
    // One request for each piece: asking for the text and then for its ranges did not fetch
    // anything twice.
    EXPECT_EQ(client.asked, 3);
    // No match across the boundary after the first piece; across the second it is one text.
    EXPECT_TRUE(findAll(finder, "cd").isEmpty());
    // "f" closes the second piece and "g" opens the third, so the match at 5 exists only because
    // the two were joined.
    EXPECT_EQ(findAll(finder, "fg", T::RegularExpression).ranges(), QList<Range>({ { 5, 2 } }));
}

TEST(TextFinderClientProtocol, WithoutTextOrStringRangesNothingIsFound)
{
    TextFinder finder;
    TextFinderClient silent;
    finder.setClient(&silent);
    EXPECT_EQ(finder.string(), QString());
    EXPECT_TRUE(findAll(finder, "a").isEmpty());

    TextFinder noClient;
    EXPECT_EQ(noClient.string(), QString());

    EditorLikeClient client(finder);
    client.noRangesForType = T::RegularExpression;
    finder.setClient(&client);
    // Makes the next search ask the new client for its text, whatever the finder held before.
    finder.noteClientStringWillChange();
    EXPECT_EQ(findAll(finder, "one").count(), 2);
    // The text stays the same here; the change of type alone must bring new string ranges.
    finder.setMatchingType(T::RegularExpression);
    EXPECT_TRUE(finder.stringRanges().isEmpty());
    EXPECT_TRUE(findAll(finder, "one", T::RegularExpression).isEmpty());
    finder.setMatchingType(T::Contains);
    // The empty answer belonged to the other type only: back on Contains, the range covers all 11
    // characters of "one two one".
    EXPECT_EQ(finder.stringRanges().ranges(), QList<Range>({ { 0, 11 } }));
}

TEST(TextFinderClientProtocol, TheTextIsCachedUntilTheClientSaysItWillChange)
{
    TextFinder finder;
    EditorLikeClient client(finder);
    finder.setClient(&client);
    EXPECT_EQ(findAll(finder, "one").count(), 2);
    EXPECT_EQ(findAll(finder, "two").count(), 1);
    // Two searches, one read: the second used the text kept from the first.
    EXPECT_EQ(client.reads, 1);

    // Stores matches marked complete, so that the edit has something to discard.
    finder.setMatches(RangeArray { Range(0, 3) }, {}, true);
    client.edit(QStringLiteral("two two"));
    EXPECT_EQ(finder.clientString(), std::nullopt);
    EXPECT_TRUE(finder.matches().isEmpty());
    EXPECT_FALSE(finder.hasCompleteMatches());
    EXPECT_EQ(findAll(finder, "two").count(), 2);
    // One read for each version of the text, the second made by the search after the edit and not
    // by the edit itself.
    EXPECT_EQ(client.reads, 2);
}

TEST(TextFinderClientProtocol, OnlyTheUsersSelectionChangeResetsFindAndSelect)
{
    TextFinder finder;
    EditorLikeClient client(finder);
    finder.setClient(&client);
    finder.setFindAndSelectLatestSelection(Range(0, 3));
    finder.setIncrementalMatchRanges(RangeArray { Range(0, 3), Range(8, 3) });

    // The client sends its selection note from inside this call, while the finder is updating, so
    // the find-and-select state and the incremental ranges must survive.
    finder.setClientSelectedRanges({ Range(0, 3), Range(8, 3) });
    EXPECT_EQ(client.selection, QList<Range>({ { 0, 3 }, { 8, 3 } }));
    EXPECT_TRUE(finder.isFindAndSelectActive());
    EXPECT_EQ(finder.incrementalMatchRanges().count(), 2);
    EXPECT_FALSE(finder.isUpdatingClientSelection());

    // The ranges equal those already selected, which shows that the note itself causes the reset
    // and not a difference in the selection.
    client.userSelects({ Range(0, 3), Range(8, 3) });
    EXPECT_FALSE(finder.isFindAndSelectActive());
    EXPECT_TRUE(finder.incrementalMatchRanges().isEmpty());

    // A text change resets it as well.
    finder.setFindAndSelectLatestSelection(Range(0, 3));
    client.edit(QStringLiteral("x"));
    EXPECT_FALSE(finder.isFindAndSelectActive());
}

TEST(TextFinderClientProtocol, TheSelectionFindStartsFrom)
{
    TextFinder finder;
    EXPECT_EQ(finder.selectedRange(), Range(0, 0));
    EditorLikeClient client(finder);
    finder.setClient(&client);
    client.selection = { Range(4, 3), Range(8, 3) };
    // With several ranges selected, the first one counts.
    EXPECT_EQ(finder.selectedRange(), Range(4, 3));
}

namespace {

class TypesClient : public TextFinderClient {
public:
    std::optional<QList<T>> allowedMatchingTypes(const TextFinder&, const QList<T>& proposed) const override
    {
        // Keeps two of the proposed types and swaps them, so the test sees both the filtering and
        // the client's order. It needs at least two proposals.
        return QList<T> { proposed.at(1), proposed.at(0) };
    }
    std::optional<QString> titleForMatchingType(const TextFinder&, T type) const override
    {
        if (type == T::RegularExpression)
            return QStringLiteral("Pattern");
        return std::nullopt;
    }
};

} // namespace

TEST(TextFinderClientProtocol, MatchingTypesAndTheirTitles)
{
    TextFinder finder;
    EXPECT_EQ(finder.matchingTypes(),
        QList<T>({ T::Contains, T::RegularExpression, T::FullWord, T::StartsWith, T::EndsWith, T::FlexibleWhitespace }));
    EXPECT_EQ(finder.matchingTypeTitles().size(), 6);
    // Without a client there is no title to ask for, and the entry is a null string, not a missing
    // one.
    EXPECT_TRUE(finder.matchingTypeTitles().first().isNull());

    TypesClient client;
    finder.setClient(&client);
    EXPECT_EQ(finder.matchingTypes(), QList<T>({ T::RegularExpression, T::Contains }));
    // Titles line up with the types by index; the type the client gave no title for keeps its
    // place with a null string.
    EXPECT_EQ(finder.matchingTypeTitles(), QList<QString>({ QStringLiteral("Pattern"), QString() }));
}

TEST(TextFinderClientProtocol, SearchRecordsCompareFieldByField)
{
    TextFinderSearch a;
    a.searchString = QStringLiteral("x");
    TextFinderSearch b = a;
    EXPECT_EQ(a, b);
    TextFinder finder;
    b.createdBy = &finder;
    EXPECT_FALSE(a == b);
    // Starts again from an equal copy, so that only the finalized flag differs in the last check.
    b = a;
    b.finalized = true;
    EXPECT_FALSE(a == b);
}
