#pragma once

#include "editor/view/scroll_marker.h"
#include "platform/observer_token.h"

#include <QCursor>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QMouseEvent;
class QScrollBar;
class QTimer;

namespace qv {

class ScrollView;

// Ticks over the vertical scroll bar of a scroll view, fed by a delegate: each sits at its fraction of
// the document's height. Hovering one shows a pointing hand and its title; a click runs its action or
// centres its place; a press held for 0.4 s becomes an ordinary press on the scroll bar. The overlay
// covers the bar's knob slot and lets the mouse through; it watches the bar's mouse events itself.
// Common Linux styles have no fading overlay knob, so the overlay is always shown. GUI thread only.
class ScrollMarkerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int HoldMilliseconds = 400;

    ScrollMarkerView(ScrollView* scrollView, ScrollMarkerViewDelegate* delegate);
    ~ScrollMarkerView() override;

    QScrollBar* scroller() const;
    ScrollMarkerViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ScrollMarkerViewDelegate* delegate) { m_delegate = delegate; }
    const std::vector<ScrollMarker>& markers() const { return m_markers; }
    std::optional<std::size_t> highlightedMarker() const { return m_highlighted; }
    // Asks the delegate for fresh ticks on the next pass of the event loop (requests coalesce);
    // without `force`, not while the overlay is hidden.
    void updateMarkers() { updateMarkersForce(false); }
    void updateMarkersForce(bool force);
    bool updatePending() const { return m_updatePending; }
    // Sorts by position (stable) and spreads ticks that share a position over the room to the next one.
    static void spreadMarkers(std::vector<ScrollMarker>& markers);

    bool forceVisible() const { return m_forceVisible; }
    // On whenever the "ScrollMarkersAlwaysVisible" user default is.
    void setForceVisible(bool visible);
    double alpha() const { return m_alpha; }
    // Follows the knob slot's frame.
    void updateVisibility();

    QRectF rectForMarker(const ScrollMarker& marker) const;
    // The first tick (in sorted order) whose rect, grown by 2, holds point (overlay coordinates).
    std::optional<std::size_t> markerForPoint(QPointF point) const;
    // The tool tip at point: the tick's title.
    QString toolTipForPoint(QPointF point) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scrollViewDidScroll();
    void performUpdate(bool force);
    // Answers true to swallow the event.
    bool handleMouseEvent(QMouseEvent* event);
    void dropHighlight();
    void restoreCursor();
    void sendMouseDownEvent();
    void clickMarker(std::size_t index);
    QColor drawnColor(const ScrollMarker& marker) const;

    QPointer<ScrollView> m_scrollView;
    ScrollMarkerViewDelegate* m_delegate = nullptr;
    std::vector<ScrollMarker> m_markers;
    std::optional<std::size_t> m_highlighted;
    bool m_forceVisible = false;
    bool m_updatePending = false;
    double m_alpha = 0;
    QSizeF m_lastDocumentSize;
    std::optional<QCursor> m_preCursor;
    std::unique_ptr<QMouseEvent> m_mouseDownEvent;
    bool m_resending = false;
    QTimer* m_holdTimer = nullptr; // child object
    ObserverToken m_scrollObserver;
};

} // namespace qv
