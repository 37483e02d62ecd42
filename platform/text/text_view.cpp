/*
 * Shows laid-out text in a widget and keeps frame, scrolling, selection, caret and repainting in
 * step with the layout. The frame may be far larger than the widget: directly inside a clip view
 * the widget covers just the visible band, and m_bandOrigin is the frame point at its top left.
 * Changes mark frame rectangles in m_dirty; a posted display cycle runs viewWillDraw() and passes
 * them to Qt, and paintEvent() draws them through the layout manager. Processed edits return
 * through layoutManagerDidProcessEditing(), which carries the selection along and refits the
 * frame, and with it widget, container and clip view.
 */
#include "platform/text/text_view.h"

#include "platform/main_thread_task_queue.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/text/scroll_view.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "platform/text/text_view_delegate.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qv {

namespace {

QRect outward(QRectF rect)
{
    const int left = int(std::floor(rect.left())), top = int(std::floor(rect.top()));
    return QRect(left, top, int(std::ceil(rect.right())) - left, int(std::ceil(rect.bottom())) - top);
}

} // namespace

TextView::TextView(QRectF frame, TextContainer* container, QWidget* parent)
    : QWidget(parent)
    , m_frame(frame)
{
    // Qt does not erase an opaque widget before painting, so drawRect() has to fill the
    // background; setDrawsBackground() changes both together.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    m_markedTextAttributes.insert(UnderlineStyleAttributeName, int(UnderlineStyleSingle));
    m_typingAttributes.insert(FontAttributeName, LayoutManager::defaultFont());
    // Each timeout flips the caret, so a full blink takes one second. The timer starts only when
    // updateInsertionPointStateAndRestartTimer() finds a caret to draw.
    m_caretTimer.setInterval(500);
    connect(&m_caretTimer, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        setNeedsDisplayInRect(caretRect(), true);
    });
    // Without a container the view builds its own chain: it owns the storage, the storage owns the
    // layout manager, and that owns the container. The container follows the view's width and has
    // unlimited height, so text wraps and grows downwards.
    if (!container) {
        m_ownedStorage = std::make_unique<TextStorage>();
        auto* layoutManager = new LayoutManager;
        m_ownedStorage->addLayoutManager(layoutManager);
        container = new TextContainer(QSizeF(std::max(0.0, frame.width()), TextContainer::LargeDimension));
        container->setWidthTracksTextView(true);
        layoutManager->addTextContainer(container);
    }
    m_container = container;
    m_container->setTextView(this);
    updateWidgetGeometry();
    adjustContainerToFrame();
}

TextView::~TextView()
{
    // The link is cleared only while it still names this view, as the container may have been
    // given to another. The owned storage is a member and is destroyed after this body, so a
    // container built by the constructor still exists here.
    if (m_container && m_container->textView() == this)
        m_container->setTextView(nullptr);
}

TextStorage* TextView::textStorage() const
{
    // The storage is reached through container and layout manager, so callers must expect null
    // when any link is missing.
    LayoutManager* lm = layoutManager();
    return lm ? lm->textStorage() : nullptr;
}

LayoutManager* TextView::layoutManager() const
{
    return m_container ? m_container->layoutManager() : nullptr;
}

void TextView::replaceTextContainer(TextContainer* container)
{
    // The old container is released before the new one is linked, and the new one is then sized to
    // the frame before it is drawn.
    if (m_container && m_container->textView() == this)
        m_container->setTextView(nullptr);
    m_container = container;
    if (m_container)
        m_container->setTextView(this);
    adjustContainerToFrame();
    setNeedsDisplay();
}

const TextString& TextView::string() const
{
    // Static, so that a reference can be returned when there is no storage.
    static const QStringTextString empty;
    TextStorage* storage = textStorage();
    return storage ? storage->string() : static_cast<const TextString&>(empty);
}

ScrollView* TextView::enclosingScrollView() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* scrollView = qobject_cast<ScrollView*>(w))
            return scrollView;
    }
    return nullptr;
}

// ---- geometry ----

void TextView::updateWidgetGeometry()
{
    const QRectF shown = presentationFrame();
    QRect geometry = outward(shown);
    QPoint bandOrigin;
    auto* clip = qobject_cast<ClipView*>(parentWidget());
    if (auto* host = qobject_cast<TextView*>(parentWidget())) {
        // Subviews of a text view sit in its frame's coordinates; its widget is its visible band.
        geometry = outward(shown.translated(-QPointF(host->bandOrigin())));
    } else if (clip) {
        // Only the visible band of the frame is a widget: a frame can be taller than any widget.
        const QPointF scroll(std::round(clip->scrollOrigin().x()), std::round(clip->scrollOrigin().y()));
        // With a frame 5000 high at 0 and a 300 high clip scrolled to 1000, the frame's top is at
        // -1000 in the clip, the visible part is 0 to 300, and the band origin is 0 - (-1000) =
        // 1000. The scroll offset is rounded so that the band moves by whole pixels.
        const QRectF inClip = shown.translated(-scroll);
        const QRectF visible = inClip.intersected(QRectF(QPointF(), QSizeF(clip->size())));
        const QPointF frameTopLeft(std::floor(inClip.left()), std::floor(inClip.top()));
        geometry = visible.isEmpty() ? QRect() : outward(visible);
        bandOrigin = visible.isEmpty() ? QPoint() : (QPointF(geometry.topLeft()) - frameTopLeft).toPoint();
    }
    // The old band and geometry are read before m_bandOrigin and setGeometry() change them; the
    // exposed part is worked out from them below.
    const QRect oldBand(m_bandOrigin, size());
    const QRect oldGeometry = this->geometry();
    const bool sameGeometry = geometry == oldGeometry;
    const QPoint delta = bandOrigin - m_bandOrigin;
    if (sameGeometry && delta.isNull())
        return;
    m_bandOrigin = bandOrigin;
    // The band of a clip view's document shows the frame from where the band starts: a band that only
    // grew or shrank at its far edges (a line added or removed at the end of a short text) keeps what it
    // shows where it was, and only the part it gained is new (what a key moves, it repaints itself).
    const bool keepsWhatItShows = clip && delta.isNull() && geometry.topLeft() == oldGeometry.topLeft();
    // Tells Qt that the contents stay fixed to the top left on a resize, so it repaints only what
    // was gained. It has to be set before setGeometry() resizes the widget.
    setAttribute(Qt::WA_StaticContents, keepsWhatItShows);
    if (!sameGeometry)
        setGeometry(geometry);
    // A hidden view marks nothing; showEvent() marks the visible part later.
    if (!isVisible())
        return;
    // The display cycle runs before the newly exposed part is painted; what stays visible moves.
    const QRect band(m_bandOrigin, geometry.size());
    if (keepsWhatItShows) {
        for (const QRect& exposed : QRegion(band).subtracted(oldBand))
            setNeedsDisplayInRect(exposed);
    } else if (sameGeometry && std::abs(delta.x()) < width() && std::abs(delta.y()) < height()) {
        // When a band of 300 moves from 1000 to 1040, the pixels shift up by 40 and only 1300 to
        // 1340 is marked. A move of a full width or height leaves no pixels to reuse and takes the
        // branch below.
        scroll(-delta.x(), -delta.y());
        for (const QRect& exposed : QRegion(band).subtracted(oldBand))
            setNeedsDisplayInRect(exposed);
    } else {
        // Subviews sit in widget coordinates; scroll() above moves them itself.
        if (!delta.isNull()) {
            for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                child->move(child->pos() - delta);
        }
        setNeedsDisplayInRect(band);
    }
}

void TextView::setFrameSize(QSizeF size)
{
    // Also ends the circle in which a new frame resizes the container, the layout reports a new
    // used rectangle and sizeToFit() comes back here with the same size.
    if (size == m_frame.size())
        return;
    m_frame.setSize(size);
    updateWidgetGeometry();
    adjustContainerToFrame();
    // Told last, when frame, widget and container already agree.
    if (auto* clip = qobject_cast<ClipView*>(parentWidget()))
        clip->documentFrameChanged();
}

void TextView::setFrameOrigin(QPointF origin)
{
    if (origin == m_frame.topLeft())
        return;
    m_frame.moveTopLeft(origin);
    updateWidgetGeometry();
}

void TextView::setFrame(QRectF frame)
{
    setFrameOrigin(frame.topLeft());
    setFrameSize(frame.size());
}

void TextView::setConstrainedFrameSize(QSizeF size)
{
    QSizeF constrained = m_frame.size();
    // An axis that is not resizable keeps its size. The upper limit is raised to at least the
    // minimum, because std::clamp() is undefined when its limits are reversed: minimum 200 and
    // maximum 100 give 200.
    if (m_horizontallyResizable)
        constrained.setWidth(
            std::clamp(size.width(), m_minSize.width(), std::max(m_minSize.width(), m_maxSize.width())));
    if (m_verticallyResizable)
        constrained.setHeight(
            std::clamp(size.height(), m_minSize.height(), std::max(m_minSize.height(), m_maxSize.height())));
    setFrameSize(constrained);
}

void TextView::sizeToFit()
{
    LayoutManager* lm = layoutManager();
    if (!lm)
        return;
    const QRectF used = lm->usedRectForTextContainer(m_container);
    // The inset counts on both sides: a used size of 100 by 40 with an inset of 5 by 10 asks for
    // 110 by 60.
    setConstrainedFrameSize(QSizeF(used.width() + 2 * m_inset.width(), used.height() + 2 * m_inset.height()));
}

void TextView::setTextContainerInset(QSizeF inset)
{
    m_inset = inset;
    // The container is resized first, since its width decides the wrapping and so the used
    // rectangle that sizeToFit() reads.
    adjustContainerToFrame();
    sizeToFit();
    setNeedsDisplay();
}

void TextView::adjustContainerToFrame()
{
    if (!m_container)
        return;
    // A tracked axis takes the frame less the inset on both sides, so a width of 500 with an inset
    // of 5 gives 490, and an inset wider than the frame gives 0. An untracked axis keeps the
    // container's own size.
    QSizeF size = m_container->size();
    if (m_container->widthTracksTextView())
        size.setWidth(std::max(0.0, m_frame.width() - 2 * m_inset.width()));
    if (m_container->heightTracksTextView())
        size.setHeight(std::max(0.0, m_frame.height() - 2 * m_inset.height()));
    m_container->setSize(size);
}

QRectF TextView::visibleRect() const
{
    QRectF visible = bounds();
    // Directly inside a clip view the widget is already the visible band, so its size at
    // m_bandOrigin is the answer.
    if (qobject_cast<const ClipView*>(parentWidget()))
        return visible.intersected(QRectF(m_bandOrigin, QSizeF(size())));
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (qobject_cast<const ClipView*>(w)) {
            // The clip's corner in this widget's coordinates. They serve as frame coordinates
            // here, since updateWidgetGeometry() gives a band origin other than zero only to a
            // clip view's direct child.
            const QPoint offset = mapFrom(w, QPoint(0, 0));
            visible = visible.intersected(QRectF(offset, QSizeF(w->size())));
            break;
        }
    }
    return visible;
}

QRectF TextView::convertRectToView(QRectF rect, const QWidget* view) const
{
    // Only the corner is converted: the views differ by an offset, without scaling.
    return QRectF(convertPointToView(rect.topLeft(), view), rect.size());
}

QRectF TextView::convertRectFromView(QRectF rect, const QWidget* view) const
{
    return QRectF(convertPointFromView(rect.topLeft(), view), rect.size());
}

QPointF TextView::convertPointToView(QPointF point, const QWidget* view) const
{
    // The widget's top left shows the frame point m_bandOrigin, so that is taken off. With a band
    // origin of (0, 1000) and the widget at (10, 20) in the other view, (5, 1003) becomes (15,
    // 23). A null view means screen coordinates.
    const QPoint origin = view ? view->mapFrom(this, QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
    return point + QPointF(origin - m_bandOrigin);
}

QPointF TextView::convertPointFromView(QPointF point, const QWidget* view) const
{
    const QPoint origin = view ? view->mapFrom(this, QPoint(0, 0)) : mapToGlobal(QPoint(0, 0));
    return point - QPointF(origin - m_bandOrigin);
}

// ---- scrolling ----

void TextView::scrollPoint(QPointF point)
{
    // The clip scrolls in its document's coordinates, where the view starts at its frame's origin.
    if (auto* clip = qobject_cast<ClipView*>(parentWidget()))
        clip->scrollToPoint(point + m_frame.topLeft());
}

bool TextView::scrollRectToVisible(QRectF rect)
{
    auto* clip = qobject_cast<ClipView*>(parentWidget());
    if (!clip)
        return false;
    // The visible area in the view's own coordinates, the same ones rect is given in.
    const QRectF visible = QRectF(clip->scrollOrigin(), QSizeF(clip->size())).translated(-m_frame.topLeft());
    QPointF origin = visible.topLeft();
    // Move each axis only as far as needed; a rect larger than the view shows its top left.
    if (rect.right() > visible.right())
        origin.rx() += rect.right() - visible.right();
    if (rect.left() < origin.x())
        origin.setX(rect.left());
    // The far edge is tested first so that the near edge can override it. With 0 to 300 visible, a
    // rect from 350 to 380 scrolls to 80; one from 350 to 800 first gives 500 and is then pulled
    // back to 350.
    if (rect.bottom() > visible.bottom())
        origin.ry() += rect.bottom() - visible.bottom();
    if (rect.top() < origin.y())
        origin.setY(rect.top());
    if (origin == visible.topLeft())
        return false;
    const QPointF before = clip->scrollOrigin();
    scrollPoint(origin);
    // The clip may limit how far it scrolls, so the result tells whether it really moved.
    return clip->scrollOrigin() != before;
}

void TextView::scrollRangeToVisible(Range range)
{
    LayoutManager* lm = layoutManager();
    if (!lm)
        return;
    QRectF rect = lm->boundingRectForGlyphRange(lm->glyphRangeForCharacterRange(range, nullptr), m_container);
    // An empty range gives a rectangle without width; one pixel makes the caret's column count
    // when scrolling sideways.
    if (rect.width() < 1)
        rect.setWidth(1);
    scrollRectToVisible(rect.translated(textContainerOrigin()));
}

void TextView::prepareContentInRect(QRectF rect)
{
    // Lays out the area ahead of drawing; the layout manager works in container coordinates, hence
    // the shift.
    if (LayoutManager* lm = layoutManager())
        lm->ensureLayoutForBoundingRect(rect.translated(-textContainerOrigin()), m_container);
}

// ---- display ----

void TextView::setNeedsDisplayInRect(QRectF rect, bool)
{
    const QRect aligned = outward(rect.intersected(bounds()));
    if (aligned.isEmpty())
        return;
    // Kept in frame coordinates, so marks stay correct if the view scrolls before the display
    // cycle runs.
    m_dirty += aligned;
    // Adding to a region of many rectangles takes time in proportion to their number, so marking many
    // small places (the old and new ranges of thousands of selections) would take quadratic time; past
    // a few hundred the region's outline is marked instead.
    constexpr int MaxDirtyRects = 256;
    if (m_dirty.rectCount() > MaxDirtyRects)
        m_dirty = m_dirty.boundingRect();
    // One posted cycle serves all marks made before it runs.
    if (m_displayPosted)
        return;
    m_displayPosted = true;
    // One display cycle: viewWillDraw() runs before Qt's (lower-priority) paint request; in a key or a
    // click it runs when the event ends, so the paint request is the event's only wake-up of the loop.
    MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::EventEnd, [guard = QPointer<TextView>(this)] {
        // The view may have been destroyed between posting and running.
        if (guard)
            guard->displayIfNeeded();
    });
}

void TextView::displayIfNeeded()
{
    if (!m_displayPosted && m_dirty.isEmpty())
        return;
    // What viewWillDraw() marks (the caret, the current line) is drawn in this pass: it posts no second
    // display, which would run viewWillDraw() again for nothing.
    viewWillDraw();
    m_displayPosted = false;
    // Remembers the areas viewWillDraw() has already covered, so paintEvent() need not call it
    // again for them.
    m_prepared += m_dirty;
    const QRegion dirty = m_dirty.translated(-m_bandOrigin);
    m_dirty = QRegion();
    if (!dirty.isEmpty()) {
        displayWillUpdate(dirty);
        update(dirty);
    }
}

void TextView::layoutManagerDidChangeUsedRect()
{
    if (m_sizeToFitPosted)
        return;
    m_sizeToFitPosted = true;
    // sizeToFit() asks for layout and may resize the container, so it is put off until the layout
    // manager's current call has returned. Reports arriving meanwhile share one call, and Qt drops
    // it if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that a change reported during sizeToFit() posts another round.
            m_sizeToFitPosted = false;
            sizeToFit();
        },
        Qt::QueuedConnection);
}

bool TextView::needsToDrawRect(QRectF rect) const
{
    // Outside a paint event there is no list to test against, so the answer is to draw.
    if (m_rectsBeingDrawn.isEmpty())
        return true;
    return std::any_of(
        m_rectsBeingDrawn.begin(), m_rectsBeingDrawn.end(), [&](const QRectF& r) { return r.intersects(rect); });
}

void TextView::paintEvent(QPaintEvent* event)
{
    // Qt may ask for areas no display cycle prepared, such as a part uncovered by another window;
    // viewWillDraw() then runs here, before any drawing.
    if (!(event->region().translated(m_bandOrigin) - m_prepared).isEmpty())
        viewWillDraw();
    m_prepared = QRegion();
    const QRegion region = event->region().translated(m_bandOrigin);
    m_rectsBeingDrawn.clear();
    for (const QRect& r : region)
        m_rectsBeingDrawn.append(QRectF(r));
    // Qt clips a paint event's painting to its region. Rows apart (a key's line and a row far below whose
    // colours changed) are drawn each on its own, clipped to its band so that nothing is drawn twice:
    // drawn as their outline, every row between them was laid out and drawn for nothing.
    QPainter painter(this);
    // From here on painting uses frame coordinates, which drawRect() and the methods it calls
    // expect.
    painter.translate(-QPointF(m_bandOrigin));
    const QList<QRect> bands = bandsOfRegion(region);
    // A single band needs no clip of its own, as Qt already clips to the event's region.
    if (bands.size() == 1) {
        drawRect(painter, QRectF(bands.first()));
    } else {
        for (const QRect& band : bands) {
            painter.save();
            painter.setClipRect(band, Qt::IntersectClip);
            drawRect(painter, QRectF(band));
            painter.restore();
        }
    }
    m_rectsBeingDrawn.clear();
    // What a pending display cycle was to paint here is on screen now.
    m_dirty -= region;
    // Work queued before the first paint is started once, by a zero timer, so that it runs after
    // this event has returned.
    if (!std::exchange(m_painted, true) && !m_afterFirstPaint.empty())
        QTimer::singleShot(0, this, [this] { runAfterFirstPaintWork(); });
}

QList<QRect> TextView::bandsOfRegion(const QRegion& region)
{
    // Past a few bands the outline is drawn, as a region of many small places would cost more in passes
    // than in rows.
    constexpr qsizetype MaxBands = 8;
    QList<QRect> bands;
    // Rows 0 to 19 and 20 to 39 touch, as QRect::bottom() is the last row inside, and become one
    // band of 0 to 39; a row at 200 to 219 starts a second.
    for (const QRect& r : region) {
        // A region's rectangles come top to bottom: one that starts at or above the last band's bottom
        // edge joins it.
        if (!bands.isEmpty() && r.top() <= bands.last().bottom() + 1)
            bands.last() = bands.last().united(r);
        else
            bands.append(r);
    }
    if (bands.size() > MaxBands)
        return { region.boundingRect() };
    return bands;
}

void TextView::afterFirstPaint(std::function<void()> work)
{
    m_afterFirstPaint.push_back(std::move(work));
    // Only the first entry of an empty queue starts a timer; later ones are run by the same one.
    // Before the first paint none is started, since paintEvent() does it.
    if (m_painted && m_afterFirstPaint.size() == 1)
        QTimer::singleShot(0, this, [this] { runAfterFirstPaintWork(); });
}

void TextView::runAfterFirstPaintWork()
{
    // The queue is emptied before the work runs, so work that queues more fills a new list, with
    // its own timer, and does not change the one being walked.
    for (const std::function<void()>& work : std::exchange(m_afterFirstPaint, {}))
        work();
}

void TextView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Changes of geometry while hidden marked nothing, so the whole visible part is marked now.
    setNeedsDisplayInRect(visibleRect());
}

void TextView::drawRect(QPainter& painter, QRectF rect)
{
    // Later steps paint over earlier ones: the view's background, the text's backgrounds, the
    // glyphs, the caret and last the find indicator.
    drawViewBackgroundInRect(painter, rect);
    LayoutManager* lm = layoutManager();
    if (!lm || !lm->textStorage())
        return;
    const QPointF origin = textContainerOrigin();
    // Limits the work to glyphs in rect, moved into container coordinates; origin brings them back
    // when they are drawn.
    const Range glyphs = lm->glyphRangeForBoundingRect(rect.translated(-origin), m_container);
    {
        const LayoutManager::DrawingPasses passes(*lm);
        lm->drawBackgroundForGlyphRange(painter, glyphs, origin);
        lm->drawGlyphsForGlyphRange(painter, glyphs, origin);
    }
    if (shouldDrawInsertionPoint()) {
        const QRectF caret = caretRect();
        if (caret.intersects(rect))
            drawInsertionPointInRect(painter, caret, m_insertionPointColor, m_caretOn);
    }
    drawFindIndicator(painter, rect);
}

void TextView::drawViewBackgroundInRect(QPainter& painter, QRectF rect)
{
    if (m_drawsBackground)
        painter.fillRect(rect, m_backgroundColor);
}

bool TextView::shouldDrawInsertionPoint() const
{
    // A caret needs exactly one selected range, and an empty one: several carets or a selection
    // with length show none here.
    return m_editable && hasFocus() && m_selectedRanges.size() == 1 && m_selectedRanges.first().length == 0;
}

QRectF TextView::caretRect() const
{
    LayoutManager* lm = layoutManager();
    if (!lm)
        return {};
    QRectF box = lm->boundingRectForGlyphRange({ selectedRange().location, 0 }, m_container);
    // An empty text has no glyph to take a box from, so the caret stands after the line padding
    // with the default font's line height.
    if (box.isNull() && lm->numberOfGlyphs() == 0)
        box = QRectF(m_container ? m_container->lineFragmentPadding() : 0, 0, 0,
            lm->defaultLineHeightForFont(LayoutManager::defaultFont()));
    // The floored x and width of 1 keep the caret on one column of pixels instead of blurring it
    // over two.
    return QRectF(std::floor(box.x()), box.y(), 1, box.height()).translated(textContainerOrigin());
}

void TextView::drawInsertionPointInRect(QPainter& painter, QRectF rect, QColor color, bool turnedOn)
{
    if (turnedOn)
        painter.fillRect(rect, color);
}

void TextView::updateInsertionPointStateAndRestartTimer(bool restartFlag)
{
    // A restart shows the caret at once for a full interval, so it stays visible while it keeps
    // being moved. The timer runs only while there is a caret to draw.
    if (restartFlag) {
        m_caretOn = true;
        if (shouldDrawInsertionPoint())
            m_caretTimer.start();
        else
            m_caretTimer.stop();
    }
    setNeedsDisplayInRect(caretRect(), true);
}

void TextView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    updateInsertionPointStateAndRestartTimer(true);
    setNeedsDisplay();
}

void TextView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_caretTimer.stop();
    // Without the focus shouldDrawInsertionPoint() is false, so this redraw takes the caret away.
    setNeedsDisplay();
}

// ---- appearance ----

void TextView::setBackgroundColor(QColor color)
{
    m_backgroundColor = color;
    setNeedsDisplay();
}

void TextView::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    // A view that leaves its background unpainted must not promise Qt opaque painting, or old
    // pixels would show through.
    setAttribute(Qt::WA_OpaquePaintEvent, draws);
    setNeedsDisplay();
}

void TextView::setTextColor(QColor color)
{
    // Set in the typing attributes too, so that the colour is kept even when the text is empty and
    // there is nothing to recolour.
    m_typingAttributes.insert(ForegroundColorAttributeName, color);
    if (TextStorage* storage = textStorage(); storage && storage->length() > 0)
        storage->addAttribute(ForegroundColorAttributeName, color, { 0, storage->length() });
    setNeedsDisplay();
}

void TextView::setFont(const QFont& font)
{
    m_typingAttributes.insert(FontAttributeName, font);
    if (TextStorage* storage = textStorage(); storage && storage->length() > 0)
        storage->addAttribute(FontAttributeName, font, { 0, storage->length() });
    // Keeps the widget's own font() equal to the text's.
    QWidget::setFont(font);
}

void TextView::setSelectedTextAttributes(const Attributes& attributes)
{
    m_selectedTextAttributes = attributes;
    setNeedsDisplay();
}

// ---- selection ----

void TextView::setSelectedRanges(const QList<Range>& ranges, SelectionAffinity affinity, bool stillSelecting)
{
    // The ranges are clamped, sorted, merged and compared with the current ones; only a real
    // change is redrawn and later announced.
    const Index length = string().length();
    QList<Range> valid;
    for (Range r : ranges) {
        if (!r.isValid())
            continue;
        // With 10 units of text, {8, 5} becomes {8, 2}, and a range wholly past the end becomes an
        // empty one at 10.
        const Index start = std::clamp<Index>(r.location, 0, length);
        valid.append({ start, std::clamp<Index>(r.end(), start, length) - start });
    }
    // Sorted by location, so the merge below has to look only at the last range kept.
    std::sort(valid.begin(), valid.end(), [](Range a, Range b) { return a.location < b.location; });
    QList<Range> merged;
    for (Range r : valid) {
        // Overlapping ranges join: {0, 3} and {2, 4} give {0, 6}. Ranges with length that only
        // touch, such as {0, 3} and {3, 2}, stay apart, while a caret touching a range, such as
        // {3, 0} after {0, 3}, is absorbed.
        if (!merged.isEmpty() && r.location <= merged.last().end() && (r.length > 0 || merged.last().length > 0)
            && !(r.location == merged.last().end() && r.length > 0 && merged.last().length > 0))
            merged.last() = unionRange(merged.last(), r);
        else
            merged.append(r);
    }
    // The selection is never left empty: with no valid range it becomes a caret at the old first
    // location, held within the text.
    if (merged.isEmpty())
        merged.append(Range { std::min(m_selectedRanges.value(0).location, length), 0 });
    const bool changed = merged != m_selectedRanges || affinity != m_affinity;
    if (changed) {
        if (LayoutManager* lm = layoutManager()) {
            // Old ranges must lose their highlight and new ones gain it, so both are redrawn.
            for (Range r : m_selectedRanges + merged) {
                if (r.length > 0)
                    lm->invalidateDisplayForCharacterRange(r);
            }
        }
        // caretRect() reads m_selectedRanges, so the old caret is marked before the assignment and
        // the new one after it.
        if (shouldDrawInsertionPoint())
            setNeedsDisplayInRect(caretRect(), true);
        m_selectedRanges = merged;
        m_affinity = affinity;
        if (shouldDrawInsertionPoint())
            setNeedsDisplayInRect(caretRect(), true);
    }
    // Changes made while still selecting are announced when the selecting ends.
    m_selectionChangePending = m_selectionChangePending || changed;
    // A drag's last call may repeat the ranges already set; the pending flag still makes it
    // announce the change, once. The flag is cleared before posting, so an observer that changes
    // the selection announces its own change.
    if (m_selectionChangePending && !stillSelecting) {
        m_selectionChangePending = false;
        NotificationCenter::defaultCenter().post(TextViewDidChangeSelectionNotification, static_cast<QObject*>(this));
        if (m_delegate)
            m_delegate->textViewDidChangeSelection(this);
    }
}

void TextView::layoutManagerDidProcessEditing(int editMask, Range newRange, Index delta)
{
    if (editMask & TextStorage::EditedCharacters) {
        // newRange is in the new text, and oldEnd is where the replaced part ended in the old one.
        // With newRange {5, 4} and delta 1, units 5 to 8 were replaced: a caret at 12 moves to 13,
        // {2, 4} becomes {2, 7}, {6, 5} becomes {9, 3}, and {6, 1} becomes a caret at 9.
        const Index oldEnd = newRange.end() - delta;
        QList<Range> carried;
        for (Range r : m_selectedRanges) {
            // Tested first, so that text inserted exactly at a caret pushes the caret behind it:
            // with newRange {5, 1} and delta 1, a caret at 5 goes to 6.
            if (r.location >= oldEnd)
                r.location += delta;
            else if (r.end() <= newRange.location)
                ;
            else if (r.location < newRange.location)
                r.length = (r.end() >= oldEnd ? r.end() + delta : newRange.end()) - r.location;
            else if (r.end() > oldEnd)
                r = { newRange.end(), r.end() + delta - newRange.end() };
            else
                r = { newRange.end(), 0 };
            carried.append(r);
        }
        setSelectedRanges(carried, m_affinity, false);
    }
    // Runs for attribute edits too, as a new font can change line heights without changing a
    // character.
    sizeToFit();
}

} // namespace qv
