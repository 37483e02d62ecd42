/*
 * Draws a centred column of bookmark buttons under a heading and reports clicks on them to a
 * handler. Painting and mouse handling both take their rectangles from the same geometry method,
 * so what is drawn is also what can be hit. That geometry depends on the widget's height and the
 * number of links, and follows a resize without stored positions. Two indices carry a press from
 * one mouse event to the next: one for the button shown as pressed, the other for a button the
 * pointer has left while held down.
 */
#include "docs/documentation_links_view.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

constexpr int ButtonWidth = 250;
constexpr int ButtonHeight = 40;
// Distance from one button's top to the next: 40 for the button and 10 for the gap.
constexpr int ButtonPitch = 50;
constexpr int HeadingHeight = 48;

int rounded(double value)
{
    return int(std::lround(value));
}

} // namespace

DocumentationLinksView::DocumentationLinksView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("docsLinksView"));
    // Without tracking, move events arrive only while a button is held, which is what
    // mouseMoveEvent() relies on.
    setMouseTracking(false);
}

void DocumentationLinksView::setLinks(const QList<DocsEntry>& links)
{
    m_links = links;
    // The indices refer to positions in the old list, so a press in progress is forgotten.
    m_clickedLinkIndex = -1;
    m_draggedLinkIndex = -1;
    update();
}

double DocumentationLinksView::requiredHeight() const
{
    // 48 for the heading, 50 for each link and 60 left over below: two links need 208. An empty
    // list needs nothing.
    return m_links.isEmpty() ? 0.0 : 108.0 + ButtonPitch * m_links.size();
}

QRect DocumentationLinksView::buttonRectForButtonAtIndex(int index) const
{
    // Centres the button but keeps a margin of 30. A width of 400 gives x = 75; a width of 200
    // gives x = 30 and a button 140 wide.
    const int x = std::max(rounded((width() - ButtonWidth) / 2.0) - 30, 0) + 30;
    const int y = rounded((height() - requiredHeight()) / 2.0) + HeadingHeight + ButtonPitch * index;
    return QRect(x, y, std::min(ButtonWidth, width() - 60), ButtonHeight);
}

bool DocumentationLinksView::isDark() const
{
    return palette().color(QPalette::Window).lightness() < 128;
}

int DocumentationLinksView::buttonAt(const QPoint& point) const
{
    for (int i = 0; i < m_links.size(); ++i) {
        if (buttonRectForButtonAtIndex(i).contains(point))
            return i;
    }
    // Points in the gaps or margins belong to no button.
    return -1;
}

void DocumentationLinksView::paintEvent(QPaintEvent*)
{
    if (m_links.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = isDark();
    const auto ink = [dark](double alpha) { return QColor::fromRgbF(dark ? 1 : 0, dark ? 1 : 0, dark ? 1 : 0, float(alpha)); };

    const QRect first = buttonRectForButtonAtIndex(0);
    QFont heading = font();
    heading.setPointSizeF(12);
    painter.setFont(heading);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // Placed relative to the first button, so the heading moves with the column.
    painter.drawText(QRect(first.x(), first.y() - 22, first.width(), 16), Qt::AlignCenter, QStringLiteral("Bookmarks"));

    QFont title = font();
    title.setPointSizeF(13);
    for (int i = 0; i < m_links.size(); ++i) {
        const QRectF r = buttonRectForButtonAtIndex(i);
        QPainterPath shape;
        shape.addRoundedRect(r, 4, 4);
        const bool pressed = i == m_clickedLinkIndex;
        if (dark) {
            painter.fillPath(shape, QColor::fromRgbF(1, 1, 1, 0.1f));
        } else {
            QLinearGradient gradient(r.topLeft(), r.bottomLeft());
            const QColor white = QColor::fromRgbF(1, 1, 1, 0.95f);
            // Pressing swaps the ends of the gradient, which makes the button look pushed in.
            gradient.setColorAt(0, pressed ? white.darker(104) : white);
            gradient.setColorAt(1, pressed ? white : white.darker(104));
            painter.fillPath(shape, gradient);
        }
        painter.strokePath(shape, QPen(ink(0.2), 0.5));
        const double x0 = r.right() - 15;
        const double y0 = r.top() + (r.height() - 12) / 2;
        QPainterPath chevron;
        chevron.moveTo(x0, y0);
        chevron.lineTo(x0 + 6, y0 + 6.5);
        chevron.lineTo(x0, y0 + 13);
        QPen chevronPen(ink(dark ? 0.66 : 0.2), 2);
        chevronPen.setCapStyle(Qt::RoundCap);
        painter.strokePath(chevron, chevronPen);
        if (pressed)
            painter.fillPath(shape, ink(0.05));
        painter.setFont(title);
        painter.setPen(ink(dark ? 0.8 : 0.5));
        const QRectF textRect = r.adjusted(14, 0, -22, 0);
        const QString name = painter.fontMetrics().elidedText(
            m_links[i].value(QStringLiteral("Name")).toString(), Qt::ElideRight, int(textRect.width()));
        painter.drawText(textRect, Qt::AlignCenter, name);
    }
}

void DocumentationLinksView::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    m_clickedLinkIndex = buttonAt(event->position().toPoint());
    m_draggedLinkIndex = -1;
    update();
}

void DocumentationLinksView::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    // A press moves between the two indices: leaving the button sets it aside and removes the
    // pressed look, and coming back restores it. Other buttons crossed on the way don't react.
    if (m_clickedLinkIndex < 0 && m_draggedLinkIndex >= 0) {
        if (buttonRectForButtonAtIndex(m_draggedLinkIndex).contains(point)) {
            m_clickedLinkIndex = m_draggedLinkIndex;
            m_draggedLinkIndex = -1;
            update();
        }
    } else if (m_clickedLinkIndex >= 0 && !buttonRectForButtonAtIndex(m_clickedLinkIndex).contains(point)) {
        m_draggedLinkIndex = m_clickedLinkIndex;
        m_clickedLinkIndex = -1;
        update();
    }
}

void DocumentationLinksView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    const int clicked = m_clickedLinkIndex;
    // A click counts only if the pointer is released over the button where it was pressed. The
    // range test guards against a list that has become shorter.
    if (clicked >= 0 && clicked < m_links.size() && buttonRectForButtonAtIndex(clicked).contains(event->position().toPoint())) {
        // Both indices are reset before the handler runs, so the press is over by the time it
        // acts.
        m_clickedLinkIndex = -1;
        m_draggedLinkIndex = -1;
        if (m_clickHandler)
            m_clickHandler(m_links[clicked]);
    }
    update();
}

} // namespace qv
