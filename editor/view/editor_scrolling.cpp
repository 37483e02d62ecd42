// The editor owns its scroll position: a character, an offset and an anchor, applied to the clip view
// lazily. User scrolling runs in live sessions, during which the position follows the clip view.
#include "editor/annotations/editor_annotation_state.h"
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_view_manager.h"
#include "platform/notification_center.h"
#include "platform/text/text_container.h"
#include "syntax/scoped_text_storage.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The width a caret's box counts for: an empty box is a one-point bar.
double caretRightEdge(const QRectF& box)
{
    return box.left() + std::max(1.0, box.width());
}

// Without wrapping, whether the caret at a position lies left or right of the view. The visible ranges
// cannot tell: they hold a long line's characters that are partly in view, and so the text's end when its
// last character is cut by the view's edge, while the caret after that character is beyond the edge.
bool isCaretBesideView(const Editor& editor, Index position)
{
    // Wrapped text has no sideways scrolling, so the answer there is false without measuring
    // anything.
    LayoutManager* lm = editor.layoutManager();
    if (editor.wrapsLines() || !lm)
        return false;
    // The empty range gives the caret's box in container coordinates; adding the container origin
    // makes it comparable with the visible rect, which is in editor coordinates.
    const QRectF box = lm->boundingRectForGlyphRange(lm->glyphRangeForCharacterRange({ position, 0 }, nullptr),
                            editor.textContainer())
                           .translated(editor.textContainerOrigin());
    const QRectF shown = editor.visibleRectUnobscured();
    // A box without height gives no place to judge and counts as not beside. With a view from x 0
    // to 800, an empty box at 799 ends at 800 and is inside, while one at 799.5 ends at 800.5 and
    // is beside.
    return box.height() > 0 && !shown.isEmpty() && (box.left() < shown.left() || caretRightEdge(box) > shown.right());
}

} // namespace

// ---- positions ----

EditorScrollPosition EditorScrollPosition::topAnchoredPositionFromEditor(Editor& editor, QPointF point)
{
    // Only x is clamped. A negative y is kept, since it stands for the margin above the first
    // line.
    const QPointF c = QPointF(std::max(0.0, point.x()), point.y()) - editor.textContainerOrigin();
    LayoutManager* lm = editor.layoutManager();
    TextContainer* container = editor.textContainer();
    // Without layout there is no line to measure from, so the container point itself becomes the
    // offset from character 0.
    if (!lm || !container)
        return { 0, c, -1 };
    // A one-point probe finds the glyph at the corner without forcing layout, which matters
    // because this runs on each step of a live scroll.
    Range g = lm->glyphRangeForBoundingRectWithoutAdditionalLayout(QRectF(c, QSizeF(1, 1)), container);
    const Index glyphs = lm->numberOfGlyphs();
    // The range {0, 0} for a point below the container's top cannot be trusted to mean the first
    // glyph, so the point is looked up directly.
    if (c.y() > 0 && g == Range(0, 0) && glyphs > 0)
        g.location = lm->glyphIndexForPoint(c, container);
    QPointF origin;
    // An index past the last glyph means the empty line at the text's end, which has no glyphs and
    // is measured by the extra line fragment.
    if (!lm->isValidGlyphIndex(g.location)) {
        origin = lm->extraLineFragmentRect().topLeft();
    } else {
        Range fragmentRange;
        QRectF f = lm->lineFragmentRectForGlyphAtIndex(g.location, &fragmentRange, true);
        // A paragraph not laid out yet has no fragment to measure from: lay it out after all.
        if (f.isNull())
            f = lm->lineFragmentRectForGlyphAtIndex(g.location, &fragmentRange);
        // From here on the whole fragment is the reference, so the stored character is the first
        // of its line and not the one under the point.
        g = fragmentRange;
        origin = f.topLeft();
        if (f.height() < 1.0) {
            // Text hidden from layout is no reference: take the closest fragment of normal height,
            // counted in fragments, the one after it first.
            Range forward = fragmentRange;
            // Both searches start at the hidden fragment and move outwards one fragment per pass,
            // so the first one of normal height is also the nearest.
            Range backward = fragmentRange;
            // After 100 passes without a result the hidden fragment itself stays the reference,
            // which bounds the cost in a long folded region.
            for (int pass = 0; pass < 100; ++pass) {
                if (backward.location == 0 && forward.end() >= glyphs)
                    break;
                if (forward.end() < glyphs) {
                    Range next;
                    const QRectF r = lm->lineFragmentRectForGlyphAtIndex(forward.end(), &next, true);
                    // An empty answer still advances by one glyph; otherwise the next pass would
                    // ask for the same place again.
                    forward = next.length > 0 ? next : Range(forward.end(), 1);
                    if (r.height() >= 1.0) {
                        g = forward;
                        origin = r.topLeft();
                        break;
                    }
                }
                if (backward.location > 0) {
                    Range previous;
                    const QRectF r = lm->lineFragmentRectForGlyphAtIndex(backward.location - 1, &previous, true);
                    backward = previous.length > 0 ? previous : Range(backward.location - 1, 1);
                    if (r.height() >= 1.0) {
                        g = backward;
                        origin = r.topLeft();
                        break;
                    }
                }
            }
        }
    }
    // The offset is the distance from the line's corner to the point. For a line at y 340 and a
    // point at y 350 it is 10, and restoreScrollPosition() adds that 10 to wherever the line lies
    // by then.
    return { lm->characterIndexForGlyphAtIndex(g.location), c - origin, -1 };
}

EditorScrollPosition EditorScrollPosition::topAnchoredPositionFromEditor(Editor& editor)
{
    return topAnchoredPositionFromEditor(editor, editor.currentScrollPoint());
}

// Carries the stored character through an edit, so the same text stays in place. When {10, 5} is
// replaced by 2 characters, index 10 stays, 20 becomes 17, and 14, inside the replaced text,
// becomes 12, the end of the new text.
void Editor::followScrollAnchorBeforeTextChange(Range range, Index replacementLength)
{
    // The position is measured once per event, before its first edit. Later edits of the same
    // event only shift the index below, because the view may no longer match the text.
    // Programmatic changes measure nothing but still shift the index.
    if (!isProgrammaticTextChange() && m_scrollAnchorEventCounter != eventCounter() && scrollView()) {
        m_scrollAnchorEventCounter = eventCounter();
        m_scrollPosition = EditorScrollPosition::topAnchoredPositionFromEditor(*this);
        m_needsToRestoreScrollPosition = true;
    }
    Index& index = m_scrollPosition.characterIndex;
    if (index == NotFound || index <= range.location)
        return;
    if (index >= range.end())
        index += replacementLength - range.length;
    else
        index = std::min(index, range.location + replacementLength);
}

EditorScrollView* Editor::scrollView() const
{
    // A scroll view set explicitly wins over the one found among the parents.
    if (m_scrollView)
        return m_scrollView;
    return qobject_cast<EditorScrollView*>(enclosingScrollView());
}

void Editor::setScrollView(EditorScrollView* scrollView)
{
    m_scrollView = scrollView;
    // The editor leaves its background to the scroll view; one that arrives late takes it too.
    if (m_scrollView && !m_viewManager && !drawsBackground())
        m_scrollView->setBackgroundColor(backgroundColor());
}

// Stores the position and marks it as pending. During a live scroll it is not applied here, and
// the next scroll step replaces it with what the clip view shows; otherwise it is applied at once
// unless the event grouping takes the activity over.
void Editor::setScrollPosition(const EditorScrollPosition& position)
{
    m_scrollPosition = position;
    m_needsToRestoreScrollPosition = true;
    if (m_isLiveScrolling > 0)
        return;
    if (!willPerformEditorEventGroupingActivity(EditorEventGroupingActivity::Scrolling))
        restoreScrollPosition();
}

void Editor::restoreScrollPosition()
{
    if (!m_needsToRestoreScrollPosition)
        return;
    // Cleared before scrolling, because the clip view's change of bounds can come back through
    // scrollViewDidScroll(), which sets the flag again.
    m_needsToRestoreScrollPosition = false;
    EditorScrollView* scroll = scrollView();
    LayoutManager* lm = layoutManager();
    if (!scroll || !lm || !m_textStorage)
        return;
    auto* clip = scroll->contentView();
    // The text may have become shorter since the position was taken, so the index is limited to
    // its present length.
    const Index c = std::clamp<Index>(m_scrollPosition.characterIndex, 0, m_textStorage->length());
    QRectF line;
    if (lm->isValidGlyphIndex(c)) {
        line = lm->lineFragmentRectForGlyphAtIndex(c, nullptr);
    } else {
        // Past the last glyph the line is the extra fragment; when the text has none, the line of
        // the last character stands in.
        line = lm->extraLineFragmentRect();
        if (line.isEmpty() && c > 0)
            line = lm->lineFragmentRectForGlyphAtIndex(c - 1, nullptr);
    }
    const QRectF r = line.translated(m_scrollPosition.offset).translated(textContainerOrigin());
    const QRectF visible = clip->ClipView::bounds().translated(-frame().topLeft());
    double y = r.y();
    if (m_scrollPosition.anchor == 1) {
        y = r.y() - (visible.height() - r.height());
    } else if (m_scrollPosition.anchor == 0) {
        // The middle is that of the area below the find bar. With a view 600 high at y 0 and a bar
        // of 40, that middle is 320; a line centred on 1010 gives y 690 and so shows at 320. The
        // current scroll position cancels out of the sum.
        QRectF unobscured = visible;
        if (m_viewManager && m_viewManager->isFindBarVisible() && m_viewManager->findBarView())
            unobscured.setTop(unobscured.top() + m_viewManager->findBarView()->height());
        y = visible.y() + (r.center().y() - unobscured.center().y());
    }
    const QRectF target(r.x(), y, visible.width(), visible.height());
    // The target may lie outside the document, as scrollToBeginningOfDocument() and
    // scrollToEndOfDocument() rely on; the clip view limits it to a place it allows.
    const QRectF constrained = clip->constrainBoundsRect(target.translated(frame().topLeft()));
    if (constrained.topLeft() != clip->scrollOrigin())
        clip->scrollToPoint(constrained.topLeft());
}

// ---- reactions ----

void Editor::configureScrollViewNotifications()
{
    EditorScrollView* scroll = scrollView();
    if (!scroll)
        return;
    QObject* clip = scroll->contentView();
    // The first observer below depends on the clip view posting its bounds changes, so posting is
    // switched on before it is added.
    scroll->contentView()->setPostsBoundsChangedNotifications(true);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_clipBoundsObserver = center.addObserver(
        ViewBoundsDidChangeNotification, clip, [this](const Notification&) { scrollViewDidScroll(); });
    m_liveScrollStartObserver = center.addObserver(ScrollViewWillStartLiveScrollNotification, scroll,
        [this](const Notification&) { scrollViewWillStartLiveScroll(); });
    m_liveScrollEndObserver = center.addObserver(
        ScrollViewDidEndLiveScrollNotification, scroll, [this](const Notification&) { scrollViewDidEndLiveScroll(); });
}

void Editor::scrollViewDidScroll()
{
    // The work below can move the clip view itself; a nested call returns at once instead of
    // recursing.
    if (m_inScrollViewDidScroll)
        return;
    m_inScrollViewDidScroll = true;
    // Outside a live session the editor's stored position stays the authority, so a moved clip
    // view only marks that position for restoring.
    m_needsToRestoreScrollPosition = true;
    EditorScrollView* scroll = scrollView();
    // A user scroll that no session announced opens an implicit one here. Without it the clip
    // view's new place would not be adopted, and the next restore would undo the scroll.
    if (m_isLiveScrolling == 0 && scroll && scroll->contentView()->isScrollDueToUserAction()
        && m_preventingScrollingDiscontinuity == 0)
        beginImplicitLiveScrollSessionIfNeeded();
    if (m_isLiveScrolling > 0 && scroll) {
        m_needsToRestoreScrollPosition = false;
        m_clipViewBounds = scroll->contentView()->ClipView::bounds();
        m_scrollPosition = EditorScrollPosition::topAnchoredPositionFromEditor(*this);
        // Cleared a second time because measuring the position can lay out text; a restore
        // requested meanwhile would work against the user's scroll.
        m_needsToRestoreScrollPosition = false;
        restartImplicitLiveScrollSessionTimer();
    }
    if (scroll)
        m_clipViewBounds = scroll->contentView()->ClipView::bounds();
    // The highlighted rows are worked out again only once the visible part leaves the rect they
    // were last computed for, which keeps most small scroll steps cheap.
    const QRectF visible = documentVisibleRectInEditor().intersected(bounds());
    if (!m_highlightedLinesCoveredRect.contains(visible))
        updateHighlightedLines();
    // Views sit at the right edge of the visible area: a sideways scroll moves them at once.
    if (m_annotationState && !m_wrapsLines && !m_annotationState->views.isEmpty()) {
        const QRectF shown = visibleRect();
        // A purely vertical scroll changes neither value and so lays out no annotations here.
        if (shown.x() != m_annotationState->scrolledX || shown.width() != m_annotationState->scrolledWidth) {
            m_annotationState->scrolledX = shown.x();
            m_annotationState->scrolledWidth = shown.width();
            layoutAnnotationsInRect(shown, true, true);
        }
    }
    m_inScrollViewDidScroll = false;
}

// Handles a clip view move that is not the user's, even in the middle of a live scroll. With the
// session count hidden and the counter raised, scrollViewDidScroll() neither adopts the new place
// nor opens a session, but marks the stored position for restoring.
void Editor::scrollViewDidScrollPreventingDiscontinuity()
{
    ++m_preventingScrollingDiscontinuity;
    const int live = std::exchange(m_isLiveScrolling, 0);
    scrollViewDidScroll();
    m_isLiveScrolling = live;
    --m_preventingScrollingDiscontinuity;
}

void Editor::scrollViewWillStartLiveScroll()
{
    // Sessions nest, for instance a gesture that begins within an implicit session. Only the
    // outermost start records the position, against which the end judges the direction of travel.
    if (m_isLiveScrolling++ == 0) {
        m_preLiveScrollingPosition = EditorScrollPosition::topAnchoredPositionFromEditor(*this);
        m_scrollPosition = m_preLiveScrollingPosition;
    }
}

void Editor::scrollViewDidEndLiveScroll()
{
    // An end without a matching start is ignored, so the count cannot become negative.
    if (m_isLiveScrolling == 0)
        return;
    if (--m_isLiveScrolling > 0)
        return;
    // Taken before the call below, which outside a session marks this position for restoring
    // instead of reading it from the clip view.
    m_scrollPosition = EditorScrollPosition::topAnchoredPositionFromEditor(*this);
    scrollViewDidScroll();
    // Lay out ahead of the direction of travel.
    const bool forward = m_scrollPosition.characterIndex > m_preLiveScrollingPosition.characterIndex
        || (m_scrollPosition.characterIndex == m_preLiveScrollingPosition.characterIndex
            && m_scrollPosition.offset.y() >= m_preLiveScrollingPosition.offset.y());
    const QRectF v = documentVisibleRectInEditor();
    // Forward covers the view and four view heights below it; backward covers three above, the
    // view and one below. Both reach two widths to each side. A scroll that ended where it began
    // counts as forward.
    const QRectF ahead = forward ? QRectF(v.x() - 2 * v.width(), v.y(), 5 * v.width(), 5 * v.height())
                                 : QRectF(v.x() - 2 * v.width(), v.y() - 3 * v.height(), 5 * v.width(), 5 * v.height());
    TextView::prepareContentInRect(ahead.intersected(bounds()));
}

void Editor::beginImplicitLiveScrollSessionIfNeeded()
{
    if (m_isLiveScrolling > 0 || m_preventingScrollingDiscontinuity > 0)
        return;
    // Set before the timer call, which does nothing unless an implicit session is on.
    m_implicitLiveScrollSession = true;
    scrollViewWillStartLiveScroll();
    restartImplicitLiveScrollSessionTimer();
}

// Each scroll step starts the wait afresh, so an implicit session ends once 500 ms pass without
// one. Sessions announced by the scroll view end by their own notification and need no timer.
void Editor::restartImplicitLiveScrollSessionTimer()
{
    if (!m_implicitLiveScrollSession)
        return;
    if (!m_implicitLiveScrollTimer) {
        m_implicitLiveScrollTimer = new QTimer(this);
        m_implicitLiveScrollTimer->setSingleShot(true);
        m_implicitLiveScrollTimer->setInterval(500);
        connect(m_implicitLiveScrollTimer, &QTimer::timeout, this, [this] {
            // Dropped before the end is counted: if another session is still open, its scroll
            // steps must not start this timer again.
            m_implicitLiveScrollSession = false;
            scrollViewDidEndLiveScroll();
        });
    }
    m_implicitLiveScrollTimer->start();
}

QRectF Editor::extendedRectForPreparingContent() const
{
    const QRectF v = documentVisibleRectInEditor();
    // Two view sizes are added on every side, so an 800 by 600 view asks for 4000 by 3000 before
    // the cut to the editor's bounds.
    return v.adjusted(-2 * v.width(), -2 * v.height(), 2 * v.width(), 2 * v.height()).intersected(bounds());
}

void Editor::prepareContentInRect(QRectF rect)
{
    TextView::prepareContentInRect(m_isLiveScrolling > 0 ? rect.united(extendedRectForPreparingContent()) : rect);
}

// ---- ranges and selections ----

void Editor::scrollRangeToVisible(Range range)
{
    EditorLayoutManager* lm = editorLayoutManager();
    // Glyphs and text can disagree during an edit, and a scroll during drawing would move what is
    // being painted. Such a request is dropped, not postponed.
    if ((lm && lm->isTextStorageProcessEditing()) || m_drawing || (m_textStorage && m_textStorage->isEditing()))
        return;
    performScrollRangeToVisible(range);
}

// Returns early when the range is already shown. Otherwise it picks the vertical place by how far
// off the range lies, a short way by the nearest edge and a long way by centring, and then works
// out the horizontal place separately.
void Editor::performScrollRangeToVisible(Range r)
{
    LayoutManager* lm = layoutManager();
    if (!lm || !m_textStorage)
        return;
    const QRectF u = visibleRectUnobscured();
    // With nothing visible to compare against, the range is simply asked for in the middle.
    if (u.isEmpty() || !scrollView()) {
        setScrollPosition({ r.location, QPointF(), 0 });
        return;
    }
    const Index length = m_textStorage->length();
    // In a text of 100 characters {120, 5} becomes the caret {100, 0}, and {95, 10} becomes {95,
    // 5}.
    if (r.location > length)
        r = { length, 0 };
    else if (r.end() > length)
        r.length = length - r.location;
    const QRectF b = lm->boundingRectForGlyphRange(lm->glyphRangeForCharacterRange(r, nullptr), textContainer())
                         .translated(textContainerOrigin());
    // A caret whose box the view holds wholly is visible: no need to ask for the visible ranges.
    if (r.length == 0 && b.height() > 0 && u.contains(QRectF(b.x(), b.y(), std::max(1.0, b.width()), b.height())))
        return;
    const bool caretBeside = r.length == 0 && isCaretBesideView(*this, r.location);
    const RangeArray visible = visibleRangesForDrawing(false);
    const QRectF extra = lm->extraLineFragmentRect();
    if (r.length > 0) {
        if (visible.containsRange(r, false))
            return;
    } else if (!caretBeside) {
        // A caret at the end of a visible range belongs to what follows, so it counts as shown
        // only at the end of the text. There it may stand on the extra line, which must then be in
        // view as well.
        for (const Range v : visible) {
            if ((v.location <= r.location && v.end() > r.location)
                || (v.end() == r.location && r.location == length
                    && (extra.isEmpty() || u.contains(extra.translated(textContainerOrigin())))))
                return;
        }
    }
    const double x0 = m_scrollPosition.offset.x();
    // The distance that still counts as near: one line for a selection, the caret's own height for
    // a caret.
    const double t = r.length > 0 ? lineHeightInPoints() : b.height();
    const double pad = textContainer() ? textContainer()->lineFragmentPadding() : 0;
    EditorScrollPosition position = m_scrollPosition;
    // The range starts above the view. With a near distance of 16 and the view's top at 320, a
    // range at 304 is brought to the top edge, while one at 200 is centred.
    if (u.y() >= b.y()) {
        if (u.y() - b.y() <= t) {
            double y = -pad;
            if (m_viewManager && m_viewManager->isFindBarVisible() && m_viewManager->findBarView())
                y -= m_viewManager->findBarView()->height();
            // The negative offset puts the view's top above the line, leaving room for the padding
            // and for the find bar that covers the top.
            position = { r.location, QPointF(0, y), -1 };
        } else {
            position = { r.location, QPointF(0, 0), 0 };
        }
    } else if (b.bottom() <= u.bottom()) {
        // The height already fits. Without wrapping the vertical place is therefore left alone and
        // only x changes below.
        if (m_wrapsLines)
            position = { r.location, QPointF(0, 0), 0 };
    } else if (b.height() > u.height()) {
        // A range taller than the view cannot be shown whole, so its beginning goes to the top.
        position = { r.location, QPointF(0, -pad), -1 };
    } else if (b.bottom() - u.bottom() <= t) {
        // Just below the view, the line holding the range's end is set at the bottom edge with the
        // padding beneath it.
        position = { r.end(), QPointF(0, pad), 1 };
    } else {
        position = { r.location, QPointF(0, 0), 0 };
    }
    double x = x0;
    if (!m_wrapsLines) {
        if (b.left() >= u.right()) {
            // A target wholly to the right lands in the middle: at x 1000 with a view 800 wide, x
            // becomes 600.
            x = b.left() - 0.5 * u.width();
        } else if (r.length == 0 && caretRightEdge(b) > u.right()) {
            // A caret just past the right edge: the text moves by as much.
            x = x0 + std::ceil(caretRightEdge(b) - u.right());
        } else if (b.right() <= u.left()) {
            // The target's own x counts, so that a jump to column 0 shows column 0.
            x = std::max(0.0, std::min(x0 - 0.5 * u.width(), b.left() - 0.5 * u.width()));
            // A place less than a quarter of the view from the left edge becomes 0. With a width
            // of 800, an old x of 900 and a target at 550, the line above gives 150, which is
            // under 200.
            if (x < 0.25 * u.width())
                x = 0;
        }
    }
    position.offset.setX(x);
    setScrollPosition(position);
}

// Answers the index of a selection in view, trying the latest one first and then the others in
// order, or NotFound.
Index Editor::visibleSelection()
{
    if (documentVisibleRectInEditor().isEmpty())
        return NotFound;
    const QList<Range> selections = selectedRanges();
    const QList<int> edges = keyboardSelectionMovingEdges();
    const Index latest = std::clamp<Index>(latestSelection(), 0, selections.size() - 1);
    auto edgeOf = [&](qsizetype i) { return i < edges.size() ? edges.at(i) : 0; };
    // The end the keyboard moves: the range's end for edge 1, its start for -1 and also for 0,
    // where no edge is known.
    auto movingEdge = [&](qsizetype i) {
        const Range s = selections.at(i);
        return Range { edgeOf(i) == 1 ? s.end() : s.location, 0 };
    };
    // Typing asks after every key; a caret in plain view answers without the visible ranges.
    if (!selections.isEmpty() && isInsertionPointWellInsideVisibleText(movingEdge(latest).location))
        return latest;
    const RangeArray visible = visibleRangesForDrawing(false);
    if (visible.isEmpty() || !visible.at(0).isValid())
        return NotFound;
    // Only a selection with a moving edge or an empty one has a single caret to look for; an
    // ordinary range is judged by its text.
    const auto caretBeside = [&](qsizetype i) {
        return (edgeOf(i) != 0 || selections.at(i).length == 0) && isCaretBesideView(*this, movingEdge(i).location);
    };
    if (visible.containsRange(movingEdge(latest), false) && !caretBeside(latest))
        return latest;
    const Index length = m_textStorage ? m_textStorage->length() : 0;
    LayoutManager* lm = layoutManager();
    for (qsizetype i = 0; i < selections.size(); ++i) {
        const Range s = selections.at(i);
        const int e = edgeOf(i);
        if (caretBeside(i))
            continue;
        // With a moving edge only that end counts, even when the rest of the selection is in view.
        if (e == 1 || e == -1) {
            if (visible.containsRange(movingEdge(i), false))
                return i;
            continue;
        }
        if (s.location == 0 && visible.at(0).location == 0)
            return i;
        if (s.location == length && visible.at(visible.count() - 1).end() == length) {
            // At the text's end the caret may stand on the extra line, which the visible ranges do
            // not describe, so its rect is checked.
            const QRectF extra = lm ? lm->extraLineFragmentRect() : QRectF();
            return extra.isEmpty() || documentVisibleRectInEditor().contains(extra.translated(textContainerOrigin()))
                ? i
                : NotFound;
        }
        // A range is shown as soon as part of it is.
        if (s.length > 0 ? visible.intersectsRange(s) : visible.containsRange({ s.location, 0 }, false))
            return i;
    }
    return NotFound;
}

void Editor::scrollSelectionToVisible()
{
    const QList<Range> selections = selectedRanges();
    if (documentVisibleRectInEditor().isEmpty() && selections.size() == 1 && selections.first() == Range { 0, 0 })
        return;
    // One selection in view is enough to leave the view alone, even if the latest one is
    // elsewhere.
    if (visibleSelection() != NotFound)
        return;
    const Index latest = std::clamp<Index>(latestSelection(), 0, selections.size() - 1);
    const Range s = selections.value(latest);
    const QList<int> edges = keyboardSelectionMovingEdges();
    const int edge = latest < edges.size() ? edges.at(latest) : 0;
    // For a selection being extended the moving end is shown, not the whole range. The inner
    // method is called directly, so the checks for editing and drawing in scrollRangeToVisible()
    // do not apply.
    performScrollRangeToVisible(edge == 0 ? s : Range { edge == 1 ? s.end() : s.location, 0 });
}

// ---- points and rects ----

QPointF Editor::currentScrollPoint() const
{
    return documentVisibleRectInEditor().topLeft();
}

void Editor::scrollPoint(QPointF point)
{
    // An x of 0 that arrives while the frame is being resized or during a live scroll is replaced
    // by the current x, so the view does not jump to column 0.
    if (point.x() == 0 && !m_wrapsLines
        && (hasAfterEventBlockForName(QStringLiteral("setConstrainedFrameSize")) || m_isLiveScrolling > 0))
        point.setX(currentScrollPoint().x());
    if (!scrollView()) {
        TextView::scrollPoint(point);
        return;
    }
    setScrollPosition(EditorScrollPosition::topAnchoredPositionFromEditor(*this, point));
}

void Editor::relativeScrollPoint(QPointF delta)
{
    scrollPoint(currentScrollPoint() + delta);
}

bool Editor::scrollRectToVisible(QRectF rect)
{
    const double pad = textContainer() ? textContainer()->lineFragmentPadding() : 0;
    // A rect that starts within two paddings of the left edge is moved to 0, so the margin comes
    // into view with it.
    if (!m_wrapsLines && rect.x() < 2 * pad)
        rect.moveLeft(0);
    const bool result = TextView::scrollRectToVisible(rect);
    const QRectF u = visibleRectUnobscured();
    // The inherited scroll can leave the rect under something that covers the view. With the rect
    // at y 100 and the free area from 130, the view moves up by 30; the limits at 0 rule out any
    // move right or down.
    if ((rect.x() < u.x() && u.x() > 0) || rect.y() < u.y())
        relativeScrollPoint(QPointF(std::min(0.0, rect.x() - u.x()), std::min(0.0, rect.y() - u.y())));
    return result;
}

void Editor::scrollToBeginningOfDocument(QObject*)
{
    // The bottom anchor asks for a place above the text, about -580 for a 20 point line in a view
    // 600 high, and the clip view's limit turns that into the topmost place.
    setScrollPosition({ 0, QPointF(0, 0), 1 });
}

void Editor::scrollToEndOfDocument(QObject*)
{
    LayoutManager* lm = layoutManager();
    const Index length = m_textStorage ? m_textStorage->length() : 0;
    // Without an extra line the caret stands after the last character, which may be far to the
    // side. This call finds the x for it, and the line below reads that x back from the stored
    // position.
    if (!m_wrapsLines && lm && lm->extraLineFragmentRect().isEmpty())
        performScrollRangeToVisible({ length, 0 });
    setScrollPosition({ length, QPointF(m_scrollPosition.offset.x(), 0), -1 });
}

void Editor::scrollRangeToCenterVertically(Range range)
{
    // The present x is measured and passed on, so only the vertical place changes.
    const double x = EditorScrollPosition::topAnchoredPositionFromEditor(*this).offset.x();
    setScrollPosition({ range.location, QPointF(x, 0), 0 });
    // Applies the position now even if setScrollPosition() left it to the event's end; if it was
    // already applied, the cleared flag makes this do nothing.
    restoreScrollPosition();
}

void Editor::scrollRangeToTopVertically(Range range)
{
    const double x = EditorScrollPosition::topAnchoredPositionFromEditor(*this).offset.x();
    const double pad = textContainer() ? textContainer()->lineFragmentPadding() : 0;
    setScrollPosition({ range.location, QPointF(x, -pad), -1 });
    restoreScrollPosition();
}

void Editor::scrollRangeToBottomVertically(Range range)
{
    const double x = EditorScrollPosition::topAnchoredPositionFromEditor(*this).offset.x();
    const double pad = textContainer() ? textContainer()->lineFragmentPadding() : 0;
    setScrollPosition({ range.location, QPointF(x, pad), 1 });
    restoreScrollPosition();
}

} // namespace qv
