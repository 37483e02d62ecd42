#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/tests/editor_test_support.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Type = EditorAnnotationType;

// A view that wants a fixed width and can always expand.
class FakeView : public EditorAnnotationView {
public:
    explicit FakeView(Editor& editor)
        : EditorAnnotationView(&editor)
    {
    }
    bool canExpand() const override { return true; }
    QSizeF sizeWithMaxWidth(double maxWidth, bool) override
    {
        lastMaxWidth = maxWidth;
        return { std::min(maxWidth, 80.0), lineHeight() };
    }
    void flash(Editor*) override { ++flashes; }

    double lastMaxWidth = 0;
    int flashes = 0;
};

class CountingEditor : public Editor {
public:
    using Editor::Editor;
    void scrollSelectionToVisible() override
    {
        ++scrolls;
        Editor::scrollSelectionToVisible();
    }
    int scrolls = 0;
};

class AnnotationLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        EditorAnnotationView::setFactory([](Editor& editor) { return new FakeView(editor); });
    }
    void TearDown() override { EditorAnnotationView::setFactory({}); }

    static EditorAnnotationPtr make(Type type, const char* message = "m")
    {
        return EditorAnnotation::annotationWithString(QString::fromUtf8(message), type);
    }
    // Draws the editor, which lays out the lines it shows.
    static void draw(Editor& editor) { editor.grab(); }
};

TEST_F(AnnotationLayout, OneViewPerLineHoldsTheErrorFirstThenWarningsInInsertionOrder)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("a b c d\nnext"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr firstWarning = make(Type::Warning);
    const EditorAnnotationPtr error = make(Type::Error);
    const EditorAnnotationPtr secondWarning = make(Type::Warning);
    editor.addAnnotation(firstWarning, { 0, 1 });
    editor.addAnnotation(error, { 4, 1 });
    editor.addAnnotation(secondWarning, { 2, 1 });
    draw(editor);
    ASSERT_EQ(editor.annotationViews().size(), 1);
    EditorAnnotationView* view = editor.annotationViews().value(0);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->annotations(), (QList<EditorAnnotationPtr> { error, firstWarning, secondWarning }));
    EXPECT_EQ(error->view(), view);
    EXPECT_TRUE(view->widget()->isVisible() || !fixture.container->isVisible());

    // An edit that moves an annotation to another line takes it to that line's view.
    editor.performTextChangeInRange({ 3, 0 }, QStringLiteral("\n")); // "a b\n c d\nnext": the error moves down
    editor.endEditorEventGrouping();
    draw(editor);
    EXPECT_EQ(
        editor.annotationViews().value(0)->annotations(), (QList<EditorAnnotationPtr> { firstWarning, secondWarning }));
    ASSERT_NE(editor.annotationViews().value(1), nullptr);
    EXPECT_EQ(editor.annotationViews().value(1)->annotations(), QList<EditorAnnotationPtr> { error });
}

TEST_F(AnnotationLayout, InsideAGroupNothingIsLaidOutAndClosingItWaitsForEachLineOnce)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("one\ntwo\nthree\n"));
    Editor& editor = *fixture.editor;
    int markerUpdates = 0;
    QObject::connect(&editor, &Editor::annotationMarkersNeedUpdate, [&] { ++markerUpdates; });
    editor.beginAnnotationLayoutGrouping();
    editor.beginAnnotationLayoutGrouping();
    editor.addAnnotation(make(Type::Error), { 0, 1 });
    editor.addAnnotation(make(Type::Warning), { 1, 1 });
    editor.addAnnotation(make(Type::Warning), { 4, 1 });
    editor.addAnnotation(make(Type::Notice), { 8, 1 });
    EXPECT_TRUE(editor.annotationViews().isEmpty());
    EXPECT_EQ(editor.annotationLayoutLines(), (QList<Index> { 0, 1, 2 }));
    draw(editor); // drawing inside the group only adds the lines it shows
    EXPECT_TRUE(editor.annotationViews().isEmpty());
    editor.endAnnotationLayoutGrouping();
    EXPECT_EQ(markerUpdates, 0);
    EXPECT_TRUE(editor.annotationViews().isEmpty());
    editor.endAnnotationLayoutGrouping();
    EXPECT_EQ(markerUpdates, 1);
    // Outside drawing the lines wait for the next pass, each once.
    EXPECT_EQ(editor.annotationLayoutLines(), (QList<Index> { 0, 1, 2, 3 }));
    EXPECT_TRUE(editor.annotationViews().isEmpty());
    draw(editor);
    EXPECT_TRUE(editor.annotationLayoutLines().isEmpty());
    EXPECT_EQ(editor.annotationViews().keys(), (QList<Index> { 0, 1, 2 }));
    EXPECT_EQ(editor.annotationViews().value(0)->annotations().size(), 2);

    // Removing the last annotation of a line without animation takes its view away at once.
    editor.preferences()->setPreference(QStringLiteral("diagnosticsAnimate"), false, true);
    editor.removeAnnotation(editor.annotationViews().value(2)->annotations().first());
    draw(editor);
    EXPECT_EQ(editor.annotationViews().keys(), (QList<Index> { 0, 1 }));
    EXPECT_EQ(editor.annotations().size(), 3);
}

TEST_F(AnnotationLayout, HeldMarkersAreUpdatedOnceWhenTheLastHoldEnds)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("one\ntwo\nthree\nfour\n"));
    Editor& editor = *fixture.editor;
    int markerUpdates = 0;
    QObject::connect(&editor, &Editor::annotationMarkersNeedUpdate, [&] { ++markerUpdates; });
    editor.beginHoldingAnnotationMarkers();
    editor.beginHoldingAnnotationMarkers();
    for (const Range range : { Range(0, 1), Range(4, 1) }) { // two batches, as a long answer's slices
        editor.beginAnnotationLayoutGrouping();
        editor.addAnnotation(make(Type::Warning), range);
        editor.endAnnotationLayoutGrouping();
    }
    editor.addAnnotation(make(Type::Error), { 8, 1 }); // outside a group too
    editor.endHoldingAnnotationMarkers();
    EXPECT_EQ(markerUpdates, 0);
    editor.endHoldingAnnotationMarkers();
    EXPECT_EQ(markerUpdates, 1);
    editor.endHoldingAnnotationMarkers(); // one end too many changes nothing
    EXPECT_EQ(markerUpdates, 1);
    // Lines 0-2 wait for the next paint, and still do after a later group laid out line 3.
    EXPECT_EQ(editor.annotationLayoutLines(), (QList<Index> { 0, 1, 2 }));
    editor.beginAnnotationLayoutGrouping();
    editor.addAnnotation(make(Type::Notice), { 14, 1 });
    editor.endAnnotationLayoutGrouping();
    EXPECT_EQ(markerUpdates, 2);
    EXPECT_EQ(editor.annotationLayoutLines(), (QList<Index> { 0, 1, 2, 3 }));
    draw(editor);
    EXPECT_EQ(editor.annotationViews().keys(), (QList<Index> { 0, 1, 2, 3 }));
}

TEST_F(AnnotationLayout, AWrappedLineShowsItsViewAfterTheLastFragmentWhenThatLeavesRoom)
{
    EditorInContainer fixture(QSize(300, 300), QString(), true);
    Editor& editor = *fixture.editor;
    editor.setString(QString(QStringLiteral("word ")).repeated(20) + QStringLiteral("end\nnext"));
    fixture.settle();
    LayoutManager* lm = editor.layoutManager();
    lm->ensureLayoutForCharacterRange({ 0, editor.textLength() });
    QList<QRectF> fragments;
    lm->enumerateLineFragmentsForGlyphRange(
        { 0, 103 }, [&](QRectF, QRectF used, TextContainer*, Range, bool*) { fragments.append(used); });
    ASSERT_GE(fragments.size(), 2);
    editor.addAnnotation(make(Type::Error), { 0, 4 });
    draw(editor);
    EditorAnnotationView* view = editor.annotationViews().value(0);
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(view->frame().y(), fragments.last().y() + editor.textContainerOrigin().y());
    // It sits at the right edge of the visible area.
    const QRectF visible = editor.visibleRect();
    EXPECT_NEAR(view->frame().right(), std::min(visible.right(), editor.frame().width()), 0.5);
}

TEST_F(AnnotationLayout, ANewViewOverTheCaretScrollsTheSelectionIntoView)
{
    CountingEditor* counting = nullptr;
    EditorInContainer fixture(QSize(400, 200), QString(), false, [&](QWidget* parent) {
        counting = new CountingEditor(QRectF(0, 0, 400, 200), parent);
        return counting;
    });
    Editor& editor = *fixture.editor;
    const QString line = QString(QStringLiteral("x")).repeated(200);
    editor.setString(line + QStringLiteral("\n") + line);
    fixture.settle();
    // A caret near the right edge of the visible area, where the view will go.
    const Index caret = editor.characterIndexForEditorPoint(
        QPointF(editor.visibleRect().right() - 20, editor.textContainerOrigin().y() + 2), true);
    editor.setSelectedRange({ caret, 0 });
    editor.endEditorEventGrouping();
    counting->scrolls = 0;
    editor.addAnnotation(make(Type::Error), { 0, 1 });
    draw(editor);
    QApplication::processEvents();
    EXPECT_GE(counting->scrolls, 1);

    // A caret on another line is left alone.
    editor.setSelectedRange({ 205, 0 });
    editor.endEditorEventGrouping();
    counting->scrolls = 0;
    editor.removeAllAnnotations();
    draw(editor);
    editor.addAnnotation(make(Type::Error), { 0, 1 });
    draw(editor);
    QApplication::processEvents();
    EXPECT_EQ(counting->scrolls, 0);
}

TEST_F(AnnotationLayout, ExpandingOneViewCollapsesTheOthersAndFlashesIt)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("one\ntwo\n"));
    Editor& editor = *fixture.editor;
    editor.addAnnotation(make(Type::Error), { 0, 1 });
    editor.addAnnotation(make(Type::Error), { 4, 1 });
    draw(editor);
    auto* first = dynamic_cast<FakeView*>(editor.annotationViews().value(0));
    auto* second = dynamic_cast<FakeView*>(editor.annotationViews().value(1));
    ASSERT_TRUE(first && second);
    editor.toggleAnnotationViewExpanded(first);
    EXPECT_TRUE(first->isExpanded());
    editor.toggleAnnotationViewExpanded(second);
    EXPECT_TRUE(second->isExpanded());
    EXPECT_FALSE(first->isExpanded());
    QApplication::processEvents();
    EXPECT_EQ(first->flashes, 1);
    EXPECT_EQ(second->flashes, 1);
    // An edit collapses every expanded view.
    editor.performTextChangeInRange({ 8, 0 }, QStringLiteral("x"));
    EXPECT_FALSE(second->isExpanded());
}

TEST_F(AnnotationLayout, ANarrowEditorStillOffersTheMinimumWidth)
{
    EditorInContainer fixture(QSize(120, 200), QStringLiteral("a much longer line than the editor is wide\n"));
    Editor& editor = *fixture.editor;
    editor.addAnnotation(make(Type::Error), { 0, 1 });
    draw(editor);
    auto* view = dynamic_cast<FakeView*>(editor.annotationViews().value(0));
    ASSERT_NE(view, nullptr);
    const double minimum = EditorAnnotationView::minimumWidthForEditor(editor);
    EXPECT_EQ(minimum, std::round(editor.font().pointSizeF() * 15));
    // The inset is at least the line height; what is left of the minimum width is offered.
    EXPECT_GE(view->lastMaxWidth, minimum - std::max(std::round(0.05 * minimum), view->lineHeight()) - 1);
}


// Lint passes over a long file seen at its top, each answering every line again: the annotations of the
// lines never drawn have nothing to animate them away and leave at once, so the set holds one pass's
// worth however many passes come, while the drawn lines show the latest pass's.
TEST_F(AnnotationLayout, RemovedAnnotationsOfLinesNotShownLeaveTheSetAtOnce)
{
    constexpr int Lines = 3000;
    QString text;
    for (int line = 0; line < Lines; ++line)
        text += QStringLiteral("    int v%1 = %1;\n").arg(line);
    EditorInContainer fixture(QSize(600, 300), text);
    fixture.container->show();
    Editor& editor = *fixture.editor;
    QList<EditorAnnotationPtr> previous;
    for (int pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass);
        QList<EditorAnnotationPtr> made;
        editor.beginAnnotationLayoutGrouping();
        for (const EditorAnnotationPtr& annotation : std::as_const(previous))
            editor.removeAnnotation(annotation);
        for (int line = 0; line < Lines; ++line) {
            made.append(make(Type::Warning));
            editor.addAnnotation(made.last(), { editor.lineRangeForLineIndex(line).location + 8, 2 });
        }
        editor.endAnnotationLayoutGrouping();
        fixture.container->grab();
        EXPECT_EQ(editor.annotations().size(), Lines);
        previous = made;
    }
    const QMap<Index, EditorAnnotationView*> views = editor.annotationViews();
    ASSERT_FALSE(views.isEmpty());
    EXPECT_EQ(views.firstKey(), 0);
    EXPECT_LT(views.lastKey(), 100); // only the lines on screen
    for (auto it = views.constBegin(); it != views.constEnd(); ++it)
        EXPECT_EQ(it.value()->annotations(), QList<EditorAnnotationPtr> { previous.at(it.key()) }) << it.key();
    EXPECT_EQ(editor.annotations(), previous);

    // An edit's rules remove the unshown ones they reach at once too, and the look-up still finds the rest.
    const Index far = editor.lineRangeForLineIndex(2000).location + 9; // inside "v2000"
    editor.performTextChangeInRange({ far, 0 }, QStringLiteral("x"));
    EXPECT_EQ(editor.annotations().size(), Lines - 1);
    EXPECT_FALSE(editor.annotations().contains(previous.at(2000)));
    editor.removeAnnotation(previous.at(1999)); // outside a group
    EXPECT_EQ(editor.annotations().size(), Lines - 2);
    editor.layoutAnnotationsForLineIndex(2001, false, true, false);
    ASSERT_NE(editor.annotationViews().value(2001), nullptr);
    EXPECT_EQ(editor.annotationViews().value(2001)->annotations(), QList<EditorAnnotationPtr> { previous.at(2001) });
}

} // namespace
} // namespace qv
