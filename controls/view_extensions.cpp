/*
 * Adds behaviour to any widget without subclassing it: border painting, a frozen display,
 * placement, visibility reports and the area left uncovered by other widgets. State lives in
 * dynamic properties of the widget or in a watcher that is its child, so it goes away with the
 * widget. Freezing records the snapshot and the children it hid, and unfreezing reads both back,
 * so the two must agree on these properties. The two functions for uncovered areas start from the
 * visible rect, subtract what covers it and share the final step.
 */
#include "controls/view_extensions.h"

#include "controls/cached_display_image_view.h"
#include "controls/detail/appearance.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include <cmath>

namespace qv {

namespace {

constexpr char SnapshotKey[] = "qvCacheDisplayImageView";
constexpr char HiddenChildrenKey[] = "qvCacheDisplaySubviews";
constexpr char UncachesKey[] = "qvUncachesDisplayOnMouseOver";

bool hiddenOrAncestorHidden(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->isHidden())
            return true;
    }
    return false;
}

// In the widget's own coordinates, and empty while the widget is not visible.
QRect visibleRect(const QWidget* widget)
{
    return widget->visibleRegion().boundingRect();
}

// Transient scroll bars float over the content, so the area beneath them still counts as visible.
bool coversNothing(const QWidget* widget)
{
    if (widget->isHidden() || widget->windowOpacity() == 0)
        return true;
    const auto* bar = qobject_cast<const QScrollBar*>(widget);
    return bar && bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar);
}

// made tells whether anything was subtracted. With 100 by 100 visible, a cover over the right 30
// columns leaves 70 by 100, but a cover in the middle still gives 100 by 100, since only the
// bounding rect is returned.
QRectF remainder(const QRegion& region, const QRect& fallback, bool made)
{
    if (!made)
        return fallback;
    return region.isEmpty() ? QRectF() : QRectF(region.boundingRect());
}

// Calls the handler of addVisibilityObserver() when something it reports may have changed.
class VisibilityWatcher : public QObject {
public:
    // Being a child of the widget, the watcher needs no other owner. The first report comes from
    // here, so the handler runs before addVisibilityObserver() returns.
    VisibilityWatcher(QWidget* widget, VisibilityHandler handler)
        : QObject(widget)
        , m_widget(widget)
        , m_handler(std::move(handler))
    {
        watchAncestors();
        report(false);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ParentChange:
            // A new parent means a new chain of ancestors, so the filters have to move before the
            // report.
            if (watched == m_widget)
                watchAncestors();
            report(false);
            break;
        // The ToParent events also arrive when the parent itself is not on screen. One change can
        // send several of these events, so a handler must accept repeated reports with equal
        // values.
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            report(false);
            break;
        case QEvent::ActivationChange:
            // Only the window's own event counts, so that one activation is not reported again for
            // each watched ancestor.
            if (watched == m_widget->window())
                report(true);
            break;
        default:
            break;
        }
        // The watcher only listens; returning true would keep the event from the widget.
        return false;
    }

private:
    void watchAncestors()
    {
        // Former ancestors must lose the filter, or they would go on triggering reports. They are
        // held by QPointer because they may have been destroyed since.
        for (const QPointer<QWidget>& old : m_watched) {
            if (old)
                old->removeEventFilter(this);
        }
        m_watched.clear();
        for (QWidget* w = m_widget; w; w = w->parentWidget()) {
            w->installEventFilter(this);
            m_watched.append(w);
        }
    }
    void report(bool keyOnly)
    {
        // The pointer is already null while the widget is being destroyed, when this child can
        // still receive events.
        if (!m_widget)
            return;
        QWidget* window = m_widget->window();
        const bool visible
            = window && window->isVisible() && !window->isMinimized() && !hiddenOrAncestorHidden(m_widget);
        if (keyOnly && !visible)
            return;
        m_handler(m_widget, visible, window && window->isActiveWindow(), keyOnly);
    }

    QPointer<QWidget> m_widget;
    VisibilityHandler m_handler;
    QList<QPointer<QWidget>> m_watched;
};

} // namespace

QColor borderColor(bool dark, bool hairline)
{
    if (dark)
        return QColor::fromRgbF(1, 1, 1, hairline ? 0.25f : 0.17f);
    return QColor::fromRgbF(0, 0, 0, hairline ? 0.24f : 0.176f);
}

void drawBorderInRect(QPainter& painter, const QWidget* widget, const QRectF& rect)
{
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QRectF aligned = detail::alignedOutward(rect, ratio);
    // At two pixels per point a single device pixel is 0.5 thick. The comparison can be exact
    // because 0.5 has an exact binary form. Such a line gets the more opaque colour, 0.24 instead
    // of 0.176 on light.
    const bool hairline = aligned.width() == 0.5 || aligned.height() == 0.5;
    painter.save();
    painter.fillRect(aligned, borderColor(detail::drawsDark(widget), hairline));
    painter.restore();
}

bool isDescendantOfWidgetWithClass(const QWidget* widget, const QMetaObject& metaObject)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->metaObject()->inherits(&metaObject))
            return true;
    }
    return false;
}

void cacheDisplay(QWidget* widget)
{
    // A second run would photograph the snapshot and overwrite the list of hidden children, which
    // then could not be shown again.
    if (isDisplayCached(widget))
        return;
    // Sets the default only where nothing was chosen; an earlier false is still a valid value and
    // stays.
    if (!widget->property(UncachesKey).isValid())
        widget->setProperty(UncachesKey, true);
    // QWidget::grab() renders synchronously, web views included: no event loop runs meanwhile.
    QPixmap image;
    // The picture must be taken before the children are hidden, or they would be missing from it.
    // A widget that is not visible gets a snapshot with a null pixmap.
    if (widget->isVisible() && !visibleRect(widget).isEmpty())
        image = widget->grab(visibleRect(widget));
    QVariantList remembered;
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Children that are already hidden are left off the list, so that uncacheDisplay() does
        // not reveal them. Child windows are not part of the widget's display.
        if (child->isWindow() || child->isHidden())
            continue;
        child->hide();
        remembered.append(QVariant::fromValue(static_cast<QObject*>(child)));
    }
    widget->setProperty(HiddenChildrenKey, remembered);
    // Created after the loop, which would otherwise hide the snapshot along with the other
    // children.
    auto* snapshot = new CachedDisplayImageView(widget);
    snapshot->setPixmap(image);
    snapshot->setGeometry(widget->rect());
    snapshot->show();
    snapshot->raise();
    widget->setProperty(SnapshotKey, QVariant::fromValue(static_cast<QObject*>(snapshot)));
}

bool isDisplayCached(const QWidget* widget)
{
    return widget->property(SnapshotKey).value<QObject*>() != nullptr;
}

void uncacheDisplay(QWidget* widget)
{
    QObject* snapshot = widget->property(SnapshotKey).value<QObject*>();
    if (!snapshot)
        return;
    // Cleared before anything is hidden or shown, so that a nested call finds no snapshot and
    // returns at once.
    widget->setProperty(SnapshotKey, QVariant());
    // Deletion waits for the event loop because the call may come from one of the snapshot's own
    // event handlers. Until then hide() keeps it from covering the children.
    snapshot->deleteLater();
    static_cast<QWidget*>(snapshot)->hide();
    const QVariantList remembered = widget->property(HiddenChildrenKey).toList();
    widget->setProperty(HiddenChildrenKey, QVariant());
    for (const QVariant& child : remembered) {
        if (auto* w = qobject_cast<QWidget*>(child.value<QObject*>()))
            w->show();
    }
}

void setUncachesDisplayOnMouseOver(QWidget* widget, bool uncaches)
{
    widget->setProperty(UncachesKey, uncaches);
}

void toggleHidden(QWidget* widget, const QAbstractButton* sender)
{
    if (sender && sender->isCheckable())
        widget->setHidden(!sender->isChecked());
    else
        widget->setHidden(!widget->isHidden());
}

void centerInSuperview(QWidget* widget)
{
    const QSize outer = widget->parentWidget() ? widget->parentWidget()->size() : QSize();
    const QSize size = widget->size();
    // Dividing by 2.0 keeps the half, and lround() rounds it away from zero: a widget 50 wide in a
    // parent 101 wide lands at 26, one 151 wide in 100 at -26.
    widget->move(int(std::lround((outer.width() - size.width()) / 2.0)),
        int(std::lround((outer.height() - size.height()) / 2.0)));
}

void addCenteredSubview(QWidget* parent, QWidget* child)
{
    // setParent() comes first because centring reads the parent's size. It also hides the widget,
    // hence the show() at the end.
    child->setParent(parent);
    centerInSuperview(child);
    child->show();
}

void adjustFrame(QWidget* widget, int dx, int dy, int dw, int dh)
{
    const QRect frame = widget->geometry();
    // Position and size change independently: to move the top edge down by 5 and keep the bottom
    // in place, pass dy 5 and dh -5.
    widget->setGeometry(frame.x() + dx, frame.y() + dy, frame.width() + dw, frame.height() + dh);
}

void setFrameIfNeeded(QWidget* widget, const QRect& frame)
{
    if (widget->geometry() != frame)
        widget->setGeometry(frame);
}

bool isFirstResponderOfWindow(const QWidget* widget)
{
    // focusWidget() remembers the window's focus while another window is active, so this can be
    // true without the widget receiving keys.
    return widget->window()->focusWidget() == widget;
}

void addVisibilityObserver(QWidget* widget, VisibilityHandler handler)
{
    new VisibilityWatcher(widget, std::move(handler));
}

// Climbs from the widget towards its window and, at each level, subtracts the siblings stacked
// above the branch it came from. children() lists widgets from back to front, so those are the
// ones that follow the branch in the list.
QRectF visibleRectUnobscuredBySiblings(const QWidget* widget)
{
    const QRect visible = visibleRect(widget);
    if (visible.isEmpty())
        return visible;
    QRegion region(visible);
    bool made = false;
    for (const QWidget* child = widget; child->parentWidget(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        bool inFront = false;
        for (QObject* object : parent->children()) {
            auto* sibling = qobject_cast<QWidget*>(object);
            // Windows are stacked separately from child widgets. When child is a window itself it
            // is skipped here too, so inFront stays false and nothing is subtracted at that level.
            if (!sibling || sibling->isWindow())
                continue;
            if (sibling == child) {
                inFront = true;
                continue;
            }
            if (!inFront || coversNothing(sibling))
                continue;
            // A sibling's geometry is relative to its parent and has to be brought into the
            // widget's coordinates, in which region is kept.
            const QRect covered(widget->mapFrom(parent, sibling->geometry().topLeft()), sibling->size());
            if (!covered.intersects(visible))
                continue;
            made = true;
            region -= covered;
            if (region.isEmpty())
                return {};
        }
        if (child->isWindow())
            break;
    }
    return remainder(region, visible, made);
}

// Stacking order is not examined, so the caller must pass only widgets that lie in front. Null
// entries are skipped.
QRectF visibleRectUnobscuredByViews(const QWidget* widget, const QList<QWidget*>& views)
{
    const QRect visible = visibleRect(widget);
    if (visible.isEmpty() || views.isEmpty())
        return visible;
    QRegion region(visible);
    bool made = false;
    for (const QWidget* view : views) {
        if (!view || view->window() != widget->window() || view->isHidden() || view->windowOpacity() == 0)
            continue;
        // The window serves as the common coordinate system for two widgets that may sit in
        // different branches, which is why views of other windows are passed over.
        const QRect covered(widget->mapFrom(widget->window(), view->mapTo(view->window(), QPoint(0, 0))), view->size());
        if (!covered.intersects(visible))
            continue;
        made = true;
        region -= covered;
    }
    return remainder(region, visible, made);
}

bool isInFullScreen(const QWidget* window)
{
    return window && window->isFullScreen();
}

bool drawAsMainWindow(const QWidget* window)
{
    // A full-screen window counts even while another window is active; null gives false.
    return window && (window->isActiveWindow() || window->isFullScreen());
}

} // namespace qv
