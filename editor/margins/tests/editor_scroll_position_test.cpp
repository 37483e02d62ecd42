/*
 * Checks how a scroll position is tied to the text: a character index plus an offset from the line
 * fragment holding that character. The first tests take positions from points in an editor and
 * compare them with offsets worked out from the container origin and fragment rectangles. The
 * later ones scroll, edit and jump, then read back the clip view's origin, the scroll bar or the
 * stored position. Layout and scrolling are brought up to date first, by
 * ensureLayoutForCharacterRange or settle(), because the rectangles and origins read afterwards
 * depend on them.
 */
#include "editor/view/editor_scroll_position.h"
#include "editor/view/tests/editor_test_support.h"

#include <QScrollBar>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Every line ends in a newline, so the text also has an empty last line: lines(50) gives 51 lines.
QString lines(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    return text;
}

TEST(EditorScrollPositions, PointsAboveOrLeftOfTheTextAnchorToTheFirstFragment)
{
    EditorInContainer fixture(QSize(400, 300), lines(50));
    Editor& editor = *fixture.editor;
    editor.layoutManager()->ensureLayoutForCharacterRange({ 0, 100 });
    const QPointF origin = editor.textContainerOrigin();
    const QRectF first = editor.layoutManager()->lineFragmentRectForGlyphAtIndex(0, nullptr);

    const auto above = EditorScrollPosition::topAnchoredPositionFromEditor(editor, QPointF(0, -30));
    EXPECT_EQ(above.characterIndex, 0);
    EXPECT_EQ(above.anchor, -1);
    // The offset is the point less the container origin and the fragment's top, so a point above
    // the text gives a negative y.
    EXPECT_DOUBLE_EQ(above.offset.y(), -30 - origin.y() - first.y());
    EXPECT_LT(above.offset.y(), 0);

    const auto left = EditorScrollPosition::topAnchoredPositionFromEditor(editor, QPointF(-40, 0));
    EXPECT_DOUBLE_EQ(left.offset.x(), -origin.x() - first.x()) << "x counts as 0";

    // A point inside line 3 anchors to its start, offset by the distance into the fragment.
    const Index line3 = editor.lineLocationForLineIndex(3);
    const QRectF third = editor.layoutManager()->lineFragmentRectForGlyphAtIndex(line3, nullptr);
    // Fragment rectangles are in container coordinates and the point is in the editor's, so the
    // origin is added here; the conversion takes it off again and leaves just the 2.
    const auto inside
        = EditorScrollPosition::topAnchoredPositionFromEditor(editor, third.topLeft() + origin + QPointF(0, 2));
    EXPECT_EQ(inside.characterIndex, line3);
    EXPECT_DOUBLE_EQ(inside.offset.y(), 2);
}

TEST(EditorScrollPositions, AnEmptyTextAnchorsToZeroAndEqualPositionsCompareEqual)
{
    EditorInContainer fixture(QSize(400, 300));
    Editor& editor = *fixture.editor;
    const QPointF origin = editor.textContainerOrigin();
    // With no glyphs there is no ordinary fragment to anchor to, so the extra line fragment takes
    // its place.
    const QRectF extra = editor.layoutManager()->extraLineFragmentRect();
    const auto position = EditorScrollPosition::topAnchoredPositionFromEditor(editor, QPointF(0, 10));
    EXPECT_EQ(position.characterIndex, 0);
    EXPECT_EQ(position.offset, QPointF(0, 10) - origin - extra.topLeft());

    // Index, offset and anchor all count in the comparison; each line below changes just one of
    // them.
    const auto a = EditorScrollPosition::positionWithCharacterIndex(5, QPointF(1, 2), 0);
    EXPECT_EQ(a, EditorScrollPosition::positionWithCharacterIndex(5, QPointF(1, 2), 0));
    EXPECT_NE(a, EditorScrollPosition::positionWithCharacterIndex(5, QPointF(1, 2), 1));
    EXPECT_NE(a, EditorScrollPosition::positionWithCharacterIndex(6, QPointF(1, 2), 0));
    EXPECT_NE(a, EditorScrollPosition::positionWithCharacterIndex(5, QPointF(1, 3), 0));
}

class VetoingEditor : public Editor {
public:
    using Editor::Editor;
    bool veto = false;
    // Returning false keeps the scroll bar from following the clip view; the scroll itself still
    // happens.
    bool reflectScrolledClipView(ClipView*) override { return !veto; }
};

TEST(EditorScrollPositions, AVetoedReflectionLeavesTheScrollBarsWhereTheyWere)
{
    VetoingEditor* vetoing = nullptr;
    // The fixture builds its editor through this callback, which keeps a typed pointer so that the
    // veto can be switched on later.
    EditorInContainer fixture(QSize(400, 300), lines(200), false, [&](QWidget* parent) {
        vetoing = new VetoingEditor(QRectF(0, 0, 400, 300), parent);
        return vetoing;
    });
    QScrollBar* bar = fixture.manager()->scrollView()->verticalScroller();
    vetoing->scrollPoint(QPointF(0, 200));
    fixture.settle();
    // A first scroll without the veto shows that the bar does follow, so the unchanged 200 at the
    // end can be put down to the veto.
    ASSERT_EQ(fixture.clip()->scrollOrigin().y(), 200);
    EXPECT_EQ(bar->value(), 200);
    vetoing->veto = true;
    vetoing->scrollPoint(QPointF(0, 400));
    fixture.settle();
    EXPECT_EQ(fixture.clip()->scrollOrigin().y(), 400);
    EXPECT_EQ(bar->value(), 200);
}

TEST(EditorScrollPositions, TheAnchorMovesWithTheTextAndStaysWithinAReplacement)
{
    EditorInContainer fixture(QSize(400, 300), lines(50));
    Editor& editor = *fixture.editor;
    // An anchor at or past the end of the replaced range moves by the change in length: 50 + (2 -
    // 5) = 47 and 15 - 5 = 10. One inside it is held to the end of the new text: 14 becomes
    // min(14, 10 + 2) = 12, while 11 stays since 10 + 7 lies beyond it.
    const struct {
        Index anchor;
        Range replaced;
        QString replacement;
        Index expected;
    } cases[] = {
        { 50, { 10, 5 }, "ab", 47 },
        { 14, { 10, 5 }, "ab", 12 }, // inside a shrinking replacement: at its end
        { 11, { 10, 5 }, "abcdefg", 11 }, // inside a growing one: unchanged
        { 10, { 10, 5 }, "", 10 }, // at the start: unchanged
        { 15, { 10, 5 }, "", 10 },
        { 3, { 10, 5 }, "", 3 },
    };
    for (const auto& c : cases) {
        editor.setIsProgrammaticTextChange(true);
        // The edits pile up in one editor, but the anchor is set afresh for each case and the text
        // stays far longer than the ranges used.
        editor.setScrollPosition({ c.anchor, QPointF(0, 0), -1 });
        editor.performTextChangeInRange(c.replaced, c.replacement);
        EXPECT_EQ(editor.scrollPosition().characterIndex, c.expected) << c.anchor;
        editor.setIsProgrammaticTextChange(false);
        fixture.settle();
    }
}

// Jumping to a line far away in a long text, as Go to Line does, puts that line in the middle of the view.
TEST(EditorScrollPositions, JumpingToALineFarAwayCentresIt)
{
    EditorInContainer fixture(QSize(600, 400), lines(100000));
    Editor& editor = *fixture.editor;
    fixture.container->show();
    fixture.settle();
    // The jumps go far down, back up near the start, then almost to the end, so both directions
    // are covered.
    for (const Index line : { Index(49999), Index(120), Index(99990) }) {
        editor.jumpToRange(editor.lineRangeForLineIndex(line), false, true, false);
        fixture.settle();
        const QRectF visible = editor.visibleRect();
        const Index start = editor.lineLocationForLineIndex(line);
        const QRectF fragment = editor.layoutManager()->lineFragmentRectForGlyphAtIndex(start, nullptr, true).translated(
            editor.textContainerOrigin());
        ASSERT_TRUE(visible.top() <= fragment.top() && fragment.bottom() <= visible.bottom()) << line << " visible " << visible.top() << ".." << visible.bottom()
                                                << " line " << fragment.top() << ".." << fragment.bottom();
        if (line == 99990)
            continue; // near the end the view cannot scroll far enough to centre it
        // Centring is accepted to within one line's height.
        EXPECT_NEAR(fragment.center().y(), visible.center().y(), fragment.height()) << line;
        EXPECT_EQ(editor.selectedRanges(), QList<Range> { editor.lineRangeForLineIndex(line) });
    }
}

} // namespace
} // namespace qv
