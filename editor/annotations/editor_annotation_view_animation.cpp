// Sliding, fading and pulsing the annotation view. The frame always holds where the view is going; a
// running slide only moves where the widget shows it (presentationFrame()), from where it visibly was,
// and a running fade changes its opacity. Both are QVariantAnimations over progress 0 to 1 whose
// start, end and timing curve this file keeps, so an interrupted animation can be continued.
#include "editor/annotations/editor_annotation_view.h"
#include "editor/view/editor.h"
#include "preferences/editor_preferences.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Builds a timing curve from the two control points of a single cubic segment. The segment ends at
// (1, 1), which Qt requires of a spline easing curve, so the value reaches 1 exactly when the time
// does.
QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// Kept apart from the slide's animation, which runs linearly: the tick handler, slideProgress()
// and animationAdjustedFrame() each apply this curve to raw progress, so they must share it.
const QEasingCurve& slideCurve()
{
    static const QEasingCurve curve = bezier(0.3, 0.8, 0.5, 1.0);
    return curve;
}

// Unlike the slide, the fade hands its curve to the animation, so its ticks deliver values that
// are already eased.
const QEasingCurve& fadeCurve(bool toTheRight)
{
    static const QEasingCurve plain = bezier(0.5, 0.3, 0.5, 0.7);
    static const QEasingCurve right = bezier(0.0, 0.5, 0.5, 1.0);
    return toTheRight ? right : plain;
}

// The raw progress of an animation, 0 before it ticked.
double progressOf(const QVariantAnimation* animation)
{
    // Guards the division below; a null animation counts as not started.
    if (!animation || animation->duration() <= 0)
        return 0;
    return std::clamp(double(animation->currentTime()) / animation->duration(), 0.0, 1.0);
}

QVariantAnimation* makeAnimation(QObject* parent, double seconds, const QEasingCurve& curve)
{
    auto* animation = new QVariantAnimation(parent);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // At least 1 ms, because a continued slide may have almost no time left and progressOf() reads
    // a zero duration as no progress.
    animation->setDuration(std::max(1, int(std::lround(seconds * 1000))));
    animation->setEasingCurve(curve);
    return animation;
}

} // namespace

// Seconds: 0.5 when diagnostics show icons only, 0.75 otherwise or without preferences.
double EditorAnnotationView::animationDurationForEditor(const Editor& editor)
{
    const EditorPreferences* preferences = editor.preferences();
    return preferences && preferences->diagnosticsIconOnly() ? 0.5 : 0.75;
}

// ---- frame ----

void EditorAnnotationView::setFrame(QRectF target)
{
    TextView::setFrame(target);
    updateWidgetGeometry();
}

// m_updatingString marks resizes made by the view itself, which must not run boundsChanged().
void EditorAnnotationView::setFrameSize(QSizeF size)
{
    TextView::setFrameSize(size);
    if (!m_updatingString)
        boundsChanged();
}

void EditorAnnotationView::setFrameOrigin(QPointF origin)
{
    TextView::setFrameOrigin(origin);
}

// A frame held for measuring wins over everything. Otherwise a running slide replaces the x and a
// swipe is added on top: frame x 200, slide at 260 and swipe 10 show the view at 270.
QRectF EditorAnnotationView::presentationFrame() const
{
    if (m_measuringFrame)
        return *m_measuringFrame;
    QRectF shown = frame();
    if (m_slide.animation)
        shown.moveLeft(m_presentedX);
    shown.translate(m_swipeTranslation, 0);
    return shown;
}

void EditorAnnotationView::setSwipeTranslation(double dx)
{
    m_swipeTranslation = dx;
    updatePresentation();
}

double EditorAnnotationView::slideProgress() const
{
    return m_slide.animation ? slideCurve().valueForProgress(progressOf(m_slide.animation)) : 0;
}

void EditorAnnotationView::updatePresentation()
{
    updateWidgetGeometry();
}

// The effect is updated before the early return, and is disabled at full opacity so that it costs
// nothing then. The return spares the editor a repaint when the highlight already has this
// opacity.
void EditorAnnotationView::setAlphaValue(double opacity)
{
    m_opacity = opacity;
    if (m_opacityEffect) {
        m_opacityEffect->setOpacity(opacity);
        m_opacityEffect->setEnabled(opacity < 1.0);
    }
    if (m_lineHighlightOpacity == opacity)
        return;
    m_lineHighlightOpacity = opacity;
    // The editor paints the line's highlight; it fades with the view.
    if (Editor* owner = editor(); owner && !m_drawnLineRect.isNull())
        owner->setNeedsDisplayInRect(m_drawnLineRect, true);
}

bool EditorAnnotationView::isAnimatingPosition() const
{
    return m_slide.animation != nullptr;
}

// Computes the x from the animation's current time, while presentationFrame() uses the x stored at
// the last tick. The swipe translation is not included.
QRectF EditorAnnotationView::animationAdjustedFrame() const
{
    QRectF adjusted = frame();
    if (m_slide.animation)
        adjusted.moveLeft(m_slide.fromX
            + (m_slide.toX - m_slide.fromX) * slideCurve().valueForProgress(progressOf(m_slide.animation)));
    return adjusted;
}

// ---- slide and fade ----

void EditorAnnotationView::animateFrame(QRectF F, double o, bool scrolling, std::optional<QDateTime> startDate)
{
    // An exclusive annotation is never animated: the view takes its final frame and opacity at
    // once, or leaves the editor when the opacity is 0. Nothing touches the view after that call,
    // since the editor drops a view by deleting it.
    const EditorAnnotationPtr top = highestPriorityAnnotation();
    if (top && top->isExclusive()) {
        abortAnimation();
        if (o != 0) {
            setFrame(F);
            setAlphaValue(o);
        } else if (Editor* owner = editor()) {
            owner->removeAnnotationView(this);
        }
        return;
    }

    // Must be read before setFrame() overwrites it. During a slide it is the old destination, not
    // the visible place, so the running slide's own start replaces it below.
    const double x0 = frame().x();
    setFrame(F);
    double T = editor() ? animationDurationForEditor(*editor()) : 0.75;
    const bool toTheRight = F.x() > x0;
    const QEasingCurve& fade = fadeCurve(toTheRight);

    double from = x0;
    double to = F.x();
    double p = 0;
    double q = 0;
    // A running slide takes precedence over startDate. With an unchanged destination the new slide
    // gets just the remaining time: 0.75 s, half elapsed, leaves 0.375 s. A new destination gets
    // the full stored duration.
    if (m_slide.animation) {
        from = m_slide.fromX;
        T = m_slide.duration;
        const double t = progressOf(m_slide.animation);
        to = m_slide.toX;
        if (to == F.x() && m_slide.y == F.y())
            T = T * (1 - t);
        if (t != 0) {
            q = fade.valueForProgress(t);
            p = slideCurve().valueForProgress(t);
        }
    } else if (startDate) {
        // Elapsed share of the duration, capped at 1: a request made 0.3 s ago with 0.75 s gives
        // 0.4. A start date in the future gives a negative share and skips nothing.
        const double t = std::min(1.0, startDate->msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0 / T);
        if (t > 0) {
            q = fade.valueForProgress(t);
            p = slideCurve().valueForProgress(t);
        }
    }
    // The slide starts from where the swipe left the view. The offset is used once, unless the
    // swipe is still going on.
    if (m_deltaX != 0) {
        from += m_deltaX;
        if (!m_swiping)
            m_deltaX = 0;
    }
    // The visible x, from which the new slide departs: from 100 to 300 at eased progress 0.5 gives
    // 200. When scrolling moved the destination, the start moves equally, so a destination going
    // from 300 to 280 makes it 180.
    double s = p * (to - from) + from;
    if (scrolling)
        s += F.x() - to;

    // Widened to the visible right edge while it slides in from a place that leaves a gap there.
    const double w = !m_animationCompletionFrameSize.isEmpty() ? m_animationCompletionFrameSize.width() : F.width();
    double R = 0;
    if (const auto* host = qobject_cast<const TextView*>(parentWidget()))
        R = host->visibleRect().right();
    else if (parentWidget())
        R = parentWidget()->rect().right() + 1;
    // With the right edge at 1000, a start of 700 and a width of 200, a gap of 100 would show, so
    // the view becomes 300 wide and slideFinished() restores the 200. An already widened view is
    // judged by its saved width.
    if (R > w + s && R - s > F.width()) {
        m_animationCompletionFrameSize = F.size();
        // Restoring the earlier value instead of false keeps the mark of an update that was
        // already under way.
        const bool updating = std::exchange(m_updatingString, true);
        TextView::setFrameSize({ R - s, F.height() });
        m_updatingString = updating;
    } else {
        m_animationCompletionFrameSize = QSizeF();
    }

    const bool slideRunning = m_slide.animation != nullptr;
    const bool fadeRunning = m_fade.animation != nullptr;
    // The same destination and final opacity are already being animated, so the running animations
    // go on undisturbed.
    if (slideRunning && fadeRunning && m_slide.toX == F.x() && m_slide.y == F.y() && m_fade.to == o)
        return;
    const double oldFadeFrom = m_fade.from;
    const double oldFadeTo = m_fade.to;
    removeSlide();
    removeFade();

    // The slide.
    m_slide.animation = makeAnimation(this, T, QEasingCurve::Linear);
    m_slide.fromX = s;
    m_slide.toX = F.x();
    m_slide.y = F.y();
    m_slide.duration = T;
    // Set before the first tick, so that the view shows at its start and not at the destination
    // setFrame() gave it.
    m_presentedX = s;
    QVariantAnimation* slide = m_slide.animation;
    connect(slide, &QVariantAnimation::valueChanged, this, [this, slide](const QVariant& value) {
        // Ignores a signal from a slide that has since been replaced or removed.
        if (m_slide.animation != slide)
            return;
        m_presentedX = m_slide.fromX + (m_slide.toX - m_slide.fromX) * slideCurve().valueForProgress(value.toDouble());
        updatePresentation();
    });
    connect(slide, &QVariantAnimation::finished, this, [this, slide] {
        if (m_slide.animation == slide)
            slideFinished();
    });

    // The fade.
    const double fadeFrom = fadeRunning ? oldFadeFrom + q * (oldFadeTo - oldFadeFrom) : m_opacity + q * (o - m_opacity);
    m_fade.animation = makeAnimation(this, T, fade);
    m_fade.from = fadeFrom;
    m_fade.to = o;
    QVariantAnimation* fading = m_fade.animation;
    connect(fading, &QVariantAnimation::valueChanged, this, [this, fading](const QVariant& value) {
        if (m_fade.animation != fading)
            return;
        setAlphaValue(m_fade.from + (m_fade.to - m_fade.from) * value.toDouble());
    });
    connect(fading, &QVariantAnimation::finished, this, [this, fading, o] {
        if (m_fade.animation == fading)
            fadeFinished(o);
    });
    setAlphaValue(fadeFrom);
    updatePresentation();
    slide->start();
    fading->start();
}

void EditorAnnotationView::removeSlide()
{
    // The member is cleared before stop(), so the handlers ignore whatever the old animation still
    // emits. Deletion is deferred because this may run inside that animation's own finished
    // signal.
    if (QVariantAnimation* animation = std::exchange(m_slide.animation, nullptr)) {
        animation->stop();
        animation->deleteLater();
    }
}

void EditorAnnotationView::removeFade()
{
    if (QVariantAnimation* animation = std::exchange(m_fade.animation, nullptr)) {
        animation->stop();
        animation->deleteLater();
    }
}

void EditorAnnotationView::slideFinished()
{
    const double endX = m_slide.toX;
    const double endY = m_slide.y;
    // Must precede setFrame(): while a slide is set, presentationFrame() shows the slide's x
    // instead of the frame's.
    removeSlide();
    QRectF finished = frame();
    finished.moveTopLeft({ endX, endY });
    if (!m_animationCompletionFrameSize.isEmpty()) {
        finished.setSize(m_animationCompletionFrameSize);
        m_animationCompletionFrameSize = QSizeF();
    }
    setFrame(finished);
}

void EditorAnnotationView::fadeFinished(double endValue)
{
    removeFade();
    setAlphaValue(endValue);
    // A view with dismissing annotations is removed whatever its final opacity. The removal comes
    // last because it may delete this view.
    if (endValue == 0 || m_dismissing) {
        if (Editor* owner = editor())
            owner->removeAnnotationView(this);
    }
}

// Does nothing without a slide, even if a fade runs. It bypasses fadeFinished(), so a fade heading
// for 0 ends there without removing the view; that is left to the caller.
void EditorAnnotationView::abortAnimation()
{
    if (!m_slide.animation)
        return;
    QRectF ended = frame();
    ended.moveTopLeft({ m_slide.toX, m_slide.y });
    removeSlide();
    double v = 1;
    if (m_fade.animation) {
        v = m_fade.to;
        removeFade();
    }
    setFrame(ended);
    setAlphaValue(v);
    m_animationCompletionFrameSize = QSizeF();
}

// ---- pulse ----

void EditorAnnotationView::flash(Editor*)
{
    if (m_slide.animation || m_flash)
        return;
    const QRectF b = bounds();
    const double shorter = std::min(b.width(), b.height());
    // Grows the shorter side by half a line height, but by 10 % at most: line height 20 gives 1.05
    // for a side of 200 and the cap of 1.1 for a side of 20.
    const double k = shorter > 0 ? std::min(1.1, m_lineHeight * 0.5 / shorter + 1) : 1.1;
    // 0.1 s growing (ease in), then 0.1 s back (ease out).
    m_flash = new QVariantAnimation(this);
    m_flash->setStartValue(0.0);
    m_flash->setEndValue(1.0);
    m_flash->setDuration(200);
    QVariantAnimation* pulse = m_flash;
    connect(pulse, &QVariantAnimation::valueChanged, this, [this, k](const QVariant& value) {
        const double t = value.toDouble();
        // Both halves mirror each other: at t 0.25 and at t 0.75 the growth is 0.25, with the peak
        // of 1 at 0.5.
        const double grow = t < 0.5 ? QEasingCurve(QEasingCurve::InQuad).valueForProgress(t * 2)
                                    : 1 - QEasingCurve(QEasingCurve::OutQuad).valueForProgress((t - 0.5) * 2);
        m_flashScale = 1 + (k - 1) * grow;
        update();
    });
    connect(pulse, &QVariantAnimation::finished, this, [this, pulse] {
        // Clearing the member lets the next flash() start; the scale is set back to exactly 1 for
        // the final repaint.
        if (m_flash == pulse)
            m_flash = nullptr;
        m_flashScale = 1;
        pulse->deleteLater();
        update();
    });
    pulse->start();
}

} // namespace qv
