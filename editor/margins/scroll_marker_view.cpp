/*
 * Keeps a sorted list of ticks over a scroll bar and decides which mouse events the bar gets to
 * see. Scrolling and resizing lead to a geometry check, and a changed document size also queues a
 * request to the delegate, whose answer is spread out, stored and painted. Mouse events come
 * through an event filter on the bar: a press on a tick is held back until a release turns it into
 * a click or the timer passes it on. The highlight is an index into the tick list, so it is
 * cleared whenever the list is replaced.
 */
#include "editor/margins/scroll_marker_view.h"

#include "editor/margins/scroller.h"
#include "editor/view/editor.h"
#include "foundation/color_extensions.h"
#include "platform/notification_center.h"
#include "platform/text/scroll_view.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace qv {

ScrollMarkerView::ScrollMarkerView(ScrollView* scrollView, ScrollMarkerViewDelegate* delegate)
    : QWidget(scrollView ? scrollView->verticalScroller() : nullptr)
    , m_scrollView(scrollView)
    , m_delegate(delegate)
{
    // The bar receives the mouse events, and the filter installed below sees them there first.
    // Mouse tracking is needed for hovering, as moves would otherwise arrive only with a button
    // down.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(HoldMilliseconds);
    connect(m_holdTimer, &QTimer::timeout, this, &ScrollMarkerView::sendMouseDownEvent);
    if (!scrollView)
        return;
    ClipView* clip = scrollView->contentView();
    clip->setPostsBoundsChangedNotifications(true);
    m_scrollObserver = NotificationCenter::defaultCenter().addObserver(
        ViewBoundsDidChangeNotification, clip, [this](const Notification&) { scrollViewDidScroll(); });
    if (QScrollBar* bar = scroller()) {
        bar->installEventFilter(this);
        bar->setMouseTracking(true);
        if (auto* own = qobject_cast<Scroller*>(bar))
            own->setScrollMarkerView(this);
    }
    // A child added to a parent that is already visible stays hidden until it is shown.
    show();
    scrollViewDidScroll();
    setForceVisible(false);
}

ScrollMarkerView::~ScrollMarkerView() = default;

QScrollBar* ScrollMarkerView::scroller() const
{
    return m_scrollView ? m_scrollView->verticalScroller() : nullptr;
}

// ---- ticks ----

void ScrollMarkerView::updateMarkersForce(bool force)
{
    // While a request is queued, later ones are dropped along with their force flag. Whether the
    // overlay is hidden is judged when the update runs, not when it is asked for.
    if (m_updatePending)
        return;
    m_updatePending = true;
    QMetaObject::invokeMethod(
        this, [this, force] { performUpdate(force); }, Qt::QueuedConnection);
}

void ScrollMarkerView::performUpdate(bool force)
{
    // Cleared before the delegate is asked, so that a request made during its answer queues
    // another pass.
    m_updatePending = false;
    if (!force && m_alpha == 0)
        return;
    std::vector<ScrollMarker> markers;
    if (m_delegate)
        markers = m_delegate->markersForScrollMarkerView(this);
    spreadMarkers(markers);
    m_markers = std::move(markers);
    m_highlighted.reset();
    update();
}

// The first tick of a run keeps its place and the others follow in the delegate's order. Three
// ticks at 0.2 with the next at 0.21 get a step of 0.01 / 3, about 0.0033, and land near 0.2,
// 0.2033 and 0.2067. With more room the step is capped at 0.005. Ticks at 1.0 stay together,
// having no room after them. The list remains sorted, which painting relies on.
void ScrollMarkerView::spreadMarkers(std::vector<ScrollMarker>& markers)
{
    std::stable_sort(markers.begin(), markers.end(),
        [](const ScrollMarker& a, const ScrollMarker& b) { return a.position < b.position; });
    std::size_t i = 0;
    while (i < markers.size()) {
        const double p = markers[i].position;
        std::size_t runEnd = i + 1;
        while (runEnd < markers.size() && markers[runEnd].position == p)
            ++runEnd;
        const std::size_t n = runEnd - i - 1;
        const double next = runEnd < markers.size() ? markers[runEnd].position : 1.0;
        if (n > 0 && p != 1.0 && p < next) {
            const double step = std::min(0.005, (next - p) / double(n + 1));
            for (std::size_t j = 1; j <= n; ++j) {
                const double position = p + double(j) * step;
                if (position >= 1.0 || position >= next)
                    break;
                markers[i + j].position = position;
            }
        }
        i = runEnd;
    }
}

// ---- visibility ----

void ScrollMarkerView::setForceVisible(bool visible)
{
    const bool effective = visible || UserDefaults::standard().boolForKey(QStringLiteral("ScrollMarkersAlwaysVisible"));
    // An unchanged setting still goes on while alpha is 0, so that the first call can show the
    // overlay.
    if (effective == m_forceVisible && m_alpha != 0)
        return;
    m_forceVisible = effective;
    updateVisibility();
}

void ScrollMarkerView::updateVisibility()
{
    // Without an overlay knob to follow, the ticks are always shown.
    const double alpha = 1.0;
    auto* own = qobject_cast<Scroller*>(scroller());
    const QRect frame = own ? own->knobSlotRect() : (scroller() ? scroller()->rect() : QRect());
    // Runs on each scroll, so it leaves early when nothing changed. The frame is in the bar's
    // coordinates, which are also those of this child's geometry.
    if (alpha == m_alpha && frame == geometry())
        return;
    // Tests the old alpha, so it must come before the assignment. The request is forced because an
    // unforced one does nothing at alpha 0.
    if (m_alpha == 0)
        updateMarkersForce(true);
    m_alpha = alpha;
    setGeometry(frame);
}

void ScrollMarkerView::scrollViewDidScroll()
{
    if (!m_scrollView)
        return;
    const QSizeF size = m_scrollView->contentView()->documentSize();
    // Positions are fractions of the document's height, so plain scrolling needs no new ticks. The
    // stored size starts out invalid, which makes the first call ask for them.
    if (size != m_lastDocumentSize)
        updateMarkers();
    m_lastDocumentSize = size;
    updateVisibility();
}

// ---- geometry and drawing ----

QRectF ScrollMarkerView::rectForMarker(const ScrollMarker& marker) const
{
    return QRectF(0, std::round(marker.position * height()), width(), 1);
}

std::optional<std::size_t> ScrollMarkerView::markerForPoint(QPointF point) const
{
    for (std::size_t i = 0; i < m_markers.size(); ++i) {
        // A tick on row 200 is hit from 198 to 203, which makes a one-pixel line easier to reach.
        if (rectForMarker(m_markers[i]).adjusted(-2, -2, 2, 2).contains(point))
            return i;
    }
    return std::nullopt;
}

QString ScrollMarkerView::toolTipForPoint(QPointF point) const
{
    if (m_alpha == 0)
        return {};
    const std::optional<std::size_t> hit = markerForPoint(point);
    return hit ? m_markers[*hit].title : QString();
}

QColor ScrollMarkerView::drawnColor(const ScrollMarker& marker) const
{
    return marker.adjustsColor ? ColorExtensions::colorWithLuminance(marker.color, 0.7) : marker.color;
}

void ScrollMarkerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRect(event->rect());
    std::optional<QRectF> last;
    for (std::size_t i = 0; i < m_markers.size(); ++i) {
        // Left for last, so that its three rows are drawn over its neighbours.
        if (m_highlighted == i)
            continue;
        const QRectF r = rectForMarker(m_markers[i]);
        // A tick on the row of the last drawn one, or on the row below, would only touch it.
        if (last && r.adjusted(0, -0.5, 0, 0.5).intersects(*last))
            continue;
        painter.fillRect(r, drawnColor(m_markers[i]));
        // Moves on only for ticks that were drawn: of ticks on rows 10, 11 and 12, the first and
        // the last appear.
        last = r;
    }
    if (m_highlighted && *m_highlighted < m_markers.size()) {
        const ScrollMarker& marker = m_markers[*m_highlighted];
        painter.fillRect(rectForMarker(marker).adjusted(0, -1, 0, 1), drawnColor(marker));
    }
}

// ---- mouse ----

bool ScrollMarkerView::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sits on the scroller, our parent. It is compared as it stands, not through the scroll
    // view: a scroll view that is being destroyed hides its scroller first, and must not be reached then.
    if (watched != parentWidget())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
        return handleMouseEvent(static_cast<QMouseEvent*>(event));
    case QEvent::Leave:
        dropHighlight();
        restoreCursor();
        return false;
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        // The overlay may start below the bar's top, so bar positions are mapped before
        // hit-testing.
        const QString tip = toolTipForPoint(mapFrom(scroller(), help->pos()));
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, scroller());
        return true;
    }
    default:
        return false;
    }
}

bool ScrollMarkerView::handleMouseEvent(QMouseEvent* event)
{
    if (m_alpha == 0)
        return false;
    const QPointF point = QPointF(mapFrom(scroller(), event->position().toPoint()));
    if (!rect().contains(point.toPoint())) {
        dropHighlight();
        return false;
    }
    // A release with no held press belongs to a press the bar has already received, so it goes
    // through to end it. A press being resent must skip the hit test too, or it would be held back
    // again.
    const bool releaseWithoutPress = event->type() == QEvent::MouseButtonRelease && !m_mouseDownEvent;
    const std::optional<std::size_t> hit = releaseWithoutPress || m_resending ? std::nullopt : markerForPoint(point);
    // A move carries no button of its own, so the button is checked for presses and releases only.
    if (!hit || (event->type() != QEvent::MouseMove && event->button() != Qt::LeftButton)) {
        dropHighlight();
        restoreCursor();
        return false;
    }
    m_highlighted = hit;
    repaint();
    // Saved once per hover; a later move would otherwise save the pointing hand as the cursor to
    // restore.
    if (!m_preCursor)
        m_preCursor = scroller()->cursor();
    scroller()->setCursor(Qt::PointingHandCursor);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (m_mouseDownEvent)
            return false;
        // The event does not outlive its delivery, so a copy is kept for the timer.
        m_mouseDownEvent.reset(event->clone());
        m_holdTimer->start();
        return true;
    case QEvent::MouseButtonRelease:
        // Stopped before the click runs, so the bar sees neither the press nor the release.
        m_holdTimer->stop();
        m_mouseDownEvent.reset();
        m_highlighted.reset();
        repaint();
        clickMarker(*hit);
        return true;
    default:
        return true;
    }
}

void ScrollMarkerView::clickMarker(std::size_t index)
{
    // A copy, because the action may cause the tick list to change while it runs.
    const ScrollMarker marker = m_markers.at(index);
    if (marker.block) {
        marker.block();
        return;
    }
    if (!m_scrollView)
        return;
    ClipView* clip = m_scrollView->contentView();
    const QRectF bounds = clip->bounds();
    // Centres the place in the view: position 0.5 of a 2000 high document in a 400 high view gives
    // 1000 - 200 = 800. Places near the top stop at 0.
    const double y = std::max(0.0, std::round(clip->documentSize().height() * marker.position - bounds.height() * 0.5));
    const QPointF target(bounds.x(), y);
    // An editor keeps its own scroll position; other documents just move.
    if (auto* editor = qobject_cast<Editor*>(clip->documentView()))
        editor->scrollPoint(target - editor->frame().topLeft());
    else
        clip->scrollToPoint(target);
}

void ScrollMarkerView::dropHighlight()
{
    if (m_highlighted) {
        m_highlighted.reset();
        update();
    }
}

void ScrollMarkerView::restoreCursor()
{
    if (m_preCursor && scroller()) {
        scroller()->setCursor(*m_preCursor);
        m_preCursor.reset();
    }
}

void ScrollMarkerView::sendMouseDownEvent()
{
    if (!m_mouseDownEvent || !scroller())
        return;
    dropHighlight();
    repaint();
    restoreCursor();
    // Moving the press out leaves the member empty, so the release that follows passes to the bar
    // as well.
    std::unique_ptr<QMouseEvent> press = std::move(m_mouseDownEvent);
    // The held-back press goes to the bar as if the mouse had just gone down on it.
    m_resending = true;
    // Delivered synchronously, so the flag covers exactly this one event's trip through the
    // filter.
    QApplication::sendEvent(scroller(), press.get());
    m_resending = false;
}

} // namespace qv
