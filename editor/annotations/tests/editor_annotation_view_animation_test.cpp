// Sliding, fading and pulsing the annotation view.
#include "editor/annotations/editor_annotation_view.h"
#include "editor/annotations/tests/editor_annotation_view_test_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Type = EditorAnnotationType;

// A view the editor laid out for its first line.
struct LaidOutView {
    EditorInContainer fixture { QSize(700, 300), QStringLiteral("some text\nmore\n") };
    EditorAnnotationView* view = nullptr;

    explicit LaidOutView(Type type = Type::Error)
    {
        fixture.editor->addAnnotation(
            EditorAnnotation::annotationWithString(QStringLiteral("message"), type), { 0, 4 });
        fixture.editor->grab();
        view = fixture.editor->annotationViews().value(0);
    }
    double duration() const { return EditorAnnotationView::animationDurationForEditor(*fixture.editor); }
    // Jumps the animation's clock to its end. Qt then stops the animation within this call, so a
    // test need not wait or run an event loop.
    static void finish(QVariantAnimation* animation) { animation->setCurrentTime(animation->duration()); }
};

TEST(EditorAnnotationViewAnimation, TheSameTargetTwiceAddsNoAnimation)
{
    LaidOutView laid;
    ASSERT_NE(laid.view, nullptr);
    // The view moves 40 to the left, so the slide starts at target.x() + 40.
    const QRectF target = laid.view->frame().translated(-40, 0);
    laid.view->animateFrame(target, 1.0, false, std::nullopt);
    QVariantAnimation* slide = laid.view->positionAnimation();
    QVariantAnimation* fade = laid.view->opacityAnimation();
    ASSERT_NE(slide, nullptr);
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(laid.view->isAnimating());
    // The frame is the target as soon as the slide starts. Where the view is shown meanwhile comes
    // from animationAdjustedFrame().
    EXPECT_EQ(laid.view->frame(), target);
    laid.view->animateFrame(target, 1.0, false, std::nullopt);
    EXPECT_EQ(laid.view->positionAnimation(), slide);
    EXPECT_EQ(laid.view->opacityAnimation(), fade);
    // A new target replaces both and continues from where the view is shown.
    laid.view->animateFrame(target.translated(-10, 0), 1.0, false, std::nullopt);
    EXPECT_NE(laid.view->positionAnimation(), slide);
    // No time was let pass, so the view is still shown where it began. From x = 400 the first
    // target is 360 and the new one 350, and the second slide starts at 400, not at 360.
    EXPECT_EQ(laid.view->slideStartX(), target.x() + 40);
}

TEST(EditorAnnotationViewAnimation, AStartTwoDurationsBackStartsAtTheEndValues)
{
    LaidOutView laid;
    ASSERT_NE(laid.view, nullptr);
    // Makes the fade a real one, from 0 to 1. A start value of 1 can then come from the elapsed
    // time alone and not from the opacity the view already had.
    laid.view->setAlphaValue(0.0);
    const QRectF target = laid.view->frame().translated(-60, 0);
    // The duration is in seconds and addMSecs takes milliseconds, hence the factor of 1000.
    const QDateTime start = QDateTime::currentDateTime().addMSecs(-qint64(2 * laid.duration() * 1000));
    laid.view->animateFrame(target, 1.0, false, start);
    EXPECT_EQ(laid.view->slideStartX(), target.x());
    EXPECT_DOUBLE_EQ(laid.view->fadeStartValue(), 1.0);
    EXPECT_DOUBLE_EQ(laid.view->opacity(), 1.0);
}

TEST(EditorAnnotationViewAnimation, ASlideEndsAtItsTargetAndAFadeToZeroRemovesTheView)
{
    LaidOutView laid;
    ASSERT_NE(laid.view, nullptr);
    // A QPointer turns null when its object is deleted, which lets the last line ask about a view
    // that is gone.
    QPointer<EditorAnnotationView> view = laid.view;
    const QRectF target = view->frame().translated(-30, 0);
    view->animateFrame(target, 1.0, false, std::nullopt);
    LaidOutView::finish(view->positionAnimation());
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->frame().topLeft(), target.topLeft());
    EXPECT_EQ(view->animationAdjustedFrame(), view->frame());

    view->animateFrame(target.translated(50, 0), 0.0, false, std::nullopt);
    ASSERT_NE(view->opacityAnimation(), nullptr);
    LaidOutView::finish(view->opacityAnimation());
    // The editor lets go of the view when the fade ends, before the object itself is deleted.
    EXPECT_TRUE(laid.fixture.editor->annotationViews().isEmpty());
    // Deferred deletions wait for an event loop, and none runs here, so they are delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
}

TEST(EditorAnnotationViewAnimation, AbortingEndsAtTheEndValues)
{
    LaidOutView laid;
    ASSERT_NE(laid.view, nullptr);
    const QRectF target = laid.view->frame().translated(-30, 0);
    // Gives the fade a distance to cover, from 0.2 to 1, so that the final opacity shows that
    // aborting jumps to the end value.
    laid.view->setAlphaValue(0.2);
    laid.view->animateFrame(target, 1.0, false, std::nullopt);
    laid.view->setExpanded(true); // expanding aborts a slide
    EXPECT_FALSE(laid.view->isAnimating());
    EXPECT_EQ(laid.view->opacityAnimation(), nullptr);
    EXPECT_EQ(laid.view->frame().topLeft(), target.topLeft());
    EXPECT_DOUBLE_EQ(laid.view->opacity(), 1.0);
}

TEST(EditorAnnotationViewAnimation, AFlashIsIgnoredDuringASlide)
{
    LaidOutView laid;
    ASSERT_NE(laid.view, nullptr);
    laid.view->animateFrame(laid.view->frame().translated(-30, 0), 1.0, false, std::nullopt);
    laid.view->flash(laid.fixture.editor);
    EXPECT_FALSE(laid.view->isFlashing());
    LaidOutView::finish(laid.view->positionAnimation());
    // The same call takes effect once the slide is over, so it was the slide that held back the
    // first flash.
    laid.view->flash(laid.fixture.editor);
    EXPECT_TRUE(laid.view->isFlashing());
}

TEST(EditorAnnotationViewAnimation, AnExclusiveViewChangesAtOnce)
{
    // A Paused annotation makes the view exclusive: animateFrame() applies the frame and opacity
    // directly.
    LaidOutView laid(Type::Paused);
    ASSERT_NE(laid.view, nullptr);
    const QRectF target = laid.view->frame().translated(-30, 0);
    laid.view->animateFrame(target, 0.5, false, std::nullopt);
    EXPECT_FALSE(laid.view->isAnimating());
    EXPECT_EQ(laid.view->frame(), target);
    EXPECT_DOUBLE_EQ(laid.view->opacity(), 0.5);
    // Opacity 0 removes the view within the call, with no animation to finish first.
    laid.view->animateFrame(target, 0.0, false, std::nullopt);
    EXPECT_TRUE(laid.fixture.editor->annotationViews().isEmpty());
}

TEST(EditorAnnotationViewAnimation, AnInterruptedSlideGoesOnFromWhereItIsShown)
{
    const struct {
        const char* name;
        double dx; // the new target against the running slide's end
        // Whether the target moved because the text scrolled, in which case the start moves by the
        // same dx.
        bool scrolling;
        double opacity;
        // Whether the new slide gets just the time the old one had left, or a full duration.
        bool restOfDuration;
    } rows[] = {
        { "same end, other opacity", 0, false, 0.5, true },
        { "other end", -25, false, 1.0, false },
        { "scrolled along", 30, true, 1.0, false },
    };
    for (const auto& row : rows) {
        LaidOutView laid;
        ASSERT_NE(laid.view, nullptr);
        const QRectF target = laid.view->frame().translated(-40, 0);
        laid.view->animateFrame(target, 1.0, false, std::nullopt);
        QVariantAnimation* slide = laid.view->positionAnimation();
        slide->setCurrentTime(slide->duration() / 2);
        // Halfway through, the view is strictly between the start and the end of the slide.
        const double shown = laid.view->animationAdjustedFrame().x();
        EXPECT_LT(shown, target.x() + 40) << row.name;
        EXPECT_GT(shown, target.x()) << row.name;
        // Read now, because the next animateFrame() call may replace the animation this pointer
        // refers to.
        const int before = slide->duration();
        laid.view->animateFrame(target.translated(row.dx, 0), row.opacity, row.scrolling, std::nullopt);
        ASSERT_NE(laid.view->positionAnimation(), nullptr) << row.name;
        // With the first slide ending at 360 and the view shown at 375, scrolling by 30 must start
        // the new slide at 405. Without scrolling it starts at 375.
        EXPECT_NEAR(laid.view->slideStartX(), shown + (row.scrolling ? row.dx : 0), 0.5) << row.name;
        const int after = laid.view->positionAnimation()->duration();
        // The slide was stopped at half its time, so a 200 ms slide leaves 100. The tolerance of 2
        // absorbs rounding.
        if (row.restOfDuration)
            EXPECT_NEAR(after, before / 2, 2) << row.name;
        else
            EXPECT_EQ(after, before) << row.name;
    }
}

} // namespace
} // namespace qv
