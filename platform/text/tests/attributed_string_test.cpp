/*
 * Checks how attributed strings split, join and carry their attribute runs through edits,
 * substrings and copies, and that bad ranges throw. The tests for runs and inserted text compare
 * the whole string through describe(), which writes each run in brackets, so a wrong border shows
 * up as a different text.
 */
#include "platform/text/attributed_string.h"

#include <QColor>
#include <gtest/gtest.h>

namespace qv {
namespace {

// "runs" of an attributed string as text: each run's text and the sorted names and values.
QString describe(const AttributedString& string)
{
    QString out;
    string.enumerateAttributes({ 0, string.length() }, AttributeEnumerationOption::None,
        [&](const Attributes& attributes, Range range, bool*) {
            out += "[" + string.string().substringWithRange(range);
            for (auto it = attributes.begin(); it != attributes.end(); ++it)
                out += " " + it.key() + "=" + it.value().toString();
            out += "]";
        });
    return out;
}

TEST(AttributedString, RunsMergeAndSplit)
{
    AttributedStringValue s("abcdef");
    s.addAttribute("k", 1, { 1, 2 });
    // Touches the run before it and has the same value, so the two become one.
    s.addAttribute("k", 1, { 3, 1 });
    EXPECT_EQ(describe(s), "[a][bcd k=1][ef]");
    // Covers "cde" and so splits "bcd" after its first letter.
    s.addAttribute("m", 2, { 2, 3 });
    EXPECT_EQ(describe(s), "[a][b k=1][cd k=1 m=2][e m=2][f]");
    // The range includes letters without "k", which is allowed. Runs left with equal attributes
    // join again.
    s.removeAttribute("k", { 0, 6 });
    EXPECT_EQ(describe(s), "[ab][cde m=2][f]");
    Range effective;
    // Index 3 is the "d" in "cde", whose run starts at 2 and is 3 long.
    EXPECT_EQ(s.attribute("m", 3, &effective), QVariant(2));
    EXPECT_EQ(effective, Range(2, 3));
}

TEST(AttributedString, InsertedTextTakesTheAttributesBeforeIt)
{
    AttributedStringValue s("abcd");
    s.addAttribute("k", 1, { 0, 2 });
    s.mutableString().insertString("XY", 2); // after 'b': takes k=1
    s.mutableString().insertString("Z", 0); // at the start: takes the first character's
    EXPECT_EQ(describe(s), "[ZabXY k=1][cd]");
    // Removes "abXY" from "ZabXYcd".
    s.mutableString().deleteCharactersInRange({ 1, 4 });
    EXPECT_EQ(describe(s), "[Z k=1][cd]");
    s.deleteCharactersInRange({ 0, 3 });
    EXPECT_EQ(s.length(), 0);
    // The emptied string has no neighbour to take attributes from; appending must still work.
    s.mutableString().appendString("new");
    EXPECT_EQ(s.qString(), "new");
}

TEST(AttributedString, LongestEffectiveRangeJoinsRunsWithinTheLimit)
{
    AttributedStringValue s("aaaa");
    s.setAttributes({ { "k", 1 }, { "m", 1 } }, { 0, 2 });
    s.setAttributes({ { "k", 1 } }, { 2, 2 });
    Range longest;
    // The runs differ in "m", but just "k" is asked for, so both count as one range.
    EXPECT_EQ(s.attribute("k", 0, &longest, { 0, 4 }), QVariant(1));
    EXPECT_EQ(longest, Range(0, 4));
    // The limit covers indexes 1 and 2, on either side of the run border, and cuts the range at
    // both ends.
    s.attribute("k", 2, &longest, { 1, 2 });
    EXPECT_EQ(longest, Range(1, 2));
}

TEST(AttributedString, SubstringsAndEquality)
{
    AttributedStringValue s("hello world");
    s.addAttribute(ForegroundColorAttributeName, QColor(Qt::red), { 6, 5 });
    // Takes "o wo", so the red that began at 6 now begins at 2.
    const AttributedStringValue sub = s.attributedSubstringFromRange({ 4, 4 });
    EXPECT_EQ(sub.qString(), "o wo");
    EXPECT_EQ(sub.attribute(ForegroundColorAttributeName, 2, nullptr).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(sub.attribute(ForegroundColorAttributeName, 1, nullptr).isValid());

    AttributedStringValue copy = s;
    EXPECT_TRUE(copy == s);
    // Changes the copy alone. The texts stay equal, so the attributes must count in the
    // comparison.
    copy.addAttribute("x", 1, { 0, 1 });
    EXPECT_FALSE(copy == s);

    AttributedStringValue other;
    other.appendAttributedString(sub);
    other.appendAttributedString(sub);
    // The uncoloured "o " of the second piece keeps the two red runs apart.
    EXPECT_EQ(describe(other).count("NSColor"), 2);
}

TEST(AttributedString, MisuseThrowsRangeException)
{
    AttributedStringValue s("abc");
    // The length itself is not a valid index; the last one is 2.
    EXPECT_THROW(s.attributesAtIndex(3, nullptr), RangeException);
    EXPECT_THROW(s.setAttributes({}, { 2, 2 }), RangeException);
    // Even an empty range throws when it starts beyond the end.
    EXPECT_THROW(s.addAttribute("k", 1, { 4, 0 }), RangeException);
    EXPECT_THROW(s.attributedSubstringFromRange({ 1, 3 }), RangeException);
}

} // namespace
} // namespace qv
