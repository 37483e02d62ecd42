/*
 * Scrolls one document widget inside a viewport and keeps the scroll bars, floating views, margin
 * view and find bar in step with it. Wheel turns, scroll-bar moves and size changes all end in
 * ClipView::scrollToPoint(), which limits the origin, places the children, updates the bars and
 * then posts the notification. The origin is kept as a double, while widgets and bars get rounded
 * values. Because updating a bar can call back into scrolling, m_reflecting cuts that loop so that
 * rounded bar values do not overwrite the origin.
 */
#include "platform/text/scroll_view.h"

#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_view.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <cmath>

namespace qv {

ClipView::ClipView(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
}

ScrollView* ClipView::scrollView() const
{
    // The parent is the scroll view once setViewport() has adopted the clip view. Before that this
    // is null, so callers check it.
    return qobject_cast<ScrollView*>(parentWidget());
}

QSizeF ClipView::documentSize() const
{
    if (auto* textView = qobject_cast<TextView*>(m_documentView.data()))
        return textView->frame().size();
    // Without a document this is the invalid size (-1, -1), which constrainBoundsRect() turns into
    // a largest origin of 0.
    return m_documentView ? QSizeF(m_documentView->size()) : QSizeF();
}

QRectF ClipView::constrainBoundsRect(QRectF proposed) const
{
    const QSizeF document = documentSize();
    // The limit is never below 0, which std::clamp needs and which pins a small document to the
    // top left. With a document 1000 high and a view 300 high, y = 850 becomes 700; with a
    // document 200 high it becomes 0.
    const double maxX = std::max(0.0, document.width() - proposed.width());
    const double maxY = std::max(0.0, document.height() - proposed.height());
    proposed.moveTopLeft(QPointF(std::clamp(proposed.x(), 0.0, maxX), std::clamp(proposed.y(), 0.0, maxY)));
    return proposed;
}

void ClipView::setDocumentView(QWidget* view)
{
    if (m_documentView == view)
        return;
    if (m_documentView) {
        // The old document is only detached, not deleted: without a parent it belongs to whoever
        // set it.
        m_documentView->removeEventFilter(this);
        m_documentView->setParent(nullptr);
    }
    m_documentView = view;
    m_origin = QPointF();
    if (view) {
        view->setParent(this);
        view->installEventFilter(this);
        // Reparenting hides a widget, so it has to be shown again.
        view->show();
    }
    documentFrameChanged();
}

// The order matters: the origin is stored before the children are placed, and the notification
// comes last, when children and bars already match it. Placing and reflecting also run for an
// unchanged origin, because documentFrameChanged() relies on that after a change of size.
void ClipView::scrollToPoint(QPointF origin)
{
    const QRectF constrained = constrainBoundsRect(QRectF(origin, QSizeF(size())));
    // Compared after limiting, so an attempt to scroll past the end posts nothing.
    const bool moved = constrained.topLeft() != m_origin;
    m_origin = constrained.topLeft();
    placeDocumentAndFloaters();
    if (ScrollView* scroll = scrollView())
        scroll->reflectScrolledClipView(this);
    if (moved && m_postsBoundsChanged)
        NotificationCenter::defaultCenter().post(ViewBoundsDidChangeNotification, static_cast<QObject*>(this));
}

void ClipView::placeDocumentAndFloaters()
{
    // Rounded just as reflectScrolledClipView() rounds for the bars: an origin of 10.6 puts the
    // document at -11 and the bar at 11.
    const QPoint offset(int(std::round(m_origin.x())), int(std::round(m_origin.y())));
    if (auto* textView = qobject_cast<TextView*>(m_documentView.data()))
        textView->updateWidgetGeometry();
    else if (m_documentView)
        m_documentView->move(-offset);
    // A deleted floating view leaves a null entry behind, which is skipped.
    for (const Floating& floating : std::as_const(m_floating)) {
        if (!floating.view)
            continue;
        // Counted from the stored position, not the current one, so repeated calls do not add up.
        // With pinned (5, 40) and offset (30, 100), a horizontal floater goes to (5, -60) and a
        // vertical one to (-25, 40).
        const QPoint pinned = floating.pinned;
        floating.view->move(floating.axis == Qt::Horizontal ? QPoint(pinned.x(), pinned.y() - offset.y())
                                                            : QPoint(pinned.x() - offset.x(), pinned.y()));
        // A document view set later would otherwise be stacked above the floaters.
        floating.view->raise();
    }
}

QRectF ClipView::documentVisibleRect() const
{
    const QSizeF document = documentSize();
    return QRectF(m_origin, QSizeF(size())).intersected(QRectF(QPointF(), document));
}

void ClipView::addFloatingSubview(QWidget* view, Qt::Orientation axis)
{
    view->setParent(this);
    // The position stored is the one for an unscrolled document; the call below applies the
    // current offset at once.
    m_floating.append({ view, axis, view->pos() });
    view->show();
    placeDocumentAndFloaters();
}

void ClipView::documentFrameChanged()
{
    if (auto* textView = qobject_cast<TextView*>(m_documentView.data())) {
        // The width is adjusted before the scroll below, so that the origin is limited by the new
        // frame.
        if (!textView->isHorizontallyResizable() && textView->frame().width() != width())
            textView->setFrameSize(QSizeF(width(), textView->frame().height()));
    }
    // Scrolling to the current origin limits it again: if a document shrinks from 1000 to 500
    // under a view 300 high, an origin of 600 becomes 200.
    scrollToPoint(m_origin);
}

void ClipView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    documentFrameChanged();
}

bool ClipView::eventFilter(QObject* watched, QEvent* event)
{
    // Text views are left out because their size is read from frame(), not from the widget. The
    // event is not consumed, so the document still handles its own resize.
    if (watched == m_documentView && event->type() == QEvent::Resize && !qobject_cast<TextView*>(m_documentView.data()))
        documentFrameChanged();
    return QWidget::eventFilter(watched, event);
}

ScrollView::ScrollView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // Keys such as Tab belong to the document view, which has the focus.
    setFocusPolicy(Qt::NoFocus);
    // Done first, since the accessors in the header use m_clipView without a null check.
    setContentView(new ClipView);
    auto post = [this](const QString& name) {
        // The name is captured by value, as the connection outlives this constructor.
        return [this, name] { NotificationCenter::defaultCenter().post(name, static_cast<QObject*>(this)); };
    };
    for (QScrollBar* bar : { verticalScrollBar(), horizontalScrollBar() }) {
        connect(bar, &QScrollBar::sliderPressed, this, post(ScrollViewWillStartLiveScrollNotification));
        connect(bar, &QScrollBar::sliderReleased, this, post(ScrollViewDidEndLiveScrollNotification));
    }
}

void ScrollView::setContentView(ClipView* clipView)
{
    // The old clip view goes with its viewport; its document moves to the new one.
    QWidget* document = m_clipView ? m_clipView->documentView() : nullptr;
    // Detached before setViewport(), which deletes the old clip view together with its children.
    if (document)
        m_clipView->setDocumentView(nullptr);
    // Set before setViewport(), so that events caused by the change already find the new clip
    // view.
    m_clipView = clipView;
    setViewport(clipView);
    if (document)
        clipView->setDocumentView(document);
}

void ScrollView::setDocumentView(QWidget* view)
{
    m_clipView->setDocumentView(view);
}

void ScrollView::setHasVerticalScroller(bool has)
{
    setVerticalScrollBarPolicy(has ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void ScrollView::setHasHorizontalScroller(bool has)
{
    setHorizontalScrollBarPolicy(has ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

ScrollView::ScrollerStyle ScrollView::scrollerStyle() const
{
    return style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) ? ScrollerStyle::Overlay
                                                                             : ScrollerStyle::Legacy;
}

void ScrollView::setDrawsBackground(bool draws)
{
    m_clipView->setAutoFillBackground(draws);
}

void ScrollView::setBackgroundColor(QColor color)
{
    // A changed copy keeps the other palette colours. The Window colour shows only while the clip
    // view fills its background, which setDrawsBackground() switches.
    QPalette palette = m_clipView->palette();
    palette.setColor(QPalette::Window, color);
    m_clipView->setPalette(palette);
}

void ScrollView::setFindBarView(QWidget* view)
{
    m_findBarView = view;
    if (view)
        view->setParent(this);
    layoutFindBar();
}

void ScrollView::setLeadingMarginView(QWidget* view, double width)
{
    // The outgoing view is hidden but not deleted, since it is not owned.
    if (m_leadingMarginView && m_leadingMarginView != view)
        m_leadingMarginView->hide();
    m_leadingMarginView = view;
    // Rounded up so that a fractional width is not cut: 30.2 reserves 31 pixels. Without a view
    // the margin is 0, whatever width is passed.
    m_leadingMarginWidth = view ? int(std::ceil(width)) : 0;
    if (view) {
        view->setParent(this);
        view->show();
    }
    layoutFindBar();
}

void ScrollView::layoutFindBar()
{
    const int height = m_findBarView && m_findBarView->isVisible() ? m_findBarView->sizeHint().height() : 0;
    // The margins come first because the geometry below reads the viewport size that results. A
    // viewport resized by this calls back here through viewportEvent(); the nested call sets the
    // same margins, so it ends there.
    setViewportMargins(m_leadingMarginWidth, height, 0, 0);
    // The bar spans the margin view too. With a frame of 1, a bar 30 high and a margin of 40
    // beside a viewport 600 wide, the bar is 640 wide at (1, 1) and the margin view starts at (1,
    // 31).
    if (m_findBarView)
        m_findBarView->setGeometry(frameWidth(), frameWidth(), m_leadingMarginWidth + viewport()->width(), height);
    if (m_leadingMarginView)
        m_leadingMarginView->setGeometry(
            frameWidth(), frameWidth() + height, m_leadingMarginWidth, viewport()->height());
}

bool ScrollView::reflectScrolledClipView(ClipView* clipView)
{
    if (m_reflecting || clipView != m_clipView)
        return false;
    // Set before bounds() is read, since a subclass may scroll there; a nested call then returns
    // at once.
    m_reflecting = true;
    const QSizeF document = clipView->documentSize();
    const QRectF bounds = clipView->bounds();
    // Rounded up so that the last fraction can be reached: a document 1000.4 high in a view of 300
    // gives 701, and scrolling there is limited to 700.4.
    const int maxY = int(std::ceil(std::max(0.0, document.height() - bounds.height())));
    const int maxX = int(std::ceil(std::max(0.0, document.width() - bounds.width())));
    const int y = int(std::round(bounds.y())), x = int(std::round(bounds.x()));
    // Taken before the bars are touched; a change of step alone does not count.
    const bool changed = verticalScrollBar()->maximum() != maxY || verticalScrollBar()->value() != y
        || horizontalScrollBar()->maximum() != maxX || horizontalScrollBar()->value() != x;
    const int step = std::max(1, int(std::round(lineScroll())));
    // Each bar is touched only where it changes: a scroll bar repaints on any setter call of some styles.
    const auto reflect = [step](QScrollBar* bar, int maximum, int page, int value) {
        if (bar->singleStep() != step)
            bar->setSingleStep(step);
        // The range goes before the value, because setValue() limits to the current range: with an
        // old maximum of 100, a value of 500 would end up as 100.
        if (bar->minimum() != 0 || bar->maximum() != maximum)
            bar->setRange(0, maximum);
        if (bar->pageStep() != page)
            bar->setPageStep(page);
        if (bar->value() != value)
            bar->setValue(value);
    };
    reflect(verticalScrollBar(), maxY, int(bounds.height()), y);
    reflect(horizontalScrollBar(), maxX, int(bounds.width()), x);
    m_reflecting = false;
    // A vertical scroll moves every number of the margin view, also under the document's end, where the
    // document view draws nothing that would make the margin redraw its band.
    if (m_leadingMarginView && bounds.y() != m_reflectedY)
        m_leadingMarginView->update();
    m_reflectedY = bounds.y();
    return changed;
}

// Uses the bars' absolute values, not the deltas. Calls caused by reflectScrolledClipView() are
// dropped, as the origin is already set.
void ScrollView::scrollContentsBy(int, int)
{
    if (m_reflecting)
        return;
    // The flag covers the whole scroll, so code run by scrollToPoint() can tell it from a scroll
    // made by the program.
    m_clipView->setUserScroll(true);
    m_clipView->scrollToPoint(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    m_clipView->setUserScroll(false);
}

void ScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutFindBar();
}

bool ScrollView::viewportEvent(QEvent* event)
{
    // The clip view paints itself; the scroll area must not swallow its paint or resize events.
    switch (event->type()) {
    case QEvent::Paint:
        return false;
    case QEvent::Resize:
        // The scroll area sizes the viewport after its own resize: the margin view follows it here.
        layoutFindBar();
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // Clicks on the clip view are its own (a clip view passes those below the text to its document).
        return false;
    // Wheel events take this way and so reach wheelEvent() below.
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

double ScrollView::lineScroll() const
{
    // Zero or less means that no distance is set.
    if (m_lineScroll > 0)
        return m_lineScroll;
    if (auto* textView = qobject_cast<TextView*>(documentView()); textView && textView->layoutManager()) {
        const QVariant font = textView->typingAttributes().value(FontAttributeName);
        return textView->layoutManager()->defaultLineHeightForFont(
            font.canConvert<QFont>() ? font.value<QFont>() : textView->font());
    }
    return QFontMetricsF(font()).height();
}

void ScrollView::setLineScroll(double distance)
{
    m_lineScroll = distance;
    // Hands the new step to the bars at once.
    reflectScrolledClipView(m_clipView);
}

void ScrollView::wheelEvent(QWheelEvent* event)
{
    // Touchpads report pixels; a wheel reports eighths of a degree, 120 to the notch.
    QPointF delta = event->pixelDelta();
    // One notch of 120 at 3 lines of 16 pixels gives 48.
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) / 120.0 * QApplication::wheelScrollLines() * lineScroll();
    // Left to the parent widget, as there is nothing to scroll.
    if (delta.isNull()) {
        event->ignore();
        return;
    }
    m_clipView->setUserScroll(true);
    // A positive delta moves towards the start: 48 takes an origin of 100 to 52, and one of 20 to
    // 0 after limiting.
    m_clipView->scrollToPoint(m_clipView->scrollOrigin() - delta);
    m_clipView->setUserScroll(false);
    // Accepted at the document's end too, so an enclosing scroll area does not take over.
    event->accept();
}

} // namespace qv
