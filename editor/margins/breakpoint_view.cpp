#include "editor/margins/breakpoint_view.h"

#include "editor/margins/editor_ruler_view.h"
#include "editor/margins/gutter_breakpoints.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace qv {

namespace {

// An arrow pointing right, over the whole rect.
QPainterPath arrowPath(QRectF r)
{
    const double tip = std::min(r.height() * 0.5, r.width() * 0.5);
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - tip, r.top());
    path.lineTo(r.right(), r.center().y());
    path.lineTo(r.right() - tip, r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    return path;
}

} // namespace

BreakpointView::BreakpointView(Index line, QWidget* parent)
    : QWidget(parent)
    , m_line(line)
{
    setCursor(Qt::ArrowCursor);
}

void BreakpointView::setLine(Index line)
{
    if (line != m_line) {
        m_line = line;
        update();
    }
}

void BreakpointView::setIsGhostBreakpoint(bool ghost)
{
    m_ghost = ghost;
    // A ghost is only a preview: presses on it belong to the gutter.
    setAttribute(Qt::WA_TransparentForMouseEvents, ghost);
    update();
}

void BreakpointView::setAlpha(double alpha)
{
    m_alpha = alpha;
    update();
}

void BreakpointView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_alpha * (m_ghost ? 0.35 : 1.0));
    const double inset = m_ruler ? m_ruler->insetWidth() : 0;
    const QRectF shape = QRectF(rect()).adjusted(1, 0.5, -inset * 0.5, -0.5);
    painter.fillPath(arrowPath(shape), QColor(45, 120, 215));
    if (m_ruler && m_ruler->showsLineNumbers()) {
        painter.setFont(m_ruler->numberFont());
        painter.setPen(Qt::white);
        painter.drawText(shape.adjusted(0, 0, -shape.height() * 0.25, 0), Qt::AlignCenter,
            m_ruler->displayStringForLineNumber(m_line));
    }
}

void BreakpointView::mousePressEvent(QMouseEvent* event)
{
    // A temporary-breakpoint click and anything but the left button are the gutter's.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    m_pressed = true;
}

void BreakpointView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool pressed = std::exchange(m_pressed, false);
    if (!pressed || !rect().contains(event->position().toPoint()))
        return;
    if (m_createdOnMouseDown) {
        m_createdOnMouseDown = false;
        return;
    }
    if (!m_ruler || !m_ruler->breakpoints() || !m_ruler->breakpoints()->hasBreakpointAtLine(m_line))
        return;
    m_ruler->ignoreGhostBreakpointAtLine(m_line);
    m_ruler->breakpoints()->toggleBreakpointAtLine(m_line);
    m_ruler->breakpointsDidChange();
}

DebuggerHeadView::DebuggerHeadView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DebuggerHeadView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(arrowPath(QRectF(rect()).adjusted(0, 0.5, 0, -0.5)), QColor(80, 170, 60));
}

} // namespace qv
