/*
 * Pins down how a scoped text storage groups edits, keeps parsed scopes and unparsed holes per
 * key, and compares attributes. Tests mostly build a fixture that installs a digit-run parser,
 * fills the storage and records delegate calls, then they edit and inspect those records. Holes
 * stay in a key's info until a resolve call parses them, so tests that look at scopes resolve
 * first. The string tests work on the backing string directly, without a storage or parser.
 */
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Syntax = QStringLiteral("syntax");
const QString Token = QStringLiteral("token");

// Members are destroyed in reverse order, so the storage goes first, while the delegate it points
// to and the shared parser still exist. Keep the storage declared last.
struct StorageFixture {
    InstalledParser<DigitsParser> parser;
    RecordingDelegate delegate;
    ScopedTextStorage storage;

    explicit StorageFixture(const QString& text)
    {
        // The text goes in before the delegate is attached, so this first insertion is not among
        // the recorded calls and tests start with empty records.
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.setDelegate(&delegate);
    }
};

} // namespace

// The insertion of "ab" at 10 adds 2 and the deletion at 2 removes 3, giving a change of -1. The
// deletion also moves "ab" from 10 to 7, so the delivered range runs from 2 to 9, length 7. The
// pending range read inside the group is one character longer than the delivered one.
TEST(ScopedTextStorage, EditsOfOneGroupReachTheDelegateOnceMerged)
{
    StorageFixture f(QString(100, u'x'));
    f.storage.beginEditing();
    f.storage.replaceCharactersInRange({ 10, 0 }, QStringLiteral("ab"));
    f.storage.replaceCharactersInRange({ 2, 3 }, QString());
    EXPECT_EQ(f.storage.editedCharRange(), Range(2, 8));
    EXPECT_EQ(f.storage.changeInLength(), -1);
    EXPECT_TRUE(f.delegate.processed.empty());
    f.storage.endEditing();

    const auto edits = f.delegate.characterEdits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].charRange, Range(2, 7));
    EXPECT_EQ(edits[0].attrsRange, Range(2, 7));
    EXPECT_EQ(edits[0].change, -1);
    // Processing also resets the pending state; a range left over here would be merged into the
    // next group.
    EXPECT_FALSE(f.storage.editedRange().isValid());
    EXPECT_EQ(f.storage.editingCounter(), 0u);
}

TEST(ScopedTextStorage, AnEditOutsideAGroupIsProcessedBeforeTheCallReturns)
{
    StorageFixture f(QStringLiteral("hello"));
    f.storage.replaceCharactersInRange({ 5, 0 }, QStringLiteral(" world"));
    const auto edits = f.delegate.characterEdits();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].charRange, Range(5, 6));
    EXPECT_EQ(edits[0].change, 6);
    EXPECT_EQ(f.storage.string().toQString(), QStringLiteral("hello world"));
}

// A refusal has to leave three things untouched: the characters, the resolved state of the key,
// and the delegate's records.
TEST(ScopedTextStorage, AVetoedReplacementChangesNothing)
{
    StorageFixture f(QStringLiteral("one\ntwo\n"));
    f.storage.addScopesForKey(Syntax, QStringLiteral("source.test"), {}, ScopesOption::LineHoles, {});
    // With the holes resolved and the records cleared beforehand, a hole or a call seen after the
    // veto can come only from the refused replacement.
    f.storage.resolveHolesForKey(Syntax, { 0, f.storage.length() });
    f.delegate.clear();
    f.delegate.veto = true;
    f.storage.replaceCharactersInRange({ 0, 3 }, QStringLiteral("zero"));
    EXPECT_EQ(f.storage.string().toQString(), QStringLiteral("one\ntwo\n"));
    EXPECT_TRUE(f.storage.scopesInfoForKey(Syntax)->holes().isEmpty());
    EXPECT_TRUE(f.delegate.processed.empty());
    EXPECT_TRUE(f.delegate.invalidated.empty());
}

// In a text of 3 characters, {2, 2} ends at 4 and {4, 0} starts past the end, so both throw even
// though the second is empty. {1, 0} with no change in length is in bounds but leaves the mask at
// 0 and processes nothing.
TEST(ScopedTextStorage, RecordingRejectsRangesOutsideTheTextAndIgnoresEmptyEdits)
{
    StorageFixture f(QStringLiteral("abc"));
    EXPECT_THROW(f.storage.edited(TextStorage::EditedAttributes, { 2, 2 }, 0), RangeException);
    EXPECT_THROW(f.storage.edited(TextStorage::EditedAttributes, { 4, 0 }, 0), RangeException);
    f.storage.edited(TextStorage::EditedAttributes, { 1, 0 }, 0);
    EXPECT_EQ(f.storage.editedMask(), 0);
    EXPECT_EQ(f.storage.editingCounter(), 0u);
    EXPECT_TRUE(f.delegate.processed.empty());
    EXPECT_THROW(f.storage.replaceCharactersInRange({ 2, 5 }, QStringLiteral("x")), RangeException);
    // The throwing replacement must not leave the nesting raised, since later edits would then
    // stay pending as if inside an open group.
    EXPECT_EQ(f.storage.editingCounter(), 0u);
}

TEST(ScopedTextStorage, ReAddingAKeyMovesItLastAndMakesTheWholeTextAHole)
{
    StorageFixture f(QStringLiteral("int x = 42;\n"));
    f.storage.addScopesForKey(
        Syntax, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles, {});
    f.storage.addScopesForKey(
        Token, std::nullopt, { { ForegroundColorAttributeName, 2 } }, ScopesOption::ScopeWordHoles, {});
    f.storage.resolveHolesInRange({ 0, f.storage.length() }, nullptr);
    // The digits parser ignores "int" and "x", so "42" is the one scope.
    ASSERT_EQ(f.storage.scopesInfoForKey(Syntax)->scopes().count(), 1);
    EXPECT_EQ(f.storage.firstHoleLocation(), NotFound);
    EXPECT_EQ(f.storage.scopesInfoForKey(Token)->grammarName(), QStringLiteral("!u"));

    f.delegate.clear();
    f.storage.addScopesForKey(
        Syntax, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles, {});
    EXPECT_EQ(f.storage.scopesKeys(), QStringList({ Token, Syntax }));
    const ScopesInfoPtr info = f.storage.scopesInfoForKey(Syntax);
    // The earlier scope for "42" is gone and all 12 characters, newline included, await parsing
    // again.
    EXPECT_EQ(info->holes(), QList<ScopesHole>({ { { 0, 12 }, 0 } }));
    EXPECT_TRUE(info->scopes().isEmpty());
    // The removal of the old key is reported, then the new key's whole text.
    ASSERT_EQ(f.delegate.invalidated.size(), 2u);
    EXPECT_EQ(f.delegate.invalidated[1].keys, QStringList { Syntax });
    EXPECT_EQ(f.delegate.invalidated[1].range, Range(0, 12));
    // Re-adding one key leaves the attributes stored for the other key alone.
    EXPECT_EQ(f.storage.scopesKeysAndAttributes().value(Token).value(ForegroundColorAttributeName), 2);
}

TEST(ScopedTextStorage, RemovingAKeyOthersDependOnTurnsTheirTextIntoHoles)
{
    StorageFixture f(QStringLiteral("abc 12\n"));
    f.storage.addScopesForKey(Syntax, QStringLiteral("source.test"), {}, 0, {});
    auto dependency = std::make_shared<ScopesDependency>();
    // The key passed to compile ties the selector to the syntax scopes. That is how adding the
    // dependent key below links the two in both directions.
    dependency->selector = ScopeSelector::compile(QStringLiteral("constant"), Syntax);
    f.storage.addScopesForKey(QStringLiteral("indentation"), QStringLiteral("source.test"), {}, 0, { dependency });
    EXPECT_EQ(f.storage.scopesInfoForKey(Syntax)->dependentScopes(), QStringList { QStringLiteral("indentation") });
    EXPECT_EQ(f.storage.dependencyScopesForKey(QStringLiteral("indentation")), QStringList { Syntax });
    EXPECT_EQ(f.storage.dependencyScopesForKey(Syntax), QStringList());
    f.storage.resolveHolesInRange({ 0, f.storage.length() }, nullptr);
    ASSERT_EQ(f.storage.firstHoleLocation(), NotFound);

    f.storage.removeScopesForKey(Syntax);
    const ScopesInfoPtr indentation = f.storage.scopesInfoForKey(QStringLiteral("indentation"));
    // Removal drops the dependency as well as the key. What was parsed with its help can no longer
    // stand, so all 7 characters become one hole.
    EXPECT_TRUE(indentation->dependencies().isEmpty());
    EXPECT_EQ(indentation->holes(), QList<ScopesHole>({ { { 0, 7 }, 0 } }));
    // Removing an unknown key is a no-op rather than an error.
    f.storage.removeScopesForKey(QStringLiteral("unknown"));
    EXPECT_EQ(f.storage.scopesKeys(), QStringList { QStringLiteral("indentation") });
}

TEST(ScopedTextStorage, CharacterAtIndexAnswersZeroAtTheEndAlsoThroughTheStringWhileAnEditIsPending)
{
    StorageFixture f(QStringLiteral("abcdef"));
    // The index equal to the length is accepted and answers 0.
    EXPECT_EQ(f.storage.characterAtIndex(6), 0);
    EXPECT_EQ(f.storage.characterAtIndex(5), u'f');

    f.storage.beginEditing();
    // Leaves "abc", so index 5, valid before the edit, now lies beyond the end.
    f.storage.replaceCharactersInRange({ 3, 3 }, QString());
    // A reader holding a position from before the edit.
    EXPECT_EQ(f.storage.string().characterAtIndex(5), 0);
    EXPECT_EQ(f.storage.string().characterAtIndex(2), u'c');
    f.storage.endEditing();
    // The leniency lasts as long as the edit is pending; once the group has closed, the same stale
    // index throws.
    EXPECT_THROW(f.storage.string().characterAtIndex(5), RangeException);
}

TEST(ScopedTextStorage, NonEditingBlockProcessesPendingEditsAndRestoresTheNesting)
{
    StorageFixture f(QStringLiteral("abc"));
    for (int i = 0; i < 3; ++i)
        f.storage.beginEditing();
    f.storage.replaceCharactersInRange({ 3, 0 }, QStringLiteral("d"));
    EXPECT_TRUE(f.storage.isEditing());
    std::size_t seenInBlock = 0;
    // A starting value that the block cannot report, so the 0 checked below proves that it ran and
    // saw no nesting.
    quint64 depthInBlock = 99;
    // The block sees the storage as if no group were open: the pending insertion has been
    // delivered and the depth is 0. Afterwards the depth is back at 3, so the three endEditing
    // calls below still balance.
    f.storage.performNonEditingBlock([&] {
        seenInBlock = f.delegate.characterEdits().size();
        depthInBlock = f.storage.editingCounter();
    });
    EXPECT_EQ(seenInBlock, 1u);
    EXPECT_EQ(depthInBlock, 0u);
    EXPECT_EQ(f.storage.editingCounter(), 3u);
    // False means that nothing was pending, because the block above had already flushed the
    // insertion. After the next replacement the same call returns true.
    EXPECT_FALSE(f.storage.performIntermediateProcessEditing());
    f.storage.replaceCharactersInRange({ 0, 1 }, QString());
    EXPECT_TRUE(f.storage.performIntermediateProcessEditing());
    EXPECT_EQ(f.storage.editingCounter(), 3u);
    EXPECT_EQ(f.delegate.characterEdits().size(), 2u);
    for (int i = 0; i < 3; ++i)
        f.storage.endEditing();
    // Closing the groups delivers nothing more, as both edits were processed while they were open.
    EXPECT_EQ(f.delegate.characterEdits().size(), 2u);
}

TEST(ScopedTextStorage, AnAttributeChangeInsideTheCharacterRangeIsReportedOnce)
{
    StorageFixture f(QStringLiteral("abcdef"));
    f.storage.beginEditing();
    f.storage.replaceCharactersInRange({ 0, 6 }, QStringLiteral("ABCDEF"));
    // {2, 1} lies within the replaced {0, 6}, so it is absorbed into that edit and does not cause
    // a second call.
    f.storage.setAttributes({ { QStringLiteral("custom"), 1 } }, { 2, 1 });
    f.storage.endEditing();
    ASSERT_EQ(f.delegate.processed.size(), 1u);
    EXPECT_EQ(f.delegate.processed[0].charRange, Range(0, 6));
    EXPECT_EQ(f.delegate.processed[0].attrsRange, Range(0, 6));
}

TEST(ScopedTextStorage, AttributeChangesOfComposedTextReportOnlyWhatDiffers)
{
    StorageFixture f(QStringLiteral("abcdefgh"));
    // Composes the attributes up front so that the changes below have something to be compared
    // with; the records of doing so are then cleared.
    f.storage.generateCachedAttributesInRange({ 0, 8 });
    f.delegate.clear();
    f.storage.beginEditing();
    f.storage.setAttributes({ { BackgroundColorAttributeName, QColor(Qt::red) } }, { 2, 2 });
    f.storage.setAttributes({ { KernAttributeName, 2.0 } }, { 5, 1 });
    f.storage.endEditing();
    // The background colour needs a redraw but no new layout, so it arrives as a display range.
    // Kerning moves glyphs, so {5, 1} is processed as an attribute edit with no character range.
    EXPECT_EQ(f.delegate.redisplayed, std::vector<Range>({ { 2, 2 } }));
    ASSERT_EQ(f.delegate.processed.size(), 1u);
    EXPECT_FALSE(f.delegate.processed[0].charRange.isValid());
    EXPECT_EQ(f.delegate.processed[0].attrsRange, Range(5, 1));
}

TEST(ScopedTextStorage, DifferingRangesSeparateLayoutFromDisplay)
{
    AttributesRunArray before;
    AttributesRunArray after;
    // Builds a separate attributes object on each call, so equal runs in the two arrays are equal
    // by value and not by pointer.
    const auto set = [](AttributesRunArray& array, Range range, Attributes attributes) {
        array.setValue(std::make_shared<const Attributes>(std::move(attributes)), range);
    };
    set(before, { 0, 10 }, { { ForegroundColorAttributeName, QColor(Qt::black) } });
    set(after, { 0, 10 }, { { ForegroundColorAttributeName, QColor(Qt::black) } });
    set(after, { 2, 2 }, { { ForegroundColorAttributeName, QColor(Qt::blue) } });
    set(after, { 6, 1 }, { { ForegroundColorAttributeName, QColor(Qt::black) }, { LigatureAttributeName, 0 } });
    // Position 8 now has no attributes in one array and a colour in the other, which counts as a
    // layout difference.
    after.removeRange({ 8, 1 });
    RangeArray display;
    RangeArray layout;
    ScopedTextStorage::getDifferingAttributeRanges(&display, &layout, { 0, 10 }, before, after);
    EXPECT_EQ(display, RangeArray({ { 2, 2 } }));
    EXPECT_EQ(layout, RangeArray({ { 6, 1 }, { 8, 1 } }));
}

TEST(ScopedTextStorage, StorageWithoutDelegateParsesPrivately)
{
    // Set up without the fixture, which would attach a delegate.
    InstalledParser<DigitsParser> parser;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("a 1 b 22"));
    storage.addScopesForKey(Syntax, QStringLiteral("source.test"), {}, 0, {});
    EXPECT_TRUE(storage.resolveHolesForKey(Syntax, { 0, storage.length() }));
    std::vector<Range> numbers;
    storage.enumerateScopesForKey(
        Syntax, u"constant.numeric", [&](const ScopePtr& s, Index, bool&) { numbers.push_back(s->range()); });
    // In "a 1 b 22" the digit runs start at 2 and 6.
    EXPECT_EQ(numbers, std::vector<Range>({ { 2, 1 }, { 6, 2 } }));
}

namespace {

// A proxy target for characterAtIndex that answers in upper case, reading the string itself.
class UpperCaseTarget : public QObject, public StringProxyTarget {
public:
    explicit UpperCaseTarget(const ScopedTextStorageString& string)
        : m_string(string)
    {
    }
    // Reads through the very string that routes here. That inner read has to reach the stored
    // characters; if it were routed back, the two would call each other without end.
    char16_t characterAtIndex(Index index) const override
    {
        ++calls;
        return QChar::toUpper(m_string.characterAtIndex(index));
    }
    // Mutable because the counting happens in a const override.
    mutable int calls = 0;

private:
    // Not owned: the string must outlive the target.
    const ScopedTextStorageString& m_string;
};

} // namespace

TEST(ScopedTextStorageString, RoutesToALiveTargetThatReachesTheStringItself)
{
    ScopedTextStorageString string(UTF8String(QStringLiteral("abc")));
    auto target = std::make_unique<UpperCaseTarget>(string);
    string.addTarget(target.get(), StringProxySelector::CharacterAtIndex);
    EXPECT_EQ(string.characterAtIndex(1), u'B');
    // A single call shows that the target's own read was not routed back to it.
    EXPECT_EQ(target->calls, 1);

    QObject other;
    // Removing an object that was never added leaves the registered target in place.
    string.removeTarget(&other, StringProxySelector::CharacterAtIndex);
    EXPECT_EQ(string.characterAtIndex(2), u'C');

    // The target is destroyed without being removed first; the next read falls back to the stored
    // lower-case character.
    target.reset();
    EXPECT_EQ(string.characterAtIndex(2), u'c');
}

TEST(ScopedTextStorageString, LineAndParagraphRangesFromTheBytesAgreeWithTheTextStringOnes)
{
    // Every terminator (U+2028 and U+0085 end lines, not paragraphs), a CRLF split by the range, an empty
    // last line, long ASCII runs, non-ASCII text, and a gap left in the bytes by an edit in a line.
    ScopedTextStorageString string(UTF8String(QStringLiteral("ab\r\ncd\ref\n\u00E9g\u2028h\u2029i\u0085j0123456789")
        + QString::fromUcs4(U"\U0001F600") + QStringLiteral("k\r\n\n")));
    // Splits the line "ef" into "exyf", which puts the gap in the middle of a line.
    string.insertString(QStringLiteral("xy"), 8);
    const TextString& generic = string;
    // Covers each start up to and including the end of the text, with lengths from 0 to 4, so
    // empty ranges and ranges that begin or end between \r and \n are tried.
    for (Index location = 0; location <= string.length(); ++location)
        for (Index length = 0; location + length <= string.length() && length <= 4; ++length) {
            SCOPED_TRACE(testing::Message() << location << ", " << length);
            EXPECT_EQ(string.lineRangeForRange({ location, length }), generic.lineRangeForRange({ location, length }));
            // The string's paragraphs against TextString's own reading of them.
            Index start = 0, end = 0;
            // The qualified name calls the base implementation directly, bypassing an override, so
            // the comparison is with independent code.
            generic.TextString::getParagraphStart(&start, &end, nullptr, { location, length });
            EXPECT_EQ(string.paragraphRangeForRange({ location, length }), Range(start, end - start));
        }
}

TEST(ScopedTextStorage, DescriptionShortensLongTexts)
{
    StorageFixture f(QString(300, u'x'));
    f.storage.addScopesForKey(Syntax, QStringLiteral("source.test"), {}, 0, {});
    const QString description = f.storage.description();
    // Of 300 characters, 255 are shown, followed by an ellipsis (U+2026). The check for 256 in a
    // row rules out a later cut.
    EXPECT_TRUE(description.contains(QString(255, u'x') + QChar(0x2026) + u'\n'));
    EXPECT_FALSE(description.contains(QString(256, u'x')));
    EXPECT_TRUE(description.contains(QStringLiteral("key = syntax")));
    EXPECT_TRUE(description.contains(QStringLiteral("{range = {0, 300}; delta = 0}")));

    // Exactly at the limit: 255 characters are printed whole, with the newline directly after
    // them.
    StorageFixture g(QString(255, u'y'));
    EXPECT_TRUE(g.storage.description().contains(QString(255, u'y') + u'\n'));
}

TEST(ScopedTextStorage, PerformBlockReportsWhatTheBlockThrows)
{
    bool after = false;
    // The exception must not leave performBlock, or the test would fail here and the second block
    // would not run.
    ScopedTextStorage::performBlock([] { throw std::runtime_error("boom"); });
    ScopedTextStorage::performBlock([&] { after = true; });
    EXPECT_TRUE(after);
}
