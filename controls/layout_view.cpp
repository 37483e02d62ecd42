/*
 * Lays out child widgets in a row or column, fading out low-priority ones when room is short and
 * sharing spare room among stretchable ones. Per-child settings live as dynamic properties on the
 * children, and changing most of them asks the parent for a new pass. Requests are merged by
 * setNeedsLayout into one posted event, while a resize runs performLayout directly. The pass
 * measures, detaches or re-attaches, grows, then places, using helpers that translate between
 * widget coordinates and positions along the axis. Exact fractional frames are kept beside the
 * pixel geometry, and the flags m_isPerformingLayout and m_settingFrames keep the pass from
 * triggering itself.
 */
#include "controls/layout_view.h"

#include "controls/detail/appearance.h"
#include "controls/detail/geometry.h"
#include "platform/notification_center.h"

#include <QApplication>
#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

namespace {

// Names of the dynamic properties that hold the settings. They belong to the child, so they go
// with it when it moves to another parent.
constexpr char SpacingBeforeKey[] = "qvLayoutSpacingBefore";
constexpr char SpacingAfterKey[] = "qvLayoutSpacingAfter";
constexpr char PriorityKey[] = "qvLayoutVisibilityPriority";
constexpr char MinimumKey[] = "qvLayoutMinimumSize";
constexpr char MaximumKey[] = "qvLayoutMaximumSize";
constexpr char ExcludedKey[] = "qvLayoutExcluded";
constexpr char AlignKey[] = "qvLayoutAlignWithPrevious";
constexpr char DetachedKey[] = "qvLayoutDetached";
constexpr char MaskKey[] = "qvAutoresizingMask";
constexpr char ShieldKey[] = "qvLayoutShield";

// A LayoutView parent merges repeated requests itself; another kind of parent gets a plain
// LayoutRequest event.
void requestParentLayout(QWidget* view)
{
    if (auto* layoutView = qobject_cast<LayoutView*>(view->parentWidget()))
        layoutView->setNeedsLayout();
    else if (view->parentWidget())
        QCoreApplication::postEvent(view->parentWidget(), new QEvent(QEvent::LayoutRequest));
}

void setSetting(QWidget* view, const char* key, const QVariant& value)
{
    view->setProperty(key, value);
    requestParentLayout(view);
}

// Tells an unset property from a stored 0, which for spacings means "use the default" against "no
// space".
std::optional<double> optionalDouble(const QWidget* view, const char* key)
{
    const QVariant value = view->property(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toDouble();
}

// The frame a widget has, as a double rect.
QRectF widgetFrame(const QWidget* view)
{
    return QRectF(view->geometry());
}

} // namespace

// ---- Settings ----

std::optional<double> LayoutSettings::spacingBefore(const QWidget* view)
{
    return optionalDouble(view, SpacingBeforeKey);
}
void LayoutSettings::setSpacingBefore(QWidget* view, std::optional<double> spacing)
{
    // An invalid QVariant removes the dynamic property, so nullopt brings the view's default
    // spacing back.
    setSetting(view, SpacingBeforeKey, spacing ? QVariant(*spacing) : QVariant());
}
std::optional<double> LayoutSettings::spacingAfter(const QWidget* view)
{
    return optionalDouble(view, SpacingAfterKey);
}
void LayoutSettings::setSpacingAfter(QWidget* view, std::optional<double> spacing)
{
    setSetting(view, SpacingAfterKey, spacing ? QVariant(*spacing) : QVariant());
}
qint64 LayoutSettings::visibilityPriority(const QWidget* view)
{
    // An unset priority reads as 0, so a negative one makes a view go before those left at the
    // default.
    return view->property(PriorityKey).toLongLong();
}
void LayoutSettings::setVisibilityPriority(QWidget* view, qint64 priority)
{
    setSetting(view, PriorityKey, priority);
}
double LayoutSettings::minimumSize(const QWidget* view)
{
    return view->property(MinimumKey).toDouble();
}
void LayoutSettings::setMinimumSize(QWidget* view, double size)
{
    setSetting(view, MinimumKey, size);
}
double LayoutSettings::maximumSize(const QWidget* view)
{
    // 0, also the value when unset, means no upper limit: performLayout applies a maximum only
    // when it is above 0.
    return view->property(MaximumKey).toDouble();
}
void LayoutSettings::setMaximumSize(QWidget* view, double size)
{
    setSetting(view, MaximumKey, size);
}
bool LayoutSettings::excludedFromLayout(const QWidget* view)
{
    return view->property(ExcludedKey).toBool();
}
void LayoutSettings::setExcludedFromLayout(QWidget* view, bool excluded)
{
    setSetting(view, ExcludedKey, excluded);
}
bool LayoutSettings::alignWithPreviousView(const QWidget* view)
{
    return view->property(AlignKey).toBool();
}
void LayoutSettings::setAlignWithPreviousView(QWidget* view, bool align)
{
    // An aligned view follows its predecessor instead of taking a slot, so it must be out of the
    // measuring. Switching alignment off leaves the exclusion as it is.
    if (align)
        view->setProperty(ExcludedKey, true);
    setSetting(view, AlignKey, align);
}
bool LayoutSettings::detachedInLayoutView(const QWidget* view)
{
    return view->property(DetachedKey).toBool();
}
void LayoutSettings::setDetachedInLayoutView(QWidget* view, bool detached)
{
    // Written without setSetting: detach() and attach() call this in the middle of a pass, which
    // remeasures anyway, and a request here would queue a needless further pass.
    view->setProperty(DetachedKey, detached ? QVariant(true) : QVariant());
}
int LayoutSettings::autoresizingMask(const QWidget* view)
{
    return view->property(MaskKey).toInt();
}
void LayoutSettings::setAutoresizingMask(QWidget* view, int mask)
{
    setSetting(view, MaskKey, mask);
}

// ---- Layout view ----

LayoutView::LayoutView(QWidget* parent)
    : QWidget(parent)
{
}

LayoutView::~LayoutView() = default;

void LayoutView::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    update();
}

QList<QWidget*> LayoutView::subviews() const
{
    // The order list holds QPointers, so children destroyed in the meantime read as null and are
    // left out.
    QList<QWidget*> views;
    for (const QPointer<QWidget>& view : m_order) {
        if (view)
            views.append(view);
    }
    return views;
}

QList<QWidget*> LayoutView::detachedViews() const
{
    QList<QWidget*> views;
    for (const QPointer<QWidget>& view : m_detached) {
        if (view)
            views.append(view);
    }
    return views;
}

void LayoutView::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    auto* view = qobject_cast<QWidget*>(event->child());
    // While a child is being constructed or destroyed its dynamic type may not be QWidget, so the
    // cast above can fail although the object is flagged as a widget. The pointer is still needed
    // to find its entries.
    if (!view && event->child() && event->child()->isWidgetType())
        view = static_cast<QWidget*>(event->child());
    if (!view || view->property(ShieldKey).toBool())
        return;
    // A dialog or other window parented to this view is a child object but takes no room in the
    // row, so it is not observed.
    if (event->type() == QEvent::ChildAdded && !view->isWindow())
        observe(view);
    else if (event->type() == QEvent::ChildRemoved)
        unobserve(view);
}

void LayoutView::observe(QWidget* view)
{
    if (m_order.contains(view))
        return;
    // A new child goes to the end of the row; the check above keeps a child from getting two
    // slots.
    m_order.append(view);
    view->installEventFilter(this);
    setNeedsLayout();
}

void LayoutView::unobserve(QWidget* view)
{
    if (m_order.removeAll(view) > 0) {
        view->removeEventFilter(this);
        setNeedsLayout();
    }
    m_detached.removeAll(view);
    // Frames are keyed by address, so an entry left behind could be picked up by a later widget at
    // the same address.
    m_frames.remove(view);
}

bool LayoutView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Move:
    case QEvent::Resize:
        // The pass moves and resizes children itself; without this test each placement would
        // request another pass.
        if (!m_settingFrames)
            setNeedsLayout();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void LayoutView::setNeedsLayout()
{
    // However many changes arrive before the event is delivered, one pass answers them.
    // performLayout clears the flag at its start, so a change made during the pass can request a
    // new one.
    if (m_needsLayout)
        return;
    m_needsLayout = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool LayoutView::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // The flag may already be clear when a resize ran the pass before the posted event
        // arrived; the event is then consumed without work.
        if (m_needsLayout) {
            performLayout();
            // Dividers are painted by this widget, not by the children, so moved children alone
            // would leave old lines in place.
            if (m_drawsBorders)
                update();
        }
        return true;
    }
    return QWidget::event(event);
}

void LayoutView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_shield)
        m_shield->setGeometry(rect());
    // resizeSelfWithAvailableSize changes the geometry within a pass and then runs the next one
    // itself, so the resize it causes must not start another.
    if (!m_isPerformingLayout)
        performLayout();
}

// ---- Geometry in axis terms ----

bool LayoutView::isStretchable(const QWidget* view) const
{
    return LayoutSettings::autoresizingMask(view) & (m_vertical ? ViewHeightSizable : ViewWidthSizable);
}

bool LayoutView::isFarEndPinned(const QWidget* view) const
{
    // A flexible margin on the low-coordinate side means the view keeps to the far end, after any
    // spare room.
    return LayoutSettings::autoresizingMask(view) & (m_vertical ? ViewMinYMargin : ViewMinXMargin);
}

bool LayoutView::isShown(const QWidget* view) const
{
    return !detail::isHiddenByOwner(view) && !LayoutSettings::detachedInLayoutView(view)
        && !LayoutSettings::excludedFromLayout(view);
}

double LayoutView::effectiveSpacing(const QWidget* view, bool before) const
{
    // In an unflipped vertical view the low-coordinate side is below on screen, so "before" (above)
    // is the high side.
    if (m_vertical && !m_flipped)
        before = !before;
    // A negative own value is an offset from the default: with m_spacing 8, an own -3 gives 5 and
    // an own -10 is held at 0. An own 0 means no space.
    const std::optional<double> own = before ? LayoutSettings::spacingBefore(view) : LayoutSettings::spacingAfter(view);
    double value = m_spacing;
    if (own)
        value = *own < 0 ? *own + m_spacing : *own;
    return std::max(0.0, value);
}

double LayoutView::spacingBeforeForSubview(const QWidget* view) const
{
    return effectiveSpacing(view, true);
}
double LayoutView::spacingAfterForSubview(const QWidget* view) const
{
    return effectiveSpacing(view, false);
}

// Axis positions run from the near end. In an unflipped vertical view that is the bottom: with
// height 200, a frame with y 30 and height 50 has its origin at 200 - 80 = 120. frameFromAxis is
// the exact inverse and must change together with this.
double LayoutView::axisOrigin(const QRectF& frame) const
{
    if (!m_vertical)
        return frame.x();
    return m_flipped ? frame.y() : height() - frame.bottom();
}

double LayoutView::axisExtent(const QRectF& frame) const
{
    return m_vertical ? frame.height() : frame.width();
}
double LayoutView::crossOrigin(const QRectF& frame) const
{
    return m_vertical ? frame.x() : frame.y();
}
double LayoutView::crossExtent(const QRectF& frame) const
{
    return m_vertical ? frame.width() : frame.height();
}

QRectF LayoutView::frameFromAxis(double origin, double extent, double cross, double crossSize) const
{
    if (!m_vertical)
        return QRectF(origin, cross, extent, crossSize);
    const double y = m_flipped ? origin : height() - origin - extent;
    return QRectF(cross, y, crossSize, extent);
}

double LayoutView::boundsAxisExtent() const
{
    return m_vertical ? height() : width();
}

// Returns the fractional frame of the last placement as long as the widget still has the matching
// pixel geometry; otherwise someone else moved it and the real geometry counts. Reading rounded
// geometry back each pass would let sizes drift.
QRectF LayoutView::frameForSubview(const QWidget* view) const
{
    const auto it = m_frames.constFind(view);
    if (it != m_frames.constEnd() && detail::pixelRect(*it) == view->geometry())
        return *it;
    return widgetFrame(view);
}

QRectF LayoutView::exactGeometry() const
{
    if (m_exactGeometry && detail::pixelRect(*m_exactGeometry) == geometry())
        return *m_exactGeometry;
    return QRectF(geometry());
}

void LayoutView::setSubviewFrame(QWidget* view, const QRectF& frame)
{
    // Stored before the geometry changes, so code run by the move or resize already finds the
    // matching exact frame.
    m_frames.insert(view, frame);
    const QRect pixels = detail::pixelRect(frame);
    if (view->geometry() != pixels)
        view->setGeometry(pixels);
}

// ---- The pass ----

void LayoutView::performLayout()
{
    m_needsLayout = false;
    NotificationCenter::defaultCenter().post(LayoutViewWillLayoutNotification, this);
    m_isPerformingLayout = true;
    if (m_resizesSelf)
        saveScrollPosition();

    // extent is the room along the axis including the spacing on both sides; cross and crossSize
    // are carried over unchanged. measured stays false for hidden and excluded views.
    struct Slot {
        double extent = 0;
        double cross = 0;
        double crossSize = 0;
        bool measured = false;
    };
    const QList<QWidget*> views = subviews();
    QList<Slot> slots(views.size());
    const double areaOrigin = m_edgeInset;
    const double areaExtent = boundsAxisExtent() - 2 * m_edgeInset;
    auto needOf = [&](QWidget* view) {
        // A stretchable view counts with its minimum only. Its present size is dropped and built
        // up again from spare room, which lets it shrink when the layout view does.
        const double own = isStretchable(view) ? LayoutSettings::minimumSize(view) : axisExtent(frameForSubview(view));
        return effectiveSpacing(view, true) + effectiveSpacing(view, false) + own;
    };

    double remaining = 0;
    QList<int> stretchable;
    // Each round detaches or re-attaches one view; the bound only guards against a cycle.
    const int maxRounds = 4 * int(views.size()) + 8;
    bool measured = false;
    for (int round = 0; round < maxRounds && !measured; ++round) {
        remaining = areaExtent;
        stretchable.clear();
        bool overflow = false;
        for (int i = 0; i < views.size(); ++i) {
            QWidget* view = views[i];
            if (detail::isHiddenByOwner(view) || LayoutSettings::excludedFromLayout(view))
                continue;
            const QRectF frame = frameForSubview(view);
            // Detached views are measured too, though not counted, so that the test below knows
            // what bringing one back would cost.
            slots[i] = Slot { needOf(view), crossOrigin(frame), crossExtent(frame), true };
            if (LayoutSettings::detachedInLayoutView(view))
                continue;
            if (isStretchable(view))
                stretchable.append(i);
            remaining -= slots[i].extent;
            if (remaining < 0) {
                overflow = true;
                break;
            }
        }
        if (overflow) {
            // remaining is negative here, so the call enlarges this view by the shortage: -30
            // makes it 30 longer.
            if (m_resizesSelf) {
                resizeSelfWithAvailableSize(remaining);
                m_isPerformingLayout = false;
                return;
            }
            // Each detachment starts a new round with fresh totals. When nothing is left to
            // detach, the pass ends without placing anything.
            if (detach())
                continue;
            finishPass();
            return;
        }
        // Only the latest detached view is considered, so views return in the reverse of the order
        // they left. With 60 spare and a need of 50 it comes back and the next round ends with 10
        // spare.
        if (QWidget* last = m_detached.isEmpty() ? nullptr : m_detached.last().data()) {
            const int index = int(views.indexOf(last));
            const double need = index >= 0 && slots[index].measured ? slots[index].extent : needOf(last);
            if (remaining >= need) {
                attach();
                continue;
            }
        }
        measured = true;
    }

    // Spare room, a point at a time, smallest first.
    std::stable_sort(
        stretchable.begin(), stretchable.end(), [&](int a, int b) { return slots[a].extent < slots[b].extent; });
    const int count = int(stretchable.size());
    // Visits the stretchable views in turn. With 3 to spare and extents of 20 and 50, the visits
    // add 1, 1 and 1, giving 22 and 51. The loop ends when the room is used up or a full turn of
    // views in a row could take nothing.
    for (int visit = 0, idle = 0; remaining > 0 && count > 0; ++visit) {
        const int index = stretchable[visit % count];
        QWidget* view = views[index];
        // A lone stretchable view takes everything in one step.
        const double step = count == 1 ? remaining : 1.0;
        const double maximum = LayoutSettings::maximumSize(view);
        double candidate = step;
        if (maximum > 0) {
            // Spacing is added because extent includes it. The result is negative when the extent
            // already exceeds the maximum: maximum 80, spacing 8 and 8 and extent 106 give -10,
            // which shrinks the view and returns 10 to the spare room.
            candidate = std::min(
                maximum + effectiveSpacing(view, true) + effectiveSpacing(view, false) - slots[index].extent, step);
        }
        // The tolerance treats rounding residue as nothing to take; otherwise tiny steps could
        // keep resetting idle.
        if (std::abs(candidate) > 1e-9) {
            const double grow = std::min(remaining, candidate);
            slots[index].extent += grow;
            remaining -= grow;
            idle = 0;
        } else if (++idle == count) {
            break;
        }
    }

    if (m_resizesSelf && remaining > 0) {
        const double minimum = LayoutSettings::minimumSize(this);
        // areaExtent - remaining is the length the content uses: 300 with 100 unused is 200, which
        // passes a minimum of 150. A minimum of 0 sets no floor.
        if (minimum == 0 || areaExtent - remaining > minimum) {
            resizeSelfWithAvailableSize(remaining);
            m_isPerformingLayout = false;
            return;
        }
        remaining = areaExtent - minimum;
    }

    // From here until the flag is cleared, eventFilter ignores the children's Move and Resize
    // events.
    m_settingFrames = true;
    double position = 0;
    for (int i = 0; i < views.size(); ++i) {
        QWidget* view = views[i];
        if (!isShown(view) || !slots[i].measured)
            continue;
        const double before = effectiveSpacing(view, true);
        const double after = effectiveSpacing(view, false);
        // position is counted from behind the edge inset, so the inset is added here and taken off
        // again below. With inset 10, spacing 4 and 4 and a size of 50, origin is 14 and position
        // becomes 58; the next such view starts at 72.
        double origin = position + areaOrigin + before;
        const double extent = slots[i].extent - before - after;
        // The first far-end view puts all the leftover in front of itself. The views after it
        // follow along, so setting remaining to 0 keeps the gap from being added twice.
        if (remaining != 0 && isFarEndPinned(view)) {
            origin += remaining;
            remaining = 0;
        }
        position = origin + extent + after - m_edgeInset;
        const double oldOrigin = axisOrigin(frameForSubview(view));
        setSubviewFrame(view, frameFromAxis(origin, extent, slots[i].cross, slots[i].crossSize));
        const double moved = origin - oldOrigin;
        // The run of aligned views directly behind this one shifts by the same distance and keeps
        // its sizes. They are excluded from layout, so the outer loop does not place them itself.
        for (int j = i + 1; j < views.size() && LayoutSettings::alignWithPreviousView(views[j]); ++j) {
            const QRectF frame = frameForSubview(views[j]);
            setSubviewFrame(views[j],
                frameFromAxis(axisOrigin(frame) + moved, axisExtent(frame), crossOrigin(frame), crossExtent(frame)));
        }
    }
    m_settingFrames = false;
    restoreScrollPosition();
    finishPass();
}

void LayoutView::finishPass()
{
    // Cleared before the notification, so an observer that resizes this view gets a proper new
    // pass.
    m_isPerformingLayout = false;
    NotificationCenter::defaultCenter().post(LayoutViewDidLayoutNotification, this);
}

bool LayoutView::detach()
{
    QList<QWidget*> candidates;
    for (QWidget* view : subviews()) {
        if (!LayoutSettings::detachedInLayoutView(view))
            candidates.append(view);
    }
    if (candidates.isEmpty())
        return false;
    // Highest priority first, so the last candidate is the least important. The stable sort makes
    // the later of two equal views go first: priorities 5, 0, 0 give up the third.
    std::stable_sort(candidates.begin(), candidates.end(), [](const QWidget* a, const QWidget* b) {
        return LayoutSettings::visibilityPriority(a) > LayoutSettings::visibilityPriority(b);
    });
    QWidget* view = candidates.last();
    m_detached.append(view);
    // Made invisible by opacity, not by hide(): hiding would send HideToParent through
    // eventFilter, request another pass and mix with the owner's own hiding. As the widget is
    // still there, it must also let mouse events through.
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0);
    view->setGraphicsEffect(effect);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    LayoutSettings::setDetachedInLayoutView(view, true);
    return true;
}

bool LayoutView::attach()
{
    // Views destroyed while detached leave null entries; those at the end are dropped to reach the
    // latest living one.
    while (!m_detached.isEmpty() && !m_detached.last())
        m_detached.removeLast();
    if (m_detached.isEmpty())
        return false;
    QWidget* view = m_detached.takeLast();
    // Passing null also deletes the effect that detach() installed.
    view->setGraphicsEffect(nullptr);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    LayoutSettings::setDetachedInLayoutView(view, false);
    return true;
}

double LayoutView::alphaOfSubview(const QWidget* view)
{
    if (const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect()))
        return effect->opacity();
    return 1.0;
}

// Shortens this view by delta along the axis, or lengthens it when delta is negative, and then
// lays out again.
void LayoutView::resizeSelfWithAvailableSize(double delta)
{
    // A view that sets its own length must no longer be stretched by its parent. The property is
    // written directly, so the parent is not asked for a layout.
    int mask = LayoutSettings::autoresizingMask(this);
    mask &= ~(m_vertical ? ViewHeightSizable : ViewWidthSizable);
    setProperty(MaskKey, mask);

    const QRectF old = exactGeometry();
    QRectF frame = old;
    if (m_vertical) {
        frame.setHeight(old.height() - delta);
        // Qt's y grows downwards: the top stays unless the top margin is the flexible one.
        if (mask & ViewMaxYMargin)
            frame.moveTop(old.top() + delta);
    } else {
        frame.setWidth(old.width() - delta);
        // Without a flexible right margin the right edge stays: left 100, width 300 and delta 40
        // give left 140 and width 260, ending at 400 as before. With one, left stays at 100.
        if (!(mask & ViewMaxXMargin))
            frame.moveLeft(old.left() + delta);
    }
    // An unchanged frame ends the pass here; calling performLayout again with the same numbers
    // would recurse without end.
    if (frame == old) {
        restoreScrollPosition();
        finishPass();
        return;
    }
    if (isWindow()) {
        const QSize size = detail::pixelRect(frame).size();
        // A window is resized later, from the event loop, and its resizeEvent then runs the next
        // pass. The call is dropped if this view is destroyed first.
        QTimer::singleShot(0, this, [this, size] { resize(size); });
        return;
    }
    // The exact frame is stored first and the flag set, so resizeEvent does not lay out. The
    // explicit call below runs the pass even when the pixel size did not change.
    m_exactGeometry = frame;
    m_isPerformingLayout = true;
    setGeometry(detail::pixelRect(frame));
    performLayout();
}

void LayoutView::saveScrollPosition()
{
    // In a QScrollArea the parent is the viewport and the area is the parent's parent.
    auto* area = parentWidget() ? qobject_cast<QScrollArea*>(parentWidget()->parentWidget()) : nullptr;
    if (!area || area->widget() != this || m_savedScrollPositionCounter > 0)
        return;
    m_savedScrollPositionCounter = 1;
    const QSize viewport = area->viewport()->size();
    // Stores the distance to the right and bottom ends, not the scroll value: width 1000, scrolled
    // to 200 with a viewport of 300, leaves 500. After growing to 1200, restoring gives 1200 - 500
    // - 300 = 400. The counter keeps later passes of the same resize from overwriting this.
    m_scrollPosition = QPointF(std::max(0, width() - area->horizontalScrollBar()->value() - viewport.width()),
        std::max(0, height() - area->verticalScrollBar()->value() - viewport.height()));
}

void LayoutView::restoreScrollPosition()
{
    auto* area = parentWidget() ? qobject_cast<QScrollArea*>(parentWidget()->parentWidget()) : nullptr;
    if (!area || area->widget() != this || m_savedScrollPositionCounter <= 0)
        return;
    m_savedScrollPositionCounter = 0;
    const QSize viewport = area->viewport()->size();
    area->horizontalScrollBar()->setValue(
        std::max(0, int(std::lround(width() - m_scrollPosition.x() - viewport.width()))));
    area->verticalScrollBar()->setValue(
        std::max(0, int(std::lround(height() - m_scrollPosition.y() - viewport.height()))));
}

double LayoutView::requiredSizeToDisplayAllViews() const
{
    double sum = 0;
    for (QWidget* view : subviews()) {
        if (detail::isHiddenByOwner(view) || LayoutSettings::excludedFromLayout(view))
            continue;
        // Unlike the pass, this counts a stretchable view at its current size if that is above the
        // minimum, and includes detached views. Sizes 50 and 70 with spacing 4 on each side and
        // inset 10 need 58 + 78 + 20 = 156.
        sum += effectiveSpacing(view, true)
            + std::max(LayoutSettings::minimumSize(view), axisExtent(frameForSubview(view)))
            + effectiveSpacing(view, false);
    }
    return sum > 0 ? sum + 2 * m_edgeInset : 0;
}

qint64 LayoutView::highestVisiblePriority() const
{
    // The lowest possible value is returned when no view is shown.
    qint64 highest = std::numeric_limits<qint64>::min();
    for (QWidget* view : subviews()) {
        if (isShown(view))
            highest = std::max(highest, LayoutSettings::visibilityPriority(view));
    }
    return highest;
}

// ---- Designer order ----

void LayoutView::awakeFromNib()
{
    const QList<QWidget*> before = subviews();
    // Order along the axis: fixed near views, stretchable near ones, stretchable far-end ones,
    // fixed far-end ones, then excluded views. Within a group the current position decides, while
    // excluded views keep their relative order.
    auto group = [this](const QWidget* view) {
        if (LayoutSettings::excludedFromLayout(view))
            return 4;
        if (!isFarEndPinned(view))
            return isStretchable(view) ? 1 : 0;
        return isStretchable(view) ? 2 : 3;
    };
    QList<QWidget*> sorted = before;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const QWidget* a, const QWidget* b) {
        const int ga = group(a), gb = group(b);
        if (ga != gb)
            return ga < gb;
        if (ga == 4)
            return false;
        return axisOrigin(widgetFrame(a)) < axisOrigin(widgetFrame(b));
    });
    // performLayout moves only aligned views that directly follow their leader, so the sort must
    // not part them. Going through the old order handles chains: b goes behind a first, then c
    // behind b.
    for (int i = 1; i < before.size(); ++i) {
        QWidget* view = before[i];
        if (!LayoutSettings::alignWithPreviousView(view))
            continue;
        const qsizetype predecessor = sorted.indexOf(before[i - 1]);
        if (sorted.indexOf(view) == predecessor + 1)
            continue;
        sorted.removeOne(view);
        // The predecessor is looked up again because removing the view may have shifted it by one.
        sorted.insert(sorted.indexOf(before[i - 1]) + 1, view);
    }
    m_order.clear();
    for (QWidget* view : sorted)
        m_order.append(view);
}

// ---- Drawing and interaction ----

void LayoutView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_backgroundColor.isValid())
        painter.fillRect(event->rect(), m_backgroundColor);
    if (!m_drawsBorders)
        return;
    QList<QWidget*> shown;
    for (QWidget* view : subviews()) {
        if (isShown(view))
            shown.append(view);
    }
    auto divider = [&](double p) {
        const QRectF rect = m_vertical ? frameFromAxis(p, 0.5, m_borderInset, width() - 2 * m_borderInset)
                                       : QRectF(p, m_borderInset, 0.5, height() - 2 * m_borderInset);
        drawDividerInRect(painter, rect);
    };
    // A single view has no neighbour, so the lines go to the outer ends of its spacing, except
    // where that end is the edge of this view.
    if (shown.size() == 1 && m_drawsBorderAfterSingleView) {
        const QRectF frame = frameForSubview(shown.first());
        const double p1 = axisOrigin(frame) - effectiveSpacing(shown.first(), true);
        const double p2 = axisOrigin(frame) + axisExtent(frame) + effectiveSpacing(shown.first(), false);
        if (p1 != 0)
            divider(p1);
        if (p2 != boundsAxisExtent())
            divider(p2);
        return;
    }
    for (int i = 0; i + 1 < shown.size(); ++i) {
        const QRectF first = frameForSubview(shown[i]);
        const QRectF second = frameForSubview(shown[i + 1]);
        const double p = axisOrigin(first) + axisExtent(first) + effectiveSpacing(shown[i], false);
        // A line is drawn only where the spacing of two neighbours meets. A first view ending at
        // 64 with 4 after it reaches 68, and a second starting at 72 with 4 before it does too.
        // Spare room between them breaks the match, so no line appears there.
        if (std::abs(p - (axisOrigin(second) - effectiveSpacing(shown[i + 1], true))) < 1e-9)
            divider(p);
    }
}

void LayoutView::drawDividerInRect(QPainter& painter, const QRectF& rect)
{
    painter.fillRect(rect, detail::drawsDark(this) ? QColor::fromRgbF(1, 1, 1, 0.45) : QColor::fromRgbF(0, 0, 0, 0.5));
}

void LayoutView::setInteractionDisabled(bool disabled)
{
    m_interactionDisabled = disabled;
    if (disabled) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.5);
        setGraphicsEffect(effect);
        if (!m_shield) {
            // Takes every click meant for a child: a hit anywhere inside lands on the layout view.
            m_shield = new QWidget;
            // Set before setParent, because childEvent checks the property as soon as the shield
            // is added and would otherwise give it a slot.
            m_shield->setProperty(ShieldKey, true);
            m_shield->setParent(this);
            m_shield->setGeometry(rect());
        }
        m_shield->show();
        // Raised every time, since children added after the shield was made lie above it.
        m_shield->raise();
        // The shield stops only the mouse; a child that kept the focus would still receive keys.
        if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
            focus->clearFocus();
    } else {
        setGraphicsEffect(nullptr);
        if (m_shield)
            m_shield->hide();
    }
}

void LayoutView::keyPressEvent(QKeyEvent* event)
{
    if (m_interactionDisabled) {
        // Accepting keeps the key from travelling on to the parent widgets.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LayoutView::mousePressEvent(QMouseEvent* event)
{
    if (m_interactionDisabled) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace qv
