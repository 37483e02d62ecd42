/*
 * Builds and lays out the widgets around an editor: a container holds a scroll view, whose clip
 * view scrolls the editor next to an optional gutter. Changes that affect the layout mark it as
 * needed and post one queued pass; a resize of the container runs the pass directly. The pass
 * takes its rectangles from one pure geometry function and then applies them in a fixed order,
 * since later rectangles depend on widgets placed earlier. The container and the clip view hold
 * plain pointers back to the manager, so whichever side goes first must clear them.
 */
#include "editor/view/editor_view_manager.h"

#include "editor/margins/editor_gutter_breakpoints.h"
#include "editor/margins/scroller.h"
#include "editor/view/editor.h"
#include "foundation/x_advancement.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "preferences/color_controller.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <cmath>
#include <stdexcept>

namespace qv {

// ---- container ----

EditorContainerView::EditorContainerView(QWidget* parent)
    : QWidget(parent)
{
}

EditorContainerView::~EditorContainerView()
{
    if (m_viewManager)
        m_viewManager->containerViewGoes();
}

void EditorContainerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Lays out at once, so the views follow the container without waiting for the event loop. A
    // resize that arrives during a pass is ignored by the guard in updateViewsNow().
    if (m_viewManager)
        m_viewManager->updateViewsNow();
}

void EditorContainerView::paintEvent(QPaintEvent*)
{
    Editor* editor = m_viewManager ? m_viewManager->editor() : nullptr;
    if (!editor || !editor->showsBorder())
        return;
    const bool dark = ColorController::shared().isDarkTheme();
    QColor color = dark ? QColor::fromRgbF(1, 1, 1, 0.1) : QColor::fromRgbF(0, 0, 0, 0.2);
    QPainter painter(this);
    painter.setPen(QPen(color, 1));
    // A pen 1 wide straddles its path, so the path is moved in by half a unit: in a container 200
    // wide it runs from 0.5 to 199.5 and the stroke covers 0 to 1 and 199 to 200, inside the
    // widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// ---- clip view ----

EditorClipView::EditorClipView(Editor* editor, QWidget* parent)
    : ClipView(parent)
    , m_editor(editor)
{
}

EditorClipView::~EditorClipView()
{
    if (m_manager)
        m_manager->clipViewGoes();
}

Editor* EditorClipView::editor() const
{
    return m_editor;
}

void EditorClipView::setEditor(Editor* editor)
{
    m_editor = editor;
}

QRectF EditorClipView::bounds() const
{
    if (m_editor)
        m_editor->restoreScrollPosition();
    return ClipView::bounds();
}

QRectF EditorClipView::frame() const
{
    if (m_editor)
        m_editor->restoreScrollPosition();
    return ClipView::frame();
}

QRectF EditorClipView::constrainBoundsRect(QRectF proposed) const
{
    if (!m_editor)
        return {};
    // The editor receives both the raw proposal and the base class's corrected one, and its answer
    // is final.
    return m_editor->constrainClipViewBounds(proposed, ClipView::constrainBoundsRect(proposed));
}

QSizeF EditorClipView::documentSize() const
{
    const QSizeF own = ClipView::documentSize();
    if (!m_manager)
        return own;
    // The larger value wins in each direction separately: 800 x 300 here and 700 x 500 from the
    // manager give 800 x 500.
    return own.expandedTo(m_manager->documentSize());
}

QWidget* EditorClipView::hitTest(QPointF point) const
{
    if (!m_editor || m_editor->isHidden())
        return nullptr;
    const QRectF editorFrame = m_editor->frame();
    // Only x is compared. Leaving y out is what lets a point below the last line still reach the
    // editor.
    if (point.x() < editorFrame.left() || point.x() > editorFrame.right())
        return nullptr;
    return m_editor;
}

void EditorClipView::mousePressEvent(QMouseEvent* event)
{
    // Clicks in the room below the text go to the editor.
    const QPointF point = event->position() + scrollOrigin();
    // hitTest() works in scrolled coordinates, hence the scroll origin added above, while the
    // event itself keeps widget coordinates.
    if (QWidget* target = hitTest(point); target && m_editor && !m_forwardingPress) {
        // The window gives focus only to the widget under the mouse, which is this one.
        if (m_editor->focusPolicy() & Qt::ClickFocus)
            m_editor->setFocus(Qt::MouseFocusReason);
        const QPointF local = m_editor->mapFrom(this, event->position().toPoint());
        QMouseEvent forwarded(
            event->type(), local, event->globalPosition(), event->button(), event->buttons(), event->modifiers());
        // A press the editor does not take (a right button's) comes back to its parent, this view:
        // it is not handed on again.
        m_forwardingPress = true;
        // sendEvent() delivers synchronously, so the flag is up exactly while the editor and any
        // propagation back to this view run. Without it, an ignored press would bounce between the
        // two without end.
        QApplication::sendEvent(m_editor, &forwarded);
        m_forwardingPress = false;
        return;
    }
    ClipView::mousePressEvent(event);
}

// ---- scroll view ----

EditorScrollView::EditorScrollView(Editor* editor, QWidget* parent)
    : ScrollView(parent)
    , m_editor(editor)
{
}

Editor* EditorScrollView::editor() const
{
    return m_editor;
}

bool EditorScrollView::reflectScrolledClipView(ClipView* clipView)
{
    if (m_editor && !m_editor->reflectScrolledClipView(clipView))
        return false;
    return ScrollView::reflectScrolledClipView(clipView);
}

void EditorScrollView::wheelEvent(QWheelEvent* event)
{
    // The session has to begin before the base class handles the wheel, so that the scrolling it
    // causes already falls within it.
    if (m_editor)
        m_editor->beginImplicitLiveScrollSessionIfNeeded();
    ScrollView::wheelEvent(event);
}

// ---- manager ----

EditorViewManager::EditorViewManager(Editor* editor)
    : m_editor(editor)
{
    auto* container = qobject_cast<EditorContainerView*>(editor->parentWidget());
    if (!container) {
        throw std::logic_error(
            "Illegal editor configuration: editor must be instantiated as a subview of an EditorContainerView.");
    }
    // Holds off layout while the tree is half built: from setViewManager() on, a resize of the
    // container would otherwise start a pass before the gutter exists. It is set after the throw
    // above, and cleared just before the first pass is requested.
    m_updatingViews = true;
    m_containerView = container;
    const QRect place = editor->geometry();
    auto* scroll = new EditorScrollView(editor, container);
    scroll->setVerticalScroller(new Scroller(Qt::Vertical));
    scroll->setHorizontalScroller(new Scroller(Qt::Horizontal));
    auto* clip = new EditorClipView(editor);
    clip->setViewManager(this);
    m_clipView = clip;
    scroll->setContentView(clip);
    m_scrollView = scroll;
    editor->setScrollView(scroll);
    const bool wraps = editor->preferences() && editor->preferences()->wrapLinesEnabled();
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(wraps ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    container->setViewManager(this);
    scroll->setGeometry(0, 0, container->width(), container->height());
    Q_UNUSED(place);
    colorThemeChanged();
    // The editor sizes itself vertically; its width is the manager's to set.
    editor->setHorizontallyResizable(true);
    editor->setVerticallyResizable(true);
    scroll->setDocumentView(editor);
    editor->sizeToFit();
    if (editor->showsRulerView()) {
        m_rulerView = new EditorRulerView(editor);
        m_gutterBreakpoints = std::make_unique<EditorGutterBreakpoints>(*editor);
        m_rulerView->setBreakpoints(m_gutterBreakpoints.get());
        scroll->setLeadingMarginView(m_rulerView, m_rulerView->requiredThicknessWithNumberOfDigitsForDefaultWidth(0));
    }
    // The cast gives null when the editor does not implement the delegate interface;
    // setScrollMarkerViewDelegate() can supply another one later.
    m_scrollMarkerView = new ScrollMarkerView(scroll, dynamic_cast<ScrollMarkerViewDelegate*>(editor));
    scroll->show();
    m_updatingViews = false;
    updateViews();
    editor->configureScrollViewNotifications();
}

Editor* EditorViewManager::editor() const
{
    return m_editor;
}

EditorViewManager::~EditorViewManager()
{
    // Clears the back pointers first, so that neither a later resize nor a layout call still in
    // the queue reaches this object.
    removeViewsFromSuperviews();
    // The gutter may outlive the manager inside its window for a moment.
    if (m_rulerView && m_rulerView->breakpoints() == m_gutterBreakpoints.get())
        m_rulerView->setBreakpoints(nullptr);
}

void EditorViewManager::setFindBarView(QWidget* view)
{
    if (m_findBarView == view)
        return;
    if (m_findBarView && m_findBarView->parentWidget() == m_containerView)
        m_findBarView->hide();
    m_findBarView = view;
    updateViews();
}

// Merges requests: m_needsLayout says that a pass is due, m_layoutPosted that a call is already
// queued. Three requests in one turn of the event loop thus cost one pass. Without a container the
// need is recorded but nothing is posted.
void EditorViewManager::updateViews()
{
    m_needsLayout = true;
    if (m_layoutPosted || !m_containerView)
        return;
    m_layoutPosted = true;
    QMetaObject::invokeMethod(
        m_containerView.data(),
        [this, guard = QPointer<EditorContainerView>(m_containerView)] {
            // These checks come before any member is touched, because the manager may be gone by
            // now; its destructor sets the container's pointer to null, so the comparison fails
            // and the call ends.
            if (!guard || guard->viewManager() != this)
                return;
            // Cleared before the pass, so that a request made during it can post a new call.
            m_layoutPosted = false;
            if (m_needsLayout)
                updateViewsNow();
        },
        Qt::QueuedConnection);
}

void EditorViewManager::updateViewsImmediatelyIfNeeded()
{
    // A call already queued is left there; it later finds m_needsLayout false and does nothing.
    if (m_needsLayout && m_containerView)
        updateViewsNow();
}

// Gives half the view less a line, minus the blank space already visible below a text shorter than
// the view. With s = 600, lineHeight = 20 and y0 = 5 the base is 580 * 0.5 - 5 = 285. For e = 2000
// that is the result; for e = used = 500 the 100 blank units come off, leaving 185; for e = used =
// 300 the sum is -15 and the result 0.
double EditorViewManager::scrollPastEndHeightFor(double s, double lineHeight, double y0, double e, double used)
{
    double height = std::ceil(s - lineHeight) * 0.5 - y0;
    if (s >= e)
        height -= s - used;
    return std::max(0.0, height);
}

double EditorViewManager::scrollPastEndHeight() const
{
    if (!m_editor || !m_scrollView || !m_editor->preferences() || !m_editor->preferences()->allowScrollPastEnd())
        return 0;
    return scrollPastEndHeightFor(m_scrollView->geometry().height(), m_editor->lineHeightInPoints(),
        m_editor->textContainerOrigin().y(), m_editor->frame().height(), m_editor->realUsageSize().height());
}

// Computes without moving anything, but reads the current state of the scroll view, its bar
// policies and the gutter, so these must be up to date before the document rectangle is asked for.
// In a container of 800 x 600 with a border and a find bar 30 high, w is 798, h 598 and a 568,
// which puts the scroll view at (1, 31) with size 798 x 568. A missing container, editor or scroll
// view gives an empty rectangle.
QRectF EditorViewManager::frameForView(View view, QSizeF usage) const
{
    if (!m_containerView || !m_editor || !m_scrollView)
        return {};
    const double b = m_editor->showsBorder() ? 1 : 0;
    const double w = m_containerView->width() - 2 * b;
    const double h = m_containerView->height() - 2 * b;
    const bool findBarShown = m_findBarView && m_findBarVisible;
    const double f = findBarShown ? std::max(m_findBarView->height(), m_findBarView->sizeHint().height()) : 0;
    const double a = h - f;
    // The scroll view's frame takes its width on every side: the text fills what is inside it, so that
    // a text that fits leaves nothing to scroll.
    const double inner = 2.0 * m_scrollView->frameWidth();
    const double t = m_rulerView ? m_rulerView->requiredThicknessWithNumberOfDigitsForDefaultWidth(w < 600 ? 2 : 0) : 0;
    const bool legacy = m_scrollView->scrollerStyle() == ScrollView::ScrollerStyle::Legacy;
    const double extent = m_scrollView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollView);
    // Only legacy scroll bars take room away from the text; with the other style both extents
    // count as 0.
    const double sv = legacy && m_scrollView->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ? extent : 0;
    const double sh = legacy && m_scrollView->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ? extent : 0;
    const bool wraps = m_editor->wrapsLines();
    const double textWidth = wraps ? w - inner - t - sv : std::max(w - inner - t - sv, usage.width());
    const double contentHeight = std::max(a - inner - sh, usage.height());
    switch (view) {
    case View::FindBar:
        return QRectF(b, b, w, f);
    case View::ScrollView:
        return QRectF(b, b + f, w, a);
    case View::DocumentView:
        return QRectF(0, 0, t + textWidth, contentHeight + scrollPastEndHeight());
    // Reaches 400 beyond the document at both ends: it starts 400 above and is 800 taller.
    case View::Ruler:
        return QRectF(
            0, -400, t + (m_rulerView ? m_rulerView->insetWidth() : 0), contentHeight + 800 + scrollPastEndHeight());
    case View::Editor:
        return QRectF(t, 0, textWidth, usage.height());
    }
    return {};
}

void EditorViewManager::updateViewsNow()
{
    // Also stops re-entry: moving the views below can lead back here, and a nested pass would work
    // on half-applied geometry.
    if (m_updatingViews || !m_editor || !m_scrollView || !m_containerView)
        return;
    m_updatingViews = true;
    // Cleared at the start, not the end, so that a request made while the pass runs is kept for
    // another one.
    m_needsLayout = false;
    Editor* editor = m_editor;
    const QSizeF usage = editor->usageSize();
    if (m_findBarView) {
        if (m_findBarVisible) {
            if (m_findBarView->parentWidget() != m_containerView)
                m_findBarView->setParent(m_containerView);
            m_findBarView->setGeometry(frameForView(View::FindBar, usage).toRect());
            // QWidget::setParent() hides a widget, so a bar that was just put into the container
            // needs an explicit show().
            m_findBarView->show();
        } else if (m_findBarView->parentWidget() == m_containerView) {
            m_findBarView->hide();
            // From here on the container no longer owns the bar and will not delete it with its
            // children; m_findBarView only watches it.
            m_findBarView->setParent(nullptr);
        }
    }
    const QRect scrollFrame = frameForView(View::ScrollView, usage).toRect();
    const bool scrollFrameChanged = scrollFrame != m_scrollView->geometry();
    // Has to come before the document rectangle below, because scrollPastEndHeight() reads the
    // scroll view's height.
    if (scrollFrameChanged)
        m_scrollView->setGeometry(scrollFrame);
    // Setting a policy lays the scroll view out again, even an unchanged one.
    const bool wraps = editor->wrapsLines();
    const Qt::ScrollBarPolicy policy = wraps || !m_showsScrollBars ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn;
    if (m_scrollView->horizontalScrollBarPolicy() != policy)
        m_scrollView->setHorizontalScrollBarPolicy(policy);
    if (m_rulerView) {
        const int digits = m_containerView->width() < 600 ? 2 : 0;
        m_rulerView->setNumberOfDigitsForDefaultWidth(digits);
        const double t = m_rulerView->requiredThicknessWithNumberOfDigitsForDefaultWidth(digits);
        // The widget's width is a whole number while t may have a fraction, so a difference of up
        // to 0.5 does not count as a change: 40 against 40.4 leaves the margin alone.
        if (m_scrollView->leadingMarginView() != m_rulerView || std::abs(m_rulerView->width() - t) > 0.5)
            m_scrollView->setLeadingMarginView(m_rulerView, t);
    }
    const QRectF editorFrame = frameForView(View::Editor, usage);
    if (TextContainer* container = editor->textContainer()) {
        // When wrapping, lines break at the editor's width less the inset on both sides, and never
        // at less than 1: 742 with an inset of 4 gives 734. Otherwise the width is practically
        // unlimited and only line breaks in the text end a line.
        const QSizeF size = wraps
            ? QSizeF(std::max(1.0, editorFrame.width() - 2 * editor->textContainerInset().width()),
                TextContainer::LargeDimension)
            : QSizeF(TextContainer::LargeDimension, TextContainer::LargeDimension);
        if (container->size() != size)
            container->setSize(size);
    }
    const QRectF document = frameForView(View::DocumentView, usage);
    const double t = m_rulerView ? m_rulerView->width() : 0;
    // The document rectangle includes the gutter's width, but the gutter lies outside the clip
    // view, so it is taken off again before the clip view uses the size.
    m_documentSize = QSizeF(std::max(0.0, document.width() - t), document.height());
    editor->setFrameOrigin(QPointF(0, 0));
    // Only the width is imposed; the height passed is the one the editor already has.
    if (editorFrame.width() != editor->frame().width())
        editor->setFrameSize(QSizeF(editorFrame.width(), editor->frame().height()));
    // Must follow the assignment to m_documentSize, which the clip view reads back through
    // documentSize().
    if (EditorClipView* clip = clipView())
        clip->documentFrameChanged();
    // Lifted before the editor is told, so that a layout it asks for in response is not dropped by
    // the guard.
    m_updatingViews = false;
    if (scrollFrameChanged)
        editor->scrollViewDidScrollPreventingDiscontinuity();
    editor->viewManagerDidLayout();
}

void EditorViewManager::colorThemeChanged()
{
    if (m_containerView && m_editor && m_editor->showsBorder())
        m_containerView->update();
}

void EditorViewManager::setFindBarVisible(bool visible)
{
    if (visible == m_findBarVisible)
        return;
    m_findBarVisible = visible;
    // Only the parent changes here; the queued pass gives the bar its place and shows it.
    if (visible && m_findBarView && m_containerView)
        m_findBarView->setParent(m_containerView);
    updateViews();
}

void EditorViewManager::setShowsScrollBars(bool shows)
{
    if (shows == m_showsScrollBars)
        return;
    m_showsScrollBars = shows;
    // The vertical policy is set directly, as the layout pass handles only the horizontal one,
    // which also depends on wrapping.
    if (m_scrollView)
        m_scrollView->setVerticalScrollBarPolicy(shows ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    updateViews();
}

void EditorViewManager::documentViewSetNeedsDisplay()
{
    if (m_editor)
        m_editor->setNeedsDisplay();
}

// Despite the name no view is removed or deleted; the container, clip view and marker view just
// lose their pointers to the manager and the delegate.
void EditorViewManager::removeViewsFromSuperviews()
{
    // The views may be going away with their window: only plain pointers are cleared here.
    if (m_containerView)
        m_containerView->setViewManager(nullptr);
    if (m_clipView)
        m_clipView->setViewManager(nullptr);
    if (m_scrollMarkerView)
        m_scrollMarkerView->setDelegate(nullptr);
}

void EditorViewManager::setShowsLineNumbers(bool shows)
{
    if (!m_editor || !m_scrollView)
        return;
    // Hidden numbers leave the gutter to the breakpoint markers (0 wide when there are none).
    if (m_rulerView)
        m_rulerView->setShowsLineNumbers(shows);
    // The pass adapts the margin to the gutter's new thickness. The repaint is asked for
    // separately because the width may turn out unchanged.
    updateViews();
    gutterSetNeedsDisplay();
}

void EditorViewManager::gutterSetNeedsDisplay()
{
    if (m_rulerView)
        m_rulerView->update();
}

void EditorViewManager::editorFontChanged()
{
    if (m_rulerView)
        m_rulerView->editorFontChanged();
    updateViews();
    gutterSetNeedsDisplay();
}

void EditorViewManager::setScrollMarkerViewDelegate(ScrollMarkerViewDelegate* delegate)
{
    if (m_scrollMarkerView) {
        m_scrollMarkerView->setDelegate(delegate);
        // The ticks come from the delegate, so those on screen are refreshed as soon as it is
        // replaced.
        m_scrollMarkerView->updateMarkers();
    }
}

void EditorViewManager::updateScrollMarkers()
{
    if (m_scrollMarkerView)
        m_scrollMarkerView->updateMarkers();
}

void EditorViewManager::setBackgroundColor(const QColor& color)
{
    if (m_scrollView)
        m_scrollView->setBackgroundColor(color);
}

} // namespace qv
