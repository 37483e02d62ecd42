#include "editor/margins/scroller.h"

#include "editor/margins/scroll_marker_view.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace qv {

Scroller::Scroller(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
}

void Scroller::setScrollMarkerView(ScrollMarkerView* view)
{
    m_scrollMarkerView = view;
    if (view)
        view->updateVisibility();
}

QRect Scroller::knobSlotRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    return groove.isValid() ? groove : rect();
}

void Scroller::resizeEvent(QResizeEvent* event)
{
    QScrollBar::resizeEvent(event);
    if (m_scrollMarkerView)
        m_scrollMarkerView->updateVisibility();
}

} // namespace qv
