// The annotation view's text, size and background bands.
#include "editor/annotations/editor_annotation_view.h"
#include "editor/annotations/tests/editor_annotation_view_test_support.h"
#include "platform/text/text_storage.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using Type = EditorAnnotationType;

// Measures each row in a new view and compares the composed text in the words of describe(). The
// icon of a later annotation is followed by a no-break space, that of the first by a plain one.
// Icon-only puts a count first and then one icon for each type: two errors and a warning give
// "3[error][warning] ", while a single annotation gets no count.
TEST(EditorAnnotationViewText, CollapsedFormsReadAsExpected)
{
    const struct {
        const char* name;
        QList<std::pair<Type, QString>> annotations;
        bool iconOnly;
        const char* text;
        // True when part of the messages is hidden, be it a second line or, in icon-only form, the
        // whole text. A line break at the very end hides nothing, so "only\n" counts as a single
        // line.
        bool truncated;
        bool canExpand;
    } rows[] = {
        { "two-line message", { { Type::Error, QStringLiteral("first\nsecond") } }, false, "[error] first \u2026   ",
            true, true },
        { "terminated single line", { { Type::Error, QStringLiteral("only\n") } }, false, "[error] only   ", false,
            false },
        { "two annotations", { { Type::Error, QStringLiteral("a") }, { Type::Warning, QStringLiteral("b") } }, false,
            "[error] a   [warning]\u00a0b   ", false, false },
        { "icon-only, three",
            { { Type::Error, QStringLiteral("a") }, { Type::Error, QStringLiteral("b") },
                { Type::Warning, QStringLiteral("c") } },
            true, "3[error][warning] ", true, true },
        { "icon-only, one", { { Type::Warning, QStringLiteral("a") } }, true, "[warning] ", true, true },
    };
    for (const auto& row : rows) {
        AnnotationViewFixture fixture;
        // Set for every row, false included, so that no row relies on the preference's default.
        fixture.setIconOnly(row.iconOnly);
        for (const auto& [type, message] : row.annotations)
            fixture.add(type, message);
        // The short messages fit into 600, so the ellipsis of the first row comes from its hidden
        // second line and not from a lack of width.
        fixture.view->sizeWithMaxWidth(600, true);
        EXPECT_EQ(describe(*fixture.view), QString::fromUtf8(row.text)) << row.name;
        EXPECT_EQ(fixture.view->isTruncated(), row.truncated) << row.name;
        EXPECT_EQ(fixture.view->canExpand(), row.canExpand) << row.name;
    }
}

// A paused annotation takes the view for itself: the error next to it leaves neither icon nor
// count nor text.
TEST(EditorAnnotationViewText, AnExclusiveAnnotationIsShownAloneAndCannotExpand)
{
    AnnotationViewFixture fixture;
    fixture.setIconOnly(true);
    fixture.add(Type::Error, QStringLiteral("an error"));
    // Added after the error, so it is not shown merely for being first. Its second line is hidden
    // and brings the ellipsis, yet the view cannot expand, unlike the two-line error in the table
    // above.
    fixture.add(Type::Paused, QStringLiteral("stopped here\nframe 2"));
    fixture.view->sizeWithMaxWidth(600, true);
    // Icon-only is ignored, and the ellipsis follows the content at once.
    EXPECT_EQ(describe(*fixture.view), QStringLiteral("[paused] stopped here \u2026   "));
    EXPECT_FALSE(fixture.view->canExpand());
    EXPECT_EQ(fixture.view->highestPriorityAnnotation()->type(), Type::Paused);
}

// Expanded, each message line and each explanation gets a line of its own, and the next annotation
// starts on a new one. The same view is then collapsed and measured again, so its text has to be
// composed anew after setExpanded().
TEST(EditorAnnotationViewText, ExpandedShowsEveryLineAndTheExplanations)
{
    AnnotationViewFixture fixture;
    const EditorAnnotationPtr error = fixture.add(Type::Error, QStringLiteral("first\nsecond"));
    error->addAction(EditorAnnotationActionType::Fix, QStringLiteral("Fix"), QStringLiteral("Insert ';'"), QImage(),
        QStringLiteral(";"), { 0, 0 }, 3, nullptr);
    fixture.add(Type::Warning, QStringLiteral("w"));
    fixture.view->setExpanded(true);
    fixture.view->sizeWithMaxWidth(600, false);
    EXPECT_EQ(describe(*fixture.view),
        QStringLiteral("[error] first\nsecond\nInsert ';' [button Fix]   \n[warning]\u00a0w   "));
    // Two message lines, the explanation and the warning make four. It is a lower bound because a
    // line too long for the width would wrap into further fragments.
    EXPECT_GE(fixture.view->numberOfLineFragments(), 4);
    // Collapsed, a fix with an explanation shows its button, and the hidden line makes it expandable.
    fixture.view->setExpanded(false);
    fixture.view->sizeWithMaxWidth(600, false);
    // The hidden line's ellipsis comes after the last content.
    EXPECT_EQ(describe(*fixture.view), QStringLiteral("[error] first [button Fix]   [warning]\u00a0w \u2026   "));
}

// The second message has no line break, so only the width can cut it. The third annotation then
// has no room for its text and is reduced to a count and an icon.
TEST(EditorAnnotationViewText, OverflowInsideTheSecondOfThreeCountsTheThird)
{
    AnnotationViewFixture fixture;
    fixture.add(Type::Error, QStringLiteral("short"));
    fixture.add(Type::Warning, QStringLiteral("a rather long second message that cannot fit in the room"));
    fixture.add(Type::Notice, QStringLiteral("third"));
    // Room for the first annotation and a part of the second.
    const double width = fixture.widthOf(QStringLiteral("[error] short   [warning] a rather long second"));
    // widthOf() takes 11 × 1.2 = 13.2 for each icon and adds 2 × round(2.2) = 4. The ellipsis, the
    // "+1" and the third icon need room too, so the exact place of the cut depends on the font and
    // only the start and the end of the text are checked.
    fixture.view->sizeWithMaxWidth(width, true);
    const QString text = describe(*fixture.view);
    EXPECT_TRUE(fixture.view->isTruncated());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[error] short   [warning]\u00a0a rather"))) << text.toStdString();
    // The cut falls inside the message: an ellipsis, then two blanks, +1 and the third's icon.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\u2026  +1[notice] "))) << text.toStdString();
}

// The replacement swaps the object behind the text and leaves the text alone. The views the
// annotations point to, the view's list, the text attribute and the hit test must name the new
// object, while the composition counter and the display flag stand still.
TEST(EditorAnnotationViewText, AFunctionallyEqualReplacementNeitherComposesNorRedraws)
{
    AnnotationViewFixture fixture;
    const EditorAnnotationPtr old = fixture.add(Type::Error, QStringLiteral("same"));
    fixture.view->sizeWithMaxWidth(300, true);
    fixture.view->displayIfNeeded();
    // A view still waiting to be drawn would make the later needsDisplay() check fail for a reason
    // unrelated to the replacement.
    ASSERT_FALSE(fixture.view->needsDisplay());
    const quint64 compositions = fixture.view->compositionCount();
    const EditorAnnotationPtr again = EditorAnnotation::annotationWithString(QStringLiteral("same"), Type::Error);
    fixture.view->replaceAnnotationWithFunctionallyEqualAnnotation(old, again);
    EXPECT_EQ(fixture.view->compositionCount(), compositions);
    EXPECT_FALSE(fixture.view->needsDisplay());
    EXPECT_EQ(again->view(), fixture.view);
    EXPECT_EQ(old->view(), nullptr);
    EXPECT_EQ(fixture.view->annotations(), QList<EditorAnnotationPtr> { again });
    // The text now refers to the replacement, its icon included.
    TextStorage* storage = fixture.view->textStorage();
    EXPECT_EQ(
        storage->attribute(EditorAnnotationView::AnnotationAttributeName, 0, nullptr).value<EditorAnnotationPtr>(),
        again);
    EXPECT_EQ(fixture.view->hitTest(glyphCentre(*fixture.view, 0)).annotation, again);
}

TEST(EditorAnnotationViewSize, MinimumWidths)
{
    const struct {
        bool wraps;
        int width;
        double expected;
    } rows[] = { { false, 1000, 180 }, { true, 1000, 120 }, { true, 300, 36 } };
    for (const auto& row : rows) {
        EditorInContainer fixture(QSize(row.width, 300), QStringLiteral("text"), row.wraps);
        // Fixes the font before asking, so that the exact widths in the table do not depend on the
        // default one.
        fixture.editor->setFont(testEditorFont(12));
        EXPECT_EQ(EditorAnnotationView::minimumWidthForEditor(*fixture.editor), row.expected)
            << row.wraps << " " << row.width;
    }
}

// Counters are read after the first measure, so any work done by the second one shows as a
// difference.
TEST(EditorAnnotationViewSize, ASecondMeasureAtTheSameWidthDoesNothing)
{
    AnnotationViewFixture fixture;
    fixture.add(Type::Error, QStringLiteral("measure me"));
    const QSizeF first = fixture.view->sizeWithMaxWidth(400, true);
    const quint64 compositions = fixture.view->compositionCount();
    const quint64 measurements = fixture.view->measurementCount();
    // Held against the view's frame: the size returned for a repeated width must be the one the
    // view already has.
    EXPECT_EQ(fixture.view->sizeWithMaxWidth(400, true), fixture.view->frame().size());
    EXPECT_EQ(fixture.view->compositionCount(), compositions);
    EXPECT_EQ(fixture.view->measurementCount(), measurements);
    // Another width measures again; so does a change of the list.
    fixture.view->sizeWithMaxWidth(380, true);
    EXPECT_EQ(fixture.view->measurementCount(), measurements + 1);
    EXPECT_GT(first.width(), 0);
    EXPECT_GE(first.height(), fixture.lineHeight);
    EXPECT_LT(first.height(), 2 * fixture.lineHeight);
}

// Uses a view made by the editor itself, since expanding and collapsing go through the editor and
// the view of AnnotationViewFixture is not among the editor's own.
TEST(EditorAnnotationViewSize, AnExpandedViewAskedForAnotherWidthCollapsesThroughTheEditor)
{
    EditorInContainer fixture(QSize(700, 300), QStringLiteral("line one\nline two\n"));
    Editor& editor = *fixture.editor;
    editor.addAnnotation(
        EditorAnnotation::annotationWithString(QStringLiteral("line one\nline two"), Type::Error), { 0, 4 });
    editor.grab();
    EditorAnnotationView* view = editor.annotationViews().value(0);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->canExpand());
    editor.toggleAnnotationViewExpanded(view);
    ASSERT_TRUE(view->isExpanded());
    // The editor laid it out again at once, expanded.
    const double line = view->lineHeight();
    EXPECT_GE(view->frame().height(), 2 * line);
    // Any width other than the current one would do; 17 less is enough to make the expanded layout
    // invalid. The result must be that of one line, at least one line height and less than two.
    const QSizeF collapsed = view->sizeWithMaxWidth(view->frame().width() - 17, true);
    EXPECT_FALSE(view->isExpanded());
    EXPECT_GE(collapsed.height(), line);
    EXPECT_LT(collapsed.height(), 2 * line);
}

TEST(EditorAnnotationViewSize, AFrameLowerThanTheLinesIsRaised)
{
    AnnotationViewFixture fixture;
    fixture.add(Type::Error, QStringLiteral("one\ntwo\nthree"));
    fixture.view->setExpanded(true);
    const QSizeF size = fixture.view->sizeWithMaxWidth(400, false);
    fixture.view->setFrame(QRectF(QPointF(10, 10), size));
    // Same origin and width as before, only the height drops to a single line, 16, though the
    // message has three. The view must restore the height from its own fragment count.
    fixture.view->setFrame(QRectF(10, 10, size.width(), fixture.lineHeight));
    EXPECT_EQ(fixture.view->frame().height(), fixture.view->numberOfLineFragments() * fixture.lineHeight);
}

// A band joins the next one when both have the same colour. The last band has no next one, so its
// flag is false in every row, even for three warnings.
TEST(EditorAnnotationViewDrawing, EqualColoursJoinTheirBands)
{
    const struct {
        const char* name;
        QList<Type> types;
        QList<bool> joins;
    } rows[] = {
        { "three warnings", { Type::Warning, Type::Warning, Type::Warning }, { true, true, false } },
        { "three colours", { Type::Error, Type::Warning, Type::Notice }, { false, false, false } },
        { "error then two notices", { Type::Error, Type::Notice, Type::Notice }, { false, true, false } },
    };
    for (const auto& row : rows) {
        AnnotationViewFixture fixture;
        for (const Type type : row.types)
            fixture.add(type, QStringLiteral("msg"));
        const QSizeF size = fixture.view->sizeWithMaxWidth(500, true);
        // Makes the frame 40 wider than the text needs. The last band must then reach the right
        // edge of the view and not stop where its text ends.
        fixture.view->setFrame(QRectF(QPointF(), QSizeF(size.width() + 40, size.height())));
        const QList<EditorAnnotationView::Band> bands = fixture.view->backgroundBands();
        // Fatal, because first() and last() below need a list that is not empty.
        ASSERT_EQ(bands.size(), 3) << row.name;
        QList<bool> joins;
        for (const auto& band : bands)
            joins.append(band.joinsNext);
        EXPECT_EQ(joins, row.joins) << row.name;
        EXPECT_EQ(bands.first().rect.left(), 0) << row.name;
        EXPECT_EQ(bands.last().rect.right(), fixture.view->bounds().right()) << row.name;
        EXPECT_GE(bands.first().rect.height(), fixture.lineHeight) << row.name;
    }
}

} // namespace
} // namespace qv
