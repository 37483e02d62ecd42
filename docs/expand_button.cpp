/*
 * Draws a side tab with an arrow and fades it in and out with the pointer. Enter, leave, move and
 * resize events end in pointerMoved, which works out whether the pointer is inside the widget and
 * over the tab, and starts a fade of the opacity effect when either answer changes. Painting, hit
 * testing, hover and the tool tip take the tab's geometry from buttonRectForBounds, so they agree.
 * A click flips the state and repaints; nothing here resizes a panel.
 */
#include "docs/expand_button.h"

#include "platform/appearance.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolTip>

#include <cmath>

namespace qv {

ExpandButton::ExpandButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("expandButton"));
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    // Each click that reaches the action flips the state.
    connect(this, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
}

// Bounds of 50 x 600 at the origin give a tab of 20 x 520 starting at y 40. A width of 30 or less,
// or a height of 80 or less, leaves no area, and paintEvent then draws nothing.
QRect ExpandButton::buttonRectForBounds(const QRect& bounds)
{
    return QRect(bounds.x(), bounds.y() + 40, bounds.width() - 30, bounds.height() - 80);
}

void ExpandButton::setExpanded(bool expanded)
{
    m_expanded = expanded;
    update();
}

QString ExpandButton::toolTipText() const
{
    return m_expanded ? QStringLiteral("Contract sidebar") : QStringLiteral("Expand sidebar");
}

double ExpandButton::alpha() const
{
    return m_opacity->opacity();
}

// QAbstractButton asks this before it accepts a press, so a press in the margins round the tab
// does not become a click.
bool ExpandButton::hitButton(const QPoint& pos) const
{
    return buttonRectForBounds(rect()).contains(pos);
}

void ExpandButton::pointerMoved(const std::optional<QPoint>& point)
{
    const bool over = point && rect().contains(*point);
    const bool overButton = point && buttonRectForBounds(rect()).contains(*point);
    // Mouse moves arrive in quick succession; without this check each one would restart the fade.
    if (over == m_mouseOver && overButton == m_mouseOverButton)
        return;
    m_mouseOver = over;
    m_mouseOverButton = overButton;
    m_targetAlpha = overButton ? 0.9 : over ? 0.3 : 0;
    if (m_fade)
        m_fade->stop();
    // No start value is set, so the animation begins at the opacity shown at that moment and an
    // interrupted fade does not jump. A stopped animation deletes itself, which is why m_fade is a
    // QPointer.
    auto* fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade = fade;
    fade->setDuration(FadeMilliseconds);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.3, 1.0), QPointF(1, 1));
    fade->setEasingCurve(curve);
    fade->setEndValue(m_targetAlpha);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ExpandButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    pointerMoved(isActiveWindow() ? std::optional<QPoint>(event->position().toPoint()) : std::nullopt);
}

void ExpandButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    pointerMoved(std::nullopt);
}

void ExpandButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    if (isActiveWindow())
        pointerMoved(event->position().toPoint());
}

// A new layout starts the button out of sight until the pointer moves again.
void ExpandButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // Both flags are forced on so that pointerMoved sees a change and starts the fade to 0 even if
    // the pointer was already nowhere.
    m_mouseOver = m_mouseOverButton = true;
    pointerMoved(std::nullopt);
}

bool ExpandButton::event(QEvent* event)
{
    // Answered here because the text depends on the state and belongs to the tab alone; the
    // rectangle passed along hides the tip once the pointer leaves the tab.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QRect tab = buttonRectForBounds(rect());
        if (tab.contains(help->pos()))
            QToolTip::showText(help->globalPos(), toolTipText(), this, tab);
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractButton::event(event);
}

void ExpandButton::paintEvent(QPaintEvent*)
{
    const QRectF b = buttonRectForBounds(rect());
    if (b.width() <= 0 || b.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The view's y grows downwards; the tab is symmetric, so the shape reads the same.
    const QRectF r(b.x() - 0.5, b.y() + 0.5, b.width() - 1, b.height() - 1);
    QPainterPath path(QPointF(r.x(), r.y()));
    path.cubicTo(QPointF(r.x(), r.y() + 4), QPointF(r.right(), r.y() + 2), QPointF(r.right(), r.y() + 8));
    path.lineTo(QPointF(r.right(), r.bottom() - 8));
    path.cubicTo(QPointF(r.right(), r.bottom() - 2), QPointF(r.x(), r.bottom() - 4), QPointF(r.x(), r.bottom()));
    path.closeSubpath();

    const bool dark = Appearance::darkMode(this);
    const int shade = dark ? 255 : 0;
    painter.fillPath(path, QColor(shade, shade, shade, int(std::lround(0.16 * 255))));
    painter.save();
    // Clipped to the tab, so that the stroke along the attached edge is cut in half.
    painter.setClipRect(r);
    painter.strokePath(path, QPen(QColor(shade, shade, shade, int(std::lround((dark ? 0.3 : 0.4) * 255))), 0.5));
    painter.restore();

    // The arrow: 6 x 8, pointing left to widen the panel, right to give the room back.
    double x = r.x() + std::round((r.width() - 6) * 0.5);
    const double y = r.y() + std::round((r.height() - 8) * 0.5);
    if (m_expanded)
        x -= 1;
    QPainterPath arrow;
    if (m_expanded) {
        arrow.moveTo(x + 1, y);
        arrow.lineTo(x + 5, y + 4);
        arrow.lineTo(x + 1, y + 8);
    } else {
        arrow.moveTo(x + 5, y);
        arrow.lineTo(x + 1, y + 4);
        arrow.lineTo(x + 5, y + 8);
    }
    painter.strokePath(arrow, QPen(QColor(shade, shade, shade), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace qv
