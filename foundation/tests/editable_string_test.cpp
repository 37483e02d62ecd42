/*
 * Checks how ranges move between an edited string and the text it started from. The tests apply
 * one or more replacements and compare mapped, tracked and edited ranges with positions worked out
 * by hand. Original ranges count in the text before the edits, results in the text after them, and
 * the position given to a later replacement counts in the text as already edited. Policy bits
 * decide what happens when an edit overlaps a range or touches its border, and a shared helper
 * runs tables of such cases against a single edit.
 */
#include "foundation/editable_string.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Policies are raw masks so that one row can combine bits, as 0x8800 does to show that the invalid
// result beats the new-text result.
RangeMutationPolicy policy(unsigned bits)
{
    return RangeMutationPolicy::fromInt(int(bits));
}

struct PolicyCase {
    const char* name;
    Range original;
    unsigned policy;
    Range mapped;
};

// Mapping leaves the string as it is, so the rows share one edit and can stand in any order. A
// failing row prints its name and the rows after it still run.
void expectMappings(const EditableString& s, std::initializer_list<PolicyCase> cases)
{
    for (const PolicyCase& c : cases)
        EXPECT_EQ(s.rangeForOriginalRange(c.original, policy(c.policy)), c.mapped) << c.name;
}

TEST(EditableString, MapsRangesThroughAReplacement)
{
    EditableString s(QStringLiteral("abcdef"));
    // "cd" becomes three units, so the text behind it moves by one and {4, 2} maps to {5, 2}. {1,
    // 2} loses its "c" and keeps "b", {2, 2} has nothing left and is invalid, and {0, 6} encloses
    // the edit and grows to 6 - 2 + 3 = 7.
    s.replaceCharactersInRange({ 2, 2 }, u"XYZ");
    EXPECT_EQ(s.string(), QStringLiteral("abXYZef"));
    struct Case {
        Range original, mapped;
    } cases[] = {
        { { 0, 2 }, { 0, 2 } },
        { { 4, 2 }, { 5, 2 } },
        { { 1, 2 }, { 1, 1 } },
        { { 2, 2 }, Range::invalid() },
        { { 0, 6 }, { 0, 7 } },
        { Range::invalid(), Range::invalid() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.rangeForOriginalRange(c.original), c.mapped) << c.original;
    EXPECT_EQ(s.originalRangeForRange({ 5, 2 }), Range(4, 2));
    EXPECT_EQ(s.rangesForOriginalRanges({ { 0, 2 }, { 4, 2 } }), (QList<Range> { { 0, 2 }, { 5, 2 } }));
    EXPECT_EQ(s.originalRangesForRanges({ { 5, 2 } }), (QList<Range> { { 4, 2 } }));
}

TEST(EditableString, InsertionPolicies)
{
    EditableString s(QStringLiteral("abcdef"));
    // The result is "abcXYdef". An insertion replaces nothing, so the policy matters for ranges
    // that are empty at 3, end at 3 or start at 3. {2, 3} has position 3 inside it and grows to 3
    // + 2 = 5 units unless its policy makes it invalid.
    s.replaceCharactersInRange({ 3, 0 }, u"XY");
    expectMappings(s,
        {
            { "empty stays before", { 3, 0 }, 0, { 3, 0 } },
            { "empty moves after", { 3, 0 }, 0x10, { 5, 0 } },
            { "empty grows", { 3, 0 }, 0x20, { 3, 2 } },
            { "empty invalid", { 3, 0 }, 0x40, Range::invalid() },
            { "end grows", { 1, 2 }, 0x4000, { 1, 4 } },
            { "end stays", { 1, 2 }, 0, { 1, 2 } },
            { "start grows", { 3, 2 }, 0x2000, { 3, 4 } },
            { "start moves", { 3, 2 }, 0, { 5, 2 } },
            { "container grows", { 2, 3 }, 0, { 2, 5 } },
            { "container invalid", { 2, 3 }, 0x8000, Range::invalid() },
        });
}

TEST(EditableString, OverlapAndInsidePolicies)
{
    // "0123456789", (3, 4) replaced by two units.
    EditableString s(QStringLiteral("0123456789"));
    // The result is "012ab789", so units behind the edit move back by two. {5, 4} keeps only "78",
    // now at 5: trimming gives {5, 2}, and extending adds the new "ab" in front for {3, 4}.
    // Shifting keeps the length of 4 and moves the start to 5 - 2 = 3, the same range here.
    s.replaceCharactersInRange({ 3, 4 }, u"ab");
    expectMappings(s,
        {
            { "tail trimmed", { 5, 4 }, 0x1, { 5, 2 } },
            { "tail extended", { 5, 4 }, 0x2, { 3, 4 } },
            { "tail shifted", { 5, 4 }, 0x4, { 3, 4 } },
            { "tail invalid", { 5, 4 }, 0, Range::invalid() },
            { "head trimmed", { 1, 4 }, 0x1, { 1, 2 } },
            { "head extended", { 1, 4 }, 0x2, { 1, 4 } },
            { "head kept", { 1, 4 }, 0x4, { 1, 4 } },
            { "inside becomes new text", { 4, 2 }, 0x800, { 3, 2 } },
            { "touched invalid wins", { 4, 2 }, 0x8800, Range::invalid() },
            { "equal becomes new text", { 3, 4 }, 0x1080, { 3, 2 } },
            { "inside invalid", { 4, 2 }, 0x80, Range::invalid() },
            { "inside unchanged", { 4, 2 }, 0x100, { 4, 2 } },
            { "inside collapses to start", { 4, 2 }, 0x200, { 3, 0 } },
            { "inside collapses to end", { 4, 2 }, 0, { 5, 0 } },
            { "empty at edit start unchanged", { 3, 0 }, 0, { 3, 0 } },
            { "empty at edit end moves", { 7, 0 }, 0, { 5, 0 } },
        });
}

TEST(EditableString, TrackedSelectionFollowsEdits)
{
    EditableString s(QStringLiteral("abcdef"));
    s.setTrackedRange({ 4, 0 }, QStringLiteral("selection"), policy(0x411));
    s.replaceCharactersInRange({ 0, 0 }, u"x");
    EXPECT_EQ(s.trackedRangeForKey(QStringLiteral("selection")), Range(5, 0));
    EXPECT_EQ(s.trackedRangeForKey(QStringLiteral("unknown")), Range::invalid());
    EXPECT_FALSE(s.trackedRangesForKey(QStringLiteral("unknown")));

    // Committing forgets the edits but leaves the tracked range at 5, so the next deletion moves
    // it from there to 4.
    s.commitEditing();
    EXPECT_EQ(s.editCount(), 0);
    s.replaceCharactersInRange({ 0, 1 }, u"");
    EXPECT_EQ(s.trackedRangeForKey(QStringLiteral("selection")), Range(4, 0));
    // Setting no ranges removes the key, and a lookup then answers as it does for a key that was
    // never set.
    s.setTrackedRanges(std::nullopt, QStringLiteral("selection"), {});
    EXPECT_FALSE(s.trackedRangesForKey(QStringLiteral("selection")));
}

TEST(EditableString, RestoreStateUndoesEditsAndTrackedRanges)
{
    QString text = QStringLiteral("hello world");
    // The string is passed by pointer and edited in place, which is why the checks below read the
    // caller's text.
    EditableString s(&text);
    s.setTrackedRange({ 6, 5 }, QStringLiteral("word"), RangeMutation::Trim);
    s.replaceCharactersInRange({ 0, 0 }, u">> ");
    s.saveState();
    // The tracked word stands at {9, 5} here. This edit adds one unit before it and moves it to
    // 10, the next one removes three and moves it to 7, and the last one replaces it whole.
    s.replaceCharactersInRange({ 3, 5 }, u"HELLO!");
    s.replaceCharactersInRange({ 0, 3 }, u"");
    s.replaceCharactersInRange({ 7, 5 }, u"there");
    EXPECT_EQ(text, QStringLiteral("HELLO! there"));
    // Trim has no rule for a range the edit replaced whole: it collapses to the end of the new text.
    EXPECT_EQ(s.trackedRangeForKey(QStringLiteral("word")), Range(12, 0));

    // Only the three edits made since the save are undone. The ">> " put in before it stays, so
    // one edit is left and the word is back at {9, 5}.
    s.restoreState();
    EXPECT_EQ(text, QStringLiteral(">> hello world"));
    EXPECT_EQ(s.editCount(), 1);
    EXPECT_EQ(s.trackedRangeForKey(QStringLiteral("word")), Range(9, 5));
    s.restoreState(); // nothing saved: nothing happens
    EXPECT_EQ(text, QStringLiteral(">> hello world"));

    s.saveState();
    s.replaceCharactersInRange({ 0, 3 }, u"");
    // Discarding keeps the deletion and drops the saved point, so the restore after it has nothing
    // to go back to.
    s.discardSavedState();
    s.restoreState();
    EXPECT_EQ(text, QStringLiteral("hello world"));
}

TEST(EditableString, OriginalStretchesAndNewCharacters)
{
    EditableString s(QStringLiteral("abcdef"));
    s.replaceCharactersInRange({ 2, 1 }, u"XY"); // abXYdef
    // Position 6 counts in "abXYdef", so the "!" lands between "e" and "f". The original stretches
    // left are "ab" at 0, "de" at 4 and "f" at 7.
    s.replaceCharactersInRange({ 6, 0 }, u"!"); // abXYde!f
    QList<Range> runs;
    s.enumerateRangesOfOriginalCharactersInRange({ 0, 8 }, {}, [&](Range r, bool&) { runs.append(r); });
    EXPECT_EQ(runs, (QList<Range> { { 0, 2 }, { 4, 2 }, { 7, 1 } }));
    runs.clear();
    s.enumerateRangesOfOriginalCharactersInRange({ 0, 8 }, StringSearchOption::Backwards, [&](Range r, bool& stop) {
        runs.append(r);
        stop = true;
    });
    EXPECT_EQ(runs, (QList<Range> { { 7, 1 } }));
    EXPECT_FALSE(s.rangeContainsNewCharacters({ 0, 2 }));
    EXPECT_FALSE(s.rangeContainsNewCharacters({ 4, 2 }));
    // One new character is enough: {1, 3} is "bXY", and {4, 4} is "de!f".
    EXPECT_TRUE(s.rangeContainsNewCharacters({ 1, 3 }));
    EXPECT_TRUE(s.rangeContainsNewCharacters({ 4, 4 }));
}

TEST(EditableString, EditedRangeIsTheUnionOfTheEdits)
{
    EditableString s(QStringLiteral("abcdefghij"));
    EXPECT_EQ(s.editedRange(), Range::invalid());
    s.replaceCharactersInRange({ 0, 3 }, u"12345");
    EXPECT_EQ(s.editedRange(), Range(0, 5));
    // The deletion leaves an empty range at 8, which stretches the union from {0, 5} to {0, 8}.
    // The next deletion lies inside the union and shortens it to 7.
    s.replaceCharactersInRange({ 8, 1 }, u"");
    EXPECT_EQ(s.editedRange(), Range(0, 8));
    s.replaceCharactersInRange({ 1, 1 }, u"");
    EXPECT_EQ(s.editedRange(), Range(0, 7));
    EXPECT_THROW(s.replaceCharactersInRange({ 20, 1 }, u""), RangeException);
}

} // namespace
} // namespace qv
