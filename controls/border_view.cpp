/*
 * Paints a thin separator line. lineRect decides whether and where the line appears, and
 * paintEvent picks the colours for that result. Since the outcome depends on the position in the
 * window, an event filter on the parent triggers repaints, and event() moves that filter whenever
 * the parent changes. Theme notifications also repaint it.
 */
#include "controls/border_view.h"

#include "controls/detail/appearance.h"
#include "controls/layout_view.h"
#include "controls/view_extensions.h"
#include "platform/notification_center.h"

#include <QEvent>
#include <QPainter>

namespace qv {

BorderView::BorderView(QWidget* parent)
    : QWidget(parent)
{
    m_themeObserver = NotificationCenter::defaultCenter().addObserver(
        ColorsChangedNotification, nullptr, [this](const Notification&) { update(); });
    // The base constructor sets the parent before this class's event() can be reached, so the
    // first filter is installed here.
    if (parent) {
        m_observedParent = parent;
        parent->installEventFilter(this);
    }
}

void BorderView::setCustomColor(const QColor& color)
{
    m_customColor = color;
    update();
}

bool BorderView::event(QEvent* event)
{
    if (event->type() == QEvent::ParentChange) {
        if (m_observedParent)
            m_observedParent->removeEventFilter(this);
        m_observedParent = parentWidget();
        if (m_observedParent)
            m_observedParent->installEventFilter(this);
    }
    return QWidget::event(event);
}

bool BorderView::eventFilter(QObject* watched, QEvent* event)
{
    // A parent's move can bring the line onto the window's edge, or off it, without any event for
    // this widget.
    if (watched == m_observedParent && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        update();
    return QWidget::eventFilter(watched, event);
}

QRectF BorderView::lineRect(double ratio, bool* fullOut) const
{
    const QWidget* top = window();
    const QRect inWindow(mapTo(top, QPoint(0, 0)), size());
    // A square view counts as horizontal.
    const bool vertical = height() > width();
    if (vertical) {
        // In a window 800 wide, a vertical line at x = 799 with width 1 ends at 800, so it lies on
        // the edge and yields an empty rect.
        if (inWindow.left() == 0 || inWindow.left() + inWindow.width() == top->width())
            return {};
    } else if (inWindow.top() == 0 || inWindow.top() + inWindow.height() == top->height()) {
        return {};
    }
    QRectF b = rect();
    bool full = true;
    const int mask = LayoutSettings::autoresizingMask(this);
    // At ratio 2, half a point is exactly one device pixel. Thicker lines keep their whole rect.
    if ((vertical ? b.width() : b.height()) == 1.0 && ratio >= 2) {
        full = false;
        if (vertical) {
            b.setWidth(0.5);
            // A flexible left margin means the view is pinned to the right, so the line takes the
            // right half, from 0.5 to 1.
            if (mask & ViewMinXMargin)
                b.moveLeft(0.5);
        } else {
            // Pinned to the top (a flexible bottom margin in Qt's terms is the y-up low margin).
            b.setHeight(0.5);
            if (!(mask & ViewMinYMargin))
                b.moveTop(0.5);
        }
    }
    if (fullOut)
        *fullOut = full;
    return b;
}

void BorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    bool full = true;
    const QRectF b = lineRect(devicePixelRatioF(), &full);
    if (b.isEmpty())
        return;
    const bool dark = detail::drawsDark(this);
    if (m_customColor.isValid()) {
        // Only a full-thickness line gets the alpha factor; a half-point line uses the custom
        // colour as given.
        if (full)
            painter.fillRect(rect(), detail::withAlphaFactor(m_customColor, dark ? 0.5 : 0.4));
        else
            painter.fillRect(b, m_customColor);
        return;
    }
    // For a half-point line only that half is filled, and the rest of the widget stays unpainted.
    painter.fillRect(full ? QRectF(rect()) : b, palette().color(QPalette::Window));
    drawBorderInRect(painter, this, b);
}

} // namespace qv
