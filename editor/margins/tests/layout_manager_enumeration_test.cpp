/*
 * Checks how ranges of text are found from glyph ranges and from rectangles. Each test lays out a
 * short text in full, then compares the ranges passed to the callbacks, or returned for a
 * rectangle, with ones counted by hand. Ranges are a start and a length, so a zero length marks a
 * place between characters.
 */
#include "editor/margins/layout_manager_enumeration.h"
#include "editor/view/tests/editor_test_support.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// Owns an editor whose text is laid out before the constructor returns, so tests can measure at
// once. The very large container keeps lines from wrapping, which makes one fragment per line.
struct Laid {
    Editor editor;
    explicit Laid(const QString& text)
    {
        editor.textContainer()->setSize(QSizeF(TextContainer::LargeDimension, TextContainer::LargeDimension));
        editor.setFont(testEditorFont());
        editor.setString(text);
        LayoutManager* lm = editor.layoutManager();
        lm->ensureLayoutForCharacterRange({ 0, lm->numberOfGlyphs() });
    }
    LayoutManager& lm() { return *editor.layoutManager(); }
    TextContainer* container() { return editor.textContainer(); }
    // Gathers the reported ranges in order; the stop flag is left alone, so the walk runs to its
    // end.
    QList<Range> ranges(QRectF rect, bool usedRectsOnly, bool includeNewlines)
    {
        QList<Range> found;
        enumerateCharacterRangesInBoundingRect(
            lm(), rect, container(), usedRectsOnly, includeNewlines, [&](Range range, bool*) { found.append(range); });
        return found;
    }
    QRectF fragment(Index index) { return lm().lineFragmentRectForGlyphAtIndex(index, nullptr); }
};

TEST(LayoutManagerEnumeration, AnEmptyTextReportsItsExtraFragmentOnceAndEveryRectGivesTheStart)
{
    Laid laid { QString() };
    int calls = 0;
    // An empty text has no glyphs, yet its extra fragment is still reported, with the range (0,
    // 0).
    enumerateLineFragmentsForGlyphRange(
        laid.lm(), { 0, 0 }, true, [&](QRectF rect, QRectF, TextContainer*, Range range, bool* stop) {
            ++calls;
            EXPECT_EQ(rect, laid.lm().extraLineFragmentRect());
            EXPECT_EQ(range, Range(0, 0));
            *stop = true;
        });
    EXPECT_EQ(calls, 1);
    for (const QRectF rect : { QRectF(0, 0, 50, 10), QRectF(0, -100, 10, 10), QRectF(0, 500, 10, 10) })
        EXPECT_EQ(characterRangeForBoundingRect(laid.lm(), rect, laid.container()), Range(0, 0));
}

TEST(LayoutManagerEnumeration, FragmentsOfARangeAndNothingPastTheText)
{
    Laid laid(QStringLiteral("one\ntwo\nthree"));
    QList<Range> seen;
    auto walk = [&](Range range, bool noLayout) {
        seen.clear();
        enumerateLineFragmentsForGlyphRange(laid.lm(), range, noLayout,
            [&](QRectF, QRectF, TextContainer*, Range glyphs, bool*) { seen.append(glyphs); });
        return seen;
    };
    // The fragments are {0, 4}, {4, 4} and {8, 5}. Glyphs 2 to 6 touch the first two, and each is
    // reported whole rather than cut to the range asked for.
    EXPECT_EQ(walk({ 2, 5 }, false), (QList<Range> { { 0, 4 }, { 4, 4 } }));
    EXPECT_EQ(walk({ 5, 0 }, true), (QList<Range> { { 4, 4 } })); // the one fragment holding it
    EXPECT_TRUE(walk({ 20, 0 }, false).isEmpty()); // past the last glyph, not the end of the text
    int calls = 0;
    // The range spans all three fragments, so a single call shows that setting stop ends the walk.
    enumerateLineFragmentsForGlyphRange(
        laid.lm(), { 0, 13 }, false, [&](QRectF, QRectF, TextContainer*, Range, bool* stop) {
            ++calls;
            *stop = true;
        });
    EXPECT_EQ(calls, 1);
}

TEST(LayoutManagerEnumeration, RectanglesAboveAndBelowTheText)
{
    Laid laid(QStringLiteral("alpha\nbeta"));
    const QRectF above(0, -50, 100, 10);
    const QRectF below(0, 5000, 100, 10);
    // A rectangle that misses the text gives an empty range at the nearer end: 0 above, and 10,
    // the text's length, below. With usedRectsOnly set, nothing is reported.
    EXPECT_EQ(laid.ranges(above, false, true), QList<Range> { Range(0, 0) });
    EXPECT_EQ(laid.ranges(below, false, true), QList<Range> { Range(10, 0) });
    EXPECT_TRUE(laid.ranges(above, true, true).isEmpty());
    EXPECT_TRUE(laid.ranges(below, true, true).isEmpty());
    EXPECT_EQ(characterRangeForBoundingRect(laid.lm(), below, laid.container()), Range(10, 0));
}

TEST(LayoutManagerEnumeration, AZeroWidthRectMidWordGivesTheNearestBoundary)
{
    Laid laid(QStringLiteral("abcdef\nnext"));
    const QRectF line = laid.fragment(0);
    // Glyph 2 is the "c", so c is its left edge and the boundaries on either side of it are 2 and
    // 3.
    const double c = laid.lm().boundingRectForGlyphRange({ 2, 1 }, laid.container()).left();
    const double width = laid.lm().boundingRectForGlyphRange({ 2, 1 }, laid.container()).width();
    // Left quarter of "c": before it; right quarter: after it.
    EXPECT_EQ(laid.ranges(QRectF(c + width * 0.25, line.top() + 1, 0, 1), false, false), QList<Range> { Range(2, 0) });
    EXPECT_EQ(laid.ranges(QRectF(c + width * 0.75, line.top() + 1, 0, 1), false, false), QList<Range> { Range(3, 0) });
}

TEST(LayoutManagerEnumeration, NewlinesAreTakenInOnlyWhenAsked)
{
    Laid laid(QStringLiteral("abc\ndef\n"));
    const QRectF line = laid.fragment(0);
    // One point inside the "b", so the range starts at 1. From there "bc" has length 2, and the
    // newline makes it 3.
    const double start = laid.lm().boundingRectForGlyphRange({ 1, 1 }, laid.container()).left() + 1;
    const QRectF pastEnd(start, line.top() + 1, 500, 2);
    EXPECT_EQ(laid.ranges(pastEnd, false, true), QList<Range> { Range(1, 3) });
    EXPECT_EQ(laid.ranges(pastEnd, false, false), QList<Range> { Range(1, 2) });
    // A rectangle that covers the whole text reaches the empty line after the final newline.
    EXPECT_EQ(characterRangeForBoundingRect(laid.lm(), QRectF(0, 0, 1000, 1000), laid.container()), Range(0, 8));
}

} // namespace
} // namespace qv
