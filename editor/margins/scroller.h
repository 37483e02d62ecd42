#pragma once

#include "editor/margins/scroll_marker_view.h"

#include <QPointer>
#include <QScrollBar>

namespace qv {

// The editor's scroll bar: it carries the scroll-marker overlay (the vertical one) and lets the editor
// bracket programmatic scrolling, during which the bar's own appearance changes are held back.
class Scroller : public QScrollBar {
    Q_OBJECT
public:
    explicit Scroller(Qt::Orientation orientation, QWidget* parent = nullptr);

    void beginIgnoringScrollerUpdates() { ++m_ignoreUpdates; }
    void endIgnoringScrollerUpdates()
    {
        if (m_ignoreUpdates > 0)
            --m_ignoreUpdates;
    }
    void forceEndIgnoringScrollerUpdates() { m_ignoreUpdates = 0; }
    bool isIgnoringScrollerUpdates() const { return m_ignoreUpdates > 0; }

    ScrollMarkerView* scrollMarkerView() const { return m_scrollMarkerView; }
    void setScrollMarkerView(ScrollMarkerView* view);
    // The part of the bar the knob slides in (bar coordinates).
    QRect knobSlotRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<ScrollMarkerView> m_scrollMarkerView;
    unsigned m_ignoreUpdates = 0;
};

} // namespace qv
