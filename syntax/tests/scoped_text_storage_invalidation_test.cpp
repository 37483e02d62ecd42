/*
 * Checks how a key's holes, the stretches whose scopes are out of date, are made, moved, merged
 * and reported when text is edited or a range is invalidated. The fixture parses the whole text
 * first, so the holes seen afterwards come from the test's own steps. Nothing is parsed again
 * after that, so holes pile up from step to step and their order matters. Several tests also
 * compare what the delegate heard with the hole list. The last tests call the static functions
 * that widen a range to lines or words, or map it to scope positions.
 */
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Key = QStringLiteral("syntax");

// A storage holding `text` with one key whose scopes are parsed, so that it starts without holes.
struct ParsedStorage {
    // Members are destroyed in reverse order, so the parser and the delegate outlive the storage,
    // which was given the delegate's address.
    InstalledParser<DigitsParser> parser;
    RecordingDelegate delegate;
    ScopedTextStorage storage;
    ScopesInfoPtr info;

    ParsedStorage(const QString& text, qint64 options)
    {
        // The text goes in before the delegate is set and the key exists, so this insertion is not
        // recorded. What adding and parsing the key report is dropped by the clear() at the end.
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.setDelegate(&delegate);
        storage.addScopesForKey(Key, QStringLiteral("source.test"), {}, options, {});
        storage.resolveHolesForKey(Key, { 0, storage.length() });
        info = storage.scopesInfoForKey(Key);
        delegate.clear();
    }
    QList<ScopesHole> holes() const { return info->holes(); }
    void invalidate(Range range) { storage.invalidateScopesForKey(Key, range); }
};

// Each tuple is location, length and delta. The delta is the number of characters that edits added
// to the text in the hole: typing 5 gives 5, deleting 2 gives -2, and invalidating without an edit
// gives 0.
QList<ScopesHole> holesAt(std::initializer_list<std::tuple<Index, Index, Index>> holes)
{
    QList<ScopesHole> list;
    for (const auto& [location, length, delta] : holes)
        list.append({ { location, length }, delta });
    return list;
}

} // namespace

TEST(ScopedTextStorageInvalidation, InsertionMovesLaterHolesAndAbsorbsThoseWithinTheMergeDistance)
{
    struct Case {
        const char* name;
        Index first;
        QList<ScopesHole> expected;
    };
    // Typing 5 characters at 100 makes a hole 100..105 and moves later holes by 5. The one at 500
    // moves to 505, 400 past the new hole, and stays apart. The one at 300 becomes 305..315, only
    // 200 away, so the two join as 100..315: length 215, delta 5 + 0.
    const Case cases[] = {
        { "far hole moves", 500, holesAt({ { 100, 5, 5 }, { 505, 10, 0 }, { 905, 10, 0 }, { 1305, 10, 0 } }) },
        { "near hole is absorbed", 300, holesAt({ { 100, 215, 5 }, { 705, 10, 0 }, { 1105, 10, 0 } }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedStorage s(linesOfText(40, 50), ScopesOption::LineHoles);
        // Holes of 10 characters every 400 leave gaps of 390, too wide to merge, so the edit
        // starts from three separate holes.
        for (Index k = 0; k < 3; ++k)
            s.invalidate({ c.first + 400 * k, 10 });
        ASSERT_EQ(s.holes().size(), 3);
        s.storage.replaceCharactersInRange({ 100, 0 }, QStringLiteral("12345"));
        EXPECT_EQ(s.holes(), c.expected);
    }
}

TEST(ScopedTextStorageInvalidation, TypingAtTheStartMakesAHoleAtZero)
{
    ParsedStorage s(linesOfText(10, 20), 0);
    s.invalidate({ 120, 5 });
    s.delegate.clear();
    s.storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("x"));
    EXPECT_EQ(s.holes(), holesAt({ { 0, 1, 1 }, { 121, 5, 0 } }));
    ASSERT_EQ(s.delegate.invalidated.size(), 1u);
    // The reported range has the length from before the edit: the new hole's length 1 less the
    // change 1 gives 0.
    EXPECT_EQ(s.delegate.invalidated[0].range, Range(0, 0));
    EXPECT_EQ(s.delegate.invalidated[0].change, 1);
}

TEST(ScopedTextStorageInvalidation, MoreThanTwentyHolesMergeWithinFourThousandCharacters)
{
    for (const int existing : { 20, 21 }) {
        SCOPED_TRACE(existing);
        ParsedStorage s(QString(10000, u'x'), 0);
        for (Index k = 0; k < existing; ++k)
            s.invalidate({ 100 * k + 50, 1 });
        ASSERT_EQ(s.holes().size(), existing);
        s.invalidate({ 5000, 1 });
        // The limit looks at the holes present before the new one is added. With 20 of them, the
        // hole at 5000 stays separate although the last one, at 1950, is well within 4096
        // characters.
        if (existing == 20) {
            EXPECT_EQ(s.holes().size(), 21);
        } else {
            // Holes ending at or after 5000 - 4096 = 904 are absorbed: 950 .. 2050.
            ASSERT_EQ(s.holes().size(), 10);
            // The merged hole runs from 950 to the end of the new one at 5001, hence the length
            // 4051. The nine holes from 50 to 850 stay, which makes ten in all.
            EXPECT_EQ(s.holes().last(), (ScopesHole { { 950, 4051 }, 0 }));
            EXPECT_EQ(s.holes()[8].range.location, 850);
        }
    }
}

TEST(ScopedTextStorageInvalidation, ADeletionSwallowingHolesSumsTheirDeltas)
{
    ParsedStorage s(QString(100, u'x'), 0);
    s.storage.replaceCharactersInRange({ 70, 0 }, QStringLiteral("abc"));
    s.invalidate({ 50, 10 });
    ASSERT_EQ(s.holes(), holesAt({ { 50, 10, 0 }, { 70, 3, 3 } }));
    s.delegate.clear();
    // The deletion covers 45..72: all of the hole 50..60 and two of the three characters of
    // 70..73. One character of the latter is left and lands at 45. The delta is 0 + 3 - 27 = -24.
    s.storage.replaceCharactersInRange({ 45, 27 }, QString());
    EXPECT_EQ(s.holes(), holesAt({ { 45, 1, -24 } }));
    ASSERT_EQ(s.delegate.invalidated.size(), 1u);
    // The absorbed extent is reported, with the edit's change taken out of the new hole's length.
    EXPECT_EQ(s.delegate.invalidated[0].range, Range(45, 28));
    EXPECT_EQ(s.delegate.invalidated[0].change, -27);
}

TEST(ScopedTextStorageInvalidation, FirstHoleLocationIgnoresAHoleAtTheEnd)
{
    ParsedStorage s(QString(20, u'x'), 0);
    // Deleting the last 5 of 20 characters leaves an empty hole at 15, the new end of the text.
    // The lookup for one key still gives its location, while the lookup over the storage skips it
    // because no text follows it.
    s.storage.replaceCharactersInRange({ 15, 5 }, QString());
    EXPECT_EQ(s.storage.firstHoleLocationForKey(Key), 15);
    EXPECT_EQ(s.storage.firstHoleLocation(), NotFound);
    s.invalidate({ 3, 2 });
    EXPECT_EQ(s.storage.firstHoleLocation(), 3);
}

TEST(ScopedTextStorageInvalidation, TypedTextTakesTheAttributesOfTheCharacterBefore)
{
    ParsedStorage s(QStringLiteral("abcdef"), 0);
    const auto red
        = std::make_shared<const Attributes>(Attributes { { ForegroundColorAttributeName, QColor(Qt::red) } });
    s.info->scopesAttributes().setValue(red, { 0, 3 });
    s.storage.replaceCharactersInRange({ 3, 0 }, QStringLiteral("xy"));
    Range run;
    // Shared pointers compare by address, so the typed characters must carry the very same
    // attributes object. Index 4 is the typed "y", and the run grows from 0..3 to 0..5.
    EXPECT_EQ(s.info->scopesAttributes().valueAtIndex(4, &run), red);
    EXPECT_EQ(run, Range(0, 5));
}

TEST(ScopedTextStorageInvalidation, LineHolesTakeTheNextLineAndLinesAfterScopesEndingAtALineStart)
{
    ParsedStorage s(linesOfText(4, 10), ScopesOption::LineHoles);
    const UTF8String& text = s.storage.string();
    EXPECT_EQ(ScopedTextStorage::holeStartForRange({ 15, 0 }, *s.info, text), 10);
    EXPECT_EQ(ScopedTextStorage::holeEndForRange({ 12, 2 }, *s.info, text, 40), 20);
    // A range ending exactly at a line end takes the next line.
    EXPECT_EQ(ScopedTextStorage::holeEndForRange({ 0, 10 }, *s.info, text, 40), 20);

    ScopePtr block = Scope::scopeWithName(ScopeName::scopeNameWithString(u"meta.block"), { 0, 10 }, {});
    block->setEndMatchIsStartOfLine(true);
    s.info->scopes().beginEditing();
    s.info->scopes().addScope(block);
    s.info->scopes().endEditing();
    EXPECT_EQ(ScopedTextStorage::holeEndForRange({ 0, 5 }, *s.info, text, 40), 20);
}

TEST(ScopedTextStorageInvalidation, WordHolesSnapToTheTokenAndTheWordCharactersAround)
{
    ParsedStorage s(QStringLiteral("alpha betaxyz gamma"), ScopesOption::ScopeWordHoles);
    ScopePtr token = Scope::manualScopeWithName(u"variable", { 6, 4 }, 0);
    token->setIsWord(true);
    s.info->scopes().beginEditing();
    s.info->scopes().addScope(token);
    s.info->scopes().endEditing();
    const UTF8String& text = s.storage.string();
    // Position 8 is inside the token "beta" at 6..10. The range first takes the token, then the
    // word characters "xyz" that touch it, and ends at the space at 13.
    EXPECT_EQ(ScopedTextStorage::holeRangeForRange({ 8, 0 }, s.info.get(), text, text.length()), Range(6, 7));
    // Outside any token the range stays as it is.
    EXPECT_EQ(ScopedTextStorage::holeRangeForRange({ 15, 1 }, s.info.get(), text, text.length()), Range(15, 1));
}

TEST(ScopedTextStorageInvalidation, ScopesPositionsSubtractTheDeltasOfHolesBefore)
{
    ParsedStorage s(QString(100, u'x'), 0);
    s.storage.replaceCharactersInRange({ 10, 0 }, QStringLiteral("abcd"));
    s.storage.replaceCharactersInRange({ 50, 2 }, QString());
    ASSERT_EQ(s.holes(), holesAt({ { 10, 4, 4 }, { 50, 0, -2 } }));
    // Scopes keep the positions they had before the unresolved edits. The start 20 has only the
    // first hole before it: 20 - 4 = 16. The end 60 has both: 60 - (4 - 2) = 58. The length is
    // therefore 58 - 16 = 42.
    EXPECT_EQ(ScopedTextStorage::scopesRangeForStringRange({ 20, 40 }, *s.info), Range(16, 42));
    EXPECT_EQ(ScopedTextStorage::scopesRangeForStringRange({ 5, 3 }, *s.info), Range(5, 3));
}
