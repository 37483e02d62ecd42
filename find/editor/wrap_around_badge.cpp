/*
 * Draws a translucent rounded square with an arrow and removes it again without help from its
 * creator. showCentered places the badge and starts a timer, the timer starts a fade, and the end
 * of the fade deletes the widget, about 800 ms in all. Painting derives its measures from the
 * widget's height, and a backwards find mirrors the finished arrow instead of building another.
 */
#include "find/editor/wrap_around_badge.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTimer>

namespace qv {

namespace {

// A quarter circle from the current point to `current + delta` as one cubic curve.
void quarterCircleTo(QPainterPath& path, QPointF delta, bool clockwise)
{
    // Control points at this fraction of the radius give the usual cubic approximation of a
    // quarter circle.
    constexpr qreal k = 0.55228474983;
    const QPointF p = path.currentPosition();
    // Clockwise is meant as seen on screen, with y growing downwards. From (0, 0) with delta (10,
    // 10) and clockwise set, the curve leaves to the right and arrives downwards, with control
    // points near (5.5, 0) and (10, 4.5).
    const QPointF end = p + delta;
    // The curve leaves along one axis and arrives along the other.
    const bool horizontalFirst = clockwise == ((delta.x() > 0) == (delta.y() > 0));
    const QPointF c1 = horizontalFirst ? QPointF(p.x() + k * delta.x(), p.y()) : QPointF(p.x(), p.y() + k * delta.y());
    const QPointF c2 = horizontalFirst ? QPointF(end.x(), end.y() - k * delta.y()) : QPointF(end.x() - k * delta.x(), end.y());
    path.cubicTo(c1, c2, end);
}

QColor badgeColor(const QWidget* widget)
{
    const QColor window = widget->palette().color(QPalette::Base);
    QColor base = window.lightnessF() < 0.5 ? QColor(Qt::black) : QColor(Qt::white);
    base.setAlphaF(0.7);
    const bool dark = base.lightnessF() < 0.5;
    const QColor toward = dark ? QColor(Qt::white) : QColor(Qt::black);
    // On a dark background black moves 15% towards white, giving grey 0.15; on a light one white
    // moves halfway to black, giving 0.5.
    const qreal f = dark ? 0.15 : 0.5;
    QColor mixed = QColor::fromRgbF(base.redF() + (toward.redF() - base.redF()) * f,
        base.greenF() + (toward.greenF() - base.greenF()) * f, base.blueF() + (toward.blueF() - base.blueF()) * f);
    // fromRgbF returns an opaque colour, so the alpha has to be set on the mixed colour too.
    mixed.setAlphaF(0.7);
    return mixed;
}

} // namespace

WrapAroundBadge::WrapAroundBadge(bool backwards, QWidget* parent)
    : QWidget(parent)
    , m_backwards(backwards)
{
    setObjectName(QStringLiteral("wrapAroundBadge"));
    // Clicks go through to the editor while the badge covers it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(Size, Size);
}

void WrapAroundBadge::showCentered()
{
    if (QWidget* host = parentWidget())
        move((host->width() - width()) / 2, (host->height() - height()) / 2);
    show();
    raise();
    // The fade animates an effect because windowOpacity works only on top-level windows, and the
    // badge is normally a child.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1);
    setGraphicsEffect(effect);
    // With the badge as context, the timer does nothing if the badge is deleted before it fires,
    // as happens when a new badge replaces it.
    QTimer::singleShot(ShowMilliseconds, this, [this, effect] {
        auto* fade = new QPropertyAnimation(effect, "opacity", this);
        fade->setDuration(FadeMilliseconds);
        // No start value is given, so the fade begins at the current opacity of 1.
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void WrapAroundBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const qreal h = bounds.height();
    QPainterPath background;
    background.addRoundedRect(bounds, 0.15 * h, 0.15 * h);
    painter.fillPath(background, badgeColor(this));

    const QRectF inset = bounds.adjusted(0.35 * h, 0, -0.35 * h, 0);
    const qreal w = inset.width();
    QPainterPath arrow;
    arrow.moveTo(inset.right(), inset.top() + 0.55 * inset.height());
    arrow.lineTo(arrow.currentPosition() + QPointF(0, 0.125 * h));
    quarterCircleTo(arrow, QPointF(-w / 2, w / 2), false);
    quarterCircleTo(arrow, QPointF(-w / 2, -w / 2), false);
    arrow.lineTo(arrow.currentPosition() + QPointF(0, -0.35 * h));
    quarterCircleTo(arrow, QPointF(w / 2, -w / 2), false);
    quarterCircleTo(arrow, QPointF(w / 2, w / 2), false);
    arrow.lineTo(arrow.currentPosition() + QPointF(0, 0.125 * h));
    // At 128 pixels the path starts at (83.2, 70.4) and the tip is at (83.2, 57.6), so the line
    // stays open; the two strokes of the head meet at the tip.
    const QPointF tip = arrow.currentPosition();
    arrow.moveTo(tip + QPointF(-0.1 * h, -0.1 * h));
    arrow.lineTo(tip);
    arrow.lineTo(tip + QPointF(0.1 * h, -0.1 * h));
    if (m_backwards) {
        const qreal centre = inset.center().y();
        // Maps y to 2 * centre - y: with the centre at 64 the tip moves from 57.6 to 70.4 and the
        // head points up.
        arrow = QTransform(1, 0, 0, -1, 0, 2 * centre).map(arrow);
    }
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(arrow);
}

} // namespace qv
