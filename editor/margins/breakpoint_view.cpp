#include "editor/margins/breakpoint_view.h"

#include "editor/margins/editor_ruler_view.h"
#include "editor/margins/gutter_breakpoints.h"
#include "editor/view/editor.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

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

// The gutter lays its markers out as it paints: a setter that repainted a marker without a change would
// paint the gutter again without end.
void BreakpointView::setIsGhostBreakpoint(bool ghost)
{
    if (ghost == m_ghost && testAttribute(Qt::WA_TransparentForMouseEvents) == ghost)
        return;
    m_ghost = ghost;
    setToolTip(ghost ? tr("Click to set a breakpoint\nShift-click to set a temporary breakpoint") : QString());
    // A ghost is only a preview: presses on it belong to the gutter.
    setAttribute(Qt::WA_TransparentForMouseEvents, ghost);
    update();
}

void BreakpointView::setUsingMaxHeight(bool usingMaxHeight)
{
    if (usingMaxHeight == m_usingMaxHeight)
        return;
    m_usingMaxHeight = usingMaxHeight;
    update();
}

void BreakpointView::setAlpha(double alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    update();
}

QColor BreakpointView::breakpointColor()
{
    // The accent colour, unless it is the standard blue, which the marker's own blue replaces.
    const QColor accent = QGuiApplication::palette().color(QPalette::Highlight);
    if (accent.isValid() && !(accent.blueF() > 0.7 && accent.greenF() < 0.5 && accent.redF() < 0.2))
        return accent;
    return defaultBreakpointColor();
}

void BreakpointView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const GutterBreakpoints* breakpoints = m_ruler ? m_ruler->breakpoints() : nullptr;
    const QRectF bounds(rect());
    const double inset = m_ruler ? m_ruler->insetWidth() : 0;
    const double h = bounds.height();
    const double tip = std::min(inset, std::round(0.35 * h));
    const double barWidth = bounds.width() - inset;
    QPainterPath path;
    path.moveTo(bounds.topLeft());
    path.lineTo(bounds.left(), bounds.top() + h);
    path.lineTo(bounds.left() + barWidth, bounds.top() + h);
    path.lineTo(bounds.left() + barWidth + tip, bounds.top() + h / 2);
    path.lineTo(bounds.left() + barWidth, bounds.top());
    path.closeSubpath();
    // Markers of consecutive lines keep half a point between them (cut from the shape, not clipped, so
    // that the half point shows through antialiasing at any scale).
    if (!m_usingMaxHeight && breakpoints && breakpoints->hasBreakpointAtLine(m_line + 1)) {
        QPainterPath kept;
        kept.addRect(bounds.adjusted(0, 0, 0, -0.5));
        path = path.intersected(kept);
    }

    QColor color = breakpointColor();
    if (breakpoints && !breakpoints->breakpointsEnabled()) {
        // Running without the debugger: 80 % of the way to grey.
        const QColor grey(Qt::gray);
        color = QColor::fromRgbF(color.redF() + (grey.redF() - color.redF()) * 0.8,
            color.greenF() + (grey.greenF() - color.greenF()) * 0.8,
            color.blueF() + (grey.blueF() - color.blueF()) * 0.8);
    }
    double opacity = m_alpha;
    if (m_ghost) {
        const QColor background = m_ruler && m_ruler->editor() ? m_ruler->editor()->palette().color(QPalette::Base)
                                                               : palette().color(QPalette::Window);
        opacity *= background.lightnessF() < 0.5 ? 0.35 : 0.2;
    }
    painter.setOpacity(opacity);
    painter.fillPath(path, color);
    if (m_ruler && m_ruler->showsLineNumbers()) {
        painter.setFont(m_ruler->numberFont());
        painter.setPen(Qt::white);
        painter.drawText(QRectF(bounds.left(), bounds.top(), barWidth, h), Qt::AlignRight | Qt::AlignVCenter,
            m_ruler->displayStringForLineNumber(m_line));
    }
}

void BreakpointView::mousePressEvent(QMouseEvent* event)
{
    // A temporary-breakpoint click and anything but the left button are the gutter's.
    if (event->button() != Qt::LeftButton
        || (event->modifiers() & (Qt::AltModifier | Qt::ShiftModifier | Qt::ControlModifier))) {
        event->ignore();
        return;
    }
    m_pressed = true;
}

namespace {

QPointer<BreakpointView>& draggedView()
{
    static QPointer<BreakpointView> view;
    return view;
}

} // namespace

BreakpointView* BreakpointView::draggingBreakpointView()
{
    return draggedView();
}

Index BreakpointView::lineUnder(QPointF position) const
{
    return m_ruler ? m_ruler->lineNumberForPoint(mapTo(m_ruler, position.toPoint())) : 0;
}

void BreakpointView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || m_ghost || !m_ruler || !m_ruler->breakpoints() || !(event->buttons() & Qt::LeftButton))
        return;
    const Index line = lineUnder(event->position());
    if (line == 0 || line == m_line)
        return;
    GutterBreakpoints& breakpoints = *m_ruler->breakpoints();
    if (!m_dragging) {
        // The breakpoint leaves the list at the first step; the lines passed over are not announced.
        m_dragging = true;
        draggedView() = this;
        breakpoints.removeBreakpointAtLine(m_line);
        breakpoints.setShouldPreventBreakpointNotifications(true);
    }
    setLine(line);
    m_ruler->layoutViews();
    m_ruler->update();
}

void BreakpointView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool pressed = std::exchange(m_pressed, false);
    if (m_dragging) {
        m_dragging = false;
        m_createdOnMouseDown = false;
        draggedView().clear();
        if (!m_ruler || !m_ruler->breakpoints())
            return;
        GutterBreakpoints& breakpoints = *m_ruler->breakpoints();
        breakpoints.setShouldPreventBreakpointNotifications(false);
        // Dropped off the gutter: the breakpoint it started from is already gone. A breakpoint already on
        // the line it is dropped on gives way to the dragged one, which comes as a normal breakpoint.
        if (lineUnder(event->position()) != 0) {
            breakpoints.removeBreakpointAtLine(m_line);
            breakpoints.addBreakpointAtLine(m_line);
        }
        m_ruler->breakpointsDidChange();
        return;
    }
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
